#include "platform/sound/snd_server.h"

#include "platform/net/net_listen.h"
#include "platform/sound/snd_core.h"
#include "platform/sound/snd_encsink.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto HeadTimeout = std::chrono::seconds(3); // the whole request head, not each byte
constexpr uint32_t HeadLimit = 8192;
constexpr size_t MetaTextMax = 255 * 16; // one ICY block: the length byte counts 16-byte units
// A listener is sent data in pieces of at least this much, or after this delay: one send per
// encoder chunk would cost a system call per listener for every few hundred bytes.
constexpr uint64_t SendMinBytes = 8192;
constexpr auto SendMaxDelay = std::chrono::milliseconds(500);
const char DefaultHead[] = "HTTP/1.0 200 OK\r\n\r\n";

class TSndServer;

// Every stream server of the process runs on one thread, "SndServer".
struct TRuntime
{
    asio::io_context& Ioc = net::ServerIoContext("SndServer");
    std::mutex Lock;
    std::unordered_map<TSndHandle, std::weak_ptr<TSndServer>> Servers; // Lock; by encoder
};

TRuntime& Runtime()
{
    static TRuntime* const r = new TRuntime; // kept to the end of the process, as its thread is
    return *r;
}

std::string AddressText(const tcp::endpoint& ep)
{
    return net::EndpointText(ep);
}

// The ICY block for a title: length byte, "StreamTitle='...';", zero padding. A title too long
// for one block is cut before a UTF-8 continuation byte never falls at the cut.
std::string TitleBlock(const QByteArray& title)
{
    static const std::string pre = "StreamTitle='", post = "';";
    size_t n = size_t(title.size());
    const size_t room = MetaTextMax - pre.size() - post.size();
    if (n > room) {
        n = room;
        while (n > 0 && (uchar(title[qsizetype(n)]) & 0xC0) == 0x80)
            --n;
    }
    std::string text = pre + std::string(title.constData(), n) + post;
    const size_t units = (text.size() + 15) / 16;
    text.resize(units * 16, '\0');
    return std::string(1, char(units)) + text;
}

bool IsMetaIntLine(const std::string& line)
{
    static const char key[] = "icy-metaint:";
    const size_t n = sizeof key - 1;
    if (line.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(uchar(line[i])) != key[i])
            return false;
    return true;
}

// The head to send, from what the client procedure left: lines normalised to CR LF, any
// "icy-metaint" of its own taken out, ours added for a metadata listener, one blank line last.
std::string FinalHead(const char* buf, bool metaint)
{
    const std::string text(buf, strnlen(buf, SND_SERVER_HEAD_MAX - 1));
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        start = end + 1;
        if (line.empty()) {
            if (out.empty())
                continue;
            break; // the head ends at its blank line
        }
        if (!IsMetaIntLine(line))
            out += line + "\r\n";
    }
    if (out.empty())
        out = "HTTP/1.0 200 OK\r\n";
    if (metaint)
        out += "icy-metaint:" + std::to_string(SND_SERVER_METAINT) + "\r\n";
    return out + "\r\n";
}

struct TListener
{
    explicit TListener(tcp::socket socket) : Stream(std::move(socket)) {}

    beast::tcp_stream Stream;
    std::optional<net::TRequestHead> Head;
    std::string Address;
    bool Accepted = false; // the client procedure took it: it is told when it leaves
    bool Closed = false;
    bool Writing = false;
    bool Meta = false;
    uint64_t Pos = 0;      // stream position of the next byte to copy out of the ring
    int MetaLeft = 0;      // audio bytes until the next metadata block
    uint64_t TitleSeq = 0; // the title last sent
    std::chrono::steady_clock::time_point LastSend;
    std::vector<uint8_t> Out;
    std::array<uint8_t, 512> Discard;
};
using TListenerPtr = std::shared_ptr<TListener>;

