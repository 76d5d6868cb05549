// The SQLite search table of the search over all libraries and its triggers.
#include "library/db_sqlite_searchrows.h"

#include "platform/db/db.h"

#include <QStringList>

namespace SearchRows {

// Keeps one table with a row for each distinct pair of track id and file name in the libraries,
// with the track's tracks2 and taginfo columns copied in, so that a search needs no joins. Create
// builds and fills it, adds its indexes and then the triggers that keep it current. Triggers on
// the library tables add and remove pairs and count their holders in n; triggers on tracks2 and
// taginfo refresh the copied columns. The two column arrays drive the table definition, the fill
// and the triggers alike. The remaining functions add further indexes, build filters over distinct
// texts and rebuild indexes after a locale change.
const QString Table = QStringLiteral("search_rows");
const QString TrackIndex = QStringLiteral("search_rows_track");

namespace {

// Search-table column, source column.
struct TColumn
{
    // Name and Source differ only for tfn, which is fn in tracks2.
    const char* Name;
    const char* Source;
    // The type goes into the CREATE TABLE statement that Create puts together.
    const char* Type;
};

// From tracks2: tfn is tracks2.fn (fn is the library's file name).
const TColumn TrackColumns[] = {{"tfn", "fn", "TEXT"},
                                {"bpm", "bpm", "TEXT"},
                                {"intro", "intro", "INT"},
                                {"outro", "outro", "INT"},
                                {"playcount", "playcount", "INT"},
                                {"lastplayed", "lastplayed", "TEXT"},
                                {"cuein", "cuein", "INT"},
                                {"cueout", "cueout", "INT"},
                                {"tagslist", "tagslist", "TEXT"}};
// Copied from taginfo. No name may appear in both arrays, as the two lists become columns of one
// table.
const TColumn TagColumns[] = {{"title", "title", "TEXT"}, {"artist", "artist", "TEXT"},   {"album", "album", "TEXT"},
                              {"year", "year", "TEXT"},   {"comment", "comment", "TEXT"}, {"genre", "genre", "TEXT"},
                              {"length", "length", "INT"}};

// The sort columns of the search pane, each indexed in the search's collation.
const char* const SortColumns[] = {"title", "artist",    "album",      "year",  "genre", "comment", "tfn",
                                   "len2",  "playcount", "lastplayed", "intro", "outro", "bpm"};

// The order is the array's, the same as in Sources, so the column list and the value list of an
// INSERT match up.
template <size_t N> QStringList Names(const TColumn (&ACols)[N])
{
    QStringList out;
    for (const TColumn& c : ACols)
        out.append(QLatin1String(c.Name));
    return out;
}

// "name = <prefix>source, ..." (or NULL for an empty prefix).
template <size_t N> QString Assignments(const TColumn (&ACols)[N], const QString& APrefix)
{
    QStringList out;
    // For TrackColumns the prefix "new." gives "tfn = new.fn, bpm = new.bpm, ...", and an empty
    // one gives "tfn = NULL, bpm = NULL, ...".
    for (const TColumn& c : ACols)
        out.append(QStringLiteral("%1 = %2").arg(
            QLatin1String(c.Name), APrefix.isEmpty() ? QStringLiteral("NULL") : APrefix + QLatin1String(c.Source)));
    return out.join(QStringLiteral(", "));
}

template <size_t N> QString Sources(const TColumn (&ACols)[N], const QString& APrefix)
{
    QStringList out;
    // For TrackColumns and "T." this gives "T.fn, T.bpm, ...".
    for (const TColumn& c : ACols)
        out.append(APrefix + QLatin1String(c.Source));
    return out.join(QStringLiteral(", "));
}

// Triggers that copy a source table's columns into the rows of its track id.
template <size_t N> void AddSourceTriggers(TSQLiteConnection& C, const QString& ASource, const TColumn (&ACols)[N])
{
    // Two filters for the update trigger: sources names the columns whose assignment makes it fire
    // at all, and changed then asks whether a value really differs. IS NOT also compares NULLs
    // properly, where <> would yield NULL and miss a change from or to NULL.
    QStringList sources{QStringLiteral("track_id")}, changed{QStringLiteral("old.track_id IS NOT new.track_id")};
    for (const TColumn& c : ACols) {
        sources.append(QLatin1String(c.Source));
        changed.append(QStringLiteral("old.%1 IS NOT new.%1").arg(QLatin1String(c.Source)));
    }
    const QString setNew = QStringLiteral("UPDATE %1 SET %2 WHERE track_id = new.track_id;")
                               .arg(Table, Assignments(ACols, QStringLiteral("new.")));
    // Unlike setNew it ends without a semicolon, because the update trigger appends a further
    // condition to it.
    const QString clearOld =
        QStringLiteral("UPDATE %1 SET %2 WHERE track_id = old.track_id").arg(Table, Assignments(ACols, QString()));
    // A track that no library holds (most writes of a folder listing) has no row: the
    // WHEN clause, one probe of the key index, spares the updates their index cursors.
    const auto held = [](const char* AId) {
        return QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE track_id = %2)").arg(Table, QLatin1String(AId));
    };
    const QString name = Table + u'_' + ASource;
    // Serves a track that a library held before its source row existed: AddPair had left the
    // columns NULL, and this fills them.
    C.ExecScript(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_insert AFTER INSERT ON %2 WHEN %3 BEGIN %4 END")
                     .arg(name, ASource, held("new.track_id"), setNew));
    // When the track id changes from 5 to 8, the rows of 5 are cleared and the rows of 8 take the
    // new values. When the id stays the same, the condition added to clearOld is false, so nothing
    // is cleared and only the second update works.
    C.ExecScript(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_update AFTER UPDATE OF %2 ON %3 WHEN (%4) AND (%5 "
                                "OR %6) BEGIN %7 AND old.track_id IS NOT new.track_id; %8 END")
                     .arg(name, sources.join(u','), ASource, changed.join(QStringLiteral(" OR ")), held("old.track_id"),
                          held("new.track_id"), clearOld, setNew));
    // The search rows stay, with this source's columns NULL, since the libraries still hold the
    // track.
    C.ExecScript(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_delete AFTER DELETE ON %2 WHEN %3 BEGIN %4; END")
                     .arg(name, ASource, held("old.track_id"), clearOld));
}

// The row of a library's (track id, file name) pair: counted once per library that
// holds it, filled from tracks2 and taginfo when the first one adds it.
QString AddPair(const QString& AId, const QString& AFn)
{
    // IS instead of = so that a NULL id or file name finds its row too; with = each such pair
    // would insert another row.
    const QString key = QStringLiteral("track_id IS %1 AND fn IS %2").arg(AId, AFn);
    // The UPDATE must come first. For a new pair it hits nothing and the INSERT adds the row with
    // n = 1; for a second library it makes n 2 and NOT EXISTS stops the INSERT. The other way
    // round a new pair would be counted twice. The (SELECT 1) supplies one row to join to, so the
    // pair is added even when tracks2 and taginfo don't know the track.
    return QStringLiteral("UPDATE %1 SET n = n + 1 WHERE %2; INSERT INTO %1 (track_id, fn, n, %3, %4) SELECT %5, %6, "
                          "1, %7, %8 FROM (SELECT 1) LEFT JOIN tracks2 T ON T.track_id = %5 LEFT JOIN taginfo I ON "
                          "I.track_id = %5 WHERE NOT EXISTS (SELECT 1 FROM %1 WHERE %2);")
        .arg(Table, key, Names(TrackColumns).join(u','), Names(TagColumns).join(u','), AId, AFn,
             Sources(TrackColumns, QStringLiteral("T.")), Sources(TagColumns, QStringLiteral("I.")));
}

QString RemovePair(const QString& AId, const QString& AFn)
{
    const QString key = QStringLiteral("track_id IS %1 AND fn IS %2").arg(AId, AFn);
    // With n = 2 the pair drops to 1 and its row stays for the other library; with n = 1 it drops
    // to 0 and the row goes.
    return QStringLiteral("UPDATE %1 SET n = n - 1 WHERE %2; DELETE FROM %1 WHERE %2 AND n <= 0;").arg(Table, key);
}

} // namespace

