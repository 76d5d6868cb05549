// Casting an encoder's output: our own source client on Boost.Asio. The hand-over runs on the
// caller's thread, one step at a time on a private io_context with the network time-out; then
// a thread of the cast ("SndCast") runs that io_context and sends what the encoder made.
#include "platform/sound/snd_cast.h"
#include "platform/sound/snd_castfailure.h"

#include "platform/net/net_listen.h"
#include "platform/sound/snd_core.h"
#include "platform/sound/snd_encode.h"
#include "platform/sound/snd_log.h"

#include <QUrl>

#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace snd {

namespace {

// Connects to a SHOUTcast or Icecast server, logs in and streams encoded data to it. CastConnect
// parses the address and runs the server's handshake on a TStepIo, whose steps block the caller;
// the finished connection then moves into a TSndCast, and Start gives its io_context to a thread
// of its own. From there CastSend, CastSendMeta and CastClose only post work to that thread, which
// alone touches the queue and the socket. Titles for SHOUTcast v1 and Icecast, and the statistics,
// use short connections of their own and block the caller.
constexpr size_t kMaxQueued = 1 << 20; // encoded bytes held for a slow server at most
constexpr int kCastTimeoutMs = 5000;   // the server took nothing this long: data is dropped

// Where to connect: host, port, and for Icecast the mount.
struct TTarget
{
    int Kind = sndCastIcecast;
    std::string Host;
    int Port = 0;
    std::string Mount = "/";
    // The stream number on a SHOUTcast v2 server, used in the login and in the statistics request.
    int Sid = 1;
};

// What follows the port picks the protocol: "host:8000" is SHOUTcast v1, "host:8000,3" is
// SHOUTcast v2 with stream 3, and "host:8000/live" is Icecast with that mount. False when the host
// is missing or the port is not within 1 to 65535; t may then be partly filled.
bool ParseServer(const QByteArray& server, TTarget& t)
{
    QByteArray s = server.trimmed();
    const int colon = s.indexOf(':');
    if (colon <= 0)
        return false;
    t.Host = s.left(colon).toStdString();
    QByteArray rest = s.mid(colon + 1);
    int end = 0;
    while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9')
        end++;
    bool ok = false;
    t.Port = rest.left(end).toInt(&ok);
    if (!ok || t.Port <= 0 || t.Port > 65535)
        return false;
    rest = rest.mid(end);
    if (rest.isEmpty())
        t.Kind = sndCastShoutcast;
    else if (rest.startsWith(',')) {
        t.Kind = sndCastShoutcast2;
        // toInt gives 0 for a missing or unreadable number, which becomes stream 1.
        t.Sid = std::max(1, rest.mid(1).toInt());
    } else {
        t.Kind = sndCastIcecast;
        // The slash may be left out: a rest of "live" also gives the mount "/live".
        t.Mount = rest.startsWith('/') ? rest.toStdString() : "/" + rest.toStdString();
    }
    return true;
}

// "user:password", or a password with the default user.
std::pair<QByteArray, QByteArray> Login(const QByteArray& pass, const char* defUser)
{
    // Only the first colon divides, so a password may hold more of them: "dj:a:b" is user "dj"
    // with password "a:b". A password with a colon therefore needs its user in front.
    const int c = pass.indexOf(':');
    if (c < 0)
        return {QByteArray(defUser), pass};
    return {pass.left(c), pass.mid(c + 1)};
}

// The value of an HTTP Basic authorization header, used for servers and for the proxy.
QByteArray Basic(const QByteArray& user, const QByteArray& pass)
{
    return "Basic " + (user + ':' + pass).toBase64();
}

// One connection made step by step on the caller's thread, each step bounded by the time-out.
class TStepIo
{
public:
    TStepIo() : Sock(Io) {}
    // Declared before Sock, which is built on it and has to be destroyed first.
    asio::io_context Io;
    tcp::socket Sock;
    // HTTP reads may take in more than they parse. Get uses the same buffer after a proxy's
    // answer, so nothing read ahead is lost between the two.
    boost::beast::flat_buffer Buf;
    int TimeoutMs = 5000;
    // The library's error code, which the callers pass on; Failure and FailDetail beside it are
    // the reason for people to read.
    int Error = sndOk;
    // What went wrong, for the operator; the last step's system error behind it.
    TSndCastFailure Failure = sndCastFailNone;
    QString FailDetail;
    error_code LastEc;

    void SetFailure(TSndCastFailure AKind, const QString& ADetail = QString())
    {
        Failure = AKind;
        FailDetail = ADetail;
    }

    // Runs one asynchronous operation started by `start`; false (with Error) on failure.
    template <class Start> bool Step(Start start, int failCode)
    {
        // Stays empty until the operation's handler has run, which tells a time-out from a
        // finished operation.
        std::optional<error_code> result;
        start([&](error_code ec, auto&&...) { result = ec; });
        // An io_context that ran out of work stays stopped, and run_for would return at once
        // without this. The operation is the only work here, so run_for ends as soon as its
        // handler is done.
        Io.restart();
        Io.run_for(std::chrono::milliseconds(TimeoutMs));
        if (!result) {
            error_code ignored;
            // The handler refers to result and to the caller's locals. Closing the socket aborts
            // the operation, and the second run lets the handler finish before those go out of
            // scope.
            Sock.cancel(ignored);
            Sock.close(ignored);
            Io.restart();
            Io.run();
            Error = sndErrTimeout;
            SetFailure(sndCastFailNoAnswer);
            return false;
        }
        if (*result) {
            // failCode is the caller's choice for whatever goes wrong apart from a time-out, which
            // keeps sndErrTimeout. The callers may replace the general reason set here by a closer
            // one.
            Error = failCode;
            LastEc = *result;
            SetFailure(sndCastFailOther, QString::fromStdString(result->message()));
            return false;
        }
        return true;
    }

