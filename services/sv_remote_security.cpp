// The remote-control server's guards: password, back-off, Host and Origin, folded log lines.
#include "services/sv_remote_security.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <QByteArray>
#include <QUrl>
#include <boost/asio/ip/address.hpp>

using Clock = std::chrono::steady_clock;

namespace {

// The clock can be supplied from outside, so that time can be controlled; an empty one means the
// steady clock, which never jumps back.
Clock::time_point Now(const TRemoteClock& AClock)
{
    return AClock ? AClock() : Clock::now();
}

// An IP literal with an optional port ("[v6]" with brackets), or "localhost" in any case.
// AHost answers the part before the port, lower case.
bool SplitHost(const std::string& AText, std::string& AHost)
{
    std::string host = AText, port;
    // IPv6 needs its brackets because its own colons would be taken for the port's. A bare "::1"
    // goes to the other branch, is cut at its first colon and fails as an empty IPv4 address.
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos)
            return false;
        port = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!port.empty() && port.front() != ':')
            return false;
        boost::system::error_code ec;
        boost::asio::ip::make_address_v6(host, ec);
        if (ec)
            return false;
    } else {
        const size_t colon = host.find(':');
        if (colon != std::string::npos) {
            port = host.substr(colon);
            host.resize(colon);
        }
        QString lower = QString::fromStdString(host).toLower();
        if (lower != u"localhost") {
            // Only the dotted four-number form: "1" or "0x7f.1" are names here.
            boost::system::error_code ec;
            boost::asio::ip::make_address_v4(lower.toStdString(), ec);
            if (ec || lower.count('.') != 3 || lower.contains(QLatin1String("0x")))
                return false;
        }
        host = lower.toStdString();
    }
    if (!port.empty()) {
        // The length includes the colon, so one to five digits pass. The number itself is not
        // range-checked: ":99999" is accepted.
        if (port.size() < 2 || port.size() > 6)
            return false;
        for (size_t i = 1; i < port.size(); ++i)
            if (port[i] < '0' || port[i] > '9')
                return false;
    }
    // The whole text is answered, with brackets and port, since RemoteOriginAllowed compares it
    // with an origin that carries them too: "LocalHost:8080" becomes "localhost:8080".
    AHost = QString::fromStdString(AText).toLower().toStdString();
    return true;
}

std::string Lower(const std::string& AText)
{
    return QString::fromStdString(AText).toLower().toStdString();
}

} // namespace

namespace {

// SHA-256 of a text's UTF-8, with the algorithm looked up once (the one-shot call looks
// it up each time).
void Sha256(const QString& AText, unsigned char* ADigest)
{
    // Fetched on the first call and kept for the life of the process; the initialization of a
    // static local is thread-safe. If the fetch or the digest fails, the one-shot SHA256 gives the
    // same result.
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    const QByteArray bytes = AText.toUtf8();
    if (!md || !EVP_Digest(bytes.constData(), size_t(bytes.size()), ADigest, nullptr, md, nullptr))
        SHA256(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()), ADigest);
}

} // namespace

// Comparing digests makes both sides 32 bytes long, so the time taken tells nothing about where
// the texts differ.
bool RemotePasswordEquals(const QString& AGiven, const QString& AExpected)
{
    unsigned char given[SHA256_DIGEST_LENGTH];
    Sha256(AGiven, given);
    // The expected text's digest is kept per thread until that text changes (comparing the
    // server's own password with its last copy tells a client nothing).
    thread_local QString expectedText;
    thread_local unsigned char expected[SHA256_DIGEST_LENGTH];
    // Needed because expectedText starts empty: without it, an empty AExpected would match before
    // any digest was computed.
    thread_local bool known = false;
    if (!known || expectedText != AExpected) {
        Sha256(AExpected, expected);
        expectedText = AExpected;
        known = true;
    }
    return CRYPTO_memcmp(given, expected, sizeof given) == 0;
}

bool IsLoopbackPeer(const std::string& APeer)
{
    return APeer == "127.0.0.1" || APeer == "::1";
}

