// The remote-control server of the real selvantro under attack: bodies that cost nothing
// before the password, paths outside the station's folders, secrets kept to their server,
// and requests that overflow or misuse the protocol. One program serves the whole suite.
#include "program_e2e_fixture.h"

#include "remote_client.h"
#include "library/db_sqlite.h"
#include "support/test_util.h"

#include <QElapsedTimer>
#include <QUrl>

#include <sys/socket.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

constexpr char kAttackPassword[] = "attack secret";

// Resident memory of a process in KiB, or -1.
long AttackRssKiB(pid_t APid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(APid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

std::string AttackPost(int APort, const std::string& ATarget, const std::string& ABody, const std::string& AExtra = {})
{
    return "POST " + ATarget + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(APort) +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(ABody.size()) +
           "\r\n" + AExtra + "\r\n" + ABody;
}

std::string AttackEnc(const QString& AText)
{
    return QUrl::toPercentEncoding(AText).toStdString();
}

class RemoteAttackE2E : public ::testing::Test
{
protected:
    // The program, its folders and port, shared by the suite's tests.
    struct TShared
    {
        QTemporaryDir Tmp;
        QString Prog, Outside, Extra, Shows, Lib;
        int Port = 0;
        std::unique_ptr<QProcess> Proc;
    };
    static inline TShared* S = nullptr;

    static void SetUpTestSuite()
    {
        S = new TShared;
        ASSERT_TRUE(S->Tmp.isValid());
        S->Prog = S->Tmp.path() + "/prog/";
        S->Outside = S->Tmp.path() + "/outside/";
        S->Extra = S->Tmp.path() + "/extra/";
        S->Shows = S->Tmp.path() + "/shows/"; // the open playlist's folder
        S->Lib = S->Tmp.path() + "/lib/";     // the library's
        for (const QString& folder : {S->Outside, S->Extra, S->Shows, S->Lib, S->Tmp.path() + "/lib2/"})
            QDir().mkpath(folder);
        QDir().mkpath(S->Prog + "Music");
        ASSERT_TRUE(TestUtil::MakeProgramFolder(S->Prog, {"selvantro", "libselvantro_taglib.so"}));
        TestUtil::WriteFile(S->Prog + "system.ini", TestUtil::NoSoundSystemIni());
        TestUtil::WriteFile(S->Prog + "autoexec.ini", ("startplaylist\r\nmakelibrary lib|" + S->Lib + "\r\n").toUtf8());
        QByteArray m3u = "#EXTM3U\n";
        for (int i = 1; i <= 3; ++i)
            m3u += ProgramRun::MakeTone(S->Prog + "Music", i, "wav", 120).toUtf8() + "\n";
        TestUtil::WriteFile(S->Prog + "Profile/Default_0.m3u", m3u);
        TestUtil::WriteFile(S->Shows + "show.m3u8", m3u);
        for (const QString& folder : {S->Shows, S->Lib, S->Tmp.path() + "/lib2/"})
            ProgramRun::MakeTone(folder, 1, "wav", 1);
        ProgramRun::MakeTone(S->Outside, 1, "wav", 1);
        ProgramRun::MakeTone(S->Extra, 1, "wav", 1);
        TestUtil::WriteFile(S->Outside + "x.prf", "object TProfile\r\nend\r\n");
        TestUtil::WriteFile(S->Outside + "x.sdl", "");
        TestUtil::WriteFile(S->Outside + "notes.txt", "text");
        {
            // A library whose one track lies in Lib.
            TdmSQLite db;
            db.Connect(S->Tmp.path() + "/tracks.db");
            int32_t id = -1;
            ASSERT_TRUE(db.LibraryCreate("lib", id));
            ASSERT_TRUE(db.LibraryAddTrack(id, 1, S->Lib + "tone1.wav"));
        }
        S->Port = RemoteFreePort();
        TestUtil::WriteFile(S->Prog + "player.ini", QStringLiteral("object TPlayerIni\r\n"
                                                                   "  RemoteEnable = True\r\n"
                                                                   "  RemotePort = %1\r\n"
                                                                   "  RemotePassword = '%2'\r\n"
                                                                   "  RemoteAllowedFolders = '%3'\r\n"
                                                                   "end\r\n")
                                                        .arg(S->Port)
                                                        .arg(kAttackPassword, S->Extra)
                                                        .toUtf8());
        S->Proc = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", S->Tmp.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        S->Proc->setProcessEnvironment(env);
        S->Proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        S->Proc->start(S->Prog + "selvantro", QStringList{"list", S->Shows + "show.m3u8"});
        ASSERT_TRUE(S->Proc->waitForStarted(10000));
        ASSERT_TRUE(TestUtil::WaitUntil(
            [] { return TestUtil::ReadFile(S->Prog + "startuplog.txt").contains("All done"); }, kStartMs));
        ASSERT_TRUE(TestUtil::WaitUntil([] { return Ask("action=status").Status == 200; }, kStartMs));
    }
    static void TearDownTestSuite()
    {
        if (S->Proc && S->Proc->state() != QProcess::NotRunning) {
            S->Proc->kill();
            S->Proc->waitForFinished(5000);
        }
        delete S;
        S = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(S && S->Proc && S->Proc->state() == QProcess::Running); }

    static pid_t Pid() { return pid_t(S->Proc->processId()); }
    // A GET with the password first, from AFrom.
    static TRemoteExchange Ask(const std::string& AQuery, const char* AFrom = "127.0.0.1")
    {
        return RemoteExchangeHere(S->Port, RemoteGet(S->Port, "/?pass=" + AttackEnc(kAttackPassword) + "&" + AQuery), AFrom);
    }
    static std::string Body(const std::string& AQuery) { return Ask(AQuery).Body; }
    static QStringList FilesOf(const QString& AFolder) { return QDir(AFolder).entryList(QDir::Files); }
};

} // namespace

// A body of millions of empty items with a wrong password is answered without building them,
// the bodies of all connections together are bounded, and the memory goes back.
TEST_F(RemoteAttackE2E, BodiesCostNothingBeforeThePassword)
{
    const long before = AttackRssKiB(Pid());
    ASSERT_GT(before, 0);
    std::string many(4 * 1024 * 1024 - 64, '&');
    for (size_t i = 0; i < many.size(); i += 2)
        many[i] = 'a';
    const std::string wrong = "pass=wrong&" + many.substr(0, many.size() - 16);
    std::atomic<bool> done{false};
    std::atomic<long> peak{before};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), AttackRssKiB(Pid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::vector<std::future<TRemoteExchange>> attacks;
    for (int i = 0; i < 6; ++i) {
        const std::string from = "127.0.0." + std::to_string(20 + i);
        attacks.push_back(std::async(std::launch::async, [&, from] {
            return RemoteExchangeHere(S->Port, AttackPost(S->Port, "/", wrong), from.c_str());
        }));
    }
    for (auto& a : attacks) {
        const TRemoteExchange r = a.get();
        EXPECT_EQ(r.Body, "E001: Wrong password") << r.Head;
    }
    done = true;
    sampler.join();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's quarantine and shadow memory: the program's size says nothing here.
    (void)before;
#else
    EXPECT_LT(peak - before, 150 * 1024) << "before " << before << " KiB, peak " << peak << " KiB";
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return AttackRssKiB(Pid()) - before < 48 * 1024; }, 10000))
        << "before " << before << " KiB, after " << AttackRssKiB(Pid()) << " KiB";
