// Track lists on real folders, playlists and audio files, against a played-tracks
// history fixture: repeat protection and its fallbacks, series, in-order
// continuation, reloads when the source changes, the cache file, the selection
// thread, and the main thread's time budget.
//
// Most fixtures are empty files with audio names: without a readable tag the
// engine takes artist and title from the name ("Artist - Title.mp3"), which is
// all the artist and track rules need. The album rule reads real tags written by
// ffmpeg.
#include "playout/frm_repeat.h"
#include "playout/tracklist.h"

#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/com_stream.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/random.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils_items.h"
#include "library/db_sqlite.h"
#include "library/tag_fixtures.h"
#include "library/tagedit.h"
#include "library/tagger.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_controller.h"
#include "playout/sv_playedhistory.h"
#include "support/test_report.h"
#include "support/test_tags.h"
#include "support/test_util.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

class TrackListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SetDataFolder(Dir.path());
        SetSystemIni(new TSystemIni);
        SetPlayerIni(new TPlayerIni);
        TestUtil::StartApeTagging(Dir.path());
        SetTrackInfoDatabase(nullptr); // tags from the files alone, no rows
        ClearPlayedHistory();
        Randomize(7);
        Report.emplace();
    }
    void TearDown() override
    {
        Engine.reset();
        TestUtil::Pump(20);
        Report.reset();
        ClearPlayedHistory();
        FinalizeTagEdit();
        SetTrackInfoDatabase(nullptr);
        FreeDmSQLite();
        FreeTagLoader();
        SetPlayerIni(nullptr);
        SetSystemIni(nullptr);
    }

    TPlayerIni& PS() { return *PlayerIni(); }

    // Empty files with audio names in folder ARel of the temporary folder.
    QString Folder(const QString& ARel, const QStringList& ANames)
    {
        const QString folder = Dir.filePath(ARel);
        QDir().mkpath(folder);
        for (const QString& name : ANames)
            TestUtil::WriteFile(folder + "/" + name, {});
        return folder;
    }
    static QString Entry(const QString& ASource, int AFlags) { return FormatTrackListItem(ASource, AFlags); }

    // A track that went on air AMinutesAgo minutes ago.
    static void Played(const QString& AArtist, const QString& AFile, double AMinutesAgo, const QString& AAlbum = {})
    {
        TPlayedTrack track;
        track.T.Artist = AArtist;
        track.T.Album = AAlbum;
        track.T.Filename = AFile;
        track.TS = Now() - AMinutesAgo / 1440.0;
        AddPlayedTrack(track);
    }
    void ArtistRule(int AMinutes)
    {
        PS().DoNotRepeatArtist = true;
        PS().DoNotRepeatArtistTime = AMinutes;
    }
    QStringList Remaining(const QString& FN)
    {
        TTrackListItem state;
        return Engine->GetListState(FN, state) ? state.SL : QStringList{"<no list>"};
    }
    int LogCount(const QString& AText)
    {
        TestUtil::Pump(30); // lines from worker threads arrive queued
        return int(Report->Lines.filter(AText).size());
    }
    static QStringList Names(const QStringList& APaths)
    {
        QStringList names;
        for (const QString& p : APaths)
            names << QFileInfo(p).fileName();
        return names;
    }

    QTemporaryDir Dir;
    std::unique_ptr<TTrackList> Engine = std::make_unique<TTrackList>();

private:
    std::optional<TReportLog> Report;
};

// Holds a list's selection lock on a thread of its own, as a running selection does,
// until released (a lock must be released by the thread that took it).
class TListHolder
{
public:
    TListHolder(TTrackList& AEngine, const QString& FN)
    {
        std::promise<void> entered;
        FThread = std::thread([&AEngine, FN, &entered, release = FRelease.get_future()]() mutable {
            AEngine.EnterTLCS(FN);
            entered.set_value();
            release.wait();
            AEngine.LeaveTLCS(FN);
        });
        entered.get_future().wait();
    }
    ~TListHolder() { Release(); }
    void Release()
    {
        if (!FThread.joinable())
            return;
        FRelease.set_value();
        FThread.join();
    }

private:
    std::promise<void> FRelease;
    std::thread FThread;
};

} // namespace

