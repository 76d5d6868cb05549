// Notifications against real servers on loopback: an SMTP sink (aiosmtpd) with STARTTLS,
// TLS from the start and a plain port, and the recording HTTP/HTTPS receiver.
#include "services_fixture.h"

#include "foundation/ansi_codepage.h"
#include "foundation/sv_paths.h"
#include "services/sv_notify.h"
#include "support/test_receivers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

class NotifyTest : public ServicesTest
{
protected:
    // Starting the servers once for the suite saves time, but what they recorded outlives a test;
    // SetUp therefore clears it.
    static void SetUpTestSuite()
    {
        Http = new THttpReceiver;
        ASSERT_TRUE(Http->Start());
        Smtp = new TSmtpSink;
        ASSERT_TRUE(Smtp->Start("mailer", "s3cret"));
    }
    static void TearDownTestSuite()
    {
        delete Http;
        delete Smtp;
        Http = nullptr;
        Smtp = nullptr;
    }
    void SetUp() override
    {
        ServicesTest::SetUp();
        ASSERT_NE(Http, nullptr);
        ASSERT_NE(Smtp, nullptr);
        Http->ClearRequests();
        Http->ClearAnswers();
        Http->SetStalled(false);
        // The receiver outlives the tests: requests an earlier test left stalled are answered
        // before this one counts what is open.
        ASSERT_TRUE(TestUtil::WaitUntil([] { return Http->OpenNow() == 0; }));
        // The sink's mails are read from this file, so removing it empties the record.
        QFile::remove(Smtp->Dir() + "/mails.jsonl");
        NetSetCaFile(Http->CaFile());
        // TlsAndLogin moves this port to the sink's; it is set back here because the value is not
        // part of the settings that are rebuilt for each test.
        SetEmailImplicitTlsPort(465);
        Ini()->bHTTPOn = true;
        Ini()->EmailHost = "127.0.0.1";
        Ini()->EmailPort = Smtp->PlainPort();
        Ini()->EmailUser = "mailer";
        Ini()->EmailPassword = "s3cret";
        Ini()->EmailUseTLS = true;
        Ini()->EmailFrom = "station@example.org";
        Ini()->EmailSubject = "Station alert";
        Ini()->HTTPRequestUserAgent = "NotifyAgent/2";
    }
    TEmailParams Params() const
    {
        // Each call returns a fresh copy of the settings, which a test can alter without touching
        // Ini().
        TEmailParams p;
        LoadEmailParams(p);
        return p;
    }
    // SendEmail's error text, empty on success.
    static QString MailError(const QString& ATo, const TEmailParams& AParams)
    {
        // SendEmail is called directly and reports by exception, so its result can be checked
        // without waiting for a queue or reading the log.
        try {
            SendEmail(ATo, "body", AParams);
            return {};
        } catch (const ENotifyError& e) {
            return e.Text();
        }
    }
    static inline THttpReceiver* Http = nullptr;
    static inline TSmtpSink* Smtp = nullptr;
};