#endif

    // With the right password, more items than a request may hold: 413 without work.
    const TRemoteExchange big =
        RemoteExchangeHere(S->Port, AttackPost(S->Port, "/", "pass=" + AttackEnc(kAttackPassword) + "&action=status&" + many));
    EXPECT_EQ(big.Status, 413) << big.Head;
    EXPECT_EQ(big.Body, "E: Request too large");

    // Bodies held open by many connections: past the budget of all of them, 413 at once.
    std::vector<int> held;
    const std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Content-Length: 4194304\r\n\r\n";
    for (int i = 0; i < 8; ++i) {
        const int fd = RemoteConnect(S->Port, ("127.0.0." + std::to_string(40 + i)).c_str());
        ASSERT_GE(fd, 0);
        std::string all = head + std::string(4194304 - 1, 'a');
        size_t sent = 0;
        while (sent < all.size()) {
            const ssize_t n = ::send(fd, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            sent += size_t(n);
        }
        held.push_back(fd);
    }
    const TRemoteExchange over =
        RemoteExchangeHere(S->Port, AttackPost(S->Port, "/", "pass=" + AttackEnc(kAttackPassword) + "&" + many), "127.0.0.60");
    EXPECT_EQ(over.Status, 413) << over.Head;
    EXPECT_LT(over.Took.count(), 5000);
    for (int fd : held)
        ::close(fd);
    EXPECT_EQ(Body("action=probe"), "E005: Unknown action");
}

