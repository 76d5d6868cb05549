// The remote-control server: request reading, dispatch, reply forms and lifecycle.
#include "sv_remote_test_fixture.h"

#include <QCoreApplication>
#include <QThread>

#include <sys/socket.h>

#include <future>
#include <unistd.h>

namespace {

// Process-wide and never reset on its own, so a test that checks the count sets it to 0 first. It
// is atomic because the probe handler adds to it while serving a request and the test reads it
// from its own thread.
std::atomic<int> GProbeCalls{0};

// Actions of the tests' own, beside the real ones.
void RegisterTestActions()
{
    // SetUp calls this before each RemoteServer test, but the initializer of a static local runs
    // once per process, so each name is registered a single time.
    static const bool done = [] {
        // The third field decides the cross-origin header: an action with true, like this one, is
        // answered with Access-Control-Allow-Origin "*", and one with false, like "change",
        // without that header. ReplyFormsByteForByte checks both.
        RegisterRemoteAction({QStringLiteral("probe"), TRemoteReplyKind::Text, true, [](const TRemoteCall&) {
                                  ++GProbeCalls;
                                  return TRemoteReply::MakeText(QStringLiteral("probe"));
                              }});
        RegisterRemoteAction({QStringLiteral("change"), TRemoteReplyKind::Text, false,
                              [](const TRemoteCall&) { return TRemoteReply::MakeText(QStringLiteral("OK")); }});
        // Shows how parameters reach a handler: v comes out decoded, and n falls back to 7 when it
        // is absent or not a whole number. With v=a%26b and no n the answer is "a&b|7"; with n=12x
        // and no v it is "|7".
        RegisterRemoteAction({QStringLiteral("echo"), TRemoteReplyKind::Text, true, [](const TRemoteCall& ACall) {
                                  return TRemoteReply::MakeText(
                                      ACall.Params.Value(QStringLiteral("v")) + '|' +
                                      QString::number(ACall.Params.Int(QStringLiteral("n"), 7)));
                              }});
        RegisterRemoteAction({QStringLiteral("xmldoc"), TRemoteReplyKind::Xml, true, [](const TRemoteCall&) {
                                  // Three separate pieces, so the test can see that the server
                                  // puts the byte order mark in front and ends each piece with CR
                                  // LF. The non-ASCII attribute shows that the text goes out as
                                  // UTF-8.
                                  return TRemoteReply::MakeXml({RemoteXmlHead(QStringLiteral("Info")),
                                                                QString::fromUtf8("<A x=\"\xC3\xA9\" />"),
                                                                QStringLiteral("</Info>")});
                              }});
        RegisterRemoteAction({QStringLiteral("nothing"), TRemoteReplyKind::None, true,
                              [](const TRemoteCall&) { return TRemoteReply(); }});
        // An ordinary exception becomes status 500 with a fixed body. The path in the text is
        // there so that a leak into the reply would be noticed.
        RegisterRemoteAction(
            {QStringLiteral("fails"), TRemoteReplyKind::Text, true,
             [](const TRemoteCall&) -> TRemoteReply { throw std::runtime_error("disk /var/secret/x unreadable"); }});
        RegisterRemoteAction(
            {QStringLiteral("badinput"), TRemoteReplyKind::Text, true, [](const TRemoteCall&) -> TRemoteReply {
                 // Unlike other exceptions, the text of this one is meant for the client: it
                 // becomes the body of a 400 reply.
                 throw ERemoteRequestError(QStringLiteral("position out of range"));
             }});
        RegisterRemoteAction({QStringLiteral("mainwork"), TRemoteReplyKind::Text, false, [](const TRemoteCall& ACall) {
                                  int n = 0;
                                  // The lambda writes to a local by reference, so Main must not
                                  // return normally before the work is done. An answer of "0"
                                  // instead of "42" would mean that the handler went on without
                                  // it.
                                  ACall.Main([&] { n = 42; });
                                  return TRemoteReply::MakeText(QString::number(n));
                              }});
        // Main-thread work that answers its own parameter, or fails for "bad".
        RegisterRemoteAction({QStringLiteral("mainecho"), TRemoteReplyKind::Text, true, [](const TRemoteCall& ACall) {
                                  QString out;
                                  ACall.Main([&] {
                                      // Thrown inside the work, this has to travel back to the
                                      // waiting request, so work run on the wrong thread shows up
                                      // as a 500 instead of passing unnoticed.
                                      if (QThread::currentThread() != qApp->thread())
                                          throw std::runtime_error("off the main thread");
                                      out = ACall.Params.Value(QStringLiteral("v"));
                                      if (out == u"bad")
                                          throw std::runtime_error("bad main work");
                                  });
                                  return TRemoteReply::MakeText(out);
                              }});
        return true;
    }();
    (void)done;
}

class RemoteServer : public TRemoteServerTest
{
protected:
    void SetUp() override
    {
        // The base SetUp must come first: it creates the settings with the free port and the
        // password and installs the log sink, all of which Start relies on.
        TRemoteServerTest::SetUp();
        RegisterTestActions();
        Start();
    }
};

} // namespace

