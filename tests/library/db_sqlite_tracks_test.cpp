// Track rows, the tag cache, copies and renames, clean-up, backups and the MySQL
// connection test, on a real SQLite file and a real MariaDB server; the tag
// manager over the real database.
#include "library/db_sqlite_tracks.h"

#include "foundation/com_systemini.h"
#include "library/db_sqlite.h"
#include "library/tagedit.h"
#include "library/tagger.h"
#include "platform/db/db.h"
#include "platform/db/mariadb_test_server.h"
#include "support/test_entry.h"
#include "support/test_trackdb.h"
#include "tag_fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

using namespace mariadb_test;

using TestUtil::DbDriverName;

// Moves the file's last-write time by ASeconds.
void Touch(const QString& AFile, int ASeconds)
{
    const QByteArray name = QFile::encodeName(AFile);
    struct stat st;
    ASSERT_EQ(::stat(name.constData(), &st), 0);
    // utimensat sets both times at once, so the access time goes back as it was read and only the
    // modification time moves. A negative ASeconds moves it into the past. A failed ASSERT here
    // leaves this helper, not the test that called it.
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += ASeconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
}

using TestUtil::FullExtraInfo;

// Fixture for the track tests. Each TEST_P on it runs once per driver named in the instantiation
// further down, so an expectation must hold for SQLite and MySQL alike unless the test branches on
// IsMy().
class TrackRows : public TestUtil::TTrackDbTest
{
protected:
    // Builds a new object over the fixture's module at every call. What the tests check lies in
    // the database, so a second object, such as the ones on the build thread below, sees the same
    // rows.
    TdmSQLiteTracks Tracks() { return TdmSQLiteTracks(*FDb); }

    // A real file in the test's folder.
    QString File(const QString& AName, const QByteArray& AData = "data")
    {
        // Closing happens when f goes out of scope, so the bytes and the last-write time are
        // settled before the caller looks at the file. The default content is no audio; tests that
        // use it hand the tag values to the cache themselves.
        const QString path = FDir.filePath(AName);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(AData);
        return path;
    }

    int64_t Count(const QString& ASQL)
    {
        // Starts at -1, so a query that never ran cannot pass for a count of 0. Any statement
        // whose first column of the first row is a number will do; the restore test reads the
        // schema version this way.
        int64_t n = -1;
        EXPECT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) { n = DbAsInt64(c.OpenSQL(ASQL).Value(0, 0), -1); }));
        return n;
    }

    // FErrors gathers over the whole test, so an error from an early step still fails a check at
    // the end. Tests that provoke errors on purpose clear the list first.
    void ExpectNoErrors() { EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString(); }
};

// --- Track rows -------------------------------------------------------------------

TEST_P(TrackRows, RowsAreFoundByTheirExactFileName)
{
    TdmSQLiteTracks t = Tracks();
    // Holds an umlaut, both kinds of quote, a semicolon and an SQL comment mark. Pasted into a
    // statement as text it would break the statement or run the DROP; as a bound value it comes
    // back unchanged.
    const QString mixed = QStringLiteral("/Music/Ärger/It's \"a\"; DROP TABLE tracks2; --.mp3");
    const int64_t id = t.GetTrackId(mixed, true);
    ASSERT_GT(id, 0);
    // The second argument only permits creation. A name that already has a row keeps its id, so
    // asking again adds no duplicate.
    EXPECT_EQ(t.GetTrackId(mixed, true), id);
    EXPECT_EQ(t.GetTrackId(mixed, false), id);
    EXPECT_EQ(t.GetTrackFN(id), mixed);
    // Names that differ only in case are other files.
    EXPECT_EQ(t.GetTrackId(mixed.toLower(), false), -1);
    const int64_t lower = t.GetTrackId(mixed.toLower(), true);
    EXPECT_GT(lower, 0);
    EXPECT_NE(lower, id);
    // A trailing blank makes another file too: it never gets this file's id (the
    // MySQL key may refuse it a row of its own).
    EXPECT_NE(t.GetTrackId(mixed + u' ', true), id);
    // An empty name gets no id even with creation allowed, and the count two lines below checks
    // that no such row was left behind.
    EXPECT_EQ(t.GetTrackId(QString(), true), -1);
    EXPECT_EQ(t.GetTrackFN(987654), QString());
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM tracks2 WHERE fn=''")), 0);
    ExpectNoErrors();
}

