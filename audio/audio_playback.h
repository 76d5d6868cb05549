#pragma once

// The playback engine every playlist item is played by, the per-player engine
// list, the gain stages of an engine and the timed volume ramps a controller
// drives them with. Engines and the stream manager live on the main thread; the
// gain stages are read by the mixing thread and the ramps by their own thread.
#include "audio/audio_trackscanner.h"
#include "foundation/basetype.h"
#include "foundation/tdatetime.h"
#include "foundation/qv_utils_thread.h"
#include "platform/sound/snd_handle.h"
#include "platform/sys/sys_thread.h"
#include "platform/wnd/wnd_types.h"

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

class QObject;
class TAutoAmp;
class TPlayerSettings;
class TProfileSettings;
class TPlaybackEngine;
class TVolumeSlider;

enum TTimeMarkType : int {
    tmFadeIn,
    tmFadeOut,
    tmFadeOutDuration,
    tmMix,
    tmCueIn,
    tmCueOut,
    tmLen,
    tmOutro,
    tmEndSilence,
};
constexpr int TimeMarkCount = 9;

enum TPlaybackState : int { psNone, psPlay, psPause, psEnd };
enum TPlayerKind : int { pkDefault, pkNetworkStream, pkLineInput, pkVideo };

using TPlaybackEvent = std::function<void(TPlaybackEngine* ASender)>;

// The music bed played under an item; the controller fills it before play.
struct TPlaybackBed
{
    bool Enabled = false;
    QString FN;
    double Level = 0; // dB
    bool IsVTBed = false;
};

// The gain stages of one engine or overlay. Setters run on the main thread; every getter is wait-free and
// may run on any thread: GetSampleMultiplier runs inside the mixing, in the engines' gain hooks.
class TPreampValues
{
public:
    enum TIndex : int { Gain, Mic, FileType, ReplayGain, TagLevel, SegueLevel, Volume, Gain2 };

    double GetValue(int AIndex) const;        // outside 0..7: 0
    void SetValue(int AIndex, double AValue); // outside 0..7: nothing; fires OnChange
    bool Mute() const;
    void SetMute(bool AValue); // fires nothing

    double GetLevel() const; // dB sum of every stage but Volume
    double GetLevelForMixed() const;
    // A stage or level that is not a finite number counts as 0 dB (Volume as 100 %).
    double GetSampleMultiplier() const;
    QString GetLevelStr() const;

    std::function<void(TPreampValues* ASender)> OnChange;

private:
    double Stage(int AIndex) const { return FStages[size_t(AIndex)].load(std::memory_order_relaxed); }

    // One atomic per stage: a setter changes one value, so no reader needs two of them to agree.
    std::array<std::atomic<double>, 8> FStages{0, 0, 0, 0, 0, 0, 100, 0}; // by TIndex; Volume in percent
    std::atomic<bool> FMute{false};
    static_assert(std::atomic<double>::is_always_lock_free);
};

// Network streams' notices to their receiver (controller, pre-listen player, stream reader).
constexpr UINT WM_SV_STREAMEVENT = WM_APP + 0x82; // wParam 0 status, 1 ready, 3 title, 4 error; lParam the item id

// What the controller reads of a network-stream engine for its notices. The URL
// engine implements it; engines without it give no status, title or error text.
class INetStreamEngineInfo
{
public:
    virtual ~INetStreamEngineInfo() = default;
    virtual bool HasNetStream() const = 0;
    virtual QString NetStatus() const = 0;
    virtual QString NetSongTitle() const = 0;
    virtual QString NetStreamName() const = 0;
    virtual int32_t NetErrorCode() const = 0;
    virtual void StartStreamChecker() = 0;
};

