// The libraries: their tables, the tracks they hold, their selects (the search's
// statement included, its words bound) and the search's temporary tables.
#include "library/db_mysql_searchrows.h"
#include "library/db_search_plan.h"
#include "library/db_sqlite.h"
#include "library/db_sqlite_searchrows.h"

#include "platform/db/db.h"

using SearchSql::LibraryTable;

// Keeps each library as a row in the libraries table plus a table of its own that holds its track
// ids and file names. Nearly all methods run their SQL in a lambda passed to ExecGuarded or
// ExecGuardedRead and report its outcome as their result. The library tables carry triggers that
// keep the search table in step, so tracks have to be added and removed with row statements that
// fire them. The selects return either plain id and name pairs or full records joined from tracks2
// and taginfo, which go to a callback. The temporary tables at the end have the same track_id and
// fn columns.
bool TdmSQLite::LibraryCreate(const QString& AName, int32_t& AId)
{
    // The caller sees -1 unless the whole sequence below succeeds; the id is collected in a local
    // until then.
    AId = -1;
    if (AName.isEmpty())
        return false;
    const bool my = IsMySql();
    int32_t id = -1;
    const bool done = ExecGuarded([&](TDbConnection& c) {
        // Another program on the database may create the same name at the same moment:
        // one after the other, and the second takes the library the first made.
        TDbServerLock lock;
        // Held from before the insert until the lambda ends, so the check for an existing table
        // and the creation of its triggers can't interleave with another program's.
        if (!lock.Take(c, FDBName, QStringLiteral("libraries"), 60000))
            throw EDatabaseError(QStringLiteral("Another program holds the list of libraries"));
        const TDbParams p{{QStringLiteral("p0"), AName}};
        c.ExecSQL((my ? QStringLiteral("INSERT IGNORE") : QStringLiteral("INSERT OR IGNORE")) +
                      QStringLiteral(" INTO libraries (name) VALUES (:p0)"),
                  p);
        // Read back by name instead of taking the last insert id: when the name already exists the
        // insert is ignored and yields no new id, yet the existing library's id is wanted.
        const TDbResult r = c.OpenSQL(QStringLiteral("SELECT id FROM libraries WHERE name=:p0"), p);
        id = r.IsEmpty() ? -1 : int32_t(DbAsInt64(r.Value(0, QStringLiteral("id")), -1));
        if (id < 0)
            throw EDatabaseError(QStringLiteral("Not inserted"));
        const QString table = LibraryTable(id);
        // Has to be asked before the CREATE below, which makes the answer true in every case.
        const bool existed = TableExists(table);
        // The UNIQUE track_id is what lets LibraryAddTrack ignore a track the library already
        // holds. The growing id gives LibrarySelectPage its order and cursor.
        c.ExecSQL(
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY%2, track_id INT UNIQUE, fn TEXT)")
                .arg(table, my ? QStringLiteral(" AUTO_INCREMENT") : QString()));
        // A table that was already there is left as it is, with no triggers added. The call still
        // succeeds and returns its id.
        if (existed)
            return;
        if (my)
            MySqlSearchRows::AddLibraryTriggers(c, table);
        else
            SearchRows::AddLibraryTriggers(c, table);
    });
    if (done)
        AId = id;
    return done;
}

bool TdmSQLite::LibraryRename(int32_t AId, const QString& ANewName)
{
    // Only the name in the list changes: the library's table is named after the id, so it and its
    // triggers stay as they are.
    if (ANewName.isEmpty() || AId < 0)
        return false;
    return ExecGuarded([&](TDbConnection& c) {
        c.ExecSQL(QStringLiteral("UPDATE libraries SET name=:p1 WHERE id=:p0"),
                  {{QStringLiteral("p0"), AId}, {QStringLiteral("p1"), ANewName}});
    });
}

bool TdmSQLite::LibraryDelete(int32_t AId)
{
    if (AId < 0)
        return false;
    return ExecGuarded([&](TDbConnection& c) {
        // Its rows leave the search table through the table's triggers (which
        // dropping the table drops unfired on MySQL).
        c.ExecSQL(QStringLiteral("DELETE FROM %1").arg(LibraryTable(AId)));
        // The triggers belong to the table and go with it, so they need no dropping of their own.
        c.ExecSQL(QStringLiteral("DROP TABLE %1").arg(LibraryTable(AId)));
        // The list entry goes last, after the table it stands for.
        c.ExecSQL(QStringLiteral("DELETE FROM libraries WHERE id=:p0"), {{QStringLiteral("p0"), AId}});
    });
}

