#include "audio/sv_video.h"

#include "audio/audio_engine_syncs.h"
#include "platform/sound/sound.h"
#include "platform/video/vid_decoder.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <atomic>
#include <vector>

namespace {

constexpr int kPresentMs = 5; // a frame shows at most this late
constexpr int kPrerollMs = 500;

struct TV2Stream
{
    TVideoSurface* ClipWnd = nullptr;
    std::unique_ptr<TVidDecoder> Dec;
    TSndHandle OutChan = 0;       // what the engine plays: a non-stop mixer holding Sound, or the silent stream
    TSndHandle Sound = 0;         // the file's sound track, inside OutChan
    TSndHandle NoAudioStream = 0; // the silent stream of a file without sound (= OutChan)
    bool NoAudio = false;
    int State = 0;
    int32_t DurationMs = -1;
    // The clock: BaseMs plus what OutChan has played since it stood at MarkBytes.
    int64_t BaseMs = 0;
    int64_t MarkBytes = 0;
    QSize Fitted;
    int64_t Shown = 0;
    // Until the decoder has pre-rolled (or kPrerollMs has passed), the sound waits paused in OutChan and
    // the clock stands at BaseMs; the presenting timer lets both go. Nothing waits on the main thread.
    bool Held = false;
    QElapsedTimer HeldFor;
};

std::vector<std::unique_ptr<TV2Stream>> GStreams; // index i+1 is GStreams[i]; freed entries stay null
int GLastError = 0;
std::atomic<int32_t> GLatencyMs{0};
QTimer* GTimer = nullptr;

TV2Stream* Find(int AIndex)
{
    if (AIndex < 1 || AIndex > int(GStreams.size()))
        return nullptr;
    return GStreams[size_t(AIndex - 1)].get();
}

int64_t PlayedBytes(TSndHandle AChan)
{
    // In a mixer: what the mixer has taken of it; alone: its own position.
    int64_t pos = SndMixerChannelGetPosition(AChan);
    if (pos < 0)
        pos = SndChannelGetPosition(AChan);
    return std::max<int64_t>(0, pos);
}

int64_t ClockMs(const TV2Stream& S)
{
    if (!S.OutChan)
        return -1;
    if (S.Held)
        return S.BaseMs;
    const int64_t played = PlayedBytes(S.OutChan) - S.MarkBytes;
    return S.BaseMs + std::llround(SndChannelBytes2Seconds(S.OutChan, std::max<int64_t>(0, played)) * 1000.0);
}

void Refit(TV2Stream& S)
{
    if (!S.ClipWnd || !S.Dec || !S.Dec->Info().HasVideo)
        return;
    const TVidProbe& info = S.Dec->Info();
    const QRect r = FitPicture(S.ClipWnd->PictureArea(), QSize(info.Width, info.Height), info.SampleAspect);
    if (r.size() != S.Fitted) {
        S.Fitted = r.size();
        S.Dec->SetTargetSize(S.Fitted);
    }
}

void Release(TV2Stream& S)
{
    S.MarkBytes = PlayedBytes(S.OutChan); // the clock goes on from BaseMs
    S.Held = false;
    if (S.Sound)
        SndMixerChannelFlags(S.Sound, 0, SND_MIXER_CHAN_PAUSE);
}

void UpdateTimer()
{
    const bool any = std::any_of(GStreams.begin(), GStreams.end(), [](const auto& s) { return s && s->Dec; });
    if (any && !GTimer) {
        GTimer = new QTimer();
        GTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(GTimer, &QTimer::timeout, [] { VideoPresentFrames(); });
        GTimer->start(kPresentMs);
    } else if (!any && GTimer) {
        delete GTimer;
        GTimer = nullptr;
    }
}

void FreeEntry(TV2Stream& S)
{
    S.Dec.reset(); // joins the decoding thread
    if (S.OutChan)
        SndStreamFree(S.OutChan);
    if (S.Sound)
        SndStreamFree(S.Sound);
    S.OutChan = S.Sound = S.NoAudioStream = 0;
}

} // namespace

