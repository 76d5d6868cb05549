// The remote-control HTTP server: lifecycle, guards and the dispatch of one request.
#include "services/sv_remote.h"

#include "foundation/com_playerini.h"
#include "foundation/qv_utils_thread.h"
#include "services/sv_remote_dispatch.h"
#include "services/sv_remote_files.h"
#include "services/sv_remote_queries.h"

#include <QFile>

#include <mutex>

using Clock = std::chrono::steady_clock;

namespace {

// Runs the remote-control HTTP server and answers its requests. StartRemoteControl copies the
// password and builds a handler and a server from the limits and clock set before. The gates can
// refuse a request by origin or password before its body is taken; Handle then checks again and
// passes it to Dispatch for commands and actions, or to Binary for a streamed post. Wrong
// passwords feed a back-off that delays replies and turns away connections, and repeated log lines
// are folded. The password and the binary handler are shared between threads under their own
// locks, while the server pointers, limits and clock belong to the main thread.
constexpr int BinaryPasswordMax = 64 * 1024; // bytes of the password field

// --- Module state --------------------------------------------------------------------------

std::mutex GPasswordLock;
QString GPassword; // GPasswordLock: the server's copy of RemotePassword

std::mutex GBinaryHookLock;
TRemoteBinaryHandler GBinaryHandler; // GBinaryHookLock

// The main thread's own.
net::TNetServerLimits GLimits;
// Copied into each new handler, so a clock set later counts from the next start that builds one.
TRemoteClock GClock;

// Answers a copy so that the lock is held only briefly; StartRemoteControl may replace the
// password while requests are being checked.
QString PasswordCopy()
{
    std::lock_guard g(GPasswordLock);
    return GPassword;
}

// Bytes has no type of its own and gives an empty one.
std::string ContentTypeOf(TRemoteReplyKind AKind)
{
    switch (AKind) {
    case TRemoteReplyKind::Text:
        return "text/html; charset=UTF-8";
    case TRemoteReplyKind::Xml:
        return "text/xml; charset=UTF-8";
    case TRemoteReplyKind::None:
        return "text/html; charset=utf-8";
    case TRemoteReplyKind::Bytes:
        break;
    }
    return {};
}

net::TNetReply ToNetReply(TRemoteReply AReply)
{
    net::TNetReply r;
    r.Status = AReply.Status;
    r.ContentType = ContentTypeOf(AReply.Kind);
    switch (AReply.Kind) {
    case TRemoteReplyKind::Text:
        r.Body = AReply.Text.toStdString();
        break;
    case TRemoteReplyKind::Xml:
        r.BodyFile = QFile::encodeName(AReply.BodyFile).toStdString();
        // Ready UTF-8 wins over Lines. With neither, the body stays empty, without even a
        // byte-order mark.
        if (!AReply.Utf8.empty()) {
            r.Body = std::move(AReply.Utf8);
        } else if (!AReply.Lines.isEmpty()) {
            // Lines "A" and "B" become the mark, then A, CR LF, B, CR LF: join puts breaks only
            // between lines, so the last one is added after it.
            QString text = QStringLiteral("\uFEFF") + AReply.Lines.join(QStringLiteral("\r\n"));
            text += QStringLiteral("\r\n");
            r.Body = text.toStdString();
        }
        break;
    case TRemoteReplyKind::None:
        // A small page made from the status alone: 200 reads "200 OK", any other such as 404 reads
        // "404 Error".
        r.Body = "<HTML><BODY><B>" + std::to_string(AReply.Status) + " " +
                 (AReply.Status == 200 ? std::string("OK") : std::string("Error")) + "</B></BODY></HTML>";
        break;
    case TRemoteReplyKind::Bytes:
        // Assigned with its length, since binary data may contain zero bytes that would end a C
        // string.
        r.Body.assign(AReply.Bytes.constData(), size_t(AReply.Bytes.size()));
        break;
    }
    return r;
}

// The target's query, not copied: valid while ARequest lives unchanged.
QByteArray QueryBytes(const net::TNetRequest& ARequest)
{
    const size_t q = ARequest.Target.find('?');
    if (q == std::string::npos)
        return {};
    // For "/a?b=1" the mark is at 2 and the size is 6, so the query is the 3 bytes "b=1".
    return QByteArray::fromRawData(ARequest.Target.data() + q + 1, qsizetype(ARequest.Target.size() - q - 1));
}

net::TNetReply TextReply(const QString& AText, int AStatus = 200)
{
    return ToNetReply(TRemoteReply::MakeText(AText, AStatus));
}

// --- One server's request handler ----------------------------------------------------------

class TRemoteHandler final : public net::INetRequestHandler
{
public:
    explicit TRemoteHandler(TRemoteClock AClock) : FBackoff(4096, AClock), FFold(AClock) {}