TEST_F(TrackListTest, RandomListPlaysEveryFileOnceThenReshuffles)
{
    const QStringList names = {"A - 1.mp3", "B - 2.mp3", "C - 3.flac", "D - 4.wav", "E - 5.ogg"};
    const QString folder = Folder("random", names + QStringList{"cover.jpg", "notes.txt"});
    const QString fn = Entry(folder, tlfRandom);

    QStringList played;
    for (int i = 0; i < names.size(); ++i)
        played << QFileInfo(Engine->GetNextTrack(fn, true, false)).fileName();
    QStringList sorted = played;
    sorted.sort();
    EXPECT_EQ(sorted, names) << "every playable file once, nothing else";
    EXPECT_TRUE(Remaining(fn).isEmpty());

    // The next selection reloads the whole source, in a new order.
    const QString next = Engine->GetNextTrack(fn, true, false);
    EXPECT_TRUE(names.contains(QFileInfo(next).fileName()));
    EXPECT_EQ(Remaining(fn).size(), names.size() - 1);
}

TEST_F(TrackListTest, RejectedFirstFileSwapsPlacesWithTheChosenOne)
{
    const QString folder = Folder("inorder", {"01 A - x.mp3", "02 B - x.mp3", "03 C - x.mp3", "04 D - x.mp3"});
    const QString fn = Entry(folder, 0);
    ArtistRule(60);
    Played("01 a", "", 10);
    Played("02 B", "", 20);

    const QString chosen = Engine->GetNextTrack(fn, false, false);
    EXPECT_EQ(QFileInfo(chosen).fileName(), "03 C - x.mp3");
    EXPECT_EQ(Names(Remaining(fn)), (QStringList{"03 C - x.mp3", "02 B - x.mp3", "01 A - x.mp3", "04 D - x.mp3"}));
    EXPECT_TRUE(Engine->TrackSelected(fn));

    // The held choice comes back without a search, and is consumed once.
    PS().DoNotRepeatArtistTime = 0;
    EXPECT_EQ(Engine->GetNextTrack(fn, true, false), chosen);
    EXPECT_FALSE(Engine->TrackSelected(fn));
    EXPECT_EQ(Names(Remaining(fn)), (QStringList{"02 B - x.mp3", "01 A - x.mp3", "04 D - x.mp3"}));
}

TEST_F(TrackListTest, AllRemainingRejectedFallsBackToAFreshLoadThenToTheFirstFile)
{
    const QString folder = Folder("fallback", {"a - 1.mp3", "b - 2.mp3", "c - 3.mp3", "d - 4.mp3"});
    const QString fn = Entry(folder, 0);
    EXPECT_EQ(QFileInfo(Engine->GetNextTrack(fn, true, false)).fileName(), "a - 1.mp3");
    EXPECT_EQ(QFileInfo(Engine->GetNextTrack(fn, true, false)).fileName(), "b - 2.mp3");

    // c and d were played meanwhile: the second pass takes the whole source again.
    ArtistRule(60);
    Played("c", "", 5);
    Played("d", "", 6);
    EXPECT_EQ(QFileInfo(Engine->GetNextTrack(fn, true, false)).fileName(), "a - 1.mp3");
    EXPECT_EQ(Names(Remaining(fn)), (QStringList{"b - 2.mp3", "c - 3.mp3", "d - 4.mp3"}));
    EXPECT_EQ(LogCount("TrackList warning"), 0);

    // Nothing passes: the first remaining file plays, with one warning.
    Played("a", "", 1);
    Played("b", "", 2);
    EXPECT_EQ(QFileInfo(Engine->GetNextTrack(fn, true, false)).fileName(), "b - 2.mp3");
    EXPECT_EQ(LogCount("TrackList warning: unable to find appropriate track, please check repeat protection rules"), 1);
    EXPECT_EQ(Names(Remaining(fn)), (QStringList{"c - 3.mp3", "d - 4.mp3"}));
}

TEST_F(TrackListTest, InOrderListContinuesAfterTheLastConsumedFileWhenTheSourceGrows)
{
    const QString folder = Folder("grow", {"02.mp3", "03.mp3", "10.mp3"});
    const QString fn = Entry(folder, 0);
    EXPECT_EQ(QFileInfo(Engine->GetNextTrack(fn, true, false)).fileName(), "02.mp3");

    // New files before and after: natural order puts 01 first and 04 before 10.
    Folder("grow", {"01.mp3", "04.mp3"});
    EXPECT_EQ(QFileInfo(Engine->GetNextTrack(fn, true, false)).fileName(), "03.mp3");
    EXPECT_EQ(Names(Remaining(fn)), (QStringList{"04.mp3", "10.mp3"}));
}

