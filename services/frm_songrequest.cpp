// Song requests: the list, the scheduler's rules and the "Requested songs" window.
#include "services/frm_songrequest.h"

#include "foundation/basetype.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_services.h"
#include "foundation/sv_utils.h"
#include "library/tagedit.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "scheduler/sv_scheduler_links.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>
#include <thread>

namespace {

// Keeps the requested songs in one list, answers the scheduler whether a request is old enough to
// play, and shows the list in a window. The list, the clock and the tag reader are function-local
// statics behind the methods of TSongRequest and the window. Rows match list entries by index, so
// a removal has to be followed by Refill before a row number is used again. Names are first split
// from the file name; a worker thread then reads the tags and queues them to the main thread,
// where NamesArrived updates the rows.
QList<TSongRequest::TRequest>& List()
{
    static QList<TSongRequest::TRequest> list; // main thread
    return list;
}

// While it is empty, Now uses TickCount64.
std::function<int64_t()>& TickSource()
{
    static std::function<int64_t()> source;
    return source;
}

// While it is empty, the worker reads the tags with ReadTrackInfo.
TSongRequestTagReader& TagReader()
{
    static TSongRequestTagReader reader;
    return reader;
}

TSongRequestFrm* GWindow = nullptr; // the open window, main thread

constexpr int PlayRequestedSongId = 29;

// Whole minutes, rounded down: an age of 119999 ms still reads "1 minutes ago".
QString MinutesAgo(const TSongRequest::TRequest& AQ)
{
    const int64_t age = TSongRequest::Now() - int64_t(AQ.TS);
    return QStringLiteral("%1 minutes ago").arg(age / 1000 / 60);
}

} // namespace

// --- The list ------------------------------------------------------------------------------

TSongRequest::TAddResult TSongRequest::Add(const TRequest& AQ)
{
    // The search comes before the size check, so a song already in a full list is reported as
    // arDuplicate, not arFull.
    for (const TRequest& q : List())
        if (q.FN == AQ.FN)
            return arDuplicate;
    if (List().size() >= MaxRequests)
        return arFull;
    List().append(AQ);
    return arAdded;
}

// Restricts only the command that plays a requested song; any other command gets true. It removes
// nothing: taking the song is left to TakeRequestedSong, which applies the same age test.
bool TSongRequest::CanPlayRequestedSong(const QString& ACmd)
{
    if (ClassifyCommand(ACmd) != PlayRequestedSongId)
        return true;
    // The text after the first 18 characters is the minimum age in minutes: "5" gives 300000 ms.
    // Missing or unreadable digits give 0, and then any request that is not dated in the future
    // will do. The cast comes before the multiplication, so large values do not overflow an int.
    const int64_t ageMs = int64_t(ACmd.mid(18).trimmed().toInt()) * 60000;
    const int64_t now = Now();
    for (const TRequest& q : List())
        if (now - int64_t(q.TS) >= ageMs)
            return true;
    return false;
}

// Takes the first entry in list order that is at least AAgeMs old, which need not be the first of
// the list. An empty string means that none was old enough.
QString TSongRequest::TakeRequestedSong(int64_t AAgeMs)
{
    const int64_t now = Now();
    for (qsizetype i = 0; i < List().size(); ++i)
        if (now - int64_t(List()[i].TS) >= AAgeMs) {
            const QString fn = List().takeAt(i).FN;
            // The rows are matched by index, so an open window has to be refilled as soon as an
            // entry is gone.
            RefreshSongRequestWindow();
            return fn;
        }
    return QString();
}

const QList<TSongRequest::TRequest>& TSongRequest::Requests()
{
    return List();
}

// Does not touch the window; the caller refills it, as ClearClick does.
void TSongRequest::Clear()
{
    List().clear();
}

// An index outside the list is ignored. The window is not refreshed here either.
void TSongRequest::RemoveAt(int AIndex)
{
    if (AIndex >= 0 && AIndex < List().size())
        List().removeAt(AIndex);
}

// Milliseconds. The TS of a request has to come from the same clock, or the ages computed from it
// mean nothing.
int64_t TSongRequest::Now()
{
    return TickSource() ? TickSource()() : TickCount64();
}

void TSongRequest::SetTickSource(std::function<int64_t()> ASource)
{
    TickSource() = std::move(ASource);
}

// The window deletes itself on close and its destructor resets GWindow, so the next call creates a
// new one; while it is open, the same one is brought to the front.
void ShowSongRequestWindow()
{
    if (!GWindow)
        GWindow = new TSongRequestFrm;
    GWindow->show();
    GWindow->raise();
}

void RefreshSongRequestWindow()
{
    if (GWindow)
        GWindow->Refill();
}

TSongRequestFrm* SongRequestWindow()
{
    return GWindow;
}

void InstallSongRequestHooks()
{
    SchedulerHooks().CanPlayRequestedSong = [](const QString& AText) {
        return TSongRequest::CanPlayRequestedSong(AText);
    };
}