// A Host that is present must be an IP literal or localhost, which stops DNS rebinding because a
// rebound page sends its own name. After that the first header that settles the matter decides. A
// request with none of these headers, as from a non-browser client, is allowed.
bool RemoteOriginAllowed(const net::TNetRequest& ARequest)
{
    std::string host;
    const bool hasHost = ARequest.HasHeader("Host");
    if (hasHost && !SplitHost(ARequest.Header("Host"), host))
        return false;
    if (ARequest.HasHeader("Origin")) {
        const std::string origin = Lower(ARequest.Header("Origin"));
        return hasHost && origin != "null" && origin == "http://" + host;
    }
    const std::string site = Lower(ARequest.Header("Sec-Fetch-Site"));
    if (site == "cross-site" || site == "same-site")
        return false;
    if (ARequest.HasHeader("Referer")) {
        const QUrl referer(QString::fromStdString(ARequest.Header("Referer")));
        QString authority = referer.host(QUrl::FullyEncoded).toLower();
        // QUrl gives an IPv6 host without brackets, so they are put back to match the Host text.
        if (authority.contains(':'))
            authority = '[' + authority + ']';
        // port() is -1 when the URL names none, and then nothing is appended, just as Host leaves
        // it out.
        if (referer.port() >= 0)
            authority += ':' + QString::number(referer.port());
        if (!hasHost || authority.toStdString() != host)
            return false;
    }
    return true;
}

// --- Back-off ----------------------------------------------------------------------------

TRemoteBackoff::TRemoteBackoff(size_t AMaxPeers, TRemoteClock AClock)
    : FMaxPeers(std::max<size_t>(1, AMaxPeers)), FClock(std::move(AClock))
{
}

// The caller holds FLock. Failures are appended in time order, so dropping from the front is
// enough; one exactly ten minutes old no longer counts.
int TRemoteBackoff::RecentLocked(TPeer& APeer, Clock::time_point ANow)
{
    while (!APeer.Failures.empty() && ANow - APeer.Failures.front() >= Window)
        APeer.Failures.pop_front();
    return int(APeer.Failures.size());
}

// Each failure is recorded both for its peer and in FAll, and the longer of the two delays is
// answered. The method only computes the wait; the caller has to apply it.
std::chrono::milliseconds TRemoteBackoff::Failure(const std::string& APeer)
{
    const auto now = Now(FClock);
    std::lock_guard g(FLock);
    auto it = FPeers.find(APeer);
    if (it == FPeers.end()) {
        // When the table is full, the peer whose last failure is oldest makes room, which bounds
        // the memory used by many addresses. The scan is linear but runs only for a new peer on a
        // full table.
        if (FPeers.size() >= FMaxPeers) {
            auto oldest = FPeers.begin();
            for (auto p = FPeers.begin(); p != FPeers.end(); ++p)
                if (p->second.Last < oldest->second.Last)
                    oldest = p;
            FPeers.erase(oldest);
        }
        it = FPeers.emplace(APeer, TPeer()).first;
    }
    TPeer& peer = it->second;
    RecentLocked(peer, now);
    peer.Failures.push_back(now);
    peer.Last = now;
    // The window never holds more than the failures that can matter.
    while (peer.Failures.size() > 64)
        peer.Failures.pop_front();
    FAll.push_back(now);
    // Stops doubling once the maximum is reached, so a large count cannot overflow: 200, 400, 800
    // and so on to 6400, then 12800 cut to 10000 ms.
    const auto doubled = [](int ATimes) {
        std::chrono::milliseconds delay = BaseDelay;
        for (int i = 0; i < ATimes && delay < MaxDelay; ++i)
            delay *= 2;
        return std::min(delay, MaxDelay);
    };
    const int n = int(peer.Failures.size());
    // Failures one to four wait 200 ms, the fifth 400, the sixth 800, and from the tenth on 10 s.
    const std::chrono::milliseconds own = n < BackoffFrom ? BaseDelay : doubled(n - BackoffFrom + 1);
    const int storm = StormLocked(now);
    // Integer division makes steps of ten: 30 to 39 failures of all peers give at least 400 ms, 40
    // to 49 at least 800.
    return storm == 0 ? own : std::max(own, doubled((storm - StormFrom) / 10 + 1));
}