TEST(RemoteParams, SplitThenDecode)
{
    // The first argument is the form body, the second the query. Splitting at "&" comes before
    // decoding, so %26 stays inside the value of c. The empty part between "&&" gives no item,
    // which leaves a, b, c, d, e and A: six. A doubled percent sign decodes to one.
    const auto p = TRemoteParams::Parse("a=1&b=x+y", "c=%26&d=%e2%82%ac%%&e&A=2");
    ASSERT_EQ(p.Items.size(), 6);
    EXPECT_EQ(p.Value("A"), "1"); // the first of two names wins, without case
    EXPECT_EQ(p.Value("b"), "x y");
    EXPECT_EQ(p.Value("c"), "&");
    EXPECT_EQ(p.Value("d"), QString::fromUtf8("\xE2\x82\xAC%"));
    // A name without "=" counts as present with an empty value. Value returns the same empty text
    // for a missing name, so only Has tells the two apart.
    EXPECT_TRUE(p.Has("e"));
    EXPECT_EQ(p.Value("missing"), "");
    EXPECT_EQ(TRemoteParams::Parse("", "q=1").Items.size(), 1);
    EXPECT_EQ(TRemoteParams::Parse("q=1", "").Items.size(), 1);
    // A percent sign needs two hex digits or a second percent sign after it. These rows cover one
    // digit, none, two wrong ones, and a wrong second one.
    for (const char* bad : {"x=%4", "x=%", "x=%zz", "x=%4g"})
        EXPECT_THROW(TRemoteParams::Parse("", bad), ERemoteRequestError) << bad;
}

// Looking one name up finds what the whole parse finds, however the names are written.
TEST(RemoteParams, FindAgreesWithTheParse)
{
    // The names are chosen to trip a comparison of raw bytes: pa%73s decodes to "pass" and must
    // match, while p+ass becomes "p ass", pass%3Dh becomes "pass=h" and pass%20 ends in a space,
    // so those must not. Others only begin or end like the name, or put non-ASCII bytes ahead of
    // it.
    const char* queries[] = {"pass=a&action=status", "PASS=b", "pa%73s=c&pass=d", "p+ass=e&pass=f", "pass", "passx=g",
                             "pass%3Dh=i", "pas=j&pass=k=l", "%C3%A9=m&pass=n", "\xC3\xA9=o&pass=p", "&&pass=q&",
                             "pass%20=r&pass=s", "xpass=t"};
    for (const char* q : queries) {
        const QByteArray query(q);
        // Starts empty and must still be empty after a failed search, since it is compared with
        // Value, which is empty for a missing name.
        QString found;
        const bool has = TRemoteParams::Find({}, query, QStringLiteral("pass"), found);
        const auto parsed = TRemoteParams::Parse({}, query);
        EXPECT_EQ(has, parsed.Has(QStringLiteral("pass"))) << q;
        EXPECT_EQ(found, parsed.Value(QStringLiteral("pass"))) << q;
    }
}

