// POST against a recording receiver on loopback: raw, form and multipart bodies over
// HTTP and HTTPS, credentials, error statuses, and an untrusted certificate.
#include "platform/net/net_http.h"

#include "support/test_receivers.h"

#include <gtest/gtest.h>

namespace {

// The receiver is shared by the suite, while its recorded requests, its prepared answers and the
// trusted CA file are set back before each test. The fixture has the same name as the function
// under test, so the tests must write ::NetHttpPost to reach the function.
class NetHttpPost : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Receiver = new THttpReceiver;
        ASSERT_TRUE(Receiver->Start());
    }
    static void TearDownTestSuite()
    {
        delete Receiver;
        Receiver = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(Receiver, nullptr);
        Receiver->ClearRequests();
        Receiver->ClearAnswers();
        NetSetCaFile(Receiver->CaFile());
    }
    // The CA file is a setting outside the fixture; left in place, it would affect later tests in
    // the same program.
    void TearDown() override { NetSetCaFile({}); }
    static THttpReceiver* Receiver;
};

THttpReceiver* NetHttpPost::Receiver = nullptr;

TEST_F(NetHttpPost, BodiesArriveAsSentOverHttpAndHttps)
{
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        // The second pass counts to three again, so the requests of the first must go.
        Receiver->ClearRequests();
        auto url = [&](const QString& p) { return tls ? Receiver->HttpsUrl(p) : Receiver->Url(p); };
        TNetHttpOptions o;
        o.UserAgent = "Agent/1";
        o.User = "u";
        // The colon and the @ check that the password is taken as it is: "u:p:w@" is encoded
        // whole, and only its first colon separates the user.
        o.Password = "p:w@";
        o.BasicAuth = true;
        const TNetHttpResult raw =
            ::NetHttpPost(url("/raw?x=1"), TNetHttpBody::FromRaw("{\"a\":1}", "application/json"), o);
        EXPECT_TRUE(raw.Ok()) << raw.ErrorText.toStdString();
        EXPECT_EQ(raw.Body, "ok");
        const TNetHttpResult form =
            ::NetHttpPost(url("/form"), TNetHttpBody::FromForm({{"t", "A & B é"}, {"e", ""}, {"k=", "x+y"}}));
        EXPECT_TRUE(form.Ok()) << form.ErrorText.toStdString();
        // The length is given because the data holds a zero byte, where a plain literal would end.
        const QByteArray png("\x89PNG\r\n\x1a\n\0\1\2", 11);
        const TNetHttpResult multi = ::NetHttpPost(
            url("/multi"), TNetHttpBody::FromParts({{"field", "välue", {}, {}}, {"file", png, "a b.png", "image/png"}}));
        EXPECT_TRUE(multi.Ok()) << multi.ErrorText.toStdString();

        ASSERT_TRUE(Receiver->WaitForRequests(3));
        const QList<THttpReceiver::TRequest> r = Receiver->Requests();
        // Exactly three also shows that the credentials went out with the first request, without a
        // refused attempt before it.
        ASSERT_EQ(r.size(), 3);
        for (const auto& q : r) {
            EXPECT_EQ(q.Method, "POST");
            EXPECT_EQ(q.Tls, tls);
            // An Expect header would make the client hold the body back until the server agrees to
            // take it.
            EXPECT_FALSE(q.Headers.contains("expect"));
        }
        EXPECT_EQ(r[0].Path, "/raw?x=1");
        EXPECT_EQ(r[0].Body, "{\"a\":1}");
        EXPECT_EQ(r[0].Headers.value("content-type"), "application/json");
        EXPECT_EQ(r[0].Headers.value("user-agent"), "Agent/1");
        EXPECT_EQ(r[0].Headers.value("authorization"), "Basic " + QByteArray("u:p:w@").toBase64());
        // Space becomes +, while & becomes %26, = in a name %3D and a real + %2B; é is encoded as
        // its two UTF-8 bytes. The empty value keeps its "e=".
        EXPECT_EQ(r[1].Body, "t=A+%26+B+%C3%A9&e=&k%3D=x%2By");
        EXPECT_EQ(r[1].Headers.value("content-type"), "application/x-www-form-urlencoded");
        EXPECT_TRUE(r[2].Headers.value("content-type").startsWith("multipart/form-data; boundary="));
        const QByteArray& body = r[2].Body;
        EXPECT_TRUE(body.contains("Content-Disposition: form-data; name=\"field\"\r\n\r\nv\xC3\xA4lue\r\n"));
        EXPECT_TRUE(body.contains("Content-Disposition: form-data; name=\"file\"; filename=\"a b.png\"\r\n"
                                  "Content-Type: image/png\r\n\r\n" +
                                  png + "\r\n"));
    }
}

TEST_F(NetHttpPost, StatusesTlsAndSchemesFail)
{
    Receiver->Answer("/bad", 500, "server broke");
    const TNetHttpResult bad = ::NetHttpPost(Receiver->Url("/bad?key=SECRET"), TNetHttpBody::FromRaw("x", "text/plain"));
    EXPECT_EQ(bad.Error, netErrStatus);
    EXPECT_EQ(bad.Status, 500);
    // An error status still delivers the server's body, but the error text must not repeat the
    // query, which may hold a key.
    EXPECT_EQ(bad.Body, "server broke");
    EXPECT_FALSE(bad.ErrorText.contains("SECRET"));

    // The server keeps its certificate and only the trusted authority changes, so the failure
    // comes from the verification.
    NetSetCaFile(Receiver->OtherCaFile());
    const TNetHttpResult untrusted = ::NetHttpPost(Receiver->HttpsUrl("/x"), TNetHttpBody::FromForm({{"a", "b"}}));
    EXPECT_EQ(untrusted.Error, netErrTls);

    EXPECT_EQ(::NetHttpPost("ftp://127.0.0.1/x", TNetHttpBody::FromRaw("x", "text/plain")).Error, netErrScheme);
    // The answer is held back for 3000 ms, ten times the total time allowed below.
    Receiver->Answer("/slow", 200, "late", 3000);
    TNetHttpOptions o;
    o.TotalTimeoutMs = 300;
    EXPECT_EQ(::NetHttpPost(Receiver->Url("/slow"), TNetHttpBody::FromRaw("x", "text/plain"), o).Error,
              netErrTimeout);
}

} // namespace