// Paths from outside: only the station's folders and the setting's, a playable file where a
// track is meant; the interpreter's refusals reach the answer; a NUL never cuts a name.
TEST_F(RemoteAttackE2E, PathsOutsideTheStationAreRefused)
{
    const std::string e006 = "E006: Path not allowed";
    const QString outside = S->Outside;
    struct TRow
    {
        std::string Query, Answer;
    } rows[] = {
        {"cmd=" + AttackEnc("load " + outside + "x.prf"), e006},
        {"cmd=" + AttackEnc("load " + outside + "x.sdl"), e006},
        {"cmd=" + AttackEnc("profile ../x"), e006},
        {"cmd=" + AttackEnc("createbackup " + outside + "bk.zip"), e006},
        {"cmd=" + AttackEnc("makelibrary <bpm>out|" + S->Extra + "|" + outside), e006},
        {"action=inserttrack&filename=%2Fetc%2Fshadow", e006},
        {"action=inserttrack&filename=" + AttackEnc(outside + "tone1.wav"), e006},
        {"action=inserttrack&filename=" + AttackEnc(S->Prog + "player.ini"), "E102: incorrect parameter"},
        {"action=writetag&fn=" + AttackEnc(outside + "missing.mp3") + "&data=x", e006},
        {"action=writetag&fn=" + AttackEnc(outside + "notes.txt") + "&data=x", e006},
        {"action=writetag&fn=" + AttackEnc(S->Prog + "missing.mp3") + "&data=x", "Error: not a playable file"},
        {"action=writetag&fn=" + AttackEnc(S->Prog + "player.ini") + "&data=x", "Error: not a playable file"},
        {"action=readtag&fn=%2Fetc%2Fpasswd%00.flac", e006},
        {"action=songrequest&filename=%2Fetc%2Fpasswd%00.mp3", e006},
        {"action=readtag&fn=" + AttackEnc(S->Prog + "Music/tone1.wav") + "%00.flac", e006},
        {"cmd=" + AttackEnc("load " + outside + "x.m3u") + "%00", "E002: Invalid command"},
        // Inside: the data folder and the setting's folder.
        {"action=inserttrack&pos=-1&filename=" + AttackEnc(S->Prog + "Music/tone2.wav"), "OK"},
        {"action=inserttrack&pos=-1&filename=" + AttackEnc(S->Extra + "tone1.wav"), "OK"},
        {"action=inserttrack&pos=-1&filename=" + AttackEnc(S->Extra + "../outside/tone1.wav"), e006},
        {"cmd=" + AttackEnc("createbackup bk.zip"), "OK"},
    };
    for (const TRow& row : rows)
        EXPECT_EQ(Body(row.Query), row.Answer) << row.Query;
    EXPECT_EQ(FilesOf(outside), (QStringList{"notes.txt", "tone1.wav", "x.prf", "x.sdl"}));
    EXPECT_FALSE(QFileInfo::exists(S->Prog + "Presets/Schedule/x.sdl"));
    EXPECT_TRUE(TestUtil::WaitUntil([] { return QFileInfo::exists(S->Prog + "Backup/bk.zip"); }, 30000));
    const std::string list = Body("action=getplaylist");
    EXPECT_NE(list.find("extra/tone1.wav"), std::string::npos) << list;
    EXPECT_EQ(list.find("outside/"), std::string::npos) << list;
}