    void Revoke()
    {
        FGuard.Revoke();
        DropRevokedRemoteMainWork();
    }

    bool Failed(const std::string& APeer) override { return FBackoff.HasFailed(APeer); }

    std::shared_ptr<void> Admit(const std::string& APeer) override
    {
        // An empty token turns the connection away. During a storm these closings share one log
        // key with no peer name, so that many addresses do not produce a line each.
        auto token = FBackoff.Admit(APeer);
        if (!token && FBackoff.Storm() > 0)
            Folded(std::string(), "held", QStringLiteral("Remote: connections of peers in back-off closed"));
        else if (!token)
            Folded(APeer, "held", QStringLiteral("Remote: connection of a peer in back-off closed [%1]"));
        return token;
    }

    net::TNetGate GateStream(const net::TNetRequest& AHead, std::string_view APrefix, bool AComplete,
                             net::TNetReply& ARefusal) override
    {
        if (!RemoteOriginAllowed(AHead)) {
            ARefusal = Forbidden(AHead.Peer);
            return net::TNetGate::Refuse;
        }
        QString password;
        int type = 0;
        size_t used = 0;
        // Above 0 the head is complete, 0 means that bytes are missing, below 0 it is malformed.
        const int head = ParseBinaryPostHead(APrefix, password, type, used);
        if (head == 0 && !AComplete)
            return net::TNetGate::NeedMore;
        // Also reached with 0 when AComplete is set: the request ended inside its head and no more
        // bytes will come.
        if (head <= 0) {
            ARefusal = TextReply(QStringLiteral("E: Invalid binary request"), 500);
            Folded(AHead.Peer, "body", QStringLiteral("Remote: malformed binary request [%1]"));
            return net::TNetGate::Refuse;
        }
        if (!PasswordOk(password, AHead.Peer)) {
            ARefusal = TextReply(QStringLiteral("E: Incorrect password"), 400);
            // The reply is held back until this time, which slows down guessing.
            ARefusal.NotBefore = Failed(AHead.Peer, AHead.Arrived);
            return net::TNetGate::Refuse;
        }
        bool handled = false;
        {
            // Only the presence is tested under the lock. Binary takes its own copy and tests
            // again, because the handler can be changed in between.
            std::lock_guard g(GBinaryHookLock);
            handled = bool(GBinaryHandler);
        }
        // Tested after the password, so a peer that fails it does not learn which types are
        // accepted.
        if (type != 1 || !handled) {
            ARefusal = TextReply(QStringLiteral("E: Incorrect type"), 400);
            Folded(AHead.Peer, "type", QStringLiteral("Remote: binary request of an unknown type [%1]"));
            return net::TNetGate::Refuse;
        }
        return net::TNetGate::Accept;
    }

