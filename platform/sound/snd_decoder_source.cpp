/*
 * Supplies sound data as bytes from two places: a window of a regular local file, and an
 * http/https transfer. The network source runs curl on its own thread, which parses headers,
 * strips interleaved ICY metadata and pushes the remaining audio bytes into a ring buffer that the
 * reading thread drains. FLock guards the ring and the published headers and metadata, and FCond
 * signals data, room, headers, the end and an abort. Start must succeed before Read is useful,
 * since it allocates the ring and launches the thread. A full ring blocks the curl thread, which
 * throttles the download.
 */
#include "platform/sound/snd_decoder_source.h"

#include "platform/sound/snd_errors.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Taken from the steady clock, so a change of the system time can't trigger or delay a time-out.
// The values are meaningful only as differences.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The scheme of an absolute URL, lower case; empty for a relative reference.
QByteArray UrlScheme(const QByteArray& url)
{
    int colon = url.indexOf(':');
    if (colon <= 0)
        return {};
    for (int i = 0; i < colon; ++i) {
        char c = url[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return {};
    }
    return url.left(colon).toLower();
}

// Compares exactly, so it relies on UrlScheme having lowered the case.
bool IsWebScheme(const QByteArray& scheme)
{
    return scheme == "http" || scheme == "https";
}

// Curl takes a returned count other than the one it passed in as a failure, so a 0 from OnHeader
// ends the transfer. BodyThunk works the same way.
size_t HeaderThunk(char* p, size_t size, size_t n, void* user)
{
    return static_cast<TSndNetSource*>(user)->OnHeader(p, size * n);
}

size_t BodyThunk(char* p, size_t size, size_t n, void* user)
{
    return static_cast<TSndNetSource*>(user)->OnBody(p, size * n);
}

// A nonzero result makes curl abort, hence the inversion of OnProgress's "carry on" answer.
int ProgressThunk(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<TSndNetSource*>(user)->OnProgress() ? 0 : 1;
}

// Guarded by call_once because several streams may start at the same time on different threads,
// and curl's global setup should run once.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// The choice is made for the whole text: a single invalid UTF-8 sequence makes all of it Latin-1,
// which accepts any byte. A lone byte 0xE9 thus becomes "é" instead of a replacement character.
QString SndDecodeTagText(const QByteArray& raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8(raw);
    if (!utf8.hasError())
        return s;
    return QString::fromLatin1(raw);
}

// ---------------------------------------------------------------- file

TSndFileSource::~TSndFileSource()
{
    if (FFd >= 0)
        ::close(FFd);
}

// The error is set to a failure up front, so each early return reports it. A descriptor opened
// before a failed check stays in FFd for the destructor to close.
bool TSndFileSource::Open(const QString& path, int64_t offset, int64_t length, int* error)
{
    *error = sndErrFileOpen;
    if (path.isEmpty() || offset < 0 || length < 0)
        return false;
    QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open itself from hanging on a FIFO without a writer, before fstat can
    // reject it.
    FFd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (FFd < 0)
        return false;
    struct stat st
    {
    };
    // A FIFO or device would block or never end: only regular files are sound files.
    if (fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // The flag was needed only for the open, so it is cleared once the file is known to be
    // regular.
    fcntl(FFd, F_SETFL, fcntl(FFd, F_GETFL) & ~O_NONBLOCK);
    if (offset > st.st_size)
        return false;
    FOffset = offset;
    // The window is cut to what the file holds. For 1000 bytes and offset 200, length 500 gives
    // 500, while length 900 or 0 gives 800. An offset equal to the file size is accepted and gives
    // an empty window.
    FSize = st.st_size - offset;
    if (length > 0 && length < FSize)
        FSize = length;
    *error = sndOk;
    return true;
}

int TSndFileSource::Read(void* buf, int len)
{
    int64_t left = FSize - FPos;
    if (left <= 0 || len <= 0)
        return 0;
    if (len > left)
        len = int(left);
    for (;;) {
        // FPos counts from the start of the window, so the offset is added here. pread leaves the
        // descriptor's own position alone, which is why Seek needs no system call.
        ssize_t n = ::pread(FFd, buf, size_t(len), FOffset + FPos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        FPos += n;
        return int(n);
    }
}

// Positions are relative to the window. Seeking to exactly FSize is allowed, and the next Read
// then returns 0.
bool TSndFileSource::Seek(int64_t pos)
{
    if (pos < 0 || pos > FSize)
        return false;
    FPos = pos;
    return true;
}

// ---------------------------------------------------------------- network

TSndNetSource::~TSndNetSource()
{
    // The order matters: the abort wakes a Push waiting for room, the join waits until Run has
    // left curl, and only then may the handle and the lists it refers to be freed.
    Abort();
    if (FThread.joinable())
        FThread.join();
    if (FCurl)
        curl_easy_cleanup(static_cast<CURL*>(FCurl));
    if (FHeaderList)
        curl_slist_free_all(static_cast<curl_slist*>(FHeaderList));
    if (FAliases)
        curl_slist_free_all(static_cast<curl_slist*>(FAliases));
}

void TSndNetSource::Abort()
{
    FAbort = true;
    // The lock is taken even though FAbort is already set. Without it the notification could fall
    // between a waiter's test of the flag and its going to sleep, and be lost.
    std::lock_guard<std::mutex> g(FLock);
    FCond.notify_all();
}

// Can be called while the transfer runs. The size is held between 16 KiB and 64 MiB, but not below
// the bytes still waiting to be read.
void TSndNetSource::SetCapacity(int64_t bytes)
{
    std::lock_guard<std::mutex> g(FLock);
    bytes = std::clamp<int64_t>(bytes, 16 * 1024, 64 * 1024 * 1024);
    if (bytes < int64_t(FCount))
        bytes = int64_t(FCount); // never drop what was downloaded
    std::vector<char> ring(static_cast<size_t>(bytes));
    // Unrolls the old ring so the oldest byte lands at index 0. With size 8, head 6 and 4 bytes
    // held, slots 6, 7, 0, 1 become 0 to 3.
    for (size_t i = 0; i < FCount; ++i)
        ring[i] = FRing[(FHead + i) % FRing.size()];
    FRing.swap(ring);
    FHead = 0;
    FCapacity = bytes;
    // A Push blocked on a full ring may now have room.
    FCond.notify_all();
}

int64_t TSndNetSource::Capacity() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FCapacity;
}

// The final response's lines appear either here or in IcyLines, depending on its status line; the
// other list stays empty.
QStringList TSndNetSource::HttpLines() const
{
    std::lock_guard<std::mutex> g(FLock);
    QStringList out;
    if (!FIcyStatus)
        for (const QByteArray& l : FFinalLines)
            out << QString::fromLatin1(l);
    return out;
}

QStringList TSndNetSource::IcyLines() const
{
    std::lock_guard<std::mutex> g(FLock);
    QStringList out;
    if (FIcyStatus)
        for (const QByteArray& l : FFinalLines)
            out << QString::fromLatin1(l);
    return out;
}

QStringList TSndNetSource::MetaLines() const
{
    std::lock_guard<std::mutex> g(FLock);
    if (FMeta.isEmpty())
        return {};
    return {SndDecodeTagText(FMeta)};
}

// Blocks until the final response's headers are in, or the transfer ends or is aborted. On failure
// the thread may still be winding down; the destructor joins it.
bool TSndNetSource::Start(const QString& url, const TSndUrlOptions& o, int* error)
{
    GlobalInit();
    QByteArray u = url.trimmed().toUtf8();
    if (!IsWebScheme(UrlScheme(u))) {
        *error = sndErrProtocol;
        return false;
    }
    FTimeoutMs = o.TimeoutMs > 0 ? o.TimeoutMs : 5000;
    FCancel = o.Cancel;
    // Must precede the thread: Push waits for FCount to be below the ring size, which an empty
    // ring would never satisfy.
    FRing.resize(size_t(FCapacity));
    CURL* c = curl_easy_init();
    if (!c) {
        *error = sndErrMem;
        return false;
    }
    FCurl = c;
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Keeps curl from using signals for its time-outs, which is unsafe in a process with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(FTimeoutMs));
    QByteArray agent = o.UserAgent.isEmpty() ? QByteArray("Selvantro") : o.UserAgent.toUtf8();
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.constData()); // curl copies strings
    // An empty proxy means none, whatever the environment says.
    QByteArray proxy = o.Proxy.toUtf8();
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.constData());
    // SHOUTcast v1 answers "ICY 200 OK" instead of an HTTP status line.
    FAliases = curl_slist_append(nullptr, "ICY 200 OK");
    curl_easy_setopt(c, CURLOPT_HTTP200ALIASES, static_cast<curl_slist*>(FAliases));
    // Asks the server to mix title blocks into the audio; OnBody takes them out again if the
    // answer has an icy-metaint.
    curl_slist* headers = curl_slist_append(nullptr, "Icy-MetaData: 1");
    FHeaderList = headers;
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, HeaderThunk);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, BodyThunk);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    // Curl skips the progress callback unless this is 0, and the abort, cancel and silence checks
    // in OnProgress depend on it.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, ProgressThunk);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);

    // Starts the silence clock before the first progress call can compare against it.
    FLastDataMs = NowMs();
    FThread = std::thread([this] { Run(); });

    std::unique_lock<std::mutex> g(FLock);
    FCond.wait(g, [this] { return FHeadersDone || FFinished || FAbort; });
    // Tests the headers rather than FFinished, because a short body may have arrived completely
    // before this thread wakes. An abort is reported as a time-out.
    if (!FHeadersDone) {
        *error = FAbort || FError == sndErrTimeout ? sndErrTimeout : (FError ? FError : sndErrFileOpen);
        return false;
    }
    // Copied under the lock so that OnDownload runs without it; a slow callback then doesn't hold
    // up the transfer.
    QList<QByteArray> lines = FFinalLines;
    g.unlock();
    if (o.OnDownload)
        for (const QByteArray& l : lines)
            o.OnDownload(l);
    *error = sndOk;
    return true;
}