TEST_F(NotifyTest, EachAddressGoesItsWay)
{
    AddRequest("ops@example.org");
    AddRequest(Http->HttpsUrl("/n?t=%msgtype&m=%msgtext&T=%MSGTYPE"));
    // User and password in the address must arrive as a Basic authorization header, not as part of
    // the path.
    AddRequest(QString("http://u:pw@127.0.0.1:%1/auth?m=%msgtext").arg(Http->Port()));
    // This entry and the next must stay silent: one is disabled, the other does not subscribe to
    // errors.
    AddRequest(Http->Url("/disabled?m=%msgtext"))->Enabled = false;
    AddRequest(Http->Url("/silence-only"))->NotifyErrors = false;
    // The path and the ".ini" are dropped, so the text below names the profile as "Morning".
    SetCurrentProfileFileName("/profiles/Morning.ini");
    SendNotification("Disk A & B full", nkError);
    ASSERT_TRUE(Http->WaitForRequests(2));
    ASSERT_TRUE(Smtp->WaitForMails(1));
    ASSERT_TRUE(WaitNotificationsIdle(20000));

    const QString text = QString("Disk A & B full (Profile: Morning, instance: %1)")
                             .arg(QCoreApplication::applicationFilePath());
    const QList<THttpReceiver::TRequest> r = Http->Requests();
    ASSERT_EQ(r.size(), 2);
    EXPECT_TRUE(r[0].Tls);
    EXPECT_EQ(r[0].Headers.value("user-agent"), "NotifyAgent/2");
    // The recorded path has no host, so a dummy one is put in front to let QUrl split off the
    // query.
    const QUrlQuery q(QUrl::fromEncoded("http://x" + r[0].Path).query());
    EXPECT_EQ(q.queryItemValue("t"), "error");
    EXPECT_TRUE(r[0].Path.endsWith("&T=%MSGTYPE")) << r[0].Path.toStdString(); // case-sensitive
    // Blanks become "+", other reserved characters lower-case percent codes, and parentheses stay
    // as they are.
    EXPECT_TRUE(r[0].Path.contains("m=Disk+A+%26+B+full+(Profile%3a+Morning%2c+instance%3a+"))
        << r[0].Path.toStdString();
    EXPECT_TRUE(r[1].Path.startsWith("/auth?m=Disk")) << r[1].Path.toStdString();
    EXPECT_EQ(r[1].Headers.value("authorization"), "Basic " + QByteArray("u:pw").toBase64());

    const QList<TSmtpSink::TMail> m = Smtp->Mails();
    ASSERT_EQ(m.size(), 1);
    EXPECT_EQ(m[0].To, QList<QByteArray>{"ops@example.org"});
    EXPECT_EQ(m[0].From, "station@example.org");
    EXPECT_EQ(m[0].Subject, "Station alert");
    EXPECT_EQ(m[0].Headers.value("from"), "Selvantro <station@example.org>");
    EXPECT_TRUE(m[0].Headers.value("content-type").startsWith("text/plain; charset=\"utf-8\"", Qt::CaseInsensitive))
        << m[0].Headers.value("content-type").toStdString();
    // The mail body opens with a time stamp in brackets; its date part depends on the format in
    // use, so only the clock is matched closely.
    EXPECT_TRUE(QRegularExpression("^\\[.+ \\d\\d?:\\d\\d:\\d\\d\\S*\\] ").match(m[0].Body).hasMatch())
        << m[0].Body.toStdString();
    EXPECT_TRUE(m[0].Body.trimmed().endsWith(text)) << m[0].Body.toStdString();
    EXPECT_TRUE(m[0].Tls);
    EXPECT_EQ(m[0].Login, "mailer");
    EXPECT_TRUE(LogLinesWith("Notification (#").isEmpty()) << LogLines().join('\n').toStdString();
}

TEST_F(NotifyTest, NothingWithoutASubscriberOrWithRequestsOff)
{
    // The first two sends must produce nothing: one finds no subscriber, the other finds requests
    // switched off. Had either gone out, the count of two at the end would be wrong.
    AddRequest(Http->Url("/n"))->NotifyErrors = false;
    SendNotification("x", nkError);
    Ini()->GetHTTPReq()->GetItem(0)->NotifyErrors = true;
    Ini()->bHTTPOn = false;
    SendNotification("y", nkError);
    Ini()->bHTTPOn = true;
    Ini()->GetHTTPReq()->GetItem(0)->URL = Http->Url("/kind?%msgtype");
    Ini()->GetHTTPReq()->GetItem(0)->NotifySilence = true;
    Ini()->GetHTTPReq()->GetItem(0)->NotifyServer = true;
    SendNotification("s", nkSilence);
    ASSERT_TRUE(Http->WaitForRequests(1));
    // Sends may run in parallel, so the first one has to be finished before the second starts for
    // r[0] and r[1] to have a fixed order.
    ASSERT_TRUE(WaitNotificationsIdle(20000));
    SendNotification("v", nkServer);
    ASSERT_TRUE(Http->WaitForRequests(2));
    const QList<THttpReceiver::TRequest> r = Http->Requests();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].Path, "/kind?silence");
    EXPECT_EQ(r[1].Path, "/kind?server");
}

