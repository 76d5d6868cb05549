/*
 * Connects the playlist tabs to the main playback controller: clicks and commands become playback
 * calls, and the controller's callbacks become notifications, log entries, published track data
 * and a statistics line. Frames enter a process-wide registry when constructed and leave it when
 * destroyed, and it is asked before a frame that may be gone is touched. SetMainPlayback must have
 * supplied a controller before the commands can play, and InitPage makes a frame's clicks heard.
 * The statistics line grows in steps: repeated UpdatePlaylistStats calls sum the playlist, and a
 * timer sums the selection.
 */
#include "playout/sv_mainplayer.h"

#include "audio/sv_autoamp.h"
#include "audio/sv_autointro.h"
#include "audio/sv_engines.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_report.h"
#include "foundation/sv_services.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_titles.h"
#include "foundation/uac.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"

#include <QFileInfo>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace {

// Rows examined by one summing step, and the selection rows summed at most.
constexpr int32_t StatsBatch = 750;
// A sum that reaches this many rows is shown with an extra plus sign, since more rows may be
// selected.
constexpr int32_t SelectionLimit = 10001;
// Rows of the selection's sum walked a turn of the event loop (a few ms).
constexpr size_t SelectionSlice = 1000;

// The list is built on first use, so a frame constructed during static initialisation elsewhere
// still finds it alive.
QList<TPlaylistFrameBase*>& FrameRegistry()
{
    static QList<TPlaylistFrameBase*> frames;
    return frames;
}

const TProfile& Prof()
{
    if (const TProfileStd* p = MainProfile())
        return *p;
    static const TProfile* defaults = new TProfile; // lives to the end of the process
    return *defaults;
}

const TPlayerIni& PS()
{
    if (const TPlayerIni* p = PlayerIni())
        return *p;
    static const TPlayerIni* defaults = new TPlayerIni; // lives to the end of the process
    return *defaults;
}

// Writing needs the real profile, so this may return null, where Prof falls back to shared
// defaults that must stay unchanged.
TProfileStd* MutableProf()
{
    return MainProfile();
}

// The rule at AIndex of the profile's file types; a rule of defaults outside the list.
const TPlFileType& ProfileRule(int AIndex)
{
    // Never freed, so the returned reference stays valid after the call.
    static const TPlFileType* none = new TPlFileType;
    const TFileTypesArray* rules = Prof().GetFileTypes();
    if (rules && AIndex >= 0 && AIndex < rules->Count())
        return *rules->GetItem(AIndex);
    return *none;
}

// The teaser entry's display text: the teaser word, the source kind, the hook count and the order.
QString TeaserText(const TTeaser& ATeaser)
{
    // With Cnt 3, source type P, TrackAhead 2, no shuffle and AutoHook 15000, the part after the
    // teaser word reads "upcoming 3/2T order AutoHook 15s".
    const bool upcoming = ATeaser.TrackSrcType == QLatin1String("P");
    const QString ahead = upcoming ? QStringLiteral("/%1").arg(ATeaser.TrackAhead) : QString();
    // Integer division drops part seconds: 1500 shows as 1s.
    const QString hook = ATeaser.AutoHook > 0 ? QStringLiteral("AutoHook %1s").arg(ATeaser.AutoHook / 1000) : QString();
    return PS().StrTeaser +
           QStringLiteral(" %1 %2%3T %4 %5")
               .arg(upcoming ? QStringLiteral("upcoming") : QStringLiteral("folder"))
               .arg(ATeaser.Cnt)
               .arg(ahead, ATeaser.Shuffle ? QStringLiteral("shuffle") : QStringLiteral("order"), hook);
}

// Round half to even of ANum / ADen for ADen > 0.
int64_t RoundedDiv(int64_t ANum, int64_t ADen)
{
    int64_t q = ANum / ADen, r = ANum % ADen;
    // C++ division truncates toward zero, so a negative remainder is first moved to floor form: -7
    // / 2 gives q -3 and r -1, then q -4 and r 1.
    if (r < 0) {
        --q;
        r += ADen;
    }
    // A tie moves only an odd quotient up: 5 / 2 stays 2, while 7 / 2 becomes 4.
    if (2 * r > ADen || (2 * r == ADen && (q & 1)))
        ++q;
    return q;
}

} // namespace

// ---------------------------------------------------------------------------
// Frames

TPlaylistFrameBase::TPlaylistFrameBase()
{
    // The registry holds plain pointers, so the destructor must take this one out again or lookups
    // would reach a dead frame.
    FrameRegistry().append(this);
}

TPlaylistFrameBase::~TPlaylistFrameBase()
{
    FrameRegistry().removeAll(this);
}

int32_t TPlaylistFrameBase::FirstNode() const
{
    // In this class a node is simply the playlist index, and -1 means no such row.
    return FindNodeByIndex(0);
}

int32_t TPlaylistFrameBase::NextNode(int32_t ANode) const
{
    // Without the test for a negative node, "no row" would step to row 0 as if that were its
    // successor.
    return ANode < 0 ? -1 : FindNodeByIndex(ANode + 1);
}

int32_t TPlaylistFrameBase::FindNodeByPlaylistItem(const TPlaylistItem* AItem) const
{
    const TPlaylist* pl = Playlist();
    return AItem && pl ? pl->IndexOf(AItem) : -1;
}

int32_t TPlaylistFrameBase::FindNodeByIndex(int32_t AIndex) const
{
    const TPlaylist* pl = Playlist();
    return pl && AIndex >= 0 && AIndex < pl->Count() ? AIndex : -1;
}

TPlaylistItem* TPlaylistFrameBase::NodeItem(int32_t ANode) const
{
    // The range check also proves that there is a playlist, so the call on Playlist() needs no
    // test of its own.
    return FindNodeByIndex(ANode) >= 0 ? Playlist()->GetPlaylistItem(ANode) : nullptr;
}