TEST_P(TrackRows, ExtraInformationIsWrittenReadAndInvalidated)
{
    TdmSQLiteTracks t = Tracks();
    const QString fn = QStringLiteral("/m/extra.mp3");
    const int64_t id = t.GetTrackId(fn, true);
    ASSERT_GT(id, 0);

    // A row that only gives the file its id holds no extra information.
    TPlaylistEntry e;
    e.Title = QStringLiteral("kept");
    // Starts as true, so the false expected below must have been written by the call. The return
    // value tells that the row was read; valid tells whether it holds extra information.
    bool valid = true;
    EXPECT_TRUE(t.GetTrackParams(id, e, valid));
    EXPECT_FALSE(valid);
    EXPECT_EQ(e.Title, QStringLiteral("kept"));

    const TPlaylistEntry sample = FullExtraInfo();
    ASSERT_TRUE(t.SetTrackParams(id, sample));
    // MySQL by default counts only rows that really changed, so an update with equal values
    // reports 0. Success therefore cannot be judged by that number alone.
    ASSERT_TRUE(t.SetTrackParams(id, sample)) << "the same values again still count as written";
    TPlaylistEntry got;
    got.Title = QStringLiteral("tag fields are not touched");
    ASSERT_TRUE(t.GetTrackParams(id, got, valid));
    EXPECT_TRUE(valid);
    // The entries are compared as a whole. The read fills in the id of the row, so want gets it
    // too, and Title is copied from got, which takes it out of the comparison.
    TPlaylistEntry want = sample;
    want.TrackId = id;
    want.Title = got.Title;
    EXPECT_EQ(got, want);

    // Empty columns read as their defaults.
    ASSERT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
        // Besides the NULLs, voiceins gets a text that is no number; it has to read as "not set",
        // just like an empty column.
        c.ExecSQL(QStringLiteral("UPDATE tracks2 SET rating=NULL, intro=NULL, hookin=NULL, voiceins='soon', "
                                 "level=NULL, disablesong=NULL, bpm=NULL WHERE track_id=:id"),
                  {{QStringLiteral("id"), qint64(id)}});
    }));
    // got is reused on purpose: it still holds the values of the earlier read, so the defaults
    // below have to be written by this one. Time points fall back to -1, which means not set,
    // while rating and level fall back to 0.
    ASSERT_TRUE(t.GetTrackParams(id, got, valid));
    EXPECT_EQ(got.Rating, 0);
    EXPECT_EQ(got.Intro, -1);
    EXPECT_EQ(got.HookIn, -1);
    EXPECT_EQ(got.VoiceIns, -1);
    EXPECT_EQ(got.Level, 0.0);
    EXPECT_FALSE(got.DisableSong);
    EXPECT_TRUE(got.BPM.isEmpty());

    // Deleting marks the row invalid; the row and its id stay.
    ASSERT_TRUE(t.DelTrackParams(fn));
    TPlaylistEntry untouched;
    untouched.Rating = 9;
    // Still returns true, because the row exists; an invalid row leaves the entry as the caller
    // passed it, so the rating of 9 survives.
    ASSERT_TRUE(t.GetTrackParams(id, untouched, valid));
    EXPECT_FALSE(valid);
    EXPECT_EQ(untouched.Rating, 9);
    EXPECT_EQ(t.GetTrackId(fn, false), id);

    // No row, no write.
    EXPECT_FALSE(t.SetTrackParams(id + 1000, sample));
    EXPECT_FALSE(t.SetTrackParams(-1, sample));
    ExpectNoErrors();
}

TEST_P(TrackRows, APlaybackLevelIsAlwaysAFiniteNumber)
{
    TdmSQLiteTracks t = Tracks();
    const int64_t id = t.GetTrackId(QStringLiteral("/m/silent.wav"), true);
    // Infinities end at the matching limit, NaN becomes 0 and an ordinary level passes unchanged.
    // -75.5 has an exact binary form, so the round trip can be compared for equality.
    const struct
    {
        double In, Out;
    } cases[] = {{INFINITY, MaxTrackLevel}, {-INFINITY, MinTrackLevel}, {NAN, 0.0}, {-75.5, -75.5}};
    for (const auto& c : cases) {
        // All cases write to the same row, so each read must show the value just stored and not
        // the one from the round before.
        TPlaylistEntry e = FullExtraInfo();
        e.Level = c.In;
        ASSERT_TRUE(t.SetTrackParams(id, e)) << c.In;
        bool valid = false;
        TPlaylistEntry got;
        ASSERT_TRUE(t.GetTrackParams(id, got, valid));
        EXPECT_EQ(got.Level, c.Out) << c.In;
    }
    ExpectNoErrors();
}

// --- Tag cache --------------------------------------------------------------------

