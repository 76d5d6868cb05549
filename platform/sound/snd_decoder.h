#pragma once

// Decoding of files, network streams and user-fed byte streams to interleaved
// 32-bit float at the stream's native rate and channel count. FFmpeg stays in
// the .cpp files; nothing here pulls its headers in.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// Stream type codes reported in TSndDecoderInfo::CType. The MPEG codes are the
// ones the engine tests for its warm-up seek (0x10003..0x10005).
enum TSndCType : int {
    sndCTypeUnknown = 0,
    sndCTypeOgg = 0x10002, // Ogg Vorbis
    sndCTypeMp1 = 0x10003,
    sndCTypeMp2 = 0x10004,
    sndCTypeMp3 = 0x10005,
    sndCTypeAiff = 0x10006,
    sndCTypeWav = 0x40000, // any RIFF/WAVE or Wave64
    sndCTypeFlac = 0x18001,
    sndCTypeOpus = 0x18002, // Opus in Ogg or elsewhere
    sndCTypeAac = 0x18003,  // AAC in ADTS or any container
    sndCTypeAlac = 0x18004,
    sndCTypeWma = 0x18005,
    sndCTypeAc3 = 0x18006, // AC-3 and E-AC-3
    sndCTypeApe = 0x18007,
    sndCTypeWavPack = 0x18008,
    sndCTypeOggFlac = 0x18009,    // FLAC inside Ogg
    sndCTypeOtherCodec = 0x18fff, // anything else FFmpeg decodes (CodecName tells which)
};

struct TSndDecoderInfo
{
    int SampleRate = 0;        // native rate of the stream
    int Channels = 0;          // native channel count (or 1 when opened mono)
    int64_t LengthFrames = -1; // exact length in sample frames after prescan; estimate or -1 otherwise
    bool Seekable = false;
    int CType = 0;     // stream type code (TSndCType)
    QString CodecName; // for diagnostics
};

// A user-fed byte stream (push or pull); called on the reading thread.
class TSndByteSource
{
public:
    virtual ~TSndByteSource() = default;
    virtual int Read(void* buf, int len) = 0; // bytes read; 0 = end; -1 = error; may block until data
    virtual int64_t Size() { return -1; }     // -1 unknown
    virtual bool Seek(int64_t pos) { return false; }
};

enum TSndTagKind {
    sndTagHttp, // response header lines as received (status line first) when the server answered "HTTP/..."
    sndTagIcy,  // the same lines when the server answered "ICY 200 OK" (SHOUTcast v1)
    sndTagMeta, // one line: the last ICY metadata block as sent, e.g. "StreamTitle='A - B';StreamUrl='';"
    sndTagOgg,  // Vorbis/Opus/FLAC comments as name=value
    sndTagId3,  // plain file tags as name=value
};

struct TSndOpenFlags
{
    bool Prescan = false;
    bool Mono = false;
    int64_t Offset = 0; // file window start in bytes
    int64_t Length = 0; // file window length in bytes, 0 = to the end
};

struct TSndUrlOptions
{
    int TimeoutMs = 5000;
    QString UserAgent;
    QString Proxy; // "host:port" or "http://host:port"; empty = none
    // Receives each header line of the final response (without the line end), on the opening thread.
    std::function<void(const QByteArray& headerLineOrChunk)> OnDownload;
    int BufferMs = 5000;           // download buffer, in ms of the stream's bit rate
    bool ProcessPlaylists = false; // a .pls/.m3u answer plays its first http/https entry
    // Polled while connecting (never after the open has returned): true gives up soon.
    std::shared_ptr<const std::atomic<bool>> Cancel;
};

class TSndDecoder
{
public:
    virtual ~TSndDecoder();

    // A local file only: the name is never read as a protocol ("http:x" is a file).
    static std::unique_ptr<TSndDecoder> OpenFile(const QString& path, const TSndOpenFlags& f, int* error);
    // http and https only; every redirect target is checked as well. Blocks until the answer's headers
    // and the first audio have arrived. Never seekable; Prescan, Offset and Length do not apply.
    static std::unique_ptr<TSndDecoder> OpenUrl(const QString& url, const TSndOpenFlags& f, const TSndUrlOptions& o,
                                                int* error);
    // Seekable when the source knows its Size and can Seek (then Prescan works as for files).
    static std::unique_ptr<TSndDecoder> OpenUser(std::unique_ptr<TSndByteSource> src, const TSndOpenFlags& f,
                                                 int* error);

    const TSndDecoderInfo& Info() const; // fixed once opened: safe from any thread

    // Interleaved float frames into dst; returns frames (< frames only at the end); 0 = ended; < 0 = -TSndError.
    int Read(float* dst, int frames);
    // Sample-accurate when the stream was prescanned (MP3 included) or the format allows.
    bool SeekFrame(int64_t frame);
    int64_t PositionFrames() const; // next frame Read returns

    QStringList Tags(TSndTagKind kind) const; // "name=value" lines; empty when none; any thread
    // Called on the reading thread (inside Read) when ICY meta / Ogg comments change; changes that
    // arrive between two Reads are reported once, and Tags holds the newest.
    void SetMetaCallback(std::function<void(TSndTagKind)> cb);

    // Download progress for the file-position queries. Any thread. A file or user stream counts as
    // wholly downloaded and connected.
    int64_t DownloadedBytes() const;
    int64_t TotalBytes() const;          // -1 unknown (a live stream)
    bool Connected() const;              // still receiving (false once the download ended or failed)
    int64_t ConsumedBytes() const;       // bytes the decoder has taken from the source (file position "current");
                                         // of a network stream, without those still in its read-ahead
    int64_t BufferCapacityBytes() const; // download buffer size; the "end" of a stream without a length

    // Makes a blocked network read give up soon (any thread), e.g. before freeing the stream; Read then
    // reports the end. A user source's own blocking Read is not interrupted.
    void Abort();

    struct TImpl;

private:
    explicit TSndDecoder(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> FImpl;
};

// The first http/https entry of a PLS or M3U playlist fetched from ABase (relative
// entries resolved against it); empty when there is none. Any thread.
QString FirstPlaylistEntry(const QByteArray& ABody, const QString& ABase);

