// The connection wizard: server texts composed and read back by kind, its checks, and the hosting
// lookup against a local HTTPS server with a CA of the test's own (python3's ssl; hosts are
// "<label>.localhost", which libcurl resolves to loopback).
#include "broadcast/frm_encoderwizard.h"

#include "broadcast/frm_encoderedit.h"
#include "controls/paint_screens.h"
#include "foundation/com_broadcast.h"
#include "platform/net/net_http.h"
#include "platform/sys/sys_msgbox.h"
#include "support/test_receivers.h"
#include "support/test_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// An editor over a settings object of its own, its server fields set.
struct TEditor
{
    TEditor(const QString& AServer, const QString& APassword)
    {
        TEncoderEditOpener op;
        op.BroadcastSettings = &Settings;
        Form = std::make_unique<TEncoderEditFrm>(op);
        Form->ed_server->setText(AServer);
        Form->ed_Password->setText(APassword);
    }
    // Declared before Form, so it is built first and destroyed last: the editor works on it
    // through the pointer in the opener.
    TBroadcastSettings Settings;
    std::unique_ptr<TEncoderEditFrm> Form;
};

class WizardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMessageBoxLogHook([this](const QString& text, const QString& caption, int) { Boxes.append(caption + ": " + text); });
    }
    void TearDown() override { SetMessageBoxLogHook({}); }
    QStringList Boxes;
};

TEST_F(WizardTest, ServerTextsRoundTripByKind)
{
    struct Case
    {
        QString Server, Password;
        QString Kind; // the radio button preselected
        QString Server2, Password2; // written back after "Next >" until the wizard closes
    };
    // The kind is read from the shape of the text: a number after a comma means SHOUTcast v2, a
    // path Icecast, a plain host and port SHOUTcast v1, a leading bracket the built-in server and
    // "WMA=" Windows Media. Going through the pages untouched must write back the same text.
    const Case cases[] = {
        {"host:8000,3", "dj:pw", "SHOUTcast v2", "host:8000,3", "dj:pw"},
        {"radio.example:8010/live.mp3", "source:pw", "Icecast", "radio.example:8010/live.mp3", "source:pw"},
        {"sc.example:8000", "pw", "SHOUTcast v1", "sc.example:8000", "pw"},
        {"[IA]:8000:50", "", "Start built-in server ", "[IA]:8000:50", ""},
        {"[IL]:9000", "", "Start built-in server ", "[IL]:9000", ""}, // the letter found is kept
        {"WMA=media.example:8080/point", "u:p", "Windows Media Server", "WMA=media.example:8080/point", "u:p"},
        {"WMA=8080;12", "", "Windows Media Server", "WMA=8080;12", ""},
    };
    for (const Case& c : cases) {
        TEditor e(c.Server, c.Password);
        TEncoderWizardFrm w(e.Form.get());
        QString checked;
        for (QRadioButton* r : {w.rbShoutcast1, w.rbShoutcast2, w.rbIcecast, w.rbWindowsMedia, w.rbBuiltIn, w.rbCloud})
            if (r->isChecked())
                checked = r->text();
        EXPECT_EQ(checked, c.Kind) << qPrintable(c.Server);
        // The limit of four keeps a wizard that is stuck on a page, say by a failed check, from
        // looping forever; the check below then fails instead.
        for (int i = 0; i < 4 && w.result() != QDialog::Accepted; ++i)
            w.Next();
        EXPECT_EQ(w.result(), QDialog::Accepted) << qPrintable(c.Server);
        EXPECT_EQ(e.Form->ed_server->text(), c.Server2);
        EXPECT_EQ(e.Form->ed_Password->text(), c.Password2);
    }
    EXPECT_TRUE(Boxes.isEmpty()) << qPrintable(Boxes.join('\n'));
}

