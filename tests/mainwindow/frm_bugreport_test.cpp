// The bug-report window against the tests' HTTPS server: nothing leaves before "Send";
// the upload's path, part and archive; failures keep the files; closing mid-upload.

#include "mainwindow/frm_bugreport.h"

#include "foundation/com_settings.h"
#include "platform/net/net_http.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/secondary_players_fixture.h"
#include "support/test_receivers.h"
#include "support/test_util.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Each test gets its own data folder, a local HTTPS server and a list of the message boxes that
// were raised. The endpoint, CA file and box hook are set through free functions, not on the
// window, so they outlive a test unless TearDown resets them.
class BugReports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetDataFolder(Dir.path());
        SetMessageBoxNonInteractive(true);
        // Entries read caption first, as in "Error: Unable to send...", which is the form the
        // failure test matches. The hook captures this fixture, so it has to be cleared before
        // Boxes is destroyed.
        SetMessageBoxLogHook([this](const QString& t, const QString& c, int) { Boxes << c + ": " + t; });
        ASSERT_TRUE(Srv.Start());
        NetSetCaFile(Srv.CaFile());
        Srv.SetRoutes({{"/bugreport/upload", THttpReceiver::Route("ok")}});
        SetBugReportEndpoint(Srv.HttpsUrl(""));
    }
    void TearDown() override
    {
        // A sender can still be running after its window is gone. Waiting for the count to reach 0
        // comes first, so that none is mid-upload when the endpoint, the CA file and the hook are
        // taken away.
        EXPECT_TRUE(TestUtil::PumpUntil([] { return RunningBugReportSenders() == 0; }, 20000));
        SetBugReportEndpoint(QString());
        NetSetCaFile(QString());
        SetMessageBoxLogHook(nullptr);
    }
    // The first report is short enough to compare whole in the memo. other.txt does not fit the
    // report name pattern, so it must be neither listed nor deleted.
    void Reports()
    {
        TestUtil::WriteFile(Dir.path() + "/bugreport_1.txt", "first crash\n");
        TestUtil::WriteFile(Dir.path() + "/bugreport_2.txt", QByteArray(20000, 'x'));
        TestUtil::WriteFile(Dir.path() + "/other.txt", "not a report");
    }
    // Send returns before the upload is over, so the event loop is pumped until Finished is set.
    // Finished is set after a failure too: callers must check Succeeded for the outcome. False
    // here means only that 20 s ran out.
    bool RunToEnd(TSendBugReportsFrm& F)
    {
        F.Send();
        return TestUtil::PumpUntil([&] { return F.Finished; }, 20000);
    }
    QTemporaryDir Dir;
    THttpReceiver Srv;
    QStringList Boxes;
};

// The archive from a multipart body, as Python's zipfile lists it.
QStringList ZipNames(const QByteArray& ABody, const QString& AFolder)
{
    // The search for the blank line starts at the part's name, so it finds the end of that part's
    // headers. With head at 200 and end at 1200, the archive is the 996 bytes from 204.
    const int head = ABody.indexOf("\r\n\r\n", ABody.indexOf("name=\"bugreport_zip\""));
    // The last match is taken because compressed data may itself contain these four bytes. This
    // relies on the archive being the last part of the body.
    const int end = ABody.lastIndexOf("\r\n--");
    const QString zip = AFolder + "/got.zip";
    TestUtil::WriteFile(zip, ABody.mid(head + 4, end - head - 4));
    QProcess p;
    // testzip reads each member and checks its CRC, so a damaged archive makes the assert fail and
    // the exit code nonzero. Each output line is a name and its compression method, where 8 is
    // deflate.
    p.start("/usr/bin/python3", {"-c", "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
                              "print('\\n'.join(i.filename+' '+str(i.compress_type) for i in z.infolist()))",
                        zip});
    p.waitForFinished(10000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().split('\n');
}

} // namespace