// Throws instead of returning null, also for a null playlist. Callers that may meet a playlist
// without a frame should use GetPlaylistFrByPlaylist.
TPlaylistFrameBase* TPlaylistFrameBase::GetFrame(const TPlaylist* APlaylist)
{
    if (APlaylist)
        for (TPlaylistFrameBase* f : FrameRegistry())
            if (f->Playlist() == APlaylist)
                return f;
    throw std::runtime_error("Playlist frame not found.");
}

bool TPlaylistFrameBase::IsRegistered(const TPlaylistFrameBase* AFrame)
{
    // Compares the address without dereferencing it. The const_cast is needed only because the
    // list holds non-const pointers.
    return FrameRegistry().contains(const_cast<TPlaylistFrameBase*>(AFrame));
}

const QList<TPlaylistFrameBase*>& TPlaylistFrameBase::Frames()
{
    // This is the live list, not a copy: creating or destroying a frame while looping over it
    // changes it under the loop.
    return FrameRegistry();
}

// ---------------------------------------------------------------------------
// Engine classes of the special entries

TPlaybackEngineClass& PlaybackEngineTeaserClass()
{
    // Returned by reference so that set-up code can assign the class. While it is null,
    // GetSpecialStreamType keeps the type its caller passed in.
    static TPlaybackEngineClass cls = nullptr;
    return cls;
}

TPlaybackEngineClass& PlaybackEngineTTSClass()
{
    static TPlaybackEngineClass cls = nullptr;
    return cls;
}

TPlaybackEngineClass& PlaybackEngineLineInClass()
{
    static TPlaybackEngineClass cls = nullptr;
    return cls;
}

TPlaybackEngineClass& PlaybackEngineTimeAnnClass()
{
    static TPlaybackEngineClass cls = nullptr;
    return cls;
}

TPlaybackEngineClass& PlaybackEngineVideoClass()
{
    static TPlaybackEngineClass cls = nullptr;
    return cls;
}

void InstallSpecialEngines()
{
    // The video slot is not filled here; as long as it stays null, video files keep the caller's
    // type.
    PlaybackEngineTTSClass() = &TPlaybackEngineTTS::ClassInfo;
    PlaybackEngineTeaserClass() = &TPlaybackEngineTeaser::ClassInfo;
    PlaybackEngineLineInClass() = &TPlaybackEngineLineIn::ClassInfo;
    PlaybackEngineTimeAnnClass() = &TPlaybackEngineTimeAnn::ClassInfo;
}

// ---------------------------------------------------------------------------
// TPlaybackControl

TPlaybackControl::TPlaybackControl() : Now(TickCount64), FSelTimer(std::make_unique<QTimer>())
{
    // Single-shot with no delay: each timeout handles one slice of rows, and SelectionStep starts
    // the timer again while rows remain, so events are handled in between.
    FSelTimer->setSingleShot(true);
    FSelTimer->setInterval(0);
    // The lambda holds a raw this, which is sound because the timer belongs to the control and
    // goes with it.
    QObject::connect(FSelTimer.get(), &QTimer::timeout, [this] {
        if (!FSelWalking || IsPlaybackShutdown())
            return;
        // An exception must not leave the slot and reach the Qt event loop. Ending the walk here
        // makes the next SelectionStep begin afresh.
        try {
            if (TPlaylistFrameBase* fr = PlaylistFr(); fr && TPlaylistFrameBase::IsRegistered(fr))
                SelectionStep(fr);
        } catch (const std::exception&) {
            FSelWalking = false; // the tabs are being taken down
        }
    });
}

TPlaybackControl::~TPlaybackControl()
{
    // A title macro on another thread may hold a copy of the provider below.
    FLifetime.Revoke();
    // The callbacks hold a raw this, so they are cleared while the control is still whole; the
    // controller may live on.
    UnbindMainPlayback();
    SetNextTrackProvider(nullptr);
    // FFrames can still list frames destroyed before the control, so the registry decides which
    // pointers may be dereferenced.
    for (TPlaylistFrameBase* f : FFrames) {
        if (!TPlaylistFrameBase::IsRegistered(f))
            continue;
        f->OnTreeDblClick = nullptr;
        f->OnSelectionChange = nullptr;
        f->OnColumnsChange = nullptr;
        f->OnPlayColumnClick = nullptr;
    }
}

// Must clear each handler that SetMainPlayback installs: one added there and forgotten here would
// keep calling a control that is gone. FMainPlayback itself is left as it is.
void TPlaybackControl::UnbindMainPlayback()
{
    TPlayback* p = FMainPlayback;
    if (!p)
        return;
    p->SetOnGetStreamType(nullptr);
    p->OnBeforePlay = nullptr;
    p->OnPlayerCreated = nullptr;
    p->OnAfterPlay = nullptr;
    p->OnStop = nullptr;
    p->OnNextTrackUpdate = nullptr;
    p->OnPlayingTitleUpdate = nullptr;
    p->OnPlaylistChange = nullptr;
    p->OnOutroMark = nullptr;
    p->OnReportEvent = nullptr;
    p->OnCurrentPlaylistChange = nullptr;
    p->OnTrackEnd = nullptr;
}