// Each row: the target, the body it must answer, the status.
TEST_F(RemoteServer, DispatchTable)
{
    struct TRow
    {
        const char* Target;
        const char* Body;
        // Refusals with an E code are ordinary replies with status 200; 400 is for bad encoding
        // and for ERemoteRequestError. The rows also fix the order of checks, as a missing
        // password is reported before a missing action. Parameter names ignore case, action names
        // do not, and the path plays no part.
        int Status;
    } rows[] = {
        {"/?pass=top+secret&action=probe", "probe", 200},
        {"/?PASS=top%20secret&action=probe", "probe", 200},
        {"/?pass=top+secret&action=echo&v=a%26b", "a&b|7", 200},
        {"/?pass=top+secret&action=echo&v=1&V=2&n=12", "1|12", 200},
        {"/?pass=top+secret&action=echo&n=12x", "|7", 200},
        {"/?pass=top+secret&action=echo&v=%4", "Invalid URL encoding", 400},
        {"/?pass=top&action=probe", "E001: Wrong password", 200},
        {"/?action=probe", "E001: Wrong password", 200},
        {"/?pass=top+secret", "E003: Nothing to do", 200},
        {"/?pass=top+secret&action=getlog", "E005: Unknown action", 200},
        {"/?pass=top+secret&action=GetLog", "E005: Unknown action", 200},
        {"/?pass=top+secret&action=Probe", "E005: Unknown action", 200},
        {"/?pass=top+secret&action=nosuch", "E005: Unknown action", 200},
        {"/?pass=top+secret&action=badinput", "position out of range", 400},
        {"/../../etc/passwd?pass=top+secret&action=probe", "probe", 200},
        {"/%2e%2e/%2e%2e/etc/passwd?pass=top+secret", "E003: Nothing to do", 200},
        {"/../../etc/passwd", "E001: Wrong password", 200},
    };
    for (const auto& row : rows) {
        const auto r = Get(row.Target);
        EXPECT_EQ(r.Status, row.Status) << row.Target;
        EXPECT_EQ(r.Body, row.Body) << row.Target;
        EXPECT_EQ(r.Field("Connection"), "close") << row.Target;
    }
    // No row carries a cmd parameter, so nothing may have reached the interpreter.
    EXPECT_TRUE(Window.Commands.isEmpty());
}

TEST_F(RemoteServer, CommandsRunAloneAndRefusedOnesNever)
{
    GProbeCalls = 0;
    // With both cmd and action present, the command runs and the action is dropped, which the
    // untouched probe counter proves.
    auto r = Get("/?pass=top+secret&cmd=next&action=probe");
    EXPECT_EQ(r.Body, "OK");
    EXPECT_EQ(GProbeCalls, 0);
    EXPECT_EQ(r.Field("Access-Control-Allow-Origin"), "<none>");
    r = Get("/?pass=top+secret&cmd=getfile+%2Ftmp");
    EXPECT_EQ(r.Body, "E002: Invalid command");
    // Quoted twice: the command refused is the one that would run.
    r = Get("/?pass=top+secret&cmd=%22%27getfile+%2Ftmp%27%22");
    EXPECT_EQ(r.Body, "E002: Invalid command");
    // Gives the same E002 as getfile but by another route: this text does reach the interpreter,
    // which does not know it, while getfile is stopped before that.
    r = Get("/?pass=top+secret&cmd=nonsense+words");
    EXPECT_EQ(r.Body, "E002: Invalid command");
    // The exact list matters more than the replies: it shows that neither spelling of getfile was
    // handed over.
    EXPECT_EQ(Window.Commands, QStringList({"next", "nonsense words"}));
    const QStringList log = Log();
    // Log entries have the form "type|text", as the fixture's sink writes them, and the client's
    // address closes the text.
    EXPECT_TRUE(log.contains(QStringLiteral("1|Command (API): next [127.0.0.1]"))) << log.join('\n').toStdString();
    for (const QString& line : log)
        EXPECT_FALSE(line.startsWith(QStringLiteral("3|"))) << line.toStdString(); // never an error line
}