// The folders of the open playlists and of the libraries are the station's too; a folder
// beside them, or one whose name only begins like theirs, is not.
TEST_F(RemoteAttackE2E, OpenPlaylistAndLibraryFoldersAreAllowed)
{
    const std::string e006 = "E006: Path not allowed";
    const std::string insert = "action=inserttrack&pos=-1&filename=";
    struct TRow
    {
        QString Path;
        std::string Answer;
    } rows[] = {
        {S->Shows + "tone1.wav", "OK"},
        {S->Lib + "tone1.wav", "OK"},
        {S->Tmp.path() + "/lib2/tone1.wav", e006},
        {S->Lib + "../outside/tone1.wav", e006},
        {S->Shows + "../outside/tone1.wav", e006},
    };
    for (const TRow& row : rows)
        EXPECT_EQ(Body(insert + AttackEnc(row.Path)), row.Answer) << row.Path.toStdString();
    EXPECT_EQ(Body("action=readtag&fn=" + AttackEnc(S->Tmp.path() + "/lib2/tone1.wav")), e006);
    // The interpreter's own check (on the main thread) knows the libraries' folders too.
    EXPECT_EQ(Body("cmd=" + AttackEnc("makelibrary again|" + S->Lib)), "OK");
    EXPECT_EQ(Body("cmd=" + AttackEnc("makelibrary again|" + S->Tmp.path() + "/lib2/")), e006);
}

// A masked secret is sent back only for the server it belongs to; texts that become request
// lines or header fields take no control character.
TEST_F(RemoteAttackE2E, AMaskedSecretStaysWithItsServer)
{
    const auto set = [](const QString& AXml) {
        return Body("action=setencoder&id=-1&data=" + AttackEnc(AXml));
    };
    ASSERT_EQ(set("<Encoder Server=\"icecast://127.0.0.1:1/a\" Password=\"p1\" StatPassword=\"s1\" Enabled=\"False\"/>"),
              "OK");
    EXPECT_EQ(Body("action=setencoder&id=0&data=" +
                   AttackEnc("<Encoder Server=\"icecast://127.0.0.1:2/b\" Password=\"********\" StatPassword=\"s2\"/>")),
              "E102: incorrect parameter: Password");
    EXPECT_EQ(Body("action=setencoder&id=0&data=" + AttackEnc("<Encoder Server=\"icecast://127.0.0.1:2/b\" Password=\"p2\"/>")),
              "E102: incorrect parameter: StatPassword");
    EXPECT_EQ(Body("action=setencoder&id=0&data=" + AttackEnc("<Encoder DisplayName=\"a&#13;&#10;X-Evil: 1\"/>")),
              "E102: incorrect parameter: DisplayName");
    std::string encoder = Body("action=getencoder&id=0");
    EXPECT_NE(encoder.find("Server=\"icecast://127.0.0.1:1/a\""), std::string::npos) << encoder;
    // The same server keeps its secrets; a new one with new secrets is taken.
    EXPECT_EQ(Body("action=setencoder&id=0&data=" +
                   AttackEnc("<Encoder Server=\"icecast://127.0.0.1:1/a\" Password=\"********\" DisplayName=\"d\"/>")),
              "OK");
    EXPECT_EQ(Body("action=setencoder&id=0&data=" +
                   AttackEnc("<Encoder Server=\"icecast://127.0.0.1:2/b\" Password=\"p2\" StatPassword=\"s2\"/>")),
              "OK");
    encoder = Body("action=getencoder&id=0");
    EXPECT_NE(encoder.find("Server=\"icecast://127.0.0.1:2/b\""), std::string::npos) << encoder;
    EXPECT_EQ(Body("action=deleteencoder&id=0"), "OK");
}