int TRemoteBackoff::StormLocked(Clock::time_point ANow)
{
    // The size limit keeps FAll bounded during a flood. It is far above StormFrom, so it cannot
    // end a storm.
    while (!FAll.empty() && (ANow - FAll.front() >= std::chrono::minutes(1) || FAll.size() > 4096))
        FAll.pop_front();
    return int(FAll.size()) >= StormFrom ? int(FAll.size()) : 0;
}

int TRemoteBackoff::Storm()
{
    const auto now = Now(FClock);
    std::lock_guard g(FLock);
    return StormLocked(now);
}

bool TRemoteBackoff::InBackoff(const std::string& APeer)
{
    const auto now = Now(FClock);
    std::lock_guard g(FLock);
    const auto it = FPeers.find(APeer);
    if (it == FPeers.end())
        return false;
    const int recent = RecentLocked(it->second, now);
    // A storm holds back only peers with a failure of their own in the window, so others are not
    // affected.
    return recent >= BackoffFrom || (recent > 0 && StormLocked(now) > 0);
}

bool TRemoteBackoff::HasFailed(const std::string& APeer)
{
    const auto now = Now(FClock);
    std::lock_guard g(FLock);
    const auto it = FPeers.find(APeer);
    return it != FPeers.end() && RecentLocked(it->second, now) > 0;
}

std::shared_ptr<void> TRemoteBackoff::Admit(const std::string& APeer)
{
    // Asked before taking FLock, because InBackoff locks it too and std::mutex is not recursive.
    const bool backoff = InBackoff(APeer);
    std::lock_guard g(FLock);
    int& open = FOpen[APeer];
    // A refusal needs a connection already open, so it never leaves a zero entry behind in FOpen.
    if (backoff && open > 0)
        return nullptr;
    ++open;
    // Released from whichever thread closes the connection; the table outlives no token
    // because the server that holds the tokens holds this object too.
    return std::shared_ptr<void>(new int(0), [this, APeer](int* p) {
        delete p;
        std::lock_guard g(FLock);
        const auto it = FOpen.find(APeer);
        if (it != FOpen.end() && --it->second <= 0)
            FOpen.erase(it);
    });
}

// Counts every peer still in the table, including those whose failures have all left the window,
// since entries go only when a full table needs room.
size_t TRemoteBackoff::Peers()
{
    std::lock_guard g(FLock);
    return FPeers.size();
}

// --- Folded log lines --------------------------------------------------------------------

QString TRemoteLogFold::Line(const QString& AKey, const QString& AText)
{
    const auto now = Now(FClock);
    std::lock_guard g(FLock);
    auto it = FEntries.find(AKey);
    // Last is the time of the last line written and folded ones don't move it, so steady repeats
    // still show up. Lines at 0, 10, 20 and 70 seconds give the text at 0, nothing twice, then the
    // text with "(2 more)".
    if (it != FEntries.end() && now - it->second.Last < std::chrono::minutes(1)) {
        ++it->second.Folded;
        return QString();
    }
    if (it == FEntries.end()) {
        if (FEntries.size() >= 4096) {
            // Forget lines whose minute is over: they fold nothing any more.
            for (auto p = FEntries.begin(); p != FEntries.end();)
                p = now - p->second.Last >= std::chrono::minutes(1) && p->second.Folded == 0 ? FEntries.erase(p)
                                                                                             : std::next(p);
            // If every entry is recent or still has a count to report, the first in key order is
            // dropped with its count, which keeps the table at 4096.
            if (FEntries.size() >= 4096)
                FEntries.erase(FEntries.begin());
        }
        it = FEntries.emplace(AKey, TEntry()).first;
    }
    const int folded = it->second.Folded;
    // Starts a new minute with nothing folded; the count was read first because this clears it.
    it->second = {now, 0};
    return folded > 0 ? QStringLiteral("%1 (%2 more)").arg(AText).arg(folded) : AText;
}
