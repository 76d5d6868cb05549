#include "platform/video/vid_decoder.h"

#include "platform/sys/sys_thread.h"
#include "platform/sys/sys_worker.h"

#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

struct TFormatCloser
{
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using TFormatPtr = std::unique_ptr<AVFormatContext, TFormatCloser>;

// RGB32 pictures whose rows start on 64-byte boundaries, with room after the last row: the
// library's vector converters write whole blocks of pixels and may run past a row's end by up to
// one block. A picture's buffer comes back here when its last image is freed (on any thread) and
// is used again: a new one of this size would be fresh pages from the system, which the converter
// then faults in and clears page by page, every frame.
class TImagePool : public std::enable_shared_from_this<TImagePool>
{
public:
    ~TImagePool()
    {
        for (void* b : FFree)
            av_free(b);
    }

    QImage Take(QSize ASize)
    {
        constexpr qsizetype KAlign = 64;
        constexpr size_t KTail = 256;
        const qsizetype stride = (qsizetype(ASize.width()) * 4 + KAlign - 1) / KAlign * KAlign;
        const size_t bytes = size_t(stride) * size_t(ASize.height()) + KTail;
        void* buffer = nullptr;
        {
            std::lock_guard g(FMx);
            if (bytes != FBytes) {
                for (void* b : FFree)
                    av_free(b);
                FFree.clear();
                FBytes = bytes;
            }
            if (!FFree.empty()) {
                buffer = FFree.back();
                FFree.pop_back();
            }
        }
        if (!buffer)
            buffer = av_malloc(bytes);
        if (!buffer)
            return {};
        auto* lease = new (std::nothrow) TLease{shared_from_this(), buffer, bytes};
        if (!lease) {
            av_free(buffer);
            return {};
        }
        return QImage(static_cast<uchar*>(buffer), ASize.width(), ASize.height(), stride, QImage::Format_RGB32,
                      &TImagePool::Release, lease);
    }

private:
    struct TLease
    {
        std::shared_ptr<TImagePool> Pool;
        void* Buffer;
        size_t Bytes;
    };

    static void Release(void* ALease)
    {
        std::unique_ptr<TLease> lease(static_cast<TLease*>(ALease));
        TImagePool& pool = *lease->Pool;
        {
            std::lock_guard g(pool.FMx);
            if (lease->Bytes == pool.FBytes && pool.FFree.size() < KKept) {
                pool.FFree.push_back(lease->Buffer);
                return;
            }
        }
        av_free(lease->Buffer);
    }

    static constexpr size_t KKept = 2; // enough for a steady flow; after a seek the rest are freed
    std::mutex FMx;
    size_t FBytes = 0;        // of the buffers kept; guarded by FMx
    std::vector<void*> FFree; // guarded by FMx
};

int64_t ToMs(int64_t ATs, AVRational ATb)
{
    if (ATs == AV_NOPTS_VALUE)
        return -1;
    return av_rescale_q(ATs, ATb, AVRational{1, 1000});
}

// The container opened as a plain file: no protocol but "file" is allowed, whatever the name looks like.
TFormatPtr OpenContainer(const QString& APath, int* AError)
{
    const QFileInfo fi(APath);
    if (!fi.isFile()) {
        *AError = vidErrOpen;
        return nullptr;
    }
    const QByteArray url = "file:" + fi.absoluteFilePath().toUtf8();
    AVFormatContext* fmt = nullptr;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    const int r = avformat_open_input(&fmt, url.constData(), nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        *AError = vidErrOpen;
        return nullptr;
    }
    TFormatPtr f(fmt);
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        *AError = vidErrOpen;
        return nullptr;
    }
    return f;
}

