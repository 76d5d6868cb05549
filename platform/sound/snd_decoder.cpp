#include "platform/sound/snd_decoder.h"

#include "platform/sound/snd_decoder_source.h"
#include "platform/sound/snd_errors.h"
#include "platform/sound/snd_log.h"
#include "platform/sound/snd_sampleconv.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr int kIoBufferSize = 64 * 1024;
// Packets decoded and thrown away before the target after an index seek: enough
// for the MP3 bit reservoir and every decoder's overlap to be rebuilt exactly.
constexpr int kWarmUpPackets = 16;
constexpr int kOvershoot = -1000; // internal: a seek landed past its target

// Demuxers whose timestamps are counted from the start rather than read from
// the file; after a jump they are guesses, so positions come from the index.
bool HasCountedTimestamps(const char* name)
{
    static const char* const names[] = {"mp3", "aac", "ac3", "eac3", "dts", "loas", "truehd", "mlp", "mpc"};
    for (const char* n : names)
        if (strcmp(name, n) == 0)
            return true;
    return false;
}

int StreamTypeOf(const AVCodecParameters* p, const AVInputFormat* f)
{
    const bool ogg = strcmp(f->name, "ogg") == 0;
    switch (p->codec_id) {
    case AV_CODEC_ID_MP1:
        return sndCTypeMp1;
    case AV_CODEC_ID_MP2:
        return sndCTypeMp2;
    case AV_CODEC_ID_MP3:
        return sndCTypeMp3;
    case AV_CODEC_ID_VORBIS:
        return sndCTypeOgg;
    case AV_CODEC_ID_OPUS:
        return sndCTypeOpus;
    case AV_CODEC_ID_FLAC:
        return ogg ? sndCTypeOggFlac : sndCTypeFlac;
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM:
        return sndCTypeAac;
    case AV_CODEC_ID_ALAC:
        return sndCTypeAlac;
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
    case AV_CODEC_ID_WMAPRO:
    case AV_CODEC_ID_WMALOSSLESS:
    case AV_CODEC_ID_WMAVOICE:
        return sndCTypeWma;
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
        return sndCTypeAc3;
    case AV_CODEC_ID_APE:
        return sndCTypeApe;
    case AV_CODEC_ID_WAVPACK:
        return sndCTypeWavPack;
    default:
        break;
    }
    if (strcmp(f->name, "wav") == 0 || strcmp(f->name, "w64") == 0)
        return sndCTypeWav;
    if (strcmp(f->name, "aiff") == 0)
        return sndCTypeAiff;
    return sndCTypeOtherCodec;
}

bool CarriesVorbisComments(AVCodecID id)
{
    return id == AV_CODEC_ID_VORBIS || id == AV_CODEC_ID_OPUS || id == AV_CODEC_ID_FLAC || id == AV_CODEC_ID_SPEEX;
}

void AppendDict(QStringList& out, const AVDictionary* d)
{
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX))) {
        QString line = QString::fromUtf8(e->key) + '=' + QString::fromUtf8(e->value);
        if (!out.contains(line))
            out << line;
    }
}

// Nested opens (playlists, references to other files) are refused: a sound
// file is one file, and its contents must never make us open anything else.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

void NormaliseLayout(AVChannelLayout* dst, const AVChannelLayout* src)
{
    if (src->order == AV_CHANNEL_ORDER_NATIVE)
        av_channel_layout_copy(dst, src);
    else
        av_channel_layout_default(dst, src->nb_channels);
}

bool LooksLikePlaylist(const QByteArray& contentType, const QString& url)
{
    static const char* const types[] = {"audio/x-scpls", "audio/scpls", "audio/mpegurl", "audio/x-mpegurl",
                                        "application/pls+xml"};
    for (const char* t : types)
        if (contentType.startsWith(t))
            return true;
    QString path = QUrl(url).path().toLower();
    return path.endsWith(".pls") || path.endsWith(".m3u");
}

} // namespace

// A PLS line is "key=value" with a key of letters and digits ("File1", "Title1",
// "NumberOfEntries"); anything else is an M3U entry, "=" or not (".../stream?sid=1").
QString FirstPlaylistEntry(const QByteArray& body, const QString& base)
{
    static const QRegularExpression plsKey(QStringLiteral("^([A-Za-z]+)[0-9]*\\s*=(.*)$"));
    const QList<QByteArray> lines = body.split('\n');
    for (QByteArray raw : lines) {
        raw = raw.trimmed();
        if (raw.isEmpty() || raw.startsWith('#') || raw.startsWith('['))
            continue;
        QString line = QString::fromUtf8(raw);
        if (const QRegularExpressionMatch m = plsKey.match(line); m.hasMatch()) {
            if (m.captured(1).compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
                continue; // other .pls keys
            line = m.captured(2).trimmed();
        }
        QUrl u = QUrl(base).resolved(QUrl(line));
        QString scheme = u.scheme().toLower();
        if (scheme == "http" || scheme == "https")
            return u.toString();
    }
    return {};
}

struct TIndexEntry
{
    int64_t Pos;       // byte position of the packet (-1 unknown; shared by all packets of an Ogg page)
    int64_t Pts;       // its timestamp on a straight read from the start
    int64_t OutBefore; // frames decoded before this packet
    uint64_t Key;      // PacketKey
};

// Recognises a packet again after a jump: its position, size and contents. The prescan keys every
// packet of the file, so the contents are hashed eight bytes at a time rather than by a bytewise CRC;
// keys that collide only mark their packets as no anchor, never a wrong one.
uint64_t PacketKey(const AVPacket* p)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(uint64_t(p->pos));
    mix(uint64_t(p->size));
    const uint8_t* d = p->data;
    size_t n = p->data ? size_t(p->size) : 0;
    uint64_t acc = 0x9E3779B97F4A7C15ull;
    for (; n >= 8; n -= 8, d += 8) {
        uint64_t w;
        std::memcpy(&w, d, 8);
        acc = (acc ^ w) * 0xFF51AFD7ED558CCDull;
        acc ^= acc >> 29;
    }
    uint64_t tail = 0;
    if (n > 0)
        std::memcpy(&tail, d, n);
    mix(acc ^ tail);
    return h;
}

