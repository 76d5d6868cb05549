// The playlist-generator and download jobs: a fake generator (a shell script that
// answers by preset), and downloads from loopback HTTP, HTTPS and FTP servers.

#include "station/thrd_createplaylist.h"
#include "station/thrd_download.h"
#include "station/thrd_jobs.h"

#include "foundation/basetype_schedule.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "platform/net/net_http.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_links.h"
#include "support/test_report.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

using namespace TestUtil;

namespace {

// The scheduler's player as far as an event with its own player reaches it: the
// overlay it opens, with the playlist file's lines at that moment.
class TOverlayRecorder : public TSchedulerPlayerLink
{
public:
    IPlaylistPlayback* MainPlayback() override { return nullptr; }
    bool Playing() override { return true; }
    bool Paused() override { return false; }
    int64_t RemainingMs() override { return 0; }
    void DoStartPlayback(int32_t, int32_t) override {}
    bool MicOn() override { return false; }
    void PauseSelChange(bool) override {}
    void OpenOverlay(const TOverlayOpenParams& AParams) override
    {
        Opened << QString::fromUtf8(ReadFile(AParams.FN)).trimmed();
    }
    void ProcessDTMFExit(const QString&) override {}
    QStringList Opened;
};

const char* const KGenerator = R"(#!/bin/sh
for a in "$@"; do
  case "$a" in -preset=*) p="${a#-preset=}";; -out=*) o="${a#-out=}";; esac
done
case "$p" in
  code*) exit "${p#code}";;
  sleeper) exec sleep 30;;
  slow*) sleep 1;;
esac
printf '/music/%s.mp3\r\n' "$p" > "$o"
)";

class JobsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        SetProgramClosing(false); // an earlier window's close leaves it set
        Data = Tmp.path() + "/data/";
        QDir().mkpath(Data + "Temp");
        SetDataFolder(Data);
        SetProgramFolder(Tmp.path() + "/prog/");
        QDir().mkpath(Tmp.path() + "/prog");
        Player = new TPlayerIni;
        SetPlayerIni(Player);
        SetMainProfile(&Profile);
        CreateMainLog();
        SetSchedulerPlayer(&Overlays);
        Generator = Tmp.path() + "/prog/Brellwick";
        WriteFile(Generator, KGenerator);
        QFile::setPermissions(Generator, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        Jobs.reset();
        SetSchedulerPlayer(nullptr);
        DoneSchedulerModule();
        FreeMainLog();
        SetMainProfile(nullptr);
        SetPlayerIni(nullptr);
    }
    QStringList Log() const
    {
        QStringList lines;
        for (const TMainLogEntry& e : MainLog()->List())
            lines << e.Event;
        return lines;
    }
    // The interpreter's command line for a preset, with the program's Windows name.
    QString CmdLine(const QString& APreset) const
    {
        return QStringLiteral("\"%1.exe\" \"-preset=%2\" \"-out=%3\" -player=1")
            .arg(Generator, APreset, GetPGTempFileName());
    }
    TSchedule* AddEvent()
    {
        auto e = std::make_unique<TSchedule>();
        e->Above = true;
        TSchedule* raw = e.get();
        SchedulerEvents().Add(std::move(e));
        return raw;
    }
    bool WaitForJobs(int ATimeoutMs = 20000)
    {
        return PumpUntil([&] { return Jobs->RunningCount() == 0; }, ATimeoutMs);
    }

    QTemporaryDir Tmp;
    QString Data, Generator;
    TPlayerIni* Player = nullptr;
    TProfileStd Profile;
    TOverlayRecorder Overlays;
    TReportToMainLog Report;
    std::unique_ptr<TJobList> Jobs = std::make_unique<TJobList>();
};

} // namespace

TEST_F(JobsTest, GeneratorExitCodesTimeoutAndMissingProgram)
{
    Player->GenerationTimeout = 1;
    const struct
    {
        const char* Preset;
        const char* Error; // null: placed
    } runs[] = {
        {"morning", nullptr},
        {"code1", "PlGen Error: 1 (not enough tracks) preset: \"code1\". Please try increasing the timeout in "
                  "Settings->Scheduler."},
        {"code2", "PlGen Error: 2 (timeout) preset: \"code2\". Please try increasing the timeout in Settings->Scheduler."},
        {"code3", "PlGen Error: 3 (preset not found) preset: \"code3\". Please try increasing the timeout in "
                  "Settings->Scheduler."},
        {"code9", "PlGen Error: 9 () preset: \"code9\". Please try increasing the timeout in Settings->Scheduler."},
        {"sleeper", "PlGen Error: 2 (timeout) preset: \"sleeper\". Please try increasing the timeout in "
                    "Settings->Scheduler."},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.Preset);
        const qsizetype logged = Log().size();
        Overlays.Opened.clear();
        QElapsedTimer t;
        t.start();
        Jobs->StartCreatePlaylistJob(CmdLine(QString::fromLatin1(r.Preset)), QString::fromLatin1(r.Preset), AddEvent());
        ASSERT_TRUE(WaitForJobs());
        Pump(20);
        if (r.Error) {
            EXPECT_TRUE(Overlays.Opened.isEmpty());
            EXPECT_EQ(Log().mid(logged), QStringList{QString::fromLatin1(r.Error)});
        } else {
            EXPECT_EQ(Overlays.Opened, QStringList{QStringLiteral("/music/%1.mp3").arg(r.Preset)});
        }
    }
    // A program that cannot be started: the error with the system's code, nothing placed.
    const qsizetype logged = Log().size();
    Jobs->StartCreatePlaylistJob(QStringLiteral("\"%1/none.exe\" -preset=x").arg(Tmp.path()), "x", AddEvent());
    ASSERT_TRUE(WaitForJobs());
    Pump(20);
    EXPECT_EQ(Log().mid(logged), QStringList{"PlGen Error/Timeout: 2 preset: \"x\". "});
}

