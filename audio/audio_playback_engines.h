#pragma once

// Playback engines on the sound library: the common base that plays a decoding
// stream into the player's mixer with its time-mark events, fades, gain stages
// and seeks, and the engines for audio files, pause entries and DTMF entries.
//
// The library's callbacks never touch an engine: syncs post messages to the
// engine's own window, so every event is handled on the main thread; the gain and
// ramp hooks read only the stages and their own ramp record.
#include "audio/audio_playback.h"
#include "platform/sound/sound.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TMessageWindow;

// Messages of an engine's window.
constexpr UINT WM_ENGINE_MIX = WM_APP + 0;
constexpr UINT WM_ENGINE_END = WM_APP + 1;
constexpr UINT WM_ENGINE_FADEOUT = WM_APP + 2;
constexpr UINT WM_ENGINE_RAMPDONE = WM_APP + 3;
constexpr UINT WM_ENGINE_VOSTART = WM_APP + 4;
constexpr UINT WM_ENGINE_VOEND = WM_APP + 5;
constexpr UINT WM_ENGINE_AJSTART = WM_APP + 6;
constexpr UINT WM_ENGINE_AJEND = WM_APP + 7;
constexpr UINT WM_ENGINE_OUTRO = WM_APP + 8;
constexpr UINT WM_ENGINE_SILENCEEND = WM_APP + 9;
constexpr UINT WM_ENGINE_PRELOAD = WM_APP + 10;

// How far ahead of its mix point an engine hears of the mix: the controller then starts the next item
// while the point is still ahead of the mixer, so the item can be placed on the point's own sample.
constexpr int32_t kMixLeadMs = 200;

// Called after every engine has freed its stream (the main window deletes played "getfile" files there).
std::function<void()>& StreamFreedHook();

// One fade ramp on a channel: a gain that moves by Step every sample value.
class TSliderDSPData
{
public:
    // Attaches nothing when the channel's rate is 0.
    TSliderDSPData(int32_t ADuration, const TSndChannelInfo& AInfo, TSndHandle AChan, HWND AWnd, bool AReverse,
                   double AStart);
    ~TSliderDSPData();

    bool Active() const { return FChan != 0 && FDSPHandle != 0; }
    void RemoveHook();           // the hook goes, the channel stays
    void Detach() { FChan = 0; } // the channel is gone

    double Step = 0;
    TSndHandle FDSPHandle = 0;
    TSndHandle FChan = 0;
    std::atomic<double> Value{0};
    bool Reverse = false;
    HWND Wnd = 0;
    bool StopOnFadeOutEnd = false;

private:
    static void Hook(TSndHandle dsp, TSndHandle channel, float* buffer, int bytes, void* user);
};

class TPlaybackEngineBass : public TPlaybackEngine
{
public:
    TPlaybackEngineBass(const QString& AFN, TSndHandle AMixer);
    ~TPlaybackEngineBass() override;

    void SetTimeMark(TTimeMarkType AIndex, int32_t AValue) override;
    int32_t GetAJBeforeStart() override;
    int32_t GetAJRemain() override;
    void InitPlayback() override;
    void Play() override;
    void Stop() override;
    void FadeIn() override;
    void FadeOut() override;
    void Pause(int32_t AFadeLen) override;
    void Unpause(int32_t AFadeLen) override;
    int64_t GetPlaybackPos() override;
    void SetPlaybackPos(int64_t AValue) override;
    int32_t GetPlaybackLen() override { return FLength; }
    double GetVolume() override;
    void ProcessTimeMarks() override;
    TSndHandle DecodingStream() const override { return FStream; }
    // FStream and its mix point (FLength - tmMix, no later than the cue-out or the stream's end).
    TPlaybackJoinPoint JoinPoint() const override;
    void SetStartJoin(const TPlaybackJoinPoint& AJoin) override { FStartJoin = AJoin; }

    // The voice-over step of Play: places the item's voice insert, when it has one that plays.
    void ApplyVoiceover();

    virtual void EndSyncProc();
    virtual void MixSyncProc();
    virtual void FreeStream();
    virtual bool CreateStream() = 0; // sets FStream, FLength (and FNoDuration)
    virtual int GetLastErrorCode();

