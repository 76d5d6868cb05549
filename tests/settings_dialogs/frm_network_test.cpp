// The network service windows: FTP, SMTP with the test mail against a real SMTP server,
// MySQL with its connection test against a real MariaDB server, the HTTP request window
// and its wizard.
#include "lists_fixture.h"

#include "settings_dialogs/fr_settings_general.h"
#include "settings_dialogs/fr_settings_logfiles.h"
#include "settings_dialogs/frm_email.h"
#include "settings_dialogs/frm_ftp.h"
#include "settings_dialogs/frm_httprequest.h"
#include "settings_dialogs/frm_mysql.h"
#include "settings_dialogs/frm_notificationwizard.h"

#include "foundation/com_collections.h"
#include "foundation/com_stream.h"
#include "foundation/sv_urlsecrets.h"
#include "platform/db/mariadb_test_server.h"
#include "platform/net/net_http.h"
#include "services/sv_exportservices.h"
#include "services/sv_notify.h"
#include "support/test_receivers.h"
#include "support/test_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

namespace {

using NetworkDialogs = ListsFixture;

// Streaming a QString into a gtest message has no ready operator, so texts go through std::string.
// The wizard test also uses it in EXPECT_EQ, where a mismatch then prints as readable text.
std::string S(const QString& AText)
{
    return AText.toStdString();
}

} // namespace

// ---- FTP --------------------------------------------------------------------------------

TEST_F(NetworkDialogs, FtpRoundTripAndPorts)
{
    // This is the live settings object, not a copy. The window fills its boxes from it when
    // constructed and writes back at OK, so the checks below can read the fields straight after a
    // click.
    TPlayerIni* ps = PlayerIni();
    ps->sFTPServer = "ftp.example.org";
    ps->iFTPPort = 2121;
    ps->sFTPUser = "up";
    ps->sFTPPassword = "pw";
    ps->sFTPDir = "/np";
    ps->bFTPPasv = true;
    {
        // The values must be stored before this line, because the form takes them over in its
        // constructor.
        TFtpSettingsFrm f(nullptr);
        EXPECT_EQ(f.edServer->text(), "ftp.example.org");
        EXPECT_EQ(f.edPort->text(), "2121");
        EXPECT_EQ(f.edUser->text(), "up");
        EXPECT_EQ(f.edPassword->text(), "pw");
        EXPECT_EQ(f.edPassword->echoMode(), QLineEdit::Password);
        EXPECT_EQ(f.edDir->text(), "/np");
        EXPECT_TRUE(f.chPassive->isChecked());
        f.show();
        Shot(&f, "ftp_settings");
        f.edServer->setText("other");
        f.btCancel->click();
        EXPECT_EQ(ps->sFTPServer, "ftp.example.org");
    }
    // The port box is free text, so OK has to settle what it means. Text that is no number, or a
    // number outside 1 to 65535, becomes the FTP default: "70000" is too large, "0" and "-5" too
    // small, and all three store 21. Both ends of the range are kept as typed, and blanks around a
    // number are ignored, so " 990 " stores 990.
    const std::pair<const char*, int> ports[] = {{"abc", 21}, {"70000", 21}, {"0", 21}, {"-5", 21}, {"", 21},
                                                 {"65535", 65535}, {" 990 ", 990}, {"1", 1}};
    for (const auto& [text, port] : ports) {
        // OK ends a dialog, so each row gets a new form, and result() belongs to that row alone.
        TFtpSettingsFrm f(nullptr);
        f.edPort->setText(text);
        f.edServer->setText("new.example.org");
        f.edUser->setText("u2");
        f.edPassword->setText("p2");
        f.edDir->setText("/d2");
        f.chPassive->setChecked(false);
        f.btOK->click();
        EXPECT_EQ(f.result(), QDialog::Accepted);
        EXPECT_EQ(ps->iFTPPort, port) << text;
        EXPECT_EQ(ps->sFTPServer, "new.example.org");
        EXPECT_EQ(ps->sFTPUser, "u2");
        EXPECT_EQ(ps->sFTPPassword, "p2");
        EXPECT_EQ(ps->sFTPDir, "/d2");
        EXPECT_FALSE(ps->bFTPPasv);
    }
}

// ---- SMTP -------------------------------------------------------------------------------