TEST_F(WizardTest, ComposedTextsChecksAndPages)
{
    TEditor e("", "");
    TEncoderWizardFrm w(e.Form.get());
    ASSERT_TRUE(ShowExposed(&w));
    EXPECT_FALSE(w.btNext->isEnabled()) << "nothing chosen";
    SavePaintScreen(&w, "encoderwizard_0");
    w.rbIcecast->setChecked(true);
    EXPECT_TRUE(w.btNext->isEnabled());
    w.Next();
    EXPECT_EQ(w.Pages->currentIndex(), 1);
    EXPECT_EQ(w.btNext->text(), "Finish");
    EXPECT_EQ(w.Edit5->text(), "/live");
    EXPECT_EQ(w.sePort->maximum(), 65535);
    SavePaintScreen(&w, "encoderwizard_1");
    // A failed check shows its box and leaves the wizard on the page, so the same window can be
    // filled in and tried again.
    w.Next(); // no address
    EXPECT_EQ(Boxes, QStringList{"Error: Please enter server address."});
    EXPECT_EQ(w.Pages->currentIndex(), 1);
    w.Edit1->setText(" ice.example ");
    w.Edit5->setText("");
    w.Next();
    EXPECT_EQ(Boxes.last(), "Error: Please enter mount point.");
    // Blanks around mount, user and password are dropped, the port is still its default of 8000,
    // and user and password are joined by a colon.
    w.Edit5->setText(" stream ");
    w.Edit3->setText(" me ");
    w.Edit4->setText(" secret ");
    w.Next();
    EXPECT_EQ(e.Form->ed_server->text(), "ice.example:8000/stream") << "the mount gets its /";
    EXPECT_EQ(e.Form->ed_Password->text(), "me:secret");

    // The editor now holds the Icecast text. Choosing another kind has to replace both fields, so
    // "me:secret" must be gone at the end as well.
    TEncoderWizardFrm b(e.Form.get());
    ASSERT_TRUE(ShowExposed(&b));
    b.rbBuiltIn->setChecked(true);
    b.Next();
    EXPECT_EQ(b.Pages->currentIndex(), 2);
    SavePaintScreen(&b, "encoderwizard_2");
    b.Prev();
    EXPECT_EQ(b.Pages->currentIndex(), 0);
    EXPECT_FALSE(b.btPrev->isEnabled());
    EXPECT_EQ(b.btNext->text(), "Next >");
    b.Next();
    // A limit of 0 leaves out the third part: "[IA]:8000" instead of a form such as
    // "[IA]:8000:50".
    b.seIntMax->setValue(0);
    b.Next();
    EXPECT_EQ(e.Form->ed_server->text(), "[IA]:8000");
    EXPECT_EQ(e.Form->ed_Password->text(), "");

    TEncoderWizardFrm s(e.Form.get());
    s.rbShoutcast2->setChecked(true);
    s.Next();
    EXPECT_EQ(s.Edit5->text(), "1");
    EXPECT_EQ(s.lbEdit5->text(), "Stream ID (SID)");
}

// ---------------------------------------------------------------- the hosting lookup

class CloudTest : public WizardTest
{
protected:
    // One HTTPS server answers for the whole suite instead of being started for each test; its
    // port is read after Start has succeeded.
    static void SetUpTestSuite()
    {
        Srv = new THttpReceiver;
        ASSERT_TRUE(Srv->Start());
        Port = Srv->TlsPort();
    }
    static void TearDownTestSuite() { delete Srv; }
    // The base installs the message box hook first. The lookup is then pointed at the local
    // server, whose certificate is accepted through the test CA, and the request log is emptied
    // because the server outlives the single test.
    void SetUp() override
    {
        WizardTest::SetUp();
        NetSetCaFile(Srv->CaFile());
        SetCloudService({QString("https://list.localhost:%1/cloudsrv").arg(Port), "localhost", Port, 3000});
        Srv->ClearRequests();
    }
    void TearDown() override
    {
        // Puts the regular service settings back, since they are global and later tests in the
        // process would inherit the local ones.
        SetCloudService({"https://cloud.selvantro.net/cloudsrv", "cloud.selvantro.net", 443, 15000});
        NetSetCaFile(QString());
        WizardTest::TearDown();
    }
    void Routes(const QJsonObject& ARoutes)
    {
        Srv->SetRoutes(ARoutes);
    }
    // "<host> <path and query> <user agent>" per request
    QStringList Requests() const
    {
        // The port is cut from the host, as it is known only at run time and would otherwise have
        // to appear in the expected texts.
        QStringList out;
        for (const THttpReceiver::TRequest& r : Srv->Requests())
            out << QString::fromUtf8(r.Headers.value("host").split(':').first() + ' ' + r.Path + ' ' +
                                     r.Headers.value("user-agent"));
        return out;
    }
    static QJsonObject Body(const QString& ABody, int AStatus = 200)
    {
        return QJsonObject{{"status", AStatus}, {"body", ABody}};
    }