void AddLibraryTriggers(TDbConnection& ADb, const QString& ALibraryTable)
{
    // The connection must be a SQLite one: a cast to a reference throws std::bad_cast for anything
    // else.
    auto& C = dynamic_cast<TSQLiteConnection&>(ADb);
    const QString name = Table + u'_' + ALibraryTable;
    C.ExecScript(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_insert AFTER INSERT ON %2 BEGIN %3 END")
                     .arg(name, ALibraryTable, AddPair(QStringLiteral("new.track_id"), QStringLiteral("new.fn"))));
    // A changed row counts as the old pair leaving and the new one arriving, so both counts stay
    // right even if another library holds either pair.
    C.ExecScript(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_update AFTER UPDATE OF track_id, fn ON %2 WHEN "
                                "old.track_id IS NOT new.track_id OR old.fn IS NOT new.fn BEGIN %3 %4 END")
                     .arg(name, ALibraryTable, RemovePair(QStringLiteral("old.track_id"), QStringLiteral("old.fn")),
                          AddPair(QStringLiteral("new.track_id"), QStringLiteral("new.fn"))));
    C.ExecScript(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_delete AFTER DELETE ON %2 BEGIN %3 END")
                     .arg(name, ALibraryTable, RemovePair(QStringLiteral("old.track_id"), QStringLiteral("old.fn"))));
}