TEST_P(TrackRows, TheTagCacheServesOnlyWhatIsValidForTheFileAsItIsNow)
{
    TdmSQLiteTracks t = Tracks();
    const QString file = File(QStringLiteral("Cached.mp3"));
    TPlaylistEntry tag;
    tag.Title = QStringLiteral("Tïtle");
    tag.Artist = QStringLiteral("O'Artist");
    tag.Album = QStringLiteral("Album");
    tag.Year = QStringLiteral("1999");
    tag.Comment = QStringLiteral("c");
    tag.Genre = QStringLiteral("Jazz");
    tag.ReplayGain_T = QStringLiteral("-6.1 dB");
    tag.ReplayGain_A = QStringLiteral("-5 dB");
    tag.Duration = 183000;

    TPlaylistEntry got;
    // The result is a set of flags naming the parts that were served: crTag for the text fields,
    // crLength for the duration. An id of -1 makes the cache go by the file name.
    EXPECT_EQ(t.CacheGet(file, -1, got), TCacheItem());
    EXPECT_EQ(t.GetTrackId(file, false), -1) << "a look-up creates no row";
    // Stores under the name alone, which creates the track row that the next look-up finds.
    t.CacheSet(file, -1, tag, crTag);
    const int64_t id = t.GetTrackId(file, false);
    ASSERT_GT(id, 0);
    EXPECT_EQ(t.CacheGet(file, -1, got), TCacheItem(crTag));
    EXPECT_EQ(got.Title, tag.Title);
    EXPECT_EQ(got.Artist, tag.Artist);
    EXPECT_EQ(got.Album, tag.Album);
    EXPECT_EQ(got.Year, tag.Year);
    EXPECT_EQ(got.Comment, tag.Comment);
    EXPECT_EQ(got.Genre, tag.Genre);
    EXPECT_EQ(got.ReplayGain_T, tag.ReplayGain_T);
    EXPECT_EQ(got.ReplayGain_A, tag.ReplayGain_A);
    // tag.Duration was 183000 when the tag was stored, yet crTag saves only the text fields. The
    // length needs a call of its own, as below.
    EXPECT_EQ(got.Duration, 0) << "no length was cached";

    t.CacheSet(file, id, tag, crLength);
    got = {};
    EXPECT_EQ(t.CacheGet(file, id, got), crTag | crLength);
    EXPECT_EQ(got.Duration, 183000);

    // Any change of the file's time, even a few seconds, makes both parts stale.
    for (int seconds : {5, -5, 15}) {
        Touch(file, seconds);
        got = {};
        EXPECT_EQ(t.CacheGet(file, id, got), TCacheItem()) << seconds;
        EXPECT_TRUE(got.Title.isEmpty());
        t.CacheSet(file, id, tag, crTag);
        EXPECT_EQ(t.CacheGet(file, id, got), TCacheItem(crTag)) << "stored anew";
        t.CacheSet(file, id, tag, crLength);
    }

    // A file that changed between the look-up and the store is not cached.
    Touch(file, 30);
    // This look-up sees the file at its new time, and the file then moves by one more second
    // before the store. Keeping the tag would link data read from the old content to the new time,
    // so the last look-up must still come back empty.
    EXPECT_EQ(t.CacheGet(file, id, got), TCacheItem());
    Touch(file, 1);
    t.CacheSet(file, id, tag, crTag);
    EXPECT_EQ(t.CacheGet(file, id, got), TCacheItem());

    // An empty title is no cached tag; a missing file has nothing cached.
    TPlaylistEntry untitled = tag;
    untitled.Title.clear();
    t.CacheSet(file, id, untitled, crTag);
    // Masked with crTag because only the tag part is in question here.
    EXPECT_FALSE(t.CacheGet(file, id, got) & crTag);
    QFile::remove(file);
    // The track row still exists, but without a file there is no time to compare, so nothing is
    // served.
    EXPECT_EQ(t.CacheGet(file, id, got), TCacheItem());
    ExpectNoErrors();
}

TEST_P(TrackRows, ALengthOfZeroIsNotCachedAndThePurgeEmptiesTheCache)
{
    TdmSQLiteTracks t = Tracks();
    const QString a = File(QStringLiteral("a.mp3")), b = File(QStringLiteral("b.mp3"));
    TPlaylistEntry e;
    e.Duration = 0;
    t.CacheSet(a, -1, e, crLength);
    // A store takes exactly one part per call; the combined flags are refused as a whole, and no
    // row appears in taginfo.
    t.CacheSet(a, -1, e, crTag | crLength); // not one part: nothing
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM taginfo")), 0);

    // The duration hooks, on the process-wide module.
    ASSERT_EQ(dmSQLite(), nullptr);
    // 7 is a marker: a failed look-up must leave the caller's variable alone, which is checked
    // after the two calls without a module.
    int32_t ms = 7;
    EXPECT_FALSE(CacheGetLength(b, ms));
    CacheSetLength(b, 5000);
    EXPECT_EQ(ms, 7);
    // The module gets a database file of its own, so the length stored through the hook does not
    // show up in the count on FDb below: that count is 1, not 2.
    CreateDmSQLite()->Connect(FDir.filePath(QStringLiteral("hooks.db")));
    CacheSetLength(b, 5000);
    EXPECT_TRUE(CacheGetLength(b, ms));
    EXPECT_EQ(ms, 5000);
    FreeDmSQLite();

    e.Duration = 1234;
    t.CacheSet(b, -1, e, crLength);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM taginfo")), 1);
    t.CachePurge();
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM taginfo")), 0);
    EXPECT_EQ(t.CacheGet(b, -1, e), TCacheItem());
    ExpectNoErrors();
}