TEST_F(NetworkDialogs, SmtpRoundTripAndThePortRule)
{
    TPlayerIni* ps = PlayerIni();
    ps->EmailHost = "mail.example.org";
    ps->EmailUser = "me";
    ps->EmailPassword = "pw";
    ps->EmailPort = 587;
    ps->EmailUseTLS = true;
    ps->EmailSubject = "Alert";
    ps->EmailFrom = "radio@example.org";
    // The whole component is kept as text, so the Cancel check below would notice a change in
    // another streamed field too, not just in the host that was edited.
    const QByteArray before = ComponentToText(ps);
    {
        TEmailSettingsFrm f(nullptr);
        EXPECT_EQ(f.edHost->text(), "mail.example.org");
        EXPECT_EQ(f.edUser->text(), "me");
        EXPECT_EQ(f.edPassword->text(), "pw");
        EXPECT_EQ(f.sePort->value(), 587);
        EXPECT_TRUE(f.chUseTLS->isChecked());
        EXPECT_EQ(f.edSubject->text(), "Alert");
        EXPECT_EQ(f.edFrom->text(), "radio@example.org");
        // Here the spin box itself holds the port within 1 to 65535, so this window needs no
        // fallback like the one for the FTP port text.
        EXPECT_EQ(f.sePort->minimum(), 1);
        EXPECT_EQ(f.sePort->maximum(), 65535);
        f.show();
        Shot(&f, "smtp_settings");
        f.edHost->setText("x");
        f.btCancel->click();
        EXPECT_EQ(ComponentToText(ps), before);
    }
    struct Case
    {
        int Port;
        bool Tls; // before the click
        int After;
    };
    // Ticking TLS on port 25 moves it to 465, and unticking on 465 moves it back to 25. Other
    // pairs leave the port alone: 587 stays 587 in both directions, 465 stays when the box is
    // being ticked, and 25 stays when it is being unticked. A port the user chose is therefore not
    // overwritten.
    for (const Case c : {Case{25, false, 465}, Case{465, true, 25}, Case{587, false, 587}, Case{587, true, 587},
                         Case{465, false, 465}, Case{25, true, 25}}) {
        TEmailSettingsFrm f(nullptr);
        f.sePort->setValue(c.Port);
        f.chUseTLS->setChecked(c.Tls);
        // click() flips the box as a user would, so the state set on the line before is the one
        // the rule starts from: Case{25, false} is ticked here and ends at 465.
        f.chUseTLS->click();
        EXPECT_EQ(f.sePort->value(), c.After) << c.Port << " " << c.Tls;
    }
    TEmailSettingsFrm f(nullptr);
    f.edHost->setText("smtp2");
    // Empty user and password are valid input for a server without login. They must replace the
    // stored values, not be taken for "unchanged".
    f.edUser->setText("");
    f.edPassword->setText("");
    f.sePort->setValue(2525);
    f.chUseTLS->setChecked(false);
    f.edSubject->setText("S2");
    f.edFrom->setText("f2@example.org");
    f.btOK->click();
    EXPECT_EQ(ps->EmailHost, "smtp2");
    EXPECT_EQ(ps->EmailUser, "");
    EXPECT_EQ(ps->EmailPassword, "");
    EXPECT_EQ(ps->EmailPort, 2525);
    EXPECT_FALSE(ps->EmailUseTLS);
    EXPECT_EQ(ps->EmailSubject, "S2");
    EXPECT_EQ(ps->EmailFrom, "f2@example.org");
}