void Create(TDbConnection& C, const QStringList& ALibraryTables)
{
    // len2, added below, is computed from the other columns and can't be inserted. With length 200
    // and cue points 10 and 180 it is 170; with only the cue-in of 10 it is 190, with only the
    // cue-out it is 180, and with both at -1 it is 200. A track without a tracks2 row has NULL cue
    // points and so a NULL len2.
    QStringList cols{QStringLiteral("track_id INT"), QStringLiteral("fn TEXT"), QStringLiteral("n INT NOT NULL")};
    for (const TColumn& c : TrackColumns)
        cols.append(QStringLiteral("%1 %2").arg(QLatin1String(c.Name), QLatin1String(c.Type)));
    for (const TColumn& c : TagColumns)
        cols.append(QStringLiteral("%1 %2").arg(QLatin1String(c.Name), QLatin1String(c.Type)));
    // The length the search shows (cue points taken off), as the search worked it out.
    cols.append(QStringLiteral("len2 GENERATED ALWAYS AS (CASE cueout WHEN -1 THEN CASE cuein WHEN -1 THEN length "
                               "ELSE length - cuein END ELSE CASE cuein WHEN -1 THEN cueout ELSE cueout - cuein END "
                               "END) VIRTUAL"));
    // The table is rebuilt from scratch. Triggers from an earlier run belong to the library and
    // source tables and survive this; IF NOT EXISTS then keeps their old text, so a change to the
    // column arrays doesn't reach them.
    C.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS %1").arg(Table));
    C.ExecSQL(QStringLiteral("CREATE TABLE %1 (%2)").arg(Table, cols.join(QStringLiteral(", "))));
    // Without libraries there would be nothing to put between the brackets of the FROM, so the
    // table just stays empty.
    if (!ALibraryTables.isEmpty()) {
        QStringList parts;
        for (const QString& lib : ALibraryTables)
            parts.append(QStringLiteral("SELECT track_id, fn FROM %1").arg(lib));
        // UNION ALL keeps a pair once per library that holds it, so count(*) gives the n the
        // triggers would have reached: 2 for a pair in two libraries. A plain UNION would give 1,
        // and the first removal would delete a row still in use. GROUP BY puts NULLs together, as
        // IS does in AddPair.
        C.ExecSQL(QStringLiteral("INSERT INTO %1 (track_id, fn, n, %2, %3) SELECT L.track_id, L.fn, count(*), %4, %5 "
                                 "FROM (%6) L LEFT JOIN tracks2 T ON T.track_id = L.track_id LEFT JOIN taginfo I ON "
                                 "I.track_id = L.track_id GROUP BY L.track_id, L.fn")
                      .arg(Table, Names(TrackColumns).join(u','), Names(TagColumns).join(u','),
                           Sources(TrackColumns, QStringLiteral("T.")), Sources(TagColumns, QStringLiteral("I.")),
                           parts.join(QStringLiteral(" UNION ALL "))));
    }
    // Serves the triggers: the pair lookups use both columns, the source triggers and their EXISTS
    // probes only the leading track_id. The indexes are made after the fill, which then needn't
    // maintain them row by row.
    C.ExecSQL(QStringLiteral("CREATE INDEX %1_key ON %1 (track_id, fn)").arg(Table));
    // MyNoCase isn't built into SQLite: a connection has to register it before it can create these
    // indexes or write to the table.
    for (const char* col : SortColumns)
        C.ExecSQL(QStringLiteral("CREATE INDEX %1_%2 ON %1 (%2 COLLATE MyNoCase)").arg(Table, QLatin1String(col)));
    // The numeric filters compare in the columns' own collation.
    for (const char* col : {"length", "intro", "bpm"})
        C.ExecSQL(QStringLiteral("CREATE INDEX %1_%2_filter ON %1 (%2)").arg(Table, QLatin1String(col)));
    auto& lite = dynamic_cast<TSQLiteConnection&>(C);
    AddSourceTriggers(lite, QStringLiteral("tracks2"), TrackColumns);
    AddSourceTriggers(lite, QStringLiteral("taginfo"), TagColumns);
    for (const QString& lib : ALibraryTables)
        AddLibraryTriggers(C, lib);
}

void AddTextIndexes(TDbConnection& C)
{
    // These partial indexes leave out empty and NULL texts. SQLite uses one only where the query's
    // own conditions imply the index's, which is why DistinctTexts and RowsOfTexts repeat the <>
    // '' test.
    for (const char* col : {"album", "year", "genre", "comment"})
        C.ExecSQL(QStringLiteral("CREATE INDEX IF NOT EXISTS %1_%2_text ON %1 (%2) WHERE %2 <> ''")
                      .arg(Table, QLatin1String(col)));
    // Dropped first because Create has already made an index of this name on the title alone. The
    // added columns let filters on them be tested from the index without reading the row.
    C.ExecSQL(QStringLiteral("DROP INDEX IF EXISTS %1_title").arg(Table));
    C.ExecSQL(QStringLiteral("CREATE INDEX %1_title ON %1 (title COLLATE MyNoCase, intro, length, bpm)").arg(Table));
}