TVideoSurface::~TVideoSurface()
{
    for (auto& s : GStreams)
        if (s && s->ClipWnd == this)
            s->ClipWnd = nullptr;
}

QRect FitPicture(QSize AArea, QSize APicture, double ASampleAspect)
{
    if (AArea.isEmpty() || APicture.isEmpty())
        return {};
    const double pw = APicture.width() * (ASampleAspect > 0 ? ASampleAspect : 1.0);
    const double ph = APicture.height();
    const double scale = std::min(AArea.width() / pw, AArea.height() / ph);
    const int w = std::max(1, int(std::lround(pw * scale)));
    const int h = std::max(1, int(std::lround(ph * scale)));
    return QRect((AArea.width() - w) / 2, (AArea.height() - h) / 2, w, h);
}

int CreateVideoStream(const QString& AFile, uint32_t AFlags, TVideoSurface* AWnd, uint32_t AOptions)
{
    auto s = std::make_unique<TV2Stream>();
    s->ClipWnd = AWnd;
    auto fail = [&s](int ACode) {
        FreeEntry(*s);
        GLastError = ACode;
        return 0;
    };
    const uint32_t flags = AFlags | SND_STREAM_DECODE | SND_SAMPLE_FLOAT;
    SndSetDevice(0);
    bool hasAudio = false;
    if (!(AOptions & VIDEO_OPT_NORENDER)) {
        int error = vidOk;
        s->Dec = TVidDecoder::Open(AFile, &error);
        if (!s->Dec)
            return fail(error == vidErrOpen ? VIDEO_ERR_SETUP : VIDEO_ERR_RENDERER);
        const TVidProbe& info = s->Dec->Info();
        if (!info.HasVideo && !info.HasAudio)
            return fail(VIDEO_ERR_RENDER);
        s->DurationMs = int32_t(std::clamp<int64_t>(info.ContainerMs, -1, INT32_MAX));
        hasAudio = info.HasAudio;
        if (!info.HasVideo)
            s->Dec.reset(); // a black window and the sound
    }
    if (hasAudio) {
        s->Sound = SndStreamCreateFile(AFile, 0, 0, SND_UNICODE | SND_ASYNCFILE | flags);
        if (!s->Sound)
            return fail(VIDEO_ERR_AUDIO);
        TSndChannelInfo info;
        SndChannelGetInfo(s->Sound, &info);
        // Non-stop: a picture that outlasts the sound goes on over silence, and its clock with it.
        s->OutChan = SndMixerCreate(info.Freq > 0 ? info.Freq : 48000, 2, flags | SND_MIXER_NONSTOP);
        const uint32_t held = s->Dec ? SND_MIXER_CHAN_PAUSE : 0;
        if (!s->OutChan ||
            !SndMixerAddChannel(s->OutChan, s->Sound, SND_MIXER_CHAN_DOWNMIX | SND_MIXER_CHAN_NORAMPIN | held))
            return fail(VIDEO_ERR_NOMIXER);
    } else {
        s->NoAudio = true;
        s->NoAudioStream = SndStreamCreateProc(44100, 2, flags, EngineSyncs::SilenceProc, nullptr);
        s->OutChan = s->NoAudioStream;
        if (!s->OutChan)
            return fail(VIDEO_ERR_NOMIXER);
    }
    Refit(*s); // before the first frame is scaled
    if (s->Dec && !s->Dec->Start())
        return fail(VIDEO_ERR_RENDER);
    // The first frames are ready before the sound starts (as a filter graph pre-rolls when it is built).
    if (s->Dec) {
        s->Held = true;
        s->HeldFor.start();
    }
    GStreams.push_back(std::move(s));
    UpdateTimer();
    GLastError = 0;
    return int(GStreams.size());
}

void FreeVideoStream(int AIndex)
{
    TV2Stream* s = Find(AIndex);
    GLastError = 0;
    if (!s)
        return;
    FreeEntry(*s);
    GStreams[size_t(AIndex - 1)].reset();
    UpdateTimer();
}

void PlayVideo(int AIndex)
{
    if (TV2Stream* s = Find(AIndex))
        s->State = 1;
}