// Sets a file's or folder's modification time an hour back, as a source left alone for a while has.
void MakeOld(const QString& APath)
{
    const timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(APath).constData(), old, 0), 0);
}

TEST_F(TrackListTest, SourceChangesAreNoticedWithoutAnyMonitor)
{
    const QString folder = Folder("hash", {"ab - x.mp3", "cd - x.mp3"});
    // Unchanged for an hour: its listing is kept between selections, and a change is still seen.
    MakeOld(folder);
    const QString fn = Entry(folder, 0);
    EXPECT_EQ(Engine->GetTrackListSourceHash(Entry(folder, tlfRandom)), Engine->GetTrackListSourceHash(fn))
        << "a shuffle keeps the hash";
    EXPECT_EQ(QFileInfo(Engine->GetNextTrack(fn, false, false)).fileName(), "ab - x.mp3");
    const int64_t before = Engine->GetTrackListSourceHash(fn);

    // Same letters, other order: a sum of characters would not see it.
    ASSERT_TRUE(QFile::rename(folder + "/cd - x.mp3", folder + "/dc - x.mp3"));
    EXPECT_NE(Engine->GetTrackListSourceHash(fn), before);
    EXPECT_EQ(QFileInfo(Engine->GetNextTrack(fn, false, false)).fileName(), "ab - x.mp3");
    EXPECT_EQ(Names(Remaining(fn)), (QStringList{"ab - x.mp3", "dc - x.mp3"}));

    // A playlist source: a rewrite is seen.
    const QString m3u = Dir.filePath("list.m3u");
    TestUtil::WriteFile(m3u, (folder + "/ab - x.mp3\n").toUtf8());
    MakeOld(m3u);
    const QString pl = Entry(m3u, 0);
    EXPECT_EQ(QFileInfo(Engine->GetNextTrack(pl, true, false)).fileName(), "ab - x.mp3");
    TestUtil::WriteFile(m3u, (folder + "/dc - x.mp3\n").toUtf8());
    EXPECT_EQ(QFileInfo(Engine->GetNextTrack(pl, true, false)).fileName(), "dc - x.mp3");
}

TEST_F(TrackListTest, NeverAFileTheRulesRejectWhateverTheTiming)
{
    ArtistRule(60);
    // A held choice whose artist has played since it was chosen is not given: the list is searched again.
    const QString held = Entry(Folder("held", {"a - 1.mp3", "b - 2.mp3", "c - 3.mp3"}), 0);
    EXPECT_EQ(QFileInfo(Engine->GetNextTrack(held, false, false)).fileName(), "a - 1.mp3");
    Played("a", "", 1);
    EXPECT_EQ(QFileInfo(Engine->GetNextTrack(held, true, false)).fileName(), "b - 2.mp3");

    // Out of time before a file passed: nothing, rather than a file the rules reject.
    QStringList names;
    for (int i = 0; i < 300; ++i) {
        names << QString("r%1 - x.mp3").arg(i, 3, 10, QChar('0'));
        Played(QString("r%1").arg(i, 3, 10, QChar('0')), "", 2);
    }
    names << "s - x.mp3";
    const QString slow = Entry(Folder("slow", names), 0);
    PS().SetTrackListSelectTimeout(0);
    EXPECT_EQ(std::async(std::launch::async, [&] { return Engine->GetNextTrack(slow, true, false); }).get(), "");
    EXPECT_EQ(LogCount("TrackList: no track passed the rules within 0 ms"), 1);
    EXPECT_EQ(LogCount("TrackList warning"), 0);
    EXPECT_EQ(Remaining(slow).size(), names.size()) << "nothing consumed";
    EXPECT_FALSE(Engine->TrackSelected(slow));
}

TEST_F(TrackListTest, SymbolicLinkLoopInASubfolderWalkEnds)
{
    const QString folder = Folder("loop", {"a.mp3"});
    Folder("loop/sub", {"b.mp3"});
    ASSERT_TRUE(QFile::link(folder, folder + "/sub/back"));
    ASSERT_TRUE(QFile::link(folder + "/sub", folder + "/sub/self"));
    const QString fn = Entry(folder, tlfSubfolders);

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(QFileInfo(Engine->GetNextTrack(fn, false, false)).fileName(), "a.mp3");
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(Remaining(fn), (QStringList{folder + "/a.mp3", folder + "/sub/b.mp3"}));
}

