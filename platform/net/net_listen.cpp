// The listening side shared by our HTTP servers: server I/O threads, acceptors, peer texts.
#include "platform/net/net_listen.h"

#include <boost/asio.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>
#include <pthread.h>

#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
namespace beast = boost::beast;
namespace http = beast::http;

namespace net {

namespace {

// Runs named I/O threads, opens listening acceptors and turns the first bytes of a connection into
// a parsed request head. ServerIoContext starts a thread per name and returns its context, which
// Listen and a stream can then use. ReadRequestHead collects text up to the blank line, has
// ParseRequestHead feed it to the parser and passes surplus bytes on in Rest. The thread map,
// guarded by a mutex, is the only state kept between calls.
struct TIoThread
{
    asio::io_context Ioc{1};
    // Keeps run() from returning while the context is idle; without it the thread would end before
    // its first acceptor.
    asio::executor_work_guard<asio::io_context::executor_type> Work{Ioc.get_executor()};
};

} // namespace

void KeepFromChildren(int AFd)
{
    // Reads the flags first so that the others survive; a failed read leaves the descriptor as it
    // is.
    const int flags = ::fcntl(AFd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC))
        ::fcntl(AFd, F_SETFD, flags | FD_CLOEXEC);
}

asio::io_context& ServerIoContext(const char* AName)
{
    static std::mutex lock;
    static auto* threads = new std::map<std::string, TIoThread*>; // never freed: threads outlive statics
    std::lock_guard g(lock);
    // A new name gets a null slot here, filled below under the same lock, so two callers cannot
    // start two threads for it.
    TIoThread*& t = (*threads)[AName];
    if (!t) {
        t = new TIoThread;
        std::string name(AName);
        // Linux refuses thread names over 15 characters. The map keeps the full name, so names
        // alike in their first 15 still get separate threads.
        name.resize(std::min<size_t>(name.size(), 15));
        std::thread([rt = t, name] {
            pthread_setname_np(pthread_self(), name.c_str());
            for (;;) {
                try {
                    rt->Ioc.run();
                    return;
                } catch (...) {
                    // A handler that throws loses its own call only.
                }
            }
        }).detach();
    }
    return t->Ioc;
}

std::list<tcp::acceptor> Listen(asio::io_context& AIoc, uint16_t APort, bool ALocal, error_code& AError)
{
    AError.clear();
    std::list<tcp::acceptor> acceptors;
    std::vector<tcp::endpoint> eps;
    if (ALocal)
        eps = {{asio::ip::address_v4::loopback(), APort}, {asio::ip::address_v6::loopback(), APort}};
    else
        eps = {{asio::ip::address_v6::any(), APort}};
    // The first endpoint must succeed; only a later one may be skipped.
    for (size_t i = 0; i < eps.size(); ++i) {
        tcp::endpoint ep = eps[i];
        if (i > 0 && !acceptors.empty())
            ep.port(acceptors.front().local_endpoint().port()); // port 0: every address on one port
        tcp::acceptor a(AIoc);
        error_code ec;
        a.open(ep.protocol(), ec);
        if (ec && ep.address().is_v6() && !ALocal) {
            ep = {asio::ip::address_v4::any(), APort}; // a system without IPv6
            a.open(ep.protocol(), ec);
        }
        if (!ec)
            KeepFromChildren(a.native_handle());
        // Must be set before bind: on for ::1, which has its own IPv4 companion, off for the any
        // address, so that one socket takes both families.
        if (!ec && ep.address().is_v6())
            a.set_option(asio::ip::v6_only(ALocal), ec);
        // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
        if (!ec)
            a.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec)
            a.bind(ep, ec);
        if (!ec)
            a.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            // ::1 may be missing where IPv6 is off; 127.0.0.1 still serves.
            if (i > 0 && ep.address().is_v6() && ec != asio::error::address_in_use)
                continue;
            error_code ignored;
            for (auto& acc : acceptors)
                acc.close(ignored);
            acceptors.clear();
            AError = ec;
            return acceptors;
        }
        acceptors.push_back(std::move(a));
    }
    return acceptors;
}

asio::ip::address PlainAddress(const asio::ip::address& AAddress)
{
    if (AAddress.is_v6() && AAddress.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, AAddress.to_v6());
    return AAddress;
}

std::string EndpointText(const tcp::endpoint& AEndpoint)
{
    const asio::ip::address a = PlainAddress(AEndpoint.address());
    const std::string host = a.is_v6() ? "[" + a.to_string() + "]" : a.to_string();
    return host + ":" + std::to_string(AEndpoint.port());
}

THeadResult ParseRequestHead(http::request_parser<http::empty_body>& AParser, std::string_view AText, size_t& AUsed)
{
    // The head is measured by the caller, to its blank line; Beast only parses it.
    AParser.header_limit(std::numeric_limits<std::uint32_t>::max());
    // Otherwise a large Content-Length would already fail here, as a malformed head.
    AParser.body_limit(std::numeric_limits<std::uint64_t>::max());
    // Stops the parser at the blank line, so AUsed ends where the body starts.
    AParser.eager(false);
    // The head is whole in the text: Beast takes it in one or more steps.
    error_code ec;
    AUsed = 0;
    while (!ec && !AParser.is_header_done()) {
        const size_t used = AParser.put(asio::buffer(AText.data() + AUsed, AText.size() - AUsed), ec);
        AUsed += used;
        // No progress without an error would loop forever; any error code serves, as callers only
        // see BadRequest.
        if (used == 0 && !ec)
            ec = http::error::bad_version;
    }
    return ec ? THeadResult::BadRequest : THeadResult::Read;
}

THeadResult OversizeHead(std::string_view AText)
{
    // No line end within the limit: the request line alone is too long.
    return AText.find("\r\n") == std::string_view::npos ? THeadResult::LineTooLong : THeadResult::HeadTooLong;
}

void ReadRequestHead(beast::tcp_stream& AStream, TRequestHead& AHead, uint32_t AMax,
                     std::chrono::steady_clock::duration ATimeout, std::function<void(THeadResult)> ADone)
{
    // One deadline for the whole head: a client sending a byte at a time does not extend it.
    AStream.expires_after(ATimeout);
    // When AMax bytes hold no blank line, the read ends with not_found. It may also read past the
    // blank line.
    asio::async_read_until(AStream, asio::dynamic_buffer(AHead.Text, AMax), "\r\n\r\n",
                           [&AStream, &AHead, done = std::move(ADone)](error_code ec, size_t) {
                               // The head's deadline must not cut off later reads and writes on
                               // this stream.
                               AStream.expires_never();
                               if (ec == asio::error::not_found) {
                                   done(OversizeHead(AHead.Text));
                                   return;
                               }
                               if (ec) {
                                   done(THeadResult::Closed); // a time-out or a dropped connection
                                   return;
                               }
                               size_t at = 0;
                               if (ParseRequestHead(AHead.Parser, AHead.Text, at) != THeadResult::Read) {
                                   done(THeadResult::BadRequest);
                                   return;
                               }
                               // With 500 bytes read and a head of 420, the last 80 go to Rest.
                               const size_t rest = AHead.Text.size() - at;
                               asio::buffer_copy(AHead.Rest.prepare(rest), asio::buffer(AHead.Text.data() + at, rest));
                               AHead.Rest.commit(rest);
                               // Frees the memory, which clear() would keep; only possible once
                               // the surplus is copied.
                               std::string().swap(AHead.Text);
                               done(THeadResult::Read);
                           });
}

} // namespace net