    net::TNetGate GateContinue(const net::TNetRequest& AHead, net::TNetReply& ARefusal) override
    {
        if (!RemoteOriginAllowed(AHead)) {
            ARefusal = Forbidden(AHead.Peer);
            return net::TNetGate::Refuse;
        }
        // A form's password may come in its body: only one in the query is checked here.
        QString pass;
        // Streamed requests are left out because their password lies in the binary head, which
        // GateStream checks. Without a password in the query the request goes on, and Handle
        // decides.
        if (!AHead.Streamed && TRemoteParams::Find({}, QueryBytes(AHead), QStringLiteral("pass"), pass) &&
            !PasswordOk(pass, AHead.Peer)) {
            ARefusal = TextReply(QStringLiteral("E001: Wrong password"));
            ARefusal.NotBefore = Failed(AHead.Peer, AHead.Arrived);
            return net::TNetGate::Refuse;
        }
        return net::TNetGate::Accept;
    }

    // A GET or HEAD of an action marked Quick (no command, no body): answered on the I/O thread.
    bool Quick(const net::TNetRequest& ARequest) override
    {
        if (!ARequest.Body.empty() || (ARequest.Method != "GET" && ARequest.Method != "HEAD"))
            return false;
        const QByteArray query = QueryBytes(ARequest);
        QString action, cmd;
        // A command may change state, so its mere presence rules out the quick way, even beside a
        // quick action.
        if (TRemoteParams::Find({}, query, QStringLiteral("cmd"), cmd) ||
            !TRemoteParams::Find({}, query, QStringLiteral("action"), action))
            return false;
        TRemoteAction row;
        // Masked in the same way as in Dispatch, so that both look up the same table row. An
        // unknown action is not quick.
        return FindRemoteAction(MaskReservedActions(action), row) && row.Quick;
    }