TEST_P(TrackRows, TheCacheWaitsForTheModuleLockOnlyOffTheMainThread)
{
    TdmSQLiteTracks t = Tracks();
    const QString file = File(QStringLiteral("busy.mp3"));
    TPlaylistEntry tag;
    tag.Title = QStringLiteral("T");
    t.CacheSet(file, -1, tag, crTag);
    const int64_t id = t.GetTrackId(file, false);

    // Another thread (a search) holds the module lock until stage 2.
    std::atomic<int> stage{0};
    const auto hold = [&] {
        stage = 0;
        return std::thread([&] {
            FDb->LockCS();
            stage = 1;
            while (stage != 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            FDb->UnlockCS();
        });
    };
    std::thread holder = hold();
    // Without this wait the cache calls could run before the other thread owns the lock, and
    // nothing would be tested.
    while (stage != 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TPlaylistEntry got;
    // On the main thread a busy lock counts as a miss. If the call waited instead, the test would
    // hang, because the holder lets go only after this same thread sets stage to 2.
    EXPECT_EQ(t.CacheGet(file, id, got), TCacheItem());
    tag.Title = QStringLiteral("not stored");
    // The store is dropped for the same reason. The look-up after the join proves it: the title is
    // still "T".
    t.CacheSet(file, id, tag, crTag);
    stage = 2;
    holder.join();
    EXPECT_EQ(t.CacheGet(file, id, got), TCacheItem(crTag));
    EXPECT_EQ(got.Title, QStringLiteral("T"));

    // A library build's thread waits for it: its tag and length rows are stored whole.
    const QString built = File(QStringLiteral("built.mp3"));
    holder = hold();
    while (stage != 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread build([&] {
        TPlaylistEntry b;
        b.Title = QStringLiteral("Built");
        b.Artist = QStringLiteral("Builder");
        b.Duration = 1234;
        // Off the main thread both stores wait for the lock instead of giving up, so neither row
        // of the build is lost. The thread uses objects of its own over the shared module.
        TdmSQLiteTracks(*FDb).CacheSet(built, -1, b, crTag);
        TdmSQLiteTracks(*FDb).CacheSet(built, -1, b, crLength);
    });
    // Gives the build time to reach the lock. On a slow machine it may arrive later; the result is
    // then the same, merely without the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the build waits meanwhile
    stage = 2;
    holder.join();
    build.join();
    got = TPlaylistEntry();
    EXPECT_EQ(t.CacheGet(built, -1, got), TCacheItem(crTag | crLength));
    EXPECT_EQ(got.Artist, QStringLiteral("Builder"));
    EXPECT_EQ(got.Duration, 1234);
    ExpectNoErrors();
}

// --- Copies and renames -----------------------------------------------------------

TEST_P(TrackRows, ACopyGetsTheExtraInformationOfItsSource)
{
    TdmSQLiteTracks t = Tracks();
    const QString src = QStringLiteral("/m/Source.mp3"), dst = QStringLiteral("/m/copy/Source.mp3");
    // No file exists under these names: CopyTrack works on rows alone. The three calls go through
    // the cases in turn: no source row, a row without extra information, and a row with it.
    t.CopyTrack(src, dst);
    EXPECT_EQ(t.GetTrackId(dst, false), -1) << "unknown source: nothing";
    const int64_t id = t.GetTrackId(src, true);
    t.CopyTrack(src, dst);
    EXPECT_EQ(t.GetTrackId(dst, false), -1) << "no extra information: nothing";

    ASSERT_TRUE(t.SetTrackParams(id, FullExtraInfo()));
    t.CopyTrack(src, dst);
    const int64_t copy = t.GetTrackId(dst, false);
    ASSERT_GT(copy, 0);
    EXPECT_NE(copy, id);
    // Checks the source as well as the copy, so a copy that moved the values or altered the source
    // would fail. Only the id differs between the two.
    for (int64_t each : {id, copy}) {
        TPlaylistEntry got;
        bool valid = false;
        ASSERT_TRUE(t.GetTrackParams(each, got, valid));
        EXPECT_TRUE(valid);
        TPlaylistEntry want = FullExtraInfo();
        want.TrackId = each;
        EXPECT_EQ(got, want);
    }
    ExpectNoErrors();
}

TEST_P(TrackRows, ARenamedTrackKeepsItsIdCacheAndLibraries)
{
    TdmSQLiteTracks t = Tracks();
    const QString oldName = File(QStringLiteral("Old Name.mp3"));
    const QString newName = FDir.filePath(QStringLiteral("New Name.mp3"));
    TPlaylistEntry tag;
    tag.Title = QStringLiteral("Kept");
    // Creates the track row and the cached tag in one step; the rename has to carry both over to
    // the new name.
    t.CacheSet(oldName, -1, tag, crTag);
    const int64_t id = t.GetTrackId(oldName, false);
    ASSERT_TRUE(t.SetTrackParams(id, FullExtraInfo()));
    int32_t rock = -1, jazz = -1;
    ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("Rock"), rock));
    ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("Jazz"), jazz));
    ASSERT_TRUE(FDb->LibraryAddTrack(rock, id, oldName));
    ASSERT_TRUE(FDb->LibraryAddTrack(jazz, id, oldName));

    // The new name had a row of its own: it described the file the rename replaced.
    const int64_t replaced = t.GetTrackId(newName, true);
    // The row of the new name gets valid extra information and a place in jazz, so the rename
    // meets a conflict in the track table and in one library, while rock has none.
    ASSERT_TRUE(t.SetTrackParams(replaced, TPlaylistEntry()));
    ASSERT_TRUE(FDb->LibraryAddTrack(jazz, replaced, newName));

    // The file moves first, since the cache look-up below needs it under the new name. Moving a
    // file keeps its last-write time, so the cached tag remains valid.
    ASSERT_TRUE(QFile::rename(oldName, newName));
    t.RenameTrack(oldName, newName);
    EXPECT_EQ(t.GetTrackId(newName, false), id);
    EXPECT_EQ(t.GetTrackId(oldName, false), -1);
    TPlaylistEntry got;
    EXPECT_EQ(t.CacheGet(newName, -1, got), TCacheItem(crTag));
    EXPECT_EQ(got.Title, QStringLiteral("Kept"));
    bool valid = false;
    ASSERT_TRUE(t.GetTrackParams(id, got, valid));
    EXPECT_TRUE(valid);
    EXPECT_EQ(got.TagsList, FullExtraInfo().TagsList);
    // Jazz held both tracks before and rock only the old one. Each must end with a single row that
    // has the kept id and the new name.
    for (int32_t lib : {rock, jazz}) {
        QList<TLibraryTrack> list;
        ASSERT_TRUE(FDb->LibrarySelect(lib, list));
        ASSERT_EQ(list.size(), 1) << lib;
        EXPECT_EQ(list[0].TrackId, id);
        EXPECT_EQ(list[0].FN, newName);
    }
    // One row is left of two: the replaced track is gone and the renamed one has taken over its
    // name.
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM tracks2")), 1);

    // Renaming a name the database does not know does nothing.
    t.RenameTrack(QStringLiteral("/m/unknown.mp3"), QStringLiteral("/m/other.mp3"));
    EXPECT_EQ(t.GetTrackId(QStringLiteral("/m/other.mp3"), false), -1);
    ExpectNoErrors();
}

