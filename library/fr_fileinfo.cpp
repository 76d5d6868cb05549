/*
 * Shows the tags, play data and cover of the playlist item in view, and writes edited tags back to
 * its file. UpdateTagEdit resolves the item to a file, StartRead reads it on a TGetTagInfoThrd,
 * and the answer returns to the main thread through ReadDone and ShowTagInfo. The cover then goes
 * to a helper process for scaling and comes back as a bitmap. FShownFile names the file the fields
 * belong to and FReadingFile the one being read; saving is refused while they differ. The file
 * name, the last file shown and the pending-edits flag are shared by all panes.
 */
#include "library/fr_fileinfo.h"

#include "controls/qv_picture.h"
#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_titles.h"
#include "library/frm_coverview.h"
#include "library/qvtagslist.h"
#include "library/sv_helper.h"
#include "library/sv_helper_protocol.h"
#include "library/sv_panelinks.h"
#include "library/sv_search.h"
#include "library/tagedit.h"
#include "platform/ipc/ipc.h"
#include "platform/wnd/wnd.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Messages of the pane's own window: a new cover waits for scaling (posted by the pane
// itself), and a track list has chosen (posted by its selection thread, which names the
// message in the player's headers with the same number).
constexpr UINT WM_SV_RESIZEPICTURE = WM_APP + 0x01;
// The selection thread posts this number to the window handed to GetNextTrackThrd, so changing it
// on one side alone would leave the pane waiting on "...".
constexpr UINT WM_SV_NEXTTRACKRESOLVED = WM_APP + 0xD6;

// --- Module-wide state, shared by all track-information panes -----------------------------
std::mutex GInfoFileLock;
QString GInfoFileName; // guarded by GInfoFileLock
QString GLastFileShown;
// While this is set, UpdateTagEdit returns at once in all panes, so a new selection cannot
// overwrite text that is not yet saved. SaveClick, DiscardClick and ShowTagInfo clear it.
bool GEditsPending = false;

void SetInfoFileName(const QString& AValue)
{
    std::lock_guard lock(GInfoFileLock);
    GInfoFileName = AValue;
}

// One worker for all panes, made on first use. Saving has its own, so a slow write does not hold
// up the covers on CoverWorker.
TSerialWorker& SaveWorker()
{
    static TSerialWorker worker(QStringLiteral("TagSaveWorker"));
    return worker;
}

TSerialWorker& CoverWorker()
{
    static TSerialWorker worker(QStringLiteral("CoverWorker"));
    return worker;
}

// The cover box: the scaled cover at the top left, else a grey placeholder.
class TCoverBox : public QWidget
{
public:
    // ABmp is not owned: it points at the pane's FPictureBmp, so the pane swaps the image in place
    // and then calls update().
    TCoverBox(QWidget* AParent, const QImage* ABmp) : QWidget(AParent), FBmp(ABmp)
    {
        setObjectName(QStringLiteral("PaintBox1"));
        setFixedSize(83, 83);
        setCursor(Qt::PointingHandCursor);
    }
    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (!FBmp->isNull()) {
            p.drawImage(0, 0, *FBmp);
            return;
        }
        // Built once at 200 by 200 and scaled to the box at each paint.
        static const QImage grey = [] {
            QImage img(200, 200, QImage::Format_RGB32);
            img.fill(QColor(0x78, 0x78, 0x78));
            return img;
        }();
        p.drawImage(rect(), StretchGraphicToBitmap(&grey, width(), height()));
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (OnClick)
            OnClick();
    }

private:
    const QImage* FBmp;
};

// Decodes a picture within the allocation limit; a null image when it is too large or broken.
QImage DecodeLimited(const QByteArray& ABytes, const char* AFormat = nullptr)
{
    QBuffer buffer;
    buffer.setData(ABytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, AFormat);
    reader.setAllocationLimit(CoverAllocationLimitMb);
    const QSize size = reader.size();
    // Checked from the header before any pixels are decoded, at four bytes a pixel: 5000 by 4000
    // needs 80,000,000 bytes. The 64-bit product matters, as 30,000 by 30,000 gives 3,600,000,000,
    // beyond a 32-bit int. Where the format reports no size, the reader's own allocation limit is
    // what remains.
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > qint64(CoverAllocationLimitMb) * 1024 * 1024) {
        ReportError(QStringLiteral("Cover picture too large: %1x%2").arg(size.width()).arg(size.height()));
        return {};
    }
    QImage img = reader.read();
    if (img.isNull() && reader.error() != QImageReader::UnknownError)
        qWarning("cover not decoded: %s", qPrintable(reader.errorString()));
    return img;
}

} // namespace

// --- TGetTagInfoThrd ----------------------------------------------------------------------