TEST_F(NotifyTest, TextEncodings)
{
    AddRequest(Http->Url("/utf8?m=%msgtext"), 0);
    AddRequest(Http->Url("/ansi?m=%msgtext"), 1);
    // One letter shows the difference: é is C3 A9 in UTF-8 and the single byte E9 in ANSI.
    SendNotification(QString::fromUtf8("é"), nkError);
    ASSERT_TRUE(Http->WaitForRequests(2));
    const QList<THttpReceiver::TRequest> r = Http->Requests();
    EXPECT_TRUE(r[0].Path.startsWith("/utf8?m=%c3%a9+(Profile")) << r[0].Path.toStdString();
    EXPECT_TRUE(r[1].Path.startsWith("/ansi?m=%e9+(Profile")) << r[1].Path.toStdString();
}

TEST_F(NotifyTest, RecipientsAndHeaders)
{
    TEmailParams p = Params();
    // Empty entries and blanks around the commas are ignored, so the last list has one recipient.
    for (const char* list : {"a@x,,b@x", "a@x, b@x", " , a@x ,"}) {
        QFile::remove(Smtp->Dir() + "/mails.jsonl");
        EXPECT_EQ(MailError(list, p), "") << list;
        QList<QByteArray> to;
        // Recipients are collected over all mails, so the check holds whether a list goes out as
        // one mail or several.
        for (const auto& m : Smtp->Mails())
            to << m.To;
        EXPECT_EQ(to, (QString(list).count('@') == 2 ? QList<QByteArray>{"a@x", "b@x"} : QList<QByteArray>{"a@x"}))
            << list;
    }
    // Non-ASCII subject as encoded words; a body line holding "." alone survives.
    QFile::remove(Smtp->Dir() + "/mails.jsonl");
    p.EmailSubject = QString::fromUtf8("Störung – Sender 2");
    SendEmail("a@x", "line 1\n.\nline 3", p);
    ASSERT_TRUE(Smtp->WaitForMails(1));
    const TSmtpSink::TMail m = Smtp->Mails().value(0);
    EXPECT_EQ(m.Subject, QString::fromUtf8("Störung – Sender 2"));
    EXPECT_TRUE(m.Raw.contains("Subject: =?UTF-8?B?"));
    EXPECT_EQ(m.Body.trimmed().replace("\r\n", "\n").toStdString(), "line 1\n.\nline 3");

    // A line break in a header value is refused before anything is sent.
    for (auto set : std::initializer_list<std::function<void(TEmailParams&, QString&)>>{
             [](TEmailParams& q, QString&) { q.EmailSubject = "Hi\r\nBcc: victim@x"; },
             [](TEmailParams& q, QString&) { q.EmailFrom = "a@x\nBcc: victim@x"; },
             [](TEmailParams&, QString& to) { to = "a@x\r\nBcc: victim@x"; }}) {
        TEmailParams q = Params();
        QString to = "a@x";
        set(q, to);
        EXPECT_FALSE(MailError(to, q).isEmpty());
    }
    // The one mail is the encoded-subject one from above; none of the refused ones added to it.
    EXPECT_EQ(Smtp->Mails().size(), 1);
}