// --- Maintenance ------------------------------------------------------------------

TEST_P(TrackRows, TheCleanupRemovesTheRowsOfMissingFilesEverywhere)
{
    TdmSQLiteTracks t = Tracks();
    TPlaylistEntry tag;
    tag.Title = QStringLiteral("x");
    QList<int64_t> ids;
    for (const char* name : {"kept.mp3", "gone1.mp3", "Kept Too.mp3", "gone2.mp3"}) {
        const QString file = File(QString::fromLatin1(name));
        t.CacheSet(file, -1, tag, crTag);
        ids.append(t.GetTrackId(file, false));
    }
    int32_t rock = -1, jazz = -1;
    ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("Rock"), rock));
    ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("Jazz"), jazz));
    for (int64_t id : ids) {
        // The library rows carry names such as x1, which are no files. A clean-up that tested
        // these names would remove all four rows; it has to go by the track id.
        ASSERT_TRUE(FDb->LibraryAddTrack(rock, id, QStringLiteral("x%1").arg(id)));
        ASSERT_TRUE(FDb->LibraryAddTrack(jazz, id, QStringLiteral("x%1").arg(id)));
    }
    // Nothing missing: nothing removed, and no error on either back end.
    QList<float> progress;
    EXPECT_EQ(t.TracksCleanup([&](float p) { progress.append(p); }, rock), 0);
    // The scan fills the first half of the scale: four tracks give steps of 50 / 4 = 12.5,
    // reported as 0, 12.5, 25 and 37.5. With nothing to delete, the closing value follows at once.
    EXPECT_EQ(progress, (QList<float>{0, 12.5, 25, 37.5, 100.01f}));
    ExpectNoErrors();

    QFile::remove(FDir.filePath(QStringLiteral("gone1.mp3")));
    QFile::remove(FDir.filePath(QStringLiteral("gone2.mp3")));
    // An empty callback is allowed. The clean-up is given rock, but the missing tracks must vanish
    // from jazz too, as the loop below checks.
    EXPECT_EQ(t.TracksCleanup({}, rock), 2);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM tracks2")), 2);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM taginfo")), 2);
    for (int32_t lib : {rock, jazz})
        EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM library_%1").arg(lib)), 2) << lib;
    // ids follows the order of the names above, so index 2 is "Kept Too.mp3"; a surviving track
    // keeps its id.
    EXPECT_EQ(t.GetTrackId(FDir.filePath(QStringLiteral("Kept Too.mp3")), false), ids[2]);
    ExpectNoErrors();
}