void TdmSQLite::LibraryGetList(QList<TLibraryListItem>& ALibraryList)
{
    // Emptied first and filled only on success, so a failed read leaves the caller an empty list,
    // not a partial or an old one.
    ALibraryList.clear();
    QList<TLibraryListItem> list;
    const bool done = ExecGuardedRead([&](TDbConnection& c) {
        const TDbResult r = c.OpenSQL(QStringLiteral("SELECT id, name FROM libraries ORDER BY name ASC"));
        const int idCol = r.ColumnIndex(QStringLiteral("id")), nameCol = r.ColumnIndex(QStringLiteral("name"));
        for (int i = 0; i < r.RowCount(); ++i)
            list.append({int32_t(DbAsInt64(r.Value(i, idCol))), DbAsString(r.Value(i, nameCol))});
    });
    if (done)
        ALibraryList = list;
}

int32_t TdmSQLite::LibraryGetIdByName(const QString& AName)
{
    QList<TLibraryListItem> list;
    LibraryGetList(list);
    // The comparison ignores case here in code, whatever collation the database uses. If two names
    // differ only in case, the first in the list's name order wins. A failed read gives an empty
    // list and so also ends in -1.
    for (const TLibraryListItem& item : list)
        if (item.Name.compare(AName, Qt::CaseInsensitive) == 0)
            return item.Id;
    return -1;
}

bool TdmSQLite::LibraryAddTrack(int32_t ALibraryId, int64_t ATrackId, const QString& AFN)
{
    if (ALibraryId < 0 || ATrackId < 0)
        return false;
    // A track id the library already holds is skipped without an error: the call succeeds and the
    // earlier file name stays.
    const QString verb = IsMySql() ? QStringLiteral("INSERT IGNORE ") : QStringLiteral("INSERT OR IGNORE ");
    return ExecGuarded([&](TDbConnection& c) {
        c.ExecSQL(verb + QStringLiteral("INTO %1 (track_id, fn) VALUES (:p0, :p1)").arg(LibraryTable(ALibraryId)),
                  {{QStringLiteral("p0"), qint64(ATrackId)}, {QStringLiteral("p1"), AFN}});
    });
}

bool TdmSQLite::LibraryClear(int32_t ALibraryId)
{
    if (ALibraryId < 0)
        return false;
    // A DELETE and not a TRUNCATE, which on MySQL would empty the table without firing the delete
    // triggers.
    return ExecGuarded(
        [&](TDbConnection& c) { c.ExecSQL(QStringLiteral("DELETE FROM %1").arg(LibraryTable(ALibraryId))); });
}

bool TdmSQLite::LibraryDeleteTrack(int32_t ALibraryId, int64_t ATrack)
{
    if (ALibraryId < 0)
        return false;
    // A track the library doesn't hold matches no row, which is no error.
    return ExecGuarded([&](TDbConnection& c) {
        c.ExecSQL(QStringLiteral("DELETE FROM %1 WHERE track_id=:p0").arg(LibraryTable(ALibraryId)),
                  {{QStringLiteral("p0"), qint64(ATrack)}});
    });
}

// Reads by position, not by name: each statement passed through here must select the track id
// first and the file name second. It appends and leaves clearing to the caller.
static void TakeTracks(const TDbResult& R, QList<TLibraryTrack>& AList)
{
    AList.reserve(R.RowCount());
    for (const QVariantList& row : R.Rows)
        AList.append({DbAsInt64(row.value(0)), DbAsString(row.value(1))});
}

bool TdmSQLite::LibrarySelect(int32_t ALibraryId, QList<TLibraryTrack>& AList)
{
    AList.clear();
    if (ALibraryId < 0)
        return false;
    return ExecGuarded([&](TDbConnection& c) {
        // There is no ORDER BY, so callers can't rely on the order of the tracks.
        TakeTracks(c.OpenSQL(QStringLiteral("SELECT track_id, fn FROM %1 L").arg(LibraryTable(ALibraryId))), AList);
    });
}