void TPlaybackControl::SetMainPlayback(TPlayback* AValue)
{
    // A different controller has to be detached first, or the old one would go on calling this
    // object. For the same one the handlers are simply overwritten.
    if (FMainPlayback != AValue)
        UnbindMainPlayback();
    FMainPlayback = AValue;
    // With a null controller, a title provider set earlier stays in place; it tests FMainPlayback
    // and then yields an empty title.
    if (!AValue)
        return;
    AValue->OnBeforePlay = [this](TPlayback*, bool ASkipped) {
        TPlaylistItem* item = CurrentTrack();
        if (item && !IsCommandFile(item->FN))
            LogBeforePlay(ASkipped);
    };
    AValue->OnPlayerCreated = [this](TPlayback*, TPlaybackEngine* APlayer) { PlayerCreated(APlayer); };
    // AfterPlay comes before the notification, so listeners find the track information already
    // sent or marked as waiting.
    AValue->OnAfterPlay = [this](TPlayback*) {
        AfterPlay();
        Notify(plnAfterPlay);
    };
    // A pending send of track information is dropped, because playback stopped before the next
    // track was updated. plnBreak follows plnStop, and only when ABreak is set.
    AValue->OnStop = [this](TPlayback*, bool ABreak) {
        FNeedToSendCurrentTrackInfo = false;
        Notify(plnStop);
        if (ABreak)
            Notify(plnBreak);
        if (TMainWindowServices* mw = MainWindowServices())
            mw->SetPlaylistResumePoint(true);
    };
    AValue->OnNextTrackUpdate = [this](TPlayback*) {
        // The flag is cleared before sending, so the information held back by AfterPlay goes out
        // once and not on each later update.
        if (FNeedToSendCurrentTrackInfo) {
            FNeedToSendCurrentTrackInfo = false;
            SendCurrentTrackInfo();
        }
        Notify(plnNextTrackUpdated);
    };
    AValue->OnPlayingTitleUpdate = [this](TPlayback*) {
        if (CurrentTrack())
            if (TMainWindowServices* mw = MainWindowServices())
                mw->PublishCurrentTrack();
        Notify(plnPlayingTitleUpdate);
    };
    AValue->OnPlaylistChange = [this](TPlayback*, TPlaylist*) {
        // A changed list makes the partial sum worthless. The reset leaves the time stamp alone,
        // so the update right after it can still be held back by the interval.
        ResetStatsData();
        UpdatePlaylistStats();
        if (TMainWindowServices* mw = MainWindowServices())
            mw->ResumePlaylistSavedReset();
        Notify(plnPlaylistChanged);
    };
    AValue->SetOnGetStreamType(
        [this](const QString& AFN, TPlaybackEngineClass& AType) { OnGetStreamType(AFN, AType); });
    AValue->OnOutroMark = [this](TPlayback*) { Notify(plnOutro); };
    AValue->OnReportEvent = [](const QString& AText, int ALevel) { ReportPlayback(AText, ALevel); };
    AValue->OnCurrentPlaylistChange = [this](TPlayback*) { Notify(plnCurrentPlaylistChange); };
    AValue->OnTrackEnd = [this](TPlayback*) { Notify(plnTrackEnd); };

    // Title macros may be expanded on any thread; the controller is read on the main
    // thread, and `this` only there, while the control stands.
    SetNextTrackProvider([this, owner = TLifetimeToken(FLifetime)] {
        // The string is filled by reference, so it relies on RunInMainThread finishing before it
        // returns. If the lambda is not run, the title stays empty.
        QString title;
        RunInMainThread(owner, [&] {
            if (FMainPlayback && FMainPlayback->NextTrack())
                title = FMainPlayback->NextTrack()->TrackTitle;
        });
        return title;
    });
}

void TPlaybackControl::InitPage(TPlaylistFrameBase* AFrame)
{
    AFrame->OnTreeDblClick = [this](TPlaylistFrameBase* ASender) { TreeDblClick(ASender); };
    AFrame->OnPlayColumnClick = [this](TPlaylistFrameBase*) { PlayActiveTab(); };
    AFrame->OnColumnsChange = [this](TPlaylistFrameBase*) { Notify(plnColumnsChange); };
    AFrame->OnSelectionChange = [this](TPlaylistFrameBase* ASender) {
        // Changes in a frame behind the active tab are not passed on. The index test comes first,
        // so PlaylistFr is asked only when the active tab holds a playlist.
        if (PlaylistIdx() >= 0 && ASender == PlaylistFr())
            Notify(plnSelectionChange);
    };
    // Remembered so that the destructor can clear the handlers set above. The frame is borrowed
    // and may be gone by then.
    FFrames.append(AFrame);
}

void TPlaybackControl::Notify(TPlaybackNotifyType AType)
{
    if (OnPlaybackEvent)
        OnPlaybackEvent(this, AType);
}

void TPlaybackControl::StatsUpdate(const QString& AText)
{
    if (OnStatsUpdate)
        OnStatsUpdate(AText);
}

TPlaylistItem* TPlaybackControl::CurrentTrack() const
{
    if (!FMainPlayback || !FMainPlayback->CurrentPlaylist())
        return nullptr;
    return FMainPlayback->CurrentPlaylist()->CurrentTrack();
}

// ---------------------------------------------------------------------------
// Tabs

bool TPlaybackControl::TabHoldsPlaylist(int32_t AIndex) const
{
    if (!FPageControl || AIndex < 0 || AIndex >= FPageControl->PageCount())
        return false;
    // Page index and profile tab index are the same number, so pages and profile tabs must be kept
    // in the same order. Only tabs of type 0 count.
    const TPlaylistTabs* tabs = Prof().GetPlaylistTabs();
    if (!tabs || AIndex >= tabs->Count() || tabs->GetItem(AIndex)->TabType != 0)
        return false;
    // A page that has no child yet does not count, which lets GetPlaylistFrByIdx return null for
    // it instead of throwing.
    return FPageControl->PageFirstChild(AIndex) != nullptr;
}

bool TPlaybackControl::TabNonPlayable(int32_t AIndex) const
{
    const TPlaylistTabs* tabs = Prof().GetPlaylistTabs();
    // An index outside the list is reported as playable, so callers have to check the range
    // themselves.
    return tabs && AIndex >= 0 && AIndex < tabs->Count() && tabs->GetItem(AIndex)->NonPlayable;
}