TEST_F(JobsTest, OverlappingRunsEachPlaceTheirOwnPlaylist)
{
    TSchedule* a = AddEvent();
    TSchedule* b = AddEvent();
    Jobs->StartCreatePlaylistJob(CmdLine("slowA"), "slowA", a);
    Jobs->StartCreatePlaylistJob(CmdLine("slowB"), "slowB", b);
    ASSERT_TRUE(WaitForJobs());
    Pump(20);
    Overlays.Opened.sort();
    EXPECT_EQ(Overlays.Opened, (QStringList{"/music/slowA.mp3", "/music/slowB.mp3"}));
    // Without an event the playlist goes through a temporary one.
    Jobs->StartCreatePlaylistJob(CmdLine("loose"), "loose", nullptr);
    ASSERT_TRUE(WaitForJobs());
    Pump(20);
    ASSERT_FALSE(Log().isEmpty()); // a failure here must not take the later tests down with it
    EXPECT_TRUE(Log().last().startsWith("Unable to place event tracks: no playback controller")) << Log().last().toStdString();
}

TEST_F(JobsTest, CloseEndsRunningGeneratorsAndPlacesNothing)
{
    Player->GenerationTimeout = 60;
    Jobs->StartCreatePlaylistJob(CmdLine("sleeper"), "sleeper", AddEvent());
    ASSERT_TRUE(WaitUntil([&] { return Jobs->RunningCount() == 1; }));
    Pump(300); // the generator runs
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(Jobs->CloseAll(5000));
    EXPECT_LT(t.elapsed(), 5000);
    Pump(20);
    EXPECT_TRUE(Overlays.Opened.isEmpty());
    EXPECT_TRUE(Log().isEmpty()) << Log().join('\n').toStdString();
}

// --- Downloads ----------------------------------------------------------------------------