    net::TNetReply Handle(net::TNetRequest& ARequest) override
    {
        const QString peer = QString::fromStdString(ARequest.Peer);
        if (!RemoteOriginAllowed(ARequest))
            return Forbidden(ARequest.Peer);
        try {
            if (ARequest.Streamed)
                return Binary(ARequest);
            // The password first: nothing else of the request is built before it passes.
            const QByteArray body = QByteArray::fromRawData(ARequest.Body.data(), qsizetype(ARequest.Body.size()));
            const QByteArray query = QueryBytes(ARequest);
            QString pass;
            // The result is not needed: a request without a password goes on with an empty text,
            // which PasswordOk accepts only from a loopback peer while none is set.
            TRemoteParams::Find(body, query, QStringLiteral("pass"), pass);
            if (!PasswordOk(pass, ARequest.Peer)) {
                // Goes out with status 200 like the other E00x replies, so clients have to read
                // the text to notice the failure.
                net::TNetReply reply = TextReply(QStringLiteral("E001: Wrong password"));
                reply.NotBefore = Failed(ARequest.Peer, ARequest.Arrived);
                return reply;
            }
            return Dispatch(ARequest, TRemoteParams::Parse(body, query));
        } catch (const ERemoteRequestError& e) {
            return TextReply(QString::fromStdString(e.what()), e.Status);
        } catch (const ERemoteStopped&) {
            // The server is being stopped, which is no error: the reply is 503 and nothing is
            // logged.
            return TextReply(QStringLiteral("E: internal error"), 503);
        } catch (const std::exception& e) {
            RemoteLog(QStringLiteral("Remote (API) error: %1 [%2]").arg(QString::fromStdString(e.what()), peer),
                      rtError);
        } catch (...) {
            RemoteLog(QStringLiteral("Remote (API) error: unknown error [%1]").arg(peer), rtError);
        }
        // Reached after the two logged cases. The details stay in the log and the peer gets a
        // fixed text.
        return TextReply(QStringLiteral("E: internal error"), 500);
    }

private:
    net::TNetReply Dispatch(const net::TNetRequest& ARequest, const TRemoteParams& AParams)
    {
        const QString peer = QString::fromStdString(ARequest.Peer);
        const TRemoteCall call{AParams, peer, FGuard};
        const QString cmd = AParams.Value(QStringLiteral("cmd"));
        // HEAD answers as GET would, but runs nothing that changes state.
        const bool head = ARequest.Method == "HEAD";
        // A command wins over an action when a request carries both.
        if (!cmd.isEmpty()) {
            if (head)
                return TextReply(QStringLiteral("OK"));
            QString error;
            if (RemoteExecCmd(cmd, call, &error) != 0) {
                // A result other than 0 means the command was known, and its other errors still
                // answer OK. The path refusal is recognised by the start of its text alone, so
                // that wording must stay the same in RemoteExecCmd.
                if (!error.startsWith(QLatin1String("Path not allowed")))
                    return TextReply(QStringLiteral("OK"));
                Folded(ARequest.Peer, "path", QStringLiteral("Remote (API): path not allowed [%1]"));
                return TextReply(QStringLiteral("E006: Path not allowed"));
            }
            // Logs only the first word, cut to 40 characters: "play 3" is logged as "play". This
            // keeps arguments and overlong input out of the log.
            Folded(ARequest.Peer, "cmd",
                   QStringLiteral("Remote (API): command not run: %1 [%2]").arg(cmd.section(' ', 0, 0).left(40), peer));
            return TextReply(QStringLiteral("E002: Invalid command"));
        }
        const QString name = MaskReservedActions(AParams.Value(QStringLiteral("action")));
        if (name.isEmpty())
            return TextReply(QStringLiteral("E003: Nothing to do"));
        TRemoteAction action;
        if (!FindRemoteAction(name, action)) {
            Folded(ARequest.Peer, "action", QStringLiteral("Remote (API): unknown action [%1]").arg(peer));
            return TextReply(QStringLiteral("E005: Unknown action"));
        }
        // Some actions only read with certain parameters, so the row's flag is not enough and its
        // test is asked as well.
        const bool readOnly = action.ReadOnly || (action.ReadOnlyFor && action.ReadOnlyFor(AParams));
        // Such an action is not run for HEAD; the reply only has the kind that GET would give.
        if (head && !readOnly) {
            TRemoteReply none;
            none.Kind = action.Kind;
            if (none.Kind == TRemoteReplyKind::Text)
                none.Text = QStringLiteral("OK");
            return ToNetReply(std::move(none));
        }
        net::TNetReply reply = ToNetReply(action.Handler(call));
        // Lets web pages of other origins read the answers of reading actions; actions that change
        // state do not get this header.
        if (readOnly)
            reply.Headers.emplace_back("Access-Control-Allow-Origin", "*");
        return reply;
    }

    net::TNetReply Binary(const net::TNetRequest& ARequest)
    {
        TRemoteBinaryHandler handler;
        {
            std::lock_guard g(GBinaryHookLock);
            // Copied so that the handler runs without the lock: a long upload would otherwise
            // block SetRemoteBinaryHandler and the gates of other requests.
            handler = GBinaryHandler;
        }
        QString password;
        TRemoteBinaryPost post;
        size_t used = 0;
        ParseBinaryPostHead(ARequest.Prefix, password, post.Type, used);
        if (!handler)
            return TextReply(QStringLiteral("E: Incorrect type"), 400);
        // Divides the buffered bytes at the end of the head. The password "ab" makes a head of 1 +
        // 4 + 4 = 9 bytes, so a prefix of 64 bytes gives 9 here and 55 in Rest.
        post.Prefix = QByteArray(ARequest.Prefix.data(), qsizetype(used));
        post.Rest = QByteArray(ARequest.Prefix.data() + used, qsizetype(ARequest.Prefix.size() - used));
        post.BodyFile = QString::fromStdString(ARequest.BodyFile);
        post.BodySize = qint64(ARequest.BodyFileSize);
        post.Peer = QString::fromStdString(ARequest.Peer);
        TRemoteReply reply;
        handler(post, reply);
        return ToNetReply(std::move(reply));
    }

