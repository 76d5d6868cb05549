// Overlays of a sound-library engine: the looped music bed, the voice-over, the
// auto-intro jingle and the start silence, all inside an engine mixer of the
// engine's own that replaces the item's stream in the player's mixer.
#include "audio/audio_engine_syncs.h"
#include "audio/audio_playback_engines.h"
#include "foundation/com_playerini.h"
#include "foundation/file_utils.h"
#include "foundation/random.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_utils.h"

#include <QFileInfo>
#include <cmath>
#include <stdexcept>

using EngineSyncs::PostSyncProc;
using EngineSyncs::SilenceProc;
using EngineSyncs::SyncUser;

namespace {

// With SND_SYNC_MIXTIME a sync fires when the data is decoded, ahead of when it is heard, and
// SND_SYNC_ONETIME removes it after one call.
constexpr uint32_t kOneShotPos = SND_SYNC_POS | SND_SYNC_MIXTIME | SND_SYNC_ONETIME;
constexpr uint32_t kOverlayFlags = SND_UNICODE | SND_STREAM_DECODE | SND_SAMPLE_FLOAT;

int32_t LengthMs(TSndHandle AChan)
{
    return int32_t(std::lround(SndChannelBytes2Seconds(AChan, SndChannelGetLength(AChan)) * 1000));
}

// The count is in AChan's own format, so delays and lengths inside the mixer need FMixer here, and
// positions within a source need that source. For 44100 Hz stereo float, 1500 ms is 529200 bytes;
// a negative result becomes 0.
int64_t ChanBytes(TSndHandle AChan, int64_t AMs)
{
    return std::max<int64_t>(0, SndChannelSeconds2Bytes(AChan, double(AMs) / 1000.0));
}

// Codes 0 (no error) and 14 (already done) let a step pass.
void CheckStep(bool AOk)
{
    if (AOk)
        return;
    const int code = SndErrorGetCode();
    if (code != sndOk && code != sndErrAlready)
        throw EAudioException(code);
}

} // namespace

void TPlaybackEngineBass::ApplyOverlays()
{
    // No step creates the engine mixer unless it has something to put into it, so an item without
    // overlays or start silence gets none here.
    ApplyBed();
    ApplyVoiceover();
    ApplyAutoIntro();
    ApplyStartSilence();
}

// Only the first successful call builds the mixer; later ones return at once. FStream must not be
// in a mixer yet, since a source can sit in only one. On failure FMixer is back at 0, so Stream()
// answers FStream again.
void TPlaybackEngineBass::EnsureEngineMixer()
{
    if (FMixer)
        return;
    if (SndMixerGetMixer(FStream))
        throw std::runtime_error("Stream already uses a mixer.");
    // A nonstop mixer would go on after its sources are over, so that flag is taken out. The
    // decode flag lets the player's mixer pull the output.
    const uint32_t flags = (FChanInfo.Flags & 0x7273199u & ~SND_MIXER_NONSTOP) | SND_STREAM_DECODE | SND_SAMPLE_FLOAT;
    // A looping item restarts its stream at the end: neither the stream nor the mixer may go with it.
    FMixer = SndMixerCreate(FChanInfo.Freq, FChanInfo.Chans, flags | (FLoop ? 0 : SND_MIXER_END));
    if (!FMixer)
        throw EAudioException(SndErrorGetCode());
    if (!SndMixerAddChannel(FMixer, FStream, StreamFlags())) {
        // The code is read first because freeing the mixer can replace it.
        const int code = SndErrorGetCode();
        SndStreamFree(FMixer);
        FMixer = 0;
        throw EAudioException(code);
    }
}

uint32_t TPlaybackEngineBass::StreamFlags() const
{
    return FLoop ? 0 : SND_MIXER_CHAN_AUTOFREE;
}

