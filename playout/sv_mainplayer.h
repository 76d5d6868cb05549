#pragma once

// The player control: the one object through which the main window drives the main
// player across its playlist tabs. It maps tabs to playlists and back, starts,
// stops, pauses and skips the main controller, keeps the statistics line of the
// visible playlist, raises one notification for everything that happens to the main
// player, writes the program-log line before each item plays and decides which
// engine plays the special entries. Main thread only, but for the next track's title,
// which title macros ask for from any thread (bound to the control's lifetime).

#include "audio/audio_playback.h"
#include "foundation/qv_utils_thread.h"
#include "playout/sv_mainplayer_frames.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class TPlayback;
class TPlaylist;
class TPlaylistItem;
class TSilenceDetector;

enum TPlaybackNotifyType : int {
    plnPlay,
    plnAfterPlay,
    plnStop,
    plnPause,
    plnUnpause,
    plnColumnsChange,
    plnSelectionChange,
    plnNextTrackUpdated,
    plnPlayingTitleUpdate,
    plnPlaylistChanged,
    plnOutro,
    plnCurrentPlaylistChange,
    plnTrackEnd,
    plnBreak,
};

enum TTrackScrollType : int { tscPrev, tscCurrent, tscNext };

using TMoveSelectionKind = TSelectionMove;

class TPlaybackControl;
using TPlaybackControlEvent = std::function<void(TPlaybackControl* ASender, TPlaybackNotifyType AEventType)>;
using TPlaylistStatsUpdateEvent = std::function<void(const QString& AStats)>;
using TChangeCurrentPlaylistNotify = std::function<void(int32_t ANewIndex)>;

// The engine classes of the special entries. The modules that provide those engines
// set them at start-up; while one is unset, its entries keep the stream manager's choice.
TPlaybackEngineClass& PlaybackEngineTeaserClass();
TPlaybackEngineClass& PlaybackEngineTTSClass();
TPlaybackEngineClass& PlaybackEngineLineInClass();
TPlaybackEngineClass& PlaybackEngineTimeAnnClass();
TPlaybackEngineClass& PlaybackEngineVideoClass();
// Sets the text-to-speech, teaser, line-input and time-announcement slots to their engines (start-up).
void InstallSpecialEngines();
// The engine class of a special entry, as every player chooses it (TPlaybackControl::OnGetStreamType).
void GetSpecialStreamType(const QString& AFN, TPlaybackEngineClass& AType);

class TPlaybackControl
{
public:
    TPlaybackControl();
    ~TPlaybackControl();
    TPlaybackControl(const TPlaybackControl&) = delete;
    TPlaybackControl& operator=(const TPlaybackControl&) = delete;

    // --- Binding -------------------------------------------------------------------
    TPlayback* MainPlayback() const { return FMainPlayback; }
    // Binds the controller's events to the control and registers the %nextsong provider.
    void SetMainPlayback(TPlayback* AValue);
    TPlaylistPageContainer* PageControl() const { return FPageControl; }
    void SetPageControl(TPlaylistPageContainer* AValue) { FPageControl = AValue; }
    void InitPage(TPlaylistFrameBase* AFrame);

    // --- Commands ------------------------------------------------------------------
    void DoPlay();
    void DoStartPlayback(int32_t AIndex, int32_t AFadeLen);
    void DoStop(TMoveSelectionKind AMoveSelection, int32_t AFadeDuration);
    void DoPause(int32_t AFadeDuration);
    void DoNextTrack();
    void DoPrevTrack();
    void ScrollToTrack(TTrackScrollType AType, bool ASelect, bool ASwitchTab);

    // --- Statistics line -------------------------------------------------------------
    void UpdatePlaylistStats();
    void ResetStatsData();
    int64_t GetItemDuration(const TPlaylistItem* ATrack, bool AUseMix) const;

    // --- Tabs ------------------------------------------------------------------------
    TPlaylistFrameBase* GetPlaylistFrByIdx(int32_t AIndex) const; // -1: the active tab
    TPlaylistFrameBase* GetPlaylistFrByPlaylist(const TPlaylist* APlaylist, int32_t& AIndex) const;
    int32_t CurPlaylistIdx() const;
    void SetCurPlaylistIdx(int32_t AIndex);
    TPlaylistFrameBase* CurPlaylistFr() const; // raises "Playlist frame not found."
    int32_t PlaylistIdx() const;
    void SetPlaylistIdx(int32_t AValue);
    TPlaylistFrameBase* PlaylistFr() const { return GetPlaylistFrByIdx(-1); }
    QString NextTrackTitle() const;

    // --- Handlers ---------------------------------------------------------------------
    void OnGetStreamType(const QString& AFN, TPlaybackEngineClass& AType) const;
    void OnSilence(TSilenceDetector* ASender);

    // --- Events ------------------------------------------------------------------------
    TPlaylistStatsUpdateEvent OnStatsUpdate;
    TChangeCurrentPlaylistNotify OnCurPlaylistChange;
    TPlaybackControlEvent OnPlaybackEvent;

    const QString& TracksCntString() const { return FTracksCntString; }
    bool NeedToSendCurrentTrackInfo() const { return FNeedToSendCurrentTrackInfo; }
    // The statistics throttle's clock; TickCount64 unless a test sets another.
    std::function<int64_t()> Now;

private:
    void Notify(TPlaybackNotifyType AType);
    void StatsUpdate(const QString& AText);
    bool TabHoldsPlaylist(int32_t AIndex) const;
    bool TabNonPlayable(int32_t AIndex) const;
    void PlayActiveTab();
    void TreeDblClick(TPlaylistFrameBase* ASender);
    void SelectionStep(TPlaylistFrameBase* AFrame);
    void SendCurrentTrackInfo();
    void LogBeforePlay(bool ASkipped);
    void PlayerCreated(TPlaybackEngine* APlayer);
    void AfterPlay();
    TPlaylistItem* CurrentTrack() const; // the main controller's, null when none
    void SelectAndShow(TPlaylistFrameBase* AFrame, int32_t ANode, bool ASelect);
    void UnbindMainPlayback();

    int64_t FStatsUpdateTS = 0;
    int32_t FStatsUpdatePos = 0;
    QString FStatsUpdatePlus;
    int64_t FStatsUpdateTotal = 0;
    QList<TPlaylistFrameBase*> FFrames;
    QString FTracksCntString;
    TPlayback* FMainPlayback = nullptr;
    TPlaylistPageContainer* FPageControl = nullptr;
    bool FNeedToSendCurrentTrackInfo = false;
    // The next batch also adds the item it begins with (after a reset).
    bool FStatsUpdateFresh = true;
    // The playlist the running sum belongs to; another one starts the sum afresh.
    const TPlaylist* FStatsPlaylist = nullptr;
    // The selection's sum is walked a slice a call (and a zero timer) over the rows it
    // was started on; the line shows the last whole sum while it is still theirs.
    struct TSelectionSum
    {
        const TPlaylist* Playlist = nullptr;
        int64_t Stamp = -1; // the playlist's LastChanged
        std::vector<int32_t> Rows;
        int32_t Selected = 0;
        size_t Pos = 0;
        int64_t Sum = 0;
        bool Unknown = false;
        QString Text; // the whole sum, once walked
    };
    TSelectionSum FSelWalk, FSelShown;
    bool FSelWalking = false;
    std::unique_ptr<QTimer> FSelTimer;
    // Revoked first in the destructor: the title provider's main-thread calls are bound to it.
    TLifetimeGuard FLifetime;
};
