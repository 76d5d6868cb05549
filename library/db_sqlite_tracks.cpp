/*
 * Keeps the per-track data of the database: the parameter row of each file in tracks2 and its
 * cached tags and length in taginfo, both keyed by track_id. A file name is first turned into an
 * id, and the other statements then mostly work by that id. Cached values carry the file's write
 * time and count only while it still matches. Cache calls go through ExecTried, which gives up at
 * once on the main thread when the module lock is busy; single reads and maintenance hold the lock
 * through TCSLock, and other work uses ExecGuarded. The tag manager reaches all this through an
 * adapter that turns failures into neutral answers.
 */
#include "library/db_sqlite_tracks.h"

#include "foundation/file_utils.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "library/db_sqlite.h"
#include "library/tagedit.h"
#include "platform/db/db.h"
#include "platform/sys/sys_thread.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <cmath>
#include <typeinfo>
#include <utility>

namespace {

const QString P0 = QStringLiteral("p0");

// Half a millisecond of a day: the file times are taken to the millisecond, and
// the stamp is the file's own time, so an unchanged file matches it exactly.
constexpr double StampTolerance = 0.5 / 86400000.0;

// The file time that the last CacheGet of this thread saw, so that a CacheSet
// after the tag read can tell whether the file changed while it was read. It
// serves the read that follows the look-up, not a write much later.
struct TSeenFileTime
{
    // The name as the caller passed it; CacheSet compares it exactly, so another spelling of the
    // same path skips the change check.
    QString FN;
    // Compared with the write time CacheSet takes later; a difference of half a millisecond or
    // more means the file changed in between.
    TDateTime Time = 0;
    // When the look-up happened, in milliseconds of the tick counter, so that the age does not
    // depend on the wall clock.
    int64_t Tick = 0;
};
// One record per thread, so look-ups of a library build and of the main thread do not overwrite
// each other. It lives outside TdmSQLiteTracks because callers such as CacheGetLength and
// CacheSetLength each build a new object, and the record has to last from one to the other.
thread_local TSeenFileTime GSeen;
// One minute; an older record is ignored and CacheSet then writes without the comparison.
constexpr int64_t SeenValidMs = 60000;

// The two engines spell the same thing differently: skip the row quietly when its key is already
// there. The text ends in a blank because callers append "INTO ..." directly.
QString InsertIgnore(const TDbConnection& C)
{
    return C.IsMySql() ? QStringLiteral("INSERT IGNORE ") : QStringLiteral("INSERT OR IGNORE ");
}

// The row's id, or -1. The names compare exactly: on MySQL the unique key ignores
// trailing blanks, and another file's row must never answer for this one.
int64_t FindTrackId(TDbConnection& C, const QString& AFN)
{
    const TDbResult r =
        C.OpenSQL(QStringLiteral("SELECT track_id, fn FROM tracks2 WHERE fn=:p"), {{QStringLiteral("p"), AFN}});
    for (int i = 0; i < r.RowCount(); ++i)
        if (DbAsString(r.Value(i, 1)) == AFN)
            return DbAsInt64(r.Value(i, 0), -1);
    return -1;
}

// Finds the id of a name and, with ACreate, adds a row holding only the name when there is none.
// Pass ACreate only where writing is allowed: CacheGet runs without a transaction and passes
// false.
int64_t LookupTrackId(TDbConnection& C, const QString& AFN, bool ACreate)
{
    // An empty name must never get a row, even when creation is asked for.
    if (AFN.isEmpty())
        return -1;
    int64_t id = FindTrackId(C, AFN);
    if (id == -1 && ACreate) {
        C.ExecSQL(InsertIgnore(C) + QStringLiteral("INTO tracks2 (fn) VALUES (:p0)"), {{P0, AFN}});
        // The id is read back by name rather than taken from the insert, which may have been
        // ignored because another connection added the same name first. Either way the row that
        // now exists answers; -1 remains if none matches exactly.
        id = FindTrackId(C, AFN);
    }
    return id;
}

// Runs the body when the module lock is free at this moment on the main thread,
// which never waits for it; other threads (a library build) wait, so a search that
// holds the lock never costs a build its tag row. Writes run in a transaction;
// reads need none (each statement reads committed data on its own), which spares
// two statements per look-up.
bool ExecTried(TdmSQLite& Db, bool AWrite, const TdmSQLite::TGuardedBody& ABody)
{
    // On the main thread a busy lock gives false at once: CacheGet then reports a miss and
    // CacheSet drops its write, which costs only another read of the file later. The connection is
    // tested before the lock, so a dead one never takes it.
    if (!Db.PingResult() || !(TThread::IsMainThread() ? Db.TryLockCS() : Db.LockCS()))
        return false;
    // Stays false when the connection is closed or the body throws, so true means that the body
    // ran to its end and, for a write, was committed.
    bool done = false;
    try {
        TDbConnection* c = Db.Connection();
        if (c && c->Connected() && !AWrite) {
            ABody(*c);
            done = true;
        } else if (c && c->Connected()) {
            c->StartTransaction();
            try {
                ABody(*c);
                c->Commit();
            } catch (...) {
                // Undo first, then pass the exception on: the outer handlers report it or release
                // the lock, and the next user of the connection must not find a transaction still
                // open.
                c->Rollback();
                throw;
            }
            done = true;
        }
    } catch (const EDatabaseError& e) {
        // A database error ends here: it is reported, and control falls through to the unlock
        // below with done still false.
        Db.ReportDatabaseError(e);
    } catch (...) {
        // Other exceptions go on to the caller, so the lock is released here; the unlock after the
        // try block would not be reached.
        Db.UnlockCS();
        throw;
    }
    Db.UnlockCS();
    return done;
}

// Holds the module lock (waiting) for the operations that run outside a transaction.
class TCSLock
{
public:
    // The result of LockCS is kept, because a lock that was not obtained must be neither used nor
    // released.
    explicit TCSLock(TdmSQLite& ADb) : FDb(ADb), FLocked(ADb.LockCS()) {}
    ~TCSLock()
    {
        if (FLocked)
            FDb.UnlockCS();
    }
    // A copy would release the same lock a second time in its destructor.
    TCSLock(const TCSLock&) = delete;
    TCSLock& operator=(const TCSLock&) = delete;
    // The open connection, or nullptr.
    TDbConnection* Conn() const
    {
        // Without the lock the connection is not even asked for, so a caller that tests for
        // nullptr covers a failed lock and a closed connection together.
        TDbConnection* c = FLocked ? FDb.Connection() : nullptr;
        return c && c->Connected() ? c : nullptr;
    }

private:
    TdmSQLite& FDb;
    bool FLocked;
};

// Tells whether a cached value still belongs to the file. Times are in days, so the tolerance is
// about 5.8e-9: a stamp 0.2 ms away passes, one 1 ms away does not.
bool StampValid(TDateTime AFileTime, const QVariant& AStamp)
{
    // A file time of 0 matches nothing, not even a stored 0, and a row whose stamp was never
    // written counts as out of date.
    if (AFileTime == 0 || !AStamp.isValid() || AStamp.isNull())
        return false;
    return std::abs(AFileTime - DbAsDouble(AStamp, 0)) < StampTolerance;
}

bool IsNull(const QVariant& V)
{
    return !V.isValid() || V.isNull();
}


// Joins at most ACount ids from position AFrom; the last piece may be shorter. With ids 4, 7, 9, a
// start of 1 and a count of 1000, the result is "7, 9". An empty range gives an empty text.
QString IdList(const QList<int64_t>& AIds, qsizetype AFrom, qsizetype ACount)
{
    QStringList parts;
    for (qsizetype i = AFrom; i < AFrom + ACount && i < AIds.size(); ++i)
        parts.append(QString::number(AIds[i]));
    return parts.join(QStringLiteral(", "));
}

// The class name for the message of DatabaseCheck. Types other than the two tested give the name
// from typeid, whose form depends on the compiler.
QString ErrorClassName(const std::exception& E)
{
    if (dynamic_cast<const EDbEngineError*>(&E))
        return QStringLiteral("EDbEngineError");
    if (dynamic_cast<const EDatabaseError*>(&E))
        return QStringLiteral("EDatabaseError");
    return QString::fromLatin1(typeid(E).name());
}

// Compares the paths after links and relative parts are resolved, so two spellings of one file are
// recognised. Qt returns an empty path for a file that does not exist; a backup target yet to be
// created is therefore not the same file.
bool SameFile(const QString& A, const QString& B)
{
    const QString a = QFileInfo(A).canonicalFilePath();
    return !a.isEmpty() && a == QFileInfo(B).canonicalFilePath();
}

// A restore must bring a track database of this or an earlier version: anything
// else would replace the tracks with what the program cannot use. The file is
// only read.
void CheckRestoreSource(const QString& AFileName)
{
    // Checked first so that a wrong path gets its own clear message instead of the engine's error.
    if (!QFileInfo(AFileName).isFile())
        throw EDatabaseError(QStringLiteral("The backup file does not exist: %1").arg(AFileName));
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(AFileName.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // Remains -1 when the version table is empty or holds something other than an integer; the
    // range check at the end then refuses the file.
    int64_t version = -1;
    QString error;
    if (rc == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        // A file that is no SQLite database, or has no version table, fails here, and the engine's
        // own message is reported.
        rc = sqlite3_prepare_v2(db, "SELECT ver FROM version", -1, &st, nullptr);
        if (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_INTEGER)
            version = sqlite3_column_int64(st, 0);
        // Harmless after a failed prepare: st is then nullptr, which SQLite accepts.
        sqlite3_finalize(st);
    }
    // The message belongs to the connection, so it is copied before the close. If no handle could
    // be allocated, only the code is left to build a text from.
    if (rc != SQLITE_OK)
        error = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // SQLite usually hands out a handle even when the open fails, so the close runs on both paths,
    // and the exceptions are thrown only after it.
    sqlite3_close_v2(db);
    if (!error.isEmpty())
        throw EDbEngineError({{QStringLiteral("%1: %2").arg(error, AFileName), rc}});
    // Versions from 1 up to the current one pass; DatabaseRestore upgrades the older ones after
    // the copy. A newer schema is refused.
    if (version < 1 || version > TdmSQLite::CurrentVersion)
        throw EDatabaseError(QStringLiteral("The file is not a track database backup: %1").arg(AFileName));
}

} // namespace

// Makes a level fit to store and use: NaN becomes 0 and the infinities become the limits of the
// range. Finite values are returned unchanged. It is applied on reading as well as on writing, so
// a bad value already in a row is caught too.
double ClampTrackLevel(double ALevel)
{
    if (std::isnan(ALevel))
        return 0;
    if (std::isinf(ALevel))
        return ALevel > 0 ? MaxTrackLevel : MinTrackLevel;
    return ALevel;
}

// --- Track rows ---------------------------------------------------------------------

int64_t TdmSQLiteTracks::GetTrackId(const QString& AFN, bool ACreateIfNotExists)
{
    // Returns -1 for an empty name, a missing connection or a database error, and also for an
    // unknown file when creation is not asked for.
    if (!FDb.PingResult() || AFN.isEmpty())
        return -1;
    {
        // Nearly every call finds the row: one statement, no transaction around it.
        TCSLock lock(FDb);
        TDbConnection* c = lock.Conn();
        if (!c)
            return -1;
        try {
            const int64_t found = FindTrackId(*c, AFN);
            if (found != -1 || !ACreateIfNotExists)
                return found;
        } catch (const EDatabaseError& e) {
            FDb.ReportDatabaseError(e);
            return -1;
        }
    }
    int64_t id = -1;
    // Reached only when the row is missing and should be created, after the block above has
    // released its lock. The name is looked up again inside, since another thread may have added
    // it in between.
    if (!FDb.ExecGuarded([&](TDbConnection& c) { id = LookupTrackId(c, AFN, ACreateIfNotExists); }))
        return -1;
    return id;
}

QString TdmSQLiteTracks::GetTrackFN(int64_t AId)
{
    // Stays empty when the guarded call fails, so a caller cannot tell a failure from an unknown
    // id.
    QString fn;
    FDb.ExecGuarded([&](TDbConnection& c) {
        fn = DbAsString(
            c.OpenSQL(QStringLiteral("SELECT fn FROM tracks2 WHERE track_id=:p"), {{QStringLiteral("p"), qint64(AId)}})
                .Value(0, 0));
    });
    return fn;
}

bool TdmSQLiteTracks::GetTrackParams(int64_t ATrackId, TPlaylistEntry& T, bool& AValid)
{
    // Two answers are given: the return value says whether the database could be asked, AValid
    // whether T was filled. A caller must test both, as CopyTrack does.
    AValid = false;
    if (!FDb.PingResult())
        return false;
    TCSLock lock(FDb);
    TDbConnection* c = lock.Conn();
    if (!c)
        return false;
    try {
        const TDbResult r = c->OpenSQL(QStringLiteral("SELECT * FROM tracks2 WHERE track_id=:p"),
                                       {{QStringLiteral("p"), qint64(ATrackId)}});
        // A missing row and a row marked invalid by DelTrackParams, or never given parameters, are
        // ordinary answers: true is returned, AValid stays false and T is left untouched.
        if (r.IsEmpty() || DbAsInt64(r.Value(0, QStringLiteral("valid")), 0) != 1)
            return true;
        auto text = [&](const char* col) { return DbAsString(r.Value(0, QLatin1String(col))); };
        // The second argument is the fallback that DbAsInt64 gets: 0 for counters and ratings, -1
        // for the positions, where 0 can be a real position.
        auto num = [&](const char* col, int64_t def) {
            return int32_t(DbAsInt64(r.Value(0, QLatin1String(col)), def));
        };
        T.TrackId = DbAsInt64(r.Value(0, QStringLiteral("track_id")), ATrackId);
        T.BPM = text("bpm");
        T.Rating = num("rating", 0);
        T.Gender = num("gender", 0);
        T.PlayCount = num("playcount", 0);
        T.Language = text("language");
        T.DateLastPlayed = text("lastplayed");
        T.LastPlayedHistory = text("lastplayedhistory");
        T.Intro = num("intro", -1);
        T.Outro = num("outro", -1);
        T.CueIn = num("cuein", -1);
        T.CueOut = num("cueout", -1);
        T.FadeIn = num("fadein", -1);
        T.FadeOut = num("fadeout", -1);
        T.MixPoint = num("mixpoint", -1);
        T.HookIn = num("hookin", -1);
        T.HookOut = num("hookout", -1);
        // Older rows may hold a level that is not finite, so it is cleaned here before playback
        // code sees it.
        T.Level = ClampTrackLevel(DbAsDouble(r.Value(0, QStringLiteral("level")), 0.0));
        T.Identifier = text("identifier");
        T.DisableSong = DbAsInt64(r.Value(0, QStringLiteral("disablesong")), 0) != 0;
        T.StartDate = text("startdate");
        T.EndDate = text("enddate");
        // Columns count from 1 and the array from 0: SVField[0] is field1, SVField[4] is field5.
        for (int i = 0; i < 5; ++i)
            T.SVField[i] = DbAsString(r.Value(0, QStringLiteral("field%1").arg(i + 1)));
        T.VoiceIns = num("voiceins", -1);
        T.VoiceInsParams = text("voiceinsparams");
        T.DateAdded = text("dateadded");
        T.TagsList = text("tagslist");
        // Set last, so an error while reading the columns leaves it false even though T may be
        // partly filled.
        AValid = true;
        return true;
    } catch (const EDatabaseError& e) {
        FDb.ReportDatabaseError(e);
        return false;
    }
}

bool TdmSQLiteTracks::SetTrackParams(int64_t ATrackId, const TPlaylistEntry& T)
{
    // Writes all parameters of T to an existing row and marks it valid. It never creates a row:
    // the id must come from GetTrackId first, and an id without a row returns false. T.TrackId is
    // ignored in favour of ATrackId.
    if (ATrackId == -1)
        return false;
    int64_t changed = 0;
    const bool done = FDb.ExecGuarded([&](TDbConnection& c) {
        TDbParams p{{P0, qint64(ATrackId)},
                    {QStringLiteral("p1"), T.BPM},
                    {QStringLiteral("p2"), T.Rating},
                    {QStringLiteral("p3"), T.Gender},
                    {QStringLiteral("p4"), T.Language},
                    {QStringLiteral("p5"), T.DateLastPlayed},
                    {QStringLiteral("p6"), T.PlayCount},
                    {QStringLiteral("p7"), T.Intro},
                    {QStringLiteral("p8"), T.Outro},
                    {QStringLiteral("p9"), T.CueIn},
                    {QStringLiteral("p10"), T.CueOut},
                    {QStringLiteral("p11"), T.FadeIn},
                    {QStringLiteral("p12"), T.FadeOut},
                    {QStringLiteral("p13"), T.MixPoint},
                    {QStringLiteral("p14"), T.HookIn},
                    {QStringLiteral("p15"), T.HookOut},
                    {QStringLiteral("p16"), ClampTrackLevel(T.Level)},
                    {QStringLiteral("p17"), T.Identifier},
                    {QStringLiteral("p18"), T.DisableSong ? 1 : 0},
                    {QStringLiteral("p19"), T.StartDate},
                    {QStringLiteral("p20"), T.EndDate},
                    {QStringLiteral("p26"), T.VoiceIns},
                    {QStringLiteral("p27"), T.VoiceInsParams},
                    {QStringLiteral("p28"), T.DateAdded},
                    {QStringLiteral("p29"), T.TagsList},
                    {QStringLiteral("p30"), T.LastPlayedHistory}};
        // Fills the gap left in the list above, p21 to p25: SVField[0] goes to p21 and so to
        // field1, SVField[4] to p25 and field5.
        for (int i = 0; i < 5; ++i)
            p.insert(QStringLiteral("p%1").arg(21 + i), T.SVField[i]);
        changed =
            c.ExecSQL(QStringLiteral("UPDATE tracks2 SET valid=1, bpm=:p1, rating=:p2, gender=:p3, language=:p4, "
                                     "lastplayed=:p5, playcount=:p6, intro=:p7, outro=:p8, cuein=:p9, cueout=:p10, "
                                     "fadein=:p11, fadeout=:p12, mixpoint=:p13, hookin=:p14, hookout=:p15, level=:p16, "
                                     "identifier=:p17, disablesong=:p18, startdate=:p19, enddate=:p20, field1=:p21, "
                                     "field2=:p22, field3=:p23, field4=:p24, field5=:p25, voiceins=:p26, "
                                     "voiceinsparams=:p27, dateadded=:p28, tagslist=:p29, lastplayedhistory=:p30  "
                                     "WHERE track_id=:p0"),
                      p);
    });
    // The count includes the rows the search tables' triggers change.
    return done && changed >= 1;
}

bool TdmSQLiteTracks::DelTrackParams(const QString& FN)
{
    // Only the mark is cleared. The row keeps its track_id, which taginfo and the library tables
    // refer to, and the next SetTrackParams makes it valid again. A name without a row also
    // returns true.
    return FDb.ExecGuarded([&](TDbConnection& c) {
        c.ExecSQL(QStringLiteral("UPDATE tracks2 SET valid=0 WHERE fn=:p"), {{QStringLiteral("p"), FN}});
    });
}

// --- Tag cache ----------------------------------------------------------------------

TCacheItem TdmSQLiteTracks::CacheGet(const QString& FN, int64_t TrackID, TPlaylistEntry& T)
{
    // Fills T from the cache and returns flags for the parts that were current. Tags and length
    // are judged separately, so either can hit alone; fields of a part that missed keep the
    // caller's values. No flags may also mean that the lock was busy or a query failed.
    TCacheItem result;
    if (!FDb.PingResult())
        return result;
    const TDateTime fileTime = GetFileWriteTime(FN); // a slow share never delays others under the lock
    // Recorded before the query and regardless of its outcome, because a miss is exactly the case
    // in which the caller goes on to read the file.
    GSeen = {FN, fileTime, TickCount64()};
    ExecTried(FDb, false, [&](TDbConnection& c) {
        // A caller that knows the id saves the look-up by name. An unknown file is not added here,
        // since this is a read without a transaction.
        const int64_t id = TrackID == -1 ? LookupTrackId(c, FN, false) : TrackID;
        if (id == -1)
            return;
        const TDbResult r = c.OpenSQL(QStringLiteral("SELECT * FROM taginfo WHERE track_id=:p0"), {{P0, qint64(id)}});
        if (r.IsEmpty())
            return;
        auto text = [&](const char* col) { return DbAsString(r.Value(0, QLatin1String(col))); };
        // An entry without a title counts as a miss even when its stamp is current, so the tags
        // are read from the file again.
        if (StampValid(fileTime, r.Value(0, QStringLiteral("modified_tag"))) && !text("title").isEmpty()) {
            T.Title = text("title");
            T.Artist = text("artist");
            T.Album = text("album");
            T.Year = text("year");
            T.Comment = text("comment");
            T.Genre = text("genre");
            T.ReplayGain_T = text("replaygain_t");
            T.ReplayGain_A = text("replaygain_a");
            result |= crTag;
            GSeen = {}; // no read follows
        }
        const QVariant length = r.Value(0, QStringLiteral("length"));
        // The length has its own stamp, because CacheSet writes it separately from the tags and
        // perhaps for another state of the file.
        if (StampValid(fileTime, r.Value(0, QStringLiteral("modified_len"))) && !IsNull(length)) {
            T.Duration = DbAsInt64(length, 0);
            result |= crLength;
        }
    });
    return result;
}

void TdmSQLiteTracks::CacheSet(const QString& FN, int64_t TrackId, const TPlaylistEntry& T, TCacheItem Item)
{
    // Exactly one part is stored per call: both flags together, or none, match neither test and
    // nothing is written. A duration of 0 or less is not cached either.
    const bool tag = Item == TCacheItem(crTag);
    const bool length = Item == TCacheItem(crLength) && T.Duration > 0;
    if (!tag && !length)
        return;
    if (!FDb.PingResult())
        return;
    // Taken before the lock, as in CacheGet, so that a slow file system holds up no other thread.
    const TDateTime fileTime = GetFileWriteTime(FN);
    // A file that changed since this thread's cache look-up may have been read
    // half old, half new: better read it again next time than cache it.
    const TSeenFileTime seen = std::exchange(GSeen, {});
    // Example: the look-up saw one write time and the file was saved again two seconds later while
    // its tags were being read; the times differ by far more than the tolerance, and nothing is
    // stored. If the record is for another name or a minute old, the check is skipped and the
    // write goes ahead.
    if (seen.FN == FN && TickCount64() - seen.Tick < SeenValidMs && std::abs(seen.Time - fileTime) >= StampTolerance)
        return;
    ExecTried(FDb, true, [&](TDbConnection& c) {
        // Unlike CacheGet, this may create the tracks2 row, so a file's tags can be cached before
        // it has any parameters.
        const int64_t id = TrackId == -1 ? LookupTrackId(c, FN, true) : TrackId;
        if (id == -1)
            return;
        // SQLite writes the row in one statement: its trigram row is then written
        // once, not made empty by the insert and replaced by the update.
        const bool upsert = !c.IsMySql();
        // MySQL gets the row made sure of first, so that the plain updates below find one for tags
        // and length alike.
        if (!upsert)
            c.ExecSQL(InsertIgnore(c) + QStringLiteral("INTO taginfo (track_id) VALUES (:p0)"), {{P0, qint64(id)}});
        // Both statements use the same parameters p0 to p9, so a new column has to be added to
        // each of them and to the list. On a conflict only the tag columns and their stamp change;
        // a cached length stays as it was.
        if (tag)
            c.ExecSQL(upsert ? QStringLiteral("INSERT INTO taginfo (track_id, modified_tag, title, artist, album, year, "
                                              "comment, genre, replaygain_t, replaygain_a) VALUES (:p0, :p1, :p2, "
                                              ":p3, :p4, :p5, :p6, :p7, :p8, :p9) ON CONFLICT (track_id) DO UPDATE "
                                              "SET modified_tag=excluded.modified_tag, title=excluded.title, "
                                              "artist=excluded.artist, album=excluded.album, year=excluded.year, "
                                              "comment=excluded.comment, genre=excluded.genre, "
                                              "replaygain_t=excluded.replaygain_t, replaygain_a=excluded.replaygain_a")
                             : QStringLiteral("UPDATE taginfo SET modified_tag=:p1, title=:p2, artist=:p3, album=:p4, "
                                              "year=:p5, comment=:p6, genre=:p7, replaygain_t=:p8, replaygain_a=:p9 "
                                              "WHERE track_id=:p0"),
                      {{P0, qint64(id)},
                       {QStringLiteral("p1"), fileTime},
                       {QStringLiteral("p2"), T.Title},
                       {QStringLiteral("p3"), T.Artist},
                       {QStringLiteral("p4"), T.Album},
                       {QStringLiteral("p5"), T.Year},
                       {QStringLiteral("p6"), T.Comment},
                       {QStringLiteral("p7"), T.Genre},
                       {QStringLiteral("p8"), T.ReplayGain_T},
                       {QStringLiteral("p9"), T.ReplayGain_A}});
        else {
            // Nearly always the row is there: a plain update of it leaves the trigram
            // tables out of the transaction.
            const TDbParams p{{P0, qint64(id)},
                              {QStringLiteral("p1"), int32_t(std::min<int64_t>(T.Duration, INT32_MAX))},
                              {QStringLiteral("p2"), fileTime}};
            // Zero changed rows on SQLite means that there is no taginfo row yet, so one is
            // inserted with the length alone; its missing title keeps it from passing as cached
            // tags. Durations beyond 32 bits are cut: 3000000000 is stored as 2147483647.
            if (c.ExecSQL(QStringLiteral("UPDATE taginfo SET length=:p1, modified_len=:p2 WHERE track_id=:p0"), p) == 0 &&
                upsert)
                c.ExecSQL(QStringLiteral("INSERT INTO taginfo (track_id, length, modified_len) VALUES (:p0, :p1, :p2)"),
                          p);
        }
    });
}

void TdmSQLiteTracks::CachePurge()
{
    // Removes tags and lengths alike; the tracks2 rows with their ids and parameters stay.
    // Look-ups then miss until CacheSet fills the rows again.
    FDb.ExecGuarded([](TDbConnection& c) { c.ExecSQL(QStringLiteral("DELETE FROM taginfo")); });
}

// --- Copies and renames -------------------------------------------------------------

void TdmSQLiteTracks::CopyTrack(const QString& FN, const QString& NewFN)
{
    // Copies the parameters only, not the cached tags, which are tied to the source file's write
    // time.
    const int64_t source = GetTrackId(FN, false);
    if (source == -1)
        return;
    TPlaylistEntry t;
    bool valid = false;
    // Tested before the target is looked up with creation, so a source without valid parameters
    // leaves no empty row behind for the new name.
    if (!GetTrackParams(source, t, valid) || !valid)
        return;
    const int64_t target = GetTrackId(NewFN, true);
    if (target != -1)
        SetTrackParams(target, t);
}

void TdmSQLiteTracks::RenameTrack(const QString& FN, const QString& NewFN)
{
    // Moves the name to the new file while the track_id stays the same. Parameters and cached tags
    // are keyed by that id and follow without being touched.
    if (!FDb.PingResult() || FN == NewFN || NewFN.isEmpty())
        return;
    const int64_t id = GetTrackId(FN, false);
    if (id == -1)
        return;
    QList<TLibraryListItem> libs;
    // Each library has its own table, library_<id>, so the list is needed to reach every copy of
    // the name.
    FDb.LibraryGetList(libs);
    FDb.ExecGuarded([&](TDbConnection& c) {
        // The rename replaced a file of the new name: its rows described a file
        // that is gone, and would block the new name.
        const int64_t replaced = FindTrackId(c, NewFN);
        // The old holder of the name goes from every table before the update below. The test
        // against id keeps the track being renamed from deleting itself.
        if (replaced != -1 && replaced != id) {
            const TDbParams r{{P0, qint64(replaced)}};
            c.ExecSQL(QStringLiteral("DELETE FROM tracks2 WHERE track_id=:p0"), r);
            c.ExecSQL(QStringLiteral("DELETE FROM taginfo WHERE track_id=:p0"), r);
            for (const TLibraryListItem& lib : libs)
                c.ExecSQL(QStringLiteral("DELETE FROM library_%1 WHERE track_id=:p0").arg(lib.Id), r);
        }
        const TDbParams p{{QStringLiteral("p1"), NewFN}, {QStringLiteral("p2"), qint64(id)}};
        c.ExecSQL(QStringLiteral("UPDATE tracks2 SET fn=:p1 WHERE track_id=:p2"), p);
        // The library tables store the file name too, so they must change together with tracks2 or
        // they would still show the old path.
        for (const TLibraryListItem& lib : libs)
            c.ExecSQL(QStringLiteral("UPDATE library_%1 SET fn=:p1 WHERE track_id=:p2").arg(lib.Id), p);
    });
}

// --- Maintenance --------------------------------------------------------------------

bool TdmSQLiteTracks::DatabaseBackup(const QString& ADestFilename)
{
    // Copies the open database to a file. It works for SQLite only: with another engine or a
    // closed connection the cast below gives nullptr and the answer is false.
    const QString path = FDb.DBPath();
    if (path.isEmpty() || ADestFilename.isEmpty())
        return false;
    TCSLock lock(FDb);
    auto* lite = dynamic_cast<TSQLiteConnection*>(lock.Conn());
    if (!lite)
        return false;
    try {
        // Thrown inside the try block on purpose, so that it is reported and answered with false
        // like an engine error.
        if (SameFile(path, ADestFilename))
            throw EDatabaseError(QStringLiteral("A backup cannot replace the database itself"));
        lite->BackupTo(ADestFilename);
        return true;
    } catch (const EDatabaseError& e) {
        FDb.ReportDatabaseError(e);
        return false;
    }
}

bool TdmSQLiteTracks::DatabaseRestore(const QString& ASrcFilename)
{
    // Replaces the content of the open database with that of a backup and then upgrades it if
    // needed. Returns true only when the connection answers at the end.
    const QString path = FDb.DBPath();
    if (path.isEmpty() || ASrcFilename.isEmpty())
        return false;
    int64_t version = 0;
    {
        // The block ends the lock before Connect is called below.
        TCSLock lock(FDb);
        auto* lite = dynamic_cast<TSQLiteConnection*>(lock.Conn());
        if (!lite)
            return false;
        try {
            if (SameFile(path, ASrcFilename))
                throw EDatabaseError(QStringLiteral("The database cannot be restored from itself"));
            // Must come before RestoreFrom, which overwrites the current tracks: a file that is
            // refused here leaves them as they are.
            CheckRestoreSource(ASrcFilename);
            lite->RestoreFrom(ASrcFilename);
            // Read from the restored database itself, to decide whether it needs the upgrade
            // below. An unreadable value gives 0 and so leads to the upgrade path too.
            version = DbAsInt64(lite->OpenSQL(QStringLiteral("SELECT ver FROM version")).Value(0, 0), 0);
        } catch (const EDatabaseError& e) {
            FDb.ReportDatabaseError(e);
            return false;
        }
    }
    // A backup of an earlier version is brought up to date, as a connect would.
    if (version < TdmSQLite::CurrentVersion)
        FDb.Connect(path);
    return FDb.PingResult();
}

int TdmSQLiteTracks::TracksCleanup(const TCleanupCallback& CB, int32_t ALibraryId)
{
    // Removes the tracks whose files no longer exist, with their cached tags and library rows, and
    // returns how many there were. Returns 0 when the database work failed.
    Q_UNUSED(ALibraryId); // every library loses the rows of the removed tracks
    QList<int64_t> missing;
    const bool done = FDb.ExecGuarded([&](TDbConnection& c) {
        // Starts the list afresh, so that the count stays right should the body run more than
        // once.
        missing.clear();
        const TDbResult r = c.OpenSQL(QStringLiteral("SELECT fn, track_id FROM tracks2"));
        const int n = r.RowCount();
        for (int k = 0; k < n; ++k) {
            const QString fn = DbAsString(r.Value(k, 0));
            if (!QFileInfo::exists(fn))
                missing.append(DbAsInt64(r.Value(k, 1), -1));
            // The scan makes up the first half of the progress: with 200 tracks, the one at k =
            // 100 reports 25. An empty table never enters the loop, so n is not 0 in the division.
            if (CB)
                CB(float(double(k) / n * 50));
        }
        // Ids come from the database itself, so the lists are numbers only; in
        // pieces, as a server limits the length of a statement.
        constexpr qsizetype Chunk = 1000;
        // With 2500 missing tracks this makes three rounds, of 1000, 1000 and 500 ids. With none,
        // no statement is sent.
        for (qsizetype i = 0; i < missing.size(); i += Chunk) {
            const QString ids = IdList(missing, i, Chunk);
            c.ExecSQL(QStringLiteral("DELETE FROM tracks2 WHERE track_id in (%1)").arg(ids));
            c.ExecSQL(QStringLiteral("DELETE FROM taginfo WHERE track_id in (%1)").arg(ids));
        }
        // A removed id may be given again to a new file: no library may keep it.
        const TDbResult libs = c.OpenSQL(QStringLiteral("SELECT id FROM libraries"));
        // Compares with what is left in tracks2 instead of using the id list, so rows orphaned
        // earlier are removed as well.
        for (int i = 0; i < libs.RowCount(); ++i)
            c.ExecSQL(QStringLiteral("DELETE FROM library_%1 WHERE track_id NOT IN (SELECT t.track_id FROM tracks2 t)")
                          .arg(DbAsInt64(libs.Value(i, 0), 0)));
        if (CB)
            CB(100.01f);
    });
    if (!done)
        return 0;
    if (!FDb.IsMySql()) {
        // SQLite refuses VACUUM inside a transaction, so it runs after the guarded block, under
        // the plain lock. A failure is reported but does not change the result, as the tracks are
        // already gone.
        TCSLock lock(FDb);
        if (TDbConnection* c = lock.Conn()) {
            try {
                c->ExecSQL(QStringLiteral("VACUUM"));
            } catch (const EDatabaseError& e) {
                FDb.ReportDatabaseError(e);
            }
        }
    }
    return int(missing.size());
}

bool TdmSQLiteTracks::DatabaseCheck()
{
    // Compacts the database, refreshes the statistics for the query planner and then checks it.
    // Returns true only when the check finds nothing wrong.
    if (FDb.DBPath().isEmpty())
        return false;
    TCSLock lock(FDb);
    TDbConnection* c = lock.Conn();
    if (!c)
        return false;
    try {
        c->ExecSQL(QStringLiteral("VACUUM"));
        c->ExecSQL(QStringLiteral("ANALYZE"));
        const TDbResult r = c->OpenSQL(QStringLiteral("PRAGMA integrity_check"));
        // A sound database answers with the single row "ok"; otherwise the rows describe the
        // problems, so both the count and the text are tested.
        return r.RowCount() == 1 && DbAsString(r.Value(0, 0)).compare(u"ok", Qt::CaseInsensitive) == 0;
    } catch (const EDatabaseError& e) {
        MyMessageBox(QStringLiteral("Unable to optimize database. Please ensure that all programs using the database "
                                    "are closed. Error: %1 (%2)")
                         .arg(e.Message(), ErrorClassName(e)),
                     QStringLiteral("Error"), MB_ICONWARNING);
        return false;
    }
}

bool TdmSQLiteTracks::TestConnect(const QString& AHost, const QString& AUser, const QString& APass,
                                  const QString& ADBName, QString& Err)
{
    // Tries host, user and password on a connection of its own, so the module's connection and
    // lock are not involved. On failure Err holds the text to show; on success it is empty.
    Q_UNUSED(ADBName); // the real connect creates the database when it is missing
    Err.clear();
    TDbConnectParams p;
    p.Driver = TDbDriver::MySql;
    SplitHostPort(AHost, p.Host, p.Port);
    p.User = AUser;
    p.Password = APass;
    try {
        auto conn = TDbConnection::Create(p);
        conn->Open();
        conn->Close();
        return true;
    } catch (const EDbEngineError& e) {
        Err = e.FormatErrors();
    } catch (const EDatabaseError& e) {
        Err = e.Message();
    } catch (const std::exception& e) {
        Err = QString::fromUtf8(e.what());
    }
    return false;
}

// --- Duration hooks -----------------------------------------------------------------

bool CacheGetLength(const QString& FileName, int32_t& Length)
{
    TdmSQLite* db = dmSQLite();
    if (!db)
        return false;
    // A scratch entry: only its duration is used, and tags that CacheGet may also fill in are
    // thrown away. Length is left unchanged on a miss.
    TPlaylistEntry t;
    if (!(TdmSQLiteTracks(*db).CacheGet(FileName, -1, t) & crLength))
        return false;
    Length = int32_t(t.Duration);
    return true;
}

void CacheSetLength(const QString& FileName, int32_t Length)
{
    TdmSQLite* db = dmSQLite();
    if (!db)
        return;
    TPlaylistEntry t;
    // The other fields stay at their defaults and are not written, since CacheSet stores only the
    // part named by crLength. A length of 0 or less is dropped there.
    t.Duration = Length;
    TdmSQLiteTracks(*db).CacheSet(FileName, -1, t, crLength);
}

// --- The tag manager's view ---------------------------------------------------------

namespace {

// Adapts TdmSQLiteTracks to the interface the tag manager uses. Every method passes through Call
// with the value that stands for "nothing done", so neither a missing module nor an exception
// reaches the caller.
class TTrackInfoDatabase final : public ITrackInfoDatabase
{
public:
    explicit TTrackInfoDatabase(TdmSQLite* ADb) : FDb(ADb) {}