std::atomic<int32_t>& TGetTagInfoThrd::Running()
{
    // A count for the throttle in StartRead, which may set it back to zero while readers still
    // run. It can therefore fall below zero; WaitAllDone relies on GReadersAlive instead, which is
    // not reset.
    static std::atomic<int32_t> running{0};
    return running;
}

std::atomic<int64_t>& TGetTagInfoThrd::LastStart()
{
    static std::atomic<int64_t> last{0};
    return last;
}

namespace {

std::mutex GReadersLock;
std::condition_variable GReadersDone;
int GReadersAlive = 0; // guarded by GReadersLock

} // namespace

// Counts itself in at construction, before the thread starts, so WaitAllDone also waits for a
// reader that has not begun. The token is taken here, on the caller's thread, while the frame is
// surely alive.
TGetTagInfoThrd::TGetTagInfoThrd(int32_t ATagID, TFileInfoFr* AFrame, const QString& AFile)
    : TThread(QStringLiteral("GetTagInfoThrd")), FTagId(ATagID), FFrame(AFrame),
      FToken(std::make_unique<TLifetimeToken>(*AFrame->FLifetime)), FFile(AFile)
{
    Running().fetch_add(1);
    LastStart() = TickCount64();
    std::lock_guard lock(GReadersLock);
    ++GReadersAlive;
}

// The count drops when the object goes, not when Execute returns, so WaitAllDone covers the whole
// life of a reader.
TGetTagInfoThrd::~TGetTagInfoThrd()
{
    Running().fetch_sub(1);
    std::lock_guard lock(GReadersLock);
    --GReadersAlive;
    GReadersDone.notify_all();
}

// Returns false when readers are left after the timeout. The predicate is tested first, so with no
// readers it returns true at once.
bool TGetTagInfoThrd::WaitAllDone(int ATimeoutMs)
{
    std::unique_lock lock(GReadersLock);
    return GReadersDone.wait_for(lock, std::chrono::milliseconds(ATimeoutMs), [] { return GReadersAlive == 0; });
}

void TGetTagInfoThrd::Execute()
{
    FT.Reset();
    FPictureStream.clear();
    // A video is not opened: its entry, audio line and cover stay empty but are still delivered,
    // so the pane leaves its reading state.
    if (!IsVideoFile(FFile) && !ApplicationClosing()) {
        QBuffer cover(&FPictureStream);
        cover.open(QIODevice::WriteOnly);
        try {
            // A failed read is logged, and whatever FT holds by then is still shown.
            ReadTrackInfo(FFile, FT, tfWithAddInfo, &cover);
        } catch (const std::exception& e) {
            qWarning("track information of %s: %s", qPrintable(FFile), e.what());
        }
        FFileInfo = GetTrackAudioInfo(FFile);
    }
    if (Terminated() || ApplicationClosing())
        return;
    TFileInfoFr* frame = FFrame;
    // The values are copied into the queued call because this thread object may free itself before
    // the main thread runs it. The frame pointer is only passed along here and used on the main
    // thread, where the token guards the call.
    QueueToMainThread(*FToken, [frame, id = FTagId, file = FFile, t = FT, info = FFileInfo, pic = FPictureStream] {
        frame->ReadDone(id, file, t, info, pic);
    });
}

// --- TFileInfoFr: construction --------------------------------------------------------------

