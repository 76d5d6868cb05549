// The remote broadcast output actions over the process's player settings and player.ini on disk.
#include "sv_remote_test_fixture.h"

#include "foundation/com_broadcast.h"
#include "foundation/com_settings.h"
#include "foundation/sv_services.h"
#include "broadcast/sv_stats.h"
#include "platform/db/db.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <thread>

namespace {

// Stands in for the broadcast services and notes which outputs were asked to start, without
// connecting anywhere. The list is guarded by a mutex because requests may be served on another
// thread than the test's. TakeStarts empties the list as it returns it, so each check sees just
// the starts since the previous one.
class TRecordingBroadcast : public TBroadcastServices
{
public:
    int32_t GetTotalListeners() override { return 0; }
    void StartBroadcastOutput(int32_t AIndex) override
    {
        std::lock_guard g(Lock);
        Starts << AIndex;
    }
    QList<int> TakeStarts()
    {
        std::lock_guard g(Lock);
        return std::exchange(Starts, {});
    }
    std::mutex Lock;
    QList<int> Starts;
};

// Runs the encoder actions against the process-wide player settings, with player.ini in a
// temporary folder. Tests look at the reply, the outputs in memory, the bytes of the file and the
// starts noted by Broadcast, since a change may be stored and saved without a restart.
class RemoteEncoders : public TRemoteServerTest
{
protected:
    void SetUp() override
    {
        TRemoteServerTest::SetUp();
        ASSERT_TRUE(Tmp.isValid());
        SetDataFolder(Tmp.path() + QLatin1Char('/'));
        // Read replaces the settings with those of the new data folder, so the port and password
        // set up by the base fixture are kept aside and put back. Otherwise the requests would not
        // match the server.
        const int port = PlayerIni()->RemotePort;
        const QString pass = PlayerIni()->RemotePassword;
        PlayerIni()->Read();
        ASSERT_TRUE(PlayerIni()->ReadSuccessful());
        PlayerIni()->RemotePort = port;
        PlayerIni()->RemotePassword = pass;
        AddOutput("http://127.0.0.1:8000/live.mp3", "Studio A", "hackme", "admin-secret");
        AddOutput("http://127.0.0.1:8000/backup.mp3", "", "", "");
        // Saved once here so that the file already holds both outputs and later comparisons of its
        // bytes mean something.
        PlayerIni()->Save();
        InstallServices<TBroadcastServices>(&Broadcast);
        Start();
    }
    void TearDown() override
    {
        // Broadcast is a member of the fixture, so its registration must not outlive it.
        InstallServices<TBroadcastServices>(nullptr);
        TRemoteServerTest::TearDown();
    }
    static void AddOutput(const QString& AServer, const QString& AName, const QString& APass, const QString& AStat)
    {
        TBroadcastLock lock;
        TBroadcastOutput* o = PlayerIni()->BOutputs->Add();
        o->sServer = AServer;
        o->sDisplayName = AName;
        o->sPassword = APass;
        o->sAdminPassword = AStat;
        o->iFormat = 0;
        o->iBitrate = 128;
        o->iSampleRate = 44100;
        o->iChannels = 2;
    }
    std::string Do(const std::string& AQuery) { return Get("/?pass=top+secret&" + AQuery).Body; }
    // AExtra goes into the query as it stands and may hold several parameters, such as
    // "id=99&limit=2"; the XML is escaped because of its quotes, blanks and "&".
    std::string Set(const std::string& AExtra, const QString& AData)
    {
        return Do("action=setencoder&" + AExtra + "&data=" + QUrl::toPercentEncoding(AData).toStdString());
    }
    // The index is not checked, and it refers to the current order: after output 0 is deleted,
    // Out(0) is the former output 1.
    static TBroadcastOutput& Out(int AIndex) { return *(*PlayerIni()->BOutputs)[AIndex]; }
    static int Count() { return PlayerIni()->BOutputs->Count(); }
    // Gives an empty array when the file cannot be opened, so a test comparing two readings should
    // first make sure that one is not empty.
    QByteArray IniBytes()
    {
        QFile f(TPlayerIni::FileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir Tmp;
    TRecordingBroadcast Broadcast;
};

} // namespace

// A stored password shows as eight asterisks and a missing one as an empty text, so a client can
// tell the two apart. An unknown or absent id yields nothing but the byte order mark.
TEST_F(RemoteEncoders, GetEncoderNeverSendsAPassword)
{
    const TRemoteExchange x = Get("/?pass=top+secret&action=getencoder&id=0");
    EXPECT_EQ(x.Field("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(x.Body, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                      "<Encoder Server=\"http://127.0.0.1:8000/live.mp3\" Password=\"********\" Public=\"False\" "
                      "Format=\"0\" Bitrate=\"128\" Encoding=\"0\" SampleRate=\"44100\" Channels=\"2\" "
                      "StatPassword=\"********\" DisplayName=\"Studio A\" Enabled=\"False\" "
                      "UseStatsRelay=\"False\"></Encoder>\r\n");
    EXPECT_EQ(x.Body.find("hackme"), std::string::npos);
    EXPECT_EQ(x.Body.find("admin-secret"), std::string::npos);
    EXPECT_NE(Do("action=getencoder&id=1").find("Password=\"\" "), std::string::npos); // none set: empty
    EXPECT_EQ(Do("action=getencoder&id=2"), "\xEF\xBB\xBF");
    EXPECT_EQ(Do("action=getencoder"), "\xEF\xBB\xBF");
}

TEST_F(RemoteEncoders, RoundTripKeepsPasswordsAndDoesNotRestart)
{
    std::string doc = Do("action=getencoder&id=0");
    // Cuts off the byte order mark and XML declaration, leaving the element as a client would send
    // it back.
    doc = doc.substr(doc.find("<Encoder"));
    // The asterisks come back as the passwords here. With the server unchanged they mean "keep
    // what is stored" and are not saved as text.
    EXPECT_EQ(Set("id=0", QString::fromStdString(doc)), "OK");
    EXPECT_EQ(Out(0).sPassword, "hackme");
    EXPECT_EQ(Out(0).sAdminPassword, "admin-secret");
    EXPECT_TRUE(Broadcast.TakeStarts().isEmpty());
    // A display name alone: stored and saved, no restart; what is left out stays.
    EXPECT_EQ(Set("id=0", "<Encoder DisplayName=\"Studio B\"/>"), "OK");
    EXPECT_EQ(Out(0).sDisplayName, "Studio B");
    EXPECT_EQ(Out(0).sServer, "http://127.0.0.1:8000/live.mp3");
    EXPECT_EQ(Out(0).sPassword, "hackme");
    EXPECT_TRUE(IniBytes().contains("Studio B"));
    EXPECT_TRUE(Broadcast.TakeStarts().isEmpty());
    // A new server keeps no stored secret: each is given again (or cleared), never left to follow it.
    EXPECT_EQ(Set("id=0", "<Encoder Server=\"http://127.0.0.1:8000/second.mp3\" StatPassword=\"\"/>"),
              "E102: incorrect parameter: Password");
    // The asterisks do not count as giving the password again once the server differs. The refusal
    // applies to the whole request, so the server address stays as well.
    EXPECT_EQ(Set("id=0", "<Encoder Server=\"http://127.0.0.1:8000/second.mp3\" Password=\"********\" "
                          "StatPassword=\"\"/>"),
              "E102: incorrect parameter: Password");
    EXPECT_EQ(Out(0).sServer, "http://127.0.0.1:8000/live.mp3");
    EXPECT_TRUE(Broadcast.TakeStarts().isEmpty());
    // A new server restarts the output; an empty attribute clears a text.
    EXPECT_EQ(Set("id=0", "<Encoder Server=\"http://127.0.0.1:8000/second.mp3\" Password=\"new\" StatPassword=\"\"/>"),
              "OK");
    EXPECT_EQ(Broadcast.TakeStarts(), QList<int>{0});
    EXPECT_EQ(Out(0).sAdminPassword, "");
    EXPECT_TRUE(IniBytes().contains("second.mp3"));
}

TEST_F(RemoteEncoders, PublicAndEnabledAreTrueOnlyForTrue)
{
    EXPECT_EQ(Set("id=1", "<Encoder Public=\"true\"/>"), "OK");
    EXPECT_TRUE(Out(1).bPublic);
    EXPECT_EQ(Broadcast.TakeStarts(), QList<int>{1});
    // The value "1" counts as false, which turns Public off again and causes the one start found
    // at the end of the test.
    EXPECT_EQ(Set("id=1", "<Encoder Public=\"1\"/>"), "OK");
    EXPECT_FALSE(Out(1).bPublic);
    // A number that cannot be read is skipped while the other attributes are applied and the reply
    // stays OK.
    EXPECT_EQ(Set("id=1", "<Encoder Bitrate=\"fast\" Encoding=\"2\" UseStatsRelay=\"True\"/>"), "OK");
    EXPECT_EQ(Out(1).iBitrate, 128); // malformed: kept
    EXPECT_EQ(Out(1).iEncoding, 2);
    EXPECT_TRUE(Out(1).bUseRelay);
    EXPECT_EQ(Broadcast.TakeStarts(), QList<int>{1}); // only the change of Public counted
}

// An addition needs fewer outputs than the limit: with 1 output and limit=2 it passes, with 2 it
// is refused. A missing id, -1 and an unknown id such as 99 all add, so the limit holds for them
// too, while an existing id changes an output even when the list is already over the limit.
TEST_F(RemoteEncoders, LimitCountsEveryAddition)
{
    struct TRow
    {
        int Outputs;
        const char* Query;
        const char* Reply;
        int After;
    } rows[] = {
        {2, "limit=2", "Limit reached", 2},
        {1, "limit=2", "OK", 2},
        {2, "id=99&limit=2", "Limit reached", 2},
        {2, "id=99", "OK", 3},
        {2, "id=-1&limit=3", "OK", 3},
        {2, "id=1&limit=1", "OK", 2}, // a change, not an addition
    };
    for (const auto& row : rows) {
        {
            // Brings the list to the row's starting size whatever the previous row left. The inner
            // block ends the lock before the request is sent, so that it is not held while the
            // server works on the outputs.
            TBroadcastLock lock;
            while (Count() > row.Outputs)
                PlayerIni()->BOutputs->Delete(Count() - 1);
            while (Count() < row.Outputs)
                PlayerIni()->BOutputs->Add();
        }
        EXPECT_EQ(Set(row.Query, "<Encoder DisplayName=\"New\"/>"), row.Reply) << row.Query;
        EXPECT_EQ(Count(), row.After) << row.Query;
    }
}

TEST_F(RemoteEncoders, MalformedDataChangesAndSavesNothing)
{
    const QByteArray before = IniBytes();
    ASSERT_FALSE(before.isEmpty());
    // The first text begins with a complete element and breaks off afterwards, so it shows that
    // the data is read to its end before anything is applied. The second declares an entity of its
    // own and is refused.
    for (const char* data : {"<Encoder DisplayName=\"x\"/><Encoder", "<!DOCTYPE x [<!ENTITY e \"y\">]><Encoder Server=\"&e;\"/>"})
        EXPECT_EQ(Set("id=0", data), "E102: incorrect parameter") << data;
    // Well-formed data without an Encoder element is accepted but has no effect, not even a save
    // that would alter the file.
    EXPECT_EQ(Set("id=0", "<Other/>"), "OK");
    EXPECT_EQ(IniBytes(), before);
    EXPECT_EQ(Out(0).sDisplayName, "Studio A");
    EXPECT_EQ(Count(), 2);
}

TEST_F(RemoteEncoders, DeleteSavesWithoutTheOutputThenDropsItsStatistics)
{
    Tdm_stats stats;
    stats.Start();
    SetDmStats(&stats);
    // The identifiers are copied before the deletion, because afterwards index 0 means the other
    // output.
    const QString gone = Out(0).EncoderID, kept = Out(1).EncoderID;
    // A connection of the test's own to the statistics database, used to add one row for each
    // output and to count what is left.
    TDbConnectParams p;
    p.Database = Tmp.filePath("EncoderStats.db");
    auto db = TDbConnection::Create(p);
    db->Open();
    for (const QString& eid : {gone, kept})
        db->ExecSQL("INSERT INTO stats (eid, listeners, date, hour, minute) VALUES (:e, 3, 46000, 10, 5)", {{"e", eid}});
    const auto rows = [&](const QString& AEid) {
        return db->OpenSQL("SELECT COUNT(*) FROM stats WHERE eid=:e", {{"e", AEid}}).Value(0, 0).toInt();
    };

    // An id that does not exist answers OK and deletes nothing.
    EXPECT_EQ(Do("action=deleteencoder&id=5"), "OK");
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(Do("action=deleteencoder&id=0"), "OK");
    ASSERT_EQ(Count(), 1);
    EXPECT_EQ(Out(0).sServer, "http://127.0.0.1:8000/backup.mp3");
    EXPECT_FALSE(IniBytes().contains("live.mp3"));
    EXPECT_TRUE(IniBytes().contains("backup.mp3"));
    // The rows may vanish some time after the reply, so they are polled for. The other output's
    // row is counted afterwards, when a deletion that reached too far would show.
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return rows(gone) == 0; }));
    EXPECT_EQ(rows(kept), 1);
    // Unregistered before it stops, since stats is a local object that ends with this test.
    SetDmStats(nullptr);
    stats.Stop();
}

