#pragma once

// FFmpeg's own decoding of a file in this process, the decoding benchmarks' reference: demux with
// libavformat, decode with libavcodec, convert to interleaved float with libswresample at the file's
// own rate (what `ffmpeg -i FILE -f null -` does, without a process's start-up). Answers the frames
// decoded, -1 on failure.
#include <QString>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

inline int64_t LibavDecodeFile(const QString& path)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return -1;
    int64_t frames = -1;
    const AVCodec* codec = nullptr;
    AVCodecContext* dec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int si = -1;
    if (avformat_find_stream_info(fmt, nullptr) >= 0 &&
        (si = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0)) >= 0 &&
        (dec = avcodec_alloc_context3(codec)) && avcodec_parameters_to_context(dec, fmt->streams[si]->codecpar) >= 0 &&
        ((dec->pkt_timebase = fmt->streams[si]->time_base), avcodec_open2(dec, codec, nullptr) >= 0) &&
        swr_alloc_set_opts2(&swr, &dec->ch_layout, AV_SAMPLE_FMT_FLT, dec->sample_rate, &dec->ch_layout,
                            dec->sample_fmt, dec->sample_rate, 0, nullptr) >= 0 &&
        swr_init(swr) >= 0) {
        frames = 0;
        std::vector<float> out(size_t(16384) * size_t(dec->ch_layout.nb_channels));
        auto drain = [&] {
            while (avcodec_receive_frame(dec, frame) == 0) {
                uint8_t* o = reinterpret_cast<uint8_t*>(out.data());
                const int n = swr_convert(swr, &o, 16384, const_cast<const uint8_t**>(frame->extended_data),
                                          frame->nb_samples);
                frames += n > 0 ? n : 0;
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == si && avcodec_send_packet(dec, pkt) >= 0)
                drain();
            av_packet_unref(pkt);
        }
        avcodec_send_packet(dec, nullptr);
        drain();
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    swr_free(&swr);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return frames;
}