TFileInfoFr::TFileInfoFr(QWidget* AParent) : QWidget(AParent), FLifetime(std::make_unique<TLifetimeGuard>())
{
    setObjectName(QStringLiteral("FileInfoFr"));
    MarkAsFrame(this);
    // A message window of the pane's own, so other threads can reach the pane by handle; WndProc
    // sorts what arrives.
    FWnd = std::make_unique<TMessageWindow>(
        [this](UINT AMsg, WPARAM w, LPARAM l, bool& AHandled) { return WndProc(AMsg, w, l, AHandled); });
    QString folder = GetProgramFolder();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    FHelper = std::make_shared<THelperProcess>(
        QStringLiteral("\"%1selvantro_helper\" --picresize WNDHANDLE").arg(folder), false);
    FHelper->InitCallback = [this](THelperProcess*) { SendPictureForResize(); };
    FHelper->CopyDataCallback = [this](const TWMCopyData& AMessage) { ReceiveResizedPicture(AMessage); };

    auto* cover = new TCoverBox(this, &FPictureBmp);
    cover->OnClick = [this] { CoverClick(); };
    PaintBox1 = cover;
    FGrid = new QWidget(this);
    FGrid->setObjectName(QStringLiteral("GP"));
    GP = new QGridLayout(FGrid);
    GP->setContentsMargins(0, 0, 0, 0);
    GP->setSpacing(2);
    auto label = [this](const QString& AText) {
        auto* l = new QLabel(AText, FGrid);
        l->setObjectName(QStringLiteral("lb") + QString(AText).remove(u' '));
        FLabels.append(l);
        return l;
    };
    auto edit = [this](const char* AName) {
        auto* e = new QLineEdit(FGrid);
        e->setObjectName(QString::fromLatin1(AName));
        e->installEventFilter(this);
        connect(e, &QLineEdit::textEdited, this, [this] { EditChanged(); });
        return e;
    };
    artist = edit("artist");
    title = edit("title");
    album = edit("album");
    year = edit("year");
    comm = edit("comm");
    ComboBox1 = new QComboBox(FGrid);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->lineEdit()->installEventFilter(this);
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, [this] { EditChanged(); });
    TagsList1 = new TTagsList(FGrid);
    TagsList1->setObjectName(QStringLiteral("TagsList1"));
    TagsList1->SetHideDelButton(true);
    TagsList1->SetAddButtonCaption(QStringLiteral("..."));
    TagsList1->SetReplaceOnSelect(true);
    // The tag list, unlike the line edits, may report changes the pane makes itself; FFilling
    // keeps those out in EditChanged.
    TagsList1->OnTagsChanged = [this](TTagsList*) { EditChanged(); };
    // The label dialog may have added labels: the playlist views take them up too.
    TagsList1->OnAddButtonClick = [](TTagsList*) {
        if (TLibraryPaneServices* services = LibraryPaneServices())
            services->LoadTrackTagList();
    };
    lbTagFileName = new QLineEdit(FGrid);
    lbTagFileName->setObjectName(QStringLiteral("lbTagFileName"));
    lbTagFileName->setReadOnly(true);
    GP->addWidget(label(QStringLiteral("Artist")), 0, 0);
    GP->addWidget(artist, 0, 1);
    GP->addWidget(label(QStringLiteral("Year")), 0, 2);
    GP->addWidget(year, 0, 3);
    GP->addWidget(label(QStringLiteral("Title")), 1, 0);
    GP->addWidget(title, 1, 1);
    GP->addWidget(label(QStringLiteral("Genre")), 1, 2);
    GP->addWidget(ComboBox1, 1, 3);
    GP->addWidget(label(QStringLiteral("Album")), 2, 0);
    GP->addWidget(album, 2, 1);
    GP->addWidget(label(QStringLiteral("Comment")), 2, 2);
    GP->addWidget(comm, 2, 3);
    GP->addWidget(label(QStringLiteral("Tags")), 3, 0);
    GP->addWidget(TagsList1, 3, 1);
    GP->addWidget(label(QStringLiteral("File Name")), 3, 2);
    GP->addWidget(lbTagFileName, 3, 3);
    GP->setColumnStretch(1, 1);
    GP->setColumnStretch(3, 1);

    mpinfo = new QLabel(this);
    mpinfo->setObjectName(QStringLiteral("mpinfo"));
    mpinfo->setAlignment(Qt::AlignRight | Qt::AlignTop);
    mpinfo->setWordWrap(true);
    btSaveTag2 = new QPushButton(QStringLiteral("\u2714"), this);
    btSaveTag2->setObjectName(QStringLiteral("btSaveTag2"));
    btSaveTag2->setToolTip(QStringLiteral("Save"));
    btDiscard = new QPushButton(QStringLiteral("\u2716"), this);
    btDiscard->setObjectName(QStringLiteral("btDiscard"));
    btDiscard->setToolTip(QStringLiteral("Discard changes"));
    connect(btSaveTag2, &QPushButton::clicked, this, [this] { SaveClick(); });
    connect(btDiscard, &QPushButton::clicked, this, [this] { DiscardClick(); });
    ShowButtons(false);

    FMenu = new QMenu(this);
    FMenu->addAction(QStringLiteral("Open File Location"), this, [this] { OpenFileLocation(); });
    FMenu->addAction(QStringLiteral("Extract artist/title from filename"), this, [this] { ExtractArtistTitle(); });
    FMenu->addSeparator();
    auto editAction = [this](const QString& AText, auto AMethod) {
        // The target is found when the action runs: the line edit that has the focus then. With
        // the focus elsewhere the action does nothing.
        FMenu->addAction(AText, this, [AMethod] {
            if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
                (e->*AMethod)();
        });
    };
    editAction(QStringLiteral("Undo"), &QLineEdit::undo);
    editAction(QStringLiteral("Cut"), &QLineEdit::cut);
    editAction(QStringLiteral("Copy"), &QLineEdit::copy);
    editAction(QStringLiteral("Paste"), &QLineEdit::paste);
    editAction(QStringLiteral("Delete"), &QLineEdit::del);
    editAction(QStringLiteral("Select All"), &QLineEdit::selectAll);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& APos) { FMenu->exec(mapToGlobal(APos)); });

    FRetryTimer = new QTimer(this);
    FRetryTimer->setSingleShot(true);
    // Repeats the read that the throttle held back. The file is looked up again in StartRead, so
    // the retry reads the one in view by then.
    connect(FRetryTimer, &QTimer::timeout, this, [this] { StartRead(true, FRetryIdx, FRetrySkipTrackList); });
    resize(800, 90);
}

