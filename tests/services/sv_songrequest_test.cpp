// Song requests: the list's rules on a test clock, the remote actions over real files, and
// the "Requested songs" window.
#include "sv_remote_target_fake.h"
#include "sv_remote_test_fixture.h"

#include "platform/sys/sys_msgbox.h"
#include "scheduler/sv_scheduler_links.h"
#include "services/frm_songrequest.h"
#include "services/sv_remote_services.h"
#include "support/test_tags.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <condition_variable>
#include <sys/stat.h>

using namespace TestUtil;

namespace {

constexpr int64_t Minute = 60000;

// The request list and the scheduler hooks are reached through static calls, not through a fixture
// member, so a test could leak state into the next one. The list is therefore cleared both before
// and after each test, and time comes from Now, which a test moves by hand.
class SongRequests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TSongRequest::Clear();
        // The lambda holds a pointer to this fixture, so TearDown has to replace it before the
        // object is destroyed.
        TSongRequest::SetTickSource([this] { return Now; });
    }
    void TearDown() override
    {
        TSongRequest::Clear();
        TSongRequest::SetTickSource({});
        SchedulerHooks() = TSchedulerHooks();
    }
    // Back-dates a request instead of waiting: with Now at 100 minutes, an age of 10 minutes gives
    // a tick of 90 minutes. The age must not exceed Now, or the unsigned tick would wrap to a huge
    // value.
    void Request(const QString& AFile, int64_t AAgeMs, const QString& AMsg = {})
    {
        TSongRequest::Add({AFile, AMsg, uint64_t(Now - AAgeMs)});
    }
    QStringList Files()
    {
        QStringList out;
        for (const auto& q : TSongRequest::Requests())
            out << q.FN;
        return out;
    }
    int64_t Now = 100 * Minute;
};

} // namespace

TEST_F(SongRequests, PlayRequestedSongTakesTheOldestOldEnough)
{
    InstallSongRequestHooks();
    EXPECT_FALSE(CanPlayRequestedSongHook("playrequestedsong 5")); // empty list
    EXPECT_TRUE(CanPlayRequestedSongHook("next"));
    EXPECT_TRUE(CanPlayRequestedSongHook("/music/a.mp3"));
    // The younger request goes in first, so a take that simply used the head of the list would
    // return the wrong file below.
    Request("/m/three.mp3", 3 * Minute);
    Request("/m/ten.mp3", 10 * Minute);
    EXPECT_TRUE(CanPlayRequestedSongHook("playrequestedsong 5"));
    // The oldest request is 10 minutes old, one short of the 11 asked for.
    EXPECT_FALSE(CanPlayRequestedSongHook("playrequestedsong 11"));
    EXPECT_TRUE(CanPlayRequestedSongHook("playrequestedsong x")); // not a number: 0 minutes
    // The interpreter's "playrequestedsong 5" takes it through the remote services.
    EXPECT_EQ(RemoteControlServices()->TakeRequestedSong(5 * Minute), "/m/ten.mp3");
    // Taking a song removes it. What remains is 3 minutes old, so the 5 minute check fails again
    // and the next take returns an empty string.
    EXPECT_FALSE(CanPlayRequestedSongHook("playrequestedsong 5"));
    EXPECT_EQ(RemoteControlServices()->TakeRequestedSong(5 * Minute), "");
    EXPECT_EQ(Files(), QStringList{"/m/three.mp3"});
    // A minimum age of 0 lets any request qualify, which drains the list.
    EXPECT_EQ(TSongRequest::TakeRequestedSong(0), "/m/three.mp3");
}

TEST_F(SongRequests, DuplicatesAreTheSameFileExactlyAndTheListIsCapped)
{
    EXPECT_EQ(TSongRequest::Add({"/m/song.mp3", "first", 1}), TSongRequest::arAdded);
    // The second request for the same path is rejected whole: the stored message stays "first". A
    // path differing only in letter case counts as another file.
    EXPECT_EQ(TSongRequest::Add({"/m/song.mp3", "second", 2}), TSongRequest::arDuplicate);
    EXPECT_EQ(TSongRequest::Add({"/m/Song.mp3", "", 3}), TSongRequest::arAdded);
    ASSERT_EQ(TSongRequest::Requests().size(), 2);
    EXPECT_EQ(TSongRequest::Requests()[0].Msg, "first");
    // Starts at 2 because two requests are already stored. The numbered names never collide, so
    // each Add must report arAdded until exactly MaxRequests are held.
    for (int i = 2; i < TSongRequest::MaxRequests; ++i)
        ASSERT_EQ(TSongRequest::Add({QStringLiteral("/m/%1.mp3").arg(i), {}, 4}), TSongRequest::arAdded);
    EXPECT_EQ(TSongRequest::Add({"/m/one-more.mp3", {}, 5}), TSongRequest::arFull);
    EXPECT_EQ(TSongRequest::Requests().size(), TSongRequest::MaxRequests);
}