namespace {

// Sends test mails to one local SMTP server shared by the suite. SetUp clears what the server
// recorded and points the client's CA file, implicit TLS port and remote services at the test
// setup; TearDown puts these back once no send is running. Tests call Send, which fills the
// window, presses the test button and returns the text of the result box, and then compare that
// with what the server recorded.
class TestMail : public ListsFixture
{
protected:
    // Runs once before the first test of the suite. If the server does not start, Smtp goes back
    // to null, which SetUp reports as a failure before using the pointer.
    static void SetUpTestSuite()
    {
        Smtp = new TSmtpSink;
        if (!Smtp->Start("mailer", "s3cret")) {
            delete Smtp;
            Smtp = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete Smtp;
        Smtp = nullptr;
    }
    void SetUp() override
    {
        ListsFixture::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests themselves can use
        // Smtp without checking it.
        ASSERT_NE(Smtp, nullptr) << "the SMTP sink did not start";
        // The server outlives a single test, so its records of earlier mails and commands have to
        // go, or they would be counted in this one.
        QFile::remove(Smtp->Dir() + "/mails.jsonl");
        QFile::remove(Smtp->Dir() + "/commands.log");
        NetSetCaFile(TTestPyServer::CaFile());
        // The client starts TLS at once on this port and not on others. The test server listens
        // elsewhere than the usual 465, so the client has to be told its number; TearDown sets 465
        // again.
        SetEmailImplicitTlsPort(Smtp->TlsPort());
        InstallServices<TRemoteServices>(NotifyExportServices());
        PlayerIni()->EmailFrom = "station@example.org";
        PlayerIni()->EmailSubject = "Station test";
    }
    void TearDown() override
    {
        // A test may end while its mail is still being sent in the background. The wait comes
        // first, so that services, port and CA file are not changed under a running send.
        ASSERT_TRUE(TestUtil::WaitUntil([] { return TEmailSettingsFrm::TestMailsRunning() == 0; }, 30000));
        TestUtil::Pump(10);
        InstallServices<TRemoteServices>(nullptr);
        SetEmailImplicitTlsPort(465);
        NetSetCaFile(QString());
        ListsFixture::TearDown();
    }
    // Fills the window and sends the test mail to ATo; waits for the result box.
    QString Send(TEmailSettingsFrm& AForm, int APort, bool ATls, const QString& AUser, const QString& ATo)
    {
        AForm.edHost->setText("127.0.0.1");
        AForm.sePort->setValue(APort);
        AForm.chUseTLS->setChecked(ATls);
        AForm.edUser->setText(AUser);
        // The password goes along with a user name only; an empty user stands for sending without
        // login.
        AForm.edPassword->setText(AUser.isEmpty() ? "" : "s3cret");
        // The test button asks for the address in an input box, which the fixture answers with
        // this text. It has to be set before the click.
        InputAnswer = ATo;
        // The wait below ends at the first box, so one left over from an earlier send would end it
        // too soon.
        Boxes.clear();
        AForm.btTest->click();
        // The answer is delivered through the event loop, so the wait has to pump events. After a
        // timeout the failure is recorded and value(0) yields an empty string instead of reading
        // past the end.
        EXPECT_TRUE(TestUtil::PumpUntil([&] { return !Boxes.isEmpty(); }, 30000));
        return Boxes.value(0);
    }
    // Owned by the two suite functions above. It is static because gtest makes a new fixture
    // object for each test.
    static inline TSmtpSink* Smtp = nullptr;
};

} // namespace

TEST_F(TestMail, SentThroughTheServer)
{
    struct Case
    {
        const char* Name;
        int Port;
        bool Tls;
        const char* User;
        const char* To;
        int Mails;    // how many arrive
        bool Secure;  // they came encrypted
        bool Login;   // they came after AUTH
    };
    // A user name demands encryption whatever the box says: the fourth row has the box unticked
    // and still arrives over TLS with a login. Without a user, STARTTLS is taken where offered, as
    // in the fifth row, and the mail goes out in plain text where it is not, as in the last. The
    // ports are known only once the server runs, so the table is filled at run time.
    const Case cases[] = {
        {"starttls with login", Smtp->PlainPort(), true, "mailer", "a@example.org", 1, true, true},
        {"tls from the start", Smtp->TlsPort(), true, "mailer", "a@example.org", 1, true, true},
        {"two addresses", Smtp->PlainPort(), true, "mailer", "a@example.org, b@example.org", 2, true, true},
        {"login with the box unticked still encrypts", Smtp->PlainPort(), false, "mailer", "a@example.org", 1, true, true},
        {"no user: starttls when offered", Smtp->PlainPort(), false, "", "a@example.org", 1, true, false},
        {"no user, no starttls offered", Smtp->NoTlsPort(), false, "", "a@example.org", 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Without this the counts would add up over the rows: by the third row two mails would
        // already be on record, and four would be found instead of two.
        QFile::remove(Smtp->Dir() + "/mails.jsonl");
        TEmailSettingsFrm f(nullptr);
        EXPECT_EQ(Send(f, c.Port, c.Tls, c.User, c.To), "Test: Email sent successfully!");
        // The box reports the client's side; the server's record is a separate thing to wait for.
        // ASSERT stops here if it never comes, before the mails are looked at.
        ASSERT_TRUE(Smtp->WaitForMails(c.Mails));
        const QList<TSmtpSink::TMail> mails = Smtp->Mails();
        ASSERT_EQ(mails.size(), c.Mails);
        // Each address gets a mail of its own with a single recipient. Joining the recipients with
        // ", " must give back the typed list, which checks the order as well.
        QStringList to;
        for (const TSmtpSink::TMail& m : mails) {
            EXPECT_EQ(m.Body.trimmed(), "Test E-mail");
            EXPECT_EQ(m.Subject, "Station test");
            EXPECT_EQ(m.Tls, c.Secure);
            EXPECT_EQ(m.Login, c.Login ? QByteArray("mailer") : QByteArray());
            EXPECT_EQ(m.To.size(), 1);
            to << QString::fromUtf8(m.To.value(0));
        }
        EXPECT_EQ(to.join(", "), c.To);
    }
}

TEST_F(TestMail, NoLoginWithoutEncryption)
{
    TEmailSettingsFrm f(nullptr);
    const QString box = Send(f, Smtp->NoTlsPort(), false, "mailer", "a@example.org");
    EXPECT_TRUE(box.startsWith("Test: Error sending email to \"a@example.org\": ")) << S(box);
    EXPECT_TRUE(box.contains("offers no encryption")) << S(box);
    EXPECT_TRUE(box.contains("password was not sent")) << S(box);
    // The error text is shown to the user, so it must not repeat the password.
    EXPECT_FALSE(box.contains("s3cret"));
    // Checking that nothing arrives needs some time for it to arrive in; without the pause a late
    // mail would go unnoticed.
    TestUtil::Pump(200);
    EXPECT_TRUE(Smtp->Mails().isEmpty());
    EXPECT_TRUE(Smtp->AuthCommands().isEmpty()) << S(Smtp->AuthCommands().join(", "));
    // The transcript does record a login where one happens.
    Send(f, Smtp->PlainPort(), false, "mailer", "a@example.org");
    // Exactly one entry, from the port that offers STARTTLS. It shows that the empty list above
    // means no login was tried, and not that logins go unrecorded.
    EXPECT_EQ(Smtp->AuthCommands(), QStringList({QString("AUTH %1").arg(Smtp->PlainPort())}));
}

TEST_F(TestMail, TheInputBoxAndTheSettingsWrittenFirst)
{
    TEmailSettingsFrm f(nullptr);
    f.edHost->setText("127.0.0.1");
    f.sePort->setValue(Smtp->PlainPort());
    f.edUser->setText("mailer");
    f.edPassword->setText("s3cret");
    InputAnswer = QString(); // Cancel: nothing sent, nothing written
    f.btTest->click();
    // The fixture logs the input box as title, label and preset text. Nothing follows the last
    // slash, because no address has been used in this window yet.
    EXPECT_EQ(Picks.last(), "input Test Email / Send test e-mail to: / ");
    EXPECT_NE(PlayerIni()->EmailHost, "127.0.0.1");
    // Checked right after the click, without waiting: a cancelled prompt must not have started a
    // send at all.
    EXPECT_EQ(TEmailSettingsFrm::TestMailsRunning(), 0);

    EXPECT_EQ(Send(f, Smtp->PlainPort(), true, "mailer", "ops@example.org"), "Test: Email sent successfully!");
    // The host typed in the window is in the settings although OK was never pressed, since the
    // test stores the window's values before sending.
    EXPECT_EQ(PlayerIni()->EmailHost, "127.0.0.1");
    EXPECT_EQ(PlayerIni()->EmailPort, Smtp->PlainPort());
    // The address is remembered in the form, so the next prompt offers it again, as the log entry
    // below shows.
    EXPECT_EQ(f.TestMail, "ops@example.org");
    InputAnswer = QString();
    f.btTest->click();
    EXPECT_EQ(Picks.last(), "input Test Email / Send test e-mail to: / ops@example.org");

    // A wrong password: the error box, no mail.
    QFile::remove(Smtp->Dir() + "/mails.jsonl");
    f.edPassword->setText("wrong");
    InputAnswer = "a@example.org";
    Boxes.clear();
    f.btTest->click();
    // ASSERT and not EXPECT, because Boxes[0] on the next line needs an entry to be there.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !Boxes.isEmpty(); }, 30000));
    EXPECT_EQ(Boxes[0], "Test: Error sending email to \"a@example.org\": E-mail authentication error.");
}

TEST_F(TestMail, TheWindowAnswersWhileAServerStalls)
{
    // A server whose kernel takes the connection while nobody answers; closed after a while.
    int port = 0;
    // Nothing calls accept() on this socket, yet the kernel completes the connection from its
    // backlog. The client is connected and then waits for a greeting that does not come.
    const int fd = TestUtil::ListenLoopback(&port);
    ASSERT_GE(fd, 0);
    TEmailSettingsFrm f(nullptr);
    f.show();
    f.edHost->setText("127.0.0.1");
    f.sePort->setValue(port);
    f.edUser->setText("");
    InputAnswer = "a@example.org";
    // The timer runs on the main thread's event loop and so counts how often that loop gets its
    // turn. At 20 ms, one second has room for about 50 ticks; asking for 3 leaves a wide margin
    // for a slow machine.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    f.btTest->click();
    TestUtil::Pump(1000);
    // No box after a second means the send is still pending, so the ticks were counted while the
    // client was really waiting.
    EXPECT_TRUE(Boxes.isEmpty());
    EXPECT_GE(ticks, 3); // the main thread kept running (blocked, it would show none)
    f.edSubject->setText("typed meanwhile");
    EXPECT_EQ(f.edSubject->text(), "typed meanwhile");
    ::close(fd);
    // Closing the listening socket drops the connection nobody accepted, which ends the client's
    // wait with an error. The limit is longer than elsewhere, in case the client has to run into a
    // timeout of its own.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !Boxes.isEmpty(); }, 90000));
    EXPECT_TRUE(Boxes[0].startsWith("Test: Error sending email to \"a@example.org\": ")) << S(Boxes[0]);
}

// ---- MySQL ------------------------------------------------------------------------------

namespace {

// Runs the connection test against one private MariaDB server shared by the suite. The stored
// settings name a host that cannot be resolved, while Type fills the window with the real server's
// values, so a successful connection proves that the typed values were used. Tests may freeze the
// server with SIGSTOP; TearDown wakes it and waits for running checks to end.
class MySqlTest : public ListsFixture
{
protected:
    static void SetUpTestSuite() { Server = new mariadb_test::TPrivateServer; }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }
    void SetUp() override
    {
        ListsFixture::SetUp();
        // Port 0 means that no server came up, and the test is skipped rather than failed.
        // TearDown still runs after a skip, so it has to cope with a missing server as well.
        if (!Server || !Server->Port())
            GTEST_SKIP() << "no MariaDB server: " << S(Server ? Server->Error() : QString());
        SystemIni()->MySqlHost = "stored.invalid";
        SystemIni()->MySqlUser = "stored-user";
        SystemIni()->MySqlPass = "stored-pass";
        SystemIni()->MySqlDatabase = "stored_db";
    }
    void TearDown() override
    {
        // A test that fails between SIGSTOP and SIGCONT leaves the server frozen, and the wait
        // below would then hang on it. SIGCONT does nothing to a process that is already running.
        // The check for a positive pid matters, because kill() with pid 0 signals the whole
        // process group of the caller.
        if (Server && Server->Pid() > 0)
            kill(Server->Pid(), SIGCONT);
        EXPECT_TRUE(TestUtil::WaitUntil([] { return TMySqlSettingsFrm::TestsRunning() == 0; }, 30000));
        TestUtil::Pump(10);
        ListsFixture::TearDown();
    }
    void Type(TMySqlSettingsFrm& AForm, const QString& APassword)
    {
        // The window has no box for the port, so it is typed after the host with a colon.
        AForm.edHost->setText(QString("127.0.0.1:%1").arg(Server->Port()));
        AForm.edUser->setText(mariadb_test::User);
        AForm.edPass->setText(APassword);
        AForm.edDatabase->setText("svtest_window");
    }
    static inline mariadb_test::TPrivateServer* Server = nullptr;
};

} // namespace

TEST_F(NetworkDialogs, MySqlRoundTripAndCancel)
{
    SystemIni()->MySqlHost = "stored.invalid";
    SystemIni()->MySqlUser = "stored-user";
    SystemIni()->MySqlPass = "stored-pass";
    SystemIni()->MySqlDatabase = "stored_db";
    const QByteArray before = ComponentToText(SystemIni());
    {
        TMySqlSettingsFrm f(nullptr);
        EXPECT_EQ(f.edHost->text(), "stored.invalid");
        EXPECT_EQ(f.edUser->text(), "stored-user");
        EXPECT_EQ(f.edPass->text(), "stored-pass");
        EXPECT_EQ(f.edDatabase->text(), "stored_db");
        f.show();
        Shot(&f, "mysql");
        f.edHost->setText("h2");
        f.btCancel->click();
        EXPECT_EQ(ComponentToText(SystemIni()), before);
    }
    TMySqlSettingsFrm f(nullptr);
    // The port stays part of the host text and is stored with it unchanged; nothing is split off
    // at OK.
    f.edHost->setText("db.example.org:3307");
    f.edUser->setText("u");
    f.edPass->setText("p");
    f.edDatabase->setText("d");
    f.btOK->click();
    EXPECT_EQ(SystemIni()->MySqlHost, "db.example.org:3307");
    EXPECT_EQ(SystemIni()->MySqlUser, "u");
    EXPECT_EQ(SystemIni()->MySqlPass, "p");
    EXPECT_EQ(SystemIni()->MySqlDatabase, "d");
}

TEST_F(MySqlTest, TestsTheTypedValuesOffTheMainThread)
{
    const QByteArray before = ComponentToText(SystemIni());
    TMySqlSettingsFrm f(nullptr);
    Type(f, mariadb_test::Password);
    f.btTest->click();
    // The button is disabled from the click until the answer, so a second check cannot be started
    // beside the first.
    EXPECT_FALSE(f.btTest->isEnabled());
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !Boxes.isEmpty(); }, 30000));
    EXPECT_EQ(Boxes, QStringList({"MySQL: Connection successful."}));
    EXPECT_TRUE(f.btTest->isEnabled());
    // Unlike the test mail, the connection test leaves the settings as they were; the typed values
    // are stored by OK.
    EXPECT_EQ(ComponentToText(SystemIni()), before);

    Boxes.clear();
    Type(f, "wrong-password");
    f.btTest->click();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !Boxes.isEmpty(); }, 30000));
    EXPECT_TRUE(Boxes[0].startsWith("MySQL: Error: ")) << S(Boxes[0]);
    // The reason comes after the fixed start of the message. Its wording is left open, but it must
    // not be empty.
    EXPECT_GT(Boxes[0].size(), QString("MySQL: Error: ").size());
    EXPECT_EQ(ComponentToText(SystemIni()), before);
}