void TSndNetSource::Run()
{
    CURL* c = static_cast<CURL*>(FCurl);
    CURLcode rc = curl_easy_perform(c);
    std::lock_guard<std::mutex> g(FLock);
    // A callback that stops the transfer sets FError first, and that reason is kept. Curl's own
    // code would merely say that a callback failed.
    if (rc != CURLE_OK && !FError) {
        switch (rc) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            FError = sndErrProtocol;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            FError = sndErrTimeout;
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
            FError = sndErrSsl;
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            FError = sndErrNoNet;
            break;
        default:
            FError = sndErrFileOpen;
        }
    }
    // Set on success and failure alike, so that Start and Read stop waiting. Bytes still in the
    // ring remain readable.
    FFinished = true;
    FConnected = false;
    FCond.notify_all();
}

// Called by curl once per header line. Lines collect in FLines until the blank line, which decides
// whether this response is interim, a redirect, an error or the final one.
size_t TSndNetSource::OnHeader(const char* p, size_t n)
{
    FLastDataMs = NowMs();
    QByteArray line(p, qsizetype(n));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    std::lock_guard<std::mutex> g(FLock);
    if (line.startsWith("HTTP/") || line.startsWith("ICY ")) {
        FLines.clear(); // a new response (after a redirect or a 100 Continue)
        FLines << line;
        return n;
    }
    if (!line.isEmpty()) {
        FLines << line;
        return n;
    }
    if (FLines.isEmpty())
        return n;
    // End of one response's headers.
    const QByteArray status = FLines.first();
    const QList<QByteArray> parts = status.split(' ');
    // The code is the second word in both forms: "HTTP/1.1 200 OK" and "ICY 200 OK" both give 200.
    // A status line without one gives 0 and is refused below.
    int code = parts.size() > 1 ? parts[1].toInt() : 0;
    QByteArray location;
    for (const QByteArray& l : FLines) {
        int colon = l.indexOf(':');
        if (colon > 0 && l.left(colon).trimmed().toLower() == "location")
            location = l.mid(colon + 1).trimmed();
    }
    if (code >= 100 && code < 200)
        return n;
    if (code >= 300 && code < 400 && !location.isEmpty()) {
        // Followed by the transfer; refuse any target that is not http/https before it gets that far.
        QByteArray scheme = UrlScheme(location);
        // A relative Location has no scheme and stays on the current one, so it passes. A 3xx
        // without a Location falls through to the error below.
        if (!scheme.isEmpty() && !IsWebScheme(scheme)) {
            FError = sndErrProtocol;
            return 0;
        }
        return n;
    }
    if (code < 200 || code >= 300) {
        FError = code == 403 || code == 401 ? sndErrDenied : sndErrFileOpen;
        return 0;
    }
    // Published under the lock together with FHeadersDone, so Start sees complete values when it
    // wakes.
    FFinalLines = FLines;
    FIcyStatus = status.startsWith("ICY ");
    for (const QByteArray& l : FLines) {
        int colon = l.indexOf(':');
        if (colon <= 0)
            continue;
        QByteArray key = l.left(colon).trimmed().toLower();
        QByteArray value = l.mid(colon + 1).trimmed();
        if (key == "icy-metaint")
            FMetaInt = std::max(0, value.toInt());
        else if (key == "content-length")
            FContentLength = value.toLongLong();
        else if (key == "content-type")
            FContentType = value.toLower();
        else if (key == "icy-br")
            FIcyBr = value.split(',').first().toInt();
    }
    if (FMetaInt > 0)
        FContentLength = -1; // the length would count the metadata too
    // The first metadata block follows after this many audio bytes.
    FUntilMeta = FMetaInt;
    FHeadersDone = true;
    FConnected = true;
    FCond.notify_all();
    return n;
}

