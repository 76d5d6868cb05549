#pragma once

// The listening side shared by our HTTP servers (the built-in stream server and the
// remote-control server): the process's server I/O thread, the acceptors on IPv4 and
// IPv6, the peer's address as text, and reading a request head within its size and time.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <chrono>
#include <functional>

#include <cstdint>
#include <list>
#include <string>
#include <string_view>

namespace net {

// The I/O context of the thread named AName, created on first use and kept to the end
// of the process, so nothing it touches is destroyed under it at exit. Every server that
// asks for the same name shares that thread. An exception that leaves a handler is
// dropped; the loop goes on.
boost::asio::io_context& ServerIoContext(const char* AName);

// Opens listening acceptors on APort: loopback only (127.0.0.1 and ::1) with ALocal,
// else every IPv4 and IPv6 address (one dual-stack acceptor; IPv4 alone where the
// system has no IPv6). Port 0 takes a free port, the same on every address. On failure
// the acceptors are closed and the list is empty; AError tells why.
std::list<boost::asio::ip::tcp::acceptor> Listen(boost::asio::io_context& AIoc, uint16_t APort, bool ALocal,
                                                 boost::system::error_code& AError);

// Keeps a socket of ours out of the programs this process starts: Asio opens and accepts
// without close-on-exec, and a child that holds a listening socket keeps its port taken
// after this process has gone (a restarted program could not listen on it again).
void KeepFromChildren(int AFd);

// A peer's address, an IPv4-mapped IPv6 address as the IPv4 one.
boost::asio::ip::address PlainAddress(const boost::asio::ip::address& AAddress);
// "127.0.0.1:5000", "[::1]:5000".
std::string EndpointText(const boost::asio::ip::tcp::endpoint& AEndpoint);

// A request head read by ReadRequestHead.
struct TRequestHead
{
    boost::beast::http::request_parser<boost::beast::http::empty_body> Parser;
    boost::beast::flat_buffer Rest; // what came after the head: the body's start
    std::string Text;               // the head while it is read
};

// What became of a head: read, closed or timed out (no answer is due), or refused with
// 400 (malformed), 414 (the request line alone over the limit) or 431 (the head over it).
enum class THeadResult { Read, Closed, BadRequest = 400, LineTooLong = 414, HeadTooLong = 431 };

// Parses a head read to its blank line (AText may hold the body's start after it) into a
// fresh AParser: Read with AUsed the head's bytes, or BadRequest. The body's size is the
// caller's to check.
THeadResult ParseRequestHead(boost::beast::http::request_parser<boost::beast::http::empty_body>& AParser,
                             std::string_view AText, size_t& AUsed);
// A head of AMax bytes without its blank line: LineTooLong or HeadTooLong.
THeadResult OversizeHead(std::string_view AText);

// Reads a request head to its blank line: at most AMax bytes, all of it within ATimeout of
// the call. The parser gets the head only; the body's size is the caller's to check. On the
// stream's own thread; AHead lives until ADone has run.
void ReadRequestHead(boost::beast::tcp_stream& AStream, TRequestHead& AHead, uint32_t AMax,
                     std::chrono::steady_clock::duration ATimeout, std::function<void(THeadResult)> ADone);

} // namespace net
