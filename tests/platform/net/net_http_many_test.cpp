// Requests run together: results in request order, credentials sent through the client's
// authentication (never in the address), error texts, and an abort that drops a request
// to a server that never answers.
#include "platform/net/net_http.h"

#include "support/test_streamserver.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(NetHttpMany, ResultsInOrderWithCredentialsAndErrors)
{
    TTestStreamServer s;
    ASSERT_TRUE(s.Start());
    s.On("/a", TTestStreamServer::File("first", "text/plain", true, 0, 300));
    s.On("/b", TTestStreamServer::File("second", "text/plain", true));
    QByteArray authRequest;
    s.On("/auth", [&](TTestStreamServer::TConn& c) {
        authRequest = c.Request();
        c.Send(c.Request().contains("Authorization: Basic " + QByteArray("admin:p&ss w").toBase64())
                   ? "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"
                   : "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n");
    });
    TNetHttpRequest auth{s.Url("/auth"), {}};
    auth.Options.User = "admin";
    auth.Options.Password = "p&ss w";
    const TestUtil::TClosedPort closed;
    const QList<TNetHttpResult> r = NetHttpGetMany(
        {{s.Url("/a"), {}}, {s.Url("/b"), {}}, auth, {s.Url("/missing"), {}},
         {QString("http://127.0.0.1:%1/").arg(closed.Port()), {}}, {"ftp://127.0.0.1/x", {}}});
    ASSERT_EQ(r.size(), 6);
    EXPECT_EQ(r[0].Body, "first");
    EXPECT_EQ(r[1].Body, "second");
    EXPECT_TRUE(r[2].Ok()) << r[2].ErrorText.toStdString();
    EXPECT_EQ(r[2].Body, "ok");
    EXPECT_FALSE(authRequest.split('\n').value(0).contains("admin")) << authRequest.toStdString();
    EXPECT_EQ(r[3].Error, netErrStatus);
    EXPECT_EQ(r[3].ErrorText, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(r[4].Error, netErrConnect);
    EXPECT_FALSE(r[4].ErrorText.isEmpty());
    EXPECT_EQ(r[5].Error, netErrScheme);
    EXPECT_TRUE(NetHttpGetMany({}).isEmpty());
}

TEST(NetHttpMany, AnAbortDropsARequestThatGetsNoAnswer)
{
    TTestStreamServer s;
    ASSERT_TRUE(s.Start());
    std::atomic<bool> answered{false};
    s.On("/quick", TTestStreamServer::File("quick", "text/plain", true));
    s.On("/silent", [&](TTestStreamServer::TConn& c) {
        answered = true;
        c.Sleep(60000); // ends when the client leaves
    });
    std::atomic<bool> abort{false};
    std::thread stopper([&] {
        TestUtil::WaitUntil([&] { return answered.load(); }, 30000);
        abort = true;
    });
    TNetHttpRequest silent{s.Url("/silent"), {}};
    silent.Options.ReadTimeoutMs = 60000;
    const QList<TNetHttpResult> r = NetHttpGetMany({{s.Url("/quick"), {}}, silent}, &abort);
    stopper.join();
    ASSERT_EQ(r.size(), 2);
    // The abort ends whatever is still in flight: the quick answer is whole, or, when the
    // flag came before the client had finished it, reported aborted.
    EXPECT_TRUE(r[0].Body == "quick" || r[0].Error == netErrAborted) << r[0].Error;
    EXPECT_EQ(r[1].Error, netErrAborted);
}

} // namespace
