// Libraries, the search's query builder and selects, and the search's temporary
// tables. Search words and labels are bound as parameters, with LIKE wildcards
// escaped; table names are quoted or built from numbers.
#include "library/db_mysql_labels.h"
#include "library/db_mysql_searchrows.h"
#include "library/db_mysql_trigrams.h"
#include "library/db_sqlite.h"
#include "library/db_sqlite_searchrows.h"

#include "platform/db/db.h"

#include <algorithm>
#include <cmath>

namespace {

QString LibraryTable(int32_t AId)
{
    return QStringLiteral("library_%1").arg(AId);
}

// LIKE with the text of a bound parameter anywhere in the column, lower-cased on
// both sides; '!' escapes the wildcards of the search word (LibrarySelect).
// On SQLite, calling LCASE for every row is what a search over a large library
// spends most on. The built-in LIKE already ignores the case of ASCII letters, and
// what it finds LCASE finds too (lower-casing the lower-cased word changes nothing),
// so LCASE runs only for the texts it can find more in: those holding a character
// beyond ASCII (more bytes than characters). The columns hold text: TEXT affinity
// turns numbers into text and nothing writes blobs into them.
QString Like(bool AMySql, const QString& AColumn, const QString& AParam = QString())
{
    const QString param = AParam.isEmpty() ? AColumn : AParam;
    if (!AMySql)
        return QStringLiteral("(`%1` LIKE '%' || :%2 || '%' ESCAPE '!' OR (length(`%1`) <> length(CAST(`%1` AS BLOB)) "
                              "AND LCASE(`%1`) LIKE '%' || :%2 || '%' ESCAPE '!'))")
            .arg(AColumn, param);
    // The file name keeps its case (binary collation) on MySQL: lower it to search.
    if (AColumn == QStringLiteral("T`.`fn"))
        return QStringLiteral("LCASE(`%1`) LIKE CONCAT('%', :%2, '%') ESCAPE '!'").arg(AColumn, param);
    return QStringLiteral("`%1` LIKE CONCAT('%', :%2, '%') ESCAPE '!'").arg(AColumn, param);
}

int64_t TextToIntDef(const QString& AText, int64_t ADefault)
{
    bool ok = false;
    const int64_t v = AText.trimmed().toLongLong(&ok);
    return ok ? v : ADefault;
}

QStringList SplitLabels(const QString& ATagsString)
{
    const QString s = ATagsString.trimmed();
    return s.isEmpty() ? QStringList() : s.split(u'\t');
}

const QString AllLibrariesPlaceholder = QStringLiteral("__ALL_LIBRARIES_PLACEHOLDER__");

// With a few libraries, all of them are one UNION ALL in which each row carries
// the position of its library; a row that an earlier library already holds (same
// track id, same file name) is left out by a probe of that library's unique
// track_id index (SqliteAllLibrariesProbes). That is the UNION's answer without
// sorting every row into a temporary index. With many libraries the probes would
// cost more than the UNION.
constexpr int MaxLibrariesWithoutUnion = 4;

QString UnionOfLibraries(const QList<TLibraryListItem>& ALibs)
{
    QStringList parts;
    for (const TLibraryListItem& lib : ALibs)
        parts.append(QStringLiteral("SELECT track_id, fn FROM %1 ").arg(LibraryTable(lib.Id)));
    return QStringLiteral(" (") + parts.join(QStringLiteral(" UNION ")) + QStringLiteral(") ");
}

QString MySqlAllLibrariesSource(const QList<TLibraryListItem>& ALibs)
{
    if (ALibs.size() > MaxLibrariesWithoutUnion)
        return UnionOfLibraries(ALibs);
    QStringList parts;
    for (int j = 0; j < ALibs.size(); ++j) {
        QString part = QStringLiteral("SELECT track_id, fn FROM %1 X").arg(LibraryTable(ALibs[j].Id));
        for (int k = 0; k < j; ++k)
            part += (k == 0 ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) +
                    QStringLiteral("NOT EXISTS (SELECT 1 FROM %1 Y WHERE Y.track_id = X.track_id AND Y.fn <=> X.fn)")
                        .arg(LibraryTable(ALibs[k].Id));
        parts.append(part + u' ');
    }
    return QStringLiteral(" (") + parts.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(") ");
}

QString SqliteAllLibrariesSource(const QList<TLibraryListItem>& ALibs)
{
    if (ALibs.size() > MaxLibrariesWithoutUnion)
        return UnionOfLibraries(ALibs);
    QStringList parts;
    for (int j = 0; j < ALibs.size(); ++j)
        parts.append(
            QStringLiteral("SELECT %1 AS lib_ord, track_id, fn FROM %2 ").arg(j).arg(LibraryTable(ALibs[j].Id)));
    return QStringLiteral(" (") + parts.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(") ");
}

// The track id the probes below test, read through ALateTable (coalesce gives L's id
// either way) so that they run only for rows the filters have let through.
QString ProbedTrackId(const QString& ALateTable)
{
    return ALateTable == QStringLiteral("L") ? QStringLiteral("L.track_id")
                                             : QStringLiteral("coalesce(%1.track_id, L.track_id)").arg(ALateTable);
}

// The probes of library number AOrd that leave out rows an earlier library holds,
// for a search that runs once per library.
QString SqliteEarlierLibrariesProbes(const QList<TLibraryListItem>& ALibs, int AOrd, const QString& ALateTable)
{
    const QString id = ProbedTrackId(ALateTable);
    QString probes;
    for (int k = 0; k < AOrd; ++k)
        probes += QStringLiteral(" AND ((%1 IN (SELECT track_id FROM %2)) IS NOT TRUE OR L.fn IS NOT "
                                 "(SELECT Y.fn FROM %2 Y WHERE Y.track_id = L.track_id))")
                      .arg(id, LibraryTable(ALibs[k].Id));
    return probes;
}

// The probes that leave out rows an earlier library holds. "(x IN ...) IS NOT TRUE"
// is NOT EXISTS for a unique column, NULLs included, and runs as one index lookup.
// The track id is read as ProbedTrackId says.
QString SqliteAllLibrariesProbes(const QList<TLibraryListItem>& ALibs, const QString& ALateTable)
{
    if (ALibs.size() > MaxLibrariesWithoutUnion)
        return {};
    const QString id = ProbedTrackId(ALateTable);
    QString probes;
    for (int k = 0; k + 1 < ALibs.size(); ++k)
        probes +=
            QStringLiteral(" AND (L.lib_ord <= %1 OR (%2 IN (SELECT track_id FROM %3)) IS NOT TRUE OR L.fn IS NOT "
                           "(SELECT Y.fn FROM %3 Y WHERE Y.track_id = L.track_id))")
                .arg(k)
                .arg(id, LibraryTable(ALibs[k].Id));
    return probes;
}

// Every column of tracks2 and taginfo but the track id: the names the search pane's
// ORDER BY may use, read through the derived table of the SQLite search.
const char* const SearchTrackColumns[] = {
    "fn",         "valid",       "bpm",       "rating",  "gender", "language",  "lastplayed", "playcount",
    "intro",      "outro",       "cuein",     "cueout",  "fadein", "fadeout",   "mixpoint",   "level",
    "identifier", "disablesong", "startdate", "enddate", "hookin", "hookout",   "voiceins",   "voiceinsparams",
    "field1",     "field2",      "field3",    "field4",  "field5", "dateadded", "tagslist",   "lastplayedhistory"};
const char* const SearchTagColumns[] = {"modified_tag", "title",        "artist", "album",
                                        "year",         "comment",      "genre",  "replaygain_t",
                                        "replaygain_a", "modified_len", "length"};

const QString LabelParamPrefix = QStringLiteral("label");

// The parameters of the trigram pre-filter: "fts_" and the filter's own parameter.
const QString TextParamPrefix = QStringLiteral("fts_");

// The parameters of the MySQL trigram lookups: "tri_", the filter's own parameter,
// "_" and the trigram's number (MySqlTrigrams::Trigrams).
const QString TrigramParamPrefix = QStringLiteral("tri_");

// The parameters of the MySQL label lookups: "lbl_" and the label's number.
const QString LabelListParamPrefix = QStringLiteral("lbl_");

// The text filters: the field, the name of its parameters, the MySQL trigram column
// its candidates come from (artist/title: the title's and the artist's).
struct TSearchTextField
{
    QString TLibraryBuildQueryParams::*Field;
    const char* Param;
    MySqlTrigrams::TColumn Trigrams;
};
constexpr TSearchTextField SearchTextFields[] = {
    {&TLibraryBuildQueryParams::Artist, "artist", MySqlTrigrams::TColumn::Artist},
    {&TLibraryBuildQueryParams::Title, "title", MySqlTrigrams::TColumn::Title},
    {&TLibraryBuildQueryParams::ArtistTitle, "artisttitle", MySqlTrigrams::TColumn::Artist},
    {&TLibraryBuildQueryParams::Album, "album", MySqlTrigrams::TColumn::Album},
    {&TLibraryBuildQueryParams::Year, "year", MySqlTrigrams::TColumn::Year},
    {&TLibraryBuildQueryParams::Genre, "genre", MySqlTrigrams::TColumn::Genre},
    {&TLibraryBuildQueryParams::Comment, "comment", MySqlTrigrams::TColumn::Comment},
    {&TLibraryBuildQueryParams::Filename, "fn", MySqlTrigrams::TColumn::FileName}};

// The search word as the phrase of a trigram match: lower-cased as the LIKE has it,
// quotes doubled.
QString TextSearchPhrase(const QString& AWord)
{
    QString w = AWord.toLower();
    return u'"' + w.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// A trigram match finds a word of three characters or more; shorter ones (and words
// the tables' text ends before: a NUL) are compared on every row.
bool FitsTextSearch(const QString& AWord)
{
    const QString w = AWord.toLower();
    return !w.contains(QChar(0)) && w.toUcs4().size() >= 3;
}

// Binds the search's words, trigram phrases and labels to the parameters of a
// statement of LibraryBuildQuery that name them.
void BindSearchParams(TDbStatement& AStatement, const TLibraryBuildQueryParams& AParams)
{
    const QStringList labels = SplitLabels(AParams.TagsString);
    for (const QString& name : AStatement.ParamNames()) {
        const QString key = name.toLower();
        const qsizetype sep = key.lastIndexOf(u'_');
        for (const TSearchTextField& f : SearchTextFields) {
            const QString& value = AParams.*f.Field;
            if (key == QLatin1String(f.Param))
                AStatement.Bind(name, DbEscapeLike(value.toLower()));
            if (key.startsWith(TextParamPrefix) && key.mid(TextParamPrefix.size()) == QLatin1String(f.Param))
                AStatement.Bind(name, TextSearchPhrase(value));
            if (key.startsWith(TrigramParamPrefix) &&
                key.mid(TrigramParamPrefix.size(), sep - TrigramParamPrefix.size()) == QLatin1String(f.Param))
                AStatement.Bind(name, MySqlTrigrams::Trigrams(value).value(key.mid(sep + 1).toInt()));
        }
        if (key == TextParamPrefix + QStringLiteral("labels")) {
            QStringList phrases;
            for (QString label : labels)
                phrases.append(u'"' + label.replace(u'"', QStringLiteral("\"\"")) + u'"');
            AStatement.Bind(name, phrases.join(QStringLiteral(" AND ")));
        }
        if (key.startsWith(LabelListParamPrefix)) {
            bool ok = false;
            const int n = key.mid(LabelListParamPrefix.size()).toInt(&ok);
            if (ok && n >= 0 && n < labels.size())
                AStatement.Bind(name, labels[n]);
        }
        if (key.startsWith(LabelParamPrefix)) {
            bool ok = false;
            const int n = key.mid(LabelParamPrefix.size()).toInt(&ok);
            if (ok && n >= 0 && n < labels.size())
                AStatement.Bind(name, DbEscapeLike(labels[n]));
        }
    }
}

} // namespace

void TLibraryBuildQueryParams::Init()
{
    LibraryId = -1;
    Artist.clear();
    Title.clear();
    ArtistTitle.clear();
    Album.clear();
    Genre.clear();
    Year.clear();
    Comment.clear();
    Duration.clear();
    Filename.clear();
    TagsString.clear();
    Intro.clear();
    BPM.clear();
    OrderBy.clear();
}

bool TLibraryBuildQueryParams::SortsByTitle() const
{
    return OrderBy.trimmed().compare(QLatin1String("title"), Qt::CaseInsensitive) == 0;
}

int64_t ParseSearchSeconds(const QString& AText)
{
    const qsizetype colon = AText.indexOf(u':');
    if (colon < 0)
        return TextToIntDef(AText, 0);
    return TextToIntDef(AText.left(colon), 0) * 60 + TextToIntDef(AText.mid(colon + 1), 0);
}

bool TdmSQLite::LibraryCreate(const QString& AName, int32_t& AId)
{
    AId = -1;
    if (AName.isEmpty())
        return false;
    const bool my = IsMySql();
    int32_t id = -1;
    const bool done = ExecGuarded([&](TDbConnection& c) {
        // Another program on the database may create the same name at the same moment:
        // one after the other, and the second takes the library the first made.
        TDbServerLock lock;
        if (!lock.Take(c, FDBName, QStringLiteral("libraries"), 60000))
            throw EDatabaseError(QStringLiteral("Another program holds the list of libraries"));
        const TDbParams p{{QStringLiteral("p0"), AName}};
        c.ExecSQL((my ? QStringLiteral("INSERT IGNORE") : QStringLiteral("INSERT OR IGNORE")) +
                      QStringLiteral(" INTO libraries (name) VALUES (:p0)"),
                  p);
        const TDbResult r = c.OpenSQL(QStringLiteral("SELECT id FROM libraries WHERE name=:p0"), p);
        id = r.IsEmpty() ? -1 : int32_t(DbAsInt64(r.Value(0, QStringLiteral("id")), -1));
        if (id < 0)
            throw EDatabaseError(QStringLiteral("Not inserted"));
        const QString table = LibraryTable(id);
        const bool existed = TableExists(table);
        c.ExecSQL(
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY%2, track_id INT UNIQUE, fn TEXT)")
                .arg(table, my ? QStringLiteral(" AUTO_INCREMENT") : QString()));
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
        c.ExecSQL(QStringLiteral("DROP TABLE %1").arg(LibraryTable(AId)));
        c.ExecSQL(QStringLiteral("DELETE FROM libraries WHERE id=:p0"), {{QStringLiteral("p0"), AId}});
    });
}

