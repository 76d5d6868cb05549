#pragma once

// The playback controller of one player (main, auxiliary or overlay): plays the
// items of its current playlist one after another, keeps the next item chosen in
// advance, computes mix and fade points, expands playlist, folder and command
// entries, and defers every advance onto its own message window. Main thread only;
// the slider thread touches nothing but the sliders.
//
// TPlayback's members live in one file per section, audio_playback_<section>.cpp:
// controller (life cycle, settings, properties), transport (with the engines' events),
// nextitem, times, marks (mix and fade marks, scans, preload; the computation itself
// is in audio_playback_mixfade), expand and window.

#include "audio/audio_playback.h"
#include "playout/audio_playback_mixfade.h"
#include "playout/audio_playback_playlist.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

class QBuffer;
class TPlaybackQueue;
class TPlayback;
class TPlFileType;
struct TFXParams;
class TMessageWindow;
class TSliderUpdateThread;
template <class TItem> class TCollectionOf;
using TFileTypesArray = TCollectionOf<TPlFileType>;

// Private messages of the controller's window.
constexpr UINT WM_SV_ADVANCE = WM_APP + 0xD5;           // wParam a TAdvanceMode
constexpr UINT WM_SV_NEXTTRACKRESOLVED = WM_APP + 0xD6; // a track list chose the next item's file

// How WM_SV_ADVANCE moves on to the next item. The controller itself tries the entry after
// one that played nothing at once; the message is for callers that defer an advance.
enum TAdvanceMode : WPARAM {
    amTimer = 0,      // on the 50 ms timer, under the loop protection
    amNow = 1,        // at once
    amTimerFresh = 2, // on the 50 ms timer, as a fresh start (the loop protection starts anew)
    amRunGoesOn = 3,  // the rest of a run of entries that played nothing, after the event loop turned;
                      // lParam: the run's slice stamp (a start or stop since makes the message stale)
};

// What the expansion of the current entry leaves to play.
enum TExpandResult : int {
    erPlay = 0, // the current item, in the file the expansion returns
    erStop = 1, // nothing: playback stops
    erNext = 2, // nothing here: playback goes on to the next item
};

class TPlaybackOptions
{
public:
    explicit TPlaybackOptions(TPlayback* APlayback) : FPlayback(APlayback) {}
    bool Shuffle() const { return FShuffle; }
    bool RepeatList() const { return FRepeatList; }
    bool Break() const { return FBreak; }
    bool RepeatTrack() const { return FRepeatTrack; }
    // Each setter forgets the chosen next item.
    void SetShuffle(bool AValue);
    void SetRepeatList(bool AValue);
    void SetBreak(bool AValue);
    void SetRepeatTrack(bool AValue);

private:
    friend class TPlayback;
    bool FShuffle = false, FRepeatList = false, FBreak = false, FRepeatTrack = false;
    TPlayback* FPlayback;
};

struct TPreloadedTrack
{
    QString FN;
    std::unique_ptr<TPlaybackEngine> E;
    TPlaylistEntry T;
    int TagReadRes = 0;
    bool NeedSendTitle = false;
    QString StreamTitle;
    std::unique_ptr<TTrackData> TrackData;
    std::unique_ptr<QByteArray> Artwork;

    bool Check(const QString& AFile) const;
    // Without AFree the engine, data and artwork were taken over by their new owner.
    void Reset(bool AFree);
};

struct TSelectedRandomTrack
{
    int32_t Index = -1;
    int32_t ItemId = -1;
};

struct TRandomTrack
{
    int32_t Idx = 0;
    float Score = 0;
};

struct TPlaybackExternalProcs
{
    std::function<void(const QString& AFileName)> GetFileAllowDelete;
    TExecCmdHandler ExecCmd;
    void Init(TExecCmdHandler AExecCmd, std::function<void(const QString&)> AGetFile)
    {
        ExecCmd = std::move(AExecCmd);
        GetFileAllowDelete = std::move(AGetFile);
    }
};

// Not a URL, CD track, video, line input, pause, DTMF, spoken text, time
// announcement, command, ".command" entry, playlist or teaser.
bool IsPlainAudioFile(const QString& AText);

using TPlaybackNotifyEvent = std::function<void(TPlayback* ASender)>;

class TPlayback final : public TPlaybackHost, public IPlaylistPlayback
{
public:
    using TClock = std::function<TDateTime()>;

    TPlayback(TSndHandle AMixer, TTrackListBase* ATrackList, TClock AGetCurrentTime);
    ~TPlayback() override;
    TPlayback(const TPlayback&) = delete;
    TPlayback& operator=(const TPlayback&) = delete;