    // Connects to host:port, through the casting proxy when one is set.
    bool Connect(const std::string& host, int port)
    {
        const QString proxy = ConfigStr(sndConfigCastProxy).trimmed();
        std::string h = host;
        int p = port;
        QByteArray proxyAuth;
        if (!proxy.isEmpty()) {
            // The scheme is put in front only so that QUrl can take apart
            // "user:password@host:port". The port defaults to 8080.
            const QUrl u(QStringLiteral("http://") + proxy);
            h = u.host().toStdString();
            p = u.port(8080);
            if (!u.userName().isEmpty())
                proxyAuth = Basic(u.userName().toUtf8(), u.password().toUtf8());
        }
        tcp::resolver resolver(Io);
        tcp::resolver::results_type endpoints;
        if (!Step([&](auto&& done) {
                // The results are copied out in the handler, before done marks the step as
                // finished; the connect step below goes through them.
                resolver.async_resolve(h, std::to_string(p), [&, done](error_code ec, tcp::resolver::results_type r) {
                    endpoints = r;
                    done(ec);
                });
            },
                  sndErrFileOpen)) {
            // After a time-out LastEc is still clear, so the reason given by Step stands.
            if (LastEc == asio::error::host_not_found || LastEc == asio::error::host_not_found_try_again)
                SetFailure(sndCastFailNameNotFound);
            return false;
        }
        if (!Step([&](auto&& done) { asio::async_connect(Sock, endpoints, [done](error_code ec, auto) { done(ec); }); },
                  sndErrFileOpen)) {
            // Other errors keep the system's message that Step stored.
            if (LastEc == asio::error::connection_refused)
                SetFailure(sndCastFailRefused);
            return false;
        }
        net::KeepFromChildren(Sock.native_handle()); // a child holding it would keep the mount taken
        Sock.set_option(tcp::no_delay(true));
        // A small send buffer, so that a server that stops reading is noticed in seconds, not minutes.
        Sock.set_option(asio::socket_base::send_buffer_size(32768));
        if (proxy.isEmpty())
            return true;
        // HTTP CONNECT through the proxy.
        http::request<http::empty_body> req{http::verb::connect, host + ":" + std::to_string(port), 11};
        // The proxy is asked for the real target, while h and p above name the proxy itself.
        req.set(http::field::host, host + ":" + std::to_string(port));
        if (!proxyAuth.isEmpty())
            req.set(http::field::proxy_authorization, proxyAuth.toStdString());
        if (!Step([&](auto&& done) { http::async_write(Sock, req, [done](error_code ec, size_t) { done(ec); }); },
                  sndErrFileOpen))
            return false;
        http::response_parser<http::empty_body> parser;
        parser.skip(true); // a CONNECT answer has no body
        if (!Step([&](auto&& done) {
                http::async_read_header(Sock, Buf, parser, [done](error_code ec, size_t) { done(ec); });
            },
                  sndErrFileOpen))
            return false;
        // No Failure is set here; CastConnect reports an Error without one as sndCastFailOther.
        if (parser.get().result_int() / 100 != 2) {
            Error = sndErrFileOpen;
            return false;
        }
        return true;
    }

    // The data is not copied. That suffices because Step returns only after the handler has run,
    // so the caller's string outlives the write.
    bool Write(const std::string& data)
    {
        return Step([&](auto&& done) { asio::async_write(Sock, asio::buffer(data), [done](error_code ec, size_t) { done(ec); }); },
                    sndErrFileOpen);
    }

    // Reads up to the end of a line (or of the header block with "\r\n\r\n").
    bool ReadUntil(const std::string& delim, std::string& out)
    {
        std::string data;
        auto dyn = asio::dynamic_buffer(data);
        size_t n = 0;
        if (!Step([&](auto&& done) {
                // k counts up to and including the delimiter, but the read may have brought in
                // more than that.
                asio::async_read_until(Sock, dyn, delim, [&, done](error_code ec, size_t k) {
                    n = k;
                    done(ec);
                });
            },
                  sndErrUnknown))
            return false;
        out = data.substr(0, n);
        // Kept for ReadRest, the only reader of Extra. ReadExactly goes to the socket directly and
        // would miss these bytes, so the two ways of reading do not mix.
        Extra = data.substr(n);
        return true;
    }

    // What the server sends after the last line read until it closes: at most AMax bytes,
    // within one time-out. For the text of a refusal.
    std::string ReadRest(size_t AMax)
    {
        std::string more;
        auto dyn = asio::dynamic_buffer(more, AMax);
        std::optional<error_code> result;
        // Ends when the server closes or the buffer is full. The error code is not looked at: the
        // end of the stream is the usual outcome, and whatever has arrived is used.
        asio::async_read(Sock, dyn, [&](error_code ec, size_t) { result = ec; });
        Io.restart();
        Io.run_for(std::chrono::milliseconds(TimeoutMs));
        if (!result) {
            error_code ignored;
            // As in Step, the handler must finish before more and result go out of scope.
            Sock.cancel(ignored);
            Io.restart();
            Io.run();
        }
        // Extra came first on the wire, so it goes in front; the exchange leaves it empty.
        return std::exchange(Extra, std::string()) + more;
    }
    std::string Extra; // read past the last line