TEST_F(MySqlTest, AFrozenServerDoesNotStallTheWindow)
{
    TMySqlSettingsFrm f(nullptr);
    Type(f, mariadb_test::Password);
    // Checked before the signal is sent, because kill() gives pid 0 and negative pids the meaning
    // of process groups.
    ASSERT_GT(Server->Pid(), 0);
    // A stopped process answers nothing, but the kernel still takes connections to its port, so
    // the check hangs in the middle instead of being refused.
    ASSERT_EQ(kill(Server->Pid(), SIGSTOP), 0);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    f.btTest->click();
    TestUtil::Pump(1000);
    EXPECT_GE(ticks, 3); // blocked, the main thread would show none
    EXPECT_TRUE(Boxes.isEmpty());
    EXPECT_FALSE(f.btTest->isEnabled());
    ASSERT_EQ(kill(Server->Pid(), SIGCONT), 0);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !Boxes.isEmpty(); }, 30000));
    // The check succeeds once the server wakes up: a pause of about a second counts as a slow
    // server, not as an error.
    EXPECT_EQ(Boxes, QStringList({"MySQL: Connection successful."}));
}

TEST_F(MySqlTest, ClosingFirstLeavesTheAnswerUnshown)
{
    // The first round closes the window but keeps the object, the second also deletes it while the
    // check is still running. In both, the late answer must neither show a box nor touch the form.
    for (const bool freed : {false, true}) {
        SCOPED_TRACE(freed ? "freed" : "closed");
        // Freezing the server makes sure the answer cannot arrive before the window is closed.
        ASSERT_EQ(kill(Server->Pid(), SIGSTOP), 0);
        auto* f = new TMySqlSettingsFrm(nullptr);
        Type(*f, mariadb_test::Password);
        f->btTest->click();
        f->btCancel->click();
        if (freed) {
            delete f;
            // Null makes the delete at the end of the loop do nothing, so the form is not freed
            // twice.
            f = nullptr;
        }
        ASSERT_EQ(kill(Server->Pid(), SIGCONT), 0);
        ASSERT_TRUE(TestUtil::WaitUntil([] { return TMySqlSettingsFrm::TestsRunning() == 0; }, 30000));
        // The check has ended by now, but its answer may still be queued for the main thread.
        // Pumping delivers it, so a box would show up here.
        TestUtil::Pump(200);
        EXPECT_TRUE(Boxes.isEmpty());
        delete f;
    }
}