    // The password rules: with none set only loopback peers are answered, and then only
    // without a password given.
    bool PasswordOk(const QString& AGiven, const std::string& APeer)
    {
        const QString expected = PasswordCopy();
        if (expected.isEmpty() && !IsLoopbackPeer(APeer))
            return false;
        return RemotePasswordEquals(AGiven, expected);
    }

    Clock::time_point Failed(const std::string& APeer, Clock::time_point AArrived)
    {
        // Counted before Storm is asked, so that this failure is part of the number.
        const auto delay = FBackoff.Failure(APeer);
        // Guesses from many addresses: one line a minute for all of them.
        if (const int storm = FBackoff.Storm(); storm > 0) {
            Folded(std::string(), "storm",
                   QStringLiteral("Remote (API): %1 wrong passwords within a minute, from many addresses; "
                                  "every failing peer is held back")
                       .arg(storm));
            // The delay runs from the arrival, so time already spent on the request is part of it.
            // A default time point means that no arrival was recorded, and the present time is
            // used.
            return (AArrived == Clock::time_point() ? Clock::now() : AArrived) + delay;
        }
        // Without a password a loopback peer fails only by giving one.
        const bool foreign = PasswordCopy().isEmpty() && !IsLoopbackPeer(APeer);
        // The two cases have separate keys, so a line about a missing password setting does not
        // suppress one about a wrong password.
        Folded(APeer, foreign ? "nopass" : "pass",
               foreign ? QStringLiteral("Remote (API): request from another machine refused: no password is set [%1]")
                       : QStringLiteral("Remote (API): wrong password [%1]"));
        return (AArrived == Clock::time_point() ? Clock::now() : AArrived) + delay;
    }

    net::TNetReply Forbidden(const std::string& APeer)
    {
        Folded(APeer, "origin", QStringLiteral("Remote (API): request refused by its Host or Origin [%1]"));
        return TextReply(QStringLiteral("E: Forbidden"), 403);
    }

    void Folded(const std::string& APeer, const char* AKind, const QString& AText)
    {
        const QString peer = QString::fromStdString(APeer);
        // The key is peer and kind, as in "peer|pass", so each kind is folded on its own for each
        // peer. An empty result means that nothing is to be logged now.
        const QString line = FFold.Line(peer + '|' + QLatin1String(AKind),
                                        AText.contains(QLatin1String("%1")) ? AText.arg(peer) : AText);
        if (!line.isEmpty())
            RemoteLog(line, rtSystem);
    }

    TLifetimeGuard FGuard; // revoked at stop: queued main-thread work of this server does nothing
    TRemoteBackoff FBackoff;
    TRemoteLogFold FFold;
};

std::shared_ptr<net::TNetHttpServer> GServer; // main thread
std::shared_ptr<TRemoteHandler> GHandler;     // main thread

} // namespace

// Reads a length in 7-bit groups, that many bytes of UTF-16LE password and a 4-byte little-endian
// type. Returns 1 when complete, 0 when bytes are missing and -1 when malformed; the outputs are
// written only with 1. It keeps no state, so a caller with more data starts again from the first
// byte.
int ParseBinaryPostHead(std::string_view AData, QString& APassword, int& AType, size_t& AUsed)
{
    uint64_t length = 0;
    size_t i = 0;
    // The low group comes first and the high bit announces another: 0x84 0x01 is 4 + (1 << 7) =
    // 132 bytes, or 66 characters.
    for (int shift = 0;; shift += 7) {
        if (i >= AData.size())
            return 0;
        // At most five length bytes, that is 35 bits, so the shift stays well within the 64-bit
        // value.
        if (i >= 5)
            return -1;
        const uint8_t b = uint8_t(AData[i++]);
        length |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            break;
    }
    // Judged before waiting for the password itself, so an absurd length is refused at once
    // instead of asking for more data. An odd length cannot be UTF-16.
    if (length > BinaryPasswordMax || length % 2 != 0)
        return -1;
    if (AData.size() < i + length + 4)
        return 0;
    // UTF-16LE as it stands: a leading U+FEFF or U+FFFE is a character, not a byte-order mark.
    APassword.resize(qsizetype(length / 2));
    for (size_t k = 0; k < length / 2; ++k)
        APassword[qsizetype(k)] = QChar(char16_t(uint8_t(AData[i + 2 * k]) | uint8_t(AData[i + 2 * k + 1]) << 8));
    i += length;
    uint32_t type = 0;
    // The bytes 01 00 00 00 give 1, the type that GateStream accepts.
    for (int k = 0; k < 4; ++k)
        type |= uint32_t(uint8_t(AData[i + k])) << (8 * k);
    AType = int32_t(type);
    AUsed = i + 4;
    return 1;
}