    bool ReadExactly(size_t n, std::string& out)
    {
        // The string gets its full length first, as the read fills existing bytes and does not
        // grow it.
        out.assign(n, '\0');
        return Step([&](auto&& done) { asio::async_read(Sock, asio::buffer(out), [done](error_code ec, size_t) { done(ec); }); },
                    sndErrUnknown);
    }

    // A GET of an administration page; the body, or nothing with Error set.
    std::optional<std::string> Get(const std::string& host, int port, const std::string& target,
                                   const QByteArray& auth, const char* agent)
    {
        if (!Connect(host, port))
            return std::nullopt;
        // Version 10 is HTTP/1.0, where the end of the body may be marked by closing the
        // connection.
        http::request<http::empty_body> req{http::verb::get, target, 10};
        req.set(http::field::host, host + ":" + std::to_string(port));
        req.set(http::field::user_agent, agent);
        if (!auth.isEmpty())
            req.set(http::field::authorization, auth.toStdString());
        if (!Step([&](auto&& done) { http::async_write(Sock, req, [done](error_code ec, size_t) { done(ec); }); },
                  sndErrFileOpen))
            return std::nullopt;
        http::response_parser<http::string_body> parser;
        // An answer of more than 4 MiB ends the read with an error.
        parser.body_limit(4 << 20);
        if (!Step([&](auto&& done) { http::async_read(Sock, Buf, parser, [done](error_code ec, size_t) { done(ec); }); },
                  sndErrUnknown)) {
            // A server that ends an HTTP/1.0 body by closing is fine.
            if (!parser.is_header_done())
                return std::nullopt;
        }
        const int code = parser.get().result_int();
        if (code == 401 || code == 403) {
            Error = sndErrCastDenied;
            return std::nullopt;
        }
        if (code / 100 != 2) {
            Error = sndErrUnknown;
            return std::nullopt;
        }
        // Clears what a read ended by the server's closing has left in Error, since the body
        // counts as received.
        Error = sndOk;
        return parser.get().body();
    }
};

// Escapes a value for a query string byte by byte: "&" becomes "%26" and so cannot end the
// parameter, and a two-byte UTF-8 letter becomes two escapes, such as "%C3%A9".
std::string PctBytes(const QByteArray& s)
{
    std::string out;
    static const char* hex = "0123456789ABCDEF";
    // Unsigned, because isalnum is not defined for negative values and the high half of the byte
    // is used as an index.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            out += char(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Makes a title or address fit to stand as text between XML tags; the bytes are otherwise
// unchanged.
QByteArray XmlEscape(const QByteArray& s)
{
    QByteArray out;
    for (char c : s)
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    return out;
}


// ---- SHOUTcast v2 (Ultravox 2.1) ----

// XTEA of the login texts with the server's cipher key: 8-byte blocks (zero padded), 32 rounds,
// big-endian words, as lower-case hex.
std::string Xtea(const QByteArray& text, const QByteArray& cipher)
{
    uint8_t kb[16] = {};
    // A longer key is cut at 16 bytes, a shorter one filled up with zeros.
    std::memcpy(kb, cipher.constData(), std::min<size_t>(16, size_t(cipher.size())));
    uint32_t k[4];
    for (int i = 0; i < 4; i++)
        k[i] = uint32_t(kb[4 * i]) << 24 | uint32_t(kb[4 * i + 1]) << 16 | uint32_t(kb[4 * i + 2]) << 8 | kb[4 * i + 3];
    std::string out;
    static const char* hex = "0123456789abcdef";
    for (qsizetype off = 0; off < text.size(); off += 8) {
        uint8_t b[8] = {};
        // The last block takes what is left over zeros. A text of 10 bytes makes two blocks and so
        // 32 hex digits.
        std::memcpy(b, text.constData() + off, size_t(std::min<qsizetype>(8, text.size() - off)));
        uint32_t v0 = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        uint32_t v1 = uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7];
        uint32_t sum = 0;
        const uint32_t delta = 0x9E3779B9;
        for (int r = 0; r < 32; r++) {
            v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
            sum += delta;
            v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
        }
        // The first word goes out first and the highest four bits lead, 16 digits for a block.
        for (uint32_t v : {v0, v1})
            for (int sh = 28; sh >= 0; sh -= 4)
                out += hex[(v >> sh) & 15];
    }
    return out;
}

// The message type under which Send wraps the audio. Case does not matter, and an unlisted content
// type is sent as MP3.
uint16_t Sc2DataType(const QByteArray& content)
{
    const QByteArray c = content.toLower();
    if (c == "audio/aacp")
        return 0x8003;
    if (c == "audio/aac")
        return 0x8001;
    if (c == "audio/ogg" || c == "application/ogg")
        return 0x8004;
    return 0x7000; // MP3
}

// One request and its answer; the answer's payload, which begins with "ACK" on success.
bool Sc2Exchange(TStepIo& io, uint16_t type, const std::string& payload, std::string& answer)
{
    // The frame is 0x5A, a zero, the type and the length with the high byte first, the payload and
    // a closing zero: "2.1" has length 00 03 and makes 10 bytes in all. The length has 16 bits, so
    // a payload may not pass 65535.
    std::string m = {char(0x5A), char(0), char(type >> 8), char(type & 0xFF), char(payload.size() >> 8),
                     char(payload.size() & 0xFF)};
    m += payload;
    m += char(0);
    if (!io.Write(m))
        return false;
    std::string head;
    if (!io.ReadExactly(6, head))
        return false;
    // Without the sync byte the length behind it means nothing.
    if (uint8_t(head[0]) != 0x5A) {
        io.Error = sndErrUnknown;
        return false;
    }
    const size_t n = size_t(uint8_t(head[4])) << 8 | uint8_t(head[5]);
    // One byte more than the payload, the closing zero, which the resize then takes off. Left
    // unread, it would shift the next answer by a byte.
    if (!io.ReadExactly(n + 1, answer))
        return false;
    answer.resize(n);
    return true;
}

bool Shoutcast2Handshake(TStepIo& io, TSndCast& c);

} // namespace