void AddTrackIndex(TDbConnection& C)
{
    C.ExecSQL(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (track_id)").arg(TrackIndex, Table));
}

void AddTitleIndexTexts(TDbConnection& C)
{
    // Widens the title index once more under the same name, so this has to run after
    // AddTextIndexes, which would put the narrower one back.
    C.ExecSQL(QStringLiteral("DROP INDEX IF EXISTS %1_title").arg(Table));
    C.ExecSQL(QStringLiteral("CREATE INDEX %1_title ON %1 (title COLLATE MyNoCase, intro, length, bpm, year, genre, "
                             "album, track_id)")
                  .arg(Table));
}

namespace {

// The column's distinct texts in order (AColumn names them too), ending in a NULL.
QString DistinctTexts(const char* AColumn)
{
    // Starts at the smallest text and at each step seeks the next greater one, so an index on the
    // column costs one probe per distinct text instead of a scan of all rows. Jazz, Jazz, Pop,
    // Rock gives Jazz, Pop, Rock, NULL: min over no rows is NULL, and that ends the recursion. A
    // column without texts gives just the NULL.
    return QStringLiteral(
               "WITH RECURSIVE V(%2) AS (SELECT (SELECT min(%2) FROM %1 WHERE %2 <> '') UNION ALL SELECT "
               "(SELECT min(S.%2) FROM %1 S WHERE S.%2 <> '' AND S.%2 > V.%2) FROM V WHERE V.%2 IS NOT NULL)")
        .arg(Table, QLatin1String(AColumn));
}

} // namespace

int CountTexts(TDbConnection& C, const char* AColumn, int AAtMost)
{
    // Asks for one text more than allowed, so the walk can stop early on a column with many. With
    // AAtMost 50 the limit is 51: a count of 50 is returned as it is, and 51 turns into -1 for too
    // many.
    const int64_t n = DbAsInt64(C.OpenSQL(QStringLiteral("SELECT count(*) FROM (%1 SELECT 1 FROM V WHERE %2 IS NOT "
                                                         "NULL LIMIT %3)")
                                              .arg(DistinctTexts(AColumn), QLatin1String(AColumn))
                                              .arg(AAtMost + 1))
                                    .Value(0, 0),
                                0);
    return n > AAtMost ? -1 : int(n);
}

QString RowsOfTexts(const char* AColumn, const QString& ACondition)
{
    // Only builds the SQL. ACondition must refer to the column by AColumn, the name it also has in
    // V, and is tested once per distinct text, not once per row. For 40 genres over 100000 rows
    // that makes 40 tests, after which the rows are found by equality.
    return QStringLiteral("SELECT rowid FROM %1 WHERE %2 <> '' AND %2 IN (%3 SELECT %2 FROM V WHERE %2 IS NOT NULL "
                          "AND %4)")
        .arg(Table, QLatin1String(AColumn), DistinctTexts(AColumn), ACondition);
}

bool HoldsTrackColumn(const char* AName)
{
    for (const TColumn& c : TrackColumns)
        if (qstrcmp(c.Source, AName) == 0)
            return true;
    return false;
}

bool HoldsTagColumn(const char* AName)
{
    for (const TColumn& c : TagColumns)
        if (qstrcmp(c.Source, AName) == 0)
            return true;
    return false;
}

bool ReindexWhenLocaleChanged(TDbConnection& C, const QString& ALocale)
{
    C.ExecSQL(QStringLiteral("CREATE TABLE IF NOT EXISTS collation_locale (name TEXT)"));
    const TDbResult r = C.OpenSQL(QStringLiteral("SELECT name FROM collation_locale"));
    // A first run finds no row and so goes on to the rebuild.
    if (r.RowCount() == 1 && DbAsString(r.Value(0, 0)) == ALocale)
        return false;
    // An index stores its rows in the order the collation gave when they were written. If the
    // locale changes that order, lookups would miss rows, so every index that uses MyNoCase is
    // built again.
    C.ExecSQL(QStringLiteral("REINDEX MyNoCase"));
    // The name is recorded only after the rebuild, so one that fails is tried again on the next
    // call. Deleting first keeps the table at the single row the check above expects.
    C.ExecSQL(QStringLiteral("DELETE FROM collation_locale"));
    C.ExecSQL(QStringLiteral("INSERT INTO collation_locale (name) VALUES (:name)"),
              {{QStringLiteral("name"), ALocale}});
    return true;
}

} // namespace SearchRows