void TdmSQLite::LibraryGetList(QList<TLibraryListItem>& ALibraryList)
{
    ALibraryList.clear();
    QList<TLibraryListItem> list;
    const bool done = ExecGuarded([&](TDbConnection& c) {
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
    for (const TLibraryListItem& item : list)
        if (item.Name.compare(AName, Qt::CaseInsensitive) == 0)
            return item.Id;
    return -1;
}

bool TdmSQLite::LibraryAddTrack(int32_t ALibraryId, int64_t ATrackId, const QString& AFN)
{
    if (ALibraryId < 0 || ATrackId < 0)
        return false;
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
    return ExecGuarded(
        [&](TDbConnection& c) { c.ExecSQL(QStringLiteral("DELETE FROM %1").arg(LibraryTable(ALibraryId))); });
}

bool TdmSQLite::LibraryDeleteTrack(int32_t ALibraryId, int64_t ATrack)
{
    if (ALibraryId < 0)
        return false;
    return ExecGuarded([&](TDbConnection& c) {
        c.ExecSQL(QStringLiteral("DELETE FROM %1 WHERE track_id=:p0").arg(LibraryTable(ALibraryId)),
                  {{QStringLiteral("p0"), qint64(ATrack)}});
    });
}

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
        TakeTracks(c.OpenSQL(QStringLiteral("SELECT track_id, fn FROM %1 L").arg(LibraryTable(ALibraryId))), AList);
    });
}

