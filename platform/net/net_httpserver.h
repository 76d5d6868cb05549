#pragma once

// A small HTTP/1.x request server on Boost.Asio and Boost.Beast: one request per
// connection, answered and closed.
//
// Threading
// - Sockets live on one I/O thread ("NetHttpServer") that never blocks: it accepts,
//   reads heads and bodies, waits out reply delays on timers and writes replies.
// - Each complete request becomes one job of the server's worker pool (at most
//   MaxJobs threads, made as needed). INetRequestHandler::Handle runs there and may
//   block (wait for the main thread, read files, query a database); a request that the
//   handler calls Quick is handled on the I/O thread instead.
// - Stop, from any thread, closes the acceptors and the sockets and returns; it never
//   waits for a worker (only for the I/O thread to have closed them). A worker holds the
//   server (and so its handler) alive until its job has ended; its reply then goes nowhere.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

struct TNetServerLimits
{
    int MaxConnections = 25;                      // a further connection is closed unanswered
    // Connections one address may hold at once; a loopback address that is the only peer
    // may hold them all.
    int MaxPerPeer = 6;
    // Slots that only peers that have not failed (INetRequestHandler::Failed) may take.
    int Reserved = 5;
    int MaxJobs = 25;                             // worker threads
    uint32_t HeadMax = 16 * 1024;                 // request line and header fields together
    uint64_t FormBodyMax = 4 * 1024 * 1024;       // a form-encoded body, held in memory
    uint64_t FormBodiesMax = 32 * 1024 * 1024;    // the form bodies of all connections together
    uint64_t StreamBodyMax = 1ull << 30;          // any other POST body, kept in a temporary file
    std::chrono::milliseconds HeadTimeout{10000}; // from connecting until the head is in
    std::chrono::milliseconds BodyIdle{30000};    // longest pause while a body arrives
    std::chrono::milliseconds WriteTimeout{30000};
    // After a reply has gone out the connection no longer counts; what the client still
    // sends is read and dropped this long at most before the socket closes.
    std::chrono::milliseconds Linger{5000};
};

using THeaderList = std::vector<std::pair<std::string, std::string>>;

struct TNetRequest
{
    std::string Method; // "GET", "HEAD", "POST"
    std::string Target; // as sent: path and query
    THeaderList Headers;
    std::string Peer;                              // the peer's address ("127.0.0.1", "::1"); IPv4-mapped as IPv4
    std::chrono::steady_clock::time_point Arrived; // when the head was in
    // A form-encoded or empty body (and any body of a GET).
    std::string Body;
    // A POST body of another type: its first bytes, which the gate saw, and the rest of it
    // in a temporary file (empty name when nothing followed). The file goes after Handle.
    bool Streamed = false;
    std::string Prefix;
    std::string BodyFile;
    uint64_t BodyFileSize = 0;

    // The first header field of that name (compared without case), or empty.
    std::string Header(std::string_view AName) const;
    bool HasHeader(std::string_view AName) const;
    // The target's text after the first "?", or empty.
    std::string Query() const;
};

struct TNetReply
{
    int Status = 200;
    THeaderList Headers;     // sent as given; Content-Length and Connection are the server's
    std::string ContentType; // none when empty
    std::string Body;
    // A file sent after Body, counted in the Content-Length; the server removes it once it
    // has opened it, so it never outlives the reply.
    std::string BodyFile;
    // The reply is written no earlier than this (a default value: at once). Waited out on
    // a timer of the I/O thread, never by a worker.
    std::chrono::steady_clock::time_point NotBefore{};
};

enum class TNetGate { NeedMore, Refuse, Accept };

class INetRequestHandler
{
public:
    virtual ~INetRequestHandler() = default;

    // I/O thread; must not block. A new connection from APeer: null closes it unanswered.
    // The token is kept while the connection lives and released when it closes.
    virtual std::shared_ptr<void> Admit(const std::string& APeer)
    {
        (void)APeer;
        return std::make_shared<int>(0);
    }
    // I/O thread; must not block. Whether APeer has failed lately (a wrong password): such
    // a peer does not get the reserved slots.
    virtual bool Failed(const std::string& APeer)
    {
        (void)APeer;
        return false;
    }
    // I/O thread; must not block. The first bytes of a streamed POST body (more each call,
    // all of them at its end, with AComplete). Refuse answers ARefusal and reads nothing
    // more; Accept stores the rest and passes the request to Handle.
    virtual TNetGate GateStream(const TNetRequest& AHead, std::string_view APrefix, bool AComplete, TNetReply& ARefusal)
    {
        (void)AHead, (void)APrefix, (void)AComplete, (void)ARefusal;
        return TNetGate::Accept;
    }
    // I/O thread; must not block. A request that waits for "100 Continue" before it sends
    // its body: Accept sends it and reads the body; Refuse answers ARefusal at once.
    virtual TNetGate GateContinue(const TNetRequest& AHead, TNetReply& ARefusal)
    {
        (void)AHead, (void)ARefusal;
        return TNetGate::Accept;
    }
    // I/O thread; must not block. Whether Handle answers this complete request at once,
    // never blocking (no main thread, file or database): it then runs on the I/O thread
    // itself, which saves the wake-up of a worker on the reply's way.
    virtual bool Quick(const TNetRequest& ARequest)
    {
        (void)ARequest;
        return false;
    }
    // A worker thread, or the I/O thread when Quick said so. The reply to a complete
    // request whose method is GET, HEAD or POST (other methods get 405 without a call). An
    // exception gives 500 with a plain text.
    virtual TNetReply Handle(TNetRequest& ARequest) = 0;
};

class TNetHttpServer
{
public:
    // Any thread. The server keeps the handler alive until its last worker has ended.
    static std::shared_ptr<TNetHttpServer> Create(std::shared_ptr<INetRequestHandler> AHandler,
                                                  const TNetServerLimits& ALimits = {});
    virtual ~TNetHttpServer() = default;

    // Listens on APort (1-65535) on every IPv4 and IPv6 address, or on loopback alone.
    // True when listening; else AError holds the system's message and nothing listens.
    virtual bool Listen(uint16_t APort, bool ALocal, std::string& AError) = 0;
    // The port listened on; 0 when not listening. Any thread.
    virtual uint16_t Port() const = 0;
    // Any thread; returns at once and again does nothing. See the threading notes.
    virtual void Stop() = 0;
    // Connections counted against MaxConnections right now: open and not yet answered
    // (for tests). Any thread.
    virtual int Connections() const = 0;
};

} // namespace net