// Separates audio from metadata. Curl may split the body anywhere, even inside a block, so the
// position is kept in members between calls: FMetaLeft below 0 means audio or a length byte is
// next, otherwise it counts the block bytes still due.
size_t TSndNetSource::OnBody(const char* p, size_t n)
{
    FLastDataMs = NowMs();
    const size_t total = n;
    while (n > 0) {
        if (FMetaInt <= 0) {
            if (!Push(p, n))
                return 0;
            break;
        }
        if (FMetaLeft < 0 && FUntilMeta > 0) {
            size_t take = std::min(n, size_t(FUntilMeta));
            if (!Push(p, take))
                return 0;
            p += take;
            n -= take;
            FUntilMeta -= int(take);
            continue;
        }
        if (FMetaLeft < 0) { // the length byte, in units of 16
            // A length byte of 3 announces 48 bytes. A 0 gives an empty block, which completes at
            // once below and returns to audio.
            FMetaLeft = (unsigned char)*p * 16;
            ++p;
            --n;
            FMetaBuf.clear();
        }
        size_t take = std::min(n, size_t(FMetaLeft));
        FMetaBuf.append(p, qsizetype(take));
        p += take;
        n -= take;
        FMetaLeft -= int(take);
        if (FMetaLeft == 0) {
            OnMeta(FMetaBuf);
            FMetaLeft = -1;
            FUntilMeta = FMetaInt;
        }
    }
    // Push may have waited long for room; without this refresh that wait would count as silence
    // from the server.
    FLastDataMs = NowMs();
    return total;
}