TEST_F(NetworkDialogs, TheGeneralPageOpensMySqlForTheMySqlStore)
{
    Open();
    auto* storage = Find<QComboBox>("cbAddInfoStorage");
    auto* button = Find<QPushButton>("btnMySqlSettings");
    storage->setCurrentIndex(1);
    EXPECT_FALSE(button->isEnabled());
    storage->setCurrentIndex(2);
    ASSERT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(Picks.last(), "exec MySqlSettingsFrm");
}

// ---- HTTP request window and wizard -------------------------------------------------------

namespace {

class RequestWindow : public ListsFixture
{
protected:
    // The live list of the settings, not a copy: entries the window adds or changes at OK are seen
    // here at once.
    THTTPRequests* Requests() const { return PlayerIni()->GetHTTPReq(); }
};

} // namespace

TEST_F(RequestWindow, ShowsNewAndExistingEntries)
{
    {
        // Index -1 opens the window for a new entry, with playback as the one event ticked. The
        // list gets no entry until OK.
        TFrmHttpRequest w(-1, nullptr);
        EXPECT_EQ(w.Idx, -1);
        EXPECT_TRUE(w.chPlayback->isChecked());
        EXPECT_FALSE(w.chServer->isChecked());
        EXPECT_FALSE(w.chSilence->isChecked());
        EXPECT_FALSE(w.chErrors->isChecked());
        EXPECT_EQ(w.cbEncoding->currentIndex(), 0);
        EXPECT_EQ(w.cbMethod->currentIndex(), 0);
        EXPECT_TRUE(w.edURL->text().isEmpty());
        w.edURL->setText("https://api.example/np?key=SECRET&t=%title");
        w.show();
        Shot(&w, "http_request");
    }
    THTTPRequest* r = Requests()->Add();
    r->URL = "https://x.example/p";
    r->RequestType = "POST";
    // The stored number is not used as the combo's index: 7 is shown as item 1.
    r->HttpEncoding = 7;
    r->NotifyPlayback = false;
    r->NotifyServer = true;
    r->NotifySilence = false;
    r->NotifyErrors = true;
    TFrmHttpRequest w(0, nullptr);
    EXPECT_EQ(w.edURL->text(), "https://x.example/p");
    EXPECT_EQ(w.cbMethod->currentIndex(), 1);
    EXPECT_EQ(w.cbEncoding->currentIndex(), 1);
    EXPECT_FALSE(w.chPlayback->isChecked());
    EXPECT_TRUE(w.chServer->isChecked());
    EXPECT_FALSE(w.chSilence->isChecked());
    EXPECT_TRUE(w.chErrors->isChecked());
    // The combos sit 6 px right of their labels.
    w.show();
    EXPECT_EQ(w.cbEncoding->x() - (w.lbEncoding->x() + w.lbEncoding->width()), 6);
    EXPECT_EQ(w.cbMethod->x() - (w.lbMethod->x() + w.lbMethod->width()), 6);
    w.btHelp->click();
    EXPECT_EQ(Picks.last(), "help ::/http_request.htm");
    w.edURL->setText("changed");
    w.btCancel->click();
    EXPECT_EQ(r->URL, "https://x.example/p");
}

