#pragma once

// FFmpeg's own EBU R 128 meter over a file in this process, the loudness benchmarks' reference:
// demux with libavformat, decode with libavcodec (one thread), and libavfilter's ebur128 filter
// behind the conversion to its sample format that the filter graph inserts - what `ffmpeg -i FILE
// -af ebur128 -f null -` measures, without a process's start-up and without the null output's
// conversion to 16-bit. Answers the frames measured, -1 on failure.
#include <QString>

#include <cstdint>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

inline int64_t LibavMeterFile(const QString& path)
{
    av_log_set_level(AV_LOG_ERROR); // the filter's summary is logged at "info"
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return -1;
    const AVCodec* codec = nullptr;
    AVCodecContext* dec = nullptr;
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterContext *src = nullptr, *meter = nullptr, *sink = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t frames = -1;
    int si = -1;
    const auto configure = [&] {
        char layout[128] = {};
        av_channel_layout_describe(&dec->ch_layout, layout, sizeof layout);
        char args[256];
        std::snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s",
                      dec->sample_rate, dec->sample_rate, av_get_sample_fmt_name(dec->sample_fmt), layout);
        graph->nb_threads = 1;
        return avfilter_graph_create_filter(&src, avfilter_get_by_name("abuffer"), "in", args, nullptr, graph) >= 0 &&
               avfilter_graph_create_filter(&meter, avfilter_get_by_name("ebur128"), "meter", nullptr, nullptr,
                                            graph) >= 0 &&
               avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                            graph) >= 0 &&
               avfilter_link(src, 0, meter, 0) >= 0 && avfilter_link(meter, 0, sink, 0) >= 0 &&
               avfilter_graph_config(graph, nullptr) >= 0;
    };
    if (graph && avformat_find_stream_info(fmt, nullptr) >= 0 &&
        (si = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0)) >= 0 &&
        (dec = avcodec_alloc_context3(codec)) && avcodec_parameters_to_context(dec, fmt->streams[si]->codecpar) >= 0 &&
        ((dec->pkt_timebase = fmt->streams[si]->time_base), (dec->thread_count = 1), true) &&
        avcodec_open2(dec, codec, nullptr) >= 0 && configure()) {
        bool ok = true;
        int64_t fed = 0;
        const auto pull = [&] {
            while (av_buffersink_get_frame(sink, frame) >= 0)
                av_frame_unref(frame);
        };
        const auto drain = [&] {
            while (ok && avcodec_receive_frame(dec, frame) == 0) {
                fed += frame->nb_samples;
                ok = av_buffersrc_add_frame(src, frame) >= 0; // takes the frame's data
                pull();
            }
        };
        while (ok && av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == si && avcodec_send_packet(dec, pkt) >= 0)
                drain();
            av_packet_unref(pkt);
        }
        avcodec_send_packet(dec, nullptr);
        drain();
        if (ok && av_buffersrc_add_frame(src, nullptr) >= 0) {
            pull();
            frames = fed;
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avfilter_graph_free(&graph);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return frames;
}