void TPlaybackEngineBass::RequeueStream(int64_t ADelayMs)
{
    // Without its auto-free flag first: a source taken out of a mixer would be freed.
    CheckStep(SndMixerChannelFlags(FStream, 0, SND_MIXER_CHAN_AUTOFREE) != uint32_t(-1));
    CheckStep(SndMixerRemoveChannel(FStream));
    CheckStep(SndMixerAddChannelEx(FMixer, FStream, StreamFlags(), ChanBytes(FMixer, ADelayMs), 0));
}

// The file is opened before the mixer is made, so a bed that cannot be opened leaves the engine
// without one. Until the mixer takes the bed, every failure has to free it here.
void TPlaybackEngineBass::ApplyBed()
{
    if (!FBed->Enabled || FBed->FN.isEmpty())
        return;
    const TSndHandle bed = SndStreamCreateFile(FBed->FN, 0, 0, kOverlayFlags | SND_SAMPLE_LOOP);
    if (!bed)
        return;
    try {
        EnsureEngineMixer();
    } catch (...) {
        SndStreamFree(bed);
        throw;
    }
    FBedPreamp->SetValue(TPreampValues::Gain, FBed->Level);
    UpdateOverlayGains();
    SndChannelSetDSP(bed, GainHook, FBedPreamp.get(), 0);
    // The looped bed has no end of its own; this length bounds it to the item's end position.
    const int64_t len = ChanBytes(FMixer, GetPlaybackEndPos());
    if (!SndMixerAddChannelEx(FMixer, bed, SND_MIXER_CHAN_AUTOFREE, 0, len))
        SndStreamFree(bed);
}

void TPlaybackEngineBass::ApplyVoiceover()
{
    if (!VoiceOverEnabled() || !FEntry || FEntry->VoiceIns < 0)
        return;
    TVIParams vi;
    vi.Init();
    if (!ParseVIParams(FEntry->VoiceInsParams, vi))
        return;
    if (FPlayback && FPlayback->VoicetrackNow())
        return;
    // The file pick below relies on Random(n) giving 0 to n - 1, so the roll here is 1 to 100: a
    // probability of 30 plays on rolls 1 to 30, 100 always passes and 0 never does.
    if (vi.Probability < Random(100) + 1)
        return;
    QString fn = vi.Path;
    if (QFileInfo(vi.Path).isDir()) {
        const QStringList files =
            ListFiles(vi.Path, false, [](const QFileInfo& fi) { return IsPlayableSearchRec(fi); });
        if (files.isEmpty())
            return;
        fn = files.at(Random(int(files.size())));
    }
    const TSndHandle chan = SndStreamCreateFile(fn, 0, 0, kOverlayFlags);
    if (!chan)
        return;
    const int32_t voiceIns = FEntry->VoiceIns;
    const int32_t cueIn = FTimeMarks[tmCueIn];
    FVOLen = LengthMs(chan);
    // Position 1 makes VoiceIns the end of the voice, otherwise it is the start: with VoiceIns
    // 2000 and a 3000 ms voice the start is -1000 or 2000. A negative start is valid, as
    // ScheduleOverlay then holds the music back.
    FVOPos = vi.Position == 1 ? int64_t(voiceIns) - FVOLen : voiceIns;
    // Both tests ask the same thing: whether the voice would be over before the cue-in.
    if ((vi.Position == 1 && voiceIns < cueIn) || (vi.Position == 0 && int64_t(voiceIns) + FVOLen < cueIn)) {
        SndStreamFree(chan);
        FVOPos = 0;
        FVOLen = 0;
        return;
    }
    UpdateOverlayGains();
    SndChannelSetDSP(chan, GainHook, FVOPreamp.get(), 2);
    FVOChan = chan;
    ScheduleOverlay(chan, false, FVOLen, FVOPos);
}