TFileInfoFr::~TFileInfoFr()
{
    // Revoked first, so that answers of readers and savers still queued for this pane are dropped
    // instead of reaching a half-destroyed object. The helper's callbacks capture this and are
    // cleared for the same reason.
    FLifetime->Revoke();
    FHelper->InitCallback = nullptr;
    FHelper->CopyDataCallback = nullptr;
    // A job of the cover worker may still hold the helper: the last one frees it.
    QueueToMainThread([helper = std::move(FHelper)] {});
}

HWND TFileInfoFr::Handle() const
{
    return FWnd->Handle();
}

bool TFileInfoFr::EditsPending()
{
    return GEditsPending;
}

QString TFileInfoFr::GetInfoFileName()
{
    // The string is copied out under the lock, so the caller's copy is not affected by a later
    // change.
    std::lock_guard lock(GInfoFileLock);
    return GInfoFileName;
}

void TFileInfoFr::ResetModuleState()
{
    SetInfoFileName(QString());
    GLastFileShown.clear();
    GEditsPending = false;
    TCoverViewFrm::ResetClosed();
}

bool TFileInfoFr::WaitWorkersIdle(int ATimeoutMs)
{
    // Each wait is given the full timeout, so a call with 1000 can take about 2000 ms. When the
    // save worker does not finish in time, the cover worker is not waited for.
    return SaveWorker().WaitIdle(ATimeoutMs) && CoverWorker().WaitIdle(ATimeoutMs);
}

bool TFileInfoFr::ReadPending() const
{
    // Reading the shown file again does not count as pending, since the fields already belong to
    // it; reading another file does, until ShowTagInfo clears FReadingFile.
    return !FReadingFile.isEmpty() && FReadingFile != FShownFile;
}

void TFileInfoFr::Initialize()
{
    if (TProfileStd* profile = MainProfile())
        if (TFont* f = profile->GetWindowFont(); f && !f->Name.isEmpty()) {
            const QFont font = TFontToQFont(*f);
            setFont(font);
            for (QWidget* w : findChildren<QWidget*>())
                w->setFont(font);
        }
    // This must follow the loop above, which gives every child the profile's font and would undo
    // the cap of 9 points.
    QFont info = mpinfo->font();
    if (info.pointSize() > 9)
        info.setPointSize(9);
    mpinfo->setFont(info);
    TagsList1->SetTagsFN(GetTagsListFileName());
    TagsList1->ShowButtons(false);
    if (SystemIni() && SystemIni()->ScreenReaderMode)
        SetEmptyButtonCaptionsFromHints(this);
}

void TFileInfoFr::SetFieldColor(TColor AColor)
{
    const QColor c = ColorToQColor(AColor);
    for (QWidget* w : QList<QWidget*>{artist, title, album, year, ComboBox1, comm, lbTagFileName, mpinfo}) {
        QPalette pal = w->palette();
        // Line edits draw with the Text role and labels with WindowText, so setting both serves
        // the whole mixed list.
        pal.setColor(QPalette::Text, c);
        pal.setColor(QPalette::WindowText, c);
        w->setPalette(pal);
    }
}

// --- Showing an item -------------------------------------------------------------------------

void TFileInfoFr::ClearInfo()
{
    // Makes the id of a read under way stale, so its answer cannot fill the fields that are
    // emptied here.
    ++FTagId;
    FPictureBmp = QImage();
    FImgStream.clear();
    FFilling = true;
    for (QLineEdit* e : {artist, title, album, year, comm, lbTagFileName})
        e->clear();
    ComboBox1->setEditText(QString());
    TagsList1->SetTagsString(QString());
    FFilling = false;
    mpinfo->clear();
    mpinfo->setToolTip(QString());
    FShownFile.clear();
    FReadingFile.clear();
    SetFieldsEditable(false);
    PaintBox1->update();
}