// An enabled output without a connection is "idle" and shows its error with the angle brackets
// escaped for XML. An output that is off hides its error, and one without a display name goes by
// its server address.
TEST_F(RemoteEncoders, StatusNamesAndErrors)
{
    {
        TBroadcastLock lock;
        PlayerIni()->bEnableBroadcast = true;
        Out(0).bEnabled = true;
        Out(0).ConnectError = "Server refused <password>";
        Out(1).ConnectError = "not shown: the output is off";
    }
    const TRemoteExchange x = Get("/?pass=top+secret&action=encoderstatus");
    EXPECT_EQ(x.Body, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Encoders>\r\n"
                      "<Encoder index=\"0\" status=\"idle\" error=\"Server refused &lt;password&gt;\" "
                      "name=\"Studio A\" />\r\n"
                      "<Encoder index=\"1\" status=\"off\" error=\"\" name=\"http://127.0.0.1:8000/backup.mp3\" />\r\n"
                      "</Encoders>\r\n");
}

TEST_F(RemoteEncoders, ConcurrentChangesLeaveAConsistentFile)
{
    std::vector<std::thread> clients;
    std::atomic<int> done{0};
    // Clients 2, 5 and 8 delete the ids 0, 1 and 0, and the other seven add an output. The final
    // count depends on the order: usually 2 + 7 - 3 = 6, but if the deletions come first, one
    // finds nothing to delete and 7 remain. The test therefore compares file and memory and
    // expects no fixed number.
    for (int i = 0; i < 10; ++i)
        clients.emplace_back([&, i] {
            const std::string q =
                i % 3 == 2 ? "action=deleteencoder&id=" + std::to_string(i % 2)
                           : "action=setencoder&id=-1&data=" +
                                 QUrl::toPercentEncoding(QStringLiteral("<Encoder DisplayName=\"C%1\"/>").arg(i))
                                     .toStdString();
            RemoteExchangeHere(Port(), RemoteGet(Port(), "/?pass=top+secret&" + q));
            ++done;
        });
    // Events are pumped until all clients have their replies, and only then are the threads
    // joined; joining at once would block this thread while requests may still need its event
    // loop.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return done == 10; }, 30000));
    for (auto& t : clients)
        t.join();
    // The file on disk holds exactly the outputs in memory.
    TPlayerIni reread;
    // A second settings object reads the same file, so what is compared is what was saved and not
    // the shared object in memory.
    reread.Read();
    ASSERT_TRUE(reread.ReadSuccessful());
    TBroadcastLock lock;
    ASSERT_EQ(reread.BOutputs->Count(), Count());
    for (int i = 0; i < Count(); ++i)
        EXPECT_EQ((*reread.BOutputs)[i]->sDisplayName, Out(i).sDisplayName) << i;
}
