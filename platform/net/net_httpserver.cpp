// A small HTTP/1.x request server on Boost.Asio and Boost.Beast: one request per connection.
#include "platform/net/net_httpserver.h"

#include "platform/net/net_listen.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <malloc.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <future>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace net {

namespace {

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i])))
            return false;
    return true;
}

const char* ReasonText(int AStatus)
{
    const auto r = http::obsolete_reason(http::status(AStatus));
    return r.empty() ? "Unknown" : r.data();
}

std::string Trimmed(std::string_view AText)
{
    const size_t b = AText.find_first_not_of(" \t");
    const size_t e = AText.find_last_not_of(" \t");
    return b == std::string_view::npos ? std::string() : std::string(AText.substr(b, e - b + 1));
}

// The request's transfer codings: 0 when none or "chunked" alone; 400 when malformed
// (an empty or repeated item, "chunked" not last, or beside a Content-Length); 501 for a
// coding this server does not do.
int CodingStatus(const TNetRequest& ARequest)
{
    std::vector<std::string> codings;
    bool any = false;
    for (const auto& [name, value] : ARequest.Headers) {
        if (!EqualNoCase(name, "Transfer-Encoding"))
            continue;
        any = true;
        size_t start = 0;
        for (;;) {
            const size_t comma = value.find(',', start);
            codings.push_back(Trimmed(std::string_view(value).substr(start, comma - start)));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    if (!any)
        return 0;
    if (ARequest.HasHeader("Content-Length"))
        return 400;
    for (size_t i = 0; i < codings.size(); ++i) {
        const std::string& c = codings[i];
        if (c.empty() || c.find_first_of(" \t;\"=") != std::string::npos)
            return 400;
        if (EqualNoCase(c, "chunked") && i + 1 != codings.size())
            return 400;
    }
    return codings.size() == 1 && EqualNoCase(codings[0], "chunked") ? 0 : 501;
}

// Worker threads, made as jobs need them up to a bound and kept while the pool lives.
// The pool's state outlives the server: a thread ends after its job when the pool is
// closed, never waited for.
class TWorkerPool
{
public:
    explicit TWorkerPool(int AMax) : FState(std::make_shared<TState>()) { FState->Max = std::max(1, AMax); }
    ~TWorkerPool() { Close(); }

    void Post(std::function<void()> AJob)
    {
        {
            std::lock_guard g(FState->Lock);
            if (FState->Closed)
                return;
            FState->Jobs.push_back(std::move(AJob));
            if (FState->Idle == 0 && FState->Threads < FState->Max) {
                ++FState->Threads;
                std::thread(&TWorkerPool::Run, FState).detach();
                return;
            }
        }
        // Woken after the lock is let go, so the worker does not wake only to wait for it.
        FState->Wake.notify_one();
    }

    // Queued jobs are dropped; running ones finish; idle threads end.
    void Close()
    {
        std::lock_guard g(FState->Lock);
        FState->Closed = true;
        FState->Jobs.clear();
        FState->Wake.notify_all();
    }

private:
    struct TState
    {
        std::mutex Lock;
        std::condition_variable Wake;
        std::deque<std::function<void()>> Jobs; // Lock
        int Max = 1;
        int Threads = 0; // Lock
        int Idle = 0;    // Lock
        bool Closed = false;
    };

    static void Run(std::shared_ptr<TState> AState)
    {
        pthread_setname_np(pthread_self(), "NetHttpWorker");
        std::unique_lock g(AState->Lock);
        for (;;) {
            ++AState->Idle;
            AState->Wake.wait(g, [&] { return AState->Closed || !AState->Jobs.empty(); });
            --AState->Idle;
            if (AState->Jobs.empty()) {
                --AState->Threads;
                return;
            }
            auto job = std::move(AState->Jobs.front());
            AState->Jobs.pop_front();
            g.unlock();
            job(); // catches its own errors
            job = nullptr;
            g.lock();
        }
    }

    std::shared_ptr<TState> FState;
};

using Clock = std::chrono::steady_clock;

struct TConn;
using TConnPtr = std::shared_ptr<TConn>;

struct TConn
{
    explicit TConn(tcp::socket ASocket) : Socket(std::move(ASocket)) {}
    ~TConn()
    {
        if (File)
            std::fclose(File);
        if (OutFile)
            std::fclose(OutFile);
        if (!Req.BodyFile.empty())
            ::unlink(Req.BodyFile.c_str());
    }

    tcp::socket Socket;
    // The I/O thread's: the connection is closed at its deadline unless it has moved on
    // (one sweep of the server's looks at every deadline).
    Clock::time_point Deadline = Clock::time_point::max();
    std::list<TConnPtr>::iterator Where; // its place in the server's list
    // While the head is read: its parser, and the head read in place to its blank line.
    std::optional<http::request_parser<http::empty_body>> Head;
    std::string HeadText;
    size_t HeadSize = 0;
    beast::flat_buffer Buf; // what came after the head
    std::optional<http::request_parser<http::buffer_body>> Body;
    std::shared_ptr<void> Token; // Lock once a worker knows the connection; let go before the reply's last write
    TNetRequest Req;
    bool Form = true;     // the body is held in memory
    bool Gated = false;   // a streamed body: the gate accepted it
    FILE* File = nullptr; // a streamed body's rest
    uint64_t BodyBytes = 0;
    // A body's or a body file's pieces: made on first use, as most requests have neither (a
    // large buffer in every connection costs each one fresh pages).
    struct TChunk
    {
        std::unique_ptr<char[]> Data;
        char* data()
        {
            if (!Data)
                Data = std::make_unique_for_overwrite<char[]>(size());
            return Data.get();
        }
        static constexpr size_t size() { return 64 * 1024; }
    } Chunk;
    std::string Out;
    FILE* OutFile = nullptr; // a reply's body file, sent after Out
    // A worker may write the reply itself (see TryWriteHere): the socket's closing and the
    // count are then under Lock; everything else is the I/O thread's.
    std::mutex Lock;
    bool Closed = false;    // Lock
    bool Counted = false;   // Lock: against MaxConnections, from its acceptance until its reply is out
    std::atomic<uint64_t> Held{0}; // form body bytes counted against FormBodiesMax
    std::optional<asio::steady_timer> Delay;
};

class TServer final : public TNetHttpServer, public std::enable_shared_from_this<TServer>
{
public:
    TServer(std::shared_ptr<INetRequestHandler> AHandler, const TNetServerLimits& ALimits)
        : FHandler(std::move(AHandler)), FLimits(ALimits), FIoc(ServerIoContext("NetHttpServer")),
          FPool(ALimits.MaxJobs)
    {
    }
    ~TServer() override
    {
        for (const TLinger& l : FLinger)
            ::close(l.Fd);
    }

    bool Listen(uint16_t APort, bool ALocal, std::string& AError) override
    {
        if (APort == 0) {
            AError = "Invalid port 0";
            return false;
        }
        error_code ec;
        auto acceptors = net::Listen(FIoc, APort, ALocal, ec);
        if (ec) {
            AError = ec.message();
            return false;
        }
        FPort = acceptors.front().local_endpoint().port();
        asio::post(FIoc, [self = shared_from_this(),
                          acc = std::make_shared<std::list<tcp::acceptor>>(std::move(acceptors))]() mutable {
            self->FAcceptors = std::move(*acc);
            if (self->FStopped) {
                self->CloseAll();
                return;
            }
            for (auto& a : self->FAcceptors)
                self->Accept(a);
        });
        return true;
    }

    uint16_t Port() const override { return FStopped ? 0 : FPort.load(); }

    void Stop() override
    {
        if (FStopped.exchange(true))
            return;
        FPool.Close();
        // The sockets are the I/O thread's; it never blocks, so waiting for it is short, and
        // the port is free again when this returns.
        auto closed = std::make_shared<std::promise<void>>();
        auto done = closed->get_future();
        asio::post(FIoc, [self = shared_from_this(), closed] {
            self->CloseAll();
            closed->set_value();
        });
        if (!FIoc.get_executor().running_in_this_thread())
            done.wait_for(std::chrono::seconds(5));
    }

    int Connections() const override { return FCount.load(); }

private:
    // --- The I/O thread ------------------------------------------------------------------
    void Accept(tcp::acceptor& a)
    {
        // The peer's address comes with the accept itself: no getpeername per connection.
        auto peer = std::make_shared<tcp::endpoint>();
        a.async_accept(*peer, [self = shared_from_this(), &a, peer](error_code ec, tcp::socket s) {
            if (self->FStopped || ec == asio::error::operation_aborted)
                return;
            if (ec) {
                // Out of descriptors and the like: try again shortly rather than spin.
                auto t = std::make_shared<asio::steady_timer>(self->FIoc, std::chrono::milliseconds(100));
                t->async_wait([self, &a, t](error_code) {
                    if (!self->FStopped)
                        self->Accept(a);
                });
                return;
            }
            KeepFromChildren(s.native_handle());
            self->Greet(std::move(s), *peer);
            self->Accept(a);
        });
    }

    // Whether a connection of APeer may take a slot now; when every slot is taken, the
    // idle connection (its head not yet in) of the peer that holds the most is closed for it.
    bool MakeRoom(const std::string& APeer, bool ALoopback)
    {
        int mine = 0, others = 0; // counted connections of APeer and of the rest
        for (const auto& c : FConns) {
            std::lock_guard g(c->Lock);
            if (c->Counted)
                ++(c->Req.Peer == APeer ? mine : others);
        }
        if (mine >= (ALoopback && others == 0 ? FLimits.MaxConnections : FLimits.MaxPerPeer))
            return false;
        const int total = FCount.load();
        if (total >= FLimits.MaxConnections - FLimits.Reserved && FHandler->Failed(APeer))
            return false;
        if (total < FLimits.MaxConnections)
            return true;
        // A full house: the shares of every peer, for the idle connection to close.
        std::map<std::string, int> held;
        for (const auto& c : FConns) {
            std::lock_guard g(c->Lock);
            if (c->Counted)
                ++held[c->Req.Peer];
        }
        TConnPtr idle;
        for (const auto& c : FConns) {
            if (!c->Head || c->Req.Peer == APeer)
                continue;
            std::lock_guard g(c->Lock);
            if (c->Counted && (!idle || held[c->Req.Peer] > held[idle->Req.Peer]))
                idle = c;
        }
        if (!idle || held[idle->Req.Peer] <= mine + 1)
            return false;
        Close(idle);
        return true;
    }

    void Greet(tcp::socket s, const tcp::endpoint& peer)
    {
        error_code ec;
        const asio::ip::address address = PlainAddress(peer.address());
        std::string name = address.to_string();
        if (MakeRoom(name, address.is_loopback())) {
            Start(std::move(s), std::move(name));
            return;
        }
        // No slot now: a moment's wait for one, so that a burst of clients is served as the
        // slots free up; a peer that has failed does not wait.
        if (FHandler->Failed(name) || FWaiting.size() >= WaitingMax()) {
            s.close(ec); // unanswered
            return;
        }
        FWaiting.push_back({std::move(s), std::move(name), address.is_loopback(), std::chrono::steady_clock::now() + SlotWait});
        FWaitingCount = FWaiting.size();
        ArmWaitTimer();
    }

    void Start(tcp::socket s, std::string APeer)
    {
        error_code ec;
        auto c = std::make_shared<TConn>(std::move(s));
        c->Req.Peer = std::move(APeer);
        c->Token = FHandler->Admit(c->Req.Peer);
        if (!c->Token) {
            c->Socket.close(ec);
            return;
        }
        ++FCount;
        c->Counted = true; // no worker knows it yet
        c->Where = FConns.insert(FConns.end(), c);
        c->Head.emplace();
        Arm(c, FLimits.HeadTimeout);
        ReadHead(c);
    }

    // The head is read in place, to its blank line and at most HeadMax bytes.
    void ReadHead(const TConnPtr& c)
    {
        const size_t max = std::max<size_t>(FLimits.HeadMax, 1);
        if (c->HeadText.size() == c->HeadSize)
            c->HeadText.resize(std::min(max, std::max<size_t>(1024, 2 * c->HeadSize)));
        c->Socket.async_read_some(asio::buffer(c->HeadText.data() + c->HeadSize, c->HeadText.size() - c->HeadSize),
                                  [self = shared_from_this(), c](error_code ec, size_t n) { self->HeadBytes(c, ec, n); });
    }

    void HeadBytes(const TConnPtr& c, error_code ec, size_t n)
    {
        if (c->Closed)
            return;
        if (ec) {
            Close(c); // no answer is due
            return;
        }
        const size_t from = c->HeadSize < 3 ? 0 : c->HeadSize - 3;
        c->HeadSize += n;
        const std::string_view text(c->HeadText.data(), c->HeadSize);
        if (text.find("\r\n\r\n", from) == std::string_view::npos) {
            if (c->HeadSize >= std::max<size_t>(FLimits.HeadMax, 1))
                HeadRead(c, OversizeHead(text));
            else
                ReadHead(c);
            return;
        }
        c->Deadline = Clock::time_point::max();
        size_t used = 0;
        const THeadResult result = ParseRequestHead(*c->Head, text, used);
        if (result == THeadResult::Read && used < text.size()) {
            const size_t rest = text.size() - used;
            asio::buffer_copy(c->Buf.prepare(rest), asio::buffer(text.data() + used, rest));
            c->Buf.commit(rest);
        }
        HeadRead(c, result);
    }

    // --- Connections waiting for a slot (the I/O thread's) --------------------------------
    static constexpr std::chrono::milliseconds SlotWait{500};
    size_t WaitingMax() const { return size_t(8 * std::max(1, FLimits.MaxConnections)); }

    // Waiting connections take the slots that are free, in the order they came.
    void SeatWaiting()
    {
        FSeatPosted = false;
        for (auto it = FWaiting.begin(); it != FWaiting.end() && FCount.load() < FLimits.MaxConnections;) {
            if (!MakeRoom(it->Peer, it->Loopback)) {
                ++it;
                continue;
            }
            TWaiting w = std::move(*it);
            it = FWaiting.erase(it);
            Start(std::move(w.Socket), std::move(w.Peer));
        }
        FWaitingCount = FWaiting.size();
    }

    // Those whose wait is over meet the rule for a full house: an idle connection of the
    // peer that holds the most is closed for them, or they are closed unanswered.
    void EndWaits()
    {
        const auto now = std::chrono::steady_clock::now();
        while (!FWaiting.empty() && FWaiting.front().Until <= now) {
            TWaiting w = std::move(FWaiting.front());
            FWaiting.pop_front();
            error_code ec;
            if (MakeRoom(w.Peer, w.Loopback))
                Start(std::move(w.Socket), std::move(w.Peer));
            else
                w.Socket.close(ec); // unanswered
        }
        FWaitingCount = FWaiting.size();
        ArmWaitTimer();
    }

    void ArmWaitTimer()
    {
        if (FWaiting.empty() || FWaitArmed)
            return;
        FWaitArmed = true;
        if (!FWaitTimer)
            FWaitTimer.emplace(FIoc);
        FWaitTimer->expires_at(FWaiting.front().Until);
        FWaitTimer->async_wait([self = shared_from_this()](error_code ec) {
            self->FWaitArmed = false;
            if (!ec && !self->FStopped)
                self->EndWaits();
        });
    }

    // Any thread: a slot came free; waiting connections are seated on the I/O thread.
    void SlotFreed()
    {
        if (FWaitingCount.load() > 0 && !FSeatPosted.exchange(true))
            asio::post(FIoc, [self = shared_from_this()] { self->SeatWaiting(); });
    }

    void HeadRead(const TConnPtr& c, THeadResult AResult)
    {
        if (AResult != THeadResult::Read) {
            Finish(c, Plain(int(AResult)));
            return;
        }
        const auto& head = c->Head->get();
        TNetRequest& r = c->Req;
        r.Method = std::string(head.method_string());
        r.Target = std::string(head.target());
        for (const auto& f : head)
            r.Headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        r.Arrived = std::chrono::steady_clock::now();
        const auto verb = head.method();
        if (verb != http::verb::get && verb != http::verb::head && verb != http::verb::post) {
            TNetReply reply = Plain(405);
            reply.Headers.emplace_back("Allow", "GET, HEAD, POST");
            Finish(c, std::move(reply));
            return;
        }
        if (const int coding = CodingStatus(r); coding != 0) {
            Finish(c, Plain(coding));
            return;
        }
        const std::string type = r.Header("Content-Type");
        const bool form =
            type.size() >= 33 && EqualNoCase(std::string_view(type).substr(0, 33), "application/x-www-form-urlencoded");
        c->Form = verb != http::verb::post || form;
        const bool hasBody = !c->Head->is_done();
        const uint64_t limit = c->Form ? FLimits.FormBodyMax : FLimits.StreamBodyMax;
        if (const auto len = c->Head->content_length(); len && *len > limit) {
            Finish(c, Plain(413));
            return;
        }
        if (!hasBody) {
            Dispatch(c);
            return;
        }
        if (!c->Form)
            r.Streamed = true;
        c->Body.emplace(std::move(*c->Head));
        c->Head.reset();
        if (r.HasHeader("Expect")) {
            if (!EqualNoCase(Trimmed(r.Header("Expect")), "100-continue")) {
                Finish(c, Plain(417));
                return;
            }
            TNetReply refusal;
            if (FHandler->GateContinue(r, refusal) == TNetGate::Refuse) {
                Finish(c, std::move(refusal));
                return;
            }
            if (c->Buf.size() == 0) { // the client has not begun its body: it waits for this
                static const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
                Arm(c, FLimits.WriteTimeout);
                asio::async_write(c->Socket, asio::buffer(interim), [self = shared_from_this(), c](error_code ec, size_t) {
                    if (c->Closed)
                        return;
                    if (ec)
                        self->Close(c);
                    else
                        self->StartBody(c);
                });
                return;
            }
        }
        StartBody(c);
    }

    void StartBody(const TConnPtr& c)
    {
        if (c->Body->chunked() && c->Buf.size() < 5) {
            // Boost.Beast 1.74 asserts when a body's last chunk reaches its parser as "0\r\n"
            // alone and then one byte more: the parser's first look at a chunked body has the
            // five bytes that the shortest whole one has.
            Arm(c, FLimits.BodyIdle);
            c->Socket.async_read_some(c->Buf.prepare(5), [self = shared_from_this(), c](error_code ec, size_t n) {
                if (c->Closed)
                    return;
                c->Buf.commit(n);
                if (ec == asio::error::eof)
                    self->Finish(c, Plain(400));
                else if (ec)
                    self->Close(c);
                else
                    self->StartBody(c);
            });
            return;
        }
        ReadBody(c);
    }

    void ReadBody(const TConnPtr& c)
    {
        auto& body = c->Body->get().body();
        body.data = c->Chunk.data();
        body.size = c->Chunk.size();
        body.more = true;
        Arm(c, FLimits.BodyIdle);
        http::async_read_some(c->Socket, c->Buf, *c->Body,
                              [self = shared_from_this(), c](error_code ec, size_t) { self->BodyRead(c, ec); });
    }

    void BodyRead(const TConnPtr& c, error_code ec)
    {
        if (c->Closed)
            return;
        if (ec == http::error::need_buffer)
            ec = {};
        if (ec) {
            if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension ||
                ec == http::error::partial_message)
                Finish(c, Plain(400));
            else
                Close(c);
            return;
        }
        const size_t n = c->Chunk.size() - c->Body->get().body().size;
        c->BodyBytes += n;
        const bool done = c->Body->is_done();
        if (c->BodyBytes > (c->Form ? FLimits.FormBodyMax : FLimits.StreamBodyMax)) {
            Finish(c, Plain(413));
            return;
        }
        TNetRequest& r = c->Req;
        const char* data = c->Chunk.data();
        if (c->Form) {
            if (!HoldFormBytes(c, n)) {
                Finish(c, Plain(413));
                return;
            }
            r.Body.append(data, n);
        } else if (!c->Gated) {
            r.Prefix.append(data, n);
            TNetReply refusal;
            switch (FHandler->GateStream(r, r.Prefix, done, refusal)) {
            case TNetGate::Refuse:
                Finish(c, std::move(refusal));
                return;
            case TNetGate::Accept:
                c->Gated = true;
                break;
            case TNetGate::NeedMore:
                if (done) {
                    Finish(c, Plain(400));
                    return;
                }
                break;
            }
        } else if (!WriteRest(c, data, n)) {
            Finish(c, Plain(500));
            return;
        }
        if (done) {
            if (c->File) {
                const bool ok = std::fflush(c->File) == 0;
                std::fclose(c->File);
                c->File = nullptr;
                if (!ok) {
                    Finish(c, Plain(500));
                    return;
                }
            }
            Dispatch(c);
        } else {
            ReadBody(c);
        }
    }

    // The part of a streamed body after what the gate saw goes to a file of its own.
    bool WriteRest(const TConnPtr& c, const char* AData, size_t ASize)
    {
        if (!c->File) {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/netbody-XXXXXX";
            const int fd = ::mkstemp(pattern.data());
            if (fd < 0)
                return false;
            c->Req.BodyFile = pattern;
            c->File = ::fdopen(fd, "wb");
            if (!c->File) {
                ::close(fd);
                return false;
            }
        }
        c->Req.BodyFileSize += ASize;
        return std::fwrite(AData, 1, ASize, c->File) == ASize;
    }

    void Dispatch(const TConnPtr& c)
    {
        c->Deadline = Clock::time_point::max();
        c->Head.reset();
        c->Body.reset();
        if (!c->Req.Streamed && FHandler->Quick(c->Req)) {
            TNetReply reply;
            try {
                reply = FHandler->Handle(c->Req);
            } catch (...) {
                reply = Plain(500);
            }
            DropFormBody(c, true);
            if (!TryWriteHere(c, reply, true))
                Finish(c, std::move(reply));
            return;
        }
        FPool.Post([self = shared_from_this(), c] {
            TNetReply reply;
            try {
                reply = self->FHandler->Handle(c->Req);
            } catch (...) {
                reply = Plain(500);
            }
            self->DropFormBody(c, true);
            // Done with the body: its file goes before the reply does.
            if (!c->Req.BodyFile.empty()) {
                ::unlink(c->Req.BodyFile.c_str());
                c->Req.BodyFile.clear();
            }
            if (self->TryWriteHere(c, reply, false))
                return;
            asio::post(self->FIoc,
                       [self, c, reply = std::move(reply)]() mutable { self->Finish(c, std::move(reply)); });
        });
    }

    // Counts ASize more bytes of c's form body against the budget of all connections.
    bool HoldFormBytes(const TConnPtr& c, size_t ASize)
    {
        uint64_t held = FFormHeld.load();
        do {
            if (held + ASize > FLimits.FormBodiesMax)
                return false;
        } while (!FFormHeld.compare_exchange_weak(held, held + ASize));
        c->Held += ASize;
        return true;
    }

    // Any thread. Gives c's form body back to the budget, and with AFree its memory too
    // (only where no worker reads it); after a large one the allocator hands its free
    // memory back to the system, so a burst of bodies leaves no growth behind.
    void DropFormBody(const TConnPtr& c, bool AFree)
    {
        const uint64_t held = c->Held.exchange(0);
        if (held == 0)
            return;
        FFormHeld -= held;
        if (!AFree)
            return;
        std::string().swap(c->Req.Body);
        static std::atomic<bool> trimming{false};
        if (held >= 256 * 1024 && !trimming.exchange(true)) {
            ::malloc_trim(0);
            trimming = false;
        }
    }

    static TNetReply Plain(int AStatus)
    {
        TNetReply r;
        r.Status = AStatus;
        r.ContentType = "text/plain; charset=utf-8";
        r.Body = std::to_string(AStatus) + " " + ReasonText(AStatus);
        return r;
    }

    // After a write: the next chunk of the body file; a failed write closes.
    auto NextChunkOnWritten(const TConnPtr& c)
    {
        return [self = shared_from_this(), c](error_code ec, size_t) {
            if (c->Closed)
                return;
            if (ec) {
                self->Close(c);
                return;
            }
            self->WriteFileChunk(c);
        };
    }

    // Writes the reply (after its delay) and closes the connection.
    void Finish(const TConnPtr& c, TNetReply reply)
    {
        // After the stop nothing more is answered: its connections close unanswered.
        if (c->Closed || FStopped) {
            if (!reply.BodyFile.empty())
                ::unlink(reply.BodyFile.c_str());
            return;
        }
        if (reply.NotBefore > std::chrono::steady_clock::now()) {
            c->Delay.emplace(FIoc, reply.NotBefore);
            c->Delay->async_wait([self = shared_from_this(), c, reply = std::move(reply)](error_code ec) mutable {
                if (ec || c->Closed) {
                    if (!reply.BodyFile.empty())
                        ::unlink(reply.BodyFile.c_str());
                    return;
                }
                reply.NotBefore = {};
                self->Finish(c, std::move(reply));
            });
            return;
        }
        const bool head = c->Req.Method == "HEAD";
        uint64_t fileSize = 0;
        if (!reply.BodyFile.empty()) {
            c->OutFile = std::fopen(reply.BodyFile.c_str(), "rb");
            ::unlink(reply.BodyFile.c_str());
            if (c->OutFile && ::fseeko(c->OutFile, 0, SEEK_END) == 0) {
                fileSize = uint64_t(::ftello(c->OutFile));
                std::rewind(c->OutFile);
            }
            if (head && c->OutFile) {
                std::fclose(c->OutFile);
                c->OutFile = nullptr;
            }
        }
        c->Out = Serialize(reply, fileSize, head);
        if (!c->OutFile) {
            std::lock_guard g(c->Lock);
            c->Token.reset(); // before the last write
        }
        Arm(c, FLimits.WriteTimeout);
        asio::async_write(c->Socket, asio::buffer(c->Out), NextChunkOnWritten(c));
    }

    static std::string Serialize(const TNetReply& reply, uint64_t AFileSize, bool AHead)
    {
        const std::string_view reason = ReasonText(reply.Status);
        size_t size = 128 + reason.size() + reply.ContentType.size() + (AHead ? 0 : reply.Body.size());
        for (const auto& [name, value] : reply.Headers)
            size += name.size() + value.size() + 4;
        std::string out;
        out.reserve(size);
        const auto add = [&out](std::initializer_list<std::string_view> AParts) {
            for (std::string_view p : AParts)
                out.append(p);
        };
        add({"HTTP/1.1 ", std::to_string(reply.Status), " ", reason, "\r\n"});
        for (const auto& [name, value] : reply.Headers)
            add({name, ": ", value, "\r\n"});
        if (!reply.ContentType.empty())
            add({"Content-Type: ", reply.ContentType, "\r\n"});
        add({"Content-Length: ", std::to_string(reply.Body.size() + AFileSize), "\r\nConnection: close\r\n\r\n"});
        if (!AHead)
            out += reply.Body;
        return out;
    }

    // --- A worker ------------------------------------------------------------------------
    // A reply due now and held in memory is written by the worker that made it, as far as
    // the socket takes it without waiting: the I/O thread, which every request passes,
    // then only drains and closes. True when the reply needs nothing more of the caller.
    // AOnIo: the caller is the I/O thread (a quick request), which goes on at once.
    bool TryWriteHere(const TConnPtr& c, TNetReply& reply, bool AOnIo)
    {
        if (!reply.BodyFile.empty() || reply.NotBefore > std::chrono::steady_clock::now())
            return false;
        std::string out = Serialize(reply, 0, c->Req.Method == "HEAD");
        size_t sent = 0;
        bool failed = false;
        {
            std::lock_guard g(c->Lock);
            // After the stop nothing more is answered.
            if (c->Closed || FStopped)
                return true;
            const int fd = c->Socket.native_handle();
            c->Token.reset(); // before the last write: the peer's next connection finds it gone
            // Held back for the end of the sending side that follows at once: the reply and
            // its end go in one segment, which wakes the client once. What the socket does
            // not take now goes out with the rest, written without the flag.
            while (sent < out.size()) {
                const ssize_t n =
                    ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT | MSG_MORE);
                if (n > 0) {
                    sent += size_t(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    failed = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
                    break;
                }
            }
            // The slot is free before the client can see the reply's end, so the client's
            // next connection never finds it taken.
            if (sent == out.size()) {
                ReleaseLocked(*c);
                ::shutdown(fd, SHUT_WR);
            }
        }
        // The socket's buffer may be full: the I/O thread writes the rest.
        out.erase(0, sent);
        auto next = [self = shared_from_this(), c, failed, out = std::move(out)]() mutable {
            if (c->Closed)
                return;
            if (failed) {
                self->Close(c);
            } else if (out.empty()) {
                self->Answered(c);
            } else {
                c->Out = std::move(out);
                self->Arm(c, self->FLimits.WriteTimeout);
                asio::async_write(c->Socket, asio::buffer(c->Out), self->NextChunkOnWritten(c));
            }
        };
        if (AOnIo)
            next();
        else
            asio::post(FIoc, std::move(next));
        return true;
    }

    // The reply's body file a chunk at a time, then the end of the reply.
    void WriteFileChunk(const TConnPtr& c)
    {
        const size_t n = c->OutFile ? std::fread(c->Chunk.data(), 1, c->Chunk.size(), c->OutFile) : 0;
        if (n < c->Chunk.size()) {
            std::lock_guard g(c->Lock);
            c->Token.reset(); // before the last write
        }
        if (n == 0) {
            if (c->OutFile) {
                std::fclose(c->OutFile);
                c->OutFile = nullptr;
            }
            error_code ignored;
            {
                std::lock_guard g(c->Lock);
                ReleaseLocked(*c);
                c->Socket.shutdown(tcp::socket::shutdown_send, ignored);
            }
            Answered(c);
            return;
        }
        Arm(c, FLimits.WriteTimeout);
        asio::async_write(c->Socket, asio::buffer(c->Chunk.data(), n), NextChunkOnWritten(c));
    }

    // The reply is out and the sending side shut: the connection's slot is already free for
    // the next client, whether or not this one has closed its side yet.
    void Answered(const TConnPtr& c)
    {
        DropFormBody(c, true);
        // Closing with unread input would reset the connection and could lose the reply, so
        // what still comes is read and dropped for a while, up to a bound of such
        // connections; past it the socket closes at once. The socket leaves the reactor:
        // the sweep reads it, so the client's close wakes nothing.
        const size_t most = 4 * size_t(std::max(1, FLimits.MaxConnections));
        const auto now = Clock::now();
        // A few at a time while replies go out, so that no one turn of this thread drains many.
        if (FLinger.size() >= LingerBatch && now >= FLingerNext)
            DrainLinger(now);
        if (FLinger.size() >= most) {
            if (now - FLingerSwept >= std::chrono::milliseconds(1))
                DrainLinger(now);
            if (FLinger.size() >= most) {
                Close(c);
                return;
            }
        }
        int fd = -1;
        {
            std::lock_guard g(c->Lock);
            c->Closed = true;
            error_code ec;
            fd = c->Socket.release(ec);
            ReleaseLocked(*c);
        }
        if (c->Delay)
            c->Delay->cancel();
        FConns.erase(c->Where);
        if (fd < 0)
            return;
        const auto until = now + std::min(FLimits.Linger, FLimits.WriteTimeout);
        FLinger.push_back({fd, until, now + LingerFirstLook});
        FLingerNext = std::min(FLingerNext, now + LingerFirstLook);
        WakeSweepBy(std::min(until, now + LingerPoll));
    }

    // Reads what the answered connections still send, and closes those whose client has
    // closed, that failed or whose time is up. One found still open is looked at again
    // later, each time twice as late, or soon while it sends (a body refused before it was
    // read). True when any sent.
    bool DrainLinger(Clock::time_point ANow)
    {
        FLingerSwept = ANow;
        FLingerNext = Clock::time_point::max();
        bool flowing = false;
        size_t kept = 0;
        for (size_t i = 0; i < FLinger.size(); ++i) {
            TLinger l = FLinger[i];
            if (l.Until > ANow && l.Look > ANow) {
                FLinger[kept++] = l;
                FLingerNext = std::min(FLingerNext, l.Look);
                continue;
            }
            bool open = l.Until > ANow;
            bool flowed = false;
            for (int reads = 0; open && reads < 16; ++reads) {
                const ssize_t n = ::recv(l.Fd, FScrap.data(), FScrap.size(), MSG_DONTWAIT);
                if (n > 0) {
                    flowed = true;
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
                break;
            }
            if (open) {
                l.Wait = flowed ? LingerFirstLook : 2 * l.Wait;
                l.Look = ANow + (flowed ? LingerFlowLook : l.Wait);
                flowing = flowing || flowed;
                FLingerNext = std::min(FLingerNext, l.Look);
                FLinger[kept++] = l;
            } else {
                ::close(l.Fd);
            }
        }
        FLinger.resize(kept);
        return flowing;
    }

    // --- Deadlines: one timer for every connection ------------------------------------------
    void Arm(const TConnPtr& c, Clock::duration ATime)
    {
        c->Deadline = Clock::now() + ATime;
        WakeSweepBy(c->Deadline);
    }

    // The sweep runs no later than SweepGrain after AWhen.
    void WakeSweepBy(Clock::time_point AWhen)
    {
        if (FSweepArmed && FSweepAt <= AWhen + SweepGrain)
            return;
        FSweepArmed = true;
        FSweepAt = AWhen;
        if (!FSweep)
            FSweep.emplace(FIoc);
        FSweep->expires_at(AWhen);
        FSweep->async_wait([self = shared_from_this()](error_code ec) {
            if (ec == asio::error::operation_aborted || self->FStopped)
                return;
            self->Sweep();
        });
    }

    void Sweep()
    {
        FSweepArmed = false;
        const auto now = Clock::now();
        auto next = Clock::time_point::max();
        for (auto it = FConns.begin(); it != FConns.end();) {
            const TConnPtr c = *it++; // closing takes it out of the list
            if (c->Deadline <= now)
                Close(c);
            else
                next = std::min(next, c->Deadline);
        }
        const bool flowing = DrainLinger(now);
        if (!FLinger.empty())
            next = std::min(next, std::max(FLingerNext, now + (flowing ? LingerFlowLook : LingerPoll)));
        if (next != Clock::time_point::max())
            WakeSweepBy(next);
    }

    void Close(const TConnPtr& c)
    {
        if (c->Closed)
            return;
        if (c->Delay)
            c->Delay->cancel();
        {
            std::lock_guard g(c->Lock);
            c->Closed = true;
            error_code ignored;
            c->Socket.shutdown(tcp::socket::shutdown_both, ignored);
            c->Socket.close(ignored);
            ReleaseLocked(*c);
            c->Token.reset();
        }
        DropFormBody(c, false);
        FConns.erase(c->Where);
    }

    // The connection stops counting against the limit, and its admission token goes.
    // Under the connection's lock.
    void ReleaseLocked(TConn& c)
    {
        c.Token.reset();
        if (!c.Counted)
            return;
        c.Counted = false;
        --FCount;
        SlotFreed();
    }

    void CloseAll()
    {
        error_code ignored;
        for (auto& a : FAcceptors)
            a.close(ignored);
        const auto conns = FConns;
        for (const auto& c : conns)
            Close(c);
        for (TWaiting& w : FWaiting)
            w.Socket.close(ignored);
        FWaiting.clear();
        FWaitingCount = 0;
        if (FWaitTimer)
            FWaitTimer->cancel();
        if (FSweep)
            FSweep->cancel();
        for (const TLinger& l : FLinger)
            ::close(l.Fd);
        FLinger.clear();
    }

    const std::shared_ptr<INetRequestHandler> FHandler;
    const TNetServerLimits FLimits;
    asio::io_context& FIoc;
    TWorkerPool FPool;
    std::atomic<bool> FStopped{false};
    std::atomic<uint16_t> FPort{0};
    std::atomic<int> FCount{0};
    std::atomic<uint64_t> FFormHeld{0}; // form body bytes of all connections
    // The I/O thread's own.
    std::list<tcp::acceptor> FAcceptors;
    std::list<TConnPtr> FConns;
    // Answered connections out of the reactor, read and dropped until they close.
    struct TLinger
    {
        int Fd;
        Clock::time_point Until; // closed then
        Clock::time_point Look;  // read no earlier
        Clock::duration Wait = LingerFirstLook;
    };
    std::vector<TLinger> FLinger;
    Clock::time_point FLingerSwept;
    Clock::time_point FLingerNext; // the earliest Look
    static constexpr size_t LingerBatch = 16;
    static constexpr std::chrono::milliseconds LingerFirstLook{5};
    static constexpr std::chrono::milliseconds LingerFlowLook{1};
    static constexpr std::chrono::milliseconds LingerPoll{10};
    std::array<char, 16 * 1024> FScrap; // what answered clients still send, dropped
    static constexpr std::chrono::milliseconds SweepGrain{10};
    std::optional<asio::steady_timer> FSweep;
    Clock::time_point FSweepAt;
    bool FSweepArmed = false;
    struct TWaiting
    {
        tcp::socket Socket;
        std::string Peer;
        bool Loopback = false;
        std::chrono::steady_clock::time_point Until;
    };
    std::deque<TWaiting> FWaiting; // in the order they came, so by Until too
    std::optional<asio::steady_timer> FWaitTimer;
    bool FWaitArmed = false;
    std::atomic<size_t> FWaitingCount{0}; // FWaiting's size, for other threads
    std::atomic<bool> FSeatPosted{false}; // a SeatWaiting is queued
};

} // namespace

std::string TNetRequest::Header(std::string_view AName) const
{
    for (const auto& [name, value] : Headers)
        if (EqualNoCase(name, AName))
            return value;
    return {};
}

bool TNetRequest::HasHeader(std::string_view AName) const
{
    for (const auto& h : Headers)
        if (EqualNoCase(h.first, AName))
            return true;
    return false;
}

std::string TNetRequest::Query() const
{
    const size_t q = Target.find('?');
    return q == std::string::npos ? std::string() : Target.substr(q + 1);
}

std::shared_ptr<TNetHttpServer> TNetHttpServer::Create(std::shared_ptr<INetRequestHandler> AHandler,
                                                       const TNetServerLimits& ALimits)
{
    return std::make_shared<TServer>(std::move(AHandler), ALimits);
}

} // namespace net