// An empty handler switches binary posts off. A call already running continues on the copy that
// Binary took.
void SetRemoteBinaryHandler(TRemoteBinaryHandler AHandler)
{
    std::lock_guard g(GBinaryHookLock);
    GBinaryHandler = std::move(AHandler);
}

// Read when a server is created; one that is already running keeps its limits.
void SetRemoteServerLimits(const net::TNetServerLimits& ALimits)
{
    GLimits = ALimits;
}

void SetRemoteClock(TRemoteClock AClock)
{
    GClock = std::move(AClock);
}

void EnableRemoteControl(bool AEnable)
{
    if (AEnable)
        StartRemoteControl();
    else
        StopRemoteControl();
}

void StartRemoteControl()
{
    TPlayerIni* ini = PlayerIni();
    const QString password = ini ? ini->RemotePassword : QString();
    const int port = ini ? ini->RemotePort : 0;
    {
        // Done before the test for a running server, so a new password takes effect there without
        // a restart.
        std::lock_guard g(GPasswordLock);
        GPassword = password;
    }
    // Already listening on the wanted port: the open connections are kept. Changed limits or a
    // changed clock need a stop first.
    if (GServer && GServer->Port() != 0 && GServer->Port() == port)
        return;
    StopRemoteControl();
    PrepareRemoteStatus();
    try {
        // Checked before the cast to 16 bits, where 65537 would silently become port 1. Without
        // settings the port is 0 and ends here as a logged error.
        if (port < 1 || port > 65535)
            throw std::runtime_error("Invalid port " + std::to_string(port));
        auto handler = std::make_shared<TRemoteHandler>(GClock);
        auto server = net::TNetHttpServer::Create(handler, GLimits);
        std::string error;
        if (!server->Listen(uint16_t(port), false, error))
            throw std::runtime_error("Could not bind socket " + std::to_string(port) + ": " + error);
        // Stored only after Listen has succeeded. After a failure both pointers stay empty and
        // RemoteControlPort answers 0.
        GServer = server;
        GHandler = handler;
        SetLibraryFoldersInRule(true);
    } catch (const std::exception& e) {
        RemoteLog(QStringLiteral("Remote Control error: ") + QString::fromStdString(e.what()), rtError);
    }
}

// May be called with no server running; StartRemoteControl does so before each new start.
void StopRemoteControl()
{
    // The server first: the requests that the revoke wakes find it stopped and go unanswered.
    if (GServer)
        GServer->Stop();
    if (GHandler)
        GHandler->Revoke();
    // Released only after both have been stopped and revoked; a shared pointer held elsewhere can
    // still keep the object alive beyond this.
    GServer.reset();
    GHandler.reset();
    SetLibraryFoldersInRule(false);
}

int RemoteControlPort()
{
    // Also 0 after a failed start, so this tells whether the server is really listening, not
    // whether it was switched on.
    return GServer ? GServer->Port() : 0;
}

int RemoteControlConnections()
{
    return GServer ? GServer->Connections() : 0;
}