TPlaylistFrameBase* TPlaybackControl::GetPlaylistFrByIdx(int32_t AIndex) const
{
    if (!FPageControl)
        return nullptr;
    // Only -1 stands for the active page; other indexes outside the tabs give null.
    if (AIndex == -1)
        AIndex = FPageControl->ActivePageIndex();
    if (!TabHoldsPlaylist(AIndex))
        return nullptr;
    QObject* child = FPageControl->PageFirstChild(AIndex);
    auto* frame = dynamic_cast<TPlaylistFrameBase*>(child);
    // A playlist tab with some other kind of child is a set-up error, so it is not passed off as
    // an empty tab.
    if (!frame)
        throw std::runtime_error("Invalid class typecast");
    return frame;
}

TPlaylistFrameBase* TPlaybackControl::GetPlaylistFrByPlaylist(const TPlaylist* APlaylist, int32_t& AIndex) const
{
    // Searches the tabs and not the frame registry, which yields the tab index as well. No match
    // gives null and index -1, without a throw.
    const TPlaylistTabs* tabs = Prof().GetPlaylistTabs();
    const int32_t count = tabs ? tabs->Count() : 0;
    for (int32_t i = 0; i < count; ++i) {
        TPlaylistFrameBase* f = GetPlaylistFrByIdx(i);
        if (f && f->Playlist() == APlaylist) {
            AIndex = i;
            return f;
        }
    }
    AIndex = -1;
    return nullptr;
}

int32_t TPlaybackControl::CurPlaylistIdx() const
{
    // This is the tab of the controller's current playlist, which can differ from the active tab
    // that PlaylistIdx reports.
    if (!FMainPlayback || !FMainPlayback->CurrentPlaylist() || !FPageControl)
        return -1;
    for (int32_t i = 0; i < FPageControl->PageCount(); ++i) {
        TPlaylistFrameBase* f = GetPlaylistFrByIdx(i);
        if (f && f->Playlist() == FMainPlayback->CurrentPlaylist())
            return i;
    }
    return -1;
}

void TPlaybackControl::SetCurPlaylistIdx(int32_t AIndex)
{
    TPlaylistFrameBase* f = GetPlaylistFrByIdx(AIndex);
    // GetPlaylistFrByIdx takes -1 as the active page, so a negative index is refused separately. A
    // refusal is silent; PlayActiveTab compares CurPlaylistIdx afterwards to notice it.
    if (!f || AIndex < 0 || TabNonPlayable(AIndex) || !FMainPlayback)
        return;
    FMainPlayback->SetCurrentPlaylist(f->Playlist());
    // Without an installed profile the switch still happens, but the tab is not remembered.
    if (TProfileStd* prof = MutableProf())
        prof->LastPlaylistTabIndex = AIndex;
    if (OnCurPlaylistChange)
        OnCurPlaylistChange(AIndex);
}

// Throws when there is no controller, no current playlist or no frame that shows it.
TPlaylistFrameBase* TPlaybackControl::CurPlaylistFr() const
{
    return TPlaylistFrameBase::GetFrame(FMainPlayback ? FMainPlayback->CurrentPlaylist() : nullptr);
}

int32_t TPlaybackControl::PlaylistIdx() const
{
    if (!FPageControl)
        return -1;
    const int32_t active = FPageControl->ActivePageIndex();
    return TabHoldsPlaylist(active) ? active : -1;
}

void TPlaybackControl::SetPlaylistIdx(int32_t AValue)
{
    // Ignores indexes out of range, among them the -1 that CurPlaylistIdx can return.
    if (FPageControl && AValue >= 0 && AValue < FPageControl->PageCount() && FPageControl->ActivePageIndex() != AValue)
        FPageControl->SetActivePageIndex(AValue);
}

QString TPlaybackControl::NextTrackTitle() const
{
    if (!FMainPlayback || !FMainPlayback->NextTrack())
        return QString();
    TPlaylistItem* next = FMainPlayback->NextTrack();
    // When the current track is also the next one, its plain title would repeat what is playing,
    // so NextTrackT supplies the title if it is set.
    if (next == CurrentTrack() && next->NextTrackT)
        return FormatTrackTitle(*next->NextTrackT);
    return next->TrackTitle;
}

// ---------------------------------------------------------------------------
// Commands

void TPlaybackControl::PlayActiveTab()
{
    if (!FPageControl || !FMainPlayback)
        return;
    const int32_t active = FPageControl->ActivePageIndex();
    // The right to play is tested before the current playlist is switched, so a user without it
    // changes nothing.
    if (active < 0 || TabNonPlayable(active) || !UAC::HasPerm(ucPlayback, false))
        return;
    SetCurPlaylistIdx(active);
    // SetCurPlaylistIdx may have refused the tab; without this test the previous playlist would be
    // started instead.
    if (CurPlaylistIdx() == active) {
        CurPlaylistFr()->SetCurrentTrack();
        DoPlay();
    }
}

void TPlaybackControl::TreeDblClick(TPlaylistFrameBase* ASender)
{
    int fn = Prof().PlaylistDoubleClickFunction;
    // Function 3 depends on the place of the click: it acts as 1 in the frame of the current
    // playlist and as 2 elsewhere, so such a click does not switch playback to another list.
    if (fn == 3) {
        // The frame that shows the current playlist is the one whose playlist it is.
        const bool current = ASender && FMainPlayback && FMainPlayback->CurrentPlaylist() &&
                             ASender->Playlist() == FMainPlayback->CurrentPlaylist();
        fn = current ? 1 : 2;
    }
    // The actions go to the active tab; ASender matters only for the choice above.
    switch (fn) {
    case 1:
        PlayActiveTab();
        break;
    case 2:
        if (TPlaylistFrameBase* f = PlaylistFr())
            f->ClickPrelisten();
        break;
    case 4:
        if (TPlaylistFrameBase* f = PlaylistFr())
            f->ClickCuebench();
        break;
    default:
        break;
    }
}

