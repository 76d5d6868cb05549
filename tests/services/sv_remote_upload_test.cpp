// The advertisement package upload through the running server: packages built as the
// planner builds them (Python's zipfile), posted with curl, rebased and imported.
#include "sv_remote_target_fake.h"
#include "sv_remote_test_fixture.h"

#include "foundation/ansi_codepage.h"
#include "foundation/com_settings.h"
#include "foundation/sv_report.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"
#include "services/sv_remote_upload.h"
#include "support/remote_binary.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <future>

namespace {

// Runs package uploads against a live remote server inside the test process. The fixture sets up a
// temporary data folder, the log, the upload handler and one station event before it starts the
// server. Each test then builds event files and playlists, has a Python script zip them, and posts
// the ZIP behind a binary head carrying password and type. What counts is the reply, the
// scheduler's event list, the folders below Temp and the log lines. The target declared here lets
// a test claim that a package folder is still in use, which decides whether the next import may
// delete it.
class TUploadTarget : public TFakeRemoteTarget
{
public:
    // Compares the last path component, so a test can name "AdsRemote" without the temporary path
    // in front of it.
    bool IsFolderInUse(const QString& AFolder) override { return InUse.contains(QDir(AFolder).dirName()); }
    QStringList InUse; // folder names
};

class RemoteUpload : public TRemoteServerTest
{
protected:
    // Start comes last, so the handler, the log and the event list are in place before a request
    // can arrive.
    void SetUp() override
    {
        TRemoteServerTest::SetUp();
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(Tmp.isValid());
        Data = Tmp.path() + QStringLiteral("/data/");
        QDir().mkpath(Data);
        SetDataFolder(Data);
        CreateMainLog();
        Work = Tmp.path() + QStringLiteral("/work/");
        QDir().mkpath(Work);
        InstallRemoteUpload();
        // A station event that no package touches.
        auto e = std::make_unique<TSchedule>();
        // This event stays first in the list; with the five events of the standard package an
        // import therefore gives six.
        e->TaskName = "News";
        e->FileName = "/music/news.m3u8";
        SchedulerEvents().Add(std::move(e));
        WriteTone(Work + "spot1.mp3");
        Start();
    }
    // Takes the handler out before the scheduler and the log it works with are torn down, and
    // leaves the base class for last, the reverse of SetUp.
    void TearDown() override
    {
        SetRemoteBinaryHandler({});
        // The limits outlive a single test, and RefusedPackagesChangeNothing lowers them, so they
        // are put back here.
        SetPackageLimits({});
        DoneSchedulerModule();
        ResetSchedulerState();
        FreeMainLog();
        TRemoteServerTest::TearDown();
    }
    static void WriteTone(const QString& AFile)
    {
        QString error;
        // ASSERT leaves only this helper; SetUp goes on, but the recorded fatal failure keeps the
        // test body from running.
        ASSERT_TRUE(TestUtil::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=880:duration=1", AFile}, &error))
            << error.toStdString();
    }
    // The event file of a package: one "[Osmerander]" event per file name.
    static QByteArray Events(const QStringList& AFiles, bool ABom)
    {
        // Sections count from 1, so the fourth file name becomes [Event4], the name the log check
        // looks for.
        QString text;
        for (int i = 0; i < AFiles.size(); ++i)
            text += QStringLiteral("[Event%1]\r\nTaskName=[Osmerander]\r\nFileName=%2\r\nTime=12:00:00\r\n\r\n")
                        .arg(i + 1)
                        .arg(AFiles[i]);
        // The flag selects the encoding as well as the mark: UTF-8 with a byte-order mark, or the
        // ANSI code page without one.
        return ABom ? QByteArray("\xEF\xBB\xBF") + text.toUtf8() : AnsiEncode(text);
    }
    // Writes AName into the work folder and returns its entry argument for make_zip.py.
    QString Member(const QString& AName, const QByteArray& ABytes)
    {
        // The file is stored under a running number and not under AName, so entry names such as
        // "../x" never become paths here and several Events.sdl members can exist side by side.
        const QString path = Work + QString::number(++FMembers);
        TestUtil::WriteFile(path, ABytes);
        return AName + "=@" + path;
    }
    QString Zip(const QStringList& ASpecs)
    {
        const QString out = Work + QStringLiteral("package%1.zip").arg(++FMembers);
        QProcess p;
        p.start("/usr/bin/python3", QStringList{qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + "/tests/services/make_zip.py", out} + ASpecs);
        // EXPECT is used because ASSERT needs a void function; after a failure the path is still
        // returned and the caller's checks fail in turn.
        EXPECT_TRUE(p.waitForFinished(120000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
        return out;
    }
    // The standard package: two playlists naming D:\Ads\spot1.mp3, an audio event and a missing file.
    QString Package(bool ABom, const QString& ATag = "a")
    {
        // The second audio file is named in the playlists but not packed, so its path has to be
        // rebased without a file behind it.
        const QString m3u = QString::fromUtf8("#EXTM3U\r\n#EXTINF:1,Spot\r\nD:\\Ads\\spot1.mp3\r\nD:\\Ads\\caf\u00e9.mp3\r\n");
        // The five names cover a capital extension, backslashes, forward slashes, a file absent
        // from the package and a bare name. The tag file later tells which upload a folder came
        // from.
        return Zip({Member("Events.sdl", Events({"C:\\Planner\\Out\\block1.M3U8", "C:\\Planner\\Out\\block2.m3u",
                                                 "D:/Ads/spot1.mp3", "C:\\Planner\\missing.m3u8", "block3.m3u"},
                                                ABom)),
                    Member("block1.M3U8", m3u.toUtf8()), Member("block2.m3u", AnsiEncode(m3u)),
                    Member("block3.m3u", QByteArray("\xEF\xBB\xBF#EXTM3U\r\nD:\\Ads\\\xCE\xA9mega.mp3\r\n")),
                    "spot1.mp3=@" + Work + "spot1.mp3",
                    Member("tag-" + ATag + ".txt", ATag.toUtf8())});
    }
    static QByteArray Head(const QString& APassword, int32_t AType) { return RemoteBinaryHead(APassword, AType); }
    // Posts head + package with curl; "status body".
    std::string Post(const QString& AZip, const QString& APassword = "top secret", int32_t AType = 1,
                     qint64 ATruncate = -1, const QString& AFrom = "127.0.0.1")
    {
        const QString body = AZip + ".body";
        QByteArray bytes = Head(APassword, AType) + TestUtil::ReadFile(AZip);
        // The cut counts from the start of the head. It is made before curl reads the file, so the
        // request itself is well formed and only the package inside it is incomplete.
        if (ATruncate >= 0)
            bytes.truncate(ATruncate);
        TestUtil::WriteFile(body, bytes);
        QProcess p;
        // The --data-binary option sends the bytes unchanged, and --interface sets the source
        // address, by which a request can seem to come from another machine.
        p.start("curl", {"-s", "--interface", AFrom, "-w", "\n%{http_code}", "--data-binary", "@" + body, "-H",
                         "Content-Type: application/octet-stream",
                         QStringLiteral("http://127.0.0.1:%1/").arg(Port())});
        std::string out;
        // Pumps instead of blocking, so that this thread's events are still handled while curl
        // waits for the server in the same process.
        EXPECT_TRUE(TestUtil::PumpUntil([&] { return p.state() == QProcess::NotRunning; }, 120000));
        out = p.readAllStandardOutput().toStdString();
        // The status is what follows the last newline, so a body may hold newlines itself. With no
        // output at all, rfind gives npos, npos + 1 wraps to 0 and the result is a single space,
        // which matches no expected reply.
        const size_t nl = out.rfind('\n');
        return out.substr(nl + 1) + " " + out.substr(0, nl);
    }
    QStringList EventFiles()
    {
        QStringList out;
        for (int32_t i = 0; i < SchedulerEvents().Count(); ++i)
            out << SchedulerEvents()[i]->FileName;
        return out;
    }
    QStringList Folders()
    {
        // entryList sorts by name, so AdsRemote comes before AdsRemote01; a missing Temp folder
        // gives an empty list.
        return QDir(Data + "Temp").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QTemporaryDir Tmp;
    QString Data, Work;
    TUploadTarget Target;
    // Shared by Member and Zip, so no two files they write in one test get the same number.
    int FMembers = 0;
};

const std::string Page = "200 <HTML><BODY><B>200 OK</B></BODY></HTML>";

} // namespace

// Three uploads in a row land in AdsRemote, AdsRemote01 and AdsRemote again, because the folder of
// the current events still exists while the next package is unpacked.
TEST_F(RemoteUpload, ImportsThePackageRebasedOntoItsFolder)
{
    ASSERT_EQ(Post(Package(true)), Page);
    const QString folder = Data + "Temp/AdsRemote/";
    EXPECT_EQ(EventFiles(), (QStringList{"/music/news.m3u8", folder + "block1.M3U8", folder + "block2.m3u",
                                         folder + "spot1.mp3", folder + "missing.m3u8", folder + "block3.m3u"}));
    // A name the ANSI code page cannot hold: UTF-8 with a byte-order mark, and a log line.
    EXPECT_EQ(TestUtil::ReadFile(folder + "block3.m3u"),
              "\xEF\xBB\xBF#EXTM3U\r\n" + (folder + QString::fromUtf8("\xCE\xA9mega.mp3\r\n")).toUtf8());
    EXPECT_TRUE(Log().join('\n').contains("block3.m3u written in UTF-8"));
    // The #EXTINF line of the source playlist is missing here on purpose: the rewritten playlist
    // holds the header and the file lines.
    const QByteArray lines = "#EXTM3U\r\n" + (folder + "spot1.mp3\r\n").toUtf8();
    // The packed block1.M3U8 had no byte-order mark; the rewritten one gets it, while block2.m3u
    // below stays in ANSI.
    EXPECT_EQ(TestUtil::ReadFile(folder + "block1.M3U8"),
              "\xEF\xBB\xBF" + lines + (folder + QString::fromLatin1("caf\xE9.mp3\r\n")).toUtf8());
    EXPECT_EQ(TestUtil::ReadFile(folder + "block2.m3u"),
              lines + AnsiEncode(folder + QString::fromLatin1("caf\xE9.mp3\r\n")));
    EXPECT_EQ(TestUtil::ReadFile(folder + "spot1.mp3"), TestUtil::ReadFile(Work + "spot1.mp3"));
    EXPECT_TRUE(TestUtil::ReadFile(folder + "Events.sdl").startsWith("\xEF\xBB\xBF[Event1]"));
    // A file missing from the package does not stop the import: its event is rebased like the
    // others and the log names the original path.
    EXPECT_TRUE(Log().join('\n').contains("event Event4 names C:\\Planner\\missing.m3u8")) << Log().join('\n').toStdString();

    // The next package, its event file in ANSI: a folder of its own, and the first one goes.
    ASSERT_EQ(Post(Package(false, "b")), Page);
    const QString second = Data + "Temp/AdsRemote01/";
    EXPECT_EQ(EventFiles().last(), second + "block3.m3u");
    // Still six: the first package's five events were replaced, not added to.
    EXPECT_EQ(EventFiles().size(), 6);
    EXPECT_EQ(Folders(), QStringList{"AdsRemote01"});
    EXPECT_FALSE(TestUtil::ReadFile(second + "Events.sdl").startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(QFileInfo::exists(second + "tag-b.txt"));
    // And the one after takes the free first name again.
    ASSERT_EQ(Post(Package(true, "c")), Page);
    EXPECT_EQ(Folders(), QStringList{"AdsRemote"});
}

TEST_F(RemoteUpload, AFolderInUseIsKeptUntilNothingUsesIt)
{
    ASSERT_EQ(Post(Package(true)), Page);
    Target.InUse << "AdsRemote";
    ASSERT_EQ(Post(Package(true, "b")), Page);
    EXPECT_EQ(Folders(), (QStringList{"AdsRemote", "AdsRemote01"}));
    EXPECT_TRUE(QFileInfo::exists(Data + "Temp/AdsRemote/spot1.mp3"));
    Target.InUse.clear();
    ASSERT_EQ(Post(Package(true, "c")), Page);
    // AdsRemote was left over from the first upload and is free now, so the third package takes
    // its name, and AdsRemote01 goes once its events are replaced. The tag file proves whose
    // content is there.
    EXPECT_EQ(Folders(), QStringList{"AdsRemote"});
    EXPECT_TRUE(QFileInfo::exists(Data + "Temp/AdsRemote/tag-c.txt"));
}

TEST_F(RemoteUpload, RefusedPackagesChangeNothing)
{
    // A good package goes in first, so that each refusal below has events and a folder it could
    // damage.
    ASSERT_EQ(Post(Package(true)), Page);
    const QStringList events = EventFiles();
    // A valid event file goes with the rows that test another entry, so that the other entry is
    // the reason for the refusal.
    const QString events1 = Member("Events.sdl", Events({"x.m3u8"}, true));
    SetPackageLimits({10, int64_t(2) << 30, 1 << 20, 100});
    struct TRow
    {
        QStringList Specs;
        std::string Reply;
    } rows[] = {
        {{events1, "../x=1"}, "400 E: package refused: unsafe entry name"},
        {{events1, "/tmp/x=1"}, "400 E: package refused: unsafe entry name"},
        {{events1, "..\\x=1"}, "400 E: package refused: unsafe entry name"},
        {{events1, "a/../../x=1"}, "400 E: package refused: unsafe entry name"},
        {{events1, "./C:/x=1"}, "400 E: package refused: unsafe entry name"},
        {{events1, "--symlink", "l=/etc/passwd"}, "400 E: package refused: link entry"},
        {{events1, "--device", "dev"}, "400 E: package refused: special file entry"},
        {{events1, "--zeros", "big.bin=67108864"}, "400 E: package refused: entry expands too much"},
        {{events1, "--many", "11"}, "400 E: package refused: too many entries"},
        {{Member("playlist.m3u8", "#EXTM3U\r\n")}, "400 E: package refused: no Events.sdl"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Post(Zip(row.Specs)), row.Reply) << row.Specs.join(' ').toStdString();
        EXPECT_EQ(EventFiles(), events);
        EXPECT_EQ(Folders(), QStringList{"AdsRemote"});
        EXPECT_FALSE(QFileInfo::exists(Data + "x"));
        // Some other program may own a /tmp/x, so only one changed within the last minute counts
        // as written by this test.
        EXPECT_FALSE(QFileInfo::exists("/tmp/x") && QFileInfo("/tmp/x").lastModified().secsTo(QDateTime::currentDateTime()) < 60);
    }
    const QString good = Package(true, "b");
    EXPECT_EQ(Post(good, "wrong"), "400 E: Incorrect password");
    EXPECT_EQ(Post(good, "top secret", 2), "400 E: Incorrect type");
    // Half the package's size cuts off the end of the ZIP; the check is on the status alone, not
    // on the wording.
    EXPECT_EQ(Post(good, "top secret", 1, QFileInfo(good).size() / 2).substr(0, 4), "400 ");
    // A body over the server's cap.
    StopRemoteControl();
    // The server is stopped and started around each change of limits, so that it runs with the new
    // ones.
    net::TNetServerLimits small;
    small.StreamBodyMax = 4096;
    SetRemoteServerLimits(small);
    StartRemoteControl();
    EXPECT_EQ(Post(good).substr(0, 4), "413 ");
    EXPECT_EQ(EventFiles(), events);
    StopRemoteControl();
    SetRemoteServerLimits({});
    StartRemoteControl();
    // With no remote password, an empty password field is refused from another machine.
    PlayerIni()->RemotePassword.clear();
    StartRemoteControl();
    EXPECT_EQ(Post(good, "", 1, -1, "127.0.0.2"), "400 E: Incorrect password");
    EXPECT_EQ(EventFiles(), events);
    EXPECT_TRUE(QFileInfo::exists(Data + "Temp/AdsRemote/spot1.mp3"));
    EXPECT_EQ(Folders(), QStringList{"AdsRemote"});
}

TEST_F(RemoteUpload, SimultaneousUploadsRunOneAfterTheOther)
{
    const QString a = Package(true, "a"), b = Package(true, "b");
    // The first upload runs on its own thread with a plain exchange, because this thread must keep
    // pumping events while Post waits for the second one.
    auto first = std::async(std::launch::async, [&] {
        QByteArray body = Head("top secret", 1) + TestUtil::ReadFile(a);
        return RemoteExchangeHere(Port(), "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Port()) +
                                              "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                              std::to_string(body.size()) + "\r\n\r\n" + body.toStdString());
    });
    const std::string second = Post(b);
    // Waits by pumping, since a blocking get() would stop this thread's event handling while the
    // first upload may still be in progress.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000));
    EXPECT_EQ(first.get().Status, 200);
    EXPECT_EQ(second, Page);
    // One package's events stand, and its folder holds its own files only.
    const QStringList folders = Folders();
    ASSERT_EQ(folders.size(), 1) << folders.join(' ').toStdString();
    const QString folder = Data + "Temp/" + folders[0] + "/";
    EXPECT_TRUE(EventFiles().last().startsWith(folder));
    // Either upload may come last; two unequal flags mean that exactly one tag file is there, so
    // the packages did not mix.
    EXPECT_NE(QFileInfo::exists(folder + "tag-a.txt"), QFileInfo::exists(folder + "tag-b.txt"));
    EXPECT_EQ(EventFiles().size(), 6);
}