// Brings the pane to the item at AIdx: it finds the file that really plays and starts reading it.
// AForce reads even when the file was the last one shown. ASkipTrackList takes a track list as it
// stands, without starting another selection.
void TFileInfoFr::UpdateTagEdit(bool AForce, int32_t AIdx, bool ASkipTrackList)
{
    if (!isVisible() || !FLink || !FLink->HasPlaylistFrame() || GEditsPending)
        return;
    ShowButtons(false);
    FRetryTimer->stop();
    TLibraryPaneItem item;
    // With no playable item the pane is emptied and disabled; forgetting the last file makes the
    // next item be read even when it is the same one.
    if (!FLink->GetItem(AIdx, item) || !item.Playable) {
        SetInfoFileName(QString());
        GLastFileShown.clear();
        ClearInfo();
        GEditsPending = false;
        setEnabled(false);
        return;
    }
    setEnabled(true);
    QString current = item.FN;
    SetInfoFileName(current);
    TTrackListBase* lists = FLink->TrackList();
    // A track list that has not chosen yet picks its track on another thread. Its message brings
    // WndProc back here with ASkipTrackList set, so a list that still has no choice is read under
    // its own name instead of being asked again without end.
    if (IsTrackListItem(item.FN) && lists && !ASkipTrackList && !lists->TrackSelected(item.FN)) {
        ClearInfo();
        lbTagFileName->setText(QStringLiteral("..."));
        FTrackIdx = AIdx;
        lists->GetNextTrackThrd(FWnd->Handle(), item.FN, false, false);
        return;
    }
    QString resolved;
    if (item.IsCurrentTrack)
        resolved = item.CurrentTrackFile;
    else if (IsTrackListItem(item.FN) && lists && lists->TrackSelected(item.FN))
        resolved = lists->PeekNextTrack(item.FN);
    else
        resolved = item.FN;
    // An empty answer leaves the item's own name in place.
    if (!resolved.isEmpty())
        current = resolved;
    if (!IsURL(current))
        current = ExpandDateMasks(current, false);
    SetInfoFileName(current);
    if (current == GLastFileShown && !AForce)
        return;
    FPictureBmp = QImage();
    PaintBox1->update();
    // The item's name is kept, not the resolved file. An item that resolves to another file
    // therefore does not match its own last showing and is read again.
    GLastFileShown = item.FN;
    FRetryIdx = AIdx;
    FRetrySkipTrackList = ASkipTrackList;
    StartRead(AForce, AIdx, ASkipTrackList);
}

void TFileInfoFr::StartRead(bool, int32_t, bool)
{
    const QString file = GetInfoFileName();
    if (file.isEmpty())
        return;
    // The fields keep their values, but they belong to another file until the read arrives.
    FReadingFile = file;
    // Until the read arrives, the fields are locked if they show another file; typing then would
    // change values about to be replaced.
    SetFieldsEditable(FShownFile == file);
    const int64_t now = TickCount64();
    const int64_t since = now - TGetTagInfoThrd::LastStart().load();
    // The throttle counts starts within the last two seconds. Once the latest start is older than
    // that, slow readers no longer block new ones; a count below zero comes from readers that
    // ended after an earlier reset.
    if (since > 2000 || TGetTagInfoThrd::Running().load() < 0)
        TGetTagInfoThrd::Running() = 0;
    if (TGetTagInfoThrd::Running().load() < 5) {
        // A new number for each read, so the answers of earlier ones are dropped in ReadDone.
        ++FTagId;
        auto* thread = new TGetTagInfoThrd(FTagId, this, file);
        thread->FreeOnTerminate = true;
        thread->Start();
        return;
    }
    // Held back: read when the throttle lets it, rather than leaving stale values.
    FRetryTimer->start(int(std::max<int64_t>(50, 2001 - since)));
}

void TFileInfoFr::ReadDone(int32_t ATagId, const QString& AFile, const TPlaylistEntry& T, const QString& AInfo,
                           const QByteArray& APicture)
{
    // If read 7 is under way when read 8 starts, FTagId is 8 and the answer of 7 ends here, even
    // when it arrives last.
    if (ATagId != FTagId)
        return; // an older read
    ShowTagInfo(T, AInfo, APicture, AFile);
}

void TFileInfoFr::ShowTagInfo(const TPlaylistEntry& AT, const QString& AInfo, QByteArray APicture, const QString& AFile)
{
    TPlaylistEntry t = AT;
    TPlayingStreamInfo stream;
    // For a stream now playing, the player's artwork and song title replace what the reader found;
    // the title is split into artist and title as a file name would be.
    if (TLibraryPaneServices* services = LibraryPaneServices(); services && services->PlayingStream(AFile, stream)) {
        APicture = stream.Artwork;
        SplitArtistTitleFromFileName(stream.SongTitle, t.Artist, t.Title);
    }
    FPictureBmp = QImage();
    if (!APicture.isEmpty()) {
        FImgStream = APicture;
        // Posted, not called, so the fields are filled before the cover work begins; the box shows
        // the placeholder until the scaled picture arrives.
        FWnd->Post(WM_SV_RESIZEPICTURE);
    }
    PaintBox1->update();
    // Set before FillFields, which takes the file name and extension from it, and before the
    // fields are unlocked, as SaveClick writes to this file.
    FShownFile = AFile;
    FReadingFile.clear();
    FillFields(t, AInfo);
    GEditsPending = false;
    ShowButtons(false);
    SetFieldsEditable(true);
}