TEST_F(RemoteServer, ReplyFormsByteForByte)
{
    auto r = Get("/?pass=top+secret&action=xmldoc");
    EXPECT_EQ(r.Field("Content-Type"), "text/xml; charset=UTF-8");
    EXPECT_EQ(
        r.Body,
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Info>\r\n<A x=\"\xC3\xA9\" />\r\n</Info>\r\n");
    r = Get("/?pass=top+secret&action=probe");
    EXPECT_EQ(r.Field("Content-Type"), "text/html; charset=UTF-8");
    EXPECT_EQ(r.Field("Access-Control-Allow-Origin"), "*");
    r = Get("/?pass=top+secret&action=nothing");
    // The charset is in lower case here, unlike in the text and XML replies, and the comparison is
    // exact.
    EXPECT_EQ(r.Field("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.Body, "<HTML><BODY><B>200 OK</B></BODY></HTML>");
    r = Get("/?pass=top+secret&action=change");
    EXPECT_EQ(r.Body, "OK");
    EXPECT_EQ(r.Field("Access-Control-Allow-Origin"), "<none>");
    // HEAD is handled like GET, so the length is that of the body GET would send, 5 for "probe",
    // but no body follows.
    r = RemoteExchange(Port(), RemoteGet(Port(), "/?pass=top+secret&action=probe", {}, "HEAD"));
    EXPECT_EQ(r.Status, 200);
    EXPECT_EQ(r.Field("Content-Length"), "5");
    EXPECT_EQ(r.Body, "");
}

TEST_F(RemoteServer, OtherMethodsRunNoHandler)
{
    // A 405 alone would not show that the handler was skipped, so the counter is checked after the
    // loop as well.
    GProbeCalls = 0;
    for (const char* method : {"PUT", "DELETE", "OPTIONS"}) {
        const auto r = RemoteExchange(Port(), RemoteGet(Port(), "/?pass=top+secret&action=probe", {}, method));
        EXPECT_EQ(r.Status, 405) << method;
    }
    EXPECT_EQ(GProbeCalls, 0);
}

TEST_F(RemoteServer, FormBodyComesBeforeTheQuery)
{
    // Both sources give v, and the first match wins, so "body" in the answer proves that the form
    // is searched ahead of the query. The password is only in the form and the action only in the
    // query, so the two must be merged.
    const std::string body = "v=body&pass=top+secret";
    const auto r = RemoteExchange(Port(), "POST /?action=echo&v=query HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                              std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(r.Body, "body|7");
    // An empty body is a valid form without items; the query then supplies everything.
    const auto empty =
        RemoteExchange(Port(), "POST /?pass=top+secret&action=echo&v=q HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(empty.Body, "q|7");
}

TEST_F(RemoteServer, InternalErrorsKeepTheirTextInTheLog)
{
    const auto r = Get("/?pass=top+secret&action=fails");
    EXPECT_EQ(r.Status, 500);
    EXPECT_EQ(r.Body, "E: internal error");
    // Polled rather than checked once, so the test does not depend on the log line being there by
    // the time the reply is read.
    EXPECT_TRUE(TestUtil::PumpUntil([&] {
        return Log().contains(QStringLiteral("3|Remote (API) error: disk /var/secret/x unreadable [127.0.0.1]"));
    }));
}

// Many requests waiting for the main thread at once: each one's work runs there once, and
// each gets its own result or its own error.
TEST_F(RemoteServer, ConcurrentMainThreadWorkKeepsEachRequestsResult)
{
    std::vector<std::future<TRemoteExchange>> replies;
    for (int i = 0; i < 24; ++i) {
        // One failing request among the 24 shows that an error reaches its own caller and does not
        // spoil its neighbours.
        const std::string v = i == 7 ? "bad" : std::to_string(i);
        // The port is copied into the lambda here, so the client threads do not touch the settings
        // object.
        replies.push_back(std::async(std::launch::async, [port = Port(), v] {
            return RemoteExchangeHere(port, RemoteGet(port, "/?pass=top+secret&action=mainecho&v=" + v));
        }));
    }
    // The main thread has to run the queued work while it waits. Calling get() straight away would
    // block it, and the handlers waiting for it could not finish.
    ASSERT_TRUE(TestUtil::PumpUntil([&] {
        for (auto& r : replies)
            if (r.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return false;
        return true;
    }));
    // Each value went out with its own index, so results swapped between requests would show up
    // here.
    for (int i = 0; i < 24; ++i) {
        const TRemoteExchange r = replies[size_t(i)].get();
        if (i == 7) {
            EXPECT_EQ(r.Status, 500);
            EXPECT_EQ(r.Body, "E: internal error");
        } else {
            EXPECT_EQ(r.Body, std::to_string(i));
        }
    }
    // Finished and failed work alike must leave the queue, or the stop tests, which wait on this
    // count, would be misled.
    EXPECT_EQ(RemoteMainWorkWaiting(), 0);
}

TEST_F(RemoteServer, PasswordChangesApplyAndPortChangesReplace)
{
    // Calling StartRemoteControl again on a running server is how changed settings take effect;
    // here the port stays and only the password differs.
    PlayerIni()->RemotePassword = QStringLiteral("other");
    StartRemoteControl();
    EXPECT_EQ(Get("/?pass=other&action=probe").Body, "probe");
    // Kept before the setting changes, because Port() reads the current settings and would no
    // longer give the old number.
    const int old = Port();
    PlayerIni()->RemotePort = RemoteFreePort();
    StartRemoteControl();
    EXPECT_EQ(RemoteControlPort(), Port());
    EXPECT_FALSE(RemoteExchange(old, RemoteGet(old, "/?pass=other&action=probe")).Answered);
    EXPECT_EQ(Get("/?pass=other&action=probe").Body, "probe");
    EnableRemoteControl(false);
    // Port 0 means that the server is off.
    EXPECT_EQ(RemoteControlPort(), 0);
    EnableRemoteControl(true); // the same port at once
    EXPECT_EQ(Get("/?pass=other&action=probe").Body, "probe");
}

// Uses the base fixture, which does not start the server, because a start is expected to fail
// here.
TEST_F(TRemoteServerTest, BadPortsLeaveTheServerOff)
{
    // The values lie just outside the valid range of 1 to 65535, plus a negative one.
    for (int port : {0, -1, 65536}) {
        PlayerIni()->RemotePort = port;
        StartRemoteControl();
        EXPECT_EQ(RemoteControlPort(), 0) << port;
    }
    // A port that another socket holds.
    int busy = 0;
    // The socket stays open until the start has been tried, so the port is really taken at that
    // moment.
    const int fd = TestUtil::ListenLoopback(&busy);
    PlayerIni()->RemotePort = busy;
    StartRemoteControl();
    EXPECT_EQ(RemoteControlPort(), 0);
    ::close(fd);
    const QStringList log = Log();
    // One line per failed start: three bad numbers and one busy port. The assertion also rules out
    // extra lines.
    ASSERT_EQ(log.size(), 4);
    for (const QString& line : log)
        EXPECT_TRUE(line.startsWith(QStringLiteral("3|Remote Control error: "))) << line.toStdString();
}

// A request that waits for the main thread when the server stops: the stop returns at once,
// the request's main-thread work never runs, and a new server starts right away.
TEST_F(RemoteServer, StopNeverWaitsForAWaitingRequest)
{
    auto pending = std::async(std::launch::async, [port = Port()] {
        return RemoteExchangeHere(port, RemoteGet(port, "/?pass=top+secret&action=mainwork"));
    });
    // The work must still be queued when the stop comes, so PumpUntil would not do here: it lets
    // the main thread run the work, and the request would be answered.
    ASSERT_TRUE(TestUtil::WaitUntil([] { return RemoteMainWorkWaiting() > 0; }));
    StopRemoteControl();
    // This blocks the main thread, which is fine only because the stop has already let the client
    // go. Had the work run, the body would be "42".
    EXPECT_EQ(pending.get().Body, ""); // closed unanswered
    ASSERT_TRUE(TestUtil::WaitUntil([] { return RemoteMainWorkWaiting() == 0; }));
    Start();
    // The new server's handler needs the main thread while the test is inside Get, so a reply of
    // "42" also shows that main-thread work is served again after a stop.
    EXPECT_EQ(Get("/?pass=top+secret&action=mainwork").Body, "42");
}

// A full house at the stop: ten requests waiting for the main thread and fifteen heads still
// arriving. The stop returns, every client is let go, no main-thread work runs, and a new
// server answers at once.
TEST_F(RemoteServer, StopWithTwentyFiveRequestsInFlight)
{
    std::vector<std::future<TRemoteExchange>> waiting;
    for (int i = 0; i < 10; ++i)
        waiting.push_back(std::async(std::launch::async, [port = Port()] {
            return RemoteExchangeHere(port, RemoteGet(port, "/?pass=top+secret&action=mainwork"));
        }));
    // Waits for exactly ten, so that every one of these requests is held at the same point before
    // the partial ones are added.
    ASSERT_TRUE(TestUtil::WaitUntil([] { return RemoteMainWorkWaiting() == 10; }));
    std::vector<int> heads;
    for (int i = 0; i < 15; ++i) {
        const int fd = RemoteConnect(Port());
        ASSERT_GE(fd, 0);
        // Ends after the request line, without the blank line that closes a head, so the server
        // keeps waiting for more and never reaches the probe.
        const std::string part = "GET /?pass=top+secret&action=probe HTTP/1.1\r\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test program.
        ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL), ssize_t(part.size()));
        heads.push_back(fd);
    }
    // Ten waiting requests and fifteen partial heads; stopping earlier could miss connections not
    // yet accepted.
    ASSERT_TRUE(TestUtil::WaitUntil([] { return RemoteControlConnections() == 25; }));

    StopRemoteControl();
    for (auto& w : waiting) {
        // Bounded, so that a client the stop forgot is reported as a failure here before get() is
        // called on it.
        ASSERT_EQ(w.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(w.get().Body, "");
    }
    for (int fd : heads) {
        // Ten seconds is the most one recv may block. A single byte of any reply would make it
        // return 1 and fail the check.
        const timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char c;
        EXPECT_LE(::recv(fd, &c, 1, 0), 0); // closed, unanswered
        ::close(fd);
    }
    // The count falls although no work ran, so the stopped requests have withdrawn theirs;
    // starting afterwards keeps old entries away from the new server.
    ASSERT_TRUE(TestUtil::WaitUntil([] { return RemoteMainWorkWaiting() == 0; }));
    Start();
    EXPECT_EQ(Get("/?pass=top+secret&action=mainwork").Body, "42");
}