TEST_F(NotifyTest, TlsAndLogin)
{
    // The star stands for any error text, used where the wording is not pinned down. A password is
    // set in every case, which is why unticking the TLS box must not lead to an unencrypted login.
    const struct
    {
        const char* name;
        int port;
        bool tls;
        const char* password;
        bool otherCa;
        const char* error; // empty: delivered
    } cases[] = {
        {"starttls", Smtp->PlainPort(), true, "s3cret", false, ""},
        {"tls from the start", Smtp->TlsPort(), true, "s3cret", false, ""},
        {"wrong password", Smtp->PlainPort(), true, "wrong", false, "E-mail authentication error."},
        {"untrusted certificate", Smtp->PlainPort(), true, "s3cret", true, "*"},
        {"implicit tls, untrusted", Smtp->TlsPort(), true, "s3cret", true, "*"},
        {"no starttls offered", Smtp->NoTlsPort(), true, "s3cret", false, "*"},
        // A login goes encrypted whatever the box says.
        {"login, box unticked", Smtp->PlainPort(), false, "s3cret", false, ""},
        {"login, box unticked, no starttls offered", Smtp->NoTlsPort(), false, "s3cret", false,
         "The server offers no encryption (STARTTLS); the password was not sent and no mail went out."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Smtp->Dir() + "/mails.jsonl");
        // With the other CA file the server's certificate no longer verifies, so the connection
        // has to fail before the login.
        NetSetCaFile(c.otherCa ? Smtp->OtherCaFile() : Smtp->CaFile());
        // On this port TLS starts with the connection; on any other the client asks for STARTTLS.
        // Without the call the sink's TLS port would be greeted in plain text.
        SetEmailImplicitTlsPort(Smtp->TlsPort());
        TEmailParams p = Params();
        p.EmailPort = c.port;
        p.EmailUseTLS = c.tls;
        p.EmailPassword = c.password;
        const QString error = MailError("a@x", p);
        if (QByteArray(c.error).isEmpty()) {
            EXPECT_EQ(error, "");
            ASSERT_TRUE(Smtp->WaitForMails(1));
            EXPECT_TRUE(Smtp->Mails().value(0).Tls);
        } else {
            EXPECT_FALSE(error.isEmpty());
            if (QByteArray(c.error) != "*") {
                EXPECT_EQ(error.toStdString(), c.error);
            }
            // Checked for every failing case, including the one where the server turned the
            // password down.
            EXPECT_FALSE(error.contains(c.password)) << error.toStdString();
            // Gives a mail that went out by mistake time to arrive before the sink is checked for
            // being empty.
            TestUtil::Pump(100);
            EXPECT_TRUE(Smtp->Mails().isEmpty());
        }
    }
}

TEST_F(NotifyTest, AFailureIsLoggedOnceAndNotifiesNobody)
{
    Http->Answer("/fail", 503, "busy");
    AddRequest(Http->Url("/fail?m=%msgtext"));
    AddRequest(Http->Url("/ok?m=%msgtext"));
    // An error line in the log is itself the trigger: two lines to two addresses make the four
    // requests expected below.
    LogEvent("first trouble", rtError);
    LogEvent("second trouble", rtError);
    ASSERT_TRUE(Http->WaitForRequests(4));
    ASSERT_TRUE(WaitNotificationsIdle(20000));
    ASSERT_TRUE(TestUtil::PumpUntil([] { return LogLinesWith("Notification (#1) error: ").size() == 2; }));
    TestUtil::Pump(300); // a notification of the error lines would arrive now
    WaitNotificationsIdle(20000);
    // The failure lines are errors in the log too. If they were notified, each would fail at the
    // first address again and the count would keep growing.
    EXPECT_EQ(Http->Requests().size(), 4);
    int ok = 0;
    for (const auto& r : Http->Requests())
        ok += r.Path.startsWith("/ok?m=");
    EXPECT_EQ(ok, 2);
    const QStringList errors = LogLinesWith("Notification (#");
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].contains("503")) << errors[0].toStdString();
    EXPECT_FALSE(errors.join(' ').contains("127.0.0.1"));
}

TEST_F(NotifyTest, TheCloseAbortsWithinItsTimeAndCountsWhatWasNotSent)
{
    AddRequest(Http->Url("/close?m=%msgtext"));
    Http->SetStalled(true);
    for (int i = 0; i < 3; ++i)
        SendNotification(QString("m%1").arg(i), nkError);
    // All three sends must be open at the receiver before closing, so that the close has to abort
    // running requests.
    ASSERT_TRUE(Http->WaitForRequests(3));
    QElapsedTimer t;
    t.start();
    NotifyExportServices()->CloseNotifyAndExport(2000);
    EXPECT_LT(t.elapsed(), 6000); // its 2 s and a busy machine's margin; the stall is endless
    Http->SetStalled(false);
    // Aborted sends appear as one total, with no failure line for each; the next check makes sure
    // of that. The blank after the 3 keeps 30 and the like from matching.
    EXPECT_EQ(LogLinesWith("Not sent at close: 3 ").size(), 1) << LogLines().join('\n').toStdString();
    EXPECT_TRUE(LogLinesWith("Notification (#").isEmpty());
}