void TPlaybackControl::DoPlay()
{
    // Sent ahead of the checks, so listeners hear it even when no track can be started.
    Notify(plnPlay);
    if (!FMainPlayback)
        return;
    TPlaylistFrameBase* fr = CurPlaylistFr();
    // The focused row may not exist in the list. Playback then begins at the first row, and in an
    // empty list the item below is null and nothing starts.
    int32_t node = fr->FocusedNode();
    if (fr->FindNodeByIndex(node) < 0)
        node = fr->FirstNode();
    TPlaylistItem* item = fr->NodeItem(node);
    if (!item || !item->Playable())
        return;
    // The track is made current before Play, the same order as in DoStartPlayback.
    fr->Playlist()->SetCurrentTrack(item);
    FMainPlayback->Play(Prof().NextTrackFadeOut, true);
}

void TPlaybackControl::DoStartPlayback(int32_t AIndex, int32_t AFadeLen)
{
    // Needs no frame, and unlike DoPlay it neither tests Playable nor sends plnPlay. Index 0 is
    // refused in an empty list, so OnSilence can pass it without counting first.
    TPlaylist* pl = FMainPlayback ? FMainPlayback->CurrentPlaylist() : nullptr;
    if (!pl || AIndex < 0 || AIndex >= pl->Count())
        return;
    pl->SetCurrentTrack(pl->GetPlaylistItem(AIndex));
    FMainPlayback->Play(AFadeLen, true);
}

void TPlaybackControl::DoStop(TMoveSelectionKind AMoveSelection, int32_t AFadeDuration)
{
    if (!FMainPlayback)
        return;
    if (!FMainPlayback->StopFlag())
        LogEvent(QStringLiteral("Stop"), rtPlayback);
    TPlaylistFrameBase* fr = CurPlaylistFr();
    // Row, state and last started index are read before Stop, which may change them.
    const int32_t row = fr->FindNodeByPlaylistItem(CurrentTrack());
    const TPlaybackState state = FMainPlayback->PlaybackState();
    const bool move = AMoveSelection == msAlways ||
                      (AMoveSelection == msWhenPlaying && row >= 0 && (state == psPlay || state == psPause));
    const int32_t lastStarted = FMainPlayback->LastStarted().OriginalIndex;

    // -1 asks for the profile's fade length; other values, 0 included, are passed on unchanged.
    FMainPlayback->Stop(AFadeDuration == -1 ? Prof().StopFadeDuration : AFadeDuration);
    FMainPlayback->ResetStartTime(FMainPlayback->CurrentPlaylist(), false);

    if (!move)
        return;
    // From row 4 the target is row 5; from the last row NextNode gives -1 and the selection stays.
    // If the track has no row, msAlways falls back to the index recorded for the last started
    // track, provided that row exists.
    int32_t target = -1;
    if (row >= 0)
        target = fr->NextNode(row);
    else if (AMoveSelection == msAlways)
        target = fr->FindNodeByIndex(lastStarted);
    if (target < 0)
        return;
    fr->ClearSelection();
    fr->SelectNode(target);
    fr->FocusNode(target);
}

void TPlaybackControl::DoPause(int32_t AFadeDuration)
{
    if (!FMainPlayback)
        return;
    // -1 stands for the configured PauseFadeOut, which then serves both pausing and resuming.
    if (AFadeDuration == -1)
        AFadeDuration = PS().PauseFadeOut;
    // Works as a toggle; in a state other than playing or paused nothing is called, logged or
    // notified.
    switch (FMainPlayback->PlaybackState()) {
    case psPlay:
        FMainPlayback->Pause(AFadeDuration);
        FMainPlayback->UpdateStartTime();
        LogEvent(QStringLiteral("Pause"), rtPlayback);
        Notify(plnPause);
        break;
    case psPause:
        FMainPlayback->Unpause(AFadeDuration);
        FMainPlayback->UpdateStartTime();
        LogEvent(QStringLiteral("Unpause"), rtPlayback);
        Notify(plnUnpause);
        break;
    default:
        break;
    }
}

void TPlaybackControl::DoNextTrack()
{
    Notify(plnPlay);
    if (FMainPlayback)
        FMainPlayback->Next(Prof().NextTrackFadeOut);
}

void TPlaybackControl::DoPrevTrack()
{
    Notify(plnPlay);
    if (FMainPlayback)
        FMainPlayback->Prev(Prof().NextTrackFadeOut);
}

void TPlaybackControl::SelectAndShow(TPlaylistFrameBase* AFrame, int32_t ANode, bool ASelect)
{
    // Without ASelect the view scrolls and the user's selection is left alone.
    if (ASelect) {
        AFrame->ClearSelection();
        AFrame->SelectNode(ANode);
    }
    AFrame->ScrollIntoView(ANode, true);
}

