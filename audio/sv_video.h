#pragma once

// The video streams: a process-wide table of open video files, indexed from 1 and
// never reusing an index. Each stream's sound is opened by the sound library's file
// decoder inside a non-stop mixer (the stream the engine plays, so a video item
// mixes, fades and meters like any file); a file without sound gets a silent
// stream instead. The picture is decoded on a thread of its own (TVidDecoder) and
// shown in the stream's window at the time the sound has reached in the mixer.
//
// Everything here runs on the main thread.
//
// Codes of GetVideoLastError, by the FFmpeg step that failed:
//   2001  the container could not be opened or probed (avformat_open_input or avformat_find_stream_info):
//         a missing, unreadable or unknown file;
//   2002  the picture cannot be shown: no decoder for its codec, avcodec_open2 failed, or libswscale has
//         no conversion from its pixel format;
//   2003  the sound track could not be opened by the sound library's decoder;
//   2004  nothing to render: neither a picture nor a sound track, or the decoding thread did not start;
//   2005  the sound's output mixer (or the silent stream) could not be made.

#include "platform/sound/snd_handle.h"
#include "platform/wnd/wnd_types.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>

constexpr int VIDEO_ERR_SETUP = 2001;
constexpr int VIDEO_ERR_RENDERER = 2002;
constexpr int VIDEO_ERR_AUDIO = 2003;
constexpr int VIDEO_ERR_RENDER = 2004;
constexpr int VIDEO_ERR_NOMIXER = 2005;

// CreateVideoStream option: do not render the file (the stream has only a silent sound, no picture).
constexpr uint32_t VIDEO_OPT_NORENDER = 1;

// What a stream draws into: the video window, or a test's stand-in. Main thread.
class TVideoSurface
{
public:
    virtual ~TVideoSurface(); // streams drawing here forget it
    virtual void ShowFrame(const QImage& AFrame) = 0;
    virtual QSize PictureArea() const = 0; // the client size the picture is fitted into
    virtual bool SurfaceVisible() const { return true; }
};

// The largest rectangle of the picture's proportions centred in AArea.
QRect FitPicture(QSize AArea, QSize APicture, double ASampleAspect = 1.0);

int CreateVideoStream(const QString& AFile, uint32_t AFlags, TVideoSurface* AWnd, uint32_t AOptions);
void FreeVideoStream(int AIndex);
void PlayVideo(int AIndex);
void PauseVideo(int AIndex);
int32_t GetVideoDuration(int AIndex); // ms, -1 for an invalid index
int64_t GetVideoPosition(int AIndex); // ms, -1 when not available
void SetVideoPosition(int AIndex, int64_t AMs);
int GetVideoState(int AIndex); // 1 playing, 3 paused, 0 otherwise
TSndHandle GetVideoAudioChannel(int AIndex);
// WM_SIZE: re-fits the picture of every live stream drawing into AWnd.
void VideoWindowMessage(UINT AMessage, TVideoSurface* AWnd);
int GetVideoLastError();

// One presentation pass: every playing or paused stream with a window shows the frame its sound's
// position has reached. A timer runs it every few ms while streams exist; tests call it directly.
void VideoPresentFrames();
// The output's latency, where known: the picture is shown that much behind the mixer's position.
// Any thread (the main output is reopened on a thread of its own).
void SetVideoOutputLatency(int32_t AMs);
int32_t GetVideoOutputLatency();
// For tests and benchmarks: frames dropped as late, frames shown, and whether the decoder holds a frame
// after AMs (or has ended).
int64_t GetVideoFramesDropped(int AIndex);
int64_t GetVideoFramesDecodedLate(int AIndex); // of the dropped, those the decoder delivered too late
int64_t GetVideoFramesShown(int AIndex);
bool VideoFrameReadyAfter(int AIndex, int64_t AMs);
bool VideoPrerolled(int AIndex); // the presenting timer has let the sound and the clock go
int VideoStreamCount(); // live streams