// What engines and their manager read of the controller that owns them. The
// playback controller implements it; pre-listen and cart players may go without.
class TPlaybackHost
{
public:
    virtual ~TPlaybackHost() = default;
    virtual TPlayerSettings* PlayerSettings() const = 0;
    virtual TProfileSettings* ProfileSettings() const = 0;
    virtual HWND Wnd() const = 0;
    virtual int32_t CurrentItemId() const = 0;
    virtual double StreamGain() const = 0;
    virtual double StreamVolume() const = 0;
    virtual double StreamMicAtt() const = 0;
    virtual double StreamGainVT() const = 0;
    virtual TVolumeSlider* VolSliderVT() const = 0;
    // A voice track is playing: engines then place no voice-over.
    virtual bool VoicetrackNow() const { return false; }
    // A line in the controller's report (level 0 error, 1 playback, 2 system).
    virtual void DoReportEvent(const QString& AText, int ALevel) { (void)AText, (void)ALevel; }
    // The line inputs of the controller; none by default.
    virtual TInputManager* InputManager() const { return nullptr; }
    // The controller's clock (the program clock unless the controller has another).
    virtual TDateTime CurrentTime() const;
    // The texts and file-type indexes of the current playlist's items (empty without one), and where its
    // coming items begin: after the current item or, with none, at the last started one (-1: unknown).
    struct TItemInfo
    {
        QString FN;
        int32_t FileType = 1;
    };
    virtual std::vector<TItemInfo> PlaylistItems() const { return {}; }
    virtual int32_t ComingIndex() const { return -1; }
    // The track lists that folder and playlist sources of generated entries draw from; none by default.
    virtual TTrackListBase* TrackList() const { return nullptr; }
};

// The class reference of a concrete engine: its name and its virtual constructor.
struct TPlaybackEngineClassInfo
{
    const char* Name;
    std::unique_ptr<TPlaybackEngine> (*Create)(const QString& AFN, TSndHandle AMixer);
};
using TPlaybackEngineClass = const TPlaybackEngineClassInfo*;
// The virtual constructor of a concrete engine class T, for its class reference.
template <class T> std::unique_ptr<TPlaybackEngine> ConstructEngine(const QString& AFN, TSndHandle AMixer)
{
    return std::make_unique<T>(AFN, AMixer);
}

// Where the next item joins a playing one: a stream of that item's engine and a position in the
// stream's own bytes. Stream 0 = no join point.
struct TPlaybackJoinPoint
{
    TSndHandle Stream = 0;
    int64_t Bytes = 0;
};

class TPlaybackEngine
{
public:
    TPlaybackEngine(const QString& AFN, TSndHandle AMixer);
    virtual ~TPlaybackEngine();
    TPlaybackEngine(const TPlaybackEngine&) = delete;
    TPlaybackEngine& operator=(const TPlaybackEngine&) = delete;

    virtual int32_t GetTimeMark(TTimeMarkType AIndex) const;
    virtual void SetTimeMark(TTimeMarkType AIndex, int32_t AValue);
    virtual TPlayerKind GetKind() const { return pkDefault; }
    virtual int32_t GetAJBeforeStart() = 0;
    virtual int32_t GetAJRemain() = 0;
    virtual void InitPlayback() = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void FadeIn() = 0;
    virtual void FadeOut() = 0;
    virtual void Pause(int32_t AFadeLen) = 0;
    virtual void Unpause(int32_t AFadeLen) = 0;
    virtual int64_t GetPlaybackPos() = 0;
    virtual void SetPlaybackPos(int64_t AValue) = 0;
    virtual int32_t GetPlaybackLen() = 0;
    virtual int32_t GetPlaybackEndPos();
    virtual int32_t GetPlaybackMixPos();
    virtual double GetVolume() = 0;
    virtual void ProcessTimeMarks() = 0;
    // The item's own decoding stream, which automatic gain attaches to; 0 when none.
    virtual TSndHandle DecodingStream() const { return 0; }
    // The point the next item joins this one on: offered only after a mix event that came from the mix
    // point itself, and only while the stream lives. Engines that cannot say offer none.
    virtual TPlaybackJoinPoint JoinPoint() const { return {}; }
    // For the next Play only: start where AJoin is reached rather than at once. Engines that cannot ignore it.
    virtual void SetStartJoin(const TPlaybackJoinPoint&) {}