// One running cast. Handlers and the thread hold it through shared_from_this, so it lives until
// its io_context has run dry, even when the owner has let go of it earlier. Conn must be set
// before Start. Queue, Queued, Writing, Closed, TimedOut and LastProgress belong to the casting
// thread once it runs; Lost, Running and the counters are atomic for other threads.
class TSndCast : public std::enable_shared_from_this<TSndCast>
{
public:
    TSndHandle Encoder = 0;
    TTarget Target;
    TSndCastParams Params;
    std::unique_ptr<TStepIo> Conn;
    std::thread Thread;
    // Keeps run from returning while it is set; Fail and Close reset it to let the thread end.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> Work;

    // The casting thread only.
    std::deque<std::vector<uint8_t>> Queue;
    // The bytes of all blocks in Queue, including the front one being written.
    size_t Queued = 0;
    bool Writing = false;
    bool Closed = false;
    // Set at the first dropped block of a stall, so that the stall is reported once; the next
    // finished write clears it.
    bool TimedOut = false;
    // When a write last finished, or when data last came to an empty queue.
    std::chrono::steady_clock::time_point LastProgress = std::chrono::steady_clock::now();
    std::array<uint8_t, 512> Sink;

    // Set on a failure and on Close. CastSend then takes no more data, and Fail sends no notice if
    // it is already set.
    std::atomic<bool> Lost{false};
    std::atomic<bool> Running{false}; // the casting thread runs the io_context
    std::atomic<int64_t> Sent{0}, Dropped{0};

    // SHOUTcast v2: the data message type and the payload limit.
    uint16_t DataType = 0x7000;
    // The handshake may lower this to what the server accepts.
    size_t MaxPayload = 16377;
    uint16_t MetaId = 1;

    void Start()
    {
        Work.emplace(Conn->Io.get_executor());
        // The steps of the handshake have left the io_context stopped.
        Conn->Io.restart();
        auto self = shared_from_this();
        // Set before the thread exists, so that a Close right after Start posts its work and does
        // not take the cast for ended.
        Running = true;
        Thread = std::thread([self] {
            pthread_setname_np(pthread_self(), "SndCast");
            RaiseAudioThread();
            // Queued before run, so that the server's closing is noticed even if nothing is sent.
            self->Watch();
            self->Conn->Io.run();
            self->Running = false;
        });
        Thread.detach(); // holds its record (self) and ends with the connection's io_context
    }

    // A server that closes (or resets) ends the cast; what it says otherwise is discarded.
    void Watch()
    {
        auto self = shared_from_this();
        // A read stays pending for the whole cast: it is how a close is seen while the queue is
        // empty. When the socket is closed on this side, the read ends with an error too, and Fail
        // then finds Closed set and returns.
        Conn->Sock.async_read_some(asio::buffer(Sink), [self](error_code ec, size_t) {
            if (ec)
                self->Fail();
            else
                self->Watch();
        });
    }

    // Ends the cast from the casting thread after a read or write error. Closed lets it act once,
    // although the pending read and a write may both report the same broken connection.
    void Fail()
    {
        if (Closed)
            return;
        Closed = true;
        error_code ignored;
        Conn->Sock.close(ignored);
        DropQueue();
        // The exchange lets one side win: if Close has set Lost before, the owner asked for the
        // end and gets no notice.
        if (!Lost.exchange(true))
            EncodeNotify(Encoder, SND_ENCODE_NOTIFY_CAST);
        // With the guard gone, run returns after the handlers still pending, and the thread ends.
        Work.reset();
    }

    // Drops what waits for the server; the front stays while a write still reads it (its
    // completion, which may come after the close and even report success, drops it then).
    void DropQueue()
    {
        // Called by the write's own completion, Writing is already false and the front goes as
        // well.
        if (Writing && !Queue.empty()) {
            Queue.erase(Queue.begin() + 1, Queue.end());
            Queued = Queue.front().size();
        } else {
            Queue.clear();
            Queued = 0;
        }
    }

    // Takes a block into the queue or drops it whole; a block is never cut, so SHOUTcast v2
    // messages stay complete.
    void Push(std::vector<uint8_t> data)
    {
        if (Closed)
            return;
        const auto now = std::chrono::steady_clock::now();
        // The size is looked at before the new block is added, so the queue can pass kMaxQueued by
        // one block. An empty queue always takes data: after an encoder's pause of 10 s
        // LastProgress is old, yet the server is not at fault.
        if (!Queue.empty() && (now - LastProgress > std::chrono::milliseconds(kCastTimeoutMs) || Queued > kMaxQueued)) {
            Dropped += int64_t(data.size());
            if (!TimedOut) {
                TimedOut = true;
                EncodeNotify(Encoder, SND_ENCODE_NOTIFY_CAST_TIMEOUT);
            }
            return;
        }
        // The server's time starts now, as there was nothing for it to take before.
        if (Queue.empty())
            LastProgress = now;
        Queued += data.size();
        Queue.push_back(std::move(data));
        WriteNext();
    }