class TSndServer final : public ISndEncodedSink, public std::enable_shared_from_this<TSndServer>
{
public:
    TSndServer(TSndHandle encoder, uint32_t buffer, uint32_t burst, uint32_t flags, TSndServerClientProc proc,
               void* user)
        : FEncoder(encoder), FCapacity(buffer), FBurst(std::min(burst, buffer)), FFlags(flags), FProc(proc),
          FUser(user), FRing(buffer), FFlushTimer(Runtime().Ioc)
    {
    }

    // On the calling thread, before the server is known to anyone. The port bound, 0 with the error set.
    int Bind(uint16_t port)
    {
        error_code ec;
        FAcceptors = net::Listen(Runtime().Ioc, port, FFlags & SND_SERVER_LOCAL, ec);
        if (ec) {
            snd::SetError(ec == asio::error::address_in_use  ? sndErrBusy
                          : ec == asio::error::access_denied ? sndErrDenied
                                                             : sndErrUnknown);
            return 0;
        }
        return FAcceptors.front().local_endpoint().port();
    }

    void Start()
    {
        asio::post(Runtime().Ioc, [self = shared_from_this()] {
            for (auto& a : self->FAcceptors)
                self->Accept(a);
        });
    }

    bool Closing() const { return FClosing.load(std::memory_order_acquire); }

    // --- ISndEncodedSink: the encoder's threads ---------------------------------------------------
    void EncodedData(const uint8_t* data, size_t bytes) override
    {
        if (bytes == 0)
            return;
        {
            std::lock_guard g(FRingLock);
            if (bytes > FCapacity) {
                data += bytes - FCapacity;
                FHead += bytes - FCapacity;
                bytes = FCapacity;
            }
            size_t at = size_t(FHead % FCapacity);
            const size_t first = std::min(bytes, size_t(FCapacity) - at);
            std::memcpy(FRing.data() + at, data, first);
            std::memcpy(FRing.data(), data + first, bytes - first);
            FHead += bytes;
            // The server thread comes when there is a piece worth sending, or a while has passed;
            // not for every chunk of a few hundred bytes.
            const auto now = std::chrono::steady_clock::now();
            if (FHead - FPumpHead < SendMinBytes && now - FPumpTime < SendMaxDelay) {
                // Still goes out after the delay should nothing more come.
                if (!FFlushRequested.exchange(true, std::memory_order_acq_rel))
                    asio::post(Runtime().Ioc, [self = shared_from_this()] { self->ArmFlush(); });
                return;
            }
            FPumpHead = FHead;
            FPumpTime = now;
        }
        if (!FWakePending.exchange(true, std::memory_order_acq_rel))
            asio::post(Runtime().Ioc, [self = shared_from_this()] {
                self->FWakePending.store(false, std::memory_order_release);
                self->Pump();
            });
    }

    void EncoderTitle(const QByteArray& title) override
    {
        std::string block = TitleBlock(title);
        std::lock_guard g(FRingLock);
        FTitleBlock.swap(block);
        ++FTitleSeq;
    }

    void EncoderClosed() override
    {
        {
            auto& rt = Runtime();
            std::lock_guard g(rt.Lock);
            const auto it = rt.Servers.find(FEncoder);
            if (it != rt.Servers.end() && it->second.lock().get() == this)
                rt.Servers.erase(it);
        }
        Abandon();
    }

    // Closes the server on its thread; never waits for that.
    void Abandon()
    {
        FClosing.store(true, std::memory_order_release);
        asio::post(Runtime().Ioc, [self = shared_from_this()] { self->Shutdown(); });
    }

private:
    // --- Everything below runs on the server thread ------------------------------------------------
    void Accept(tcp::acceptor& a)
    {
        if (FShut)
            return;
        a.async_accept([self = shared_from_this(), &a](error_code ec, tcp::socket s) {
            if (self->FShut || ec == asio::error::operation_aborted)
                return;
            if (ec) {
                // Out of descriptors and the like: try again shortly rather than spin.
                auto t = std::make_shared<asio::steady_timer>(Runtime().Ioc, std::chrono::milliseconds(100));
                t->async_wait([self, &a, t](error_code) { self->Accept(a); });
                return;
            }
            net::KeepFromChildren(s.native_handle());
            self->Greet(std::make_shared<TListener>(std::move(s)));
            self->Accept(a);
        });
    }