void PauseVideo(int AIndex)
{
    if (TV2Stream* s = Find(AIndex))
        s->State = 3;
}

int32_t GetVideoDuration(int AIndex)
{
    const TV2Stream* s = Find(AIndex);
    return s ? s->DurationMs : -1;
}

int64_t GetVideoPosition(int AIndex)
{
    const TV2Stream* s = Find(AIndex);
    return s ? ClockMs(*s) : -1;
}

void SetVideoPosition(int AIndex, int64_t AMs)
{
    TV2Stream* s = Find(AIndex);
    if (!s || !s->OutChan)
        return;
    AMs = std::max<int64_t>(0, AMs);
    if (s->Sound) {
        // Past the sound's end the sound is simply over: the mixer goes on with silence.
        const int64_t len = SndChannelGetLength(s->Sound);
        int64_t bytes = std::max<int64_t>(0, SndChannelSeconds2Bytes(s->Sound, double(AMs) / 1000.0));
        if (len >= 0)
            bytes = std::min(bytes, len);
        SndChannelSetPosition(s->Sound, bytes);
        // An ended source has left the mixer: take it in again.
        SndMixerRemoveChannel(s->Sound);
        SndMixerAddChannel(s->OutChan, s->Sound, SND_MIXER_CHAN_DOWNMIX | SND_MIXER_CHAN_NORAMPIN);
    }
    s->BaseMs = AMs;
    s->MarkBytes = PlayedBytes(s->OutChan);
    if (s->Dec)
        s->Dec->Seek(AMs);
}

int GetVideoState(int AIndex)
{
    const TV2Stream* s = Find(AIndex);
    return s ? s->State : 0;
}

TSndHandle GetVideoAudioChannel(int AIndex)
{
    const TV2Stream* s = Find(AIndex);
    if (!s)
        return 0;
    return s->NoAudio ? s->NoAudioStream : s->OutChan;
}

void VideoWindowMessage(UINT AMessage, TVideoSurface* AWnd)
{
    if (AMessage != WM_SIZE || !AWnd)
        return;
    for (auto& s : GStreams)
        if (s && s->ClipWnd == AWnd)
            Refit(*s);
}

int GetVideoLastError()
{
    return GLastError;
}

void VideoPresentFrames()
{
    for (auto& p : GStreams) {
        TV2Stream* s = p.get();
        if (s && s->Held && s->Dec && (s->Dec->PrerollReady() || s->HeldFor.elapsed() >= kPrerollMs))
            Release(*s);
        if (!s || !s->Dec || !s->ClipWnd || s->State == 0)
            continue;
        const int64_t clock = ClockMs(*s) - GLatencyMs;
        TVidFrame frame;
        if (clock >= 0 && s->Dec->TakeDue(clock, &frame)) {
            ++s->Shown;
            s->ClipWnd->ShowFrame(frame.Image);
        }
    }
}

void SetVideoOutputLatency(int32_t AMs)
{
    GLatencyMs = std::max(0, AMs);
}

int32_t GetVideoOutputLatency()
{
    return GLatencyMs;
}

int64_t GetVideoFramesDropped(int AIndex)
{
    const TV2Stream* s = Find(AIndex);
    return s && s->Dec ? s->Dec->Dropped() : 0;
}

int64_t GetVideoFramesDecodedLate(int AIndex)
{
    const TV2Stream* s = Find(AIndex);
    return s && s->Dec ? s->Dec->DecodedLate() : 0;
}

int64_t GetVideoFramesShown(int AIndex)
{
    const TV2Stream* s = Find(AIndex);
    return s ? s->Shown : 0;
}

bool VideoFrameReadyAfter(int AIndex, int64_t AMs)
{
    const TV2Stream* s = Find(AIndex);
    return !s || !s->Dec || s->Dec->HasFrameAfter(AMs);
}

bool VideoPrerolled(int AIndex)
{
    const TV2Stream* s = Find(AIndex);
    return s && !s->Held;
}

int VideoStreamCount()
{
    return int(std::count_if(GStreams.begin(), GStreams.end(), [](const auto& s) { return s != nullptr; }));
}