    TSndHandle Stream() const { return FMixer ? FMixer : FStream; }
    HWND IntWnd() const;
    const TSndChannelInfo& ChanInfo() const { return FChanInfo; }

protected:
    bool NoDuration() const;
    int64_t MsToBytes(int64_t AMs) const; // in FStream's bytes, never negative
    TSndHandle PlaceSync(uint32_t AType, int64_t ABytes, UINT AMsg);
    void RemoveSync(TSndHandle& ASync);
    void PlaceEndSync();
    void PlaceMixSyncs();
    // For a length known only once the item plays (speech, a teaser): the next item is preloaded now when
    // ALeftMs of this one are within the preload time of its mix, so a stream has its time to buffer.
    void PreloadWhenDue(int64_t ALeftMs);
    void PlaceFadeOutSync();
    void RemoveEventSyncs();
    // A new ramp from where the newest active one stands; a negative duration makes none.
    TSliderDSPData* AddRamp(int32_t ADuration, bool AReverse);
    void FadeOutToEnd(int32_t ADuration);
    void RampDone(TSliderDSPData* ARamp);
    void UpdateOverlayGains();
    // Overlays and the start silence, played inside the engine's own mixer.
    void ApplyOverlays();
    void ApplyBed();
    void ApplyAutoIntro();
    void ApplyStartSilence();
    void EnsureEngineMixer();
    // FStream again in the engine mixer, starting ADelayMs later.
    void RequeueStream(int64_t ADelayMs);
    uint32_t StreamFlags() const; // of FStream in the engine mixer
    void ScheduleOverlay(TSndHandle AChan, bool AIsAutoIntro, int32_t ALen, int64_t AStart);
    void StartOverlay(bool AIsAutoIntro);
    void PlaceOverlayEndSyncs(TSndHandle AChan, int32_t ALen, UINT AEndMsg);
    void SetOverlayEnvelope(TSndHandle AChan, int32_t ALen, int32_t AFadeIn, int32_t AFadeOut);
    LRESULT WndProc(UINT Msg, WPARAM wParam, LPARAM lParam, bool& handled);
    // The file this engine made for its item; deleted with the stream. Files it was only given are never deleted.
    void SetOwnedFile(const QString& AFileName) { FOwnedFile = AFileName; }

    TSndChannelInfo FChanInfo;
    TSndHandle FSyncMix = 0, FSyncPreload = 0, FSyncEnd = 0, FSyncCueOut = 0, FSyncFadeOut = 0, FSyncOutro = 0;
    bool FEndSyncCalled = false, FFadeOutSyncCalled = false, FOutroSyncCalled = false, FMixSyncCalled = false,
         FPreloadSyncCalled = false;
    bool FMixFromPoint = false; // the mix event came from the mix point (its sync), not from the end or a stop
    TPlaybackJoinPoint FStartJoin;
    std::unique_ptr<TMessageWindow> FIntWnd;
    std::vector<std::unique_ptr<TSliderDSPData>> FSliders;
    TSndHandle FVOChan = 0;
    std::unique_ptr<TPreampValues> FVOPreamp;
    TSndHandle FAJChan = 0;
    int32_t FAJLen = 0;
    int64_t FAJPosStart = 0;
    std::unique_ptr<TPreampValues> FAJPreamp;
    bool FRegularSeek = false;
    TSndHandle FStream = 0;
    TSndHandle FMixer = 0;
    int32_t FLength = 0;
    bool FNoDuration = false;
    TSndHandle FGainDSP = 0;
    QString FOwnedFile;

private:
    static void GainHook(TSndHandle dsp, TSndHandle channel, float* buffer, int bytes, void* user);
};

class TPlaybackEngineFile final : public TPlaybackEngineBass
{
public:
    using TPlaybackEngineBass::TPlaybackEngineBass;
    static const TPlaybackEngineClassInfo ClassInfo;
    bool CreateStream() override;
};

class TPlaybackEnginePause final : public TPlaybackEngineBass
{
public:
    using TPlaybackEngineBass::TPlaybackEngineBass;
    static const TPlaybackEngineClassInfo ClassInfo;
    bool CreateStream() override;
};

class TPlaybackEngineDTMF final : public TPlaybackEngineBass
{
public:
    using TPlaybackEngineBass::TPlaybackEngineBass;
    static const TPlaybackEngineClassInfo ClassInfo;
    bool CreateStream() override;
};