// Runs a finished search statement. AQuery holds placeholders for the search words, and AParams
// must be the parameters that belong to it, since BindSearchParams binds their values. The
// statement must return track id and file name in the order TakeTracks reads.
bool TdmSQLite::LibrarySelect(const QString& AQuery, QList<TLibraryTrack>& AList,
                              const TLibraryBuildQueryParams& AParams)
{
    AList.clear();
    if (AQuery.isEmpty())
        return false;
    // Filled aside, so that AList stays empty when the read fails part way.
    QList<TLibraryTrack> list;
    // One statement: no transaction on MySQL.
    const bool done = ExecGuardedRead([&](TDbConnection& c) {
        auto st = c.Prepare(AQuery);
        SearchSql::BindSearchParams(*st, AParams);
        TakeTracks(st->Open(), list);
    });
    if (done)
        AList = list;
    return done;
}

namespace {

// Calls AOnRow(row, record) for each row of a library select ("lfn" and the track columns).
template <typename F> void ForEachLibraryRecord(const TDbResult& r, F&& AOnRow)
{
    // Resolves each column once per result, not once per row. LibrarySelect and LibrarySelectPage
    // both read through here, so a field added here reaches both, and their statements must
    // deliver its column.
    auto col = [&](const char* name) { return r.ColumnIndex(QLatin1String(name)); };
    const int cFn = col("lfn"), cTitle = col("title"), cArtist = col("artist"), cAlbum = col("album"),
              cYear = col("year"), cComment = col("comment"), cGenre = col("genre"), cLength = col("length"),
              cAdded = col("dateadded"), cBpm = col("bpm"), cRating = col("rating"), cLang = col("language"),
              cGender = col("gender"), cCount = col("playcount"), cLast = col("lastplayed"), cIdent = col("identifier"),
              cStart = col("startdate"), cEnd = col("enddate"), cTags = col("tagslist"), cCueIn = col("cuein"),
              cCueOut = col("cueout");
    int cField[5];
    // Columns field1 to field5 go to SVField[0] to SVField[4].
    for (int k = 0; k < 5; ++k)
        cField[k] = r.ColumnIndex(QStringLiteral("field%1").arg(k + 1));
    // One record is reused for all rows. Each field is assigned anew per row, so nothing carries
    // over, but a callback that wants to keep a record must copy it.
    TPlaylistEntry t;
    for (int i = 0; i < r.RowCount(); ++i) {
        auto s = [&](int c) { return DbAsString(r.Value(i, c)); };
        auto n = [&](int c) { return DbAsInt64(r.Value(i, c), 0); };
        t.Filename = s(cFn);
        t.Title = s(cTitle);
        t.Artist = s(cArtist);
        t.Album = s(cAlbum);
        t.Year = s(cYear);
        t.Comment = s(cComment);
        t.Genre = s(cGenre);
        t.Duration = n(cLength);
        t.DateAdded = s(cAdded);
        t.BPM = s(cBpm);
        t.Rating = int32_t(n(cRating));
        t.Language = s(cLang);
        t.Gender = int32_t(n(cGender));
        t.PlayCount = int32_t(n(cCount));
        t.DateLastPlayed = s(cLast);
        t.Identifier = s(cIdent);
        t.StartDate = s(cStart);
        t.EndDate = s(cEnd);
        t.TagsList = s(cTags);
        t.CueIn = int32_t(n(cCueIn));
        t.CueOut = int32_t(n(cCueOut));
        for (int k = 0; k < 5; ++k)
            t.SVField[size_t(k)] = s(cField[k]);
        // The row number goes along so that the caller can read columns the record has no field
        // for, as LibrarySelectPage does with lrow.
        AOnRow(i, t);
    }
}

} // namespace

bool TdmSQLite::LibrarySelect(int32_t ALibraryId, TLibrarySelectCallback* ACallback)
{
    if (ALibraryId < 0)
        return false;
    // The callback runs inside the guarded block here, with the whole result in memory, so a slow
    // one holds up the block. LibrarySelectPage is the way round that.
    return ExecGuarded([&](TDbConnection& c) {
        // The LEFT JOINs keep library rows whose track has no tracks2 or taginfo row; their joined
        // columns are NULL.
        const TDbResult r =
            c.OpenSQL(QStringLiteral("SELECT L.fn lfn, T.*, I.* FROM %1 L LEFT JOIN tracks2 T ON T.track_id = "
                                     "L.track_id LEFT JOIN taginfo I ON I.track_id = L.track_id")
                          .arg(LibraryTable(ALibraryId)));
        ForEachLibraryRecord(r, [&](int, const TPlaylistEntry& t) {
            if (ACallback)
                ACallback->DoTrack(t);
        });
    });
}