void TPlaybackControl::ScrollToTrack(TTrackScrollType AType, bool ASelect, bool ASwitchTab)
{
    if (!FMainPlayback)
        return;
    if (AType == tscCurrent) {
        TPlaylistFrameBase* cur = CurPlaylistFr();
        // When the tab may not be switched, nothing happens unless the current playlist is already
        // in front.
        if (!ASwitchTab && PlaylistFr() != cur)
            return;
        const int32_t row = cur->FindNodeByPlaylistItem(CurrentTrack());
        if (row < 0)
            return;
        SetPlaylistIdx(CurPlaylistIdx());
        SelectAndShow(cur, row, ASelect);
        return;
    }
    TPlaylist* pl = nullptr;
    const TPlaylistItem* item = nullptr;
    // The previous or next track may lie in another playlist, so the playlist is fetched along
    // with the item.
    if (AType == tscPrev) {
        pl = FMainPlayback->PrevTrack().Playlist;
        item = FMainPlayback->PrevTrack().OriginalItem;
    } else {
        pl = FMainPlayback->NextPlaylist();
        item = FMainPlayback->NextTrack();
    }
    // The record may name a playlist that is gone by now.
    if (!item || !pl || !IsPlaylistRegistered(pl))
        return;
    int32_t idx = -1;
    TPlaylistFrameBase* fr = GetPlaylistFrByPlaylist(pl, idx);
    if (!fr)
        return;
    const int32_t row = fr->FindNodeByPlaylistItem(item);
    if (row < 0)
        return;
    // ASelect and ASwitchTab are not consulted on this path: the tab is brought forward and the
    // row selected.
    SetPlaylistIdx(idx);
    SelectAndShow(fr, row, true);
}

// ---------------------------------------------------------------------------
// Statistics line

void TPlaybackControl::ResetStatsData()
{
    FStatsUpdatePos = 0;
    FStatsUpdateTotal = 0;
    FStatsUpdatePlus.clear();
    // Position 0 alone cannot mark a new sum: a list of one row also ends at position 0, and its
    // row would be added twice.
    FStatsUpdateFresh = true;
}

int64_t TPlaybackControl::GetItemDuration(const TPlaylistItem* ATrack, bool AUseMix) const
{
    // Lengths are in milliseconds. A negative one means unknown and is returned as it is, so that
    // callers can mark their sum.
    int64_t d = ATrack->GetDuration();
    if (d <= 0 || !AUseMix)
        return d;
    const TProfile& prof = Prof();
    // Short tracks that are not crossfaded count in full. ShortTrackDuration is in seconds: 20
    // covers tracks below 20000 ms.
    if (prof.DoNotCrossfadeShortTracks && d < int64_t(prof.ShortTrackDuration) * 1000)
        return d;
    // The mixed part overlaps the next track and must not count twice: with Mix 5 a track of
    // 200000 ms adds 195000.
    const TPlFileType& rule = ProfileRule(ATrack->GetFileTypeIndex());
    // A track no longer than its mix is played whole (ComputeMixFade).
    if (rule.IsMix && d > int64_t(rule.Mix * 1000))
        d -= int64_t(rule.Mix * 1000);
    return std::max<int64_t>(d, 0);
}

void TPlaybackControl::UpdatePlaylistStats()
{
    TPlaylistFrameBase* fr = PlaylistFr();
    if (!fr) {
        StatsUpdate(QString());
        return;
    }
    TPlaylist* pl = fr->Playlist();
    // A sum belongs to one playlist: switching tabs must not carry it over.
    if (pl != FStatsPlaylist) {
        ResetStatsData();
        FStatsPlaylist = pl;
    }
    const TPlaylistInfoLoadState state = pl->InfoLoadState();
    // In lsDone the finished text with its total is kept; in the other states the line starts
    // again from the track count.
    if (state != lsDone)
        FTracksCntString = QStringLiteral("%1: %2").arg(MsgStr(3)).arg(pl->Count());

    const int64_t now = Now ? Now() : TickCount64();
    // Each call sums one batch at most, so the caller has to keep calling. Steps may follow every
    // 50 ms while a total is being built, otherwise every 250.
    const int64_t interval = state == lsLoaded || state == lsNeedUpdate ? 50 : 250;
    // A call that comes too early leaves the time stamp alone and so does not delay the next step.
    if (now - FStatsUpdateTS < interval)
        return;
    FStatsUpdateTS = now;

    switch (state) {
    case lsLoading: {
        ResetStatsData();
        const int32_t count = pl->Count();
        int64_t pct = count > 0 ? RoundedDiv(int64_t(pl->LastUpdatedTrackIdx()) * 100, count) : 0;
        // Capped so that 100% is not shown while loading goes on: 999 of 1000 rounds to 100 and is
        // shown as 99.
        pct = std::clamp<int64_t>(pct, 0, 99);
        FTracksCntString += QStringLiteral(" [...%1%]").arg(pct);
        break;
    }
    case lsDone:
        SelectionStep(fr);
        return;
    case lsLoaded:
    case lsNeedUpdate: {
        // Neighbouring batches share a row: 2000 rows are examined as 0 to 750, 750 to 1500 and
        // 1500 to 1999. An empty list gives lastIdx -1, skips the loop and finishes at once with a
        // total of 0.
        const int32_t lastIdx = pl->Count() - 1;
        const int32_t first = std::max(FStatsUpdatePos, 0);
        const int32_t batchLast = std::min(FStatsUpdatePos + StatsBatch, lastIdx);
        // The item a batch begins with was added by the batch before, unless none ran since the reset.
        const bool addFirst = FStatsUpdateFresh || FStatsUpdatePos < 0;
        bool allLoaded = true;
        for (int32_t i = first; i <= batchLast; ++i) {
            const TPlaylistItem* item = pl->GetPlaylistItem(i);
            allLoaded = allLoaded && item->InfoLoaded;
            if (i == first && !addFirst)
                continue;
            // The last row has no track after it to mix with, so no mix is deducted.
            const int64_t d = GetItemDuration(item, i != lastIdx);
            // One unknown length is enough for the plus sign, which marks the total as a lower
            // bound.
            if (d < 0)
                FStatsUpdatePlus = QStringLiteral("+");
            else
                FStatsUpdateTotal += d;
        }
        FStatsUpdateFresh = false;
        FStatsUpdatePos = batchLast;
        if (batchLast < lastIdx)
            FTracksCntString += QStringLiteral(" [...]");
        else {
            FTracksCntString +=
                QStringLiteral(" [%1%2]").arg(FormatDurationMs(FStatsUpdateTotal, MsgStr(51)), FStatsUpdatePlus);
            pl->SetInfoLoadStateDone(allLoaded);
        }
        break;
    }
    }
    StatsUpdate(FTracksCntString);
    // Runs after the plain line is written, because it writes the line again with the selection's
    // sum when there is one.
    SelectionStep(fr);
}