TEST_F(NotifyTest, ABurstWhileTheReceiverStalls)
{
    AddRequest(Http->Url("/burst?m=%msgtext"));
    Http->SetStalled(true);
    qint64 longestNs = 0;
    QElapsedTimer all;
    all.start();
    const int total = 1000;
    for (int i = 0; i < total; ++i) {
        QElapsedTimer t;
        t.start();
        // Zero padding gives texts such as "burst 0007 end", so the second word can be read back
        // as the message number.
        LogEvent(QString("burst %1 end").arg(i, 4, 10, QChar('0')), rtError);
        // Keeps the longest single log call, since a stalled receiver must not hold up the code
        // that logs.
        longestNs = std::max(longestNs, t.nsecsElapsed());
    }
    const qint64 burstMs = all.elapsed();
    ASSERT_TRUE(Http->WaitForRequests(NotifyMaxInFlight, 20000));
    TestUtil::Pump(300);
    EXPECT_LE(Http->OpenNow(), NotifyMaxInFlight);
    // Taken while the receiver is still stalled, so it counts the requests of the first round
    // alone.
    const int firstRound = int(Http->Requests().size());
    EXPECT_TRUE(LogLinesWith("Notifications dropped").isEmpty()); // not before the queue drains
    Http->SetStalled(false);
    ASSERT_TRUE(WaitNotificationsIdle(60000));
    ASSERT_TRUE(TestUtil::PumpUntil([] { return !LogLinesWith("Notifications dropped: ").isEmpty(); }));
    TestUtil::Pump(300);
    WaitNotificationsIdle(20000);

    EXPECT_LE(Http->OpenMost(), NotifyMaxInFlight);
    const QStringList dropped = LogLinesWith("Notifications dropped: ");
    ASSERT_EQ(dropped.size(), 1);
    // The number is whatever follows the last blank of the line.
    const int droppedCount = dropped[0].mid(dropped[0].lastIndexOf(' ') + 1).toInt();
    const QList<THttpReceiver::TRequest> r = Http->Requests();
    // Every message is either sent or counted as dropped. A notification for the dropped line
    // would raise the sum to 1001.
    EXPECT_EQ(droppedCount + r.size(), total); // nothing for the dropped line itself
    // Requests in flight and waiting places are all the room there is during the stall, so at
    // least the remainder must be dropped.
    EXPECT_GE(droppedCount, total - NotifyMaxInFlight - NotifyMaxWaiting);
    // Each accepted message arrives once; the first round is the oldest messages, and the
    // queued ones follow (in queue order, as far as the parallel sends let it show).
    QList<int> numbers;
    // "burst 0007 end" arrives with "+" for blanks; after the replacement section() picks the
    // second word, and toInt() makes it 7.
    for (const auto& q : r)
        numbers << QUrlQuery(QUrl::fromEncoded("http://x" + q.Path).query())
                       .queryItemValue("m", QUrl::FullyDecoded)
                       .replace('+', ' ')
                       .section(' ', 1, 1)
                       .toInt();
    EXPECT_EQ(firstRound, NotifyMaxInFlight);
    QList<int> first = numbers.mid(0, firstRound);
    // Parallel requests arrive in any order, so the first round is sorted before being compared
    // with 0, 1, 2 and so on.
    std::sort(first.begin(), first.end());
    for (int i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i], i);
    for (int i = firstRound; i < numbers.size(); ++i)
        EXPECT_GE(numbers[i], firstRound);
    QList<int> sorted = numbers;
    std::sort(sorted.begin(), sorted.end());
    // In a sorted list equal numbers are neighbours, so finding no equal pair means that no
    // message was sent twice.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_TRUE(LogLinesWith("Notification (#").isEmpty()) << LogLinesWith("Notification (#").join('\n').toStdString();
    RecordProperty("longest_SendNotification_us", int(longestNs / 1000));
    RecordProperty("burst_ms", int(burstMs));
    std::printf("note: %d lines in %lld ms, longest log call with SendNotification %lld us, %d sent, %d dropped\n",
                total, burstMs, longestNs / 1000, int(r.size()), droppedCount);
}

} // namespace