TEST_P(TrackRows, BackupAndRestoreCopyTheLiveDatabase)
{
    TdmSQLiteTracks t = Tracks();
    const QString backup = FDir.filePath(QStringLiteral("backup.db"));
    const int64_t id = t.GetTrackId(QStringLiteral("/m/before.mp3"), true);
    ASSERT_TRUE(t.SetTrackParams(id, FullExtraInfo()));
    // These operations work on an SQLite database file. With MySQL each returns false, and the
    // backup leaves no file behind.
    if (IsMy()) {
        EXPECT_FALSE(t.DatabaseBackup(backup));
        EXPECT_FALSE(QFile::exists(backup));
        EXPECT_FALSE(t.DatabaseRestore(backup));
        EXPECT_FALSE(t.DatabaseCheck());
        return;
    }
    ASSERT_TRUE(t.DatabaseBackup(backup)) << FErrors.join(u'\n').toStdString();
    // Two changes after the backup: one row added and one made invalid. The restore has to undo
    // both, so it must replace the content and not merge it.
    t.GetTrackId(QStringLiteral("/m/after.mp3"), true);
    ASSERT_TRUE(t.DelTrackParams(QStringLiteral("/m/before.mp3")));

    ASSERT_TRUE(t.DatabaseRestore(backup));
    EXPECT_EQ(t.GetTrackId(QStringLiteral("/m/after.mp3"), false), -1);
    TPlaylistEntry got;
    bool valid = false;
    ASSERT_TRUE(t.GetTrackParams(id, got, valid));
    EXPECT_TRUE(valid);
    EXPECT_TRUE(t.DatabaseCheck());
    ExpectNoErrors();

    // Bad sources are refused before anything is replaced.
    const QString text = File(QStringLiteral("notes.txt"), QByteArray(8192, 'x'));
    const QString other = FDir.filePath(QStringLiteral("other.db"));
    {
        TDbConnectParams p;
        p.Database = other;
        auto c = TDbConnection::Create(p);
        c->Open();
        c->ExecSQL(QStringLiteral("CREATE TABLE something (x INT)"));
    }
    const QString dbFile = FDir.filePath(QStringLiteral("tracks.db"));
    // Four kinds of bad source: a file that is no database, a database without the track tables, a
    // missing file, and the live database itself.
    for (const QString& bad : {text, other, FDir.filePath(QStringLiteral("missing.db")), dbFile}) {
        // Cleared in every round, so each refusal has to report an error of its own. The look-up
        // at the end of the round shows that the live data is still there.
        FErrors.clear();
        EXPECT_FALSE(t.DatabaseRestore(bad)) << bad.toStdString();
        EXPECT_FALSE(FErrors.isEmpty()) << bad.toStdString();
        EXPECT_EQ(t.GetTrackId(QStringLiteral("/m/before.mp3"), false), id);
    }
    FErrors.clear();
    EXPECT_FALSE(t.DatabaseBackup(dbFile)) << "a backup onto the database itself";
    EXPECT_FALSE(FErrors.isEmpty());
    EXPECT_EQ(t.GetTrackId(QStringLiteral("/m/before.mp3"), false), id);

    // A backup of an earlier version is brought up to date.
    FErrors.clear();
    {
        TDbConnectParams p;
        // Opened directly, past the module, so nothing upgrades the file while it is being turned
        // into an older one.
        p.Database = backup;
        auto c = TDbConnection::Create(p);
        c->Open();
        // ALTER TABLE checks the whole schema, whose search table is indexed in MyNoCase.
        dynamic_cast<TSQLiteConnection&>(*c).RegisterCollation(QStringLiteral("MyNoCase"), &TdmSQLite::MyNoCaseCompare);
        c->ExecSQL(QStringLiteral("ALTER TABLE tracks2 DROP COLUMN lastplayedhistory"));
        // With the version set to 7 and a column removed, the restore must notice the old version
        // and add the column before the data is used.
        c->ExecSQL(QStringLiteral("DELETE FROM version; INSERT INTO version (ver) VALUES (7)"));
    }
    ASSERT_TRUE(t.DatabaseRestore(backup)) << FErrors.join(u'\n').toStdString();
    ASSERT_TRUE(t.GetTrackParams(id, got, valid));
    EXPECT_TRUE(valid);
    EXPECT_EQ(Count(QStringLiteral("SELECT ver FROM version")), TdmSQLite::CurrentVersion);
    // count(column) skips NULLs, so 0 says that the column is back and holds no values. Were it
    // still missing, the query would fail and give -1.
    EXPECT_EQ(Count(QStringLiteral("SELECT count(lastplayedhistory) FROM tracks2")), 0);
    ExpectNoErrors();
}