void TFileInfoFr::FillFields(const TPlaylistEntry& T, const QString& AInfo)
{
    FFilling = true;
    title->setText(T.Title.trimmed());
    artist->setText(T.Artist.trimmed());
    album->setText(T.Album.trimmed());
    year->setText(T.Year.trimmed());
    comm->setText(T.Comment.trimmed());
    comm->setToolTip(T.Comment.trimmed());
    ComboBox1->setEditText(T.Genre.trimmed());
    TagsList1->SetTagsString(T.TagsList);
    FFilling = false;

    const QString file = FShownFile;
    const QString ext = QFileInfo(file).suffix().toUpper();
    const QString played = FormatStoredDateTime(T.DateLastPlayed.isEmpty() ? QStringLiteral("n/a") : T.DateLastPlayed);
    // Both texts go into one arg call, so a percent sign in the BPM text is not taken for a place
    // marker of the second one.
    const QString partOne = T.BPM.isEmpty()
                                ? QStringLiteral("%1\n%2: %3").arg(T.BPM, MsgStr(67)).arg(T.PlayCount)
                                : QStringLiteral("  BPM: %1\n%2: %3").arg(T.BPM, MsgStr(67)).arg(T.PlayCount);
    const QString partTwo = QStringLiteral("  %1: %2").arg(MsgStr(68), played);
    mpinfo->setText(ext + u' ' + (AInfo + partOne + partTwo).trimmed());
    mpinfo->setToolTip(T.LastPlayedHistory.trimmed().isEmpty()
                           ? QString()
                           : MsgStr(69) + QStringLiteral(":\n") + T.LastPlayedHistory.trimmed());
    FitInfoLabelFont();
    if (IsSpecialItem(file))
        lbTagFileName->setText(file);
    else
        lbTagFileName->setText(lbTagFileName->fontMetrics().elidedText(file, Qt::ElideMiddle,
                                                                       std::max(0, lbTagFileName->width() - 1 - 8)));
    // The whole name stays here because the text may be shortened in the middle;
    // ExtractArtistTitle reads it back from the tooltip.
    lbTagFileName->setToolTip(file);
    mpinfo->show();
}

// Lowers the info text a point at a time until it fits the label's height, starting from the
// pane's font at no more than 9 points. Text that is too tall goes 9, 8, 7 and stops there, since
// 6 would be below the limit. A font sized in pixels reports -1 and keeps its size.
void TFileInfoFr::FitInfoLabelFont()
{
    QFont font = this->font();
    if (font.pointSize() > 9)
        font.setPointSize(9);
    for (int i = 0; i < 6; ++i) {
        const QRect r =
            QFontMetrics(font).boundingRect(QRect(0, 0, mpinfo->width() + 2, 10000), Qt::TextWordWrap, mpinfo->text());
        if (r.height() <= mpinfo->height() || font.pointSize() - 1 < 7)
            break;
        font.setPointSize(font.pointSize() - 1);
    }
    mpinfo->setFont(font);
}

// --- Layout ------------------------------------------------------------------------------

void TFileInfoFr::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    UpdateHeight();
    ArrangeControls();
}

void TFileInfoFr::ArrangeControls()
{
    const int left = ScaleForPPI(85);
    // With ScaleForPPI leaving values as they are, a pane 800 wide gives 800 - 85 - 135 - 6 = 574
    // for the grid, and the info text starts at 665 with a width of 133. A pane 1000 wide would
    // give 774 and is capped at 700; one 300 wide would give 74 and is raised to 100.
    const int w = std::max(100, std::min(ScaleForPPI(700), width() - left - ScaleForPPI(135) - ScaleForPPI(6)));
    PaintBox1->move(0, 0);
    FGrid->setGeometry(left, 0, w, height());
    const int infoLeft = left + w + ScaleForPPI(6);
    const int buttonTop = height() - btDiscard->sizeHint().height();
    btSaveTag2->setGeometry(width() - ScaleForPPI(64), buttonTop, ScaleForPPI(30), btDiscard->sizeHint().height());
    btDiscard->setGeometry(width() - ScaleForPPI(32), buttonTop, ScaleForPPI(30), btDiscard->sizeHint().height());
    mpinfo->setGeometry(infoLeft, 0, std::max(10, width() - ScaleForPPI(2) - infoLeft),
                        std::max(10, buttonTop - ScaleForPPI(2)));
    // The label's size has just changed, so the font has to be fitted again.
    FitInfoLabelFont();
}