void SetSongRequestTagReader(TSongRequestTagReader AReader)
{
    TagReader() = std::move(AReader);
}

// --- The window ----------------------------------------------------------------------------

TSongRequestFrm::TSongRequestFrm() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("SongRequestFrm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Requested songs"));
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setHeaderLabels({QStringLiteral("Artist"), QStringLiteral("Title"), QStringLiteral("Message"),
                                QStringLiteral("Requested")});
    const int widths[] = {120, 120, 200, 70};
    for (int i = 0; i < 4; ++i)
        ListView1->setColumnWidth(i, ScaleForPPI(widths[i]));
    // The list has the focus and handles Ctrl+C itself, so the form's keyPressEvent would not see
    // that key; the filter gets it first.
    ListView1->installEventFilter(this);

    const auto button = [this](const char* AName, const QString& ACaption) {
        auto* b = new QPushButton(ACaption, this);
        b->setObjectName(QLatin1String(AName));
        return b;
    };
    RefreshBtn = button("Button1", QStringLiteral("Refresh"));
    ClearBtn = button("Button2", QStringLiteral("Clear"));
    CloseBtn = button("Button3", QStringLiteral("Close"));
    ToPlaylistBtn = button("Button4", QStringLiteral("To playlist"));
    connect(RefreshBtn, &QPushButton::clicked, this, [this] { Refill(); });
    connect(ClearBtn, &QPushButton::clicked, this, [this] { ClearClick(); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });
    connect(ToPlaylistBtn, &QPushButton::clicked, this, [this] { ToPlaylistClick(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(RefreshBtn);
    buttons->addWidget(ClearBtn);
    buttons->addStretch(1);
    buttons->addWidget(ToPlaylistBtn);
    buttons->addWidget(CloseBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListView1, 1);
    layout->addLayout(buttons);
    resize(ScaleForPPI(620), ScaleForPPI(320)); // the last column stretches to hold "nn minutes ago"

    Timer1 = new QTimer(this);
    // Ages are shown in whole minutes, so a refresh every 30 seconds keeps them at most about half
    // a minute behind.
    Timer1->setInterval(30000);
    connect(Timer1, &QTimer::timeout, this, [this] { UpdateAges(); });
    Timer1->start();
}

TSongRequestFrm::~TSongRequestFrm()
{
    // Revoked before anything else is torn down: the worker stops before its next file, and
    // results bound to this guard no longer reach the window.
    FGuard.Revoke();
    if (GWindow == this)
        GWindow = nullptr;
}

// The captions are read again on each show, and the four column headers come from their own keys
// c0 to c3, with the English words as defaults.
void TSongRequestFrm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    ApplyAuxFont(this);
    TranslateForm(this, QStringLiteral("SongRequest.Captions"));
    TQVMemIniFile ini(GetLangFileName());
    const QString defaults[] = {QStringLiteral("Artist"), QStringLiteral("Title"), QStringLiteral("Message"),
                                QStringLiteral("Requested")};
    QStringList captions;
    for (int i = 0; i < 4; ++i)
        captions << ini.ReadString(QStringLiteral("SongRequest.Captions"), QStringLiteral("c%1").arg(i), defaults[i]);
    ListView1->setHeaderLabels(captions);
    Refill();
}

// Tags are used as soon as one of the two is filled, so a file with only a title shows an empty
// artist. If both are empty or not read yet, the names are split from the file name.
TSongRequestFrm::TNames TSongRequestFrm::NamesOf(const QString& AFile) const
{
    const auto it = FNames.constFind(AFile);
    if (it != FNames.constEnd() && !(it->Artist.isEmpty() && it->Title.isEmpty()))
        return *it;
    TNames split;
    SplitArtistTitleFromFileName(AFile, split.Artist, split.Title);
    return split;
}

void TSongRequestFrm::Refill()
{
    // Holds back repainting, so the list does not flicker between the clearing and the last new
    // row.
    ListView1->setUpdatesEnabled(false);
    ListView1->clear();
    QStringList unread;
    for (const TSongRequest::TRequest& q : TSongRequest::Requests()) {
        const TNames names = NamesOf(q.FN);
        ListView1->addTopLevelItem(new QTreeWidgetItem({names.Artist, names.Title, q.Msg, MinutesAgo(q)}));
        // A file that was read or is being read is not queued again, so frequent refills start no
        // duplicate work. Empty results are in FNames too, so a file without tags is not tried on
        // each refill.
        if (!FNames.contains(q.FN) && !FReading.contains(q.FN)) {
            FReading.insert(q.FN, true);
            unread << q.FN;
        }
    }
    ListView1->setUpdatesEnabled(true);
    if (!unread.isEmpty())
        ReadNames(unread);
}

// One worker per batch reads the tags; each result comes back to the main thread, bound to
// the window, and fills the rows of its file.
void TSongRequestFrm::ReadNames(const QStringList& AFiles)
{
    // Copied on the main thread, so the worker does not touch the shared reader, which
    // SetSongRequestTagReader may replace meanwhile.
    TSongRequestTagReader reader = TagReader();
    const TLifetimeToken token(FGuard);
    // Not joined: it touches the window only through calls bound to the window's guard.
    std::thread([reader, token, AFiles, this] {
        for (const QString& file : AFiles) {
            // Checked before each file, so closing the window ends a long batch early; a read
            // already under way still runs to its end.
            if (token.Revoked())
                return;
            TPlaylistEntry entry;
            // An exception leaving the thread's function would terminate the program, so a file
            // that cannot be read must not let one out.
            try {
                if (reader)
                    reader(file, entry);
                else
                    ReadTrackInfo(file, entry, 0);
            } catch (...) {
                // Unreadable tags: the row keeps the names split from the file name.
            }
            // Sent after a failed read as well: NamesArrived must take the file out of FReading,
            // and empty names make NamesOf fall back to the file name.
            TNames names{entry.Artist, entry.Title};
            QueueToMainThread(token, [this, file, names] { NamesArrived(file, names); });
        }
    }).detach();
}

void TSongRequestFrm::NamesArrived(const QString& AFile, const TNames& ANames)
{
    FReading.remove(AFile);
    FNames.insert(AFile, ANames);
    // Asks NamesOf instead of using ANames directly, so empty tags do not blank the names already
    // shown.
    const TNames shown = NamesOf(AFile);
    const auto& list = TSongRequest::Requests();
    // Bounded by both counts, because Add does not refill the window and the list can be longer
    // than the rows. For example, with 3 rows and 4 requests the fourth is left for the next
    // Refill.
    for (int i = 0; i < ListView1->topLevelItemCount() && i < list.size(); ++i)
        if (list[i].FN == AFile) {
            ListView1->topLevelItem(i)->setText(0, shown.Artist);
            ListView1->topLevelItem(i)->setText(1, shown.Title);
        }
}

// Rewrites only the age column, so the selection survives, which Refill would lose. If the counts
// differ, the rows no longer stand for the entries, and nothing is changed until the next Refill.
void TSongRequestFrm::UpdateAges()
{
    const auto& list = TSongRequest::Requests();
    if (ListView1->topLevelItemCount() != list.size())
        return;
    for (int i = 0; i < list.size(); ++i)
        ListView1->topLevelItem(i)->setText(3, MinutesAgo(list[i]));
}

void TSongRequestFrm::ClearClick()
{
    if (MyMessageBox(QStringLiteral("Are you sure?"), QStringLiteral("Clear"), MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    TSongRequest::Clear();
    Refill();
}

// Moves the selected request into the current playlist. When nothing is selected or there is no
// playlist to add to, it returns early and the request stays in the list.
void TSongRequestFrm::ToPlaylistClick()
{
    QTreeWidgetItem* row = ListView1->currentItem();
    const int index = row ? ListView1->indexOfTopLevelItem(row) : -1;
    if (index < 0 || index >= TSongRequest::Requests().size())
        return;
    IRemoteTarget* target = RemoteTarget();
    TPlayback* controller = target ? target->MainController() : nullptr;
    TPlaylist* playlist = controller ? controller->CurrentPlaylist() : nullptr;
    if (!playlist)
        return;
    TPlaylistAddParams params;
    params.Scheduled = true;
    TPlaylistItem* current = playlist->CurrentTrack();
    // Right behind the current track: if that stands at index 4, the song goes to 5. Without a
    // current track the position is -1.
    params.Position = current ? playlist->IndexOf(current) + 1 : -1;
    // The file name is read from the list here, so the entry may be removed only afterwards;
    // Refill then brings the rows back in step.
    playlist->AddTrack(TSongRequest::Requests()[index].FN, params);
    TSongRequest::RemoveAt(index);
    Refill();
}

// Copies the file name of the request, not the artist and title the row shows.
void TSongRequestFrm::CopySelected()
{
    QTreeWidgetItem* row = ListView1->currentItem();
    const int index = row ? ListView1->indexOfTopLevelItem(row) : -1;
    if (index >= 0 && index < TSongRequest::Requests().size())
        QApplication::clipboard()->setText(TSongRequest::Requests()[index].FN);
}

void TSongRequestFrm::keyPressEvent(QKeyEvent* AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

bool TSongRequestFrm::eventFilter(QObject* AObject, QEvent* AEvent)
{
    if (AObject == ListView1 && AEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(AEvent);
        // The modifiers must be exactly Ctrl; with Shift added the key goes on to the list as
        // usual.
        if (key->key() == Qt::Key_C && key->modifiers() == Qt::ControlModifier) {
            CopySelected();
            // Consumes the key, as the list's own copy would otherwise put the text of the current
            // cell on the clipboard.
            return true;
        }
    }
    return QWidget::eventFilter(AObject, AEvent);
}