    void Greet(const TListenerPtr& l)
    {
        error_code ec;
        const tcp::endpoint peer = l->Stream.socket().remote_endpoint(ec);
        if (ec)
            return;
        l->Address = AddressText(peer);
        FListeners.push_back(l);
        l->Head.emplace();
        net::ReadRequestHead(l->Stream, *l->Head, HeadLimit, HeadTimeout,
                             [self = shared_from_this(), l](net::THeadResult AResult) { self->HeadRead(l, AResult); });
    }

    void HeadRead(const TListenerPtr& l, net::THeadResult AResult)
    {
        if (l->Closed)
            return;
        // A time-out or a dropped connection gets no answer; a bad or oversized head does.
        if (AResult == net::THeadResult::Closed) {
            Close(l);
            return;
        }
        if (AResult != net::THeadResult::Read) {
            Refuse(l, "HTTP/1.0 400 Bad Request\r\n\r\n");
            return;
        }
        const auto& req = l->Head->Parser.get();
        if (req.method() != http::verb::get) {
            Refuse(l, "HTTP/1.0 405 Method Not Allowed\r\nAllow: GET\r\n\r\n");
            return;
        }
        const auto icy = req.find("Icy-MetaData");
        l->Meta = (FFlags & SND_SERVER_META) && icy != req.end() && beast::string_view(icy->value()) == "1";
        l->Head.reset();

        char head[SND_SERVER_HEAD_MAX];
        std::memcpy(head, DefaultHead, sizeof DefaultHead);
        bool accept = false;
        try {
            accept = FProc ? FProc(FEncoder, true, l->Address.c_str(), head, FUser) : true;
        } catch (...) {
            accept = false;
        }
        head[SND_SERVER_HEAD_MAX - 1] = 0;
        if (!accept) {
            Refuse(l, std::strcmp(head, DefaultHead) == 0 ? std::string("HTTP/1.0 403 Forbidden\r\n\r\n")
                                                          : FinalHead(head, false));
            return;
        }
        l->Accepted = true;
        if (FShut) {
            // Closed while the procedure ran: it hears of the leave at once.
            Close(l);
            return;
        }
        const std::string text = FinalHead(head, l->Meta);
        l->Out.assign(text.begin(), text.end());
        l->MetaLeft = SND_SERVER_METAINT;
        {
            std::lock_guard g(FRingLock);
            l->Pos = FHead - std::min<uint64_t>({FBurst, FHead, FCapacity});
            FillLocked(*l);
        }
        l->LastSend = std::chrono::steady_clock::now();
        Write(l);
        Watch(l);
    }

    // Sends a final head to a listener that is not taken, then closes it.
    void Refuse(const TListenerPtr& l, const std::string& head)
    {
        auto text = std::make_shared<std::string>(head);
        l->Stream.expires_after(HeadTimeout);
        asio::async_write(l->Stream, asio::buffer(*text), [self = shared_from_this(), l, text](error_code ec, size_t) {
            if (l->Closed)
                return;
            if (ec) {
                self->Close(l);
                return;
            }
            // Closing with unread input would reset the connection and could lose the answer.
            error_code ignored;
            l->Stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            self->Drain(l);
        });
    }

    void Drain(const TListenerPtr& l)
    {
        l->Stream.async_read_some(asio::buffer(l->Discard), [self = shared_from_this(), l](error_code ec, size_t) {
            if (l->Closed)
                return;
            if (ec)
                self->Close(l);
            else
                self->Drain(l);
        });
    }