TEST_P(TrackRows, TheConnectionTestLogsInOnItsOwn)
{
    // Filled beforehand, so the empty text expected after a good login shows that the call clears
    // it.
    QString err = QStringLiteral("stale");
    if (!IsMy()) { // nothing listens on port 1
        EXPECT_FALSE(TdmSQLiteTracks::TestConnect(QStringLiteral("127.0.0.1:1"), User, Password, {}, err));
        EXPECT_FALSE(err.isEmpty());
        return;
    }
    // The database name names nothing real, yet the login succeeds: the test covers server, user
    // and password, not the database.
    EXPECT_TRUE(TdmSQLiteTracks::TestConnect(Host(), User, Password, QStringLiteral("not used"), err));
    EXPECT_TRUE(err.isEmpty());
    EXPECT_FALSE(TdmSQLiteTracks::TestConnect(Host(), User, QStringLiteral("wrong"), FDbName, err));
    EXPECT_TRUE(err.contains(QStringLiteral("Access denied"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("wrong"))) << "no password in the message";
    EXPECT_TRUE(FDb->PingResult()) << "the module's own connection is not touched";
}

INSTANTIATE_TEST_SUITE_P(Backends, TrackRows, ::testing::Values(TDbDriver::SQLite, TDbDriver::MySql), DbDriverName);

TEST(TrackRowsOff, EveryOperationReturnsItsNothingDoneValue)
{
    QTemporaryDir dir;
    // Never connected. Every call below has to give its "nothing done" value without reporting an
    // error, which the counter checks at the end.
    TdmSQLite db;
    int errors = 0;
    db.OnError = [&](QObject*, const QString&) { ++errors; };
    TdmSQLiteTracks t(db);
    const QString file = dir.filePath(QStringLiteral("a.mp3"));
    // The file really exists, so the empty results come from the missing database and not from a
    // missing file.
    QFile(file).open(QIODevice::WriteOnly);
    TPlaylistEntry e;
    e.Title = QStringLiteral("x");
    bool valid = true;
    EXPECT_EQ(t.GetTrackId(file, true), -1);
    EXPECT_EQ(t.GetTrackFN(1), QString());
    EXPECT_FALSE(t.GetTrackParams(1, e, valid));
    // Set to false even though the call fails, while the entry itself stays untouched, as its
    // title shows further down.
    EXPECT_FALSE(valid);
    EXPECT_FALSE(t.SetTrackParams(1, e));
    EXPECT_FALSE(t.DelTrackParams(file));
    t.CacheSet(file, -1, e, crTag);
    EXPECT_EQ(t.CacheGet(file, -1, e), TCacheItem());
    t.CachePurge();
    t.CopyTrack(file, file + u'2');
    t.RenameTrack(file, file + u'2');
    EXPECT_EQ(t.TracksCleanup([](float) { ADD_FAILURE() << "ran without a database"; }, 1), 0);
    EXPECT_FALSE(t.DatabaseBackup(dir.filePath(QStringLiteral("b.db"))));
    EXPECT_FALSE(t.DatabaseRestore(dir.filePath(QStringLiteral("b.db"))));
    EXPECT_FALSE(t.DatabaseCheck());
    EXPECT_EQ(e.Title, QStringLiteral("x"));
    EXPECT_EQ(errors, 0);

    // The tag manager's view without any module answers the same way.
    auto view = NewTrackInfoDatabase();
    EXPECT_EQ(view->GetTrackId(file, true), -1);
    EXPECT_EQ(view->CacheGet(file, -1, e), 0);
    EXPECT_FALSE(view->SetTrackParams(1, e));
}

// --- The tag manager on the real database -----------------------------------------

class TagManagerOnTrackDb : public TrackRows
{
protected:
    // Moves the test from the fixture's own module to the process-wide one that the tag manager
    // uses. FDb is empty afterwards, so Tracks() and Count() must not be called in tests of this
    // fixture.
    void SetUp() override
    {
        TrackRows::SetUp();
        // A skip or fatal failure in the base set-up only returns from that function, so it has to
        // be checked here. GoogleTest still calls TearDown, whose calls must therefore cope with a
        // set-up that stopped early.
        if (IsSkipped() || HasFatalFailure())
            return;
        FDb.reset(); // the tag manager uses the process-wide module
        SetSystemIni(new TSystemIni);
        TTagLibLoader::SetLibraryPath({});
        StartTagLoader();
        TDatabaseParams p;
        p.UsrDir = FDir.path() + u'/';
        p.DBPath = FDir.filePath(QStringLiteral("tags.db"));
        // Only the MySQL run needs the server's data; the SQLite run works on tags.db, a new file
        // in the test's folder.
        if (IsMy()) {
            p.Host = Host();
            p.User = User;
            p.Pass = Password;
            p.Database = FDbName;
        }
        InitAdditionalInfoStorage(IsMy() ? aiMySQL : aiSQLite, p);
        ASSERT_TRUE(dmSQLite() && dmSQLite()->PingResult());
    }
    void TearDown() override
    {
        // Users go before what they use: the tag manager and its database view first, then the
        // module, the loader and the settings. Freeing the module also matters to other tests,
        // which expect to find none.
        FinalizeTagEdit();
        SetTrackInfoDatabase(nullptr);
        FreeDmSQLite();
        FreeTagLoader();
        SetSystemIni(nullptr);
        TrackRows::TearDown();
    }
};

TEST_P(TagManagerOnTrackDb, TagsComeFromTheCacheUntilTheFileChanges)
{
    const QString file = FDir.filePath(QStringLiteral("Song.mp3"));
    tagtest::MakeTone(file, {QStringLiteral("title=First"), QStringLiteral("artist=Band")});
    TPlaylistEntry e;
    // Mode 0 reads the tag. This first read comes from the file and also leaves a track row and a
    // cached tag, which the next steps build on.
    ASSERT_EQ(ReadTrackInfo(file, e, 0), TTagEditResult(trTag));
    EXPECT_EQ(e.Title, QStringLiteral("First"));
    const int64_t id = e.TrackId;
    ASSERT_GT(id, 0);

    // The cache answers: a changed cache row shows that the file was not read.
    TdmSQLiteTracks t(*dmSQLite());
    TPlaylistEntry cached;
    // Only the tag part is there: this read has not cached a length.
    ASSERT_EQ(t.CacheGet(file, id, cached), TCacheItem(crTag));
    cached.Title = QStringLiteral("From the cache");
    t.CacheSet(file, id, cached, crTag);
    ASSERT_EQ(ReadTrackInfo(file, e, 0), TTagEditResult(trTag));
    EXPECT_EQ(e.Title, QStringLiteral("From the cache"));

    // Another program rewrites the file at once: the new tag is read, and cached.
    const QString temp = FDir.filePath(QStringLiteral("new.mp3"));
    tagtest::MakeTone(temp, {QStringLiteral("title=Second"), QStringLiteral("artist=Band")});
    // The new file takes over the old path within moments, so its time may differ from the cached
    // one by less than a second. A comparison in whole seconds could then still serve the old
    // title.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::rename(temp, file));
    ASSERT_EQ(ReadTrackInfo(file, e, 0), TTagEditResult(trTag));
    EXPECT_EQ(e.Title, QStringLiteral("Second"));
    // The track row belongs to the path, so the new content keeps the id.
    EXPECT_EQ(e.TrackId, id);
    ASSERT_EQ(t.CacheGet(file, id, cached), TCacheItem(crTag));
    EXPECT_EQ(cached.Title, QStringLiteral("Second"));

    // Extra information lives in the database row of the file.
    TPlaylistEntry info = FullExtraInfo();
    // Mode 2 handles the extra information instead of the tag, and the result trAdd says that this
    // part was done.
    ASSERT_EQ(WriteTrackInfo(file, info, 2), TTagEditResult(trAdd));
    TPlaylistEntry back;
    ASSERT_EQ(ReadTrackInfo(file, back, 2), TTagEditResult(trAdd));
    EXPECT_EQ(back.CueIn, info.CueIn);
    EXPECT_EQ(back.SVField, info.SVField);
    // Mode 8 deletes the extra information and reports it with the same flag.
    EXPECT_EQ(WriteTrackInfo(file, info, 8), TTagEditResult(trAdd));
    // back still holds the cue point from the read before, so ReadTrackInfo itself has to reset
    // it. GetTrackParams alone would leave the old value, because it does not touch the entry for
    // an invalid row.
    ReadTrackInfo(file, back, 2);
    EXPECT_EQ(back.CueIn, -1) << "deleted: nothing is filled in, the point is not set";
}

// GoogleTest ties tests to the fixture named in TEST_P, so the tests of TrackRows are not repeated
// here, and this fixture needs an instantiation of its own.
INSTANTIATE_TEST_SUITE_P(Backends, TagManagerOnTrackDb, ::testing::Values(TDbDriver::SQLite, TDbDriver::MySql),
                         DbDriverName);

} // namespace