    // --- Transport ---------------------------------------------------------------
    void Play(int32_t AFadeLen, bool AManual);
    void Stop(int32_t AFadeOut);
    void Pause(int32_t AFadeLen);
    void Unpause(int32_t AFadeLen);
    void Next(int32_t AFadeLen);
    void Prev(int32_t AFadeLen);

    // --- Playlists and items -------------------------------------------------------
    TPlaylist* CurrentPlaylist() const override { return FCurrentPlaylist; }
    void SetCurrentPlaylist(TPlaylist* APlaylist); // nil raises
    TPlaylistItem* CurrentTrack() const;           // raises without a current playlist
    TPlaylist* NextPlaylist() const { return FNextPlaylist; }
    TPlaylistItem* NextTrack() const override { return FNextTrack; }
    TPlaybackStartedTrack& LastStarted() override { return FLastStarted; }
    TPlaybackStartedTrack& PrevTrack() { return FPrevTrack; }
    void ResetPlaylists();
    TPlaylistItem* RelayInfo() const { return FRelayInfo.get(); }
    void ResetRelayInfo();

    // --- Next item and planned start times --------------------------------------------
    void InvalidateNextTrack();
    void EvaluateNextTrack();
    void NextTrackUpdated();
    void ChooseNextTrack(TPlaylistItem*& AItem, TPlaylist*& APlaylist);
    int32_t GetNextRandomTrack();
    static int32_t FindPlayable(TPlaylist* APlaylist, int32_t AStart, int32_t& AProbe, int32_t AStep);
    void PlayNext();
    void AdvanceToNext();
    void UpdateStartTime(TPlaylist* APlaylist = nullptr, int32_t AStart = -1, bool AUpdateCurrent = false);
    void ResetStartTime(TPlaylist* APlaylist = nullptr, bool AResetAll = false);

    // --- Mix and fade -------------------------------------------------------------------
    void UpdateCurrentTrackMixFade();
    void ComputeVoiceTrackMix(TMixFadeMarks& AMarks, const TPlaylistItem* AItem, TPlaybackEngine* AEngine);
    void ApplyVoiceTrackBed(TMixFadeMarks& AMarks, TPlaybackEngine* AEngine);
    double GetMixThreshold(const TPlaylistItem* AItem, const QString& AFile, int ARuleIndex);
    void ScanTrackData(const QString& AFile, const TPlaylistItem* AItem, double AThreshold, TTrackData* AData);
    bool ReadReplayGain(const TPlaylistEntry& AT, TTrackData* AData);
    QString ResolveItemFile(const QString& AText);
    void EnginePreload(TPlaybackEngine* AEngine);

    // --- Expansion -------------------------------------------------------------------------
    // Replaces playlist and folder entries by their tracks and runs command entries;
    // AText: the file to play on erPlay.
    TExpandResult ExpandEntry(QString& AText);

    // --- Engine events ------------------------------------------------------------------------
    void EngineMix(TPlaybackEngine* AEngine);
    void EngineEnd(TPlaybackEngine* AEngine);
    void EngineOutro(TPlaybackEngine* AEngine);

    // --- Window, timers, notices ------------------------------------------------------------
    HWND Wnd() const override;
    void HandleNetStreamMessage(int32_t ACode, int32_t AItemId);
    void QueueChanged();
    void PlaylistChanged(TPlaylist* APlaylist) override;
    void NextTrackInfoUpdated() override { NextTrackUpdated(); }
    void NextTrackTimer();
    void EvalNextTrackTimer();
    bool NextTrackTimerOn() const { return FNextTrackTimerOn; }
    bool EvalNextTrackTimerOn() const { return FEvalNextTrackTimerOn; }

    // --- State ------------------------------------------------------------------------------
    TPlaybackOptions* Options() const { return FOptions.get(); }
    TStreamManager* StreamManager() const { return FStreamManager.get(); }
    TPlaybackEngine* MainStream() const { return FStreamManager->MainStream(); }
    TPlaybackQueue* PlaybackQueue() const override { return FPlaybackQueue.get(); }
    TTrackListBase* TrackList() const override { return FTrackList; }
    bool RepeatListOn() const override { return FOptions->RepeatList(); }
    int64_t PlaybackPos() const;
    void SetPlaybackPos(int64_t AValue);
    int32_t PlaybackLen() const;
    int32_t PlaybackEndPos() const;
    int32_t PlaybackMixPos() const;
    TPlaybackState PlaybackState() const;
    bool StopFlag() const { return FStopFlag; }
    bool ExpectedPlaying() const { return FExpectedPlaying; }
    int32_t CurrentFileType() const { return FCurrentFileType; }
    const QByteArray* CurrentArtwork() const { return FCurrentArtwork.get(); }
    TTrackData* TrackData() const { return FTrackData.get(); }
    TPreloadedTrack& Preloaded() { return FPreloaded; }
    int32_t DelayTrackStart() const { return FDelayTrackStart; }
    void SetDelayTrackStart(int32_t AValue) { FDelayTrackStart = AValue; }
    // Entries in a row that played nothing (failed, skipped, empty, or nothing to play).
    int32_t NextTrackCount() const { return FNextTrackCount; }
    // True once such a run came back to an entry it had tried: each start then waits a second.
    bool StartsHeld() const { return FStartsHeld; }
    // The clock of the loop protection, in ms (TickCount64 unless set).
    using TTickClock = std::function<int64_t()>;
    void SetTickClock(TTickClock AClock) { FTickClock = std::move(AClock); }
    bool VoicetrackNow() const override;
    void DoReportEvent(const QString& AText, int ALevel) override;
    // The automatic-gain preset and switch into every engine's gain stage.
    void UpdateAutoAmp(const TFXParams& AParams);