void TFileInfoFr::UpdateHeight()
{
    const QFontMetrics fm(font());
    int c0 = 0, c2 = 0;
    for (const char* s : {"Artist", "Title", "Album", "Tags"})
        c0 = std::max(c0, fm.horizontalAdvance(QString::fromLatin1(s)));
    for (const char* s : {"Year", "Genre", "Comment", "File Name"})
        c2 = std::max(c2, fm.horizontalAdvance(QString::fromLatin1(s)));
    // The column is as wide as its longest caption plus a margin: 8 pixels where ScaleForPPI
    // returns 28 unchanged. The widths are measured on the English captions.
    GP->setColumnMinimumWidth(0, c0 + ScaleForPPI(28) - 20);
    GP->setColumnMinimumWidth(2, c2 + ScaleForPPI(28) - 20);
    for (int r = 0; r < 4; ++r)
        GP->setRowStretch(r, 1);
}

// --- Editing -------------------------------------------------------------------------------

void TFileInfoFr::SetFieldsEditable(bool AValue)
{
    for (QLineEdit* e : {artist, title, album, year, comm})
        e->setReadOnly(!AValue);
    ComboBox1->setEnabled(AValue);
    TagsList1->setEnabled(AValue);
    // The discard button is not locked with the rest, so edits can be dropped while saving is
    // disabled.
    TagsList1->ShowButtons(AValue);
    btSaveTag2->setEnabled(AValue);
}

void TFileInfoFr::ShowButtons(bool AShow)
{
    btSaveTag2->setVisible(AShow);
    btDiscard->setVisible(AShow);
}

void TFileInfoFr::EditChanged()
{
    // Changes made while the pane fills its fields, or before the fields belong to a file, are not
    // the user's edits and must not raise the buttons.
    if (FFilling || FShownFile.isEmpty() || ReadPending())
        return;
    GEditsPending = true;
    ShowButtons(true);
}

bool TFileInfoFr::eventFilter(QObject* AObj, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(AObj) && AObj != lbTagFileName) {
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The shortcut follows the button: without visible edits, or with the fields locked,
            // Enter does nothing. It is swallowed all the same, as is Escape below, so neither
            // reaches the surrounding window.
            if (btSaveTag2->isVisible() && btSaveTag2->isEnabled())
                SaveClick();
            return true;
        }
        if (key == Qt::Key_Escape) {
            if (btDiscard->isVisible())
                DiscardClick();
            return true;
        }
    }
    return QWidget::eventFilter(AObj, AEvent);
}

void TFileInfoFr::DiscardClick()
{
    // Has to come first, because UpdateTagEdit returns at once while edits are pending. The forced
    // read then brings back the file's own values.
    GEditsPending = false;
    ShowButtons(false);
    UpdateTagEdit(true, -1, false);
}

void TFileInfoFr::ExtractArtistTitle()
{
    if (ReadPending() || FShownFile.isEmpty())
        return;
    QString a, t;
    SplitArtistTitleFromFileName(lbTagFileName->toolTip(), a, t);
    artist->setText(a);
    title->setText(t);
    // setText does not emit textEdited, so the change is reported by hand to bring up the buttons.
    EditChanged();
}

void TFileInfoFr::OpenFileLocation()
{
    const QString file = GetInfoFileName();
    if (!file.isEmpty())
        ShowInExplorer(this, file);
}

void TFileInfoFr::SaveClick()
{
    GEditsPending = false;
    ShowButtons(false);
    // Only the file whose values the fields show is ever written.
    const QString file = FShownFile;
    if (file.isEmpty() || ReadPending())
        return;
    if (IsURL(file)) {
        MyMessageBox(QStringLiteral("Cannot save tags for a stream."), QStringLiteral("Error"), MB_ICONERROR);
        return;
    }
    const QString ext = QFileInfo(file).suffix().toLower();
    if (ext == u"m3u" || ext == u"m3u8")
        return;
    // The fields are copied on the main thread: the worker may not touch widgets, and the pane may
    // show another file by the time the job runs.
    TPlaylistEntry edits;
    edits.Genre = ComboBox1->currentText();
    edits.Title = title->text();
    edits.Artist = artist->text();
    edits.Album = album->text();
    edits.Year = year->text();
    edits.Comment = comm->text();
    edits.TagsList = TagsList1->TagsString();
    const TLifetimeToken token(*FLifetime);
    SaveWorker().Post([this, token, file, edits] {
        TPlaylistEntry t;
        // The file is read again before writing, so values the pane does not edit keep what is
        // stored. Unless both the tag and the extra information were read, nothing is written, as
        // blanks would replace them.
        const TTagEditResult read = ReadTrackInfo(file, t, tfWithAddInfo);
        if (!(read & trTag) || !(read & trAdd)) {
            ErrorMessageBox(QStringLiteral("Unable to read the tag before saving."));
            return;
        }
        // An emptied text field is written as a single space; the genre and the tag list are
        // passed on as they are, even when empty.
        auto blank = [](const QString& s) { return s.isEmpty() ? QStringLiteral(" ") : s; };
        t.Genre = edits.Genre;
        t.Title = blank(edits.Title);
        t.Artist = blank(edits.Artist);
        t.Album = blank(edits.Album);
        t.Year = blank(edits.Year);
        t.Comment = blank(edits.Comment);
        t.TagsList = edits.TagsList;
        WriteTrackInfo(file, t, tfWithAddInfo | tfErrorBoxes | tfClearLabels);
        // Runs after the write, so the playlist reloads the new values. The member FLink is read
        // on the main thread, and the token drops the call if the pane has gone.
        QueueToMainThread(token, [this, file] {
            if (FLink)
                FLink->ReloadTrackInfo(file);
        });
    });
}

