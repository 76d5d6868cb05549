#pragma once

// Byte sources behind the decoder: a local file (or a window of it) and an
// http/https download. Private to the decoder.

#include "platform/sound/snd_decoder.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// A regular file read with pread, seen through an offset/length window.
class TSndFileSource : public TSndByteSource
{
public:
    ~TSndFileSource() override;
    // Opens the name as a local file, nothing else; error is a TSndError.
    bool Open(const QString& path, int64_t offset, int64_t length, int* error);
    int Read(void* buf, int len) override;
    int64_t Size() override { return FSize; }
    bool Seek(int64_t pos) override;

private:
    int FFd = -1;
    int64_t FOffset = 0, FSize = 0, FPos = 0;
};

// An http/https download on a thread of its own into a bounded buffer; the
// decoder reads from the buffer. ICY metadata is taken out of the data here.
class TSndNetSource : public TSndByteSource
{
public:
    ~TSndNetSource() override;
    // Connects and waits for the final response's headers; error is a TSndError.
    bool Start(const QString& url, const TSndUrlOptions& o, int* error);
    int Read(void* buf, int len) override; // blocks until data, the end, or Abort
    void Abort();
    void SetCapacity(int64_t bytes);

    int64_t Downloaded() const { return FDownloaded.load(); }
    int64_t ContentLength() const { return FContentLength; }
    int64_t Capacity() const;
    bool Connected() const { return FConnected.load(); }
    QByteArray ContentType() const { return FContentType; }
    int IcyBitrateKbps() const { return FIcyBr; }
    QStringList HttpLines() const;
    QStringList IcyLines() const;
    QStringList MetaLines() const;
    bool TakeMetaChanged() { return FMetaChanged.exchange(false); }

    // Used by the transfer's callbacks.
    size_t OnHeader(const char* p, size_t n);
    size_t OnBody(const char* p, size_t n);
    bool OnProgress();

private:
    void Run();
    bool Push(const char* p, size_t n);
    void OnMeta(const QByteArray& block);

    void* FCurl = nullptr;
    void* FHeaderList = nullptr;
    void* FAliases = nullptr;
    std::thread FThread;
    mutable std::mutex FLock;
    std::condition_variable FCond;
    std::vector<char> FRing;
    size_t FHead = 0, FCount = 0; // read index and bytes held
    int64_t FCapacity = 256 * 1024;
    std::atomic<bool> FAbort{false};
    std::shared_ptr<const std::atomic<bool>> FCancel; // the opener's; read only until the headers are in
    std::atomic<bool> FConnected{false};
    std::atomic<int64_t> FDownloaded{0};
    std::atomic<int64_t> FLastDataMs{0};
    bool FHeadersDone = false, FFinished = false;
    int FError = 0;
    int FTimeoutMs = 5000;

    // response headers, filled by the transfer thread
    QList<QByteArray> FLines;
    QList<QByteArray> FFinalLines;
    bool FIcyStatus = false;
    int64_t FContentLength = -1;
    QByteArray FContentType;
    int FIcyBr = 0;

    // ICY metadata framing
    int FMetaInt = 0;
    int FUntilMeta = 0;
    int FMetaLeft = -1; // -1: not inside a block
    QByteArray FMetaBuf;
    QByteArray FMeta;
    std::atomic<bool> FMetaChanged{false};
};

// Texts of tag bytes: UTF-8 when valid, otherwise Latin-1.
QString SndDecodeTagText(const QByteArray& raw);