    // Gain stages given to every engine.
    double StreamGain() const override { return FStreamGain; }
    void SetStreamGain(double AValue);
    double StreamVolume() const override { return FStreamVolume; }
    void SetStreamVolume(double AValue);
    double StreamMicAtt() const override { return FStreamMicAtt; }
    void SetStreamMicAtt(double AValue);
    double StreamGainVT() const override { return FStreamGain2; }
    TVolumeSlider* VolSliderStream() const { return FVolSliderStream.get(); }
    TVolumeSlider* VolSliderMic() const { return FVolSliderMic.get(); }
    TVolumeSlider* VolSliderVT() const override { return FVolSliderVT.get(); }
    TVolumeSlider* VolSliderCustom() const { return FVolSliderCustom.get(); }

    TPlayerSettings* PlayerSettings() const override;
    void SetPlayerSettings(TPlayerSettings* AValue) { FPlayerSettings = AValue; }
    TProfileSettings* ProfileSettings() const override;
    void SetProfileSettings(TProfileSettings* AValue) { FProfileSettings = AValue; }
    TFileTypesArray* FileTypes() const { return FFileTypes; }
    void SetFileTypes(TFileTypesArray* AValue) { FFileTypes = AValue; }
    TSilenceDetectorBase* SilenceDetector() const { return FSilenceDetector; }
    void SetSilenceDetector(TSilenceDetectorBase* AValue) { FSilenceDetector = AValue; }
    TInputManager* InputManager() const override { return FInputManager; }
    TDateTime CurrentTime() const override { return FGetCurrentTime(); }
    std::vector<TItemInfo> PlaylistItems() const override;
    int32_t ComingIndex() const override;
    void SetInputManager(TInputManager* AValue) { FInputManager = AValue; }
    TPlaybackExternalProcs& ExternalProcs() { return FExternalProcs; }
    int32_t CurrentItemId() const override;
    bool MarkAsPlayed() const { return FMarkAsPlayed; }
    void SetMarkAsPlayed(bool AValue) { FMarkAsPlayed = AValue; }
    bool UseProfileBreak1() const { return FUseProfileBreak1; }
    void SetUseProfileBreak1(bool AValue) { FUseProfileBreak1 = AValue; }
    const TClock& GetCurrentTime() const { return FGetCurrentTime; }
    void SetOnGetStreamType(TStreamEngineGetStreamTypeEvent AHandler);

    // Process-wide playback shutdown (stops every playlist's info loading).
    static void Shutdown();
    static bool IsShutdown();