int FindPicture(AVFormatContext* AFmt, const AVCodec** ACodec)
{
    const int idx = av_find_best_stream(AFmt, AVMEDIA_TYPE_VIDEO, -1, -1, ACodec, 0);
    if (idx >= 0 && (AFmt->streams[idx]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return -1; // a cover picture is not a video
    return idx;
}

void Describe(AVFormatContext* AFmt, int AVideo, TVidProbe* AInfo)
{
    const int audio = av_find_best_stream(AFmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AInfo->HasAudio = audio >= 0;
    AInfo->HasVideo = AVideo >= 0;
    if (AVideo >= 0) {
        AVStream* s = AFmt->streams[AVideo];
        AInfo->Width = s->codecpar->width;
        AInfo->Height = s->codecpar->height;
        const AVRational sar = av_guess_sample_aspect_ratio(AFmt, s, nullptr);
        AInfo->SampleAspect = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
        AInfo->VideoMs = ToMs(s->duration, s->time_base);
        const AVRational fps = av_guess_frame_rate(AFmt, s, nullptr);
        if (fps.num > 0 && fps.den > 0)
            AInfo->FrameMs = 1000.0 / av_q2d(fps);
    }
    if (audio >= 0)
        AInfo->AudioMs = ToMs(AFmt->streams[audio]->duration, AFmt->streams[audio]->time_base);
    const int64_t own = AFmt->duration != AV_NOPTS_VALUE ? AFmt->duration / 1000 : -1;
    AInfo->ContainerMs = std::max({own, AInfo->VideoMs, AInfo->AudioMs});
}

} // namespace

bool VidProbeFile(const QString& APath, TVidProbe* AInfo, int* AError)
{
    int error = vidOk;
    TFormatPtr fmt = OpenContainer(APath, &error);
    if (AError)
        *AError = error;
    if (!fmt)
        return false;
    const AVCodec* codec = nullptr;
    *AInfo = TVidProbe();
    Describe(fmt.get(), FindPicture(fmt.get(), &codec), AInfo);
    return true;
}

struct TVidDecoder::TImpl
{
    ~TImpl()
    {
        StopWorkerThread(Mx, Stop, Cv, Thread);
        sws_freeContext(Sws);
        sws_freeContext(Resize);
        av_frame_free(&Resized);
        avcodec_free_context(&Dec);
    }

    void Run();
    bool ReceiveFrame(AVFrame* AFrame, AVPacket* APacket); // false at the end or on an error
    void Enqueue(AVFrame* AFrame, int64_t APts, uint64_t AGeneration);
    // AFrame at ASize in its own pixel format (null: not possible, convert and scale in one step).
    const AVFrame* ResizeFrame(const AVFrame* AFrame, QSize ASize);

    TFormatPtr Fmt;
    AVCodecContext* Dec = nullptr;
    int VIdx = -1;
    AVRational Tb{1, 1000};
    int64_t ZeroMs = 0; // the container's start
    std::shared_ptr<TImagePool> Images = std::make_shared<TImagePool>();
    SwsContext* Sws = nullptr;    // to RGB32, at the frame's size once Resize has run
    SwsContext* Resize = nullptr; // to the target size in the frame's own format, when it can be written
    AVFrame* Resized = nullptr;   // Resize's output, kept from frame to frame
    TVidProbe Info;
    size_t Cap = 6;
    bool Draining = false; // the thread only

    std::thread Thread;
    mutable std::mutex Mx;
    std::condition_variable Cv;
    std::deque<TVidFrame> Queue; // guarded by Mx
    bool Stop = false;           // guarded by Mx
    int64_t SeekTo = -1;         // guarded by Mx: a seek the thread has yet to make
    uint64_t Generation = 0;     // guarded by Mx: raised by every seek; frames of an older one are not queued
    bool Eof = false;            // guarded by Mx
    QSize Target;                // guarded by Mx
    std::atomic<int64_t> Clock{-1};
    std::atomic<int64_t> Dropped{0}, Late{0}, Decoded{0};
};

TVidDecoder::TVidDecoder() : F(std::make_unique<TImpl>()) {}

TVidDecoder::~TVidDecoder() = default;

std::unique_ptr<TVidDecoder> TVidDecoder::Open(const QString& APath, int* AError, int AQueueFrames)
{
    int error = vidOk;
    TFormatPtr fmt = OpenContainer(APath, &error);
    if (!fmt) {
        *AError = error;
        return nullptr;
    }
    std::unique_ptr<TVidDecoder> d(new TVidDecoder());
    TImpl& f = *d->F;
    f.Cap = size_t(std::max(2, AQueueFrames));
    const AVCodec* codec = nullptr;
    f.VIdx = FindPicture(fmt.get(), &codec);
    Describe(fmt.get(), f.VIdx, &f.Info);
    f.ZeroMs = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time / 1000 : 0;
    if (f.VIdx >= 0) {
        AVStream* s = fmt->streams[f.VIdx];
        f.Tb = s->time_base;
        // Only the picture is read here: the sound has its own decoder in the sound library.
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            if (int(i) != f.VIdx)
                fmt->streams[i]->discard = AVDISCARD_ALL;
        if (!codec) {
            *AError = vidErrCodec;
            return nullptr;
        }
        f.Dec = avcodec_alloc_context3(codec);
        if (!f.Dec || avcodec_parameters_to_context(f.Dec, s->codecpar) < 0) {
            *AError = vidErrCodec;
            return nullptr;
        }
        f.Dec->thread_count = 0; // as many as the codec finds useful
        f.Dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (avcodec_open2(f.Dec, codec, nullptr) < 0) {
            *AError = vidErrCodec;
            return nullptr;
        }
        if (f.Dec->pix_fmt != AV_PIX_FMT_NONE && !sws_isSupportedInput(f.Dec->pix_fmt)) {
            *AError = vidErrScale;
            return nullptr;
        }
    }
    f.Fmt = std::move(fmt);
    *AError = vidOk;
    return d;
}

const TVidProbe& TVidDecoder::Info() const
{
    return F->Info;
}

bool TVidDecoder::Start()
{
    if (F->VIdx < 0 || F->Thread.joinable())
        return true;
    try {
        F->Thread = std::thread([this] {
            TThread::NameThreadForDebugging(QStringLiteral("VideoDecode"));
            F->Run();
        });
    } catch (...) {
        return false;
    }
    return true;
}

bool TVidDecoder::PrerollReady() const
{
    std::lock_guard lk(F->Mx);
    return F->VIdx < 0 || F->Eof || F->Stop || F->Queue.size() >= F->Cap;
}

void TVidDecoder::SetTargetSize(QSize ASize)
{
    std::lock_guard g(F->Mx);
    F->Target = ASize;
}

void TVidDecoder::Seek(int64_t AMs)
{
    {
        std::lock_guard g(F->Mx);
        F->Queue.clear();
        F->SeekTo = std::max<int64_t>(0, AMs);
        F->Generation++;
        F->Eof = false;
    }
    F->Clock = -1;
    F->Cv.notify_all();
}

bool TVidDecoder::TakeDue(int64_t AMs, TVidFrame* AFrame)
{
    F->Clock = AMs;
    bool found = false;
    {
        std::lock_guard g(F->Mx);
        while (!F->Queue.empty() && F->Queue.front().PtsMs <= AMs) {
            if (found)
                F->Dropped++;
            *AFrame = std::move(F->Queue.front());
            F->Queue.pop_front();
            found = true;
        }
    }
    if (found)
        F->Cv.notify_all();
    return found;
}

bool TVidDecoder::TakeNext(TVidFrame* AFrame)
{
    {
        std::lock_guard g(F->Mx);
        if (F->Queue.empty())
            return false;
        *AFrame = std::move(F->Queue.front());
        F->Queue.pop_front();
    }
    F->Cv.notify_all();
    return true;
}

bool TVidDecoder::HasFrameAfter(int64_t AMs) const
{
    std::lock_guard g(F->Mx);
    if (F->VIdx < 0 || (F->Eof && F->SeekTo < 0))
        return true;
    return !F->Queue.empty() && F->Queue.back().PtsMs > AMs;
}

bool TVidDecoder::AtEnd() const
{
    std::lock_guard g(F->Mx);
    return F->VIdx < 0 || (F->Eof && F->SeekTo < 0);
}

int64_t TVidDecoder::Dropped() const
{
    return F->Dropped.load();
}

int64_t TVidDecoder::DecodedLate() const
{
    return F->Late.load();
}

int64_t TVidDecoder::Decoded() const
{
    return F->Decoded.load();
}

bool TVidDecoder::TImpl::ReceiveFrame(AVFrame* AFrame, AVPacket* APacket)
{
    for (;;) {
        const int r = avcodec_receive_frame(Dec, AFrame);
        if (r >= 0)
            return true;
        if (r != AVERROR(EAGAIN))
            return false; // the end, or a decoder that gave up
        if (Draining)
            return false;
        // Feed it the next packet of the picture.
        for (;;) {
            const int rr = av_read_frame(Fmt.get(), APacket);
            if (rr < 0) {
                Draining = true;
                avcodec_send_packet(Dec, nullptr);
                break;
            }
            if (APacket->stream_index == VIdx) {
                const int s = avcodec_send_packet(Dec, APacket);
                av_packet_unref(APacket);
                if (s < 0 && s != AVERROR(EAGAIN) && s != AVERROR_INVALIDDATA)
                    return false;
                break;
            }
            av_packet_unref(APacket);
        }
    }
}

void TVidDecoder::TImpl::Enqueue(AVFrame* AFrame, int64_t APts, uint64_t AGeneration)
{
    QSize size;
    {
        std::lock_guard g(Mx);
        size = Target;
    }
    if (size.isEmpty())
        size = QSize(AFrame->width, AFrame->height);
    // Scaled in the frame's own format first and then converted at the target size: the
    // library converts YUV to RGB with its vector code only where it does not scale too.
    const AVFrame* src = size == QSize(AFrame->width, AFrame->height) ? AFrame : ResizeFrame(AFrame, size);
    if (!src)
        src = AFrame;
    Sws = sws_getCachedContext(Sws, src->width, src->height, AVPixelFormat(src->format), size.width(), size.height(),
                               AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!Sws)
        return;
    TVidFrame out;
    out.PtsMs = APts;
    out.Image = Images->Take(size);
    if (out.Image.isNull())
        return;
    uint8_t* dst[4] = {out.Image.bits(), nullptr, nullptr, nullptr};
    const int stride[4] = {int(out.Image.bytesPerLine()), 0, 0, 0};
    sws_scale(Sws, src->data, src->linesize, 0, src->height, dst, stride);
    {
        std::lock_guard g(Mx);
        if (Generation == AGeneration && SeekTo < 0)
            Queue.push_back(std::move(out));
    }
    Cv.notify_all(); // a pre-roll may be waiting
}

const AVFrame* TVidDecoder::TImpl::ResizeFrame(const AVFrame* AFrame, QSize ASize)
{
    const auto format = AVPixelFormat(AFrame->format);
    if (!sws_isSupportedOutput(format))
        return nullptr;
    if (!Resized)
        Resized = av_frame_alloc();
    if (!Resized)
        return nullptr;
    if (Resized->width != ASize.width() || Resized->height != ASize.height() || Resized->format != AFrame->format) {
        av_frame_unref(Resized);
        Resized->width = ASize.width();
        Resized->height = ASize.height();
        Resized->format = AFrame->format;
        if (av_frame_get_buffer(Resized, 0) < 0) {
            av_frame_unref(Resized);
            return nullptr;
        }
    }
    Resize = sws_getCachedContext(Resize, AFrame->width, AFrame->height, format, ASize.width(), ASize.height(), format,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!Resize)
        return nullptr;
    sws_scale(Resize, AFrame->data, AFrame->linesize, 0, AFrame->height, Resized->data, Resized->linesize);
    return Resized;
}

void TVidDecoder::TImpl::Run()
{
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVFrame* held = av_frame_alloc(); // after a seek: the newest frame not after the target
    int64_t heldPts = -1;
    int64_t skipUntil = -1;
    uint64_t generation = 0;
    for (;;) {
        int64_t seekTo = -1;
        {
            std::unique_lock lk(Mx);
            Cv.wait(lk, [this] { return Stop || SeekTo >= 0 || (!Eof && Queue.size() < Cap); });
            if (Stop)
                break;
            if (SeekTo >= 0) {
                seekTo = std::exchange(SeekTo, -1);
                generation = Generation;
            }
            generation = Generation;
        }
        if (seekTo >= 0) {
            const int64_t ts = av_rescale_q(seekTo + ZeroMs, AVRational{1, 1000}, Tb);
            av_seek_frame(Fmt.get(), VIdx, ts, AVSEEK_FLAG_BACKWARD);
            avcodec_flush_buffers(Dec);
            Draining = false;
            av_frame_unref(held);
            heldPts = -1;
            skipUntil = seekTo;
            continue;
        }
        if (!ReceiveFrame(frame, pkt)) {
            if (heldPts >= 0) // the target lies in the last frame
                Enqueue(held, heldPts, generation);
            av_frame_unref(held);
            heldPts = -1;
            skipUntil = -1;
            {
                std::lock_guard g(Mx);
                if (Generation == generation && SeekTo < 0)
                    Eof = true;
            }
            Cv.notify_all();
            continue;
        }
        Decoded++;
        const int64_t pts = ToMs(frame->best_effort_timestamp, Tb) - ZeroMs;
        if (skipUntil >= 0) {
            if (pts <= skipUntil) {
                av_frame_unref(held);
                av_frame_move_ref(held, frame);
                heldPts = pts;
                continue;
            }
            if (heldPts >= 0)
                Enqueue(held, heldPts, generation);
            av_frame_unref(held);
            heldPts = -1;
            skipUntil = -1;
        }
        // Already past when it would show: not worth scaling.
        const int64_t clock = Clock.load();
        if (clock >= 0 && double(pts) + Info.FrameMs <= double(clock)) {
            Dropped++;
            Late++;
            av_frame_unref(frame);
            continue;
        }
        Enqueue(frame, pts, generation);
        av_frame_unref(frame);
    }
    av_frame_free(&held);
    av_frame_free(&frame);
    av_packet_free(&pkt);
}