// --- Remote actions ----------------------------------------------------------------------

namespace {

// Sends requests through the server to real files in a temporary folder, since the action judges
// the file itself as well as its name. Tests compare the reply text and then look at TSongRequest
// directly.
class RemoteSongRequests : public TRemoteServerTest
{
protected:
    void SetUp() override
    {
        TRemoteServerTest::SetUp();
        TSongRequest::Clear();
        ASSERT_TRUE(Tmp.isValid());
        Dir = Tmp.path() + QLatin1Char('/');
        // The two song names differ only in case and need a case-sensitive file system to be
        // separate files. The last two names are there to be refused for their type.
        for (const char* name : {"song.mp3", "Song.mp3", "list.m3u8", "notes.txt", "run.command"})
            WriteFile(Dir + QLatin1String(name), "x");
        Start();
    }
    void TearDown() override
    {
        // A test's path check may capture the fixture by reference, so it is dropped before the
        // fixture goes away.
        SetRemotePathCheck({});
        TSongRequest::Clear();
        TRemoteServerTest::TearDown();
    }
    std::string Do(const std::string& AQuery) { return Get("/?pass=top+secret&" + AQuery).Body; }
    // A null AMsg leaves the message parameter out altogether, while an empty but non-null one
    // sends it with no value.
    std::string Request(const QString& AFile, const QString& AMsg = {})
    {
        // Without percent-encoding, an ampersand in a name or message would end the parameter
        // early and the rest would be read as another one.
        std::string q = "action=songrequest&filename=" + QUrl::toPercentEncoding(AFile).toStdString();
        if (!AMsg.isNull())
            q += "&message=" + QUrl::toPercentEncoding(AMsg).toStdString();
        return Do(q);
    }
    QTemporaryDir Tmp;
    QString Dir;
};

} // namespace

TEST_F(RemoteSongRequests, AddListAndClear)
{
    const std::string head = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<SongRequest>\r\n";
    EXPECT_EQ(Do("action=songrequestlist"), head + "</SongRequest>\r\n");
    EXPECT_EQ(Request(Dir + "song.mp3", "for <Anna> & \"Ben\""), "OK");
    // A duplicate still answers OK to the caller, but the list below shows that the first message
    // was kept.
    EXPECT_EQ(Request(Dir + "song.mp3", "again"), "OK");
    EXPECT_EQ(Request(Dir + "Song.mp3"), "OK"); // another file on this file system
    // No folder "sub" is created, yet the request is accepted and later listed as plain list.m3u8,
    // so the path has to be normalised before the file is looked up.
    EXPECT_EQ(Request(Dir + "sub/../list.m3u8"), "OK");
    const std::string dir = Dir.toStdString();
    // Uses Get instead of Do because the response header is checked along with the body.
    const TRemoteExchange x = Get("/?pass=top+secret&action=songrequestlist");
    EXPECT_EQ(x.Field("Access-Control-Allow-Origin"), "*");
    // Entries come back in the order they were added. Markup characters in the message must be
    // escaped to keep the attribute well formed, and a request sent without a message gets an
    // empty attribute.
    EXPECT_EQ(x.Body, head + "<Request filename=\"" + dir +
                          "song.mp3\" message=\"for &lt;Anna&gt; &amp; &quot;Ben&quot;\" />\r\n"
                          "<Request filename=\"" +
                          dir + "Song.mp3\" message=\"\" />\r\n<Request filename=\"" + dir +
                          "list.m3u8\" message=\"\" />\r\n</SongRequest>\r\n");
    EXPECT_EQ(Do("action=songrequestclear"), "OK");
    EXPECT_TRUE(TSongRequest::Requests().isEmpty());
    EXPECT_TRUE(Log().join('\n').contains("Remote (API): songrequestclear [127.0.0.1]"));
}