    int64_t GetTrackId(const QString& AFN, bool ACreateIfNotExists) override
    {
        // The type is named because -1 alone would make Call return an int and cut large ids.
        return Call<int64_t>(-1, [&](TdmSQLiteTracks& t) { return t.GetTrackId(AFN, ACreateIfNotExists); });
    }
    bool GetTrackParams(int64_t ATrackId, TPlaylistEntry& T, bool& AValid) override
    {
        // Set here as well, since the inner method that clears it does not run when there is no
        // module.
        AValid = false;
        return Call(false, [&](TdmSQLiteTracks& t) { return t.GetTrackParams(ATrackId, T, AValid); });
    }
    bool SetTrackParams(int64_t ATrackId, const TPlaylistEntry& T) override
    {
        return Call(false, [&](TdmSQLiteTracks& t) { return t.SetTrackParams(ATrackId, T); });
    }
    bool DelTrackParams(const QString& AFN) override
    {
        return Call(false, [&](TdmSQLiteTracks& t) { return t.DelTrackParams(AFN); });
    }
    int CacheGet(const QString& AFN, int64_t ATrackId, TPlaylistEntry& T) override
    {
        // The interface carries the flags as a plain int; 0 means that nothing was cached.
        // CacheSet below turns the int back into flags.
        return Call(0, [&](TdmSQLiteTracks& t) { return int(t.CacheGet(AFN, ATrackId, T)); });
    }
    void CacheSet(const QString& AFN, int64_t ATrackId, const TPlaylistEntry& T, int AItem) override
    {
        Call(0, [&](TdmSQLiteTracks& t) {
            t.CacheSet(AFN, ATrackId, T, TCacheItem::fromInt(AItem));
            // Call needs a value to return; this one is ignored.
            return 0;
        });
    }

private:
    // Nothing leaves towards the tag manager: what fails answers "nothing done".
    template <class R, class F> R Call(R ANone, F AOp)
    {
        // Without a fixed module the current one is asked for on every call, so the object may be
        // created before the module exists.
        TdmSQLite* db = FDb ? FDb : dmSQLite();
        if (!db)
            return ANone;
        try {
            // Built anew for each call. The link between a CacheGet and the CacheSet after it is
            // not lost, as that record belongs to the thread.
            TdmSQLiteTracks tracks(*db);
            return AOp(tracks);
        } catch (...) {
            return ANone;
        }
    }

    // Not owned. When it is not nullptr, the module must outlive this object.
    TdmSQLite* FDb;
};

} // namespace

std::shared_ptr<ITrackInfoDatabase> NewTrackInfoDatabase(TdmSQLite* ADb)
{
    // With nullptr, the object follows whatever module dmSQLite returns at the time of each call.
    return std::make_shared<TTrackInfoDatabase>(ADb);
}