void TSndNetSource::OnMeta(const QByteArray& block)
{
    // Blocks are padded with zero bytes to a multiple of 16, so the text ends at the first one.
    int end = block.indexOf('\0');
    QByteArray text = end >= 0 ? block.left(end) : block;
    if (text.isEmpty())
        return; // an empty block means "unchanged"
    std::lock_guard<std::mutex> g(FLock);
    // Servers may repeat the same title; only a different text raises FMetaChanged.
    if (text == FMeta)
        return;
    FMeta = text;
    FMetaChanged = true;
}

// Blocks the curl thread while the ring is full and returns false only on an abort, which makes
// OnBody end the transfer.
bool TSndNetSource::Push(const char* p, size_t n)
{
    std::unique_lock<std::mutex> g(FLock);
    while (n > 0) {
        FCond.wait(g, [this] { return FAbort || FCount < FRing.size(); });
        if (FAbort)
            return false;
        size_t size = FRing.size();
        size_t tail = (FHead + FCount) % size;
        // Limited by the input, the free room and the distance to the end of the array. With size
        // 8, head 5 and 2 bytes held, tail is 7: one byte is copied, and the next round continues
        // at index 0.
        size_t take = std::min({n, size - FCount, size - tail});
        memcpy(FRing.data() + tail, p, take);
        FCount += take;
        p += take;
        n -= take;
        FDownloaded += int64_t(take);
        FCond.notify_all();
    }
    return true;
}

// Returns false to stop the transfer. Cancel is looked at only until the final headers arrive;
// after that Abort is the way to stop.
bool TSndNetSource::OnProgress()
{
    if (FAbort)
        return false;
    bool waitingForRoom, cancelled;
    {
        std::lock_guard<std::mutex> g(FLock);
        waitingForRoom = FHeadersDone && FCount >= FRing.size();
        cancelled = !FHeadersDone && FCancel && FCancel->load();
    }
    if (cancelled) {
        std::lock_guard<std::mutex> g(FLock);
        FError = sndErrTimeout;
        return false;
    }
    // A full ring means the reader is slow, not the server, so the silence clock is restarted.
    if (waitingForRoom)
        FLastDataMs = NowMs();
    // Nothing received for the read time-out: the connection is dead.
    if (NowMs() - FLastDataMs.load() > FTimeoutMs) {
        std::lock_guard<std::mutex> g(FLock);
        if (!FError)
            FError = sndErrTimeout;
        return false;
    }
    return true;
}

// Waits for at least one byte, not for len. An abort gives -1 even if data is left; a finished
// transfer, failed or not, first hands out what is buffered and then returns 0.
int TSndNetSource::Read(void* buf, int len)
{
    if (len <= 0)
        return 0;
    std::unique_lock<std::mutex> g(FLock);
    FCond.wait(g, [this] { return FAbort || FCount > 0 || FFinished; });
    if (FAbort)
        return -1;
    if (FCount == 0)
        return 0; // finished and drained
    size_t size = FRing.size();
    // Stops at the end of the array, so a read can be short although more is buffered. With size
    // 8, head 6 and 4 bytes held, two calls return 2 bytes each.
    size_t take = std::min({size_t(len), FCount, size - FHead});
    memcpy(buf, FRing.data() + FHead, take);
    FHead = (FHead + take) % size;
    FCount -= take;
    // Wakes a Push that was waiting for room.
    FCond.notify_all();
    return int(take);
}