    static inline THttpReceiver* Srv = nullptr;
    static inline int Port = 0;
};

// Of the two entries the tests expect the last one to be used, with the blanks around its host and
// password trimmed.
const QString kAccount = "<?xml version=\"1.0\"?><accounts><server host=\"old\" port=\"1\" password=\"x\"/>"
                         "<server host=\" s7.stream.example \" port=\"8020\" password=\" pw7 \"/></accounts>";

TEST_F(CloudTest, RequestShapeAndAGoodAnswerFillsTheEditor)
{
    // The list is split at commas and blanks, so it yields a, b and c. The hosts are asked in that
    // order: FAIL moves on to the next, b's answer is accepted despite the line breaks around the
    // XML, and c is not reached.
    Routes({{"list.localhost /cloudsrv", Body("a, b  c")},
            {"a.localhost /encoderwizard", Body("FAIL")},
            {"b.localhost /encoderwizard", Body("\n  " + kAccount + "\n")},
            {"c.localhost /encoderwizard", Body("never asked")}});
    TEditor e("", "");
    TEncoderWizardFrm w(e.Form.get());
    ASSERT_TRUE(ShowExposed(&w));
    w.rbCloud->setChecked(true);
    w.Next();
    EXPECT_EQ(w.Pages->currentIndex(), 6);
    // These characters must arrive percent-encoded: a bare & would end the value early, and a bare
    // + could be read as a blank.
    w.edCloudUser->setText("dj a&b+c");
    w.edCloudPass->setText("p@ss word+&=");
    w.Next();
    // Next starts the lookup and returns while it runs. WaitForLookup then waits until the answer
    // has been handled, which here closes the wizard.
    EXPECT_TRUE(w.CloudInProgress);
    w.WaitForLookup();
    EXPECT_EQ(w.result(), QDialog::Accepted) << qPrintable(Boxes.join('\n'));

    const QStringList req = Requests();
    const QString query = "/encoderwizard?user=dj%20a%26b%2Bc&pass=p%40ss%20word%2B%26%3D Selvantro/player";
    EXPECT_EQ(req, (QStringList{"list.localhost /cloudsrv Selvantro/player", "a.localhost " + query,
                                "b.localhost " + query}));
    // The account becomes an Icecast stream on /live. Statistics are read as a relay from the same
    // host and port, with the user admin, the account's password and the mount /autodj.
    EXPECT_EQ(e.Form->ed_server->text(), "s7.stream.example:8020/live");
    EXPECT_EQ(e.Form->ed_Password->text(), "pw7");
    EXPECT_EQ(e.Form->cbMetaEnc->currentIndex(), 2);
    EXPECT_TRUE(e.Form->rbStatsFromRelay->isChecked());
    EXPECT_EQ(e.Form->cbRelayServerType->currentText(), "Icecast");
    EXPECT_EQ(e.Form->edRelayServerAddress->text(), "s7.stream.example");
    EXPECT_EQ(e.Form->edRelayPort->text(), "8020");
    EXPECT_EQ(e.Form->ed_adminpass->text(), "admin:pw7");
    EXPECT_EQ(e.Form->edRelayMount->text(), "/autodj");
}