namespace {

const QString KFtpPassword = QStringLiteral("s3cr3t-w0rd");

class DownloadTest : public JobsTest
{
protected:
    static void SetUpTestSuite()
    {
        Srv = new QTemporaryDir;
        const QString d = Srv->path();
        QDir().mkpath(d + "/www/sub dir");
        QDir().mkpath(d + "/ftp/pub dir");
        const auto run = [&](const QStringList& AArgs) {
            QProcess p;
            p.setWorkingDirectory(d);
            p.start("openssl", AArgs);
            return p.waitForFinished(60000) && p.exitCode() == 0;
        };
        const QString ec = "ec_paramgen_curve:prime256v1";
        WriteFile(d + "/ext.cnf", "subjectAltName=IP:127.0.0.1\n");
        ASSERT_TRUE(run({"req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", "ca.key", "-out",
                         "ca.pem", "-days", "2", "-subj", "/CN=Download Test CA"}));
        ASSERT_TRUE(run({"req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", "srv.key", "-out", "srv.csr",
                         "-subj", "/CN=127.0.0.1"}));
        ASSERT_TRUE(run({"x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                         "-out", "srv.pem", "-days", "2", "-extfile", "ext.cnf"}));
        ASSERT_TRUE(run({"req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", "self.key", "-out",
                         "self.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}));
        Big = QByteArray(3 * 1024 * 1024 + 300, 'x');
        WriteFile(d + "/www/big.bin", Big);
        WriteFile(d + "/ftp/pub dir/file.bin", "ftp bytes");
        WriteFile(d + "/ftp/file.bin", "ftp root");
        WriteFile(d + "/www/ep1.mp3", "episode one");
        WriteFile(d + "/www/ep2.mp3", "episode two");
        Server = new QProcess;
        Server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Server->start("/usr/bin/python3",
                      {qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + "/tests/station/download_server.py", d,
                       d + "/srv.pem", d + "/srv.key", d + "/self.pem", d + "/self.key", "radio", KFtpPassword});
        ASSERT_TRUE(Server->waitForStarted());
        ASSERT_TRUE(WaitUntil([&] { return QFile::exists(d + "/ports"); }, 30000));
        const QList<QByteArray> ports = ReadFile(d + "/ports").split(' ');
        ASSERT_EQ(ports.size(), 4);
        Http = "http://127.0.0.1:" + QString::fromLatin1(ports[0]);
        Https = "https://127.0.0.1:" + QString::fromLatin1(ports[1]);
        SelfSigned = "https://127.0.0.1:" + QString::fromLatin1(ports[2]);
        FtpPort = QString::fromLatin1(ports[3]);
        // The newest dated item is the second, though it comes first.
        WriteFile(d + "/www/feed.xml",
                  QStringLiteral("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Show</title>"
                                 "<item><title>Two</title><pubDate>Tue, 08 Dec 2026 10:00:00 +0000</pubDate>"
                                 "<enclosure url=\"%1/ep2.mp3\" type=\"audio/mpeg\" length=\"11\"/></item>"
                                 "<item><title>One</title><pubDate>Mon, 07 Dec 2026 10:00:00 +0000</pubDate>"
                                 "<enclosure url=\"%1/ep1.mp3\" type=\"audio/mpeg\" length=\"11\"/></item>"
                                 "</channel></rss>")
                      .arg(Http)
                      .toUtf8());
        NetSetCaFile(d + "/ca.pem");
    }
    static void TearDownTestSuite()
    {
        NetSetCaFile(QString());
        Server->kill();
        Server->waitForFinished();
        delete Server;
        delete Srv;
    }
    QStringList Download(const QString& ACmd)
    {
        const qsizetype logged = Log().size();
        Jobs->StartDownloadJob(ACmd);
        EXPECT_TRUE(WaitForJobs());
        Pump(30);
        return Log().mid(logged);
    }

    static inline QTemporaryDir* Srv = nullptr;
    static inline QProcess* Server = nullptr;
    static inline QString Http, Https, SelfSigned, FtpPort;
    static inline QByteArray Big;
};

} // namespace

TEST_F(DownloadTest, HttpAndHttps)
{
    // A destination with blanks is the whole rest of the command.
    const QString dest = Data + "my big file.bin";
    EXPECT_EQ(Download("download " + Https + "/big.bin " + dest),
              QStringList{"Download complete [" + Https + "/big.bin] (3,072 Kbytes saved to " + dest + ")"});
    EXPECT_EQ(ReadFile(dest), Big);
    EXPECT_TRUE(QString::fromUtf8(ReadFile(Srv->path() + "/requests.log")).contains("/big.bin Selvantro/player"));
    // No file name: the request is made and nothing is kept.
    EXPECT_EQ(Download("download " + Http + "/ep1.mp3"),
              QStringList{"Download complete [" + Http + "/ep1.mp3] (0 Kbytes saved to NUL)"});
    // The podcast form saves the newest episode.
    EXPECT_EQ(Download("download podcast " + Http + "/feed.xml " + Data + "ep.mp3").size(), 1);
    EXPECT_EQ(ReadFile(Data + "ep.mp3"), "episode two");
}

TEST_F(DownloadTest, FailuresKeepTheOldFile)
{
    const QString dest = Data + "keep.bin";
    const struct
    {
        QString Cmd;
        const char* Says;
    } cases[] = {
        {"download " + SelfSigned + "/ep1.mp3 " + dest, "Download file error: "}, // certificate refused
        {"download " + Http + "/broken " + dest, "Download file error: "},
        {"download " + Http + "/missing.bin " + dest, "Download file error: "},
        {"download " + Http + "/to-ftp " + dest, "Download file error: "}, // redirects stay on http(s)
        {"download gopher://127.0.0.1/x " + dest, "Download file error: unsupported address"},
        {"download file:///etc/passwd " + dest, "Download file error: unsupported address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Cmd.toStdString());
        WriteFile(dest, "old");
        const QStringList lines = Download(c.Cmd);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QString::fromLatin1(c.Says))) << lines[0].toStdString();
        EXPECT_EQ(ReadFile(dest), "old");
    }
    EXPECT_EQ(QDir(Data).entryList(QDir::Files), QStringList{"keep.bin"}); // no temporary file left
}

TEST_F(DownloadTest, FtpWithAPasswordThatNeverReachesTheLog)
{
    const QString base = QStringLiteral("ftp://radio:%1@127.0.0.1:%2").arg(KFtpPassword, FtpPort);
    const QString dest = Data + "from ftp.bin";
    QStringList lines = Download("download " + base + "/pub%20dir/file.bin " + dest);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Download complete [ftp://radio:***@127.0.0.1:")) << lines[0].toStdString();
    EXPECT_EQ(ReadFile(dest), "ftp bytes");
    // A wrong file: the error line names neither the password.
    lines = Download("download " + base + "/nothing.bin " + dest);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Download file error: "));
    EXPECT_FALSE(Log().join('\n').contains(KFtpPassword));
    EXPECT_EQ(ReadFile(dest), "ftp bytes");
}