bool TdmSQLite::LibrarySelect(const QString& AQuery, QList<TLibraryTrack>& AList,
                              const TLibraryBuildQueryParams& AParams)
{
    AList.clear();
    if (AQuery.isEmpty())
        return false;
    QList<TLibraryTrack> list;
    const bool done = ExecGuarded([&](TDbConnection& c) {
        auto st = c.Prepare(AQuery);
        BindSearchParams(*st, AParams);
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
    auto col = [&](const char* name) { return r.ColumnIndex(QLatin1String(name)); };
    const int cFn = col("lfn"), cTitle = col("title"), cArtist = col("artist"), cAlbum = col("album"),
              cYear = col("year"), cComment = col("comment"), cGenre = col("genre"), cLength = col("length"),
              cAdded = col("dateadded"), cBpm = col("bpm"), cRating = col("rating"), cLang = col("language"),
              cGender = col("gender"), cCount = col("playcount"), cLast = col("lastplayed"), cIdent = col("identifier"),
              cStart = col("startdate"), cEnd = col("enddate"), cTags = col("tagslist"), cCueIn = col("cuein"),
              cCueOut = col("cueout");
    int cField[5];
    for (int k = 0; k < 5; ++k)
        cField[k] = r.ColumnIndex(QStringLiteral("field%1").arg(k + 1));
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
        AOnRow(i, t);
    }
}

} // namespace

bool TdmSQLite::LibrarySelect(int32_t ALibraryId, TLibrarySelectCallback* ACallback)
{
    if (ALibraryId < 0)
        return false;
    return ExecGuarded([&](TDbConnection& c) {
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
            page.append(t);
        });
    });
    // The callback runs after the lock is released.
    AMore = done && page.size() == ALimit;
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
    const QString cond = ACondition.isEmpty() ? QStringLiteral("1=1") : ACondition;
    int64_t sum = -1;
    const bool done = ExecGuarded([&](TDbConnection& c) {
        const TDbResult r = c.OpenSQL(
            QStringLiteral("SELECT SUM(T.length) FROM taginfo T INNER JOIN %1 L ON T.track_id=L.track_id WHERE %2")
                .arg(LibraryTable(ALibraryId), cond));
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
        c.ExecSQL(QStringLiteral("DELETE FROM %1").arg(table));
    });
}