TEST_F(TrackListTest, SeriesRepeatsItsFileUntilAdvanced)
{
    const QString playlist = Dir.filePath("show.m3u8");
    const QString folder = Folder("series", {"ep1.mp3", "ep2.mp3", "ep3.mp3"});
    TestUtil::WriteFile(playlist,
                        QStringLiteral("#EXTM3U\r\n%1/ep2.mp3\r\n%1/ep1.mp3\r\n%1/ep3.mp3\r\n").arg(folder).toUtf8());
    const QString fn = Entry(playlist, tlfSeries);
    ASSERT_TRUE(fn.endsWith("*10"));

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(QFileInfo(Engine->GetNextTrack(fn, true, false)).fileName(), "ep2.mp3") << "call " << i;

    // While a selection holds the list, an advance does nothing.
    Engine->EnterTLCS(fn);
    Engine->AdvanceSeries(fn);
    Engine->LeaveTLCS(fn);
    EXPECT_EQ(QFileInfo(Engine->GetNextTrack(fn, true, false)).fileName(), "ep2.mp3");

    Engine->AdvanceSeries(fn);
    EXPECT_EQ(QFileInfo(Engine->GetNextTrack(fn, true, false)).fileName(), "ep1.mp3");
    EXPECT_EQ(QFileInfo(Engine->GetNextTrack(fn, true, false)).fileName(), "ep1.mp3");

    // The scheduler's command reaches the process-wide engine, quotes and case as typed.
    TTrackList* global = TrackListEngine();
    EXPECT_EQ(QFileInfo(global->GetNextTrack(fn, true, false)).fileName(), "ep2.mp3");
    TrackListSeriesCommand("series advance '" + fn.toLower() + "'");
    EXPECT_EQ(QFileInfo(global->GetNextTrack(fn, true, false)).fileName(), "ep1.mp3");
    TrackListSeriesCommand("series rewind " + fn);
    EXPECT_EQ(QFileInfo(global->GetNextTrack(fn, true, false)).fileName(), "ep1.mp3");
    FreeTrackListEngine();
}

TEST_F(TrackListTest, OtherTextsAndEmptySources)
{
    EXPECT_EQ(Engine->GetNextTrack("/music/song.mp3", true, false), "");
    EXPECT_EQ(Engine->PeekNextTrack("/music/song.mp3"), "/music/song.mp3");
    EXPECT_EQ(ResolveTrackListEntry("/music/song.mp3"), "/music/song.mp3");

    const QString missing = Entry(Dir.filePath("gone"), 0);
    EXPECT_EQ(Engine->PeekNextTrack(missing), missing);
    EXPECT_EQ(LogCount("TrackList: source is empty (" + Dir.filePath("gone") + ")"), 1);
    EXPECT_EQ(Engine->GetNextTrack(missing, true, true), "");
    EXPECT_EQ(LogCount("TrackList: source is empty"), 1) << "NoMsg keeps it quiet";
}

// The three rules and the validity dates, one history for all.
TEST_F(TrackListTest, RulesAgainstThePlayedHistory)
{
    Played("Old Artist", "/m/old.mp3", 600, "Old Album"); // oldest first: the list is newest first
    Played("Beyoncé", "/m/Halo.MP3", 30, "I Am");
    Played("", "/m/anon.mp3", 5);
    PS().DoNotRepeatArtist = true;
    PS().DoNotRepeatArtistTime = 60;
    PS().DoNotRepeatTrack = true;
    PS().DoNotRepeatTrackTime = 60;
    PS().DoNotRepeatAlbum = true;
    PS().DoNotRepeatAlbumTime = 720;

    const TDateTime today = AdjustedNow();
    const QString in =
        QStringLiteral("2000-%1-%2").arg(MonthOf(today), 2, 10, QChar('0')).arg(DayOf(today), 2, 10, QChar('0'));
    const TDateTime away = IncDay(today, 40);
    const QString out =
        QStringLiteral("2000-%1-%2").arg(MonthOf(away), 2, 10, QChar('0')).arg(DayOf(away), 2, 10, QChar('0'));

    struct TCase
    {
        const char* Name;
        QString Artist, Album, File, Start, End;
        bool Disabled, Ignore, Pass;
    };
    const TCase cases[] = {
        {"fresh track", "Someone", "", "/m/new.mp3", "", "", false, false, true},
        {"artist without accents and case", "  beyonce ", "", "/m/x.mp3", "", "", false, false, false},
        {"artist played before the window", "Old Artist", "", "/m/x.mp3", "", "", false, false, true},
        {"same file in other case", "Someone", "", "/m/halo.mp3", "", "", false, false, false},
        {"blank artist matches nobody", "  ", "", "/m/y.mp3", "", "", false, false, true},
        {"album of the same artist, 10 h ago", "old artist", "old album", "/m/z.mp3", "", "", false, false, false},
        {"same album title, other artist", "Other", "Old Album", "/m/z.mp3", "", "", false, false, true},
        {"ignore repeat protection", "Beyoncé", "I Am", "/m/Halo.mp3", "", "", false, true, true},
        {"disabled even when ignoring", "Someone", "", "/m/new.mp3", "", "", true, true, false},
        {"today inside its dates", "Someone", "", "/m/new.mp3", in, in, false, false, true},
        {"today outside its dates", "Someone", "", "/m/new.mp3", out, out, false, true, false},
    };
    for (const TCase& c : cases) {
        TPlaylistEntry e;
        e.Artist = c.Artist;
        e.Album = c.Album;
        e.Filename = c.File;
        e.StartDate = c.Start;
        e.EndDate = c.End;
        e.DisableSong = c.Disabled;
        EXPECT_EQ(TrackListRulesPass(e, c.Ignore), c.Pass) << c.Name;
    }
}