TEST_F(CloudTest, FailuresAndEntriesThatAreNotLabels)
{
    struct Case
    {
        QJsonObject Routes;
        QString Box; // the message shown; empty: none (the account was found)
        QStringList Asked; // hosts asked for the account
    };
    // The messages tell two failures apart: "Account not found" when the hosts answered without a
    // usable account, "Unable to process request" when no host gave a proper answer. A 404 or a
    // refused redirect belongs to the second kind.
    const Case cases[] = {
        // Every host failing (404 counts as a failure of the request).
        {{{"list.localhost /cloudsrv", Body("a,b")}},
         "Error: Unable to process request at this moment, please try again.", {"a", "b"}},
        // Every host answering FAIL, or something that is not XML.
        {{{"list.localhost /cloudsrv", Body("a b")},
          {"a.localhost /encoderwizard", Body("FAIL")},
          {"b.localhost /encoderwizard", Body("<html>nothing</html>")}},
         "Error: Account not found.", {"a", "b"}},
        // The list itself failing.
        {{{"list.localhost /cloudsrv", Body("down", 500)}}, "Error: Failed to obtain server address.", {}},
        // Entries that are not one host label are never sent the password.
        {{{"list.localhost /cloudsrv", Body("127.0.0.1:1/x,evil.example.com,a_b,c")},
          {"c.localhost /encoderwizard", Body(kAccount)}},
         "", {"c"}},
        // A redirect off the service's domain is not followed.
        {{{"list.localhost /cloudsrv", Body("a")},
          {"a.localhost /encoderwizard",
           QJsonObject{{"status", 302}, {"location", QString("https://127.0.0.1:%1/grab").arg(Port)}}}},
         "Error: Unable to process request at this moment, please try again.", {"a"}},
    };
    for (const Case& c : cases) {
        Routes(c.Routes);
        Srv->ClearRequests();
        Boxes.clear();
        TEditor e("", "");
        TEncoderWizardFrm w(e.Form.get());
        w.rbCloud->setChecked(true);
        w.Next();
        w.edCloudUser->setText("u");
        w.edCloudPass->setText("p");
        w.Next();
        w.WaitForLookup();
        EXPECT_EQ(Boxes.join('\n'), c.Box);
        EXPECT_EQ(w.result() == QDialog::Accepted, c.Box.isEmpty());
        QStringList asked;
        for (const QString& r : Requests())
            if (r.contains("/encoderwizard"))
                asked.append(r.section('.', 0, 0));
        EXPECT_EQ(asked, c.Asked) << qPrintable(Requests().join('\n'));
        // The redirect points back at this same server, so following it would leave a /grab entry
        // in the log.
        EXPECT_TRUE(Requests().filter("/grab").isEmpty());
    }
    // A label is 1 to 63 letters, digits or hyphens: 63 characters pass and 64 do not, and neither
    // does a dot, an underscore, a colon, a slash or a non-ASCII letter.
    for (const QString& label : QStringList{"a", "s-7", "A1", QString(63, 'x')})
        EXPECT_TRUE(IsCloudHostLabel(label)) << qPrintable(label);
    for (const QString& host : QStringList{"", "a.b", "a_b", "a:1", "a/b", QString(64, 'x'), "é"})
        EXPECT_FALSE(IsCloudHostLabel(host)) << qPrintable(host);
}

TEST_F(CloudTest, AnUntrustedCertificateIsRefusedAndClosingWaitsForTheLookup)
{
    Routes({{"list.localhost /cloudsrv", Body("a")}, {"a.localhost /encoderwizard", Body(kAccount)}});
    NetSetCaFile(QString()); // the system's store does not know the test CA
    // Called without a wizard, so the error comes back in the result. The connection fails on the
    // certificate, before any request is sent, which the empty log confirms.
    TCloudResult r = RunCloudLookup("u", "p");
    EXPECT_EQ(r.Err, "Failed to obtain server address.");
    EXPECT_TRUE(Requests().isEmpty()) << "nothing reached the server: " << qPrintable(Requests().join('\n'));
    NetSetCaFile(Srv->CaFile());

    // The delay holds the list back long enough to try closing the window while the lookup is
    // under way.
    Routes({{"list.localhost /cloudsrv", QJsonObject{{"body", "a"}, {"delay", 1.5}}},
            {"a.localhost /encoderwizard", Body(kAccount)}});
    TEditor e("", "");
    TEncoderWizardFrm w(e.Form.get());
    ASSERT_TRUE(ShowExposed(&w));
    w.rbCloud->setChecked(true);
    w.Next();
    w.Next();
    ASSERT_TRUE(w.CloudInProgress);
    SavePaintScreen(&w, "encoderwizard_6");
    // The button is enabled by hand so that the click gets through during the lookup. Closing is
    // refused with a box and the window stays; the lookup then runs on and accepts the wizard.
    w.btCancel->setEnabled(true);
    w.btCancel->click(); // the same as closing the window
    EXPECT_EQ(Boxes, QStringList{"Please wait: Request in progress."});
    EXPECT_TRUE(w.isVisible());
    w.WaitForLookup();
    EXPECT_EQ(w.result(), QDialog::Accepted);
}

} // namespace