    HWND GetNotifyWnd() const;
    // Cue-in and cue-out from the silence at the track's ends, for items played outside a controller.
    void ScanTrack(const TPlaylistEntry& AT);

    TPlaybackEvent OnMixEvent, OnEndEvent, OnOutroEvent, OnStartSilenceEnd, OnPreloadEvent;
    int32_t StartDelay() const { return FStartDelay; }
    void SetStartDelay(int32_t AValue) { FStartDelay = AValue; }

    TPlaybackState PlaybackState() const { return FPlaybackState; }
    TPreampValues* Preamp() const { return FPreamp.get(); }
    TPreampValues* BedPreamp() const { return FBedPreamp.get(); }
    TAutoAmp* AutoAmp() const { return FAutoAmp.get(); }
    uint32_t ErrorCode() const { return FErrorCode; }
    TPlayerKind Kind() const { return GetKind(); }
    const QString& FN() const { return FFN; }
    int32_t ItemId() const { return FItemId; }
    void SetItemId(int32_t AValue) { FItemId = AValue; }
    // The track record of the playlist item the engine plays (voice-over point and parameters); null
    // for an engine that plays no playlist item.
    const TPlaylistEntry* Entry() const { return FEntry ? &*FEntry : nullptr; }
    void SetEntry(const TPlaylistEntry& AEntry) { FEntry = AEntry; }
    bool HasReplayGain() const { return FHasReplayGain; }
    void SetHasReplayGain(bool AValue) { FHasReplayGain = AValue; }
    TPlaybackBed* Bed() const { return FBed.get(); }
    int64_t VOPos() const { return FVOPos; }
    int32_t VOLen() const { return FVOLen; }
    int32_t AJBeforeStart() { return GetAJBeforeStart(); }
    int32_t AJRemain() { return GetAJRemain(); }
    bool IsVoicetrack() const { return FIsVoicetrack; }
    void SetIsVoicetrack(bool AValue) { FIsVoicetrack = AValue; }
    bool SilenceNow() const { return FSilenceNow; }
    TPlaybackHost* Playback() const { return FPlayback; }
    void SetPlayback(TPlaybackHost* AValue) { FPlayback = AValue; }
    void SetWnd(HWND AValue) { FWnd = AValue; }
    const TAJParams& AutoIntro() const { return FAutoIntro; }
    void SetAutoIntro(const TAJParams& AValue) { FAutoIntro = AValue; }
    bool Loop() const { return FLoop; }
    void SetLoop(bool AValue) { FLoop = AValue; }
    const TTrackScanData& ScanData() const { return FScanData; }

protected:
    // The player settings through the controller; the program's player.ini without one.
    const TPlayerSettings* Settings() const;

    std::array<int32_t, TimeMarkCount> FTimeMarks{};
    std::unique_ptr<TAutoAmp> FAutoAmp;
    std::unique_ptr<TPlaybackBed> FBed;
    std::unique_ptr<TPreampValues> FPreamp;
    int32_t FStartDelay = 0;
    HWND FWnd = 0;
    int32_t FItemId = 0;
    TPlaybackHost* FPlayback = nullptr;
    TTrackScanData FScanData;
    bool FHasReplayGain = false;
    TAJParams FAutoIntro;
    std::optional<TPlaylistEntry> FEntry;
    bool FLoop = false;
    bool FIsVoicetrack = false;
    int64_t FVOPos = 0;
    int32_t FVOLen = 0;
    QString FFN;
    TSndHandle FPlaybackMixer = 0;
    uint32_t FErrorCode = 0;
    TPlaybackState FPlaybackState = psNone;
    std::unique_ptr<TPreampValues> FBedPreamp;
    bool FSilenceNow = false;
};

using TStreamEngineGetStreamTypeEvent = std::function<void(const QString& AFN, TPlaybackEngineClass& AType)>;

// The engines of one controller, newest first: element 0 is the main engine.
class TStreamManager
{
public:
    explicit TStreamManager(TSndHandle AMixer, TPlaybackHost* APlayback = nullptr);
    ~TStreamManager();
    TStreamManager(const TStreamManager&) = delete;
    TStreamManager& operator=(const TStreamManager&) = delete;

