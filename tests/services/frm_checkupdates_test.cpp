// The update check and the installer download against a local HTTPS fake of the
// maker's services (update_server.py, the tests' CA), and the two windows.
#include "foundation/com_settings.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_version.h"
#include "platform/net/net_http.h"
#include "platform/sys/sys_msgbox.h"
#include "services/frm_checkupdates.h"
#include "services/sv_updatecheck.h"
#include "support/test_tlsca.h"
#include "support/test_util.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace TestUtil;

namespace {

// Checks how versions compare and how the update reply is parsed, then runs real update checks and
// installer downloads against a Python server on 127.0.0.1. The fixture starts that server once
// for the suite, and the tests steer it through files in a shared folder: config.json sets the
// replies, requests.jsonl holds what was asked, and release ends a held transfer. Message boxes
// and opened addresses are caught by hooks into Boxes and Opened. Checks and downloads use worker
// threads, so a test waits for their counts to reach zero before it judges the outcome. The last
// test sets a process-wide closing flag and must stay last.
TEST(VersionTest, ComparesNumberByNumber)
{
    EXPECT_TRUE(IsNewerVersion("2.4.0.0", "2.3.9.0"));
    EXPECT_TRUE(IsNewerVersion("2.3.10.0", "2.3.9.0"));
    EXPECT_FALSE(IsNewerVersion("2.3.9.0", "2.3.10.0"));
    EXPECT_EQ(CompareVersions("2.3.9", "2.3.9.0"), 0);
    EXPECT_FALSE(IsNewerVersion("2.3.9", "2.3.9.0"));
    EXPECT_TRUE(IsNewerVersion("10.0.0.0", "9.99.99.99"));
    // Valid means one to four parts, each from 0 to 65535.
    for (const char* valid : {"10.0.0.0", "1", "65535.65535.65535.65535", "0.0"})
        EXPECT_TRUE(IsValidVersion(valid)) << valid;
    // 65536 is one past the highest part, "1..2" has an empty part and "1.2.3.4.5" has one part
    // too many. The spaces and signs are here because a plain text-to-number conversion would
    // accept them.
    for (const char* invalid :
         {"n/a", "", "<html>", "1.2.x", "99999.0", "65536", "1..2", "1.2.3.4.5", " 1.2", "1.2 ", "-1.0", "+1"})
        EXPECT_FALSE(IsValidVersion(invalid)) << invalid;
    // "n/a" is what a failed check stores as the latest version, so it must not count as newer
    // than anything.
    EXPECT_FALSE(IsNewerVersion("n/a", "2.3.9.0"));
    EXPECT_TRUE(IsValidVersion(InstalledProgramVersion()));
    EXPECT_EQ(InstalledProgramVersion().count('.'), 3);
}

TEST(UpdateReplyTest, LinesAfterTheSecondAreTheChecksum)
{
    const QString sha(64, 'A');
    // The reply is version, date, checksum, one per line. CR LF endings must leave no CR in the
    // values, and an upper-case checksum comes back in lower case, the form that toHex() writes.
    TUpdateCheckResult r = ParseUpdateReply(("2.4.0.0\r\n2026-12-01 10:00\r\n" + sha + "\r\n").toUtf8(), "1.0.0.0");
    EXPECT_EQ(r.InstalledVer, "1.0.0.0");
    EXPECT_EQ(r.LatestVer, "2.4.0.0");
    EXPECT_EQ(r.LatestDate, "2026-12-01 10:00");
    EXPECT_EQ(r.InstallerSha256, sha.toLower());
    r = ParseUpdateReply("2.4.0.0\n2026-12-01\n", "1.0.0.0"); // three lines, the last empty
    EXPECT_EQ(r.LatestVer, "2.4.0.0");
    EXPECT_EQ(r.InstallerSha256, "");
    // Without the final line break there are only two lines, which is no complete reply: the
    // version becomes "n/a" and the date is dropped too.
    r = ParseUpdateReply("2.4.0.0\n2026-12-01", "1.0.0.0");
    EXPECT_EQ(r.LatestVer, "n/a");
    EXPECT_EQ(r.LatestDate, "");
    // A third line that is not a SHA-256 in hex is treated as no checksum.
    EXPECT_EQ(ParseUpdateReply("2.4\nd\nnot-a-hash", "1").InstallerSha256, "");
}

// The fake and the folders of one test suite.
class UpdateTest : public ::testing::Test
{
protected:
    // The certificates have to exist before the server starts, as it gets the paths of its
    // certificate and key on the command line.
    static void SetUpTestSuite()
    {
        Dir = new QTemporaryDir;
        ASSERT_TRUE(TestTlsCa::Make(Dir->path()));
        Server = new QProcess;
        Server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Server->start("/usr/bin/python3",
                      {qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + "/tests/services/update_server.py", Dir->path(),
                       Dir->path() + "/srv.pem", Dir->path() + "/srv.key"});
        ASSERT_TRUE(Server->waitForStarted());
        // The fake reports its ports in this file, the HTTPS port first and the HTTP port second,
        // separated by a space. No test can build an address before that.
        ASSERT_TRUE(WaitUntil([] { return QFile::exists(Dir->path() + "/ports"); }, 30000));
        const QList<QByteArray> ports = ReadFile(Dir->path() + "/ports").split(' ');
        HttpsPort = ports.value(0).toInt();
        HttpPort = ports.value(1).toInt();
    }
    static void TearDownTestSuite()
    {
        // Closing its standard input asks the fake to end; it is killed if it has not done so
        // within 3 s. The process goes before Dir, whose folder it works in.
        Server->closeWriteChannel();
        if (!Server->waitForFinished(3000))
            Server->kill();
        delete Server;
        delete Dir;
    }
    void SetUp() override
    {
        ASSERT_TRUE(Data.isValid());
        OldData = GetDataFolder();
        // Downloads land under the data folder, so each test gets an empty one of its own and
        // TearDown puts the old one back.
        SetDataFolder(Data.path());
        // The server's certificate is signed by the tests' CA, so the client has to be told to
        // trust that CA.
        NetSetCaFile(Dir->path() + "/ca.pem");
        TUpdateAddresses a;
        a.UpdateHost = a.DownloadHost = QStringLiteral("127.0.0.1:%1").arg(HttpsPort);
        a.SiteUrl = "https://site.example/";
        a.NewsUrl = "https://site.example/news/";
        a.SiteName = "site.example";
        SetUpdateAddresses(a);
        // Entries read "caption: text", which is why the tests look for the start "Error: ". The
        // hook captures this, so TearDown has to remove it before the fixture is destroyed.
        SetMessageBoxLogHook([this](const QString& AText, const QString& ACaption, int AAnswer) {
            Boxes << ACaption + ": " + AText;
            (void)AAnswer;
        });
        SetUpdateUrlOpener([this](const QUrl& AUrl) { Opened << AUrl.toString(); });
        // The log outlives a test because the server does. Without this, tests that expect exactly
        // one request would count earlier ones.
        QFile::remove(Dir->path() + "/requests.jsonl");
        // The result is shared by the whole process; a version stored by an earlier test could
        // otherwise make the next one pass.
        SetUpdateCheckResultForTests({});
    }
    void TearDown() override
    {
        // Workers may still use the hooks, addresses and data folder, so they have to end before
        // any of these is reset. The short pump then delivers what they had queued.
        ASSERT_TRUE(WaitUntil([] { return UpdateCheckThreadsRunning() == 0 && DownloadThreadsRunning() == 0; }, 20000));
        Pump(20);
        SetUpdateUrlOpener({});
        SetMessageBoxLogHook({});
        SetUpdateAddresses({});
        NetSetCaFile(QString());
        SetDataFolder(OldData);
    }
    static void Configure(const QJsonObject& AConfig)
    {
        // Writing aside and renaming keeps the server from reading a half-written file.
        // QFile::rename() does not replace an existing file, hence the removal first.
        WriteFile(Dir->path() + "/config.json.tmp", QJsonDocument(AConfig).toJson());
        QFile::remove(Dir->path() + "/config.json");
        QFile::rename(Dir->path() + "/config.json.tmp", Dir->path() + "/config.json");
    }
    static void CheckReply(const QString& ABody, int AStatus = 200, int ADelayMs = 0, const QString& ALocation = {})
    {
        // This replaces the whole configuration, so a "download" part set earlier is gone
        // afterwards.
        Configure(
            {{"check",
              QJsonObject{{"body", ABody}, {"status", AStatus}, {"delay_ms", ADelayMs}, {"location", ALocation}}}});
    }
    static QList<QJsonObject> Requests()
    {
        QList<QJsonObject> out;
        // The log holds one JSON object per line. Blank lines and the text "<missing>" are
        // skipped, so that only real requests become entries.
        for (const QByteArray& l : ReadFile(Dir->path() + "/requests.jsonl").split('\n'))
            if (!l.trimmed().isEmpty() && l != "<missing>")
                out << QJsonDocument::fromJson(l).object();
        return out;
    }
    // A silent check; true when its callback ran.
    bool SilentCheck()
    {
        bool called = false;
        StartUpdateCheck([&] { called = true; });
        // The worker count can reach zero while the callback is still queued for this thread; the
        // extra pump lets it run before called is read and goes out of scope.
        EXPECT_TRUE(PumpUntil([&] { return UpdateCheckThreadsRunning() == 0; }, 30000));
        Pump(30);
        return called;
    }
    static QByteArray Installer(int ASize)
    {
        QByteArray b(ASize, Qt::Uninitialized);
        // The pattern repeats every 251 bytes, which no power-of-two chunk is a multiple of: 256
        // KiB leaves a remainder of 100, so the second chunk starts with 100, not 0. Lost or
        // swapped chunks therefore change the content.
        for (int i = 0; i < ASize; ++i)
            b[i] = char(i % 251);
        return b;
    }
    static QString Sha(const QByteArray& AData)
    {
        return QString::fromLatin1(QCryptographicHash::hash(AData, QCryptographicHash::Sha256).toHex());
    }
    // Hidden files are listed too, so a partial download under a dot name would not go unnoticed.
    QStringList TempFiles() const { return QDir(Data.path() + "/Temp").entryList(QDir::Files | QDir::Hidden); }