// The rules read an index of the history built once per state of it: every kind of
// change must show in the next check.
TEST_F(TrackListTest, RulesFollowEveryChangeOfTheHistory)
{
    ArtistRule(60);
    TPlaylistEntry e;
    e.Artist = "Ärzte";
    e.Filename = "/m/x.mp3";
    EXPECT_TRUE(TrackListRulesPass(e, false));
    Played("ARZTE", "/m/a.mp3", 10);
    EXPECT_FALSE(TrackListRulesPass(e, false)) << "added";
    {
        TPlayedHistoryWrite w; // written in place, as other subsystems may
        w.List().front().T.Artist = "Someone";
    }
    EXPECT_TRUE(TrackListRulesPass(e, false)) << "renamed in place";
    {
        TPlayedHistoryWrite w; // an entry pushed without its keys
        TPlayedTrack t;
        t.T.Artist = " ärzte ";
        t.TS = Now();
        w.List().push_front(t);
    }
    EXPECT_FALSE(TrackListRulesPass(e, false)) << "pushed without keys";
    ClearPlayedHistory();
    EXPECT_TRUE(TrackListRulesPass(e, false)) << "cleared";

    // Stamps out of order (a loaded file behind newer entries): as the walk from
    // the newest, the first entry outside the window ends it.
    Played("Ärzte", "/m/a.mp3", 30);
    Played("Other", "/m/b.mp3", 120);
    EXPECT_TRUE(TrackListRulesPass(e, false));
}

// 20,000 history entries inside the window, the artists of the first 300 files among
// the oldest of them: the selection still skips those files.
TEST_F(TrackListTest, TwentyThousandHistoryEntriesStillRejectTheRecentArtists)
{
    constexpr int count = 400, rejected = 300, history = 20000;
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("Artist %1 - Title.mp3").arg(i, 5, 10, QChar('0'));
    const QString folder = Folder("many", names);
    ArtistRule(1440);
    PS().SetTrackListSelectTimeout(30000);
    {
        TPlayedHistoryWrite w;
        for (int i = 0; i < history; ++i) {
            TPlayedTrack t;
            const int oldest = history - i - 1;
            t.T.Artist = oldest < rejected ? QStringLiteral("artist %1").arg(oldest, 5, 10, QChar('0'))
                                           : QStringLiteral("Other %1").arg(i);
            t.TS = Now() - (1 + i * 0.05) / 1440.0;
            w.List().push_back(t);
        }
    }
    const QString fn = Entry(folder, 0);
    EXPECT_EQ(std::async(std::launch::async, [&] { return Engine->GetNextTrack(fn, true, false); }).get(),
              Dir.filePath("many/" + names[rejected]));
    EXPECT_EQ(LogCount("TrackList warning"), 0);
}

TEST_F(TrackListTest, AlbumRuleReadsRealTags)
{
    const QString folder = Dir.filePath("tagged");
    QDir().mkpath(folder);
    tagtest::MakeTone(folder + "/1.mp3", {"artist=Band", "album=First", "title=One"});
    tagtest::MakeTone(folder + "/2.mp3", {"artist=Band", "album=Second", "title=Two"});
    PS().DoNotRepeatAlbum = true;
    PS().DoNotRepeatAlbumTime = 120;
    Played("Band", "/elsewhere.mp3", 15, "First");
    // Off the main thread and with time to spare: reading the tags is the subject, not the budget.
    PS().SetTrackListSelectTimeout(30000);
    const QString fn = Entry(folder, 0);
    EXPECT_EQ(QFileInfo(std::async(std::launch::async, [&] { return Engine->GetNextTrack(fn, false, false); }).get())
                  .fileName(),
              "2.mp3");
}