TEST_F(RemoteSongRequests, RefusedFilesAndMessages)
{
    // A pipe with an accepted extension: opening one for reading normally blocks until a writer
    // appears, so it must be turned down as not being a regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Dir + "pipe.mp3").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(Dir + "notes.txt", Dir + "link.mp3"));
    QDir().mkdir(Dir + "folder.mp3");
    SetRemotePathCheck([&](const QString& APath) { return APath.startsWith(Dir) && !APath.contains("secret"); });
    WriteFile(Dir + "secret.mp3", "x");
    // E102 rows pass the path check but are not acceptable files; E006 rows are stopped by the
    // check. The "../etc/song.mp3" row begins with Dir as written, so it gets E006 only if the
    // check is given the resolved path.
    struct TRow
    {
        QString File;
        const char* Reply;
    } rows[] = {
        {Dir + "folder.mp3", "E102: incorrect parameter"},
        {Dir + "pipe.mp3", "E102: incorrect parameter"},
        {Dir + "missing.mp3", "E102: incorrect parameter"},
        {Dir + "notes.txt", "E102: incorrect parameter"},
        {Dir + "run.command", "E102: incorrect parameter"},
        {Dir + "link.mp3", "E102: incorrect parameter"}, // resolves to a text file
        {Dir + "secret.mp3", "E006: Path not allowed"},
        {"/dev/zero", "E006: Path not allowed"},
        {Dir + "../etc/song.mp3", "E006: Path not allowed"},
        {"", "E006: Path not allowed"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Request(row.File), row.Reply) << row.File.toStdString();
    // The message limit is tested from both sides: 1001 characters are refused and 1000 accepted.
    // The empty-list check sits between them because the last request does add an entry.
    EXPECT_EQ(Request(Dir + "song.mp3", QString(1001, 'm')), "E102: incorrect parameter");
    EXPECT_TRUE(TSongRequest::Requests().isEmpty());
    EXPECT_EQ(Request(Dir + "song.mp3", QString(1000, 'm')), "OK");
}

TEST_F(RemoteSongRequests, FullListAnswersLimitReachedLoggedOnce)
{
    // Filling through Add goes round the server's file checks, so these paths need not exist.
    for (int i = 0; i < TSongRequest::MaxRequests; ++i)
        TSongRequest::Add({QStringLiteral("/m/%1.mp3").arg(i), {}, 0});
    // Both files are valid and not in the list, so only the cap can refuse them. Two refusals must
    // leave a single log line.
    EXPECT_EQ(Request(Dir + "song.mp3"), "Limit reached");
    EXPECT_EQ(Request(Dir + "Song.mp3"), "Limit reached");
    EXPECT_EQ(Log().filter("limit reached").size(), 1) << Log().join('\n').toStdString();
    EXPECT_EQ(TSongRequest::Requests().size(), TSongRequest::MaxRequests);
}

// --- The window --------------------------------------------------------------------------

namespace {

// Runs the window on the same test clock, with message boxes recorded in Boxes and tag reading
// replaced by a reader that a test can hold up. A test puts a file in Blocked before opening the
// window, checks the unfinished row, then calls Release to let the read end.
class SongRequestWindowTest : public SongRequests
{
protected:
    void SetUp() override
    {
        SongRequests::SetUp();
        // Keeps a confirmation box from waiting for a user who is not there.
        SetMessageBoxNonInteractive(true);
        SetMessageBoxLogHook([this](const QString& AText, const QString& ACaption, int AAnswer) {
            Boxes << QStringLiteral("%1|%2|%3").arg(ACaption, AText).arg(AAnswer);
        });
        // Called off the main thread, hence the lock. The file is noted in Reads before any wait,
        // and the wait gives up Lock while sleeping, so the main thread can still inspect Reads or
        // call Release. Files without "tagged" in the name leave the entry untouched, which stands
        // for a file with no tags.
        SetSongRequestTagReader([this](const QString& AFile, TPlaylistEntry& AEntry) {
            std::unique_lock l(Lock);
            Reads << AFile;
            Cv.wait(l, [&] { return !Blocked.contains(AFile); });
            if (AFile.contains("tagged")) {
                AEntry.Artist = "Tag Artist";
                AEntry.Title = "Tag Title";
            }
        });
    }
    void TearDown() override
    {
        // Comes first so that no reader is left sleeping on Cv, a member of this fixture, while
        // the window and the hooks are taken down.
        Release();
        if (SongRequestWindow())
            delete SongRequestWindow();
        SetSongRequestTagReader({});
        SetMessageBoxLogHook({});
        SongRequests::TearDown();
    }
    void Release()
    {
        std::lock_guard l(Lock);
        Blocked.clear();
        Cv.notify_all();
    }
    TSongRequestFrm* Open()
    {
        ShowSongRequestWindow();
        TSongRequestFrm* w = SongRequestWindow();
        // EXPECT is used because ASSERT returns without a value and cannot be used in a function
        // that returns a pointer.
        EXPECT_NE(w, nullptr);
        return w;
    }
    // Gives the four columns as artist, title, message and age. A row that does not exist gives an
    // empty list, so a comparison fails instead of crashing.
    QStringList Row(int AIndex)
    {
        QStringList out;
        QTreeWidgetItem* item = SongRequestWindow()->ListView1->topLevelItem(AIndex);
        for (int c = 0; item && c < 4; ++c)
            out << item->text(c);
        return out;
    }
    void Select(int AIndex)
    {
        auto* list = SongRequestWindow()->ListView1;
        list->setCurrentItem(list->topLevelItem(AIndex));
    }

    // Guards Reads and Blocked, which the tag reader uses from another thread.
    std::mutex Lock;
    std::condition_variable Cv;
    QStringList Reads;
    QStringList Blocked; // reads of these files wait until released
    QStringList Boxes;
};

} // namespace

TEST_F(SongRequestWindowTest, RowsFillFromTagsReadOffTheMainThread)
{
    Request("/m/tagged.mp3", 12 * Minute, "hello");
    // 90 seconds is one and a half minutes; the row must show it rounded down to 1.
    Request("/m/Some Band - Some Song.mp3", 90 * 1000);
    Blocked << "/m/tagged.mp3";
    TSongRequestFrm* w = Open();
    ASSERT_EQ(w->ListView1->topLevelItemCount(), 2);
    // Until the read returns the row shows the file name split; the main thread keeps turning.
    EXPECT_EQ(Row(0), (QStringList{"tagged", "", "hello", "12 minutes ago"}));
    // Processes events while the read is still held, to show that the row keeps its file name
    // split and the window is not stuck behind the reader.
    Pump(50);
    EXPECT_EQ(Row(0)[0], "tagged");
    Release();
    ASSERT_TRUE(PumpUntil([&] { return Row(0)[0] == "Tag Artist"; }));
    EXPECT_EQ(Row(0), (QStringList{"Tag Artist", "Tag Title", "hello", "12 minutes ago"}));
    // No artist and no title in the tags: split from the file name.
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard l(Lock);
        return Reads.size() == 2;
    }));
    EXPECT_TRUE(PumpUntil([&] { return Row(1)[0] == "Some Band"; }));
    EXPECT_EQ(Row(1), (QStringList{"Some Band", "Some Song", "", "1 minutes ago"}));
    // A refill reads no tag again.
    w->RefreshBtn->click();
    // Leaves time for an unwanted second read to show up before the count is checked.
    Pump(20);
    EXPECT_EQ(Reads.size(), 2);
    EXPECT_EQ(Row(0)[0], "Tag Artist");
}