struct TSndDecoder::TImpl
{
    std::unique_ptr<TSndByteSource> Src;
    TSndNetSource* Net = nullptr;
    bool SrcSeekable = false;
    int64_t SrcSize = -1; // read once: the getters run on other threads
    QByteArray NameHint;
    QString LogName;                  // the file or address as the log names it
    std::atomic<bool> Logged{false}; // libav's complaints about this stream go to the log once
    bool Mono = false;

    AVIOContext* Io = nullptr;
    AVFormatContext* Fmt = nullptr;
    AVCodecContext* Dec = nullptr;
    SwrContext* Swr = nullptr;
    AVPacket* Pkt = nullptr;
    AVFrame* Frame = nullptr;
    int StreamIndex = -1;
    AVRational Tb{1, 1};
    std::atomic<int64_t> IoPos{0};
    // Of a network stream: the bytes the demuxer has taken, without those read ahead into the
    // I/O buffer, which count as buffered. Written by the decoding thread.
    std::atomic<int64_t> DemuxPos{0};
    std::atomic<bool> Aborted{false};

    TSndDecoderInfo Info;
    AVChannelLayout OutLayout{};
    AVChannelLayout SwrInLayout{};
    int SwrInRate = 0;
    int SwrInFormat = -1;

    // Decoded, converted frames not yet returned: [PendingOff, PendingEnd) in frames. Held: they are those
    // of Frame itself, kept decoded and converted only as Read takes them (no copy through Pending).
    std::vector<float> Pending;
    int64_t PendingOff = 0, PendingEnd = 0;
    bool Held = false;
    // Read's own buffer, when Pending is empty: a frame that fits is converted into it, saving a copy.
    float* Direct = nullptr;
    int64_t DirectFrames = 0, DirectGot = 0;
    bool DirectUsed = false;
    int64_t Position = 0;  // next frame Read returns
    int64_t DecodePos = 0; // frame index of the next decoded sample
    bool PosKnown = true;
    int64_t SeekTarget = -1;
    bool DemuxEof = false;
    bool Ended = false;
    int64_t FirstPts = AV_NOPTS_VALUE;
    bool FirstPtsSet = false;

    // Packet bookkeeping for the prescan index and index seeks.
    int64_t CurPkt = -1;
    bool PktKnown = true;
    int64_t WarmUntilPkt = -1;
    int64_t FedSinceSeek = 0, FedBeforeAnchor = 0, AnchorPkt = -1;
    bool StripSkip = false;
    bool Recording = false;
    int64_t RecordedOut = 0;
    bool Prescanned = false;
    bool IndexSeek = false;
    bool ByteSeek = false; // index positions are unique: jump to the exact packet
    // Index positions are known and never fall (an Ogg page's packets share its position): the first
    // packet read at a new position after a jump is the first of that position in the index.
    bool PosGroups = false;
    int64_t LastPktPos = -1; // of the last packet read since a jump
    std::vector<TIndexEntry> Index;
    std::vector<std::pair<uint64_t, int64_t>> Keys; // sorted; index -1 = the key is not unique

    mutable std::mutex TagLock;
    QStringList FileTags, OggTags;
    std::function<void(TSndTagKind)> MetaCb;
    bool OggChanged = false;

    ~TImpl()
    {
        if (Net)
            Net->Abort();
        CloseContainer();
        av_packet_free(&Pkt);
        av_frame_free(&Frame);
        av_channel_layout_uninit(&OutLayout);
        av_channel_layout_uninit(&SwrInLayout);
    }

    // ---- I/O callbacks

    static int ReadCb(void* opaque, uint8_t* buf, int size)
    {
        auto* self = static_cast<TImpl*>(opaque);
        if (self->Aborted)
            return AVERROR_EXIT;
        int n = self->Src->Read(buf, size);
        if (n < 0)
            return AVERROR(EIO);
        if (n == 0)
            return AVERROR_EOF;
        self->IoPos += n;
        return n;
    }

