/*
 * Plays an overlay (a file, folder, playlist or URL) on a controller of its own while the main
 * player is turned down or paused. Init builds the controller and fills the playlist, so it must
 * run before StartPlayback; StartWaitTimer can put a wait in between, which ends in playback or in
 * closing. While it plays, one timer moves the seek bar and brings the main player back near the
 * end, and another notices that playback is over. That end is posted as WM_SV_CLOSEOVERLAY, whose
 * handler runs StopStep, the exit shared with the Stop button and the destructor. The last
 * functions manage a stack of pages and tie it to a tab bar.
 */
#include "playout/fr_overlay.h"

#include "audio/audio_main.h"
#include "controls/qvpagecontrol.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_named.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_titles.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/audio_playback_queue.h"
#include "playout/sv_mainplayer.h"
#include "playout/tracklist.h"

#include <QAbstractTableModel>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

// Holds no copy of the tracks: rows and texts are read from the frame's playlist on demand, so a
// changed row count has to be announced through Reset.
class TOverlayListModel : public QAbstractTableModel
{
public:
    TOverlayListModel(TOverlayPlaybackFr* AFrame, QObject* AParent) : QAbstractTableModel(AParent), FFrame(AFrame) {}
    int rowCount(const QModelIndex& AParent) const override
    {
        // A valid parent is a track, and tracks have no children; without this test the tree view
        // would find the whole list again below each row.
        return AParent.isValid() || !FFrame->Playlist() ? 0 : FFrame->Playlist()->Count();
    }
    int columnCount(const QModelIndex&) const override { return 2; }
    QVariant data(const QModelIndex& AIndex, int ARole) const override
    {
        TPlaylist* pl = FFrame->Playlist();
        // The view may still ask for a row that the playlist has already dropped, so the row is
        // checked against the present count.
        if (!pl || AIndex.row() >= pl->Count())
            return {};
        const TPlaylistItem* item = pl->GetPlaylistItem(AIndex.row());
        if (ARole == Qt::DisplayRole)
            return AIndex.column() == 0 ? item->TrackTitle : item->FN;
        if (ARole == Qt::FontRole) {
            TPlayback* p = FFrame->Playback();
            // Bold needs both the current track and psPlay, so a paused or stopped track is drawn
            // in the normal font at the next repaint.
            if (p && item == pl->CurrentTrack() && p->PlaybackState() == psPlay) {
                QFont f;
                f.setBold(true);
                return f;
            }
        }
        return {};
    }
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    TOverlayPlaybackFr* FFrame;
};

namespace {

class TSeekBar : public QProgressBar
{
public:
    TSeekBar(TOverlayPlaybackFr* AFrame, QWidget* AParent) : QProgressBar(AParent), FFrame(AFrame) {}

protected:
    void mousePressEvent(QMouseEvent* AEvent) override { FFrame->pbMouseDown(int(AEvent->position().x())); }

private:
    TOverlayPlaybackFr* FFrame;
};

TProfileStd* OverlayProf()
{
    return MainProfile();
}

// Takes a pointer to the wanted field, so callers need no null test; without a profile each fade
// time or volume reads as 0.
int ProfileValue(int TProfileStd::*AField)
{
    const TProfileStd* p = OverlayProf();
    return p ? p->*AField : 0;
}

} // namespace