void TPlaybackEngineBass::ApplyAutoIntro()
{
    if (!FAutoIntro.Enabled || FAutoIntro.FN.isEmpty())
        return;
    const TSndHandle chan = SndStreamCreateFile(FAutoIntro.FN, 0, 0, kOverlayFlags);
    if (!chan)
        return;
    FAJLen = LengthMs(chan);
    int64_t pos = FAutoIntro.Pos;
    // After this pos is the jingle's end in both cases: Pos 5000 and a 4000 ms jingle run from
    // 1000 to 5000, or with StartAt from 5000 to 9000.
    if (FAutoIntro.StartAt)
        pos += FAJLen;
    if (pos < FTimeMarks[tmCueIn]) {
        SndStreamFree(chan);
        return;
    }
    const TPlayerSettings* ps = Settings();
    double rg = 0;
    if (ps && GetReplayGain(FAutoIntro.T, ps->ReplayGainType, ps->ReplayGainPreampRG, ps->ReplayGainPreampNoRG, rg))
        FAJPreamp->SetValue(TPreampValues::ReplayGain, rg);
    FAJPreamp->SetValue(TPreampValues::TagLevel, FAutoIntro.T.Level);
    UpdateOverlayGains();
    SndChannelSetDSP(chan, GainHook, FAJPreamp.get(), 2);
    FAJChan = chan;
    FAJPosStart = pos - FAJLen;
    ScheduleOverlay(chan, true, FAJLen, FAJPosStart);
}

void TPlaybackEngineBass::ApplyStartSilence()
{
    if (FStartDelay < 1)
        return;
    FSilenceNow = true;
    EnsureEngineMixer();
    RequeueStream(FStartDelay);
    const TSndHandle silence =
        SndStreamCreateProc(44100, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT, SilenceProc, nullptr);
    CheckStep(silence != 0);
    // CheckStep lets codes 0 and 14 pass without throwing, so the handle can still be 0 here.
    if (!silence)
        return;
    // The silence is cut to FStartDelay by its length in the mixer, which then frees it; that
    // freeing posts WM_ENGINE_SILENCEEND.
    SndChannelSetSync(silence, SND_SYNC_FREE | SND_SYNC_MIXTIME | SND_SYNC_ONETIME, 0, PostSyncProc,
                      SyncUser(IntWnd(), WM_ENGINE_SILENCEEND));
    if (!SndMixerAddChannelEx(FMixer, silence, SND_MIXER_CHAN_AUTOFREE, 0, ChanBytes(FMixer, FStartDelay))) {
        const int code = SndErrorGetCode();
        SndStreamFree(silence);
        if (code != sndOk && code != sndErrAlready)
            throw EAudioException(code);
    }
}

void TPlaybackEngineBass::SetOverlayEnvelope(TSndHandle AChan, int32_t ALen, int32_t AFadeIn, int32_t AFadeOut)
{
    // Node times must not run backwards, which the max calls ensure for an overlay shorter than
    // its fades: 400 ms with fades of 300 and 300 gives nodes at 0, 300, 300 and 400.
    const TSndEnvNode nodes[4] = {{0, 0.0f},
                                  {ChanBytes(FMixer, AFadeIn), 1.0f},
                                  {ChanBytes(FMixer, std::max(AFadeIn, ALen - AFadeOut)), 1.0f},
                                  {ChanBytes(FMixer, std::max(AFadeIn, ALen)), 0.0f}};
    SndMixerChannelSetEnvelope(AChan, nodes, 4);
}

void TPlaybackEngineBass::PlaceOverlayEndSyncs(TSndHandle AChan, int32_t ALen, UINT AEndMsg)
{
    const int fade = Settings() ? Settings()->MusicAttForVTFade : 0;
    void* user = SyncUser(IntWnd(), AEndMsg);
    // The same message is posted twice: first the fade time before the end, at 7000 of 8000 ms for
    // a fade of 1000, then when the channel is freed, which also covers an overlay cut off early.
    SndChannelSetSync(AChan, kOneShotPos, ChanBytes(AChan, int64_t(ALen) - fade), PostSyncProc, user);
    SndChannelSetSync(AChan, SND_SYNC_FREE | SND_SYNC_MIXTIME | SND_SYNC_ONETIME, 0, PostSyncProc, user);
}