    static inline QTemporaryDir* Dir = nullptr;
    static inline QProcess* Server = nullptr;
    static inline int HttpsPort = 0, HttpPort = 0;
    QTemporaryDir Data;
    QString OldData;
    QStringList Boxes, Opened;
};

// --- Check ---------------------------------------------------------------------------------

TEST_F(UpdateTest, RequestIsAMultipartPostWithVersionAndPlatformOnly)
{
    CheckReply("99.0.0.0\n2026-12-01 10:00\n\n");
    EXPECT_TRUE(SilentCheck());
    const QList<QJsonObject> reqs = Requests();
    ASSERT_EQ(reqs.size(), 1);
    EXPECT_EQ(reqs[0]["method"].toString(), "POST");
    EXPECT_EQ(reqs[0]["path"].toString(), "/update/check");
    const QJsonObject h = reqs[0]["headers"].toObject();
    EXPECT_EQ(h["user-agent"].toString(), "Selvantro/player");
    EXPECT_TRUE(h["content-type"].toString().startsWith("multipart/form-data; boundary="));
    // The log carries the body in base64, so it has to be decoded before the multipart text can be
    // searched.
    const QByteArray body = QByteArray::fromBase64(reqs[0]["body"].toString().toLatin1());
    EXPECT_TRUE(body.contains("name=\"version\"\r\n\r\n" + InstalledProgramVersion().toLatin1() + "\r\n"));
    EXPECT_TRUE(body.contains("name=\"platform\"\r\n\r\nlinux-"));
    EXPECT_EQ(body.count("Content-Disposition"), 2); // nothing else about the station

    const TUpdateCheckResult r = GetUpdateCheckResult();
    EXPECT_EQ(r.LatestVer, "99.0.0.0");
    EXPECT_EQ(r.LatestDate, "2026-12-01 10:00");
    EXPECT_EQ(r.InstalledVer, InstalledProgramVersion());
    EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(UpdateTest, FailuresGiveNoVersionAndOnlyTheWindowsCheckShowsThem)
{
    struct Case
    {
        const char* Name;
        std::function<void()> Arrange;
        // Null means the window part is skipped for this case. An empty text still demands a box
        // but accepts any wording, since every string contains the empty one.
        const char* Shown; // a part of the box's text
    };
    const QString big = QString(70 * 1024, 'x') + "\n2026\n\n";
    const Case cases[] = {
        {"html", [] { CheckReply("<!DOCTYPE html>\n<html>\n<body>maintenance</body>\n</html>\n"); }, nullptr},
        {"500", [] { CheckReply("oops", 500); }, "500"},
        {"redirect to http",
         [] { CheckReply("", 200, 0, QStringLiteral("http://127.0.0.1:%1/update/check").arg(HttpPort)); }, ""},
        {"over the cap", [big] { CheckReply(big); }, "larger than"},
        {"untrusted",
         [] {
             // The reply itself is a good one, so a missing version can only come from the CA file
             // that does not match.
             CheckReply("99.0.0.0\nd\n\n");
             NetSetCaFile(Dir->path() + "/other.pem");
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Arrange();
        Boxes.clear();
        // The callback runs after a failure as well; only the box is left out of a silent check.
        EXPECT_TRUE(SilentCheck());
        EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('\n').toStdString();
        const TUpdateCheckResult r = GetUpdateCheckResult();
        EXPECT_FALSE(IsValidVersion(r.LatestVer)) << r.LatestVer.toStdString();
        if (!c.Shown) // a page that is no reply: its first line is no version
            continue;
        EXPECT_EQ(r.LatestVer, "n/a");
        // The window's check shows the error (logged, as boxes are non-interactive here).
        TCheckUpdateFrm frm;
        frm.show();
        ASSERT_TRUE(PumpUntil([&] { return !frm.pnlResult->isHidden() && !Boxes.isEmpty(); }, 30000));
        // Gives a second box time to appear, so that the size of 1 below means exactly one.
        Pump(50);
        ASSERT_EQ(Boxes.size(), 1);
        EXPECT_TRUE(Boxes[0].startsWith("Error: An error occurred: ")) << Boxes[0].toStdString();
        EXPECT_TRUE(Boxes[0].contains(c.Shown)) << Boxes[0].toStdString();
        EXPECT_EQ(frm.lblResult->text(), "An error occurred while checking for updates.");
        // Undoes the CA change of the "untrusted" case, so that any case placed after it starts
        // from a trusted server.
        NetSetCaFile(Dir->path() + "/ca.pem");
    }
}

TEST_F(UpdateTest, StallPastTheTimeOutIsAnError)
{
    CheckReply("99.0.0.0\nd\n\n", 200, 17000);
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(SilentCheck());
    EXPECT_GE(t.elapsed(), 14000);
    EXPECT_EQ(GetUpdateCheckResult().LatestVer, "n/a");
}

TEST_F(UpdateTest, WindowShowsEachResultAndRenders)
{
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
    QDir().mkpath(dir);
    struct Case
    {
        const char* Name;
        QString Reply;
        const char* Result;
        const char* Button; // empty: hidden
        bool WhatsNew;
    };
    // The "error" reply has two lines only, so parsing fails; the install button then turns into a
    // link to the site and the news button is hidden.
    const Case cases[] = {
        {"newer", "99.0.0.0\n2026-12-01 10:00\n\n", "A new version of Selvantro is available!",
         "Install the latest version", true},
        {"latest", InstalledProgramVersion() + "\n2026-01-01 10:00\n\n", "You're using the latest version.", "", true},
        {"older", "0.0.0.1\n2020-01-01 10:00\n\n", "You're using the latest version.", "", true},
        {"error", "n/a\n2026", "An error occurred while checking for updates.", "Visit site.example", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The 300 ms delay leaves the window in its waiting state while its first texts are
        // checked and the picture is taken.
        CheckReply(c.Reply, 200, 300);
        TCheckUpdateFrm frm;
        frm.show();
        EXPECT_EQ(frm.lblCurrentVer->text(), "please wait...");
        EXPECT_EQ(frm.lblInstalledVer->text(), InstalledProgramVersion());
        EXPECT_EQ(frm.lblResult->font().pointSize(), 10);
        if (QString(c.Name) == "newer") {
            EXPECT_TRUE(frm.grab().save(dir + "check_updates_waiting.png"));
        }
        ASSERT_TRUE(PumpUntil([&] { return !frm.pnlResult->isHidden(); }, 30000));
        EXPECT_EQ(frm.lblResult->text(), c.Result);
        EXPECT_EQ(frm.lblCurrentVer->text(), GetUpdateCheckResult().LatestVer);
        // isHidden() tells whether the button itself was hidden, whereas isVisible() would also
        // depend on its parents.
        EXPECT_EQ(frm.btnInstall->isHidden(), QString(c.Button).isEmpty());
        if (!QString(c.Button).isEmpty()) {
            EXPECT_EQ(frm.btnInstall->text(), c.Button);
        }
        EXPECT_EQ(!frm.btnWhatsNew->isHidden(), c.WhatsNew);
        if (QString(c.Name) != "older") {
            EXPECT_TRUE(frm.grab().save(dir + "check_updates_" + c.Name + ".png"));
        }
        Opened.clear();
        if (c.WhatsNew)
            frm.btnWhatsNew->click();
        if (QString(c.Name) == "error")
            frm.btnInstall->click();
        EXPECT_EQ(Opened, QStringList{QString(c.WhatsNew ? "https://site.example/news/" : "https://site.example/")});
        if (QString(c.Name) == "newer") { // the install button opens the download window
            QString shown;
            // The click below returns only after the download window has closed, so the code that
            // cancels it is queued beforehand and runs from that window's event loop.
            QTimer::singleShot(0, [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = dynamic_cast<TDownloadUpdateFrm*>(w); d && d->isVisible()) {
                        shown = d->windowTitle();
                        d->btnCancel->click();
                    }
            });
            frm.btnInstall->click();
            EXPECT_EQ(shown, "Downloading");
        }
    }
    // The Part's two-line reply: nothing stored counts as newer, so no notice either.
    EXPECT_FALSE(IsNewerVersion(GetUpdateCheckResult().LatestVer, InstalledProgramVersion()));
}

TEST_F(UpdateTest, WindowClosedBeforeTheReplyGetsNoCallback)
{
    CheckReply("99.0.0.0\nd\n\n", 200, 2000);
    bool touched = false;
    {
        auto* frm = new TCheckUpdateFrm;
        frm->show();
        QObject::connect(frm->lblResult, &QObject::objectNameChanged, [&] { touched = true; });
        // Once the fake has logged the request, the check is under way and its reply is still up
        // to 2 s off, so the window goes in between.
        ASSERT_TRUE(WaitUntil([] { return Requests().size() == 1; }));
        delete frm; // freed while the fake holds its reply
    }
    ASSERT_TRUE(PumpUntil([] { return UpdateCheckThreadsRunning() == 0; }, 30000));
    // A callback wrongly left in the queue would run here, after the window is gone.
    Pump(100);
    EXPECT_FALSE(touched);
    EXPECT_EQ(GetUpdateCheckResult().LatestVer, "99.0.0.0"); // stored all the same
    EXPECT_EQ(CheckUpdateForm(), nullptr);
}

TEST_F(UpdateTest, ShowCheckForUpdatesDialogKeepsTheWindowWhileShown)
{
    CheckReply("99.0.0.0\nd\n\n");
    QPointer<TCheckUpdateFrm> seen;
    // Queued first because ShowCheckForUpdatesDialog() blocks until the window closes; this runs
    // inside it and closes the window by its button.
    QTimer::singleShot(0, [&] {
        seen = CheckUpdateForm();
        ASSERT_TRUE(seen);
        ASSERT_TRUE(PumpUntil([&] { return !seen->pnlResult->isHidden(); }, 30000));
        seen->btnClose->click();
    });
    ShowCheckForUpdatesDialog();
    EXPECT_EQ(CheckUpdateForm(), nullptr);
    // QPointer turns null when its object is destroyed, so this shows that the window was deleted
    // and not merely hidden.
    EXPECT_TRUE(seen.isNull());
}

// --- Download ------------------------------------------------------------------------------

TEST_F(UpdateTest, DownloadShowsProgressChecksTheFileAndOffersToShowIt)
{
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
    QDir().mkpath(dir);
    for (bool length : {true, false}) {
        SCOPED_TRACE(length ? "with a length" : "without a length");
        // The extra 123 bytes make the last chunk a short one: twelve full chunks of 256 KiB, then
        // 123 bytes.
        const QByteArray installer = Installer(3 * 1024 * 1024 + 123);
        // The server holds after 1 MiB until the test has seen the progress of it.
        QFile::remove(Dir->path() + "/release");
        Configure({{"download", QJsonObject{{"size", installer.size()},
                                            {"length", length},
                                            {"chunk", 256 * 1024},
                                            {"chunk_delay_ms", 40},
                                            {"hold_at", 1024 * 1024}}}});
        // The first round leaves a finished installer with the same content; removed here, the
        // file found at the end must come from this round.
        QFile::remove(GetInstallerFileName());
        TDownloadUpdateFrm frm(Sha(installer));
        frm.show();
        EXPECT_EQ(frm.lblSize->text(), "Downloading...");
        EXPECT_FALSE(frm.btnInstall->isEnabled());
        // Progress is posted at most every 50 ms, so what shows while the transfer is held is up
        // to the first 1.0 MB.
        const QRegularExpression progress(length ? "^(0\\.\\d|1\\.0) MB / 3\\.0 MB$" : "^(0\\.\\d|1\\.0) MB$");
        EXPECT_TRUE(PumpUntil([&] { return progress.match(frm.lblSize->text()).hasMatch(); }, 30000))
            << frm.lblSize->text().toStdString();
        EXPECT_FALSE(frm.btnInstall->isEnabled());
        if (length) {
            EXPECT_TRUE(frm.grab().save(dir + "download_update_progress.png"));
        }
        // The file's existence lets the server go on past 1 MiB. The button must stay disabled
        // until then, as the file is neither complete nor checked.
        WriteFile(Dir->path() + "/release", "");
        ASSERT_TRUE(PumpUntil([&] { return frm.btnInstall->isEnabled(); }, 30000));
        EXPECT_EQ(ReadFile(GetInstallerFileName()), installer);
        // Only the final name is left, so the download has kept no partial file beside it.
        EXPECT_EQ(TempFiles(), QStringList{"selvantro_setup.exe"});
        EXPECT_EQ(frm.btnInstall->text(), "Show file");
        EXPECT_TRUE(frm.lblSize->text().startsWith("Downloaded successfully"));
        if (length) {
            EXPECT_TRUE(frm.grab().save(dir + "download_update_done.png"));
        }
        frm.btnInstall->click();
        EXPECT_EQ(Opened.last(), QUrl::fromLocalFile(GetInstallerFileName()).toString());
        const QJsonObject h = Requests().last()["headers"].toObject();
        EXPECT_EQ(h["user-agent"].toString(), "Selvantro/player");
        EXPECT_FALSE(h.contains("cookie"));
    }
}

TEST_F(UpdateTest, FailedDownloadsLeaveNoFileAndCloseTheWindow)
{
    const QByteArray installer = Installer(2 * 1024 * 1024);
    struct Case
    {
        const char* Name;
        QJsonObject Download;
        QString Sha;
        const char* Why;
    };
    // Both "cut" cases end after 700000 of 2097152 bytes. With a length the transfer itself fails;
    // without one, the early end looks like a normal end of the body and only the checksum reveals
    // it.
    const Case cases[] = {
        {"404", {{"status", 404}}, Sha(installer), "404"},
        {"cut", {{"size", installer.size()}, {"cut_at", 700000}}, Sha(installer), ""},
        {"cut without a length",
         {{"size", installer.size()}, {"cut_at", 700000}, {"length", false}},
         Sha(installer),
         "SHA-256"},
        {"checksum", {{"size", installer.size()}}, QString(64, 'a'), "SHA-256"},
        {"redirect to http",
         {{"location", QStringLiteral("http://127.0.0.1:%1/selvantro_setup.exe").arg(HttpPort)}},
         Sha(installer),
         ""},
    };
    // A failed download must neither overwrite nor delete an installer that is already there; the
    // loop checks this after each case.
    WriteFile(GetInstallerFileName(), "an earlier download");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Configure({{"download", c.Download}});
        Boxes.clear();
        TDownloadUpdateFrm frm(c.Sha);
        frm.show();
        ASSERT_TRUE(PumpUntil([&] { return !frm.isVisible(); }, 30000));
        EXPECT_EQ(frm.result(), QDialog::Rejected);
        ASSERT_EQ(Boxes.size(), 1);
        EXPECT_TRUE(Boxes[0].startsWith("Error: An error occurred while downloading: ")) << Boxes[0].toStdString();
        EXPECT_TRUE(Boxes[0].contains(c.Why)) << Boxes[0].toStdString();
        EXPECT_TRUE(Boxes[0].contains("\r\nDo you want to visit site.example"));
        // The window closes before its worker has necessarily ended, so the folder is looked at
        // only when no download thread is left.
        ASSERT_TRUE(WaitUntil([] { return DownloadThreadsRunning() == 0; }));
        EXPECT_EQ(TempFiles(), QStringList{"selvantro_setup.exe"});
        EXPECT_EQ(ReadFile(GetInstallerFileName()), "an earlier download");
    }
}

TEST_F(UpdateTest, BodyOverTheCapIsRefusedBeforeItIsRead)
{
    // The cap is 1 GiB: a reply that announces 2 GiB is refused at its header.
    Configure({{"download", QJsonObject{{"size", 200000}, {"announce", double(int64_t(2) << 30)}}}});
    // The fake is set to a body of 200000 bytes, far below the cap, so only the announced length
    // can cause the refusal.
    TDownloadUpdateFrm frm("");
    frm.show();
    ASSERT_TRUE(PumpUntil([&] { return !frm.isVisible(); }, 30000));
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].contains(QStringLiteral("larger than %1 bytes").arg(KInstallerCap))) << Boxes[0].toStdString();
    ASSERT_TRUE(WaitUntil([] { return DownloadThreadsRunning() == 0; }));
    EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(UpdateTest, CancelStopsTheTransferAndDeletesThePartialFile)
{
    const QByteArray installer = Installer(4 * 1024 * 1024);
    // 4 MiB in chunks of 64 KiB makes 64 chunks, and at 200 ms each the transfer lasts about 12.8
    // s, which leaves ample time to cancel it midway.
    Configure({{"download", QJsonObject{{"size", installer.size()}, {"chunk", 64 * 1024}, {"chunk_delay_ms", 200}}}});
    TDownloadUpdateFrm frm(Sha(installer));
    frm.show();
    // Progress above zero means data has arrived, so there is a partial file for the cancel to
    // delete.
    ASSERT_TRUE(PumpUntil([&] { return frm.ProgressBar->value() > 0; }, 30000));
    EXPECT_EQ(TempFiles().size(), 1);
    frm.btnCancel->click();
    EXPECT_FALSE(frm.isVisible());
    // The whole transfer would take 13 s more: the worker ends long before.
    ASSERT_TRUE(WaitUntil([] { return DownloadThreadsRunning() == 0; }, 6000));
    EXPECT_TRUE(TempFiles().isEmpty());
    // Cancelling is the user's choice and not an error, so no box appears.
    EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(UpdateTest, NothingIsStoredOrCalledOnceTheProgramCloses)
{
    // The 500 ms delay makes sure that the closing flag is set before the reply arrives.
    CheckReply("99.0.0.0\nd\n\n", 200, 500);
    bool called = false;
    StartUpdateCheck([&] { called = true; });
    SetProgramClosing(); // the last test of the program: the flag stays set
    ASSERT_TRUE(PumpUntil([] { return UpdateCheckThreadsRunning() == 0; }, 30000));
    Pump(50);
    EXPECT_FALSE(called);
    EXPECT_EQ(GetUpdateCheckResult().LatestVer, "");
}

} // namespace