// Builds widgets, timers and the message window but starts nothing. The playlist exists from here
// on, while FPlayback stays null until Init, hence the null tests in the other methods.
TOverlayPlaybackFr::TOverlayPlaybackFr(TOverlayManager* AManager, QWidget* AOwner)
    : QWidget(AOwner), FManager(AManager), FPlaylist(std::make_unique<TPlaylist>())
{
    setObjectName(QStringLiteral("OverlayPlaybackFr"));
    MarkAsFrame(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 2, 2, 2);
    auto* top = new QHBoxLayout;
    ListView2 = NewNamed<QTreeView>(QStringLiteral("ListView2"), this);
    ListView2->setHeaderHidden(true);
    ListView2->setRootIsDecorated(false);
    ListView2->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView2->setUniformRowHeights(true);
    FModel = new TOverlayListModel(this, this);
    ListView2->setModel(FModel);
    ListView2->header()->setStretchLastSection(false);
    // The header has sections only once a model is set, so the resize modes must follow setModel.
    ListView2->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    ListView2->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    // The header does not size a section below its minimum, so the minimum is lowered before the
    // file name column is shrunk to one pixel.
    ListView2->header()->setMinimumSectionSize(1);
    ListView2->header()->resizeSection(1, 1);
    top->addWidget(ListView2, 1);
    tbVolume = NewNamed<QSlider>(QStringLiteral("tbVolume"), Qt::Vertical, this);
    tbVolume->setRange(0, 100);
    // Set before the signal is connected, so this first value does not run tbVolumeChange.
    tbVolume->setValue(100);
    connect(tbVolume, &QSlider::valueChanged, this, [this](int APos) { tbVolumeChange(APos); });
    top->addWidget(tbVolume);
    root->addLayout(top, 1);
    auto* bottom = new QHBoxLayout;
    pb = NewNamed<TSeekBar>(QStringLiteral("pb"), this, this);
    // The bar counts in thousandths of the track length, the scale used by PlaybackTimer and
    // pbMouseDown.
    pb->setRange(0, 1000);
    pb->setValue(0);
    pb->setTextVisible(false);
    bottom->addWidget(pb, 1);
    Button1 = NewNamed<QPushButton>(QStringLiteral("Button1"), QStringLiteral("Stop"), this);
    connect(Button1, &QPushButton::clicked, this, [this] { StopStep(); });
    bottom->addWidget(Button1);
    root->addLayout(bottom);

    tmrPlayback = new QTimer(this);
    tmrPlayback->setInterval(50);
    connect(tmrPlayback, &QTimer::timeout, this, [this] { PlaybackTimer(); });
    tmrDone = new QTimer(this);
    tmrDone->setInterval(1000);
    connect(tmrDone, &QTimer::timeout, this, [this] { DoneTimer(); });
    tmrWait = new QTimer(this);
    tmrWait->setInterval(100);
    connect(tmrWait, &QTimer::timeout, this, [this] { WaitTimer(); });

    // Closing goes through a posted message, so StopStep runs from the message loop and not inside
    // the timer step that asked for it.
    FWnd = std::make_unique<TMessageWindow>([this](UINT AMsg, WPARAM, LPARAM, bool& AHandled) -> LRESULT {
        if (AMsg != WM_SV_CLOSEOVERLAY)
            return 0;
        AHandled = true;
        StopStep();
        return 0;
    });

    // A changed list resets the model, since rows may come or go; the two notices below only
    // repaint, which keeps selection and scroll position.
    FPlaylist->OnPlaylistChange = [this] { RefreshList(); };
    FPlaylist->OnPlaylistUpdated = [this] { ListView2->viewport()->update(); };
    FPlaylist->OnTrackInfoUpdated = [this](uint32_t) { ListView2->viewport()->update(); };
}

TOverlayPlaybackFr::~TOverlayPlaybackFr()
{
    // Must come first: it still needs the controller, and it stops the timers whose steps post to
    // FWnd.
    StopStep();
    FWnd.reset();
    // The callbacks use the model and the view, so they are cut before the playlist is taken
    // apart.
    FPlaylist->OnPlaylistChange = nullptr;
    FPlaylist->OnPlaylistUpdated = nullptr;
    FPlaylist->OnTrackInfoUpdated = nullptr;
    // The playlist lets go of the controller before the controller is destroyed, so it keeps no
    // dangling pointer.
    FPlaylist->SetPlayback(nullptr);
    FPlayback.reset();
    FPlaylist.reset();
}

HWND TOverlayPlaybackFr::Handle() const
{
    return FWnd ? FWnd->Handle() : 0;
}

TPlayback* TOverlayPlaybackFr::Main() const
{
    return FManager ? FManager->MainPlayback() : nullptr;
}

void TOverlayPlaybackFr::RefreshList()
{
    FModel->Reset();
}

void TOverlayPlaybackFr::SetMute(bool AValue)
{
    // Kept even when there is no controller yet; Init and StartPlayback apply the stored value
    // again.
    FMute = AValue;
    if (FPlayback)
        FPlayback->SetStreamGain(AValue ? -100 : 0);
}

// --- Building --------------------------------------------------------------------------------