TEST_F(SongRequestWindowTest, TimerUpdatesAgesOnlyWhileRowsMatch)
{
    Request("/m/a.mp3", 0);
    TSongRequestFrm* w = Open();
    EXPECT_EQ(w->Timer1->interval(), 30000);
    Now += 5 * Minute;
    // Called directly rather than waiting out the 30 second timer.
    w->UpdateAges();
    EXPECT_EQ(Row(0)[3], "5 minutes ago");
    Request("/m/b.mp3", 0); // not shown yet: the counts differ
    Now += 5 * Minute;
    // The list holds two requests and the window one row, so nothing is updated: the row stays at
    // 5 minutes although the request is now 10 minutes old. The refresh below rebuilds the rows
    // and brings both ages up to date.
    w->UpdateAges();
    EXPECT_EQ(Row(0)[3], "5 minutes ago");
    RefreshSongRequestWindow();
    EXPECT_EQ(Row(0)[3], "10 minutes ago");
    EXPECT_EQ(Row(1)[3], "5 minutes ago");
}

TEST_F(SongRequestWindowTest, ClearAsksAndEmpties)
{
    Request("/m/a.mp3", 0);
    TSongRequestFrm* w = Open();
    w->ClearBtn->click();
    // The recorded entry reads caption, text, answer; the box answered Yes by itself, which is
    // what lets the clearing go ahead.
    EXPECT_EQ(Boxes, QStringList{QStringLiteral("Clear|Are you sure?|%1").arg(IDYES)});
    EXPECT_TRUE(TSongRequest::Requests().isEmpty());
    EXPECT_EQ(w->ListView1->topLevelItemCount(), 0);
}