void TPlaybackEngineBass::ScheduleOverlay(TSndHandle AChan, bool AIsAutoIntro, int32_t ALen, int64_t AStart)
{
    // The mixer is made even for an overlay that starts later, because StartOverlay gives up
    // without one. Such an overlay stays out of the mixer until StartOverlay adds it.
    EnsureEngineMixer();
    const int32_t cueIn = FTimeMarks[tmCueIn];
    if (AStart > cueIn) {
        SndChannelSetSync(FStream, kOneShotPos, MsToBytes(AStart), PostSyncProc,
                          SyncUser(IntWnd(), AIsAutoIntro ? WM_ENGINE_AJSTART : WM_ENGINE_VOSTART));
        return;
    }
    // The overlay begins with the item; the music comes in where the overlay's place on the track lies.
    PlaceOverlayEndSyncs(AChan, ALen, AIsAutoIntro ? WM_ENGINE_AJEND : WM_ENGINE_VOEND);
    CheckStep(SndMixerAddChannel(FMixer, AChan, SND_MIXER_CHAN_AUTOFREE));
    if (AIsAutoIntro)
        SetOverlayEnvelope(AChan, ALen, 200, 300);
    // With AStart -1000 and a cue-in of 500 the music waits 1500 ms.
    RequeueStream(std::llabs(AStart - cueIn));
    // The music enters under a running overlay, so its level is set at once instead of sliding;
    // -20 dB gives a factor of 0.1.
    const int att = Settings() ? Settings()->MusicAttForVT : 0;
    SndChannelSetAttribute(FStream, sndAttribVol, float(std::pow(10.0, att / 20.0)));
}

void TPlaybackEngineBass::StartOverlay(bool AIsAutoIntro)
{
    const TSndHandle chan = AIsAutoIntro ? FAJChan : FVOChan;
    // The start is requested through a posted message, so by now the item may have ended or the
    // overlay may already be in a mixer.
    if (!chan || !FMixer || !FStream || FPlaybackState == psEnd || SndMixerGetMixer(chan))
        return;
    // Returning before the slide keeps the music at its level when the overlay cannot play.
    if (!SndMixerAddChannel(FMixer, chan, SND_MIXER_CHAN_AUTOFREE))
        return;
    const TPlayerSettings* ps = Settings();
    const int att = ps ? ps->MusicAttForVT : 0;
    const int fade = ps ? ps->MusicAttForVTFade : 0;
    SndChannelSlideAttribute(FStream, sndAttribVol, float(std::pow(10.0, att / 20.0)), fade);
    const int32_t len = AIsAutoIntro ? FAJLen : FVOLen;
    PlaceOverlayEndSyncs(chan, len, AIsAutoIntro ? WM_ENGINE_AJEND : WM_ENGINE_VOEND);
    if (AIsAutoIntro)
        SetOverlayEnvelope(chan, len, 300, 300);
}

int32_t TPlaybackEngineBass::GetAJBeforeStart()
{
    if (!FAJChan || SndChannelIsActive(FAJChan) == sndActiveStopped)
        return -1;
    // A jingle that begins with the item can have a start before the current position, which
    // counts as 0.
    return int32_t(std::max<int64_t>(0, FAJPosStart - GetPlaybackPos()));
}

int32_t TPlaybackEngineBass::GetAJRemain()
{
    // A jingle still waiting for its start is in no mixer and answers -1 too.
    if (!FAJChan || !FMixer || SndMixerGetMixer(FAJChan) != FMixer)
        return -1;
    const int64_t pos = SndMixerChannelGetPosition(FAJChan);
    if (pos < 0)
        return -1;
    return FAJLen - int32_t(std::lround(SndChannelBytes2Seconds(FAJChan, pos) * 1000));
}
