// The advertisement package upload and the scheduler actions in the real selvantro: packages
// built as the planner builds them (Python's zipfile), posted with curl --data-binary, and
// the refusals that must leave the imported events and the package folder as they were.
#include "program_e2e_fixture.h"

#include "foundation/ansi_codepage.h"
#include "remote_client.h"
#include "support/remote_binary.h"
#include "support/test_util.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUrl>

#include <atomic>
#include <future>

namespace {

constexpr char kUploadPassword[] = "e2e secret";

class RemoteUploadE2E : public CoreE2E
{
protected:
    void SetUp() override
    {
        CoreE2E::SetUp();
        Port = RemoteFreePort();
        TestUtil::WriteFile(Prog + "player.ini", QStringLiteral("object TPlayerIni\r\n"
                                                                "  RemoteEnable = True\r\n"
                                                                "  RemotePort = %1\r\n"
                                                                "  RemotePassword = '%2'\r\n"
                                                                "end\r\n")
                                                     .arg(Port)
                                                     .arg(kUploadPassword)
                                                     .toUtf8());
        Work = Tmp.path() + "/work/";
        QDir().mkpath(Work);
        MakeSpot(2);
    }
    void MakeSpot(int ASeconds)
    {
        QString error;
        ASSERT_TRUE(TestUtil::Ffmpeg(
            {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=880:duration=%1").arg(ASeconds), Work + "spot1.mp3"},
            &error))
            << error.toStdString();
    }
    void StartProgram()
    {
        Start();
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return AllDone(); }, kStartMs)) << StartupLog().toStdString();
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return Query("action=status").startsWith("200 "); }, kStartMs));
    }

    // curl's status code and body for a query (the password first).
    QString Query(const QString& AQuery)
    {
        QProcess c;
        c.start("curl", {"-s", "--max-time", "30", "-w", "\n%{http_code}",
                         QStringLiteral("http://127.0.0.1:%1/?pass=%2&%3")
                             .arg(Port)
                             .arg(QString::fromUtf8(QUrl::toPercentEncoding(kUploadPassword)), AQuery)});
        EXPECT_TRUE(c.waitForFinished(40000));
        const QString out = QString::fromUtf8(c.readAllStandardOutput());
        return out.section('\n', -1) + " " + out.section('\n', 0, -2);
    }
    QString Schedule() { return Query("action=schedule&type=list"); }
    // What the events are, without what the running scheduler changes (the run times and
    // states): each event's task name and file.
    QStringList EventFiles()
    {
        QStringList out;
        static const QRegularExpression item(R"(<item [^>]*/>)");
        static const QRegularExpression file(R"re( FileName="([^"]*)")re"), task(R"re( TaskName="([^"]*)")re");
        for (auto m = item.globalMatch(Schedule()); m.hasNext();) {
            const QString element = m.next().captured(0);
            out << file.match(element).captured(1) + "|" + task.match(element).captured(1);
        }
        return out;
    }

    // Writes a member's bytes and returns its argument for make_zip.py.
    QString Member(const QString& AName, const QByteArray& ABytes)
    {
        const QString path = Work + QString::number(++FCount);
        TestUtil::WriteFile(path, ABytes);
        return AName + "=@" + path;
    }
    QString Zip(const QStringList& ASpecs)
    {
        const QString out = Work + QStringLiteral("package%1.zip").arg(++FCount);
        QProcess p;
        p.start("/usr/bin/python3",
                QStringList{qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + "/tests/services/make_zip.py", out} +
                    ASpecs);
        EXPECT_TRUE(p.waitForFinished(120000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
        return out;
    }
    // The planner's package: an event file with or without a byte-order mark, playlists named
    // by Windows paths (one ".M3U8" in capitals, one ".m3u"), the spot they name, and a tag file.
    // AFirst: more lines of the first event.
    QString Package(bool ABom, const QString& ATag, const QString& AFirst = {})
    {
        QString events;
        const QStringList files{"C:\\Planner\\Out\\block1.M3U8", "C:\\Planner\\Out\\block2.m3u"};
        for (int i = 0; i < files.size(); ++i)
            events += QStringLiteral("[Event%1]\r\nTaskName=[Osmerander]\r\nFileName=%2\r\n%3\r\n")
                          .arg(i + 1)
                          .arg(files[i], i == 0 ? AFirst : QString());
        const QByteArray sdl = ABom ? "\xEF\xBB\xBF" + events.toUtf8() : AnsiEncode(events);
        const QByteArray m3u = "#EXTM3U\r\n#EXTINF:2,Spot\r\nD:\\Ads\\spot1.mp3\r\n";
        return Zip({Member("Events.sdl", sdl), Member("block1.M3U8", m3u), Member("block2.m3u", m3u),
                    "spot1.mp3=@" + Work + "spot1.mp3", Member("tag-" + ATag + ".txt", ATag.toUtf8())});
    }
    static QByteArray Head(const QString& APassword, int32_t AType) { return RemoteBinaryHead(APassword, AType); }
    // Posts the package with curl --data-binary: "<status> <body>".
    QString Post(const QString& AZip, const QString& APassword = kUploadPassword, int32_t AType = 1)
    {
        const QString body = AZip + QStringLiteral(".%1.body").arg(++FCount);
        TestUtil::WriteFile(body, Head(APassword, AType) + TestUtil::ReadFile(AZip));
        QProcess p;
        p.start("curl", {"-s", "--max-time", "60", "-w", "\n%{http_code}", "--data-binary", "@" + body, "-H",
                         "Content-Type: application/octet-stream", QStringLiteral("http://127.0.0.1:%1/").arg(Port)});
        EXPECT_TRUE(p.waitForFinished(90000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        return out.section('\n', -1) + " " + out.section('\n', 0, -2);
    }
    QStringList Folders() { return QDir(Prog + "Temp").entryList({"AdsRemote*"}, QDir::Dirs | QDir::NoDotAndDotDot); }

    int Port = 0;
    QString Work;
    std::atomic<int> FCount = 0; // two uploads may post at once
};

const QString Page = "200 <HTML><BODY><B>200 OK</B></BODY></HTML>";

} // namespace

TEST_F(RemoteUploadE2E, PackagesAreImportedRebasedAndRefusalsChangeNothing)
{
    StartProgram();

    // The first package: its events point into its folder, its playlists are plain with "/" paths.
    ASSERT_EQ(Post(Package(true, "a")), Page);
    const QString folder = Prog + "Temp/AdsRemote/";
    QString list = Schedule();
    EXPECT_TRUE(list.contains(folder + "block1.M3U8")) << list.toStdString();
    EXPECT_TRUE(list.contains(folder + "block2.m3u")) << list.toStdString();
    EXPECT_FALSE(list.contains("C:\\Planner"));
    const QByteArray lines = "#EXTM3U\r\n" + (folder + "spot1.mp3\r\n").toUtf8();
    EXPECT_EQ(TestUtil::ReadFile(folder + "block1.M3U8"), "\xEF\xBB\xBF" + lines);
    EXPECT_EQ(TestUtil::ReadFile(folder + "block2.m3u"), lines);
    EXPECT_EQ(TestUtil::ReadFile(folder + "spot1.mp3"), TestUtil::ReadFile(Work + "spot1.mp3"));

    // The next one, its event file in ANSI, unpacks beside it and replaces the events; the
    // first folder goes once nothing uses it.
    ASSERT_EQ(Post(Package(false, "b")), Page);
    const QString second = Prog + "Temp/AdsRemote01/";
    list = Schedule();
    EXPECT_TRUE(list.contains(second + "block1.M3U8")) << list.toStdString();
    EXPECT_FALSE(list.contains(folder + "block1.M3U8"));
    EXPECT_EQ(Folders(), QStringList{"AdsRemote01"});

    // Refusals: each leaves the events, the folder and everything outside it as they were.
    const QStringList before = EventFiles();
    ASSERT_FALSE(before.isEmpty()) << Schedule().toStdString();
    const QString events = Member("Events.sdl", "\xEF\xBB\xBF[Event1]\r\nTaskName=[Osmerander]\r\nFileName=x.m3u8\r\n");
    struct TRow
    {
        QStringList Specs;
        QString Reply;
    } rows[] = {
        {{events, "../x=1"}, "400 E: package refused: unsafe entry name"},
        {{events, "/tmp/x=1"}, "400 E: package refused: unsafe entry name"},
        {{events, "..\\x=1"}, "400 E: package refused: unsafe entry name"},
        {{events, "--symlink", "l=/etc/passwd"}, "400 E: package refused: link entry"},
        {{events, "--device", "dev"}, "400 E: package refused: special file entry"},
        {{Member("block.m3u8", "#EXTM3U\r\n")}, "400 E: package refused: no Events.sdl"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Post(Zip(row.Specs)), row.Reply) << row.Specs.join(' ').toStdString();
        EXPECT_EQ(EventFiles(), before);
        EXPECT_EQ(Folders(), QStringList{"AdsRemote01"});
        EXPECT_FALSE(QFileInfo::exists(Prog + "Temp/x"));
    }
    const QString good = Package(true, "c");
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(Post(good, "wrong"), "400 E: Incorrect password");
    EXPECT_GE(t.elapsed(), 200);
    EXPECT_EQ(Post(good, kUploadPassword, 2), "400 E: Incorrect type");
    EXPECT_EQ(EventFiles(), before);
    EXPECT_TRUE(QFileInfo::exists(second + "tag-b.txt"));

    // Two uploads at once both complete, one after the other: the later one's events stand
    // and its folder holds only its own files.
    const QString d = Package(true, "d"), e = Package(true, "e");
    auto first = std::async(std::launch::async, [&] { return Post(d); });
    const QString later = Post(e);
    EXPECT_EQ(first.get(), Page);
    EXPECT_EQ(later, Page);
    list = Schedule();
    const QStringList folders = Folders();
    ASSERT_EQ(folders.size(), 1) << folders.join(' ').toStdString();
    const QString last = Prog + "Temp/" + folders.first() + "/";
    EXPECT_TRUE(list.contains(last + "block1.M3U8")) << list.toStdString();
    const QStringList tags = QDir(last).entryList({"tag-*.txt"}, QDir::Files);
    EXPECT_EQ(tags.size(), 1) << tags.join(' ').toStdString();
}

// A package that comes while a spot of the previous one plays unpacks beside it, and the
// spot's folder stays until nothing uses it.
TEST_F(RemoteUploadE2E, APlayingSpotKeepsItsPackageFolder)
{
    MakeSpot(10);
    // A long track plays from the start, so that no track ends between the spot's
    // insertion and "next" however slow the start-up (the six short tones may all have
    // played by then); short ones follow the spot.
    QByteArray m3u = "#EXTM3U\n" + ProgramRun::MakeTone(Tmp.path(), 7, "wav", 300).toUtf8() + "\n";
    for (int i = 8; i <= 10; ++i)
        m3u += MakeTone(i).toUtf8() + "\n";
    TestUtil::WriteFile(Prog + "Profile/Default_0.m3u", m3u);
    StartProgram();
    ASSERT_EQ(Post(Package(true, "a")), Page);
    const QString spot = Prog + "Temp/AdsRemote/spot1.mp3";
    ASSERT_EQ(Query("action=inserttrack&filename=" + QUrl::toPercentEncoding(spot)), "200 OK");
    ASSERT_EQ(Query("cmd=next"), "200 OK");
    QString info;
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] { return (info = Query("action=playbackinfo")).section("</CurrentTrack>", 0, 0).contains(spot); }, 20000))
        << info.toStdString();

    ASSERT_EQ(Post(Package(false, "b")), Page);
    EXPECT_EQ(Folders(), (QStringList{"AdsRemote", "AdsRemote01"}));
    EXPECT_TRUE(QFileInfo::exists(spot));
    EXPECT_TRUE(Schedule().contains(Prog + "Temp/AdsRemote01/block1.M3U8"));

    // After the spot, a package that nothing uses goes with the next import, and the spot's
    // folder too once its engine has let the file go.
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] { return !Query("action=playbackinfo").section("</CurrentTrack>", 0, 0).contains(spot); }, 30000));
    ASSERT_EQ(Post(Package(true, "c")), Page);
    EXPECT_FALSE(Folders().contains("AdsRemote01"));
    const QString d = Package(true, "d");
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return Post(d) == Page && Folders().size() == 1; }, 20000))
        << Folders().join(' ').toStdString();
    ASSERT_EQ(Folders().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(Prog + "Temp/" + Folders().first() + "/tag-d.txt"));
}
