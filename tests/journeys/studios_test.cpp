// Two studios of one station: two fresh installations on one MariaDB server, each
// building the same library at the same moment through its remote interface, then
// the server stopped and started again under them. The rows are read back from the
// server with its own client.
#include "journey_station.h"

#include "platform/db/mariadb_test_server.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QUrl>

#include <memory>

using namespace Journey;

namespace {

constexpr int KTracks = 24;
const QString KPassword = QStringLiteral("studio secret");

// One studio: its installation set up for the shared database and the remote interface.
struct TStudio
{
    TStation Station;
    int Port = 0;

    // AMusic: the folder the studios build their library from, which the remote interface must allow.
    bool SetUp(int ADbPort, const QString& AMusic)
    {
        if (!Station.Ok())
            return false;
        Port = TestUtil::FreePort();
        const QString db = QStringLiteral("  AdditionalInfoStorage = aiMySQL\r\n"
                                          "  MySqlHost = '127.0.0.1:%1'\r\n"
                                          "  MySqlUser = '%2'\r\n"
                                          "  MySqlPass = '%3'\r\n"
                                          "  MySqlDatabase = 'studios'\r\n")
                               .arg(ADbPort)
                               .arg(mariadb_test::User, mariadb_test::Password);
        TestUtil::WriteFile(Station.Folder() + QStringLiteral("system.ini"), TestUtil::NoSoundSystemIni(db.toUtf8()));
        TestUtil::WriteFile(Station.Folder() + QStringLiteral("player.ini"),
                            QStringLiteral("object TPlayerIni\r\n  RemoteEnable = True\r\n  RemotePort = %1\r\n"
                                           "  RemotePassword = '%2'\r\n  RemoteAllowedFolders = '%3'\r\nend\r\n")
                                .arg(Port)
                                .arg(KPassword, AMusic)
                                .toUtf8());
        return true;
    }

    // curl's reply to a request of the remote interface: status line, header fields, body.
    QString Remote(const QString& AQuery) const
    {
        QProcess c;
        c.start(QStringLiteral("curl"), {"-s", "-i", "--max-time", "20",
                                         QStringLiteral("http://127.0.0.1:%1/?pass=%2&%3")
                                             .arg(Port)
                                             .arg(QString::fromUtf8(QUrl::toPercentEncoding(KPassword)), AQuery)});
        c.waitForFinished(30000);
        return QString::fromUtf8(c.readAllStandardOutput());
    }

    // The program log's lines that hold AText (the log's quotes doubled, as CSV has them).
    int LogCount(QString AText) const
    {
        AText.replace(u'"', QStringLiteral("\"\""));
        int n = 0;
        for (const QString& line : Station.ProgramLog())
            n += line.contains(AText) ? 1 : 0;
        return n;
    }
};

QString Enc(const QString& AText)
{
    return QString::fromUtf8(QUrl::toPercentEncoding(AText));
}

// The answer of the server's own client to ASql on the studios' database, one row a line.
QString ServerQuery(int APort, const QString& ASql)
{
    QProcess c;
    c.start(QStringLiteral("mariadb"),
            {"--no-defaults", "-h127.0.0.1", QStringLiteral("-P%1").arg(APort), "-u" + mariadb_test::User,
             "-p" + mariadb_test::Password, "-N", "-B", "studios", "-e", ASql});
    c.waitForFinished(30000);
    return QString::fromUtf8(c.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(StudiosOnOneServer, BuildOneLibraryTogetherAndRideOutAServerRestart)
{
    ASSERT_TRUE(TDesktop::Get().Ok()) << TDesktop::Get().Error().toStdString();
    mariadb_test::TPrivateServer server;
    ASSERT_GT(server.Port(), 0) << server.Error().toStdString();
    TStudio studio[2];
    const QString musicFolder = studio[0].Station.Home() + QStringLiteral("/Music");
    for (TStudio& s : studio)
        ASSERT_TRUE(s.SetUp(server.Port(), musicFolder)) << "the build's installation could not be copied";
    const QString music = MakeMusicFolder(musicFolder, KTracks, 2);
    ASSERT_FALSE(music.isEmpty());

    for (TStudio& s : studio)
        ASSERT_TRUE(s.Station.Start());
    for (TStudio& s : studio)
        ASSERT_TRUE(
            TestUtil::WaitUntil([&] { return s.Remote("action=library&filename=Big").contains(" 200 "); }, 60000))
            << s.Station.Output().toStdString();

    // Both studios build the same new library at once.
    for (TStudio& s : studio)
        EXPECT_TRUE(s.Remote("cmd=" + Enc("makelibrary Big|" + music)).endsWith(QStringLiteral("OK")));
    for (TStudio& s : studio)
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return s.LogCount(QStringLiteral("makelibrary \"Big\"")) > 0; }, 120000))
            << s.Station.ProgramLog().join(u'\n').toStdString();
    for (TStudio& s : studio) {
        EXPECT_EQ(s.LogCount(QStringLiteral("makelibrary \"Big\" complete.")), 1)
            << s.Station.ProgramLog().join(u'\n').toStdString();
        EXPECT_EQ(s.LogCount(QStringLiteral("makelibrary \"Big\" failed")), 0);
    }
    // One library, every track once, each with its title and artist.
    EXPECT_EQ(ServerQuery(server.Port(), "SELECT count(*) FROM libraries WHERE name = 'Big'"), "1");
    const QString id = ServerQuery(server.Port(), "SELECT id FROM libraries WHERE name = 'Big'");
    ASSERT_FALSE(id.isEmpty());
    const QString rows = ServerQuery(
        server.Port(), QStringLiteral("SELECT count(*), count(DISTINCT L.fn), sum(I.title LIKE 'Title %' AND I.artist "
                                      "LIKE 'Artist %') FROM library_%1 L LEFT JOIN taginfo I ON I.track_id = "
                                      "L.track_id")
                           .arg(id));
    EXPECT_EQ(rows, QStringLiteral("%1\t%1\t%1").arg(KTracks));

    // The server goes away: a client can tell that from a library that does not exist.
    ASSERT_TRUE(server.Stop());
    EXPECT_TRUE(
        TestUtil::WaitUntil([&] { return studio[1].Remote("action=library&filename=Big").contains(" 503 "); }, 20000));
    EXPECT_TRUE(studio[1].Remote("action=library&filename=Nothing").contains(" 503 "));
    // Back: the library answers within seconds, whole, and each program log says both once.
    ASSERT_TRUE(server.Restart());
    for (TStudio& s : studio) {
        QString reply;
        EXPECT_TRUE(TestUtil::WaitUntil(
            [&] {
                return (reply = s.Remote("action=library&filename=Big")).count(QStringLiteral("<Track ")) == KTracks;
            },
            10000))
            << reply.left(400).toStdString();
        EXPECT_TRUE(s.Remote("action=library&filename=Nothing").contains(" 200 "));
        EXPECT_TRUE(TestUtil::WaitUntil(
            [&] { return s.LogCount(QStringLiteral("The track database answers again.")) == 1; }, 10000));
        EXPECT_EQ(s.LogCount(QStringLiteral("The track database does not answer")), 1)
            << s.Station.ProgramLog().join(u'\n').toStdString();
    }
}