TEST_F(SongRequestWindowTest, ToPlaylistPlacesAfterTheCurrentTrackOrAppends)
{
    TFakeRemoteTarget target;
    target.Fill(3);
    Request("/m/req1.mp3", 0);
    Request("/m/req2.mp3", 0);
    TSongRequestFrm* w = Open();
    w->ToPlaylistBtn->click(); // nothing selected
    EXPECT_EQ(target.Playlist.Count(), 3);
    // Row 1 is req2. Once it has moved to the playlist its row is gone, leaving req1 as row 0 for
    // the second half.
    Select(1);
    w->ToPlaylistBtn->click(); // no current track: appended
    ASSERT_EQ(target.Playlist.Count(), 4);
    EXPECT_EQ(target.Playlist[3]->FN, "/m/req2.mp3");
    EXPECT_TRUE(target.Playlist[3]->Scheduled);
    // With the track at index 0 current, the next request must land at index 1 and not at the end,
    // index 4.
    target.Playlist.SetCurrentTrack(target.Playlist[0]);
    Select(0);
    w->ToPlaylistBtn->click();
    ASSERT_EQ(target.Playlist.Count(), 5);
    EXPECT_EQ(target.Playlist[1]->FN, "/m/req1.mp3");
    EXPECT_TRUE(target.Playlist[1]->Scheduled);
    EXPECT_TRUE(TSongRequest::Requests().isEmpty());
    EXPECT_EQ(w->ListView1->topLevelItemCount(), 0);
}

TEST_F(SongRequestWindowTest, CtrlCCopiesTheFileAndEscCloses)
{
    Request("/m/a.mp3", 0);
    Request("/m/b b.mp3", 0);
    TSongRequestFrm* w = Open();
    bool freed = false;
    QObject::connect(w, &QObject::destroyed, [&] { freed = true; });
    Select(1);
    QKeyEvent ctrlC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    // sendEvent delivers the key before it returns, so the clipboard can be read straight away.
    QApplication::sendEvent(w->ListView1, &ctrlC);
    EXPECT_EQ(QApplication::clipboard()->text(), "/m/b b.mp3");
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &esc);
    // Deletion happens through the event loop, so events must run before the pointer and the
    // destroyed signal are checked.
    Pump(20); // the closed window frees itself
    EXPECT_EQ(SongRequestWindow(), nullptr);
    EXPECT_TRUE(freed);
    ShowSongRequestWindow(); // and a new one opens (it may take the freed one's address)
    ASSERT_NE(SongRequestWindow(), nullptr);
}

TEST_F(SongRequestWindowTest, Screen)
{
    Request("/m/tagged-morning.mp3", 42 * Minute, "Happy birthday, Maria!");
    Request("/m/The Lumens - Northern Lights.mp3", 17 * Minute, "Please play this for the night shift");
    Request("/m/Ostrava Brass Band - Polka No. 3.flac", 2 * Minute);
    TSongRequestFrm* w = Open();
    // Waits for the tags so that the picture shows the finished row and not the file name split.
    ASSERT_TRUE(PumpUntil([&] { return Row(0)[0] == "Tag Artist"; }));
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + QStringLiteral("/../screens/");
    QDir().mkpath(dir);
    Pump(50);
    // Only saving is checked; the picture is not compared with a reference.
    EXPECT_TRUE(w->grab().save(dir + QStringLiteral("song_requests.png")));
}