TEST_F(RequestWindow, EmailAddresses)
{
    // An @ alone does not make an email request: a "mailto:" start or a web address with a user
    // part gives false. Several addresses joined by a comma count as email, and empty text does
    // not.
    const std::pair<const char*, bool> cases[] = {
        {"ops@example.org", true},       {"mailto:ops@example.org", false}, {"https://u@x.example/", false},
        {"ops@a.org,ops@b.org", true},    {"https://x.example/", false},      {"", false},
    };
    TFrmHttpRequest w(-1, nullptr);
    // isVisible() is false for a child of a hidden window, so the marker can be checked only once
    // the window is shown.
    w.show();
    for (const auto& [url, email] : cases) {
        w.edURL->setText(url);
        EXPECT_EQ(IsEmailRequest(url), email) << url;
        EXPECT_EQ(w.chPlayback->isEnabled(), !email) << url;
        EXPECT_EQ(w.chEmailMarker->isVisible(), email) << url;
        EXPECT_FALSE(w.chEmailMarker->isEnabled());
    }
    w.edURL->setText("ops@example.org");
    Shot(&w, "http_request_email");
}

TEST_F(RequestWindow, OkAppendsOnceAndEditsInPlace)
{
    // Replaces the message box hook to check the flags as well: an OK button and a warning icon.
    SettingsDialogHooks().MessageBox = [this](const QString& t, const QString& c, uint32_t f) {
        Boxes << c + ": " + t;
        EXPECT_EQ(f, MB_OK | MB_ICONWARNING);
        return IDOK;
    };
    TFrmHttpRequest w(-1, nullptr);
    // Blanks alone count as no address. The window warns, is not accepted and adds nothing to the
    // list.
    w.edURL->setText("   ");
    w.btOK->click();
    EXPECT_EQ(Boxes, QStringList({"Error: URL or email is not specified!"}));
    EXPECT_NE(w.result(), QDialog::Accepted);
    EXPECT_EQ(Requests()->Count(), 0);

    w.edURL->setText(" https://a.example/x ");
    w.cbEncoding->setCurrentIndex(1);
    w.cbMethod->setCurrentIndex(1);
    w.chServer->setChecked(true);
    w.chPlayback->setChecked(false);
    w.btOK->click();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    ASSERT_EQ(Requests()->Count(), 1);
    // The first OK turns Idx from -1 into the position of the new entry. That is why the second OK
    // further down edits entry 0 and the count stays at 1.
    EXPECT_EQ(w.Idx, 0);
    const THTTPRequest* r = Requests()->GetItem(0);
    EXPECT_EQ(r->URL, " https://a.example/x "); // as typed
    EXPECT_EQ(r->HttpEncoding, 1);
    EXPECT_EQ(r->RequestType, "POST");
    EXPECT_FALSE(r->NotifyPlayback);
    EXPECT_TRUE(r->NotifyServer);
    w.btOK->click(); // the same window again: no second entry
    EXPECT_EQ(Requests()->Count(), 1);

    TFrmHttpRequest e(0, nullptr);
    e.edURL->setText("https://b.example/y");
    e.cbMethod->setCurrentIndex(0);
    e.btOK->click();
    ASSERT_EQ(Requests()->Count(), 1);
    EXPECT_EQ(Requests()->GetItem(0)->URL, "https://b.example/y");
    EXPECT_EQ(Requests()->GetItem(0)->RequestType, "GET");
}