    // Reads and drops what the listener sends, to hear at once when it goes.
    void Watch(const TListenerPtr& l)
    {
        l->Stream.socket().async_read_some(asio::buffer(l->Discard),
                                           [self = shared_from_this(), l](error_code ec, size_t) {
                                               if (l->Closed)
                                                   return;
                                               if (ec)
                                                   self->Close(l);
                                               else
                                                   self->Watch(l);
                                           });
    }

    // Under FRingLock: appends everything from the listener's position to the head to its
    // output, with metadata blocks at every interval for a metadata listener.
    void FillLocked(TListener& l)
    {
        while (l.Pos < FHead) {
            size_t n = size_t(FHead - l.Pos);
            if (l.Meta)
                n = std::min(n, size_t(l.MetaLeft));
            const size_t at = size_t(l.Pos % FCapacity);
            const size_t first = std::min(n, size_t(FCapacity) - at);
            l.Out.insert(l.Out.end(), FRing.begin() + at, FRing.begin() + at + first);
            l.Out.insert(l.Out.end(), FRing.begin(), FRing.begin() + (n - first));
            l.Pos += n;
            if (!l.Meta)
                continue;
            l.MetaLeft -= int(n);
            if (l.MetaLeft == 0) {
                if (l.TitleSeq != FTitleSeq) {
                    l.Out.insert(l.Out.end(), FTitleBlock.begin(), FTitleBlock.end());
                    l.TitleSeq = FTitleSeq;
                } else {
                    l.Out.push_back(0);
                }
                l.MetaLeft = SND_SERVER_METAINT;
            }
        }
    }

    // A listener whose copy position is more than the buffer behind has lost data: it goes.
    bool LaggingLocked(const TListener& l) const { return FHead - l.Pos > FCapacity; }

    // Sends to every idle listener what it is due, drops the ones that lost data, and makes sure
    // a remainder too small to send yet goes out after the delay even if nothing more comes.
    void Pump()
    {
        if (FShut)
            return;
        FFlushRequested.store(false, std::memory_order_release);
        const auto now = std::chrono::steady_clock::now();
        std::vector<TListenerPtr> send, drop;
        bool waiting = false;
        {
            std::lock_guard g(FRingLock);
            for (const auto& l : FListeners) {
                if (!l->Accepted || l->Closed)
                    continue;
                if (LaggingLocked(*l))
                    drop.push_back(l);
                else if (!l->Writing && l->Pos < FHead) {
                    if (FHead - l->Pos >= SendMinBytes || now - l->LastSend >= SendMaxDelay) {
                        FillLocked(*l);
                        send.push_back(l);
                    } else {
                        waiting = true;
                    }
                }
            }
        }
        for (const auto& l : drop)
            Close(l);
        for (const auto& l : send) {
            l->LastSend = now;
            Write(l);
        }
        if (waiting)
            ArmFlush();
    }

    void ArmFlush()
    {
        if (FFlushArmed || FShut)
            return;
        FFlushArmed = true;
        FFlushTimer.expires_after(SendMaxDelay);
        FFlushTimer.async_wait([self = shared_from_this()](error_code ec) {
            self->FFlushArmed = false;
            if (!ec)
                self->Pump();
        });
    }

    void Write(const TListenerPtr& l)
    {
        if (l->Out.empty() || l->Closed)
            return;
        l->Writing = true;
        asio::async_write(l->Stream.socket(), asio::buffer(l->Out),
                          [self = shared_from_this(), l](error_code ec, size_t) {
                              l->Writing = false;
                              l->Out.clear();
                              if (l->Closed)
                                  return;
                              if (ec) {
                                  self->Close(l);
                                  return;
                              }
                              // Catching up goes on at once; a small remainder waits for the next round.
                              bool lagging = false, more = false, rest = false;
                              {
                                  std::lock_guard g(self->FRingLock);
                                  lagging = self->LaggingLocked(*l);
                                  more = !lagging && self->FHead - l->Pos >= SendMinBytes;
                                  rest = !lagging && !more && l->Pos < self->FHead;
                                  if (more)
                                      self->FillLocked(*l);
                              }
                              if (lagging) {
                                  self->Close(l);
                              } else if (more) {
                                  l->LastSend = std::chrono::steady_clock::now();
                                  self->Write(l);
                              } else if (rest) {
                                  self->ArmFlush();
                              }
                          });
    }