// Selections keep the artist and album of the files they judged, but only of files untouched
// for two seconds: the fixtures wait that long first.
void LetFilesSettle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

struct stat StatOf(const QString& APath)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(QFile::encodeName(APath).constData(), &st), 0);
    return st;
}

// A tag rewritten with the file's size and modification time put back, as tag editors that
// "keep the file time" do: the new artist counts at once.
TEST_F(TrackListTest, KeptTagsFollowARetagThatKeepsTheFileTime)
{
    const QString folder = Dir.filePath("retag");
    QDir().mkpath(folder);
    for (const auto& [name, artist] : {std::pair{"1.mp3", "Aaa"}, {"2.mp3", "Bbb"}, {"3.mp3", "Ccc"}})
        tagtest::MakeTone(folder + "/" + name, {QStringLiteral("artist=") + artist, "title=T"});
    LetFilesSettle();
    ArtistRule(60);
    PS().SetTrackListSelectTimeout(30000);
    Played("Aaa", "", 5);
    Played("Bbb", "", 4);
    const QString fn = Entry(folder, 0);
    const auto select = [&] {
        Engine = std::make_unique<TTrackList>();
        return QFileInfo(std::async(std::launch::async, [&] { return Engine->GetNextTrack(fn, false, false); }).get())
            .fileName();
    };
    EXPECT_EQ(select(), "3.mp3"); // 1 and 2 judged by their artists

    const QString two = folder + "/2.mp3";
    const struct stat before = StatOf(two);
    TPlaylistEntry tags;
    ReadTrackInfo(two, tags, 0);
    tags.Artist = "Ddd";
    WriteTrackInfo(two, tags, 0);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(two).constData(), times, 0), 0);
    const struct stat after = StatOf(two);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

    Played("Ccc", "", 1);
    EXPECT_EQ(select(), "2.mp3") << "a kept artist \"Bbb\" would reject every file";
    EXPECT_EQ(LogCount("TrackList warning"), 0);
}

// Extra information in the track database changes without touching the file: a file whose
// artist passes is judged by what the database holds now.
TEST_F(TrackListTest, KeptTagsNeverHideADisabledTrackInTheDatabase)
{
    TDatabaseParams params;
    params.DBPath = Dir.filePath("tracks.db");
    params.UsrDir = Dir.path() + "/";
    InitAdditionalInfoStorage(aiSQLite, params);
    ASSERT_NE(TrackInfoDatabase(), nullptr);
    const QString folder = Folder("db", {"Aaa - 1.mp3", "Bbb - 2.mp3", "Ccc - 3.mp3"});
    LetFilesSettle();
    ArtistRule(60);
    PS().SetTrackListSelectTimeout(30000);
    Played("Aaa", "", 5);
    const QString fn = Entry(folder, 0);
    const auto select = [&] {
        Engine = std::make_unique<TTrackList>();
        return QFileInfo(std::async(std::launch::async, [&] { return Engine->GetNextTrack(fn, false, false); }).get())
            .fileName();
    };
    EXPECT_EQ(select(), "Bbb - 2.mp3");

    const QString two = folder + "/Bbb - 2.mp3";
    const struct stat before = StatOf(two);
    TPlaylistEntry info;
    ReadTrackInfo(two, info, tfWithAddInfo);
    info.DisableSong = true;
    ASSERT_EQ(WriteTrackInfo(two, info, tfAddInfoOnly), TTagEditResult(trAdd));
    ASSERT_EQ(StatOf(two).st_ctim.tv_nsec, before.st_ctim.tv_nsec) << "the file itself is untouched";
    EXPECT_EQ(select(), "Ccc - 3.mp3");
}