    void WriteNext()
    {
        // One write at a time: async_write sends a block in several parts, and a second one
        // alongside could mix its parts in between.
        if (Writing || Queue.empty() || Closed)
            return;
        Writing = true;
        auto self = shared_from_this();
        // The write reads from the front block itself. Adding to the back of a deque leaves its
        // front in place, so Push may go on meanwhile.
        asio::async_write(Conn->Sock, asio::buffer(Queue.front()), [self](error_code ec, size_t n) {
            // Has to come before DropQueue, which would otherwise keep the front for a write that
            // is over.
            self->Writing = false;
            if (self->Closed) {
                // Closed while this write was under way (it may even have succeeded): the
                // queue kept its front for the write until now.
                self->DropQueue();
                return;
            }
            if (ec) {
                self->Fail();
                return;
            }
            self->Sent += int64_t(n);
            // The front is still the block just written, since nothing but this handler removes it
            // during a write.
            self->Queued -= self->Queue.front().size();
            self->Queue.pop_front();
            self->LastProgress = std::chrono::steady_clock::now();
            self->TimedOut = false;
            // Goes on with what Push has queued in the meantime; with an empty queue it returns at
            // once.
            self->WriteNext();
        });
    }

    // An Ultravox 2.1 message.
    static std::vector<uint8_t> Message(uint16_t type, const uint8_t* payload, size_t n)
    {
        std::vector<uint8_t> m;
        m.reserve(n + 7);
        m.push_back(0x5A);
        m.push_back(0x00);
        m.push_back(uint8_t(type >> 8));
        m.push_back(uint8_t(type));
        m.push_back(uint8_t(n >> 8));
        m.push_back(uint8_t(n));
        m.insert(m.end(), payload, payload + n);
        m.push_back(0x00);
        return m;
    }

    // Data as the server takes it: wrapped in messages for SHOUTcast v2.
    void Send(const uint8_t* data, size_t bytes)
    {
        auto self = shared_from_this();
        if (Target.Kind != sndCastShoutcast2) {
            std::vector<uint8_t> v(data, data + bytes);
            asio::post(Conn->Io, [self, v = std::move(v)]() mutable { self->Push(std::move(v)); });
            return;
        }
        std::vector<uint8_t> v;
        // With MaxPayload 16377, 40000 bytes become messages of 16377, 16377 and 7246 bytes. They
        // are posted as one block, so Push keeps or drops them together.
        for (size_t off = 0; off < bytes; off += MaxPayload) {
            const size_t n = std::min(MaxPayload, bytes - off);
            auto m = Message(DataType, data + off, n);
            v.insert(v.end(), m.begin(), m.end());
        }
        asio::post(Conn->Io, [self, v = std::move(v)]() mutable { self->Push(std::move(v)); });
    }

    // Metadata messages of SHOUTcast v2: an id, the span and the index before each piece.
    void SendMeta(uint16_t type, const QByteArray& data)
    {
        // Six bytes of each payload go to the id, the span and the index.
        const size_t piece = MaxPayload - 6;
        // Rounded up, and at least 1, so that empty data still makes one message. With pieces of
        // 16371 bytes, 20000 bytes have a span of 2.
        const size_t span = std::max<size_t>(1, (size_t(data.size()) + piece - 1) / piece);
        // All pieces of one call carry the same id, by which the receiver can join them; the
        // number wraps after 65535.
        const uint16_t id = MetaId++;
        std::vector<uint8_t> v;
        for (size_t i = 0; i < span; i++) {
            // In that example the second piece starts at 16371 and holds 3629 bytes. The inner min
            // keeps the unsigned subtraction from wrapping.
            const size_t off = i * piece, n = std::min(piece, size_t(data.size()) - std::min(off, size_t(data.size())));
            std::vector<uint8_t> p = {uint8_t(id >> 8), uint8_t(id), uint8_t(span >> 8), uint8_t(span),
                                      uint8_t((i + 1) >> 8), uint8_t(i + 1)};
            p.insert(p.end(), data.begin() + qsizetype(off), data.begin() + qsizetype(off + n));
            auto m = Message(type, p.data(), p.size());
            v.insert(v.end(), m.begin(), m.end());
        }
        auto self = shared_from_this();
        asio::post(Conn->Io, [self, v = std::move(v)]() mutable { self->Push(std::move(v)); });
    }

    // Called from the owner's thread. Lost stops CastSend at once; the socket and the queue belong
    // to the casting thread, so the rest is posted there. Data still waiting in the queue is
    // discarded, not sent.
    void Close()
    {
        Lost = true;
        // The io_context has ended or was never started, so a posted handler would not run.
        if (!Running)
            return;
        auto self = shared_from_this();
        asio::post(Conn->Io, [self] {
            self->Lost = true; // nothing is reported after the close
            self->Closed = true;
            error_code ignored;
            self->Conn->Sock.close(ignored);
            self->DropQueue();
            self->Work.reset();
        });
    }
};