bool TdmSQLite::LibraryTempTableInsert(const QString& ATable, const QList<TLibraryTrack>& AValues)
{
    const QString verb = IsMySql() ? QStringLiteral("INSERT IGNORE ") : QStringLiteral("INSERT OR IGNORE ");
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

bool TdmSQLite::SortWalkPays(const TLibraryBuildQueryParams& AParams, const QStringList& AListConditions,
                             QList<int64_t>* AListPassed)
{
    // A walk in sort order passes about Limit / share rows before the caller's LIMIT,
    // against the share * rows that are otherwise taken and sorted: it pays from
    // about sqrt(Limit * rows) rows passing on (a row taken and sorted costs about as
    // much as a row walked, as measured at a million rows). The share of the rows
    // that pass every condition (the library's membership included) is counted on a
    // sample of the search table's rows spread evenly over it in short runs, so
    // conditions that go together, or exclude each other, count as they are. The same
    // sample counts the rows that pass each of AListConditions alone, into AListPassed.
    if (FSortWalk != TSortWalk::Estimate)
        return FSortWalk == TSortWalk::Always;
    constexpr double ResultLimit = 1000;
    constexpr int64_t SampleRows = 2000;
    // The title's index holds the columns of the numeric filters and of few texts: a
    // walk in it tests those filters (and the title's) in the entry and reads only the
    // rows that pass them, an entry at about a twentieth of a row taken and sorted (as
    // measured at a million rows, the rows read into the page cache: a search for
    // "album 12" walks 90,000 entries in 20 ms, where its trigram list and rows take
    // 45). So it pays from sqrt(Limit * rows / 20) rows.
    const bool entriesTested = AParams.SortsByTitle() && AParams.Artist.isEmpty() && AParams.ArtistTitle.isEmpty() &&
                               AParams.Comment.isEmpty() && AParams.Filename.isEmpty() &&
                               SplitLabels(AParams.TagsString).isEmpty();
    const double entryCost = entriesTested ? 0.05 : 1;
    QString conditions;
    BuildSearchQuery(AParams, &conditions);
    QString counts = QStringLiteral("count(*) FILTER (WHERE TRUE %1)").arg(conditions);
    for (const QString& c : AListConditions)
        counts += QStringLiteral(", count(*) FILTER (WHERE TRUE %1)").arg(c);
    bool pays = false;
    ExecGuarded([&](TDbConnection& c) {
        const int64_t top =
            DbAsInt64(c.OpenSQL(QStringLiteral("SELECT max(rowid) FROM %1").arg(SearchRows::Table)).Value(0, 0), 0);
        const double needed = std::ceil(std::sqrt(ResultLimit * double(top) * entryCost));
        if (top <= 0)
            return;
        // Runs of StretchRows rows in a row, one in each of SampleRows / StretchRows
        // steps of rowids, at an offset hashed from the step's number (rows whose values
        // repeat with a period would agree with a regular one): a few pages of the
        // table each, where single rows would each read a page of their own (a search
        // after the file is opened reads them from the disk). A small table is read whole.
        constexpr int64_t StretchRows = 20;
        int64_t run = StretchRows, step = top / (SampleRows / StretchRows), probes = SampleRows;
        if (step <= StretchRows)
            run = step = 1, probes = top;
        auto st = c.Prepare(
            QStringLiteral("SELECT %2 FROM %1 L WHERE L.rowid IN (WITH RECURSIVE S(k) AS (SELECT 0 UNION ALL "
                           "SELECT k + 1 FROM S WHERE k + 1 < :sample_probes) SELECT k / :sample_run * :sample_step "
                           "+ 1 + (k / :sample_run * 2654435761 % 4294967296 / 65536) % (:sample_step - :sample_run + "
                           "1) + k % :sample_run FROM S)")
                .arg(SearchRows::Table, counts));
        BindSearchParams(*st, AParams);
        st->Bind(QStringLiteral("sample_step"), qint64(step));
        st->Bind(QStringLiteral("sample_probes"), qint64(probes));
        st->Bind(QStringLiteral("sample_run"), qint64(run));
        const TDbResult r = st->Open();
        const double passed = double(DbAsInt64(r.Value(0, 0), 0));
        pays = passed * double(top) / double(probes) >= needed;
        if (AListPassed)
            for (int i = 0; i < AListConditions.size(); ++i)
                AListPassed->append(DbAsInt64(r.Value(0, i + 1), 0));
    });
    return pays;
}

namespace {

// The highest id of a table with an id column (about its row count), 0 when empty.
double HighestId(TDbConnection& C, const QString& ATable)
{
    return double(DbAsInt64(C.OpenSQL(QStringLiteral("SELECT max(id) FROM %1").arg(ATable)).Value(0, 0), 0));
}

// What a row read in a scan costs against a row looked up by its key in a walk of an
// index (measured on the search table: a fifth at 100,000 rows, a tenth at 1,000,000,
// where the lookups fall out of the caches more often); in between on a log scale.
double MySqlScanPerLookup(double ARows)
{
    const double x = std::clamp(std::log10(std::max(ARows, 1.0)) - 5.0, 0.0, 1.0);
    return 0.2 * std::pow(0.5, x);
}

} // namespace

bool TdmSQLite::MySqlSearchTablePays(const QString& ALibraryTable, bool ATextFilter, bool ANumberFilter,
                                     bool ANameFilter)
{
    if (FSortWalk != TSortWalk::Estimate)
        return FSortWalk == TSortWalk::Always;
    // The file name is lower-cased on every row it is compared on: that costs about
    // as much as the joins, so the scan would only add the other libraries' rows.
    if (ANameFilter)
        return false;
    // A numeric filter takes its rows from the table's index, fewer than the
    // library's rows that the joins would read.
    if (ANumberFilter)
        return true;
    constexpr double ResultLimit = 1000;
    // A text filter compares every row: a row of the one table costs about a third
    // of a row of the library joined to tracks2 and taginfo.
    constexpr double ScanShare = 0.35;
    bool pays = false;
    ExecGuarded([&](TDbConnection& c) {
        const double total = HighestId(c, MySqlSearchRows::Table);
        const double held = std::min(total, HighestId(c, ALibraryTable));
        if (held <= 0)
            return;
        // With no filter, as SortWalkPays: the walk passes about Limit / share rows of
        // the table before the caller's LIMIT, against the library's rows taken and sorted.
        pays = ATextFilter ? held >= ScanShare * total : held >= std::ceil(std::sqrt(ResultLimit * total / 2));
    });
    return pays;
}

bool TdmSQLite::MySqlFilterWalkPays(const QString& AColumns, const QString& AWhere,
                                    const TLibraryBuildQueryParams& AParams, const QString& ALibraryTable,
                                    double ACandidateCost)
{
    if (FSortWalk != TSortWalk::Estimate)
        return FSortWalk == TSortWalk::Always;
    // A walk reads about Limit / share rows (the share of the table's rows that pass
    // and are the library's), each looked up by its key. The other way scans every
    // row in order, a fraction of a lookup each (MySqlScanPerLookup); with a numeric
    // filter it reads the rows of the filter's index range instead, a lookup each
    // too, and sorts them: at least the rows that pass, in every library.
    // The shares come from a sample of the table: stretches spread over its ids.
    constexpr double ResultLimit = 1000;
    constexpr int Stretches = 8, StretchRows = 400;
    const bool range = !AParams.BPM.isEmpty() || !AParams.Duration.isEmpty() || !AParams.Intro.isEmpty();
    bool pays = false;
    ExecGuarded([&](TDbConnection& c) {
        const double total = HighestId(c, MySqlSearchRows::Table);
        if (total <= 0)
            return;
        QStringList ranges;
        for (int j = 0; j < Stretches; ++j) {
            const qint64 from = qint64(total * j / Stretches);
            ranges.append(QStringLiteral("S.id BETWEEN %1 AND %2").arg(from + 1).arg(from + StretchRows));
        }
        const QString sample = ranges.join(QStringLiteral(" OR "));
        // The library's rows among those that pass: their (track id, file name) in its table.
        const QString here =
            ALibraryTable.isEmpty()
                ? QStringLiteral("count(*)")
                : QStringLiteral("sum(EXISTS (SELECT 1 FROM %1 M WHERE M.track_id <=> T.sample_track_id AND M.fn <=> "
                                 "T.sample_fn))")
                      .arg(ALibraryTable);
        auto st = c.Prepare(
            QStringLiteral("SELECT (SELECT count(*) FROM %1 S WHERE %2), count(*), %5 FROM (SELECT %3, S.track_id AS "
                           "sample_track_id, S.fn AS sample_fn FROM %1 S LEFT JOIN tracks2 X ON X.track_id = "
                           "S.track_id LEFT JOIN taginfo Y ON Y.track_id = S.track_id WHERE %2) T WHERE TRUE %4")
                .arg(MySqlSearchRows::Table, sample, AColumns, AWhere, here));
        BindSearchParams(*st, AParams);
        const TDbResult r = st->Open();
        const double sampled = double(DbAsInt64(r.Value(0, 0), 0)), passed = double(DbAsInt64(r.Value(0, 1), 0)),
                     passedHere = double(DbAsInt64(r.Value(0, 2), 0));
        if (sampled <= 0 || passedHere <= 0)
            return;
        const double walked = ResultLimit * sampled / passedHere;
        pays = ACandidateCost >= 0 ? walked < ACandidateCost
               : range             ? walked < passed / sampled * total
                                   : walked < MySqlScanPerLookup(total) * total;
    });
    return pays;
}

QString TdmSQLite::LibraryBuildQuery(const TLibraryBuildQueryParams& AParams)
{
    return BuildSearchQuery(AParams, nullptr);
}

QString TdmSQLite::BuildSearchQuery(const TLibraryBuildQueryParams& AParams, QString* AWalkConditions)
{
    const bool my = IsMySql();
    QString source;
    if (AParams.LibraryId == -2)
        source = AllLibrariesPlaceholder;
    else if (AParams.LibraryId == -1)
        source = DbQuoteIdentifier(AParams.TempTableName);
    else
        source = LibraryTable(AParams.LibraryId);

    // The conditions; which of the joined tables they read decides the SQLite shape.
    QString where;
    bool readsTags = false, readsTrack = false;
    auto add = [&](const QString& cond, bool tags, bool track) {
        where += QStringLiteral(" AND ") + cond;
        readsTags = readsTags || tags;
        readsTrack = readsTrack || track;
    };
    auto tagText = [&](const char* column) {
        return QStringLiteral("taginfo_search WHERE %1 MATCH").arg(QLatin1String(column));
    };
    const QString artistTitleMatch = QStringLiteral("taginfo_search WHERE taginfo_search MATCH '{title artist} : ' ||");
    const QString fnMatch = QStringLiteral("tracks2_search WHERE fn MATCH");
    // SQLite over libraries: a text filter first takes the tracks that the trigram
    // tables say may match (a superset of its rows), then compares only those.
    // A folder's few rows are compared at once. The candidates of a name filter
    // include the tracks without artist and title whose file name may match.
    const bool textIndex = !my && AParams.LibraryId != -1 && FTextSearchIndex.load();
    // Where the search table L exists (SQLite), a search whose conditions a large
    // share of the rows pass (SortWalkPays) walks the index of the caller's sort
    // (every sort column has one there) and tests each row: the caller's LIMIT is
    // reached far sooner than the rows are taken and sorted. Over one library, L's
    // row must be one of the library's (its track id is unique there).
    // A search that AWalkConditions asks the conditions of takes the walk.
    const bool searchTable = !my && AParams.LibraryId != -1 && FSearchTable.load();
    QList<TLibraryListItem> libs;
    if (AParams.LibraryId == -2)
        LibraryGetList(libs);
    const QString* const shortTexts[] = {&AParams.Album, &AParams.Year, &AParams.Genre, &AParams.Comment};
    const QStringList labels = SplitLabels(AParams.TagsString);
    const bool textFilter = !AParams.Artist.isEmpty() || !AParams.Title.isEmpty() || !AParams.ArtistTitle.isEmpty() ||
                            !AParams.Album.isEmpty() || !AParams.Year.isEmpty() || !AParams.Genre.isEmpty() ||
                            !AParams.Comment.isEmpty() || !AParams.Filename.isEmpty();
    const bool labelFilter = !labels.isEmpty();
    const bool numberFilter = !AParams.BPM.isEmpty() || !AParams.Duration.isEmpty() || !AParams.Intro.isEmpty();
    const bool filtered = textFilter || labelFilter || numberFilter;
    // The filters that give candidate lists (trigram or label word tables), in the
    // order the lists are added below.
    const bool labelList =
        textIndex && labelFilter && std::all_of(labels.begin(), labels.end(), [](const QString& l) {
            return std::any_of(l.begin(), l.end(), [](QChar ch) { return ch.isLetterOrNumber(); });
        });
    QList<QString TLibraryBuildQueryParams::*> listed;
    for (const TSearchTextField& f : SearchTextFields)
        if (textIndex && FitsTextSearch(AParams.*f.Field))
            listed.append(f.Field);
    if (labelList)
        listed.append(&TLibraryBuildQueryParams::TagsString);
    // Of several lists, the one the fewest rows of the walk's sample pass goes first
    // into the intersection (its rows are stored, the others' only looked up), and a
    // list far longer is left out: reading it costs more than testing the conditions
    // on the rows it would have spared (every condition is tested on the rows anyway).
    // The sample counts each filter alone.
    QStringList listConditions;
    if (listed.size() > 1 && searchTable && !AWalkConditions)
        for (const auto field : listed) {
            TLibraryBuildQueryParams alone;
            alone.TempTableName = AParams.TempTableName;
            alone.Init();
            alone.LibraryId = AParams.LibraryId;
            alone.*field = AParams.*field;
            QString condition;
            BuildSearchQuery(alone, &condition);
            listConditions.append(condition);
        }
    QList<int64_t> listPassed;
    // Over all libraries without a filter the sort's index is walked anyway.
    const bool walk =
        searchTable && (AParams.LibraryId != -2 || !libs.isEmpty()) &&
        (AWalkConditions ||
         ((AParams.LibraryId != -2 || filtered) && SortWalkPays(AParams, listConditions, &listPassed)));
    // A list's place in the intersection (its sample's count), or -1 when it is left
    // out. Without a sample every list is taken in the order added. (At a million
    // rows an entry of a longer list, merged in track id order, costs about a tenth
    // of a row of the shorter one tested and read, of which the longer list spares
    // most: it pays up to about eight times the shorter one's length.)
    constexpr int64_t LongestListShare = 8;
    const auto listRank = [&](QString TLibraryBuildQueryParams::*AField) -> int64_t {
        if (listPassed.size() != listed.size())
            return 0;
        const int64_t fewest = *std::min_element(listPassed.begin(), listPassed.end());
        const int64_t passed = listPassed[listed.indexOf(AField)];
        return passed <= fewest * LongestListShare ? passed : -1;
    };
    // SQLite over all libraries: the conditions read the search table L alone.
    // (Without any library the search stays the union, which the database refuses.)
    // Over one library too where a word too short for the trigram tables is compared
    // first in its column's index (the short words below).
    const bool shortWord = std::any_of(std::begin(shortTexts), std::end(shortTexts), [&](const QString* t) {
        return !t->isEmpty() && !(textIndex && FitsTextSearch(*t));
    });
    const bool rows = (searchTable && AParams.LibraryId == -2 && !libs.isEmpty()) ||
                      (searchTable && AParams.LibraryId >= 0 && (walk || shortWord));
    // Where L is the search table and not walked, a word in a column of few texts
    // (SearchRows::CountTexts) is tested on each text once, and only the rows of the
    // texts that pass are read (the short words below). (Over one library the joins read
    // the rows of the trigram tables' candidates faster: the library's index of
    // track ids holds them all, and its rows are the library's alone.)
    constexpr int FewTexts = 256;
    const char* const shortColumns[] = {"album", "year", "genre", "comment"};
    bool fewTexts[std::size(shortColumns)] = {};
    if (rows && !walk &&
        std::any_of(std::begin(shortTexts), std::end(shortTexts), [](auto t) { return !t->isEmpty(); }))
        ExecGuarded([&](TDbConnection& c) {
            for (size_t i = 0; i < std::size(shortColumns); ++i)
                fewTexts[i] = !shortTexts[i]->isEmpty() && SearchRows::CountTexts(c, shortColumns[i], FewTexts) >= 0;
        });
    const auto inFewTexts = [&](const QString* AWord) {
        const auto at = std::find(std::begin(shortTexts), std::end(shortTexts), AWord);
        return at != std::end(shortTexts) && fewTexts[at - std::begin(shortTexts)];
    };
    // MySQL: the rows of the search table whose texts hold the trigrams of a text
    // filter's word (MySqlTrigrams), a list per filter, and those whose label lists
    // hold the labels (MySqlLabels); several are intersected.
    // A candidate costs about as much as 16 rows of a scan (lookups of the other
    // trigrams and of its row, measured at 100,000 rows): the lists are read only
    // where one trigram's rows are fewer than a sixteenth of the table.
    constexpr double CandidatePerScanned = 16;
    QStringList myCandidates;
    double myCandidateCost = -1; // in rows looked up, where the lists are read
    if (my && FSearchTable.load() && FTextSearchIndex.load() && AParams.LibraryId != -1) {
        using MySqlTrigrams::TColumn;
        // Each list's lookups: column, word, parameter, aliases (artist/title: two, a union).
        struct TLookup
        {
            TColumn Column;
            QString Word, Param, Alias;
        };
        QList<QList<TLookup>> looked;
        const auto lookupsSql = [](const QList<TLookup>& ALookups, const QList<QList<int>>& AChosen) {
            QStringList parts;
            for (qsizetype j = 0; j < ALookups.size(); ++j)
                parts.append(MySqlTrigrams::Candidates(ALookups[j].Column, ALookups[j].Word, ALookups[j].Param,
                                                       ALookups[j].Alias, AChosen.value(j)));
            return parts.join(QStringLiteral(" UNION "));
        };
        for (const TSearchTextField& f : SearchTextFields) {
            const QString& word = AParams.*f.Field;
            if (word.isEmpty() || !MySqlTrigrams::Fits(word))
                continue;
            const QString param = TrigramParamPrefix + QLatin1String(f.Param);
            const QString alias = QStringLiteral("G%1_").arg(myCandidates.size());
            if (f.Field == &TLibraryBuildQueryParams::ArtistTitle) // in the title or in the artist
                looked.append(
                    {{TColumn::Title, word, param, alias + u't'}, {TColumn::Artist, word, param, alias + u'a'}});
            else
                looked.append({{f.Trigrams, word, param, alias}});
            myCandidates.append(lookupsSql(looked.last(), {}));
        }
        // The labels' rows in the label table, a list per two labels (the last alone).
        const qsizetype trigramLists = myCandidates.size();
        QList<std::pair<int, int>> labelPairs;
        if (std::all_of(labels.begin(), labels.end(), MySqlLabels::Fits))
            for (int i = 0; i < labels.size(); i += 2) {
                labelPairs.append({i, std::min(i + 1, int(labels.size()) - 1)});
                myCandidates.append(MySqlLabels::Candidates(
                    LabelListParamPrefix + QString::number(i),
                    LabelListParamPrefix + QString::number(labelPairs.last().second), QStringLiteral("H%1").arg(i)));
            }
        // The shortest list drives; one in two columns reads both. (A plan forced for
        // a comparison reads them.) The lists are intersected shortest first.
        if (!myCandidates.isEmpty() && FSortWalk == TSortWalk::Estimate)
            ExecGuarded([&](TDbConnection& c) {
                const auto limit = int64_t(HighestId(c, MySqlSearchRows::Table) / CandidatePerScanned) + 1;
                QList<std::pair<int64_t, QString>> counted;
                for (qsizetype k = 0; k < myCandidates.size(); ++k) {
                    int64_t rows = 0;
                    if (k < trigramLists) {
                        // Only the word's rarer trigrams are joined (MySqlTrigrams::Chosen).
                        QList<QList<int>> chosen;
                        for (const TLookup& l : looked[k]) {
                            const QStringList trigrams = MySqlTrigrams::Trigrams(l.Word);
                            const QList<int64_t> each = MySqlTrigrams::TrigramRows(c, l.Column, trigrams, limit);
                            rows += each.isEmpty() ? limit : *std::min_element(each.begin(), each.end());
                            chosen.append(MySqlTrigrams::Chosen(c, l.Column, trigrams, each));
                        }
                        myCandidates[k] = lookupsSql(looked[k], chosen);
                    } else
                        rows = MySqlLabels::Rows(c, labels[labelPairs[k - trigramLists].first],
                                                 labels[labelPairs[k - trigramLists].second], limit);
                    counted.append({rows, myCandidates[k]});
                }
                std::stable_sort(counted.begin(), counted.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                myCandidates.clear();
                const int64_t fewest = counted.first().first;
                if (fewest < limit) {
                    for (const auto& list : counted)
                        myCandidates.append(list.second);
                    myCandidateCost =
                        double(fewest) * CandidatePerScanned * MySqlScanPerLookup(double(limit) * CandidatePerScanned);
                }
            });
    }
    // MySQL: a word that the trigram table does not take, in a column of its own, is
    // first compared in that column's index, on the texts that are not empty.
    if (my && FSearchTable.load() && AParams.LibraryId != -1) {
        int longs = -1;
        for (size_t i = 0; i < std::size(shortColumns); ++i) {
            const QString* word = shortTexts[i];
            const char* column = shortColumns[i];
            if (word->isEmpty() || (FTextSearchIndex.load() && MySqlTrigrams::Fits(*word)) ||
                std::none_of(word->begin(), word->end(), [](QChar ch) { return ch.isLetterOrNumber(); }))
                continue;
            if (longs < 0)
                ExecGuarded([&](TDbConnection& c) { longs = MySqlSearchRows::LongColumns(c); });
            myCandidates.append(
                MySqlSearchRows::NonEmptyCandidates(column, Like(my, QLatin1String(column)), std::max(longs, 0)));
        }
    }
    // MySQL: all libraries read the search table, and so does a library where that
    // pays (MySqlSearchTablePays) or where the trigram table gives candidates.
    const bool myRows =
        my && FSearchTable.load() &&
        ((AParams.LibraryId == -2 && !libs.isEmpty()) ||
         (AParams.LibraryId >= 0 &&
          (!myCandidates.isEmpty() ||
           MySqlSearchTablePays(LibraryTable(AParams.LibraryId), textFilter || labelFilter,
                                !textFilter && !labelFilter && numberFilter, !AParams.Filename.isEmpty()))));
    const QString fnCol = rows ? QStringLiteral("L`.`tfn") : QStringLiteral("T`.`fn");
    const QString bothEmpty = QStringLiteral("((`artist` = '') AND (`title` = '')");
    // Whether a condition can start from an index (a trigram table or a numeric range).
    bool indexed = false;
    // The candidate tracks of the indexed text and label filters.
    QList<std::pair<int64_t, QString>> candidateLists; // rank (listRank), list
    auto addText = [&](QString TLibraryBuildQueryParams::*field, const QString& param, const QString& tagMatch,
                       bool names) {
        if (!textIndex || !FitsTextSearch(AParams.*field))
            return;
        if (walk) // tested on the rows of the walk
            return;
        indexed = true;
        if (inFewTexts(&(AParams.*field))) // text by text (the short words below)
            return;
        const int64_t rank = listRank(field);
        if (rank < 0)
            return;
        QString candidates = QStringLiteral("SELECT rowid FROM %1 :%2").arg(tagMatch, TextParamPrefix + param);
        // the file names of tracks without artist and title (the first test, run once,
        // spares the file names' match where there are none)
        if (names)
            candidates += QStringLiteral(" UNION ALL SELECT S.rowid FROM tracks2_search S WHERE EXISTS (SELECT 1 FROM "
                                         "taginfo WHERE artist = '' AND title = '') AND S.fn MATCH :%1 AND S.rowid IN "
                                         "(SELECT track_id FROM taginfo WHERE artist = '' AND title = '')")
                              .arg(TextParamPrefix + param);
        candidateLists.append({rank, candidates});
    };
    using P = TLibraryBuildQueryParams;
    addText(&P::Artist, QStringLiteral("artist"), tagText("artist"), true);
    addText(&P::Title, QStringLiteral("title"), tagText("title"), true);
    addText(&P::ArtistTitle, QStringLiteral("artisttitle"), artistTitleMatch, true);
    addText(&P::Album, QStringLiteral("album"), tagText("album"), false);
    addText(&P::Year, QStringLiteral("year"), tagText("year"), false);
    addText(&P::Genre, QStringLiteral("genre"), tagText("genre"), false);
    addText(&P::Comment, QStringLiteral("comment"), tagText("comment"), false);
    addText(&P::Filename, QStringLiteral("fn"), fnMatch, false);
    // The labels' candidates: the tracks whose lists hold every label's words in a row
    // (a label without a letter or digit has no words and is compared on every row).
    if (labelList && !walk) {
        indexed = true;
        if (const int64_t rank = listRank(&P::TagsString); rank >= 0)
            candidateLists.append(
                {rank, QStringLiteral("SELECT rowid FROM tracks2_labels WHERE tracks2_labels MATCH :%1labels")
                           .arg(TextParamPrefix)});
    }
    // Several lists are intersected before a row of L is looked up. Each comes in
    // track id order from its word table: ORDER BY 1 has them merged side by side
    // rather than the first stored in a temporary index and the others looked up in it.
    std::stable_sort(candidateLists.begin(), candidateLists.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList lists;
    for (const auto& list : candidateLists)
        lists.append(list.second);
    if (lists.size() == 1)
        add(QStringLiteral("L.track_id IN (%1)").arg(lists.first()), false, false);
    else if (!lists.isEmpty())
        add(QStringLiteral("L.track_id IN (SELECT * FROM (%1) ORDER BY 1)")
                .arg(lists.join(QStringLiteral(") INTERSECT SELECT * FROM ("))),
            false, false);
    // Over the search table, a word too short for the trigram tables in a column of
    // its own is compared first in that column's index of texts (a scan of one column
    // rather than of every row's record, and of none of its empty texts, which hold
    // no word); only the rows that pass are then read.
    // A column of few texts is stepped through text by text in the same index.
    for (size_t i = 0; i < std::size(shortColumns); ++i) {
        const QString& word = *shortTexts[i];
        const QLatin1String column(shortColumns[i]);
        if (word.isEmpty() || !rows || walk || (textIndex && FitsTextSearch(word) && !fewTexts[i]))
            continue;
        indexed = true;
        if (fewTexts[i])
            add(QStringLiteral("L.rowid IN (%1)").arg(SearchRows::RowsOfTexts(shortColumns[i], Like(my, column))),
                false, false);
        else
            add(QStringLiteral("L.rowid IN (SELECT rowid FROM %1 WHERE %2 <> '' AND %3)")
                    .arg(SearchRows::Table, column, Like(my, column)),
                false, false);
    }
    // The file name counts only for tracks without artist and title. On SQLite it is
    // read by a subquery (NULL without a tracks2 row, as the join gives it) that runs
    // only for such tracks, so the condition reads taginfo alone and tracks2 is not
    // looked up for every row.
    auto addName = [&](const QString& tagPart, const QString& param) {
        const QString fnLike =
            my ? Like(my, fnCol, param)
            : rows
                ? QStringLiteral("LCASE(L.tfn) LIKE '%' || :%1 || '%' ESCAPE '!'").arg(param)
                : QStringLiteral("LCASE((SELECT N.fn FROM tracks2 N WHERE N.track_id = L.track_id)) LIKE '%' || :%1 || "
                                 "'%' ESCAPE '!'")
                      .arg(param);
        add(QStringLiteral("( %1 OR %2 AND (%3)) )").arg(tagPart, bothEmpty, fnLike), true, my);
    };
    // A name filter implies "the word in its column, or the column empty": a test of
    // that column alone, which a walk of the column's own index makes before it reads
    // the row's record.
    if (rows && walk)
        for (const char* column : {"artist", "title"})
            if (!(qstrcmp(column, "artist") == 0 ? AParams.Artist : AParams.Title).isEmpty())
                add(QStringLiteral("(%1 OR `%2` = '')").arg(Like(my, QLatin1String(column)), QLatin1String(column)),
                    true, false);
    if (!AParams.Artist.isEmpty())
        addName(Like(my, QStringLiteral("artist")), QStringLiteral("artist"));
    if (!AParams.Title.isEmpty())
        addName(Like(my, QStringLiteral("title")), QStringLiteral("title"));
    if (!AParams.ArtistTitle.isEmpty())
        addName(QStringLiteral("%1 OR %2")
                    .arg(Like(my, QStringLiteral("title"), QStringLiteral("artisttitle")),
                         Like(my, QStringLiteral("artist"), QStringLiteral("artisttitle"))),
                QStringLiteral("artisttitle"));
    if (!AParams.Album.isEmpty())
        add(Like(my, QStringLiteral("album")), true, false);
    if (!AParams.Year.isEmpty())
        add(Like(my, QStringLiteral("year")), true, false);
    if (!AParams.Genre.isEmpty())
        add(Like(my, QStringLiteral("genre")), true, false);
    if (!AParams.Comment.isEmpty())
        add(Like(my, QStringLiteral("comment")), true, false);
    indexed = indexed || !AParams.BPM.isEmpty() || !AParams.Duration.isEmpty() || !AParams.Intro.isEmpty();
    // MySQL: the ids of the search table's rows in each numeric filter's range, from
    // its index alone.
    QStringList myRanges;
    const auto addRange = [&](const QString& ACondition) {
        if (myRows)
            myRanges.append(
                QStringLiteral("SELECT id AS row_id FROM %1 WHERE %2").arg(MySqlSearchRows::Table, ACondition));
    };
    // The walk tests the numeric ranges on its rows: a unary + keeps their indexes out
    // of the plan. bpm is text, so the number is compared as the text it would take.
    const QString walkRange = walk ? QStringLiteral("+") : QString();
    if (!AParams.BPM.isEmpty()) {
        const int64_t bpm = TextToIntDef(AParams.BPM, -2);
        const QString nearBpm = QStringLiteral("(%4bpm_num BETWEEN %1 AND %2 OR %4bpm_num = %3)")
                                    .arg(double(bpm) - 0.5, 0, 'g', 17)
                                    .arg(double(bpm) + 0.5, 0, 'g', 17)
                                    .arg(MySqlSearchRows::OddBpm, 0, 'g', 17);
        if (myRows) { // the text compared as before, among the rows whose number is near
            add(nearBpm.arg(QStringLiteral("T.")) + QStringLiteral(" AND T.bpm = %1").arg(bpm), false, true);
            addRange(nearBpm.arg(QString()));
        } else if (walk)
            add(QStringLiteral("+`bpm` = '%1'").arg(bpm), false, true);
        else
            add(QStringLiteral("`bpm` = %1").arg(bpm), false, true);
    }
    if (!AParams.Filename.isEmpty())
        add(Like(my, fnCol, QStringLiteral("fn")), false, true);
    if (!AParams.Duration.isEmpty()) {
        const int64_t s = ParseSearchSeconds(AParams.Duration);
        add(QStringLiteral("%3`length` BETWEEN %1 AND %2").arg(s * 1000).arg(s * 1000 + 1000).arg(walkRange), true,
            false);
        addRange(QStringLiteral("length BETWEEN %1 AND %2").arg(s * 1000).arg(s * 1000 + 1000));
    }
    if (!AParams.Intro.isEmpty()) {
        const int64_t s = ParseSearchSeconds(AParams.Intro);
        add(QStringLiteral("%3`intro` BETWEEN %1 AND %2").arg(s * 1000).arg(s * 1000 + 1000).arg(walkRange), false,
            true);
        addRange(QStringLiteral("intro BETWEEN %1 AND %2").arg(s * 1000).arg(s * 1000 + 1000));
    }
    // A label matches only whole, between the TABs of the list. The label itself
    // is bound (LibrarySelect), so quotes in it cannot break the statement.
    for (int i = 0; i < labels.size(); ++i) {
        const QString param = LabelParamPrefix + QString::number(i);
        if (my)
            add(QStringLiteral("CONCAT(CHAR(9 USING utf8mb4), T.tagslist, CHAR(9 USING utf8mb4)) LIKE CONCAT('%', "
                               "CHAR(9 USING utf8mb4), :%1, CHAR(9 USING utf8mb4), '%') ESCAPE '!'")
                    .arg(param),
                false, true);
        else
            add(QStringLiteral("CHAR(9) || %1.tagslist || CHAR(9) LIKE '%' || CHAR(9) || :%2 || CHAR(9) || '%' "
                               "ESCAPE '!'")
                    .arg(rows ? QStringLiteral("L") : QStringLiteral("T"))
                    .arg(param),
                false, true);
    }

    const QString len2 =
        QStringLiteral("CASE T.CueOut WHEN -1 THEN   CASE T.CueIn WHEN -1     THEN I.length     ELSE I.length - "
                       "T.CueIn   END   ELSE   "
                       "CASE T.CueIn WHEN -1     THEN T.CueOut     ELSE T.CueOut - T.CueIn   END END len2");
    const QString joinTrack = QStringLiteral("LEFT JOIN tracks2 T ON T.track_id = L.track_id");
    const QString joinTags = QStringLiteral("LEFT JOIN taginfo I ON I.track_id = L.track_id");
    auto placeSource = [&](QString& q, const QString& allSource) {
        const qsizetype at = q.indexOf(AllLibrariesPlaceholder);
        if (AParams.LibraryId == -2 && at >= 0)
            q.replace(at, AllLibrariesPlaceholder.size(), allSource);
    };

    if (myRows) {
        // The conditions and the sort read T, the search table (with tracks2 and
        // taginfo for the columns it does not hold, joins that MySQL leaves out when
        // nothing reads them); the row's track id and library file name (lfn) are read
        // with it. A sort on an indexed column may walk its index and stop at the
        // caller's LIMIT.
        int longs = 0;
        ExecGuarded([&](TDbConnection& c) { longs = MySqlSearchRows::LongColumns(c); });
        const QString& rowsTable = MySqlSearchRows::Table;
        QStringList columns{QStringLiteral("S.id AS row_id"), QStringLiteral("S.track_id"),
                            QStringLiteral("S.fn AS lfn"), QStringLiteral("S.len2"), QStringLiteral("S.bpm_num")};
        for (const char* c : SearchTrackColumns)
            columns.append(qstrcmp(c, "fn") == 0             ? QStringLiteral("S.tfn AS fn")
                           : SearchRows::HoldsTrackColumn(c) ? MySqlSearchRows::Column(QStringLiteral("S"), c, longs) +
                                                                   QStringLiteral(" AS ") + QLatin1String(c)
                                                             : QStringLiteral("X.") + QLatin1String(c));
        for (const char* c : SearchTagColumns)
            columns.append(SearchRows::HoldsTagColumn(c) ? MySqlSearchRows::Column(QStringLiteral("S"), c, longs) +
                                                               QStringLiteral(" AS ") + QLatin1String(c)
                                                         : QStringLiteral("Y.") + QLatin1String(c));
        // With no filter the sort's index is walked; so it is with a filter that
        // enough rows pass (MySqlFilterWalkPays). Otherwise the rows that pass are
        // taken in one scan (or from a numeric filter's index) and sorted, instead of
        // a walk that would visit most rows in the sort's order.
        const QString libTable = AParams.LibraryId >= 0 ? LibraryTable(AParams.LibraryId) : QString();
        const bool walkRows = where.isEmpty() || MySqlFilterWalkPays(columns.join(QStringLiteral(", ")), where, AParams,
                                                                     libTable, myCandidateCost);
        QString hint =
            QStringLiteral("%1 INDEX FOR ORDER BY (%2)")
                .arg(walkRows ? QStringLiteral("FORCE") : QStringLiteral("IGNORE"), MySqlSearchRows::SortIndexNames());
        // A walk of the title's index tests an intro filter in the entry (the index holds
        // the intro) before it reads the row, where the walk is a range of the index (one
        // that holds every entry, NULL titles and the others) that the plan chose as such:
        // not one the sort put in place of the intro's own range.
        if (walkRows && !AParams.Intro.isEmpty() && AParams.SortsByTitle() &&
            MySqlSearchRows::Column(QStringLiteral("S"), "title", longs) == QStringLiteral("S.title")) {
            where += QStringLiteral(" AND (`title` IS NULL OR `title` IS NOT NULL)");
            hint += QStringLiteral(" IGNORE INDEX FOR JOIN (%1_intro)").arg(rowsTable);
        }
        // A name filter implies its word in its column or the column empty (never
        // NULL): on a walk of that column's index, a test of the index entry before
        // the row is read (where the index holds the whole texts).
        if (walkRows)
            for (const char* column : {"artist", "title"})
                if (!(qstrcmp(column, "artist") == 0 ? AParams.Artist : AParams.Title).isEmpty() &&
                    MySqlSearchRows::Column(QStringLiteral("S"), column, longs) ==
                        QStringLiteral("S.") + QLatin1String(column))
                    where += QStringLiteral(" AND (%1 OR `%2` = '') AND `%2` IS NOT NULL")
                                 .arg(Like(my, QLatin1String(column)), QLatin1String(column));
        // Unless walked, the rows are read from the candidates of the text and label
        // filters and the numeric ranges alone (the ranges from their indexes), only
        // those of the library, and sorted; the lists are intersected in the order
        // given (the counted ones shortest first).
        QString from = QStringLiteral("%1 S %2").arg(rowsTable, hint);
        const QStringList lists = myCandidates + myRanges;
        // One of the library's rows: on a walk, a join after the walked table (a probe of
        // the row's membership once its conditions passed, cheaper than a subquery's).
        if (AParams.LibraryId >= 0 && walkRows)
            from += MySqlSearchRows::MemberJoin(QStringLiteral("S.id"), libTable, QStringLiteral("WM"));
        else if (AParams.LibraryId >= 0 && lists.isEmpty())
            where += QStringLiteral(" AND ") + MySqlSearchRows::MemberOf(QStringLiteral("T.row_id"), libTable);
        if (!walkRows && !lists.isEmpty()) {
            QString candidates = QStringLiteral("SELECT C0.row_id FROM (%1) C0").arg(lists.first());
            if (AParams.LibraryId >= 0)
                candidates += MySqlSearchRows::MemberJoin(QStringLiteral("C0.row_id"), libTable, QStringLiteral("M"));
            for (int k = 1; k < lists.size(); ++k)
                candidates +=
                    QStringLiteral(" STRAIGHT_JOIN (%1) C%2 ON C%2.row_id = C0.row_id").arg(lists[k]).arg(k);
            from = QStringLiteral("(%1) C STRAIGHT_JOIN %2 ON S.id = C.row_id").arg(candidates, from);
        }
        return QStringLiteral("SELECT T.track_id, T.lfn, T.len2 FROM (SELECT %1 FROM %2 LEFT JOIN tracks2 X ON "
                              "X.track_id = S.track_id LEFT JOIN taginfo Y ON Y.track_id = S.track_id) T WHERE TRUE ")
                   .arg(columns.join(QStringLiteral(", ")), from) +
               where;
    }

    if (my) {
        if (AParams.LibraryId == -2 && !where.isEmpty() && !libs.isEmpty() && libs.size() <= MaxLibrariesWithoutUnion) {
            // A few libraries and a filter: the filter runs once per library, so that
            // each library is planned on its own table and may start from an index;
            // the rows that pass are joined again for the columns and the sort.
            QStringList parts;
            for (int k = 0; k < libs.size(); ++k) {
                QString part = QStringLiteral("SELECT L.track_id, L.fn FROM %1 L %2 %3 WHERE TRUE ")
                                   .arg(LibraryTable(libs[k].Id), joinTrack, joinTags) +
                               where;
                for (int j = 0; j < k; ++j)
                    part += QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM %1 Y WHERE Y.track_id = L.track_id AND "
                                           "Y.fn <=> L.fn)")
                                .arg(LibraryTable(libs[j].Id));
                parts.append(part);
            }
            return QStringLiteral("SELECT L.track_id, L.fn AS lfn, %1 FROM (%2) L %3 %4 WHERE TRUE ")
                .arg(len2, parts.join(QStringLiteral(" UNION ALL ")), joinTrack, joinTags);
        }
        QString q = QStringLiteral("SELECT L.track_id, L.fn AS lfn, %1 FROM %2 L %3 %4 WHERE TRUE ")
                        .arg(len2, source, joinTrack, joinTags) +
                    where;
        placeSource(q, MySqlAllLibrariesSource(libs));
        return q;
    }

    if (rows) {
        // The row of the library's (track id, file name); the track id first, in the
        // library's index alone (a walk of the title's index has it in the entry). The
        // unary + keeps the plan from reading the library's rows through it.
        if (AParams.LibraryId >= 0)
            where +=
                QStringLiteral(" AND +L.track_id IN (SELECT track_id FROM %1) AND EXISTS (SELECT 1 FROM %1 M WHERE "
                               "M.track_id = L.track_id AND M.fn IS L.fn)")
                    .arg(LibraryTable(AParams.LibraryId));
        if (AWalkConditions) {
            *AWalkConditions = where;
            return {};
        }
        // The conditions and the sort read the search table, which holds a row per
        // (track id, file name) of the union: a sort on an indexed column walks its
        // index and stops at the caller's LIMIT. The columns it does not hold come
        // from joins that are looked up only when the caller's ORDER BY reads them.
        QStringList columns{QStringLiteral("L.track_id"), QStringLiteral("L.fn AS lfn"), QStringLiteral("L.len2")};
        for (const char* c : SearchTrackColumns)
            columns.append(qstrcmp(c, "fn") == 0             ? QStringLiteral("L.tfn AS fn")
                           : SearchRows::HoldsTrackColumn(c) ? QStringLiteral("L.") + QLatin1String(c)
                                                             : QStringLiteral("X.") + QLatin1String(c));
        for (const char* c : SearchTagColumns)
            columns.append((SearchRows::HoldsTagColumn(c) ? QStringLiteral("L.") : QStringLiteral("Y.")) +
                           QLatin1String(c));
        // Conditions that no index serves may let few rows through: walking the sort's
        // index would then visit every row in its order. The rows that pass are taken
        // in one scan and sorted instead (a LIMIT keeps the planner from merging them
        // into the sorted query).
        const QString scanFirst = !where.isEmpty() && !indexed && !walk ? QStringLiteral(" LIMIT -1") : QString();
        return QStringLiteral("SELECT T.track_id, T.lfn FROM (SELECT %1 FROM (SELECT * FROM %2 L WHERE TRUE %3%4) L "
                              "LEFT JOIN tracks2 X ON X.track_id = L.track_id LEFT JOIN taginfo Y ON Y.track_id = "
                              "L.track_id) T")
            .arg(columns.join(QStringLiteral(", ")), SearchRows::Table, where, scanFirst);
    }

    // SQLite: the joins sit in a derived table that the planner merges into the
    // search, so a table that neither the conditions nor the caller's ORDER BY
    // read is not looked up at all (LEFT JOIN on a unique key), and len2 is worked
    // out only when the search is sorted by it. Every column of both tables is
    // visible to the ORDER BY under its own name, `T`.`fn` included. The table
    // the conditions read first is joined first, so the other one is looked up
    // only for the rows that passed.
    const bool tagsFirst = readsTags || !readsTrack;
    QString late = QStringLiteral("L");
    if (readsTrack && (readsTags || !tagsFirst))
        late = QStringLiteral("T");
    else if (readsTags)
        late = QStringLiteral("I");
    QStringList columns{QStringLiteral("L.track_id"), QStringLiteral("L.fn AS lfn"), len2};
    for (const char* c : SearchTrackColumns)
        columns.append(QStringLiteral("T.") + QLatin1String(c));
    for (const char* c : SearchTagColumns)
        columns.append(QStringLiteral("I.") + QLatin1String(c));
    const QString sourceToken = QStringLiteral("__SEARCH_SOURCE__");
    const QString select = QStringLiteral("SELECT %1 FROM %2 L %3 %4 WHERE TRUE ")
                               .arg(columns.join(QStringLiteral(", ")), sourceToken, tagsFirst ? joinTags : joinTrack,
                                    tagsFirst ? joinTrack : joinTags) +
                           where;
    if (AParams.LibraryId == -2 && !where.isEmpty() && !libs.isEmpty() && libs.size() <= MaxLibrariesWithoutUnion) {
        // A few libraries and a filter: the whole search once per library, so that
        // each one is planned on its own table and its filter may start from an index.
        // (Without a filter one scan of the union sorts faster.)
        QStringList parts;
        for (int k = 0; k < libs.size(); ++k)
            parts.append(QString(select).replace(sourceToken, LibraryTable(libs[k].Id)) +
                         SqliteEarlierLibrariesProbes(libs, k, late));
        return QStringLiteral("SELECT T.track_id, T.lfn FROM (") + parts.join(QStringLiteral(" UNION ALL ")) +
               QStringLiteral(") T");
    }
    QString q = QStringLiteral("SELECT T.track_id, T.lfn FROM (") + QString(select).replace(sourceToken, source);
    if (AParams.LibraryId == -2)
        q += SqliteAllLibrariesProbes(libs, late);
    q += QStringLiteral(") T");
    placeSource(q, SqliteAllLibrariesSource(libs));
    return q;
}