void TOverlayPlaybackFr::Init()
{
    // 1.
    TranslateForm(this, QStringLiteral("OverlayPlayer"));
    // 2.
    TAudio* audio = Audio();
    const TSystemIni* ini = SystemIni();
    // The count is tested first, so GetItem is not reached with an index beyond the configured
    // devices.
    const bool jinglesUnused = !ini || ini->GetOutputDevice()->Count() <= orJingles ||
                               ini->GetOutputDevice()->GetItem(orJingles)->DevType == odNotUsed;
    // A scheduled overlay keeps FPlaybackMixer as it is, even if a jingles device is set up.
    if (FStreamType != stSchedule && !jinglesUnused && FManager)
        FPlaybackMixer = FManager->JinglesMixer();
    // Falls back to the main mixer when no other was chosen, and to 0 when there is no audio
    // object either.
    const TSndHandle mixer = FPlaybackMixer ? FPlaybackMixer : audio ? audio->MainMixer() : 0;
    // 3.
    auto clock = FManager && FManager->Clock ? FManager->Clock : std::function<TDateTime()>(&AdjustedNow);
    FPlayback = std::make_unique<TPlayback>(mixer, TrackListEngine(), clock);
    FPlayback->SetPlayerSettings(PlayerIni());
    FPlayback->SetProfileSettings(OverlayProf());
    FPlayback->SetFileTypes(OverlayProf() ? OverlayProf()->GetFileTypes() : nullptr);
    FPlayback->SetInputManager(audio);
    FPlaylist->SetPlayback(FPlayback.get());
    // The queue is offered this one playlist, so it cannot pick a track from elsewhere.
    FPlayback->PlaybackQueue()->OnGetPlaylistList = [this](QList<TPlaylist*>& AList) {
        AList.clear();
        AList.append(FPlaylist.get());
    };
    FPlayback->OnBeforePlay = [this](TPlayback* ASender, bool) { BeforePlay(ASender); };
    FPlayback->OnNetStreamReady = [this](TPlayback*) { DuckMain(false); };
    FPlayback->OnPlayerCreated = [this](TPlayback*, TPlaybackEngine* AEngine) { PlayerCreated(AEngine); };
    FPlayback->SetOnGetStreamType(&GetSpecialStreamType);
    SetMute(FMute);
    // 4.
    TPlaylistAddParams params;
    // The URL test comes first, so an address is not looked up as a folder on disk.
    params.IsFolder = !IsURL(FFN) && QFileInfo(FFN).isDir();
    if (params.IsFolder || IsM3UPlaylist(FFN)) {
        FPlaylist->InsertTracks(FFN, params);
        if (!params.IsFolder && FManager && FManager->MarkGetfileFileUsed)
            FManager->MarkGetfileFileUsed(FFN);
    } else {
        FPlaylist->AddTrack(FFN, params);
    }
    // Local files are titled by their file name with date masks expanded; URLs keep the title they
    // have. The titles are written straight into the items, so the list is refreshed afterwards.
    for (int32_t i = 0; i < FPlaylist->Count(); ++i) {
        TPlaylistItem* item = FPlaylist->GetPlaylistItem(i);
        if (!IsURL(item->FN))
            item->TrackTitle = ExpandDateMasks(QFileInfo(item->FN).fileName(), false);
    }
    RefreshList();
}

void TOverlayPlaybackFr::BeforePlay(TPlayback* ASender)
{
    TPlaylistItem* cur = ASender->CurrentPlaylist() ? ASender->CurrentPlaylist()->CurrentTrack() : nullptr;
    const int32_t row = cur ? FPlaylist->IndexOf(cur) : -1;
    if (row >= 0) {
        const QModelIndex index = FModel->index(row, 0);
        ListView2->setCurrentIndex(index);
        ListView2->scrollTo(index);
    }
    // A lone track that is the overlay's own file is not logged here. The second of five tracks
    // gives "[A] 2/5" and its title, as row counts from 0.
    if (cur && (FPlaylist->Count() > 1 || cur->FN != FFN))
        LogEvent(QStringLiteral("[A] %1/%2 %3")
                     .arg(QString::number(row + 1), QString::number(FPlaylist->Count()), ExtractFileTitle(cur->FN)),
                 rtNone, cur->FN);
}

void TOverlayPlaybackFr::PlayerCreated(TPlaybackEngine* AEngine)
{
    // Fades are set here for scheduled overlays alone; jingles get theirs in StartPlayback.
    if (FStreamType != stSchedule || !AEngine || FPlaylist->Count() == 0)
        return;
    if (AEngine->ItemId() == FPlaylist->GetPlaylistItem(0)->ItemId)
        AEngine->SetTimeMark(tmFadeIn, ProfileValue(&TProfileStd::OverlayFadeIn));
    // Not an else branch: in a list of one track the same engine is both first and last and gets
    // both fades.
    if (AEngine->ItemId() == FPlaylist->GetPlaylistItem(FPlaylist->Count() - 1)->ItemId) {
        AEngine->SetTimeMark(tmFadeOut, ProfileValue(&TProfileStd::OverlayFadeOut));
        AEngine->SetTimeMark(tmFadeOutDuration, ProfileValue(&TProfileStd::OverlayFadeOut));
    }
}

// --- Start ---------------------------------------------------------------------------------------