TEST_F(RequestWindow, Wizard)
{
    // Our own https endpoints; the station directory's is the host the export knows.
    EXPECT_TRUE(WizardEndpoints().StationDirectory.startsWith(QString("https://") + StationDirectoryHost + "/"));
    EXPECT_TRUE(WizardEndpoints().Microblog.startsWith("https://"));
    // The endpoints are shared, changeable values. Their real contents are checked above, before
    // test names replace them, so the expected texts below do not depend on the real hosts.
    WizardEndpoints().StationDirectory = "https://dir.test/np";
    WizardEndpoints().Microblog = "https://relay.test/post";
    {
        TNotificationWizardFrm z(nullptr);
        EXPECT_EQ(z.PageIndex(), 0);
        EXPECT_FALSE(z.btNext->isEnabled());
        EXPECT_FALSE(z.btPrev->isEnabled());
        EXPECT_EQ(z.btNext->text(), "Next >");
        z.show();
        Shot(&z, "notification_wizard_1");
        z.rbStationDirectory->setChecked(true);
        EXPECT_TRUE(z.btNext->isEnabled());
        z.btNext->click();
        // Page 0 holds the choice, page 1 belongs to the station directory and page 2 to the
        // microblog. Either of these two is the last page, so "Next >" turns into "Finish" there.
        EXPECT_EQ(z.PageIndex(), 1);
        EXPECT_EQ(z.btNext->text(), "Finish");
        z.edPartnerId->setText("P1");
        z.edPartnerKey->setText("K1");
        z.edStationId->setText("42");
        Shot(&z, "notification_wizard_2");
        z.btPrev->click();
        EXPECT_EQ(z.PageIndex(), 0);
        EXPECT_EQ(z.btNext->text(), "Next >");
        z.rbMicroblog->setChecked(true);
        z.btNext->click();
        EXPECT_EQ(z.PageIndex(), 2);
        EXPECT_EQ(z.edTweet->text(), "%casttitle");
        z.edApiKey->setText("key");
        Shot(&z, "notification_wizard_3");
        z.btCancel->click();
        EXPECT_EQ(z.result(), QDialog::Rejected);
        // Values were typed on both pages, but the result is built by Finish alone; after Cancel
        // it stays empty.
        EXPECT_TRUE(z.Url.isEmpty());
    }
    struct Case
    {
        bool Directory;
        QStringList Values; // in the order of the page's boxes
        const char* Url;
    };
    // Typed values are percent-encoded so that they cannot break up the query: "a&b" becomes
    // a%26b, "k=1#x" becomes k%3D1%23x and "4 2" becomes 4%202. Placeholders such as %artist must
    // keep their bare percent sign. The status text mixes both: its blanks turn into %20 while
    // %casttitle stays as it is.
    const Case cases[] = {
        {true, {"P1", "K1", "42"}, "https://dir.test/np?partnerId=P1&partnerKey=K1&id=42&artist=%artist&title=%title"},
        {true, {"a&b", "k=1#x", "4 2"},
         "https://dir.test/np?partnerId=a%26b&partnerKey=k%3D1%23x&id=4%202&artist=%artist&title=%title"},
        {false, {"k", "s", "t", "ts", "Now playing %casttitle"},
         "https://relay.test/post?apikey=k&apisecret=s&token=t&tokensecret=ts&status=Now%20playing%20%casttitle"},
        {false, {"a&b", "s&status=x", "t", "ts", "%casttitle"},
         "https://relay.test/post?apikey=a%26b&apisecret=s%26status%3Dx&token=t&tokensecret=ts&status=%casttitle"},
    };
    // The entry differs from what the wizard sets in method, encoding, playback and errors, so the
    // checks in the loop show that the wizard really changed them in the window.
    THTTPRequest* r = Requests()->Add();
    r->URL = "https://old.example/";
    r->RequestType = "POST";
    r->HttpEncoding = 1;
    r->NotifyPlayback = false;
    r->NotifyErrors = true;
    for (const Case& c : cases) {
        // Takes the place of the modal run: the fixture hands over the dialog, and this code
        // operates it and returns its result. Without it a real modal loop would wait for a user.
        OnExec = [&](QDialog* ADialog) {
            auto* z = dynamic_cast<TNotificationWizardFrm*>(ADialog);
            if (!z)
                return int(QDialog::Rejected);
            (c.Directory ? z->rbStationDirectory : z->rbMicroblog)->setChecked(true);
            z->btNext->click();
            const QList<QLineEdit*> boxes = c.Directory ? QList<QLineEdit*>{z->edPartnerId, z->edPartnerKey, z->edStationId}
                                                        : QList<QLineEdit*>{z->edApiKey, z->edApiSecret, z->edToken,
                                                                            z->edTokenSecret, z->edTweet};
            for (int i = 0; i < boxes.size(); ++i)
                boxes[i]->setText(c.Values[i]);
            z->btNext->click();
            return z->result();
        };
        TFrmHttpRequest w(0, nullptr);
        w.btWizard->click();
        EXPECT_EQ(S(w.edURL->text()), c.Url);
        EXPECT_EQ(w.cbEncoding->currentIndex(), 0);
        EXPECT_EQ(w.cbMethod->currentIndex(), 0);
        EXPECT_TRUE(w.chPlayback->isChecked());
        EXPECT_FALSE(w.chErrors->isChecked());
        // Cancelling the request window after the wizard leaves the entry as it was.
        w.btCancel->click();
        // The wizard fills the window's controls, not the entry. The entry is written by the
        // window's own OK, so Cancel here keeps the old address, method and switches.
        EXPECT_EQ(r->URL, "https://old.example/");
        EXPECT_EQ(r->RequestType, "POST");
        EXPECT_TRUE(r->NotifyErrors);
    }
    // A cancelled wizard changes nothing in the window.
    OnExec = [](QDialog* ADialog) {
        ADialog->reject();
        return int(QDialog::Rejected);
    };
    TFrmHttpRequest w(0, nullptr);
    w.btWizard->click();
    EXPECT_EQ(w.edURL->text(), "https://old.example/");
    EXPECT_EQ(w.cbMethod->currentIndex(), 1);
    EXPECT_EQ(Requests()->Count(), 1);
}

