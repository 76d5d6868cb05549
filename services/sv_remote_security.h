#pragma once

// The remote-control server's guards: the password comparison, the back-off of peers that
// keep failing it, the Host and Origin check against DNS rebinding and cross-site requests,
// and the folding of repeated log lines.
#include "platform/net/net_httpserver.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

using TRemoteClock = std::function<std::chrono::steady_clock::time_point()>;

// Equal texts, compared in constant time over the SHA-256 digests of their UTF-8.
bool RemotePasswordEquals(const QString& AGiven, const QString& AExpected);
// 127.0.0.1 and ::1 (an IPv4-mapped address arrives as IPv4).
bool IsLoopbackPeer(const std::string& APeer);
// Whether the request's Host, Origin, Sec-Fetch-Site and Referer allow it (see the README).
bool RemoteOriginAllowed(const net::TNetRequest& ARequest);

// Failures per peer address, and of all peers together. Thread-safe.
class TRemoteBackoff
{
public:
    static constexpr std::chrono::milliseconds BaseDelay{200};
    static constexpr std::chrono::milliseconds MaxDelay{10000};
    static constexpr std::chrono::minutes Window{10};
    static constexpr int BackoffFrom = 5; // failures within the window
    // Failures of all peers within a minute from which every failing peer is held back.
    static constexpr int StormFrom = 30;

    explicit TRemoteBackoff(size_t AMaxPeers = 4096, TRemoteClock AClock = nullptr);

    // Records a failure of APeer; answers how long its reply waits: 200 ms, and from the
    // fifth failure within the window twice the one before, at most 10 s. While the
    // failures of all peers within the last minute reach StormFrom, at least 200 ms twice
    // for every further 10 of them, and every peer that has failed is in back-off.
    std::chrono::milliseconds Failure(const std::string& APeer);
    bool InBackoff(const std::string& APeer);
    // APeer has failed within the window.
    bool HasFailed(const std::string& APeer);
    // Failures of all peers within the last minute, when they reach StormFrom; else 0.
    int Storm();
    // A connection of APeer: null when the peer is in back-off and already has one open.
    // The token counts the connection until it is released.
    std::shared_ptr<void> Admit(const std::string& APeer);
    size_t Peers();

private:
    struct TPeer
    {
        std::deque<std::chrono::steady_clock::time_point> Failures;
        std::chrono::steady_clock::time_point Last;
    };
    int RecentLocked(TPeer& APeer, std::chrono::steady_clock::time_point ANow);
    int StormLocked(std::chrono::steady_clock::time_point ANow);

    std::mutex FLock;
    const size_t FMaxPeers;
    TRemoteClock FClock;
    std::map<std::string, TPeer> FPeers; // FLock
    std::map<std::string, int> FOpen;    // FLock; open connections of peers
    std::deque<std::chrono::steady_clock::time_point> FAll; // FLock; failures of all peers, the last minute
};

// Folds repeated lines of one key into one line a minute. Thread-safe.
class TRemoteLogFold
{
public:
    explicit TRemoteLogFold(TRemoteClock AClock = nullptr) : FClock(std::move(AClock)) {}
    // The line to log now for AKey (with the count of lines folded since the last one), or
    // an empty text when it is folded into a later one.
    QString Line(const QString& AKey, const QString& AText);

private:
    struct TEntry
    {
        std::chrono::steady_clock::time_point Last;
        int Folded = 0;
    };
    std::mutex FLock;
    TRemoteClock FClock;
    std::map<QString, TEntry> FEntries; // FLock
};