// Numbers at the edge of the range and a client's errors answer with a 4xx status.
TEST_F(RemoteAttackE2E, ClientErrorsAre4xx)
{
    for (const char* q : {"action=getplaylist&from=-2147483648", "action=getplaylist&from=-5"}) {
        const TRemoteExchange r = Ask(q);
        EXPECT_EQ(r.Status, 400) << q;
        EXPECT_EQ(r.Body, "position out of range") << q;
    }
    for (const char* q : {"action=delete&pos=-2147483648", "action=move&pos1=-2147483648&pos2=1",
                          "action=setnexttrack&pos=-2147483648", "action=trackinfo&pos=-2147483648"})
        EXPECT_EQ(Ask(q).Status, 200) << q;
    EXPECT_EQ(Ask("action=status&x=%4").Status, 400);
}

// HEAD answers as GET would and changes nothing; transfer codings the server does not do are
// refused before the request runs; a client that expects "100 Continue" gets it at once.
TEST_F(RemoteAttackE2E, ProtocolMisuse)
{
    const auto count = [] {
        const std::string list = Body("action=getplaylist");
        size_t n = 0;
        for (size_t at = list.find("<TRACK"); at != std::string::npos; at = list.find("<TRACK", at + 1))
            ++n;
        return n;
    };
    const size_t before = count();
    const std::string insert =
        "/?pass=" + AttackEnc(kAttackPassword) + "&action=inserttrack&pos=-1&filename=" + AttackEnc(S->Prog + "Music/tone1.wav");
    const TRemoteExchange head = RemoteExchangeHere(S->Port, RemoteGet(S->Port, insert, {}, "HEAD"));
    EXPECT_EQ(head.Status, 200) << head.Head;
    EXPECT_TRUE(head.Body.empty());
    EXPECT_EQ(RemoteExchangeHere(S->Port, RemoteGet(S->Port, "/?pass=" + AttackEnc(kAttackPassword) + "&cmd=clearplaylist", {},
                                                    "HEAD"))
                  .Status,
              200);
    EXPECT_EQ(count(), before);

    struct TRow
    {
        std::string Coding;
        int Status;
    } rows[] = {{"gzip, chunked", 501}, {"xchunked", 501}, {"chunked, chunked", 400}, {"chunked,", 400}};
    const std::string query = "/?pass=" + AttackEnc(kAttackPassword) + "&action=inserttrack&pos=-1&filename=" +
                              AttackEnc(S->Prog + "Music/tone1.wav");
    for (const TRow& row : rows) {
        const std::string req = "POST " + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                "application/x-www-form-urlencoded\r\nTransfer-Encoding: " +
                                row.Coding + "\r\n\r\n0\r\n\r\n";
        EXPECT_EQ(RemoteExchangeHere(S->Port, req).Status, row.Status) << row.Coding;
    }
    EXPECT_EQ(count(), before);

    // "100 Continue" once the password in the query has passed; the body then runs.
    const int fd = RemoteConnect(S->Port);
    ASSERT_GE(fd, 0);
    const std::string body = "action=status";
    const std::string req = "POST /?pass=" + AttackEnc(kAttackPassword) +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                            "Expect: 100-continue\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n";
    ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));
    char buf[4096];
    const timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    EXPECT_EQ(std::string(buf, size_t(std::max<ssize_t>(n, 0))), "HTTP/1.1 100 Continue\r\n\r\n");
    ::send(fd, body.data(), body.size(), MSG_NOSIGNAL);
    std::string rest;
    const timeval longer{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &longer, sizeof longer);
    for (ssize_t k; (k = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        rest.append(buf, size_t(k));
    ::close(fd);
    EXPECT_NE(rest.find("<Player"), std::string::npos) << rest;
    // A wrong password in the query: the final answer at once, without the body.
    const std::string wrong = "POST /?pass=wrong HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                              "application/x-www-form-urlencoded\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n";
    EXPECT_EQ(RemoteExchangeHere(S->Port, wrong, "127.0.0.80").Body, "E001: Wrong password");

    // A chunked body whose last chunk comes a byte at a time.
    const int cfd = RemoteConnect(S->Port);
    ASSERT_GE(cfd, 0);
    const std::string chunked = "POST /?pass=" + AttackEnc(kAttackPassword) +
                                "&action=status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                "application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n";
    ASSERT_EQ(::send(cfd, chunked.data(), chunked.size(), MSG_NOSIGNAL), ssize_t(chunked.size()));
    for (char c : std::string("\r\n")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::send(cfd, &c, 1, MSG_NOSIGNAL);
    }
    rest.clear();
    ::setsockopt(cfd, SOL_SOCKET, SO_RCVTIMEO, &longer, sizeof longer);
    for (ssize_t k; (k = ::recv(cfd, buf, sizeof buf, 0)) > 0;)
        rest.append(buf, size_t(k));
    ::close(cfd);
    EXPECT_NE(rest.find("<Player"), std::string::npos) << rest;
}

// Idle connections of one address hold no more than its share: the operator from another
// address is answered at once.
TEST_F(RemoteAttackE2E, OneAddressCannotTakeEverySlot)
{
    std::vector<int> idle;
    for (int i = 0; i < 30; ++i) {
        const int fd = RemoteConnect(S->Port, i % 2 ? "127.0.0.9" : "127.0.0.10");
        if (fd >= 0) {
            ::send(fd, "G", 1, MSG_NOSIGNAL);
            idle.push_back(fd);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const TRemoteExchange r = RemoteExchangeHere(
        S->Port, RemoteGet(S->Port, "/?pass=" + AttackEnc(kAttackPassword) + "&action=status"), "127.0.0.11");
    EXPECT_EQ(r.Status, 200) << r.Head;
    EXPECT_LT(r.Took.count(), 2000);
    // Every slot taken by idle connections of a few addresses: the newcomer still gets one.
    for (int i = 0; i < 30; ++i) {
        const int fd = RemoteConnect(S->Port, ("127.0.0." + std::to_string(12 + i % 5)).c_str());
        if (fd >= 0) {
            ::send(fd, "G", 1, MSG_NOSIGNAL);
            idle.push_back(fd);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const TRemoteExchange op = Ask("action=status");
    EXPECT_EQ(op.Status, 200) << op.Head;
    EXPECT_LT(op.Took.count(), 2000);
    for (int fd : idle)
        ::close(fd);
}

// Guesses from ever new addresses raise everyone's delay; the operator, who has not failed,
// is answered at once; the log has a line for the burst, not one per address.
TEST_F(RemoteAttackE2E, GuessesOverManyAddressesAreHeldBack)
{
    std::atomic<int> guesses{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> guessers;
    for (int t = 0; t < 8; ++t)
        guessers.emplace_back([&, t] {
            for (int k = 0; !stop; ++k) {
                const std::string from = "127.0." + std::to_string(100 + t) + "." + std::to_string(1 + (k / 4) % 250);
                const TRemoteExchange r = RemoteExchangeHere(
                    S->Port, RemoteGet(S->Port, "/?pass=guess" + std::to_string(k) + "&action=status"), from.c_str());
                if (r.Body == "E001: Wrong password")
                    ++guesses;
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(5));
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(Ask("action=status").Status, 200);
    EXPECT_LT(t.elapsed(), 1000);
    stop = true;
    for (auto& g : guessers)
        g.join();
    // Without the limit over all peers each guess waits 200 ms: about 200 in these 5 s.
    EXPECT_LT(guesses.load(), 100);
    const QStringList log = ProgramRun::ProgramLog(S->Prog).filter("wrong password");
    EXPECT_LT(log.size(), 20) << log.join('\n').toStdString();
}