TEST_F(TrackListTest, CacheKeepsRecentListsOnly)
{
    const QString a = Entry(Folder("ca", {"1.mp3", "2.mp3", "3.mp3"}), 0);
    const QString empty = Entry(Folder("cempty", {}), 0);
    QStringList many;
    for (int i = 0; i < MaxCachedTrackListLines + 2; ++i) // one is consumed
        many << QStringLiteral("%1.mp3").arg(i);
    const QString big = Entry(Folder("cbig", many), 0);
    Engine->GetNextTrack(a, true, false);
    Engine->GetNextTrack(a, false, false);
    Engine->GetNextTrack(empty, true, true);
    Engine->GetNextTrack(big, true, false);
    TTrackListItem saved;
    ASSERT_TRUE(Engine->GetListState(a, saved));
    Engine->SaveState(false);
    EXPECT_TRUE(QFile::exists(TrackListCachePath() + ".bak"));

    Engine = std::make_unique<TTrackList>();
    Engine->LoadState();
    EXPECT_EQ(Engine->ListCount(), 1) << "empty and oversized lists are not kept";
    TTrackListItem loaded;
    ASSERT_TRUE(Engine->GetListState(a, loaded));
    EXPECT_EQ(loaded.SL, saved.SL);
    EXPECT_EQ(loaded.SrcHash, saved.SrcHash);
    EXPECT_NEAR(loaded.LastAccess, saved.LastAccess, 1e-6);
    EXPECT_FALSE(loaded.TrackSelected);

    // Records written by hand: 13 and 15 days old, and a blank key.
    {
        TTrackListState state;
        const auto add = [&](const QString& ASrc, double AAgeDays) {
            TTrackListStateItem* r = state.C->Add();
            r->Src = ASrc;
            r->Cnt = "/m/x.mp3\r\n/m/y.mp3";
            r->Hash = 42;
            r->D = Now() - AAgeDays;
        };
        add("/m/recent*1", 13);
        add("/m/stale*1", 15);
        add("  ", 1);
        SaveComponentToTextFile(&state, TrackListCachePath());
    }
    Engine->LoadState();
    EXPECT_EQ(Engine->ListCount(), 2) << "the stale list is gone, the cached ones replaced";
    EXPECT_EQ(Remaining("/M/RECENT*1"), (QStringList{"/m/x.mp3", "/m/y.mp3"}));
    Engine->SaveState(false);
    Engine->LoadState();
    EXPECT_EQ(Engine->ListCount(), 1) << "a blank key is not saved";

    // Missing file: the backup serves. Damaged or oversized: nothing, and no harm.
    QFile::remove(TrackListCachePath());
    Engine->LoadState();
    EXPECT_EQ(Engine->ListCount(), 1);
    TestUtil::WriteFile(TrackListCachePath(), "object TTrackListState\n  C = <\n    item Src = 'x");
    Engine->LoadState();
    EXPECT_EQ(Engine->ListCount(), 0);
    TestUtil::WriteFile(TrackListCachePath(), QByteArray(MaxTrackListCacheSize + 1, ' '));
    Engine->LoadState();
    EXPECT_EQ(Engine->ListCount(), 0);

    // A background save while one runs is dropped; the one that runs completes.
    QFile::remove(TrackListCachePath());
    Engine->GetNextTrack(a, true, false);
    Engine->SaveState(true);
    Engine->SaveState(true);
    EXPECT_TRUE(TestUtil::PumpUntil([] { return QFile::exists(TrackListCachePath()); }, 10000));
}

TEST_F(TrackListTest, SelectionThreadHoldsItsChoiceAndRunsOncePerList)
{
    const QString fn = Entry(Folder("thrd", {"a.mp3", "b.mp3"}), 0);
    int resolved = 0;
    TMessageWindow wnd([&](UINT Msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
        if (Msg == WM_SV_NEXTTRACKRESOLVED)
            ++resolved;
        else
            handled = false;
        return 0;
    });

    // The list is busy, so the first thread waits; a second request starts nothing.
    TListHolder holder(*Engine, fn);
    Engine->GetNextTrackThrd(wnd.Handle(), fn, false, true);
    Engine->GetNextTrackThrd(wnd.Handle(), fn, false, true);
    EXPECT_TRUE(TSelectThrdList::InList(fn));
    holder.Release();

    ASSERT_TRUE(TestUtil::PumpUntil([&] { return resolved > 0; }, 10000));
    TestUtil::Pump(100);
    EXPECT_EQ(resolved, 1);
    EXPECT_FALSE(TSelectThrdList::InList(fn));
    EXPECT_TRUE(Engine->TrackSelected(fn));
    EXPECT_EQ(Engine->GetNextTrack(fn, true, false), Dir.filePath("thrd/a.mp3"));
}