void TOverlayPlaybackFr::StartPlayback()
{
    if (!FPlayback)
        return;
    // 1.
    tmrDone->start();
    SetMute(FMute);
    // 2.
    DuckMain(true);
    // 3.
    if (FStreamType == stJingle)
        for (int32_t i = 0; i < FPlaylist->Count(); ++i) {
            // Must be done before Play, so that the first track already starts with these fades.
            TPlaylistItem* item = FPlaylist->GetPlaylistItem(i);
            item->FadeInFixed = ProfileValue(&TProfileStd::JingleFadeIn);
            item->FadeOutFixed = ProfileValue(&TProfileStd::JingleFadeOut);
            item->Mix = 0;
        }
    // 4.
    tmrPlayback->start();
    FPlayback->SetCurrentPlaylist(FPlaylist.get());
    if (FPlaylist->Count() > 0)
        FPlaylist->SetCurrentTrack(FPlaylist->GetPlaylistItem(0));
    FPlayback->Play(0, false);
    // 5.
    const QSignalBlocker block(tbVolume);
    // The blocker above keeps setValue from reaching tbVolumeChange, which for a jingle would
    // write the value back to the profile.
    if (FStreamType == stJingle) {
        const int vol = ProfileValue(&TProfileStd::JinglVolume);
        FPlayback->SetStreamVolume(vol);
        tbVolume->setValue(vol);
    } else {
        tbVolume->setValue(100);
    }
}

void TOverlayPlaybackFr::DuckMain(bool AStreamTest)
{
    // A network stream may take time to connect, so the main player keeps its level until
    // OnNetStreamReady calls again with false.
    if (AStreamTest && FPlaylist->Count() > 0 && IsURL(FPlaylist->GetPlaylistItem(0)->FN))
        return; // the stream-ready notice ducks
    TPlayback* main = Main();
    if (!main || !FManager)
        return;
    // Without the pause flag the main player goes on at the volume the manager gives; with it, it
    // is paused, but only if it is playing now.
    if (!FPauseFlag)
        main->VolSliderStream()->StartSlider(FSlideTime, FManager->GetPlaylistVolume(nullptr), main->StreamVolume());
    else if (main->PlaybackState() == psPlay)
        main->Pause(ProfileValue(&TProfileStd::ScheduleFadeTime));
}

void TOverlayPlaybackFr::RestoreMain(const TOverlayPlaybackFr* AExclude)
{
    TPlayback* main = Main();
    if (!main || !FManager)
        return;
    // AExclude names an overlay to leave out of the volume, so one that is still fading out need
    // not hold the main player down.
    main->VolSliderStream()->StartSlider(FSlideTime, FManager->GetPlaylistVolume(AExclude), main->StreamVolume());
}

// --- Timers ----------------------------------------------------------------------------------------

void TOverlayPlaybackFr::PlaybackTimer()
{
    if (!FPlayback)
        return;
    TPlaybackEngine* e = FPlayback->MainStream();
    const int64_t len = FPlayback->PlaybackLen();
    const int64_t pos = FPlayback->PlaybackPos();
    // A length of 0 would divide by zero, so the bar then stays put. Position 30000 of 120000
    // gives 250.
    if (len != 0)
        pb->setValue(int(double(pos) / double(len) * 1000));
    TPlaylistItem* cur = FPlaylist->CurrentTrack();
    const bool last = cur && FPlaylist->IndexOf(cur) == FPlaylist->Count() - 1;
    // Runs once, in the last track, and not for network streams. With an end position of 180000
    // and a fade time of 3000 the main player starts to return at 177000, overlapping the
    // overlay's end.
    if (!FPlaybackEndFlag && last && e && e->Kind() != pkNetworkStream && len > 0 &&
        FPlayback->PlaybackEndPos() - pos <= ProfileValue(&TProfileStd::ScheduleFadeTime)) {
        RestoreMain(this);
        FPlaybackEndFlag = true;
    }
}

void TOverlayPlaybackFr::DoneTimer()
{
    // Any state other than psPlay counts as done, a start that failed included. The post repeats
    // each second until StopStep stops this timer.
    if (FPlayback && FPlayback->PlaybackState() != psPlay)
        FWnd->Post(WM_SV_CLOSEOVERLAY);
}

void TOverlayPlaybackFr::StartWaitTimer()
{
    tmrWait->start();
}