TEST_F(RequestWindow, SubWindowsKeepTheirOkAfterTheSettingsCancel)
{
    Open(11);
    // static_cast checks nothing at run time, so index 8 has to remain the log files page. The
    // number given to Open is counted differently from the one given to Page.
    auto* page = static_cast<TLogFilesSettingsFr*>(Dialog->Page(8));
    // One handler serves three kinds of window and tells them apart by dynamic_cast. Each gets one
    // changed box and a click on its own OK.
    OnExec = [](QDialog* ADialog) {
        if (auto* f = dynamic_cast<TFtpSettingsFrm*>(ADialog)) {
            f->edServer->setText("kept.example.org");
            f->btOK->click();
        } else if (auto* e = dynamic_cast<TEmailSettingsFrm*>(ADialog)) {
            e->edHost->setText("smtp.kept.example.org");
            e->btOK->click();
        } else if (auto* r = dynamic_cast<TFrmHttpRequest*>(ADialog)) {
            r->edURL->setText("https://kept.example/");
            r->btOK->click();
        }
        return ADialog->result();
    };
    page->btFTPSettings->click();
    page->btEmailSettings->click();
    page->btHTTPAdd->click();
    // The sub-windows wrote to the settings at their own OK, so cancelling the dialog around them
    // has nothing of theirs to take back.
    Dialog->reject();
    EXPECT_EQ(PlayerIni()->sFTPServer, "kept.example.org");
    EXPECT_EQ(PlayerIni()->EmailHost, "smtp.kept.example.org");
    ASSERT_EQ(Requests()->Count(), 1);
    EXPECT_EQ(Requests()->GetItem(0)->URL, "https://kept.example/");
}

TEST_F(RequestWindow, WindowsTranslateFromTheirSections)
{
    // Written before the windows are made, since their captions are looked up during construction.
    // The key "@" stands for the window title.
    TestUtil::WriteFile(Program + "Lang/En/lang.ini",
                        "[Email.Captions]\r\nbtTest=Probemail\r\n@=SMTP-Einstellungen\r\n"
                        "[NotificationWizard.Captions]\r\nbtNext=Weiter >\r\nlbFinish=Fertig\r\n"
                        "[MySQL.Captions]\r\nbtMySqlTest=Pruefen\r\n");
    TEmailSettingsFrm e(nullptr);
    EXPECT_EQ(e.btTest->text(), "Probemail");
    EXPECT_EQ(e.windowTitle(), "SMTP-Einstellungen");
    TMySqlSettingsFrm m(nullptr);
    // The key in the language file is btMySqlTest although the member is called btTest, so
    // renaming either one must leave the link between them intact.
    EXPECT_EQ(m.btTest->text(), "Pruefen");
    TNotificationWizardFrm z(nullptr);
    EXPECT_EQ(z.btNext->text(), "Weiter >");
    z.rbMicroblog->setChecked(true);
    z.btNext->click();
    // The text for the last page comes from the key lbFinish, not from btNext. Going back has to
    // bring the translated btNext text again, not the built-in English one.
    EXPECT_EQ(z.btNext->text(), "Fertig");
    z.btPrev->click();
    EXPECT_EQ(z.btNext->text(), "Weiter >");
}