    static int64_t SeekCb(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<TImpl*>(opaque);
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE)
            return self->Src->Size();
        int64_t pos;
        switch (whence) {
        case SEEK_SET:
            pos = offset;
            break;
        case SEEK_CUR:
            pos = self->IoPos + offset;
            break;
        case SEEK_END: {
            int64_t size = self->Src->Size();
            if (size < 0)
                return -1;
            pos = size + offset;
            break;
        }
        default:
            return -1;
        }
        if (pos < 0 || !self->Src->Seek(pos))
            return -1;
        self->IoPos = pos;
        return pos;
    }

    void NoteDemuxPos()
    {
        if (Net && Fmt && Fmt->pb)
            DemuxPos = std::max<int64_t>(0, avio_tell(Fmt->pb));
    }

    static int InterruptCb(void* opaque) { return static_cast<TImpl*>(opaque)->Aborted ? 1 : 0; }

    // ---- container and codec

    void CloseContainer()
    {
        swr_free(&Swr);
        avcodec_free_context(&Dec);
        if (Fmt)
            avformat_close_input(&Fmt);
        if (Io) {
            av_freep(&Io->buffer);
            avio_context_free(&Io);
        }
        StreamIndex = -1;
    }

    bool OpenContainer(int* error)
    {
        *error = sndErrFileForm;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
        if (!buffer) {
            *error = sndErrMem;
            return false;
        }
        Io = avio_alloc_context(buffer, kIoBufferSize, 0, this, ReadCb, nullptr, SrcSeekable ? SeekCb : nullptr);
        if (!Io) {
            av_free(buffer);
            *error = sndErrMem;
            return false;
        }
        Io->seekable = SrcSeekable ? AVIO_SEEKABLE_NORMAL : 0;
        Fmt = avformat_alloc_context();
        if (!Fmt) {
            *error = sndErrMem;
            return false;
        }
        Fmt->pb = Io;
        Fmt->opaque = this; // for AvLog
        Fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
        Fmt->interrupt_callback = {InterruptCb, this};
        Fmt->io_open = RefuseNestedOpen;
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "protocol_whitelist", "file", 0);
        if (!SrcSeekable) {
            // A live stream should start within a second or two of audio, not after megabytes of probing.
            av_dict_set(&opts, "probesize", "65536", 0);
            av_dict_set(&opts, "analyzeduration", "1000000", 0);
        }
        if (Net && Net->ContentLength() < 0) {
            // A live mount: the format is told from half of the server's usual 64 KiB burst. Joined
            // mid-stream, MP3 scores high only after 200 frames, which would wait seconds of real time.
            av_dict_set(&opts, "formatprobesize", "32768", 0);
        }
        int r = avformat_open_input(&Fmt, NameHint.constData(), nullptr, &opts);
        av_dict_free(&opts);
        if (r < 0) { // Fmt is freed by the failed call
            if (Aborted)
                *error = sndErrEnded;
            return false;
        }
        if (avformat_find_stream_info(Fmt, nullptr) < 0)
            return false;
        const AVCodec* codec = nullptr;
        StreamIndex = av_find_best_stream(Fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (StreamIndex == AVERROR_DECODER_NOT_FOUND) {
            *error = sndErrCodec;
            return false;
        }
        if (StreamIndex < 0) {
            *error = sndErrNotAudio;
            return false;
        }
        // The float MPEG decoders add no dither, so a decode after a jump equals a straight one.
        if (codec->id == AV_CODEC_ID_MP1 || codec->id == AV_CODEC_ID_MP2 || codec->id == AV_CODEC_ID_MP3) {
            const char* name = codec->id == AV_CODEC_ID_MP1   ? "mp1float"
                               : codec->id == AV_CODEC_ID_MP2 ? "mp2float"
                                                              : "mp3float";
            if (const AVCodec* f = avcodec_find_decoder_by_name(name))
                codec = f;
        }
        for (unsigned i = 0; i < Fmt->nb_streams; ++i)
            Fmt->streams[i]->discard = int(i) == StreamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        AVStream* st = Fmt->streams[StreamIndex];
        st->event_flags = 0;
        Tb = st->time_base;
        Dec = avcodec_alloc_context3(codec);
        if (!Dec || avcodec_parameters_to_context(Dec, st->codecpar) < 0) {
            *error = sndErrMem;
            return false;
        }
        Dec->pkt_timebase = st->time_base;
        Dec->opaque = this; // for AvLog
        if (avcodec_open2(Dec, codec, nullptr) < 0) {
            *error = sndErrCodec;
            return false;
        }
        if (Dec->sample_rate <= 0 || Dec->ch_layout.nb_channels <= 0) {
            *error = sndErrFormat;
            return false;
        }
        ResetDecodeState();
        *error = sndOk;
        return true;
    }

    void DropPending()
    {
        Pending.clear();
        PendingOff = PendingEnd = 0;
        if (Held)
            av_frame_unref(Frame);
        Held = false;
    }

    void ResetDecodeState()
    {
        DropPending();
        DemuxEof = false;
        Ended = false;
        CurPkt = -1;
        PktKnown = true;
        WarmUntilPkt = -1;
        StripSkip = false;
        SeekTarget = -1;
        swr_free(&Swr);
    }

    // Back to the first byte with a fresh demuxer and decoder: the exact state of a first open.
    bool Restart()
    {
        if (!SrcSeekable)
            return false;
        CloseContainer();
        if (!Src->Seek(0)) {
            DropPending();
            Ended = true;
            return false;
        }
        IoPos = 0;
        int error;
        if (!OpenContainer(&error)) {
            // The source changed under us: nothing more can be read.
            CloseContainer();
            DropPending();
            Ended = true;
            return false;
        }
        DecodePos = 0;
        PosKnown = true;
        return true;
    }

    // ---- decoding

    void OnPacket()
    {
        if (Recording) {
            const uint64_t key = PacketKey(Pkt);
            Index.push_back({Pkt->pos, Pkt->pts != AV_NOPTS_VALUE ? Pkt->pts : Pkt->dts, RecordedOut, key});
            Keys.emplace_back(key, int64_t(Index.size() - 1));
        }
        ++FedSinceSeek;
        if (PktKnown) {
            ++CurPkt;
        } else {
            uint64_t key = PacketKey(Pkt);
            int64_t at = -1;
            auto it = std::lower_bound(Keys.begin(), Keys.end(), std::make_pair(key, int64_t(-1)));
            if (it != Keys.end() && it->first == key && it->second >= 0)
                at = it->second;
            // Alike packets (silence) are no anchor by their contents; the first of a new position is,
            // by its place in the index. The landing position's own packets may have been cut short.
            if (at < 0 && PosGroups && FedSinceSeek > 1 && Pkt->pos > LastPktPos) {
                auto g = std::lower_bound(Index.begin(), Index.end(), Pkt->pos,
                                          [](const TIndexEntry& e, int64_t pos) { return e.Pos < pos; });
                if (g != Index.end() && g->Pos == Pkt->pos && g->Key == key)
                    at = g - Index.begin();
            }
            LastPktPos = Pkt->pos;
            if (at >= 0) {
                CurPkt = AnchorPkt = at;
                FedBeforeAnchor = FedSinceSeek - 1;
                PktKnown = true;
            }
        }
        if (StripSkip) {
            // After a jump the demuxer's trimming hints are computed from guessed timestamps;
            // the end is cut by the prescanned length instead.
            size_t size = 0;
            uint8_t* skip = av_packet_get_side_data(Pkt, AV_PKT_DATA_SKIP_SAMPLES, &size);
            if (skip && size >= 8)
                memset(skip, 0, 8);
        }
        // New comments (a chained Ogg stream's next track) come as packet side data or a stream flag.
        QStringList tags;
        bool update = false;
        size_t size = 0;
        if (uint8_t* md = av_packet_get_side_data(Pkt, AV_PKT_DATA_METADATA_UPDATE, &size)) {
            AVDictionary* d = nullptr;
            if (av_packet_unpack_dictionary(md, size, &d) >= 0 && av_dict_count(d) > 0) {
                AppendDict(tags, d);
                update = true;
            }
            av_dict_free(&d);
        }
        AVStream* st = Fmt->streams[StreamIndex];
        if (!update && (st->event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED)) {
            AppendDict(tags, st->metadata);
            update = true;
        }
        st->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
        if (update) {
            std::lock_guard<std::mutex> g(TagLock);
            if (tags != FileTags) {
                FileTags = tags;
                if (CarriesVorbisComments(Dec->codec_id)) {
                    OggTags = tags;
                    if (!Recording)
                        OggChanged = true;
                }
            }
        }
    }

    // 1: a frame in Frame; 0: no more; < 0: -TSndError.
    int ReceiveFrame()
    {
        for (;;) {
            int r = avcodec_receive_frame(Dec, Frame);
            if (r >= 0)
                return 1;
            if (r == AVERROR_EOF)
                return 0;
            // Any other decoder complaint: feed the next packet, as the decoder resyncs itself.
            if (DemuxEof)
                return 0;
            r = av_read_frame(Fmt, Pkt);
            if (r == AVERROR(EAGAIN))
                continue;
            if (r < 0) {
                if (Aborted)
                    return 0;
                DemuxEof = true;
                avcodec_send_packet(Dec, nullptr);
                continue;
            }
            if (Pkt->stream_index != StreamIndex) {
                av_packet_unref(Pkt);
                continue;
            }
            OnPacket();
            avcodec_send_packet(Dec, Pkt); // a damaged packet is skipped
            av_packet_unref(Pkt);
        }
    }

    int64_t FramesFromPts(int64_t pts) const
    {
        int64_t first = FirstPts == AV_NOPTS_VALUE ? 0 : FirstPts;
        return av_rescale_q_rnd(pts - first, Tb, AVRational{1, Info.SampleRate}, AV_ROUND_NEAR_INF);
    }

    int64_t PtsFromFrames(int64_t frames) const
    {
        int64_t first = FirstPts == AV_NOPTS_VALUE ? 0 : FirstPts;
        return first + av_rescale_q(frames, AVRational{1, Info.SampleRate}, Tb);
    }

    // Converts Frame straight into Direct when it holds the whole frame's output, else into Pending or (Held)
    // not yet. Answers the frames, < 0 on error; DirectUsed and Held say where they are.
    int Convert()
    {
        DirectUsed = false;
        Held = false;
        AVChannelLayout in{};
        NormaliseLayout(&in, &Frame->ch_layout);
        const bool plain = Frame->sample_rate == Info.SampleRate && IsPlainSampleFormat(Frame->format) &&
                           av_channel_layout_compare(&in, &OutLayout) == 0;
        if (plain) {
            swr_free(&Swr); // as on any change of the input: what a converter held is dropped
        } else if (!Swr || av_channel_layout_compare(&in, &SwrInLayout) != 0 || Frame->sample_rate != SwrInRate ||
                   Frame->format != SwrInFormat) {
            swr_free(&Swr);
            if (swr_alloc_set_opts2(&Swr, &OutLayout, AV_SAMPLE_FMT_FLT, Info.SampleRate, &in,
                                    AVSampleFormat(Frame->format), Frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(Swr) < 0) {
                swr_free(&Swr);
                av_channel_layout_uninit(&in);
                return -sndErrFormat;
            }
            av_channel_layout_uninit(&SwrInLayout);
            av_channel_layout_copy(&SwrInLayout, &in);
            SwrInRate = Frame->sample_rate;
            SwrInFormat = Frame->format;
        }
        av_channel_layout_uninit(&in);
        const int outCh = OutLayout.nb_channels;
        int maxOut = plain ? Frame->nb_samples : swr_get_out_samples(Swr, Frame->nb_samples);
        if (maxOut <= 0)
            return 0;
        // The caller's buffer holds Info.Channels a frame: a mono downmix needs the room of every channel first.
        float* p;
        if (Direct && maxOut <= DirectFrames && outCh == Info.Channels) {
            p = Direct;
            DirectUsed = true;
        } else if (plain && outCh == Info.Channels) {
            Held = true;
            return maxOut;
        } else {
            Pending.resize(size_t(maxOut) * size_t(outCh));
            p = Pending.data();
        }
        int n = maxOut;
        if (plain) {
            ConvertPlainSamples(Frame, outCh, 0, n, p);
        } else {
            auto* out = reinterpret_cast<uint8_t*>(p);
            n = swr_convert(Swr, &out, maxOut, const_cast<const uint8_t**>(Frame->extended_data), Frame->nb_samples);
        }
        if (n <= 0)
            return n < 0 ? -sndErrFormat : 0;
        if (Mono && outCh > 1) {
            const float scale = 1.0f / float(outCh);
            for (int i = 0; i < n; ++i) {
                float sum = 0;
                for (int c = 0; c < outCh; ++c)
                    sum += p[size_t(i) * outCh + c];
                p[i] = sum * scale;
            }
        }
        return n;
    }

    // Decodes until some frames are pending. 1: pending; 2: DirectGot frames written to Direct (see Read);
    // 0: ended; < 0: -TSndError or kOvershoot.
    int Produce()
    {
        PendingOff = PendingEnd = 0;
        if (!Dec)
            Ended = true;
        while (!Ended) {
            int r = ReceiveFrame();
            if (r < 0)
                return r;
            if (r == 0) {
                Ended = true;
                break;
            }
            int64_t pts = Frame->pts != AV_NOPTS_VALUE ? Frame->pts : Frame->best_effort_timestamp;
            if (!FirstPtsSet) {
                FirstPts = pts;
                FirstPtsSet = true;
            }
            if (WarmUntilPkt >= 0) {
                if (!PktKnown || CurPkt < WarmUntilPkt) {
                    av_frame_unref(Frame);
                    continue;
                }
                // Landed too late: fewer packets than the warm-up went into the decoder before the target's.
                if (AnchorPkt > WarmUntilPkt || FedBeforeAnchor + (WarmUntilPkt - AnchorPkt) < kWarmUpPackets) {
                    av_frame_unref(Frame);
                    return kOvershoot;
                }
                DecodePos = Index[size_t(CurPkt)].OutBefore;
                PosKnown = true;
                WarmUntilPkt = -1;
                if (SeekTarget >= 0 && DecodePos > SeekTarget) {
                    av_frame_unref(Frame);
                    return kOvershoot;
                }
            } else if (!PosKnown) {
                if (pts == AV_NOPTS_VALUE) {
                    av_frame_unref(Frame);
                    continue;
                }
                DecodePos = FramesFromPts(pts);
                PosKnown = true;
                if (SeekTarget >= 0 && DecodePos > SeekTarget) {
                    av_frame_unref(Frame);
                    return kOvershoot;
                }
            }
            // Only a straight decode goes to the caller's buffer: a seek's landing skips into its frame.
            const bool direct = Direct && SeekTarget < 0;
            float* const keep = Direct;
            if (!direct)
                Direct = nullptr;
            int n = Convert();
            Direct = keep;
            if (!Held)
                av_frame_unref(Frame);
            if (n < 0)
                return n;
            int64_t start = DecodePos;
            DecodePos += n;
            int64_t skip = 0;
            if (SeekTarget >= 0) {
                if (DecodePos <= SeekTarget)
                    continue;
                skip = std::max<int64_t>(0, SeekTarget - start);
                SeekTarget = -1;
            }
            int64_t avail = n - skip;
            if (Prescanned) {
                int64_t left = Info.LengthFrames - (start + skip);
                if (left <= 0) {
                    Ended = true;
                    break;
                }
                avail = std::min(avail, left);
            }
            if (avail <= 0)
                continue;
            if (DirectUsed) {
                DirectGot = avail;
                return 2;
            }
            PendingOff = skip;
            PendingEnd = skip + avail;
            return 1;
        }
        return 0;
    }

    // ---- prescan: decode everything once for the exact length and the packet index

    bool RunPrescan(int* error)
    {
        Index.clear();
        Keys.clear();
        Recording = true;
        RecordedOut = 0;
        for (;;) {
            int r = ReceiveFrame();
            if (r < 0 || Aborted) {
                Recording = false;
                *error = r < 0 ? -r : sndErrEnded;
                return false;
            }
            if (r == 0)
                break;
            if (!FirstPtsSet) {
                FirstPts = Frame->pts != AV_NOPTS_VALUE ? Frame->pts : Frame->best_effort_timestamp;
                FirstPtsSet = true;
            }
            int64_t n = Frame->nb_samples;
            if (Frame->sample_rate != Info.SampleRate && Frame->sample_rate > 0)
                n = av_rescale(n, Info.SampleRate, Frame->sample_rate);
            RecordedOut += n;
            av_frame_unref(Frame);
        }
        Recording = false;
        Info.LengthFrames = RecordedOut;
        Prescanned = true;

        // Timestamps finer than a sample and read from the file: a timestamp seek is exact and cheaper.
        // Ogg's are not trusted: after a backward jump FFmpeg may date a page's first packets by its end.
        const char* name = Fmt->iformat->name;
        bool exactTs =
            !HasCountedTimestamps(name) && strcmp(name, "ogg") != 0 && Tb.num == 1 && Tb.den % Info.SampleRate == 0;
        IndexSeek = !exactTs && !Index.empty();
        ByteSeek = IndexSeek && !(Fmt->iformat->flags & AVFMT_NO_BYTE_SEEK);
        for (size_t i = 0; ByteSeek && i < Index.size(); ++i)
            ByteSeek = Index[i].Pos >= 0 && (i == 0 || Index[i].Pos > Index[i - 1].Pos);
        PosGroups = IndexSeek && !ByteSeek;
        for (size_t i = 0; PosGroups && i < Index.size(); ++i)
            PosGroups = Index[i].Pos >= 0 && (i == 0 || Index[i].Pos >= Index[i - 1].Pos);
        if (IndexSeek) {
            std::sort(Keys.begin(), Keys.end());
            for (size_t i = 1; i < Keys.size(); ++i)
                if (Keys[i].first == Keys[i - 1].first)
                    Keys[i].second = Keys[i - 1].second = -1; // identical packets (silence) prove nothing
        } else {
            std::vector<TIndexEntry>().swap(Index);
            std::vector<std::pair<uint64_t, int64_t>>().swap(Keys);
        }
        if (!Restart()) {
            *error = sndErrFileOpen;
            return false;
        }
        return true;
    }

    // ---- seeking

    void BeginSeek(int64_t target)
    {
        avcodec_flush_buffers(Dec);
        DropPending();
        DemuxEof = false;
        Ended = false;
        SeekTarget = target;
        swr_free(&Swr);
    }

    // Lands on target by decoding from the start.
    int SeekFromStart(int64_t target)
    {
        if (!Restart())
            return -sndErrNotFile;
        SeekTarget = target;
        return Produce();
    }

    int SeekByIndex(int64_t target)
    {
        auto it = std::upper_bound(Index.begin(), Index.end(), target,
                                   [](int64_t t, const TIndexEntry& e) { return t < e.OutBefore; });
        int64_t k = (it - Index.begin()) - 1;
        // A timestamp jump lands only near: start a little earlier and widen on a miss.
        int64_t margin = ByteSeek ? 0 : 8;
        int64_t before = k; // the next jump aims before this packet
        for (int attempt = 0; attempt < 4; ++attempt, margin = margin * 4 + 64) {
            int64_t j = std::min(k - kWarmUpPackets - margin, before - 1);
            if (j <= 0)
                break;
            int r;
            if (ByteSeek) {
                r = av_seek_frame(Fmt, -1, Index[size_t(j)].Pos, AVSEEK_FLAG_BYTE);
            } else {
                while (j > 0 && Index[size_t(j)].Pts == AV_NOPTS_VALUE)
                    --j;
                r = av_seek_frame(Fmt, StreamIndex, Index[size_t(j)].Pts, AVSEEK_FLAG_BACKWARD);
            }
            if (r < 0)
                break;
            BeginSeek(target);
            PktKnown = false;
            CurPkt = AnchorPkt = -1;
            FedSinceSeek = FedBeforeAnchor = 0;
            LastPktPos = -1;
            WarmUntilPkt = k;
            StripSkip = true;
            PosKnown = false;
            r = Produce();
            if (r == 0 && WarmUntilPkt >= 0) {
                // The end came before any packet was recognised: alike packets (silence; in Ogg, those
                // of one page share a position) are no anchor. Every packet from the landing on was fed,
                // so it was this many from the end: the next jump aims before it.
                before = std::min(before, int64_t(Index.size()) - FedSinceSeek);
                continue;
            }
            if (r != kOvershoot)
                return r;
        }
        return SeekFromStart(target);
    }

    int SeekByTime(int64_t target)
    {
        // Some demuxers (Ogg, ASF) misdate packets after jumping back from a later point;
        // from a fresh open they date them right.
        if (!Restart())
            return -sndErrNotFile;
        int64_t preroll = std::max<int64_t>(0, Dec->seek_preroll) + std::max(4096, Dec->frame_size * 2);
        for (int attempt = 0; attempt < 2; ++attempt) {
            int64_t from = std::max<int64_t>(0, target - preroll);
            if (from == 0)
                return SeekFromStart(target);
            int64_t ts = PtsFromFrames(from);
            if (av_seek_frame(Fmt, StreamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0)
                return SeekFromStart(target);
            BeginSeek(target);
            PosKnown = false;
            int r = Produce();
            // An end before a prescanned target is a miss, as is a landing past it.
            if (r != kOvershoot && !(r == 0 && Prescanned && target < Info.LengthFrames))
                return r;
            preroll += int64_t(Info.SampleRate) * 10;
        }
        return SeekFromStart(target);
    }
};

TSndDecoder::TSndDecoder(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {}

TSndDecoder::~TSndDecoder() = default;

namespace {

// libav's messages go to the library's log instead of standard error: for a stream of ours, its first
// complaint once (a damaged file makes the decoder complain about every frame); otherwise errors only.
void AvLog(void* avcl, int level, const char* fmt, va_list vl)
{
    if (level > AV_LOG_WARNING)
        return;
    TSndDecoder::TImpl* owner = nullptr;
    if (avcl) {
        const AVClass* cls = *static_cast<const AVClass* const*>(avcl);
        if (cls == avcodec_get_class())
            owner = static_cast<TSndDecoder::TImpl*>(static_cast<AVCodecContext*>(avcl)->opaque);
        else if (cls == avformat_get_class())
            owner = static_cast<TSndDecoder::TImpl*>(static_cast<AVFormatContext*>(avcl)->opaque);
    }
    if (!owner && level > AV_LOG_ERROR)
        return;
    if (owner && owner->Logged.exchange(true))
        return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &prefix);
    const QString text = QString::fromUtf8(line).trimmed();
    if (owner)
        snd::LogLine(QStringLiteral("Decoding \"%1\": %2 (further decoder messages about it are left out)")
                         .arg(owner->LogName, text));
    else
        snd::LogLine(QStringLiteral("Decoder: %1").arg(text));
}

std::unique_ptr<TSndDecoder::TImpl> MakeImpl(std::unique_ptr<TSndByteSource> src, const TSndOpenFlags& f)
{
    static std::once_flag logOnce;
    std::call_once(logOnce, [] { av_log_set_callback(AvLog); });
    auto impl = std::make_unique<TSndDecoder::TImpl>();
    impl->Src = std::move(src);
    impl->Mono = f.Mono;
    impl->Pkt = av_packet_alloc();
    impl->Frame = av_frame_alloc();
    return impl;
}

} // namespace

// Shared tail of the three openers: container, codec, info, prescan, first frame.
static bool OpenImpl(TSndDecoder::TImpl& d, const TSndOpenFlags& f, int* error)
{
    if (!d.Pkt || !d.Frame) {
        *error = sndErrMem;
        return false;
    }
    if (!d.Net)
        d.SrcSize = d.Src->Size();
    if (!d.OpenContainer(error))
        return false;
    AVStream* st = d.Fmt->streams[d.StreamIndex];
    TSndDecoderInfo& info = d.Info;
    info.SampleRate = d.Dec->sample_rate;
    NormaliseLayout(&d.OutLayout, &d.Dec->ch_layout);
    info.Channels = d.Mono ? 1 : d.OutLayout.nb_channels;
    info.Seekable = d.SrcSeekable;
    info.CType = StreamTypeOf(st->codecpar, d.Fmt->iformat);
    const AVCodecDescriptor* desc = avcodec_descriptor_get(st->codecpar->codec_id);
    info.CodecName =
        QString::fromUtf8(desc ? desc->name : "unknown") + " in " + QString::fromUtf8(d.Fmt->iformat->name);
    {
        QStringList tags;
        AppendDict(tags, d.Fmt->metadata);
        AppendDict(tags, st->metadata);
        std::lock_guard<std::mutex> g(d.TagLock);
        d.FileTags = tags;
        if (CarriesVorbisComments(st->codecpar->codec_id))
            d.OggTags = tags;
    }
    if (f.Prescan && d.SrcSeekable) {
        if (!d.RunPrescan(error))
            return false;
    } else if (st->duration > 0 && st->duration != AV_NOPTS_VALUE) {
        info.LengthFrames = av_rescale_q(st->duration, st->time_base, AVRational{1, info.SampleRate});
    } else if (d.Fmt->duration > 0 && d.Fmt->duration != AV_NOPTS_VALUE) {
        info.LengthFrames = av_rescale_q(d.Fmt->duration, AV_TIME_BASE_Q, AVRational{1, info.SampleRate});
    }
    int r = d.Produce(); // the first frame: proves the stream decodes and fixes the first timestamp
    if (r < 0) {
        *error = -r;
        return false;
    }
    if (r == 0) { // not one sample (a WAV header and no data, say): nothing to play
        *error = sndErrFileForm;
        return false;
    }
    *error = sndOk;
    return true;
}

std::unique_ptr<TSndDecoder> TSndDecoder::OpenFile(const QString& path, const TSndOpenFlags& f, int* error)
{
    int dummy;
    if (!error)
        error = &dummy;
    auto src = std::make_unique<TSndFileSource>();
    if (!src->Open(path, f.Offset, f.Length, error))
        return nullptr;
    auto impl = MakeImpl(std::move(src), f);
    impl->SrcSeekable = true;
    impl->NameHint = path.toUtf8(); // for probing by extension only; never opened by name
    impl->LogName = path;
    if (!OpenImpl(*impl, f, error))
        return nullptr;
    return std::unique_ptr<TSndDecoder>(new TSndDecoder(std::move(impl)));
}

std::unique_ptr<TSndDecoder> TSndDecoder::OpenUser(std::unique_ptr<TSndByteSource> src, const TSndOpenFlags& f,
                                                   int* error)
{
    int dummy;
    if (!error)
        error = &dummy;
    if (!src) {
        *error = sndErrIllParam;
        return nullptr;
    }
    bool seekable = src->Size() >= 0 && src->Seek(0);
    auto impl = MakeImpl(std::move(src), f);
    impl->LogName = QStringLiteral("a user stream");
    impl->SrcSeekable = seekable;
    if (!OpenImpl(*impl, f, error))
        return nullptr;
    return std::unique_ptr<TSndDecoder>(new TSndDecoder(std::move(impl)));
}

std::unique_ptr<TSndDecoder> TSndDecoder::OpenUrl(const QString& url, const TSndOpenFlags& f, const TSndUrlOptions& o,
                                                  int* error)
{
    int dummy;
    if (!error)
        error = &dummy;
    QString current = url;
    std::unique_ptr<TSndNetSource> net;
    for (int depth = 0;; ++depth) {
        net = std::make_unique<TSndNetSource>();
        if (!net->Start(current, o, error))
            return nullptr;
        if (!o.ProcessPlaylists || depth >= 3 || !LooksLikePlaylist(net->ContentType(), current))
            break;
        QByteArray body;
        char buf[4096];
        int n;
        while (body.size() < 64 * 1024 && (n = net->Read(buf, sizeof buf)) > 0)
            body.append(buf, n);
        QString next = FirstPlaylistEntry(body, current);
        if (next.isEmpty()) {
            *error = sndErrFileForm;
            return nullptr;
        }
        current = next;
    }
    TSndNetSource* raw = net.get();
    auto impl = MakeImpl(std::move(net), f);
    impl->Net = raw;
    impl->SrcSeekable = false;
    impl->NameHint = QUrl(current).path().toUtf8();
    impl->LogName = QUrl(current).toDisplayString(QUrl::RemoveUserInfo);
    TSndOpenFlags flags = f;
    flags.Prescan = false; // a stream is never read twice
    if (!OpenImpl(*impl, flags, error))
        return nullptr;
    // Size the download buffer in time, from the stream's bit rate.
    int64_t bitrate = impl->Dec->bit_rate;
    if (bitrate <= 0)
        bitrate = impl->Fmt->bit_rate;
    if (bitrate <= 0)
        bitrate = int64_t(raw->IcyBitrateKbps()) * 1000;
    if (bitrate <= 0)
        bitrate = 128000;
    raw->SetCapacity(int64_t(std::max(o.BufferMs, 100)) * bitrate / 8000);
    impl->NoteDemuxPos();
    return std::unique_ptr<TSndDecoder>(new TSndDecoder(std::move(impl)));
}

const TSndDecoderInfo& TSndDecoder::Info() const
{
    return FImpl->Info;
}

int TSndDecoder::Read(float* dst, int frames)
{
    TImpl& d = *FImpl;
    if (!dst || frames < 0)
        return -sndErrIllParam;
    const int ch = d.Info.Channels;
    int done = 0;
    int error = 0;
    while (done < frames) {
        if (d.PendingOff < d.PendingEnd) {
            int64_t n = std::min<int64_t>(frames - done, d.PendingEnd - d.PendingOff);
            if (d.Held)
                ConvertPlainSamples(d.Frame, ch, int(d.PendingOff), int(n), dst + size_t(done) * ch);
            else
                memcpy(dst + size_t(done) * ch, d.Pending.data() + size_t(d.PendingOff) * ch,
                       size_t(n) * ch * sizeof(float));
            d.PendingOff += n;
            done += int(n);
            d.Position += n;
            continue;
        }
        if (d.Ended)
            break;
        d.Direct = dst + size_t(done) * ch;
        d.DirectFrames = frames - done;
        int r = d.Produce();
        d.Direct = nullptr;
        if (r == 2) {
            done += int(d.DirectGot);
            d.Position += d.DirectGot;
            continue;
        }
        if (r < 0) {
            error = r == kOvershoot ? sndErrPosition : -r;
            d.Ended = true;
            break;
        }
        if (r == 0)
            break;
    }
    std::function<void(TSndTagKind)> cb;
    bool meta = d.Net && d.Net->TakeMetaChanged();
    bool ogg = false;
    {
        std::lock_guard<std::mutex> g(d.TagLock);
        cb = d.MetaCb;
        ogg = d.OggChanged;
        d.OggChanged = false;
    }
    if (cb && meta)
        cb(sndTagMeta);
    if (cb && ogg)
        cb(sndTagOgg);
    d.NoteDemuxPos();
    if (done == 0 && error)
        return -error;
    return done;
}

bool TSndDecoder::SeekFrame(int64_t frame)
{
    TImpl& d = *FImpl;
    if (frame < 0)
        return false;
    if (frame == d.Position && !d.Ended)
        return true;
    if (!d.SrcSeekable || !d.Dec)
        return false;
    if (d.Prescanned && frame > d.Info.LengthFrames)
        return false;
    int r;
    if (frame == 0)
        r = d.SeekFromStart(0);
    else if (d.IndexSeek)
        r = d.SeekByIndex(frame);
    else
        r = d.SeekByTime(frame);
    d.Position = frame;
    if (r < 0) {
        d.Ended = true;
        return false;
    }
    // Past the end of a stream whose length was only estimated: at the end, but not where asked.
    return r == 1 || (d.Prescanned && frame == d.Info.LengthFrames) || frame == 0;
}

int64_t TSndDecoder::PositionFrames() const
{
    return FImpl->Position;
}

QStringList TSndDecoder::Tags(TSndTagKind kind) const
{
    TImpl& d = *FImpl;
    switch (kind) {
    case sndTagHttp:
        return d.Net ? d.Net->HttpLines() : QStringList();
    case sndTagIcy:
        return d.Net ? d.Net->IcyLines() : QStringList();
    case sndTagMeta:
        return d.Net ? d.Net->MetaLines() : QStringList();
    case sndTagOgg: {
        std::lock_guard<std::mutex> g(d.TagLock);
        return d.OggTags;
    }
    case sndTagId3: {
        std::lock_guard<std::mutex> g(d.TagLock);
        return d.FileTags;
    }
    }
    return {};
}

void TSndDecoder::SetMetaCallback(std::function<void(TSndTagKind)> cb)
{
    std::lock_guard<std::mutex> g(FImpl->TagLock);
    FImpl->MetaCb = std::move(cb);
}

int64_t TSndDecoder::DownloadedBytes() const
{
    if (FImpl->Net)
        return FImpl->Net->Downloaded();
    int64_t size = FImpl->SrcSize;
    return size >= 0 ? size : FImpl->IoPos.load();
}

int64_t TSndDecoder::TotalBytes() const
{
    if (FImpl->Net)
        return FImpl->Net->ContentLength();
    return FImpl->SrcSize;
}

bool TSndDecoder::Connected() const
{
    return FImpl->Net ? FImpl->Net->Connected() : true;
}

int64_t TSndDecoder::ConsumedBytes() const
{
    return FImpl->Net ? FImpl->DemuxPos.load() : FImpl->IoPos.load();
}

int64_t TSndDecoder::BufferCapacityBytes() const
{
    return FImpl->Net ? FImpl->Net->Capacity() : FImpl->SrcSize;
}

void TSndDecoder::Abort()
{
    FImpl->Aborted = true;
    if (FImpl->Net)
        FImpl->Net->Abort();
}