void TPlaybackControl::SelectionStep(TPlaylistFrameBase* AFrame)
{
    const int32_t selected = AFrame->SelectedCount();
    // One selected row gets no sum. FSelShown is dropped too, so an old sum cannot come back with
    // a later selection.
    if (selected <= 1) {
        FSelWalking = false;
        FSelShown = TSelectionSum();
        StatsUpdate(FTracksCntString);
        return;
    }
    const TPlaylist* pl = AFrame->Playlist();
    std::vector<int32_t> rows;
    rows.reserve(size_t(std::min(selected, SelectionLimit)));
    AFrame->ForEachSelected([&](int32_t ANode) {
        rows.push_back(ANode);
        return int32_t(rows.size()) < SelectionLimit;
    });
    // A walk goes on over the rows and the list it began on; anything else starts it afresh.
    if (!FSelWalking || FSelWalk.Playlist != pl || FSelWalk.Stamp != pl->LastChanged() ||
        FSelWalk.Selected != selected || FSelWalk.Rows != rows) {
        // The walk keeps all it was started on, so the next step can tell whether it still holds.
        // The number of rows alone would miss a selection of other rows of the same size.
        FSelWalk = TSelectionSum();
        FSelWalk.Playlist = pl;
        FSelWalk.Stamp = pl->LastChanged();
        FSelWalk.Selected = selected;
        FSelWalk.Rows = std::move(rows);
        FSelWalking = true;
    }
    const int32_t lastIdx = pl->Count() - 1;
    // A selection of 2500 rows takes three steps, which end at positions 1000, 2000 and 2500.
    const size_t to = std::min(FSelWalk.Rows.size(), FSelWalk.Pos + SelectionSlice);
    for (; FSelWalk.Pos < to; ++FSelWalk.Pos) {
        const int32_t row = FSelWalk.Rows[FSelWalk.Pos];
        if (const TPlaylistItem* item = AFrame->NodeItem(row)) {
            // The mix is deducted by the row's place in the playlist, not in the selection, so
            // even a track whose successor is not selected counts without it.
            const int64_t d = GetItemDuration(item, row != lastIdx);
            if (d < 0)
                FSelWalk.Unknown = true;
            else
                FSelWalk.Sum += d;
        }
    }
    if (FSelWalk.Pos >= FSelWalk.Rows.size()) {
        FSelWalking = false;
        // Two plus signs are possible: one for an unknown length and one for a selection that
        // reached the limit.
        QString mark = FSelWalk.Unknown ? QStringLiteral("+") : QString();
        if (FSelWalk.Rows.size() >= size_t(SelectionLimit))
            mark += QStringLiteral("+");
        FSelWalk.Text =
            QStringLiteral("  |  %1 [%2%3]").arg(selected).arg(FormatDurationMs(FSelWalk.Sum, MsgStr(51)), mark);
        // The finished sum keeps its rows and stamp for the comparison below. FSelWalk is then set
        // anew, so no moved-from state is left in it.
        FSelShown = std::move(FSelWalk);
        FSelWalk = TSelectionSum();
        StatsUpdate(FTracksCntString + FSelShown.Text);
        return;
    }
    FSelTimer->start();
    // Until the walk is done, the sum before is shown only when it was made on the same rows and list.
    const bool shownHolds = FSelShown.Playlist == pl && FSelShown.Stamp == FSelWalk.Stamp &&
                            FSelShown.Selected == selected && FSelShown.Rows == FSelWalk.Rows;
    StatsUpdate(shownHolds ? FTracksCntString + FSelShown.Text : FTracksCntString);
}

// ---------------------------------------------------------------------------
// Controller events

void TPlaybackControl::SendCurrentTrackInfo()
{
    if (TMainWindowServices* mw = MainWindowServices()) {
        mw->SendTrackArtwork();
        mw->PublishCurrentTrack();
    }
}

void TPlaybackControl::LogBeforePlay(bool ASkipped)
{
    TPlaylistItem* item = CurrentTrack();
    if (!item)
        return;
    const TPlayerIni* ps = &PS();
    std::unique_ptr<TPlaylistEntry> report;
    // The report is a copy, so the title filled in below does not alter the playlist's own entry.
    // Skipped tracks get no report.
    if (ps->StoreTrackInfoInReport && !ASkipped) {
        report = std::make_unique<TPlaylistEntry>(item->T);
        report->Duration = item->GetDuration();
    }
    QString text = item->TrackTitle;
    TTeaser teaser;
    // If the teaser entry cannot be parsed, the track title stays as the text.
    if (IsTeaserItem(item->FN) && ParseTeaserItem(item->FN, teaser))
        text = TeaserText(teaser);
    if (IsTtsItem(item->FN))
        text = QStringLiteral("TextToSpeech: ") + GetTtsText(item->FN);
    const QString file = item->T.Filename.isEmpty() ? item->FN : item->T.Filename;
    // Names made of blanks count as missing. The trimmed parts are joined, so one of the two is
    // enough to keep the entry as it is.
    if (report && (report->Artist.trimmed() + report->Title.trimmed()).isEmpty()) {
        // A special entry's text names no artist: its report shows what the playlist shows.
        if (IsSpecialItem(file) && !IsTrackListItem(file))
            report->Title = text;
        else {
            report->Title = ExtractFileTitle(report->Filename);
            SplitArtistTitleFromFileName(report->Filename, report->Artist, report->Title);
        }
    }
    // CurrentTrack returned an item, so the controller and its current playlist exist from here
    // on.
    if (report)
        report->SkipReport = !ProfileRule(FMainPlayback->CurrentFileType()).IncludeInReport;
    if (ps->ShowTrackNumberInReport)
        text = QStringLiteral("[%1]  ").arg(FMainPlayback->CurrentPlaylist()->CurrentTrackIndex() + 1) + text;
    // The report stays owned by this function and is freed when it returns.
    LogEvent(text, ASkipped ? rtPlayback : rtNone, file, report.get());
}