TEST_F(TrackListTest, MainThreadNeverWaitsBeyondItsBudgetAndLosesNoTrack)
{
    const QString fn = Entry(Folder("busy", {"a.mp3", "b.mp3"}), 0);
    // Another selection holds the list for longer than the main thread's budget.
    TListHolder holder(*Engine, fn);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(Engine->GetNextTrack(fn, true, false), "");
    const qint64 waited = timer.elapsed();
    EXPECT_GE(waited, TTrackList::MainThreadBudgetMs - 50);
    EXPECT_LT(waited, 5000);
    EXPECT_EQ(LogCount("TrackList: no track chosen within"), 1);

    // The late choice is held, not consumed: the next call gets it.
    holder.Release();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Engine->TrackSelected(fn); }, 10000));
    EXPECT_EQ(Engine->GetNextTrack(fn, true, false), Dir.filePath("busy/a.mp3"));
    EXPECT_EQ(Engine->GetNextTrack(fn, true, false), Dir.filePath("busy/b.mp3"));
}

// 10,000 empty files named "Artist NNNNN - Title.mp3"; the artists of the first
// 300 are in the history, so the search rejects 300 files before its choice.
// Its time is measured by bench_tracklist_select; here the search has the longest
// time-out so that a busy machine cannot cut it short.
TEST_F(TrackListTest, TenThousandFilesSkipTheRecentArtists)
{
    constexpr int count = 10000, rejected = 300;
    const QString folder = Dir.filePath("big");
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile f(QStringLiteral("%1/Artist %2 - Title.mp3").arg(folder).arg(i, 5, 10, QChar('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ArtistRule(1440);
    PS().SetTrackListSelectTimeout(30000);
    for (int i = rejected - 1; i >= 0; --i)
        Played(QStringLiteral("Artist %1").arg(i, 5, 10, QChar('0')), "", 1 + i * 0.01);
    const QString fn = Entry(folder, 0);
    const QString expected = QStringLiteral("%1/Artist %2 - Title.mp3").arg(folder).arg(rejected, 5, 10, QChar('0'));

    bool resolved = false;
    TMessageWindow wnd([&](UINT Msg, WPARAM, LPARAM, bool&) -> LRESULT {
        resolved |= Msg == WM_SV_NEXTTRACKRESOLVED;
        return 0;
    });
    Engine->GetNextTrackThrd(wnd.Handle(), fn, false, false);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return resolved; }, 60000));
    EXPECT_EQ(LogCount("TrackList warning"), 0) << "the search ended before the time-out";
    TTrackListItem state;
    ASSERT_TRUE(Engine->GetListState(fn, state));
    EXPECT_EQ(state.SL.first(), expected);

    // The held choice is taken. Off the main thread, so that its 750 ms budget (a test
    // of its own) cannot cut the take short on a busy machine.
    EXPECT_EQ(std::async(std::launch::async, [&] { return Engine->GetNextTrack(fn, true, false); }).get(), expected);
}

TEST_F(TrackListTest, RepeatDialogEditsThePlayerSettings)
{
    SetDurationUnitWords("d", "h", "m");
    PS().DoNotRepeatArtist = true;
    PS().DoNotRepeatArtistTime = 1500;
    PS().DoNotRepeatTrackTime = 30;
    TfrmRepeat form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "TrackList Repeat Protection");
    EXPECT_TRUE(form.cbArtist->isChecked());
    EXPECT_EQ(form.seArtist->value(), 1500);
    EXPECT_EQ(form.lbArtist->text(), "(1 d 1 h)");
    EXPECT_FALSE(form.lbTrack->isVisible()) << "hidden under an hour";

    form.ApplyInterval(form.seTrack, 9); // "1 week"
    EXPECT_EQ(form.seTrack->value(), 10080);
    EXPECT_EQ(form.lbTrack->text(), "(7 d)");
    form.seAlbum->setValue(99999);
    EXPECT_EQ(form.seAlbum->value(), TfrmRepeat::MaxMinutes);
    form.cbAlbum->setChecked(true);

    form.btCancel->click();
    EXPECT_EQ(PS().DoNotRepeatTrackTime, 30);
    EXPECT_FALSE(PS().DoNotRepeatAlbum);
    form.btOK->click();
    EXPECT_EQ(PS().DoNotRepeatTrackTime, 10080);
    EXPECT_TRUE(PS().DoNotRepeatAlbum);
    EXPECT_EQ(PS().DoNotRepeatAlbumTime, TfrmRepeat::MaxMinutes);
    EXPECT_EQ(PS().DoNotRepeatArtistTime, 1500);
}