    // --- Events -------------------------------------------------------------------------------
    TPlaybackNotifyEvent OnAfterPlay, OnTrackEnd, OnNextTrackUpdate, OnPlayingTitleUpdate, OnCurrentPlaylistChange,
        OnNetStreamReady, OnOutroMark;
    std::function<void(TPlayback*, bool ASkipped)> OnBeforePlay;
    std::function<void(TPlayback*, bool ABreak)> OnStop;
    std::function<void()> OnPlaybackQueueChange;
    std::function<void(TPlayback*, TPlaylist*)> OnPlaylistChange;
    std::function<void(TPlayback*, TPlaybackEngine*)> OnPlayerCreated;
    std::function<void(const QString& AText, int ALevel)> OnReportEvent;
    std::function<void(TPlayback*, double APosition)> OnCustomSlider;

private:
    // What one pass of Play did with the current entry.
    enum TPlayOutcome {
        poPlaying, // an engine plays it
        poNothing, // nothing plays (failed, skipped, empty, or the entry stands for nothing): try the next
        poDone,    // stopped: nothing more to start
    };
    TPlayOutcome PlayCurrent(int32_t AFadeLen, bool AManual, const TPlaybackJoinPoint& AJoin);
    // Chooses the next item and makes it current; false when the loop protection holds it back
    // (the 50 ms timer then comes back for it).
    bool AdvanceIfAllowed();
    // Counts an entry (by ItemId) that played nothing into the run, or ends the run on one that plays.
    void CountStart(int32_t AItemId, bool APlayed);
    void ResetStartRun();
    int32_t EntriesToTry() const; // the current playlist's items and the queued ones
    int64_t Tick() const;
    // poNothing when the engine could not start or has nothing to play: the item then counts as not played.
    // AJoin: where the new engine starts, when a mix point started it.
    TPlayOutcome StartTrack(const QString& AFile, int ARuleIndex, bool AAddStats, const TPlaybackJoinPoint& AJoin);
    // The marks of AItem under ARule (null: the default rule), from the current track data.
    TMixFadeMarks ItemMixFade(const TPlaylistItem* AItem, const TPlFileType* ARule) const;
    void ApplyPlayStatistics(TPlaylistItem* AItem, const QString& AFile);
    const TPlayerSettings& PS() const;
    const TProfileSettings& Prof() const;
    TFileTypesArray* Rules() const;
    int ItemRuleIndex(const TPlaylistItem* AItem) const;
    void FadeOutAll(int32_t AFadeLen);
    void SliderUpdate(TVolumeSlider* ASlider);
    LRESULT WndProc(UINT Msg, WPARAM wParam, LPARAM lParam, bool& handled);
    void SetNextTrackTimer(bool AOn);
    void SetEvalNextTrackTimer(bool AOn);
    const TPlFileType* Rule(int AIndex) const;
    int RuleIndexOf(const QString& AFile, const QString& ATitle, const QString& AIdentifier) const;
    bool VoiceTrackRulesApply() const;
    bool IsVoiceTrackItem(const TPlaylistItem* AItem) const;
    void BindEngine(TPlaybackEngine* AEngine);

    int64_t FPrevMixEventTS = 0; // tick of the last start tried
    // The main engine's join point while EngineMix starts the next item; Play takes it for that start only.
    TPlaybackJoinPoint FMixJoin;
    int32_t FNextTrackCount = 0;
    // Items (by ItemId) of the current run of entries that played nothing; a repeat in it is a loop.
    std::unordered_set<int32_t> FStartRun;
    // Bumped by every start and stop: a run handed to the event loop goes on only while it stands.
    LPARAM FRunSlice = 0;
    int32_t FStartRunLimit = 0; // entries there were to try when the run began
    bool FStartsHeld = false;
    TTickClock FTickClock;
    TPlaylist* FCurrentPlaylist = nullptr;
    TPlaylist* FNextPlaylist = nullptr;
    std::unique_ptr<TStreamManager> FStreamManager;
    TFileTypesArray* FFileTypes = nullptr;
    TPlaylistItem* FNextTrack = nullptr;
    bool FStopFlag = false;
    bool FExpectedPlaying = false;
    TClock FGetCurrentTime;
    int32_t FCurrentFileType = 0;
    std::unique_ptr<QByteArray> FCurrentArtwork;
    bool FNextTrackTimerOn = false, FEvalNextTrackTimerOn = false;
    bool FInNextTrackTimer = false, FInEvalNextTrackTimer = false;
    std::unique_ptr<TPlaybackQueue> FPlaybackQueue;
    std::unique_ptr<TPlaybackOptions> FOptions;
    std::unique_ptr<TTrackData> FTrackData;
    TPlaybackStartedTrack FLastStarted;
    TPlaybackStartedTrack FPrevTrack;
    TInputManager* FInputManager = nullptr;
    std::unique_ptr<TPlaylistItem> FRelayInfo;
    std::unique_ptr<TVolumeSlider> FVolSliderStream, FVolSliderMic, FVolSliderVT, FVolSliderCustom;
    std::unique_ptr<TSliderUpdateThread> FSliderUpdateThrd;
    double FStreamVolume = 100;
    double FStreamMicAtt = 0;
    double FStreamGain2 = 0;
    double FStreamGain = 0;
    TPlayerSettings* FPlayerSettings = nullptr;
    TProfileSettings* FProfileSettings = nullptr;
    TSilenceDetectorBase* FSilenceDetector = nullptr;
    int32_t FDelayTrackStart = 0;
    TPlaybackExternalProcs FExternalProcs;
    TPreloadedTrack FPreloaded;
    TSelectedRandomTrack FRandomTrack;
    int32_t FMixEventRepeatState = -1, FMixEventBreakState = -1;
    std::unique_ptr<TMessageWindow> FWnd;
    TTrackListBase* FTrackList = nullptr;
    bool FMarkAsPlayed = true;
    bool FUseProfileBreak1 = true;
    bool FExpandWasQueued = false;
};