void TOverlayPlaybackFr::WaitTimer()
{
    const TDateTime now = FManager && FManager->Clock ? FManager->Clock() : AdjustedNow();
    if (now > FExpires) {
        // When the wait has run out, action 0 drops the overlay unplayed; any other value starts
        // it at once.
        if (FExpireAction == 0) {
            tmrWait->stop();
            tmrDone->start();
            LogEvent(QStringLiteral("Deleting overlay event according to the \"maximum time wait\" option."),
                     rtScheduler);
            FWnd->Post(WM_SV_CLOSEOVERLAY);
        } else {
            StartAfterWait();
        }
        return;
    }
    TPlayback* main = Main();
    TPlaylist* pl = main ? main->CurrentPlaylist() : nullptr;
    const TPlaylistItem* cur = pl ? pl->CurrentTrack() : nullptr;
    // The wait goes on only while the main player is expected to play and its current track is
    // still FCurrentTrack; a track change, a stop or an unset FCurrentTrack starts the overlay.
    if (!cur || !main->ExpectedPlaying() || !FCurrentTrack || cur != FCurrentTrack)
        StartAfterWait();
}

void TOverlayPlaybackFr::StartAfterWait()
{
    // Stopped before StartPlayback, or the next tick could start the overlay a second time.
    tmrWait->stop();
    tmrDone->start();
    if (FExpires != 1.0)
        LogEvent(QStringLiteral("Starting overlay event playback according to the \"maximum time wait\" option."),
                 rtScheduler);
    StartPlayback();
}

// --- Stop ---------------------------------------------------------------------------------------------

void TOverlayPlaybackFr::StopStep()
{
    // Button, message and destructor can all lead here, so the flag makes later calls do nothing.
    if (FStopped)
        return;
    FStopped = true;
    // 1. Every timer stops: a closed overlay leaves none running.
    tmrPlayback->stop();
    tmrDone->stop();
    tmrWait->stop();
    // There is no current playlist when the overlay is closed while still waiting, and then
    // nothing has to be faded out.
    if (FPlayback && FPlayback->CurrentPlaylist())
        FPlayback->Stop(ProfileValue(&TProfileStd::OverlayFadeOut));
    // 2.
    TOverlayItem* item = FRefOverlay;
    FRefOverlay = nullptr;
    // Leaves the manager's list before the volume and pause state are asked for below, so the
    // answers come from the overlays that remain.
    if (FManager)
        FManager->DelFromList(item, false);
    // 3.
    RestoreMain(nullptr);
    TPlayback* main = Main();
    // The main player stays paused as long as the manager still reports a pause for the overlays.
    if (main && FManager && !FManager->GetPlaylistPause(nullptr) && main->PlaybackState() == psPause)
        main->Unpause(ProfileValue(&TProfileStd::ScheduleFadeTime));
    // 4.
    if (FManager)
        FManager->DelayedUpdateOverlayTabs();
}

// --- Controls ------------------------------------------------------------------------------------------

void TOverlayPlaybackFr::tbVolumeChange(int APosition)
{
    // A jingle's slider position is stored in the profile and so becomes the starting volume of
    // the next jingle.
    if (FStreamType == stJingle && OverlayProf())
        OverlayProf()->JinglVolume = APosition;
    if (FPlayback)
        FPlayback->SetStreamVolume(APosition);
}

void TOverlayPlaybackFr::pbMouseDown(int AX)
{
    if (!FPlayback)
        return;
    // At least 1, so the division below cannot fail on a bar without width.
    const int width = std::max(1, pb->width());
    const int64_t len = FPlayback->MainStream() ? FPlayback->PlaybackLen() : 0;
    // A press at 50 on a bar 200 wide gives 250, which in a length of 120000 seeks to 30000.
    // Without a main stream the length is 0 and so is the position.
    const int64_t permille = int64_t(AX) * 1000 / width;
    FPlayback->SetPlaybackPos(permille * len / 1000);
    pb->setValue(int(permille));
}

// --- The overlay area ----------------------------------------------------------------------------------

QWidget* TOverlayPages::AddPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    addWidget(page);
    return page;
}

void TOverlayPages::DeletePage(int AIndex)
{
    QWidget* page = widget(AIndex);
    if (!page)
        return;
    // Taking the page out of the stack does not free it, hence the delete, which also destroys the
    // page's child widgets.
    removeWidget(page);
    delete page;
}

QObject* TOverlayPages::PageFirstChild(int AIndex) const
{
    return PageFrameOf(widget(AIndex));
}

void LinkOverlayPages(QTabBar* ABar, TOverlayPages* APages)
{
    // APages is the context object of the connection, so the link ends when the pages are
    // destroyed.
    if (APages)
        QObject::connect(ABar, &QTabBar::currentChanged, APages, [APages](int AIndex) {
            // A tab bar reports -1 when its last tab goes, and a tab may exist before its page, so
            // indexes without a page are ignored.
            if (AIndex >= 0 && AIndex < APages->count())
                APages->setCurrentIndex(AIndex);
        });
}