TEST_F(BugReports, NothingLeavesBeforeSendThenTheArchiveIsUploaded)
{
    Reports();
    TSendBugReportsFrm f;
    EXPECT_EQ(f.lvFiles->topLevelItemCount(), 2);
    EXPECT_EQ(f.Memo1->toPlainText(), "2 bugreports found");
    EXPECT_EQ(f.memoReport->toPlainText(), "first crash\n");
    EXPECT_TRUE(f.btSend->isEnabled());
    f.show();
    // Pumping gives a premature request 300 ms to reach the server; without it the check for no
    // requests would prove little.
    TestUtil::Pump(300);
    SecondaryTest::SaveScreen(f, "bugreport_list");
    EXPECT_TRUE(Srv.Requests().isEmpty());

    ASSERT_TRUE(RunToEnd(f));
    EXPECT_TRUE(f.Succeeded);
    ASSERT_EQ(Srv.Requests().size(), 1);
    const auto req = Srv.Requests()[0];
    EXPECT_EQ(req.Method, "POST");
    EXPECT_EQ(req.Path, "/bugreport/upload");
    EXPECT_TRUE(req.Headers.value("content-type").startsWith("multipart/form-data"));
    EXPECT_TRUE(req.Body.contains("Content-Type: application/octet-stream"));
    EXPECT_EQ(ZipNames(req.Body, Dir.path()), (QStringList{"bugreport_1.txt 8", "bugreport_2.txt 8"}));
    // The reports are deleted once the upload has succeeded, while the unrelated file in the same
    // folder stays.
    EXPECT_FALSE(QFile::exists(Dir.path() + "/bugreport_1.txt"));
    EXPECT_FALSE(QFile::exists(Dir.path() + "/bugreport_2.txt"));
    EXPECT_TRUE(QFile::exists(Dir.path() + "/other.txt"));
    EXPECT_TRUE(f.Memo1->toPlainText().endsWith("Complete. Click OK to close the window.\nThank you!"));
    EXPECT_TRUE(Boxes.isEmpty());
    SecondaryTest::SaveScreen(f, "bugreport_done");
}

TEST_F(BugReports, FailuresKeepTheFiles)
{
    const struct
    {
        const char* Name;
        std::function<void()> Arrange;
    } cases[] = {
        {"500", [&] { Srv.SetRoutes({{"/bugreport/upload", THttpReceiver::Route("no", 500)}}); }},
        {"untrusted", [&] { NetSetCaFile(Dir.path() + "/none.pem"); }},
        {"redirect to http",
         [&] {
             // The redirect leads from HTTPS to plain HTTP. It has to end as a failure with one
             // box, like the other cases.
             Srv.SetRoutes({{"/bugreport/upload",
                             QJsonObject{{"status", 302}, {"location", "http://127.0.0.1:9/bugreport/upload"}}}});
         }},
    };
    // The reports are written once for all the cases: a failure that deleted them would also leave
    // the next case with nothing to send.
    Reports();
    for (const auto& c : cases) {
        // Puts back the CA file that the "untrusted" case replaces, so that the redirect case
        // after it reaches the server.
        NetSetCaFile(Srv.CaFile());
        c.Arrange();
        Boxes.clear();
        TSendBugReportsFrm f;
        ASSERT_TRUE(RunToEnd(f)) << c.Name;
        EXPECT_FALSE(f.Succeeded) << c.Name;
        ASSERT_EQ(Boxes.size(), 1) << c.Name;
        EXPECT_TRUE(Boxes[0].startsWith("Error: Unable to send bug reports: ")) << Boxes[0].toStdString();
        EXPECT_TRUE(QFile::exists(Dir.path() + "/bugreport_1.txt")) << c.Name;
        if (QString(c.Name) == "500") {
            f.show();
            SecondaryTest::SaveScreen(f, "bugreport_failed");
        }
    }
}

TEST_F(BugReports, ClosingDuringTheUploadSendsNoBoxAndKeepsTheFiles)
{
    Reports();
    // The delayed answer keeps the upload open while the window is closed.
    Srv.SetRoutes({{"/bugreport/upload", QJsonObject{{"status", 200}, {"body", "late"}, {"delay", 5}}}});
    {
        TSendBugReportsFrm f;
        f.Send();
        TestUtil::PumpUntil([&] { return f.Memo1->toPlainText().contains("Sending..."); }, 5000);
        TestUtil::Pump(200);
        // The window is destroyed at the end of this block, right after the reject, so a sender
        // that is still running must not depend on it.
        f.reject();
    }
    // The sender has to be gone before the boxes are checked, since until then it could still
    // raise one.
    EXPECT_TRUE(TestUtil::PumpUntil([] { return RunningBugReportSenders() == 0; }, 2000));
    EXPECT_TRUE(Boxes.isEmpty());
    EXPECT_TRUE(QFile::exists(Dir.path() + "/bugreport_1.txt"));
}

TEST_F(BugReports, NoFilesAndNoEndpoint)
{
    {
        TSendBugReportsFrm f;
        EXPECT_EQ(f.Memo1->toPlainText(), "0 bugreports found\nNo bugreports found.");
        EXPECT_FALSE(f.btSend->isEnabled());
    }
    Reports();
    // Now there are reports but nowhere to send them, which must disable the button on its own.
    SetBugReportEndpoint(QString());
    TSendBugReportsFrm f;
    EXPECT_FALSE(f.btSend->isEnabled());
    // This window is never shown, so isVisible would be false for the label in either case;
    // isHidden tells whether it was hidden explicitly.
    EXPECT_FALSE(f.lbNoEndpoint->isHidden());
    // Calling Send directly goes round the disabled button, so Send itself must refuse to start
    // without an endpoint.
    f.Send();
    EXPECT_EQ(RunningBugReportSenders(), 0);
    EXPECT_TRUE(Srv.Requests().isEmpty());
}