    TPlaybackEngineClass GetEngineClass(const QString& AFN) const;
    // A configured engine for AFN, not yet in the list.
    std::unique_ptr<TPlaybackEngine> NewEngine(const QString& AFN);
    // A new main engine, initialised and first in the list.
    TPlaybackEngine* NewStream(const QString& AFN);
    // An engine made by NewEngine and already initialised (a preloaded one) becomes the main engine.
    TPlaybackEngine* AdoptStream(std::unique_ptr<TPlaybackEngine> AEngine);
    // An initialised engine the caller owns (pre-listen, cart wall); AMixer 0 = the manager's.
    std::unique_ptr<TPlaybackEngine> NewSimpleStream(const QString& AFN, TSndHandle AMixer, HWND AWnd);
    // Queued to the main thread, never run at once: an engine may be calling it from its own event.
    void CleanupStreams();
    TPlaybackEngine* GetStream(int AIndex) const; // std::out_of_range outside the list
    void UpdateVTLevels();

    const std::vector<std::unique_ptr<TPlaybackEngine>>& List() const { return FList; }
    TPlaybackEngine* MainStream() const { return FList.empty() ? nullptr : FList.front().get(); }
    int Count() const { return int(FList.size()); }
    TSndHandle Mixer() const { return FMixer; }
    TPlaybackHost* Playback() const { return FPlayback; }

    TStreamEngineGetStreamTypeEvent OnGetStreamType;

private:
    void DoCleanupStreams();

    TSndHandle FMixer;
    std::vector<std::unique_ptr<TPlaybackEngine>> FList;
    TPlaybackHost* FPlayback;
    std::unique_ptr<QObject> FCleanupContext; // its queued clean-ups die with it
};

// The engine class for network streams; set by the module that provides it. Until then
// URLs get the file engine, which refuses them with an error.
TPlaybackEngineClass& PlaybackEngineURLClass();

using TVolumeSliderEvent = std::function<void(TVolumeSlider* ASender)>;

// One timed ramp of a value, advanced every 50 ms by its update thread.
class TVolumeSlider
{
public:
    void StartSlider(int32_t ADuration, double ATarget, double AStart);
    void Stop(); // the position stays where it is
    // Must be a TSliderUpdateThread ("Slider update timer is not of correct type." otherwise); null detaches.
    void SetUpdateThread(TThread* AThread);
    bool Active() const;
    double Position() const;
    // One step of the ramp, on the update thread; runs OnSliderUpdate on the main thread
    // bound to AOwner and waits for it (not at all once AOwner is revoked). Answers Active.
    bool Tick(const TLifetimeToken& AOwner);

    TVolumeSliderEvent OnSliderUpdate;

private:
    bool FActive = false;
    double FPosition = 0, FTarget = 0, FStep = 0;
    mutable std::shared_mutex FSync;
    class TSliderUpdateThread* FUpdateThread = nullptr;
};

using TVolumeSliderArr = std::vector<TVolumeSlider*>;

// Drives a controller's sliders ("PlaybackSliderUpdater"): every 50 ms while a ramp
// runs, otherwise it sleeps up to 10 s or until a ramp starts. Runs from creation.
// The sliders' update events run on the main thread while the thread waits; they
// belong to the thread's owner, who frees the thread before the sliders and before
// anything their events touch.
class TSliderUpdateThread final : public TThread
{
public:
    explicit TSliderUpdateThread(const TVolumeSliderArr& ASliders);
    // Main thread (or any thread the main thread is not waiting for). No update event
    // starts from here on, a tick waiting for the main thread gives up at once, and the
    // thread is stopped and joined; the event loop is neither served nor waited on.
    ~TSliderUpdateThread() override;

    void Stop(); // only signals: the owner waits afterwards
    void Wake();

protected:
    void Execute() override;

private:
    TVolumeSliderArr FSliders; // not owned
    TLifetimeGuard FOwner;     // the sliders' update events are bound to it
    TEvent FEvent{false, false};
    std::atomic<int32_t> FDelay{50};
};