void TPlaybackControl::PlayerCreated(TPlaybackEngine* APlayer)
{
    TPlaylistItem* item = CurrentTrack();
    // The item is tested before the controller is used, because a non-null item proves that there
    // is one.
    if (!APlayer || !Prof().AutoJinglesEnabled || !item || FMainPlayback->VoicetrackNow())
        return;
    if (IsSpecialItem(APlayer->FN()) && !IsTrackListItem(APlayer->FN()))
        return;
    // The copy takes the marks the player really uses, while the playlist's entry keeps its own.
    TPlaylistEntry t = item->T;
    t.FadeIn = APlayer->GetTimeMark(tmFadeIn);
    t.CueIn = APlayer->GetTimeMark(tmCueIn);
    TAutoIntroPlayerInfo info;
    info.LastFileType = FMainPlayback->LastStarted().FileType;
    info.PrevFileType = FMainPlayback->PrevTrack().FileType;
    info.FileTypes = FMainPlayback->FileTypes();
    TAJParams params;
    GetAutoIntro(params, t, info);
    APlayer->SetAutoIntro(params);
}

void TPlaybackControl::AfterPlay()
{
    TPlaylistItem* next = FMainPlayback->NextTrack();
    // The information waits until the next track is known and loaded; the OnNextTrackUpdate
    // handler then sends it.
    if (!FMainPlayback->NextPlaylist() || !next || !next->InfoLoaded)
        FNeedToSendCurrentTrackInfo = true;
    else {
        FNeedToSendCurrentTrackInfo = false;
        SendCurrentTrackInfo();
    }
    if (TMainWindowServices* mw = MainWindowServices())
        mw->AddTrackToPlayedHistory();
    const TFXParams& fx = CurrentFXParams();
    // The settings are applied first, since the prescan below needs the stream's AutoAmp object.
    FMainPlayback->UpdateAutoAmp(fx);
    TPlaybackEngine* e = FMainPlayback->MainStream();
    if (e && fx.AutoAmpOn && Prof().AutoAmpUsePrescan && e->Kind() == pkDefault && e->AutoAmp()) {
        const QString fn = e->FN();
        // A .cda file is a short stub that names a CD track and holds no sound to scan. Names that
        // are not existing files, such as network addresses, are left out as well.
        if (!fn.toLower().endsWith(QLatin1String(".cda")) && QFileInfo::exists(fn))
            e->AutoAmp()->Prescan(fn);
    }
}

// ---------------------------------------------------------------------------
// Handlers

void TPlaybackControl::OnGetStreamType(const QString& AFN, TPlaybackEngineClass& AType) const
{
    GetSpecialStreamType(AFN, AType);
}

void GetSpecialStreamType(const QString& AFN, TPlaybackEngineClass& AType)
{
    // An engine whose module is not present leaves the stream manager's choice.
    auto choose = [&AType](TPlaybackEngineClass ACls) {
        if (ACls)
            AType = ACls;
    };
    // The first match wins, and a name that fits none of the tests leaves AType untouched.
    if (IsTeaserItem(AFN))
        choose(PlaybackEngineTeaserClass());
    else if (IsTtsItem(AFN))
        choose(PlaybackEngineTTSClass());
    else if (IsLineInput(AFN))
        choose(PlaybackEngineLineInClass());
    else if (IsTimeAnnouncementItem(AFN))
        choose(PlaybackEngineTimeAnnClass());
    else if (IsVideoFile(AFN)) {
        const TSystemIni* sys = SystemIni();
        if (sys && sys->EnableVideo)
            choose(PlaybackEngineVideoClass());
    }
}

void TPlaybackControl::OnSilence(TSilenceDetector*)
{
    const TProfile& prof = Prof();
    const QString text = QStringLiteral("[silence detector]: action %1").arg(prof.QAction);
    // The alarm is logged and sent before the controller is looked at, so it goes out even if no
    // action can follow.
    LogEvent(text, rtSystem);
    if (TRemoteServices* rs = RemoteServices())
        rs->SendNotification(text, nkSilence);
    if (!FMainPlayback)
        return;
    TPlaylist* pl = FMainPlayback->CurrentPlaylist();
    int action = prof.QAction;
    // In an empty playlist actions 1 and 2 would find nothing to start, so the auxiliary list is
    // loaded whatever action is set.
    if (prof.QLoadAuxWhenEmpty && pl && pl->Count() == 0)
        action = 3;
    switch (action) {
    case 1: {
        TPlaylistItem* cur = CurrentTrack();
        // A non-null cur implies a current playlist, so pl may be used in the second test. In a
        // list of 5, index 4 goes back to 0 and index 2 goes on to the next track.
        if (!cur || pl->IndexOf(cur) == pl->Count() - 1)
            DoStartPlayback(0, 0);
        else
            DoNextTrack();
        break;
    }
    case 2:
        DoStartPlayback(0, 0);
        break;
    case 3:
        CurPlaylistFr()->LoadFromPlaylist(prof.QList, 0, false, prof.QShuffleAux, false);
        LogEvent(QStringLiteral("[silence detector]: loaded %1 tracks").arg(pl ? pl->Count() : 0), rtSystem);
        // If the load brought no rows into an empty list, index 0 is out of range and nothing
        // starts.
        DoStartPlayback(0, 0);
        break;
    default:
        break;
    }
}
