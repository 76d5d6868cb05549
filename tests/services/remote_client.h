#pragma once

// A raw HTTP client for the remote-control tests: sends bytes as they stand from a chosen
// loopback address and reads until the server closes, off the main thread while the main
// thread serves the server's calls.
#include <chrono>
#include <string>

struct TRemoteExchange
{
    bool Answered = false; // any byte came back
    int Status = 0;
    std::string Head; // status line and header fields, CR LF kept
    std::string Body;
    std::chrono::milliseconds Took{0};

    // The value of the first header field of that name (without case), or "<none>".
    std::string Field(const std::string& AName) const;
};

// Sends ARequest to 127.0.0.1:APort from AFrom and reads the reply to its end. Runs on a
// thread of its own while the calling (main) thread's event loop runs.
TRemoteExchange RemoteExchange(int APort, const std::string& ARequest, const char* AFrom = "127.0.0.1");
// The same without the event loop, from the calling thread.
TRemoteExchange RemoteExchangeHere(int APort, const std::string& ARequest, const char* AFrom = "127.0.0.1");
// "GET <target> HTTP/1.1" with a Host of 127.0.0.1:port and the extra header lines.
std::string RemoteGet(int APort, const std::string& ATarget, const std::string& AExtra = {},
                      const std::string& AMethod = "GET");
// A socket connected from AFrom, or -1. An IPv6 AFrom ("::1") connects to itself.
int RemoteConnect(int APort, const char* AFrom = "127.0.0.1", int ARcvBuf = 0);
// A port the server can listen on (every address, IPv4 and IPv6), chosen below the
// system's ephemeral range so that no client socket of a test running beside takes it.
int RemoteFreePort();
