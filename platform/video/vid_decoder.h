#pragma once

// The picture of a video file: the container's probe (lengths of picture, sound
// and container) and a decoder that runs on a thread of its own, keeping a small
// bounded queue of frames ahead, scaled to RGB32 at the size the window asks for.
// The player takes from the queue the frame whose time its clock has reached.
// FFmpeg stays in the .cpp; a name is opened as a file only, never as a protocol.

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

enum TVidError : int {
    vidOk = 0,
    vidErrOpen = 1,   // the file is missing, unreadable or not a container FFmpeg knows
    vidErrCodec = 2,  // the picture's codec has no decoder, or the decoder would not open
    vidErrScale = 3,  // no scaler for the picture's pixel format
    vidErrThread = 4, // the decoding thread could not start
};

struct TVidProbe
{
    bool HasVideo = false, HasAudio = false;
    int Width = 0, Height = 0; // of the picture, in pixels
    double SampleAspect = 1;   // width of a pixel over its height
    int64_t VideoMs = -1;      // -1 unknown
    int64_t AudioMs = -1;      // -1 unknown
    int64_t ContainerMs = -1;  // the longest of picture, sound and the container's own; -1 unknown
    double FrameMs = 40;       // one frame's time
};

// Any thread. False (and *AError) when the file cannot be opened as a container.
bool VidProbeFile(const QString& APath, TVidProbe* AInfo, int* AError = nullptr);

struct TVidFrame
{
    int64_t PtsMs = -1;
    QImage Image; // RGB32
};

// Thread contract: every method may be called from any thread; the decoding thread
// is the queue's only producer. Typically the main thread takes frames and seeks.
class TVidDecoder
{
public:
    // Opens the file and its best picture stream; a file without a picture opens too
    // (Info().HasVideo false) and decodes nothing. Null and *AError on failure.
    static std::unique_ptr<TVidDecoder> Open(const QString& APath, int* AError, int AQueueFrames = 8);
    ~TVidDecoder(); // stops and joins the thread
    TVidDecoder(const TVidDecoder&) = delete;
    TVidDecoder& operator=(const TVidDecoder&) = delete;

    const TVidProbe& Info() const;
    bool Start(); // starts the decoding thread (once)
    // The queue is full or the picture has ended: a frame-threaded decoder gives its first frame only
    // after several, so a clock started before this would find them late.
    bool PrerollReady() const;
    // Frames decoded from now on are scaled to this size (an empty size: the picture's own).
    void SetTargetSize(QSize ASize);
    // Drops every queued frame; the next frames start with the one showing at AMs.
    void Seek(int64_t AMs);
    // The newest queued frame due at AMs; the older due ones are dropped and counted. False when none is
    // due. AMs also tells the thread what is already late, so it skips scaling those frames.
    bool TakeDue(int64_t AMs, TVidFrame* AFrame);
    // The oldest queued frame, whatever its time (benchmarks that decode as fast as they can).
    bool TakeNext(TVidFrame* AFrame);
    // True when a frame later than AMs is queued, or the picture has ended (for tests and benchmarks).
    bool HasFrameAfter(int64_t AMs) const;
    bool AtEnd() const;          // the thread decoded the last frame
    int64_t Dropped() const;     // every frame not shown: late when decoded, or passed over by a newer one
    int64_t DecodedLate() const; // of those, the ones already late when decoded
    int64_t Decoded() const;

private:
    TVidDecoder();
    struct TImpl;
    std::unique_ptr<TImpl> F;
};