namespace {

// The station's description as header lines, "ice-public:1" for Icecast and "icy-pub:1" for
// SHOUTcast v1. A bitrate of 0 is left out. The blank line that ends the headers is the caller's
// to add.
std::string StationHeaders(const TSndCastParams& p, bool icecast)
{
    std::string h;
    auto add = [&](const char* name, const QByteArray& v) {
        h += std::string(icecast ? "ice-" : "icy-") + name + ":" + v.toStdString() + "\r\n";
    };
    add("name", p.Name);
    add("genre", p.Genre);
    add("url", p.Url);
    if (icecast)
        add("description", p.Desc);
    add(icecast ? "public" : "pub", QByteArray(p.Public ? "1" : "0"));
    if (p.Bitrate > 0)
        add(icecast ? "bitrate" : "br", QByteArray::number(p.Bitrate));
    return h;
}

// The status of an answer's status line, "HTTP/x.y NNN": its three digits, or 0 for
// anything else (a sign, blanks or more digits are no status).
int StatusCode(const std::string& AHead)
{
    // Looks at the length first, so it can be asked about positions past the end.
    auto digit = [&](size_t i) { return AHead.size() > i && AHead[i] >= '0' && AHead[i] <= '9'; };
    // In "HTTP/1.0 200 OK" the blank is at 8 and the digits are at 9 to 11. "HTTP/1.1 2000" gives
    // 0 because of its fourth digit.
    if (AHead.rfind("HTTP/", 0) != 0 || AHead.size() < 13 || AHead[8] != ' ' || !digit(9) || !digit(10) ||
        !digit(11) || digit(12))
        return 0;
    return (AHead[9] - '0') * 100 + (AHead[10] - '0') * 10 + (AHead[11] - '0');
}

// Icecast: PUT, then SOURCE when the server does not take PUT.
bool IcecastHandshake(TStepIo& io, TSndCast& c, bool put)
{
    const auto [user, pass] = Login(c.Params.Pass, "source");
    std::string req = std::string(put ? "PUT " : "SOURCE ") + c.Target.Mount + (put ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n");
    req += "Host: " + c.Target.Host + ":" + std::to_string(c.Target.Port) + "\r\n";
    req += "Authorization: " + Basic(user, pass).toStdString() + "\r\n";
    req += "User-Agent: Selvantro\r\n";
    req += "Content-Type: " + c.Params.Content.toStdString() + "\r\n";
    if (put)
        req += "Expect: 100-continue\r\n";
    req += StationHeaders(c.Params, true);
    req += c.Params.Headers.toStdString();
    req += "\r\n";
    if (!io.Write(req))
        return false;
    std::string head;
    if (!io.ReadUntil("\r\n\r\n", head)) {
        // A server that did not answer in time is not tried again with SOURCE; that would cost the
        // caller a second wait.
        if (io.Error != sndErrTimeout) {
            io.Error = put ? -100 : sndErrUnknown; // closed without an answer: try SOURCE
            io.SetFailure(sndCastFailOther, QStringLiteral("the server closed the connection without an answer"));
        }
        return false;
    }
    const int code = StatusCode(head);
    // 100 accepts the PUT, 200 the SOURCE. The audio follows on the same connection.
    if (code / 100 == 1 || code / 100 == 2)
        return true;
    // No -100 here: a SOURCE request would carry the same login.
    if (code == 401) {
        io.Error = sndErrCastDenied;
        io.SetFailure(sndCastFailPassword);
        return false;
    }
    // icecast2 refuses a second source of a mount with 403 and "Mountpoint in use" in the body.
    const QString status = QString::fromLatin1(head.substr(0, head.find('\r')));
    // The body is read only after a 403, since ReadRest may wait for a full time-out.
    if (code == 403 && QString::fromLatin1(head + io.ReadRest(1024)).contains(QLatin1String("in use"), Qt::CaseInsensitive))
        io.SetFailure(sndCastFailMountInUse);
    else
        io.SetFailure(sndCastFailOther, status);
    LogLine(QStringLiteral("Cast refused by %1:%2%3: %4")
                .arg(QString::fromStdString(c.Target.Host))
                .arg(c.Target.Port)
                .arg(QString::fromStdString(c.Target.Mount), QString::fromLatin1(head.substr(0, head.find('\r')))));
    // A 403 is final. Other refusals, such as 405 for an unknown method, lead from PUT to SOURCE.
    io.Error = code == 403 ? sndErrCastDenied : (put ? -100 : sndErrUnknown);
    return false;
}

// SHOUTcast v1 on port + 1: the password line, "OK2", then the icy- lines.
bool Shoutcast1Handshake(TStepIo& io, TSndCast& c)
{
    if (!io.Write(c.Params.Pass.toStdString() + "\r\n"))
        return false;
    std::string line;
    if (!io.ReadUntil("\r\n", line)) {
        // A time-out keeps its own error and is not taken for a wrong password.
        if (io.Error != sndErrTimeout) {
            io.Error = sndErrCastDenied; // closed on the password
            io.SetFailure(sndCastFailPassword);
        }
        return false;
    }
    if (line.rfind("OK", 0) != 0) {
        io.Error = sndErrCastDenied;
        io.SetFailure(sndCastFailPassword);
        return false;
    }
    std::string h = "content-type:" + c.Params.Content.toStdString() + "\r\n";
    h += StationHeaders(c.Params, false);
    h += c.Params.Headers.toStdString();
    // The empty line ends the headers; what comes after it is audio.
    h += "\r\n";
    return io.Write(h);
}

// The broadcaster's steps: cipher key, login, stream type, bitrates, buffer and payload
// sizes, station texts, then standby; every answer must be an ACK.
bool Shoutcast2Handshake(TStepIo& io, TSndCast& c)
{
    std::string answer;
    // Comes first because the login below is encrypted with the key from this answer, the text
    // behind "ACK:".
    if (!Sc2Exchange(io, 0x1009, "2.1", answer))
        return false;
    if (answer.rfind("ACK:", 0) != 0) {
        io.Error = sndErrUnknown;
        return false;
    }
    const QByteArray cipher = QByteArray::fromStdString(answer.substr(4));
    const auto [user, pass] = Login(c.Params.Pass, "");
    // User and password are encrypted separately; as hex digits they cannot hold a colon that
    // would upset the fields.
    const std::string login = "2.1:" + std::to_string(c.Target.Sid) + ":" + Xtea(user, cipher) + ":" + Xtea(pass, cipher);
    if (!Sc2Exchange(io, 0x1001, login, answer))
        return false;
    if (answer.rfind("ACK", 0) != 0) {
        io.Error = sndErrCastDenied;
        io.SetFailure(sndCastFailPassword);
        return false;
    }
    // Params.Bitrate counts thousands: 128 gives "128000:128000".
    const std::string bitrate = std::to_string(c.Params.Bitrate * 1000);
    const std::pair<uint16_t, std::string> steps[] = {
        {0x1040, c.Params.Content.toStdString()},
        {0x1002, bitrate + ":" + bitrate},
        {0x1003, "16:0"},
        {0x1008, "16377:16000"},
        {0x1100, c.Params.Name.toStdString()},
        {0x1101, c.Params.Genre.toStdString()},
        {0x1102, c.Params.Url.toStdString()},
        {0x1103, c.Params.Public ? "1" : "0"},
        {0x1004, ""},
    };
    // The steps go out in the order of the table, each after the answer to the one before; the
    // first refusal ends the handshake.
    for (const auto& [type, payload] : steps) {
        if (!Sc2Exchange(io, type, payload, answer))
            return false;
        if (answer.rfind("ACK", 0) != 0) {
            LogLine(QStringLiteral("SHOUTcast 2 server refused step %1: %2").arg(type, 4, 16).arg(QString::fromStdString(answer)));
            io.Error = sndErrUnknown;
            return false;
        }
        // The answer may name the payload size the server grants: "ACK:8192" sets MaxPayload to
        // 8192. A value outside 1000 to 16377, or no number at all, leaves the default. The lower
        // bound also keeps SendMeta's pieces, 6 bytes shorter, well above zero.
        if (type == 0x1008 && answer.size() > 4) {
            const int max = std::atoi(answer.c_str() + 4);
            if (max >= 1000 && max <= 16377)
                c.MaxPayload = size_t(max);
        }
    }
    c.DataType = Sc2DataType(c.Params.Content);
    return true;
}

} // namespace

namespace {
// One record for each thread. CastConnect fills it on the caller's thread, so the reason has to be
// asked for on that same thread, and parallel connects do not overwrite each other's.
thread_local TSndCastFailureInfo GCastFailure;
} // namespace

} // namespace snd

