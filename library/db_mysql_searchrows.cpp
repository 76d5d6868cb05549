// The MySQL/MariaDB search table of the library search and its triggers.
#include "library/db_mysql_searchrows.h"

#include "platform/db/db.h"
#include "platform/db/db_mysql.h"

#include <QStringList>

namespace MySqlSearchRows {

const QString Table = QStringLiteral("search_rows");
const QString Members = QStringLiteral("search_members");

namespace {

enum class TKind { Text, LongText, Number, FileName };

// Search-table column, source column, kind; a LongText column's mark in `longs`.
struct TColumn
{
    const char* Name;
    const char* Source;
    TKind Kind;
    int Mark = 0;
    int Chars = KeyChars; // of a LongText column, in its index
};

const TColumn TrackColumns[] = {{"tfn", "fn", TKind::FileName},
                                {"bpm", "bpm", TKind::LongText, 1},
                                {"intro", "intro", TKind::Number},
                                {"outro", "outro", TKind::Number},
                                {"playcount", "playcount", TKind::Number},
                                {"lastplayed", "lastplayed", TKind::LongText, 2},
                                {"cuein", "cuein", TKind::Number},
                                {"cueout", "cueout", TKind::Number},
                                {"tagslist", "tagslist", TKind::LongText, 256}};
const TColumn TagColumns[] = {{"title", "title", TKind::LongText, 4, TitleKeyChars},
                              {"artist", "artist", TKind::LongText, 8},
                              {"album", "album", TKind::LongText, 16},
                              {"year", "year", TKind::LongText, 32, YearKeyChars},
                              {"comment", "comment", TKind::LongText, 64},
                              {"genre", "genre", TKind::LongText, 128, GenreKeyChars},
                              {"length", "length", TKind::Number}};

// The sort columns of the search pane, each with an index.
const char* const SortColumns[] = {"title", "artist",    "album",      "year",  "genre", "comment", "tfn",
                                   "len2",  "playcount", "lastplayed", "intro", "outro", "bpm"};

// The columns of a sort column's index.
QString IndexColumns(const char* AColumn)
{
    return qstrcmp(AColumn, "title") == 0 ? QStringLiteral("title, intro, genre, year") : QLatin1String(AColumn);
}

const QString TextType = QStringLiteral("CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");

// The number MySQL's `text = N` takes from a text: leading blanks skipped, then an
// optional sign and digits with an optional fraction; 0 when none. Texts with an
// exponent or a digit run past 30 (which may overflow the conversion, an error in
// a strict-mode write) are marked OddBpm and compared as text.
QString BpmNumber(const QString& AText)
{
    return QStringLiteral(
               "CASE WHEN %1 IS NULL THEN NULL WHEN %1 REGEXP "
               "'^[[:space:]]*[-+]?([0-9]*\\\\.[0-9]*[0-9]{31}|[0-9]{31}|([0-9]+(\\\\.[0-9]*)?|\\\\.[0-9]+)[eE]"
               "[-+]?[0-9])' THEN %2 WHEN %1 REGEXP '^[[:space:]]*[-+]?([0-9]|\\\\.[0-9])' THEN "
               "CAST(REGEXP_SUBSTR(%1, '[-+]?([0-9]+(\\\\.[0-9]*)?|\\\\.[0-9]+)') AS DOUBLE) ELSE 0 END")
        .arg(AText)
        .arg(OddBpm, 0, 'g', 17);
}

// "column = value, ..." of a source row (APrefix "new." or "T."), or NULLs.
template <size_t N> QStringList Values(const TColumn (&ACols)[N], const QString& APrefix, bool ANull)
{
    QStringList out;
    for (const TColumn& c : ACols) {
        const QString name = QLatin1String(c.Name), src = APrefix + QLatin1String(c.Source);
        if (c.Kind == TKind::LongText) {
            out.append(ANull ? QStringLiteral("NULL") : QStringLiteral("LEFT(%1, %2)").arg(src).arg(c.Chars));
            out.append(ANull ? QStringLiteral("NULL")
                             : QStringLiteral("IF(CHAR_LENGTH(%1) > %2, %1, NULL)").arg(src).arg(c.Chars));
        } else {
            out.append(ANull ? QStringLiteral("NULL") : src);
        }
        if (qstrcmp(c.Name, "bpm") == 0)
            out.append(ANull ? QStringLiteral("NULL") : BpmNumber(src));
    }
    return out;
}

template <size_t N> QStringList Names(const TColumn (&ACols)[N])
{
    QStringList out;
    for (const TColumn& c : ACols) {
        out.append(QLatin1String(c.Name));
        if (c.Kind == TKind::LongText)
            out.append(QLatin1String(c.Name) + QStringLiteral("_long"));
        if (qstrcmp(c.Name, "bpm") == 0)
            out.append(QStringLiteral("bpm_num"));
    }
    return out;
}

template <size_t N> QString Assignments(const TColumn (&ACols)[N], const QString& APrefix, bool ANull)
{
    const QStringList names = Names(ACols), values = Values(ACols, APrefix, ANull);
    QStringList out;
    for (int i = 0; i < names.size(); ++i)
        out.append(names[i] + QStringLiteral(" = ") + values[i]);
    return out.join(QStringLiteral(", "));
}

// Null-safe, byte for byte (the tables' collations ignore case and trailing blanks).
QString Same(const QString& AColumn)
{
    return QStringLiteral("CAST(old.%1 AS BINARY) <=> CAST(new.%1 AS BINARY)").arg(AColumn);
}

// Triggers that copy a source table's columns into the rows of its track id.
template <size_t N> void AddSourceTriggers(TDbConnection& ADb, const QString& ASource, const TColumn (&ACols)[N])
{
    auto& C = dynamic_cast<TMySqlConnection&>(ADb);
    QStringList same{QStringLiteral("old.track_id <=> new.track_id")};
    for (const TColumn& c : ACols)
        same.append(Same(QLatin1String(c.Source)));
    const QString setNew = QStringLiteral("UPDATE %1 SET %2 WHERE track_id = new.track_id;")
                               .arg(Table, Assignments(ACols, QStringLiteral("new."), false));
    const QString clearOld = QStringLiteral("UPDATE %1 SET %2 WHERE track_id = old.track_id;")
                                 .arg(Table, Assignments(ACols, QString(), true));
    ReplaceRowTriggers(C, Table + u'_' + ASource, ASource, setNew.chopped(1),
                       QStringLiteral("BEGIN IF NOT (%1) THEN IF NOT (old.track_id <=> new.track_id) THEN %2 END IF; "
                                      "%3 END IF; END")
                           .arg(same.join(QStringLiteral(" AND ")), clearOld, setNew),
                       clearOld.chopped(1));
}

// The (track id, file name) pair of a library row, compared as the search compares
// the libraries' rows (the file name in the libraries' collation).
QString Pair(const QString& ARow)
{
    return QStringLiteral("track_id <=> %1.track_id AND fn <=> %1.fn").arg(ARow);
}

// The row of a library's pair: counted once per library that holds it, filled from
// tracks2 and taginfo when the first one adds it.
QString AddPair(const QString& ARow)
{
    return QStringLiteral("UPDATE %1 SET n = n + 1 WHERE %2; IF ROW_COUNT() = 0 THEN INSERT INTO %1 (track_id, fn, "
                          "n, %3, %4) SELECT %5.track_id, %5.fn, 1, %6, %7 FROM (SELECT 1) D LEFT JOIN tracks2 T ON "
                          "T.track_id = %5.track_id LEFT JOIN taginfo I ON I.track_id = %5.track_id; END IF;")
        .arg(Table, Pair(ARow), Names(TrackColumns).join(u','), Names(TagColumns).join(u','), ARow,
             Values(TrackColumns, QStringLiteral("T."), false).join(u','),
             Values(TagColumns, QStringLiteral("I."), false).join(u','));
}

QString RemovePair(const QString& ARow)
{
    return QStringLiteral("UPDATE %1 SET n = n - 1 WHERE %2; DELETE FROM %1 WHERE %2 AND n <= 0;")
        .arg(Table, Pair(ARow));
}

// The library id of a table "library_<id>", or -1.
qint64 LibraryId(const QString& ALibraryTable)
{
    static const QString prefix = QStringLiteral("library_");
    bool ok = false;
    const qint64 id = ALibraryTable.startsWith(prefix) ? ALibraryTable.mid(prefix.size()).toLongLong(&ok) : -1;
    return ok ? id : -1;
}

// The membership of a library row's pair: dropped before the pair's row may go, and
// (re)added while the library holds a row of that pair (rows without a track id may
// repeat a pair). The pair is looked up by its track id whatever the table's
// statistics were when the trigger was planned (a scan per row on a table grown since).
QString DropMember(qint64 ALibrary, const QString& ARow)
{
    return QStringLiteral("DELETE M FROM %1 S FORCE INDEX (%1_key) STRAIGHT_JOIN %2 M ON M.lib = %3 AND M.row_id = "
                          "S.id WHERE S.track_id <=> %4.track_id AND S.fn <=> %4.fn;")
        .arg(Table, Members)
        .arg(ALibrary)
        .arg(ARow);
}

// ALibraryTable empty: the row is the library's (a new row).
QString AddMember(qint64 ALibrary, const QString& ALibraryTable, const QString& ARow)
{
    return QStringLiteral("INSERT IGNORE INTO %1 (lib, row_id) SELECT %2, S.id FROM %3 S FORCE INDEX (%3_key) WHERE "
                          "%4%5;")
        .arg(Members)
        .arg(ALibrary)
        .arg(Table, Pair(ARow),
             ALibraryTable.isEmpty() ? QString()
                                     : QStringLiteral(" AND EXISTS (SELECT 1 FROM %1 M WHERE M.track_id <=> "
                                                      "S.track_id AND M.fn <=> S.fn)")
                                           .arg(ALibraryTable));
}

} // namespace

void AddLibraryTriggers(TDbConnection& ADb, const QString& ALibraryTable)
{
    auto& C = dynamic_cast<TMySqlConnection&>(ADb);
    const qint64 lib = LibraryId(ALibraryTable);
    const QString oldRow = QStringLiteral("old"), newRow = QStringLiteral("new");
    const QString remove = (lib >= 0 ? DropMember(lib, oldRow) : QString()) + RemovePair(oldRow);
    const QString add = AddPair(newRow) + (lib >= 0 ? AddMember(lib, QString(), newRow) : QString());
    const QString kept = lib >= 0 ? AddMember(lib, ALibraryTable, oldRow) : QString();
    ReplaceRowTriggers(C, Table + u'_' + ALibraryTable, ALibraryTable, QStringLiteral("BEGIN %1 END").arg(add),
                       QStringLiteral("BEGIN IF NOT (old.track_id <=> new.track_id AND %1) THEN %2 %3 %4 END IF; END")
                           .arg(Same(QStringLiteral("fn")), remove, add, kept),
                       QStringLiteral("BEGIN %1 %2 END").arg(remove, kept));
}

void ReplaceRowTriggers(TDbConnection& ADb, const QString& AName, const QString& ATable, const QString& AInsert,
                        const QString& AUpdate, const QString& ADelete)
{
    auto& C = dynamic_cast<TMySqlConnection&>(ADb);
    const std::pair<const char*, const QString*> triggers[] = {
        {"insert", &AInsert}, {"update", &AUpdate}, {"delete", &ADelete}};
    for (const auto& [event, body] : triggers)
        C.ExecWhole(QStringLiteral("DROP TRIGGER IF EXISTS %1_%2").arg(AName, QLatin1String(event)));
    for (const auto& [event, body] : triggers)
        C.ExecWhole(QStringLiteral("CREATE TRIGGER %1_%2 AFTER %3 ON %4 FOR EACH ROW %5")
                        .arg(AName, QLatin1String(event), QString::fromLatin1(event).toUpper(), ATable, *body));
}

void CreateMembers(TDbConnection& C, const QStringList& ALibraryTables)
{
    C.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS %1").arg(Members));
    C.ExecSQL(QStringLiteral("CREATE TABLE %1 (lib INT NOT NULL, row_id INT NOT NULL, PRIMARY KEY (lib, row_id)) "
                             "ENGINE=InnoDB")
                  .arg(Members));
    for (const QString& lib : ALibraryTables) {
        if (const qint64 id = LibraryId(lib); id >= 0)
            C.ExecSQL(QStringLiteral("INSERT IGNORE INTO %1 (lib, row_id) SELECT %2, S.id FROM %3 L JOIN %4 S ON "
                                     "S.track_id <=> L.track_id AND S.fn <=> L.fn ORDER BY S.id")
                          .arg(Members)
                          .arg(id)
                          .arg(lib, Table));
        AddLibraryTriggers(C, lib);
    }
    Analyze(C, {Members});
}

void Analyze(TDbConnection& C, const QStringList& ATables)
{
    if (!ATables.isEmpty())
        C.ExecSQL(QStringLiteral("ANALYZE TABLE ") + ATables.join(QStringLiteral(", ")));
}

QString MemberOf(const QString& ARowId, const QString& ALibraryTable)
{
    // A subquery per row (an EXISTS would become a join that the planner may start
    // from the membership table, losing the walk of the sort's index).
    return QStringLiteral("(SELECT 1 FROM %1 M WHERE M.lib = %2 AND M.row_id = %3) IS NOT NULL")
        .arg(Members)
        .arg(LibraryId(ALibraryTable))
        .arg(ARowId);
}

QString MemberJoin(const QString& ARowId, const QString& ALibraryTable, const QString& AAlias)
{
    return QStringLiteral(" STRAIGHT_JOIN %1 %2 ON %2.lib = %3 AND %2.row_id = %4")
        .arg(Members, AAlias)
        .arg(LibraryId(ALibraryTable))
        .arg(ARowId);
}

void Create(TDbConnection& C, const QStringList& ALibraryTables)
{
    QStringList cols{QStringLiteral("id INT AUTO_INCREMENT PRIMARY KEY"), QStringLiteral("track_id INT"),
                     QStringLiteral("fn TEXT ") + TextType, QStringLiteral("n INT NOT NULL")};
    QStringList longs;
    auto addColumns = [&](const auto& ACols, const char* ATable) {
        for (const TColumn& c : ACols) {
            const QString name = QLatin1String(c.Name);
            switch (c.Kind) {
            case TKind::Number:
                cols.append(name + QStringLiteral(" INT"));
                break;
            case TKind::FileName: // tracks2.fn: VARCHAR(768), case kept
                cols.append(name + QStringLiteral(" VARCHAR(768) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin"));
                break;
            case TKind::Text:
                cols.append(name + QStringLiteral(" TEXT ") + TextType);
                break;
            case TKind::LongText:
                cols.append(QStringLiteral("%1 VARCHAR(%2) %3").arg(name).arg(c.Chars).arg(TextType));
                cols.append(QStringLiteral("%1_long TEXT %2").arg(name, TextType));
                longs.append(QStringLiteral("IF(%1_long IS NULL, 0, %2)").arg(name).arg(c.Mark));
                break;
            }
            if (qstrcmp(c.Name, "bpm") == 0)
                cols.append(QStringLiteral("bpm_num DOUBLE"));
        }
        Q_UNUSED(ATable);
    };
    addColumns(TrackColumns, "tracks2");
    addColumns(TagColumns, "taginfo");
    // The length the search shows (cue points taken off), as the search works it out.
    cols.append(QStringLiteral("len2 BIGINT AS (CASE cueout WHEN -1 THEN CASE cuein WHEN -1 THEN length ELSE length "
                               "- cuein END ELSE CASE cuein WHEN -1 THEN cueout ELSE cueout - cuein END END) STORED"));
    cols.append(QStringLiteral("longs INT AS (%1) STORED").arg(longs.join(QStringLiteral(" + "))));
    cols.append(QStringLiteral("KEY %1_key (track_id)").arg(Table));
    for (const char* col : SortColumns)
        cols.append(QStringLiteral("KEY %1_%2 (%3)").arg(Table, QLatin1String(col), IndexColumns(col)));
    for (const char* col : {"bpm_num", "length", "longs"})
        cols.append(QStringLiteral("KEY %1_%2 (%2)").arg(Table, QLatin1String(col)));
    C.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS %1").arg(Table));
    C.ExecSQL(QStringLiteral("CREATE TABLE %1 (%2) ENGINE=InnoDB ROW_FORMAT=DYNAMIC DEFAULT CHARSET=utf8mb4 COLLATE "
                             "utf8mb4_unicode_ci")
                  .arg(Table, cols.join(QStringLiteral(", "))));
    // Each library in turn: its pairs already there counted, the others added.
    for (const QString& lib : ALibraryTables) {
        C.ExecSQL(QStringLiteral("UPDATE %1 S JOIN %2 L ON S.track_id <=> L.track_id AND S.fn <=> L.fn SET S.n = S.n "
                                 "+ 1")
                      .arg(Table, lib));
        C.ExecSQL(
            QStringLiteral("INSERT INTO %1 (track_id, fn, n, %2, %3) SELECT L.track_id, L.fn, 1, %4, %5 FROM %6 L "
                           "LEFT JOIN tracks2 T ON T.track_id = L.track_id LEFT JOIN taginfo I ON I.track_id = "
                           "L.track_id WHERE NOT EXISTS (SELECT 1 FROM %1 S WHERE S.track_id <=> L.track_id AND "
                           "S.fn <=> L.fn) ORDER BY L.id")
                .arg(Table, Names(TrackColumns).join(u','), Names(TagColumns).join(u','),
                     Values(TrackColumns, QStringLiteral("T."), false).join(u','),
                     Values(TagColumns, QStringLiteral("I."), false).join(u','), lib));
    }
    AddSourceTriggers(C, QStringLiteral("tracks2"), TrackColumns);
    AddSourceTriggers(C, QStringLiteral("taginfo"), TagColumns);
    Analyze(C, {Table});
    CreateMembers(C, ALibraryTables);
}

void AddTextsToTitleIndex(TDbConnection& ADb, const QStringList& ALibraryTables)
{
    auto& C = dynamic_cast<TMySqlConnection&>(ADb);
    // A text past its shorter column is kept whole in <column>_long (there already when
    // longer than the old column). The whole text does not change: its trigrams stay.
    QStringList columns;
    for (const TColumn& c : TagColumns) {
        if (c.Kind != TKind::LongText || c.Chars == KeyChars)
            continue;
        C.ExecSQL(QStringLiteral("UPDATE %1 SET %2_long = coalesce(%2_long, %2), %2 = LEFT(%2, %3) WHERE "
                                 "CHAR_LENGTH(%2) > %3")
                      .arg(Table, QLatin1String(c.Name))
                      .arg(c.Chars));
        columns.append(QStringLiteral("MODIFY %1 VARCHAR(%2) %3").arg(QLatin1String(c.Name)).arg(c.Chars).arg(TextType));
    }
    C.ExecSQL(QStringLiteral("ALTER TABLE %1 %2, DROP INDEX %1_title, ADD INDEX %1_title (%3)")
                  .arg(Table, columns.join(QStringLiteral(", ")), IndexColumns("title")));
    AddSourceTriggers(C, QStringLiteral("taginfo"), TagColumns);
    for (const QString& lib : ALibraryTables)
        AddLibraryTriggers(C, lib);
}

int LongColumns(TDbConnection& C)
{
    const TDbResult r = C.OpenSQL(QStringLiteral("SELECT DISTINCT longs FROM %1 WHERE longs > 0").arg(Table));
    int out = 0;
    for (int i = 0; i < r.RowCount(); ++i)
        out |= int(DbAsInt64(r.Value(i, 0), 0));
    return out;
}

QString Column(const QString& AAlias, const char* AName, int ALongs)
{
    const auto isLong = [&](const auto& ACols) {
        for (const TColumn& c : ACols)
            if (qstrcmp(c.Name, AName) == 0 && c.Kind == TKind::LongText && (ALongs & c.Mark))
                return true;
        return false;
    };
    if (isLong(TrackColumns) || isLong(TagColumns))
        return QStringLiteral("coalesce(%1.%2_long, %1.%2)").arg(AAlias, QLatin1String(AName));
    return AAlias + u'.' + QLatin1String(AName);
}

QString SortIndexNames()
{
    QStringList out;
    for (const char* col : SortColumns)
        out.append(QStringLiteral("%1_%2").arg(Table, QLatin1String(col)));
    return out.join(QStringLiteral(", "));
}

QStringList SortIndexColumns(const QString& ASortColumn)
{
    for (const char* col : SortColumns)
        if (ASortColumn == QLatin1String(col))
            return IndexColumns(col).split(QStringLiteral(", "));
    return {};
}

QString NonEmptyCandidates(const char* AColumn, const QString& ALike, int ALongs)
{
    const QString column = QLatin1String(AColumn);
    // The primary key stays open to a list intersected after another (a probe per id).
    QString sql =
        QStringLiteral("SELECT id AS row_id FROM %1 FORCE INDEX (%1_%2, PRIMARY) WHERE %2 <> ''").arg(Table, column);
    if (Column(QStringLiteral("S"), AColumn, ALongs) == QStringLiteral("S.") + column)
        sql += QStringLiteral(" AND ") + ALike;
    return sql;
}

} // namespace MySqlSearchRows