    void Close(const TListenerPtr& l)
    {
        if (l->Closed)
            return;
        l->Closed = true;
        error_code ignored;
        l->Stream.socket().close(ignored);
        FListeners.remove(l);
        if (l->Accepted && FProc) {
            try {
                FProc(FEncoder, false, l->Address.c_str(), nullptr, FUser);
            } catch (...) {
            }
        }
    }

    void Shutdown()
    {
        if (FShut)
            return;
        FShut = true;
        error_code ignored;
        FFlushTimer.cancel();
        for (auto& a : FAcceptors)
            a.close(ignored);
        const auto listeners = FListeners;
        for (const auto& l : listeners)
            Close(l);
    }

    const TSndHandle FEncoder;
    const uint32_t FCapacity;
    const uint32_t FBurst;
    const uint32_t FFlags;
    const TSndServerClientProc FProc;
    void* const FUser;

    // Written by the encoder's threads, read by the server thread.
    std::mutex FRingLock;
    std::vector<uint8_t> FRing;                      // FRingLock; the newest FCapacity bytes of the stream
    uint64_t FHead = 0;                              // FRingLock; bytes written since the start
    std::string FTitleBlock;                         // FRingLock
    uint64_t FTitleSeq = 0;                          // FRingLock; 0: no title yet
    uint64_t FPumpHead = 0;                          // FRingLock; FHead when the server thread was last woken
    std::chrono::steady_clock::time_point FPumpTime; // FRingLock; and when
    std::atomic<bool> FWakePending{false};
    std::atomic<bool> FFlushRequested{false}; // a flush was asked for since the last Pump
    std::atomic<bool> FClosing{false};

    // The server thread's own (the acceptors are also set up by Bind, before Start).
    std::list<tcp::acceptor> FAcceptors;
    std::list<TListenerPtr> FListeners;
    asio::steady_timer FFlushTimer;
    bool FFlushArmed = false;
    bool FShut = false;
};

// "0".."65535", digits only.
bool ParsePort(const QString& text, uint16_t& port)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 5)
        return false;
    for (const QChar c : t)
        if (c < u'0' || c > u'9')
            return false;
    const int v = t.toInt();
    if (v > 65535)
        return false;
    port = uint16_t(v);
    return true;
}

} // namespace

int SndServerInit(TSndHandle encoder, const QString& port, uint32_t buffer, uint32_t burst, uint32_t flags,
                  TSndServerClientProc proc, void* user)
{
    uint16_t portNo = 0;
    if (!ParsePort(port, portNo) || buffer == 0) {
        snd::SetError(sndErrIllParam);
        return 0;
    }
    auto& rt = Runtime();
    std::lock_guard g(rt.Lock);
    if (const auto it = rt.Servers.find(encoder); it != rt.Servers.end()) {
        const auto old = it->second.lock();
        if (old && !old->Closing()) {
            snd::SetError(sndErrAlready);
            return 0;
        }
        rt.Servers.erase(it);
    }
    std::shared_ptr<TSndServer> server;
    try {
        server = std::make_shared<TSndServer>(encoder, buffer, burst, flags, proc, user);
    } catch (const std::bad_alloc&) {
        snd::SetError(sndErrMem);
        return 0;
    }
    const int bound = server->Bind(portNo);
    if (bound == 0)
        return 0;
    if (!SndEncodeAttachSink(encoder, server)) {
        server->Abandon(); // closes the acceptors on the server thread
        snd::SetError(sndErrHandle);
        return 0;
    }
    rt.Servers[encoder] = server;
    server->Start();
    snd::SetError(sndOk);
    return bound;
}