TSndCastFailureInfo SndEncodeCastFailure()
{
    return snd::GCastFailure;
}

namespace snd {

// Connects and logs in while the caller waits, then returns the running cast. On failure it
// returns null, with the error code set and the reason in GCastFailure.
std::shared_ptr<TSndCast> CastConnect(TSndHandle encoder, const TSndCastParams& params)
{
    auto c = std::make_shared<TSndCast>();
    c->Encoder = encoder;
    c->Params = params;
    // Clears the reason of an earlier connect before anything can fail.
    GCastFailure = TSndCastFailureInfo();
    GCastFailure.Server = QString::fromLatin1(params.Server.trimmed());
    if (!ParseServer(params.Server, c->Target)) {
        GCastFailure.Kind = sndCastFailOther;
        GCastFailure.Detail = QStringLiteral("not a server address");
        return Fail(sndErrIllParam), nullptr;
    }
    // Applies to each step and not to the whole, so a connect can take several times as long.
    const int timeout = std::max(500, Config(sndConfigNetTimeout));
    // Each attempt gets a new TStepIo, and with it a new connection, as the server may have closed
    // the first one.
    auto attempt = [&](bool put) -> std::unique_ptr<TStepIo> {
        auto io = std::make_unique<TStepIo>();
        io->TimeoutMs = timeout;
        // SHOUTcast v1 takes sources one port above the listeners': 8000 in the address means 8001
        // here.
        const int port = c->Target.Kind == sndCastShoutcast ? c->Target.Port + 1 : c->Target.Port;
        // Whatever this attempt ends with is the reason given, unless it succeeds.
        struct TNote
        {
            TStepIo& Io;
            ~TNote()
            {
                // Runs on each way out of the attempt. The steps that set an Error without a
                // Failure, such as a refused SHOUTcast v2 step, are reported as sndCastFailOther.
                GCastFailure.Kind = Io.Failure == sndCastFailNone && Io.Error != sndOk ? sndCastFailOther : Io.Failure;
                GCastFailure.Detail = Io.FailDetail;
            }
        } note{*io};
        if (!io->Connect(c->Target.Host, port)) {
            SetError(io->Error);
            return nullptr;
        }
        bool ok = false;
        switch (c->Target.Kind) {
        case sndCastShoutcast:
            ok = Shoutcast1Handshake(*io, *c);
            break;
        case sndCastShoutcast2:
            ok = Shoutcast2Handshake(*io, *c);
            break;
        default:
            ok = IcecastHandshake(*io, *c, put);
            break;
        }
        if (!ok) {
            SetError(io->Error);
            return nullptr;
        }
        return io;
    };
    auto io = attempt(true);
    // The attempt has left its error through SetError, and -100 there means that the server did
    // not take the PUT.
    if (!io && c->Target.Kind == sndCastIcecast && SndErrorGetCode() == -100)
        io = attempt(false);
    if (!io) {
        // The internal mark must not reach the caller as an error code.
        if (SndErrorGetCode() == -100)
            SetError(sndErrUnknown);
        return nullptr;
    }
    GCastFailure.Kind = sndCastFailNone;
    GCastFailure.Detail.clear();
    // Start and its handlers use Conn, so it has to be in place first.
    c->Conn = std::move(io);
    c->Start();
    SetError(sndOk);
    return c;
}

void CastSend(const std::shared_ptr<TSndCast>& cast, const uint8_t* data, size_t bytes)
{
    // The check only saves work. If the cast is lost just after it, Push finds Closed set and
    // discards the data.
    if (!cast->Lost)
        cast->Send(data, bytes);
}

void CastClose(const std::shared_ptr<TSndCast>& cast)
{
    cast->Close();
}

int64_t CastSentBytes(const TSndCast& cast)
{
    // Counts finished writes as they went to the server, SHOUTcast v2 frames and metadata
    // included, but not the handshake.
    return cast.Sent;
}

int64_t CastDroppedBytes(const TSndCast& cast)
{
    // Counts blocks that Push refused during a stall; what DropQueue discards at the end is not in
    // it.
    return cast.Dropped;
}

bool CastSetTitle(const std::shared_ptr<TSndCast>& cast, const QByteArray& title, const QByteArray& url)
{
    const TTarget& t = cast->Target;
    // SHOUTcast v2 takes the title within the stream. True then means that the message was posted,
    // not that the server has it.
    if (t.Kind == sndCastShoutcast2) {
        QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><metadata><TIT2>" +
                       XmlEscape(title) + "</TIT2>";
        if (!url.isEmpty())
            x += "<WXXX>" + XmlEscape(url) + "</WXXX>";
        x += "</metadata>";
        cast->SendMeta(0x3902, x);
        SetError(sndOk);
        return true;
    }
    // The other servers are told by an HTTP request on a separate connection, so the stream is not
    // disturbed, but the caller waits for the answer.
    TStepIo io;
    io.TimeoutMs = std::max(500, Config(sndConfigNetTimeout));
    std::optional<std::string> body;
    if (t.Kind == sndCastShoutcast) {
        std::string target = "/admin.cgi?pass=" + PctBytes(cast->Params.Pass) + "&mode=updinfo&song=" + PctBytes(title);
        if (!url.isEmpty())
            target += "&url=" + PctBytes(url);
        // The request goes to the port of the address itself, not to the source port above it.
        body = io.Get(t.Host, t.Port, target, {}, "Mozilla/4.0 (compatible; Selvantro)");
    } else {
        const auto [user, pass] = Login(cast->Params.Pass, "source");
        // The slash of the mount is escaped too: "/live" is sent as "%2Flive".
        std::string target = "/admin/metadata?mount=" + PctBytes(QByteArray::fromStdString(t.Mount)) +
                             "&mode=updinfo&song=" + PctBytes(title);
        if (!url.isEmpty())
            target += "&url=" + PctBytes(url);
        body = io.Get(t.Host, t.Port, target, Basic(user, pass), "Selvantro");
    }
    if (!body)
        return Fail(io.Error);
    SetError(sndOk);
    return true;
}

bool CastSendMeta(const std::shared_ptr<TSndCast>& cast, uint32_t type, const QByteArray& data)
{
    // Checked at full width, before the cast to 16 bits could turn a larger number into a valid
    // type.
    if (cast->Target.Kind != sndCastShoutcast2 || type < 0x3000 || type > 0x4FFF)
        return Fail(sndErrNotAvail);
    cast->SendMeta(uint16_t(type), data);
    SetError(sndOk);
    return true;
}

// Fetches a statistics page as the server sends it, while the caller waits. An empty result can be
// an empty page or a failure; the error code tells them apart.
QByteArray CastStats(const std::shared_ptr<TSndCast>& cast, int type, const QByteArray& pass)
{
    const TTarget& t = cast->Target;
    TStepIo io;
    io.TimeoutMs = std::max(500, Config(sndConfigNetTimeout));
    std::optional<std::string> body;
    // No password: the cast's own login serves (user "source" unless it names one).
    const auto [user, pw] = pass.isEmpty() ? Login(cast->Params.Pass, "source") : Login(pass, "admin");
    switch (type) {
    case sndStatsShout: {
        std::string target = "/admin.cgi?pass=" + PctBytes(pw) + "&mode=viewxml";
        // A v2 server can hold several streams, so the request names the one of this cast.
        if (t.Kind == sndCastShoutcast2)
            target += "&sid=" + std::to_string(t.Sid);
        body = io.Get(t.Host, t.Port, target, Basic(user, pw), "Mozilla/4.0 (compatible; Selvantro)");
        break;
    }
    case sndStatsIce:
        body = io.Get(t.Host, t.Port, "/admin/listclients?mount=" + PctBytes(QByteArray::fromStdString(t.Mount)),
                      Basic(user, pw), "Selvantro");
        break;
    case sndStatsIceServer:
        body = io.Get(t.Host, t.Port, "/admin/stats", Basic(user, pw), "Selvantro");
        break;
    default:
        return Fail(sndErrIllParam), QByteArray();
    }
    if (!body)
        return Fail(io.Error), QByteArray();
    SetError(sndOk);
    return QByteArray::fromStdString(*body);
}

} // namespace snd