// A page at a time, for exports that must not hold the module lock, or the whole
// selection, while they write to a slow reader.
bool TdmSQLite::LibrarySelectPage(int32_t ALibraryId, int64_t& AAfterRow, int ALimit, TLibrarySelectCallback* ACallback,
                                  bool& AMore)
{
    // Set before the early return, so a loop that runs while AMore is true ends on a bad library
    // id.
    AMore = false;
    if (ALibraryId < 0)
        return false;
    QList<TPlaylistEntry> page;
    int64_t last = AAfterRow;
    const bool done = ExecGuarded([&](TDbConnection& c) {
        const TDbResult r = c.OpenSQL(
            QStringLiteral("SELECT L.id lrow, L.fn lfn, T.*, I.* FROM %1 L LEFT JOIN tracks2 T ON T.track_id = "
                           "L.track_id LEFT JOIN taginfo I ON I.track_id = L.track_id WHERE L.id > :after ORDER BY "
                           "L.id LIMIT %2")
                .arg(LibraryTable(ALibraryId))
                .arg(ALimit),
            {{"after", QVariant::fromValue<qlonglong>(AAfterRow)}});
        const int cRow = r.ColumnIndex(QStringLiteral("lrow"));
        page.reserve(r.RowCount());
        ForEachLibraryRecord(r, [&](int i, const TPlaylistEntry& t) {
            last = DbAsInt64(r.Value(i, cRow), 0);
            // Copies the record, because ForEachLibraryRecord overwrites it with the next row.
            page.append(t);
        });
    });
    // The callback runs after the lock is released.
    AMore = done && page.size() == ALimit;
    // A full page only suggests that more follows: 4 rows with a limit of 2 give two full pages
    // with AMore true, then an empty third one with AMore false and the cursor unchanged.
    AAfterRow = last;
    if (ACallback)
        for (const TPlaylistEntry& t : page)
            ACallback->DoTrack(t);
    return done;
}

int64_t TdmSQLite::LibraryGetDuration(int32_t ALibraryId, const QString& ACondition)
{
    if (ALibraryId < 0)
        return -1;
    // ACondition is SQL text over the aliases T (taginfo) and L (the library). It goes in through
    // the same arg call as the table name, which replaces in one pass, so percent signs of a LIKE
    // pattern stay as they are.
    const QString cond = ACondition.isEmpty() ? QStringLiteral("1=1") : ACondition;
    int64_t sum = -1;
    const bool done = ExecGuarded([&](TDbConnection& c) {
        const TDbResult r = c.OpenSQL(
            QStringLiteral("SELECT SUM(T.length) FROM taginfo T INNER JOIN %1 L ON T.track_id=L.track_id WHERE %2")
                .arg(LibraryTable(ALibraryId), cond));
        // SUM over no rows yields one row holding NULL, hence the fallback of 0: an empty
        // selection gives 0, and -1 is left to mean failure.
        sum = DbAsInt64(r.Value(0, 0), 0);
    });
    return done ? sum : -1;
}

bool TdmSQLite::LibraryCreateTempTable(const QString& AName)
{
    const QString table = DbQuoteIdentifier(AName);
    return ExecGuarded([&](TDbConnection& c) {
        c.ExecSQL(QStringLiteral("CREATE TEMPORARY TABLE IF NOT EXISTS %1 (track_id INTEGER PRIMARY KEY, fn TEXT)")
                      .arg(table));
        // A temporary table lives as long as its connection, so IF NOT EXISTS may find the one of
        // an earlier search with its rows. This empties it.
        c.ExecSQL(QStringLiteral("DELETE FROM %1").arg(table));
    });
}

bool TdmSQLite::LibraryTempTableInsert(const QString& ATable, const QList<TLibraryTrack>& AValues)
{
    const QString verb = IsMySql() ? QStringLiteral("INSERT IGNORE ") : QStringLiteral("INSERT OR IGNORE ");
    // The name is quoted as in LibraryCreateTempTable, so both reach the same table. Since
    // track_id is the primary key, a track that comes twice in AValues keeps its first file name.
    const QString sql =
        verb + QStringLiteral("INTO %1 (track_id, fn) VALUES (:p0, :p1)").arg(DbQuoteIdentifier(ATable));
    return ExecGuarded([&](TDbConnection& c) {
        auto st = c.Prepare(sql); // prepared once, bound per row
        for (const TLibraryTrack& t : AValues) {
            st->Bind(QStringLiteral("p0"), qint64(t.TrackId));
            st->Bind(QStringLiteral("p1"), t.FN);
            st->Exec();
        }
    });
}