// --- Cover -----------------------------------------------------------------------------------

LRESULT TFileInfoFr::WndProc(UINT AMsg, WPARAM, LPARAM, bool& AHandled)
{
    switch (AMsg) {
    case WM_SV_RESIZEPICTURE:
        ResizePicture();
        break;
    case WM_SV_NEXTTRACKRESOLVED:
        // Forced and with the track list skipped: the choice has been made, and FTrackIdx still
        // names the item it was asked for.
        UpdateTagEdit(true, FTrackIdx, true);
        break;
    default:
        // Tells the message window that the message was not dealt with here.
        AHandled = false;
    }
    return 0;
}

void TFileInfoFr::ResizePicture()
{
    // The ping may wait half a second for the helper: never on the main thread.
    CoverWorker().Post([helper = FHelper]() mutable {
        if (helper->CheckProcess())
            IpcPostMessage(helper->HelperWnd(), WM_SV_HELPERPOLL, 0, 0);
        // The helper's window belongs to the main thread: a last reference is dropped there.
        QueueToMainThread([h = std::move(helper)] {});
    });
}

void TFileInfoFr::SendPictureForResize()
{
    // The callback can come when no cover is stored, for instance after ClearInfo.
    if (FImgStream.isEmpty())
        return;
    // A picture that could not be decoded within the limit keeps the placeholder.
    {
        QBuffer buffer;
        buffer.setData(FImgStream);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        if (size.isValid() && qint64(size.width()) * size.height() * 4 > qint64(CoverAllocationLimitMb) * 1024 * 1024) {
            ReportError(QStringLiteral("Cover picture too large: %1x%2").arg(size.width()).arg(size.height()));
            return;
        }
    }
    // Numbers the request; ReceiveResizedPicture accepts only the answer to the latest one, so a
    // slow answer for an earlier cover is not drawn.
    ++FImageId;
    const QByteArray record = MakePicResizeRecord({FImageId, PaintBox1->width(), PaintBox1->height(), FImgStream});
    // Sent from the worker because the call can block for up to a second. The job owns the record,
    // which keeps the data behind lpData alive while the message is delivered.
    CoverWorker().Post([helper = FHelper, record]() mutable {
        COPYDATASTRUCT cds{CD_SV_PICRESIZE, static_cast<DWORD>(record.size()), const_cast<char*>(record.constData())};
        LRESULT result = 0;
        SendMessageTimeout(helper->HelperWnd(), WM_COPYDATA, helper->Handle(), reinterpret_cast<LPARAM>(&cds),
                           SMTO_BLOCK, 1000, &result);
        QueueToMainThread([h = std::move(helper)] {});
    });
}

void TFileInfoFr::ReceiveResizedPicture(const TWMCopyData& AMessage)
{
    const COPYDATASTRUCT* cds = AMessage.CopyDataStruct;
    // The id is narrowed to 32 unsigned bits before it is widened, so a negative one would not
    // gain sign bits and miss the number that came back.
    if (!cds || cds->dwData != static_cast<UINT_PTR>(static_cast<uint32_t>(FImageId)))
        return;
    // A deep copy: the data of WM_COPYDATA is valid only while the message is being handled.
    const QByteArray bytes(static_cast<const char*>(cds->lpData), int(cds->cbData));
    const QImage img = DecodeLimited(bytes, "BMP");
    // The helper keeps to the box; a larger answer is not drawn over the grid.
    if (img.isNull() || img.width() > PaintBox1->width() || img.height() > PaintBox1->height())
        return;
    FPictureBmp = img;
    PaintBox1->update();
}

void TFileInfoFr::CoverClick()
{
    if (FImgStream.isEmpty())
        return;
    const QImage img = DecodeLimited(FImgStream);
    // The full-size view opens only while the box shows a scaled cover, so a click on the
    // placeholder does nothing. The picture is decoded again from the stored bytes, since
    // FPictureBmp is no larger than the box.
    if (!img.isNull() && !FPictureBmp.isNull())
        TCoverViewFrm::ShowCoverView(img, window());
}
