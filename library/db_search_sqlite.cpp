// The library search's SQL on SQLite.
#include "library/db_search_sqlite.h"
#include "library/db_sqlite_searchrows.h"

#include "platform/db/db.h"

#include <algorithm>
#include <cmath>

using namespace SearchSql;

namespace {

// LIKE with the text of a bound parameter anywhere in the column, lower-cased on
// both sides; '!' escapes the wildcards of the search word (LibrarySelect).
// Calling LCASE for every row is what a search over a large library spends most on.
// The built-in LIKE already ignores the case of ASCII letters, and what it finds
// LCASE finds too (lower-casing the lower-cased word changes nothing), so LCASE runs
// only for the texts it can find more in: those holding a character beyond ASCII
// (more bytes than characters). The columns hold text: TEXT affinity turns numbers
// into text and nothing writes blobs into them.
QString SqliteLike(const QString& AColumn, const QString& AParam)
{
    const QString param = AParam.isEmpty() ? AColumn : AParam;
    return QStringLiteral("(`%1` LIKE '%' || :%2 || '%' ESCAPE '!' OR (length(`%1`) <> length(CAST(`%1` AS BLOB)) "
                          "AND LCASE(`%1`) LIKE '%' || :%2 || '%' ESCAPE '!'))")
        .arg(AColumn, param);
}

// All libraries as one UNION ALL in which each row carries the position of its
// library (SqliteAllLibrariesProbes leaves out the rows an earlier one holds).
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

// A trigram match finds a word of three characters or more; shorter ones (and words
// the tables' text ends before: a NUL) are compared on every row.
bool FitsTextSearch(const QString& AWord)
{
    const QString w = AWord.toLower();
    return !w.contains(QChar(0)) && w.toUcs4().size() >= 3;
}

} // namespace

TSqliteSearchBuilder::TSqliteSearchBuilder(TdmSQLite& ADb, const TLibraryBuildQueryParams& AParams) : P(ADb, AParams) {}

bool TSqliteSearchBuilder::SortWalkPays(const QStringList& AListConditions, QList<int64_t>* AListPassed)
{
    // A walk in sort order passes about Limit / share rows before the caller's LIMIT,
    // against the share * rows that are otherwise taken and sorted: it pays from
    // about sqrt(Limit * rows) rows passing on (a row taken and sorted costs about as
    // much as a row walked, as measured at a million rows). The share of the rows
    // that pass every condition (the library's membership included) is counted on a
    // sample of the search table's rows spread evenly over it in short runs, so
    // conditions that go together, or exclude each other, count as they are. The same
    // sample counts the rows that pass each of AListConditions alone, into AListPassed.
    if (P.Db.SortWalk() != TdmSQLite::TSortWalk::Estimate)
        return P.Db.SortWalk() == TdmSQLite::TSortWalk::Always;
    const TLibraryBuildQueryParams& AParams = P.Params;
    constexpr double ResultLimit = 1000;
    constexpr int64_t SampleRows = 2000;
    // The title's index holds the columns of the numeric filters and of few texts: a
    // walk in it tests those filters (and the title's) in the entry and reads only the
    // rows that pass them, an entry at about a twentieth of a row taken and sorted (as
    // measured at a million rows, the rows read into the page cache: a search for
    // "album 12" walks 90,000 entries in 20 ms, where its trigram list and rows take
    // 45). So it pays from sqrt(Limit * rows / 20) rows.
    const bool entriesTested = AParams.SortsByTitle() && AParams.Artist.isEmpty() && AParams.ArtistTitle.isEmpty() &&
                               AParams.Comment.isEmpty() && AParams.Filename.isEmpty() && P.Labels.isEmpty();
    const double entryCost = entriesTested ? 0.05 : 1;
    QString conditions;
    TSqliteSearchBuilder(P.Db, AParams).Build(&conditions);
    QString counts = QStringLiteral("count(*) FILTER (WHERE TRUE %1)").arg(conditions);
    for (const QString& c : AListConditions)
        counts += QStringLiteral(", count(*) FILTER (WHERE TRUE %1)").arg(c);
    bool pays = false;
    P.Db.ExecGuarded([&](TDbConnection& c) {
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

QString TSqliteSearchBuilder::Build(QString* AWalkConditions)
{
    const TLibraryBuildQueryParams& AParams = P.Params;
    const QList<TLibraryListItem>& libs = P.Libs;
    const QStringList& labels = P.Labels;
    auto tagText = [&](const char* column) {
        return QStringLiteral("taginfo_search WHERE %1 MATCH").arg(QLatin1String(column));
    };
    const QString artistTitleMatch = QStringLiteral("taginfo_search WHERE taginfo_search MATCH '{title artist} : ' ||");
    const QString fnMatch = QStringLiteral("tracks2_search WHERE fn MATCH");
    // Over libraries, a text filter first takes the tracks that the trigram tables say
    // may match (a superset of its rows), then compares only those. A folder's few
    // rows are compared at once. The candidates of a name filter include the tracks
    // without artist and title whose file name may match.
    const bool textIndex = AParams.LibraryId != -1 && P.Db.TextSearchIndex();
    // Where the search table L exists, a search whose conditions a large share of the
    // rows pass (SortWalkPays) walks the index of the caller's sort (every sort column
    // has one there) and tests each row: the caller's LIMIT is reached far sooner
    // than the rows are taken and sorted. Over one library, L's row must be one of
    // the library's (its track id is unique there).
    // A search that AWalkConditions asks the conditions of takes the walk.
    const bool searchTable = AParams.LibraryId != -1 && P.Db.SearchTable();
    const QString* const shortTexts[] = {&AParams.Album, &AParams.Year, &AParams.Genre, &AParams.Comment};
    // The filters that give candidate lists (trigram or label word tables), in the
    // order the lists are added below.
    const bool labelList =
        textIndex && P.LabelFilter && std::all_of(labels.begin(), labels.end(), [](const QString& l) {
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
            TSqliteSearchBuilder(P.Db, alone).Build(&condition);
            listConditions.append(condition);
        }
    QList<int64_t> listPassed;
    // Over all libraries without a filter the sort's index is walked anyway.
    const bool walk =
        searchTable && (AParams.LibraryId != -2 || !libs.isEmpty()) &&
        (AWalkConditions || ((AParams.LibraryId != -2 || P.Filtered()) && SortWalkPays(listConditions, &listPassed)));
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
    // Over all libraries the conditions read the search table L alone. (Without any
    // library the search stays the union, which the database refuses.) Over one
    // library too where a word too short for the trigram tables is compared first in
    // its column's index (the short words below).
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
    bool fewTexts[std::size(ShortTextColumns)] = {};
    if (rows && !walk &&
        std::any_of(std::begin(shortTexts), std::end(shortTexts), [](auto t) { return !t->isEmpty(); }))
        P.Db.ExecGuarded([&](TDbConnection& c) {
            for (size_t i = 0; i < std::size(ShortTextColumns); ++i)
                fewTexts[i] =
                    !shortTexts[i]->isEmpty() && SearchRows::CountTexts(c, ShortTextColumns[i], FewTexts) >= 0;
        });
    const auto inFewTexts = [&](const QString* AWord) {
        const auto at = std::find(std::begin(shortTexts), std::end(shortTexts), AWord);
        return at != std::end(shortTexts) && fewTexts[at - std::begin(shortTexts)];
    };
    const QString fnCol = rows ? QStringLiteral("L`.`tfn") : QStringLiteral("T`.`fn");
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
    using Q = TLibraryBuildQueryParams;
    addText(&Q::Artist, QStringLiteral("artist"), tagText("artist"), true);
    addText(&Q::Title, QStringLiteral("title"), tagText("title"), true);
    addText(&Q::ArtistTitle, QStringLiteral("artisttitle"), artistTitleMatch, true);
    addText(&Q::Album, QStringLiteral("album"), tagText("album"), false);
    addText(&Q::Year, QStringLiteral("year"), tagText("year"), false);
    addText(&Q::Genre, QStringLiteral("genre"), tagText("genre"), false);
    addText(&Q::Comment, QStringLiteral("comment"), tagText("comment"), false);
    addText(&Q::Filename, QStringLiteral("fn"), fnMatch, false);
    // The labels' candidates: the tracks whose lists hold every label's words in a row
    // (a label without a letter or digit has no words and is compared on every row).
    if (labelList && !walk) {
        indexed = true;
        if (const int64_t rank = listRank(&Q::TagsString); rank >= 0)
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
        P.Add(QStringLiteral("L.track_id IN (%1)").arg(lists.first()), false, false);
    else if (!lists.isEmpty())
        P.Add(QStringLiteral("L.track_id IN (SELECT * FROM (%1) ORDER BY 1)")
                  .arg(lists.join(QStringLiteral(") INTERSECT SELECT * FROM ("))),
              false, false);
    // Over the search table, a word too short for the trigram tables in a column of
    // its own is compared first in that column's index of texts (a scan of one column
    // rather than of every row's record, and of none of its empty texts, which hold
    // no word); only the rows that pass are then read.
    // A column of few texts is stepped through text by text in the same index.
    for (size_t i = 0; i < std::size(ShortTextColumns); ++i) {
        const QString& word = *shortTexts[i];
        const QLatin1String column(ShortTextColumns[i]);
        if (word.isEmpty() || !rows || walk || (textIndex && FitsTextSearch(word) && !fewTexts[i]))
            continue;
        indexed = true;
        if (fewTexts[i])
            P.Add(QStringLiteral("L.rowid IN (%1)")
                      .arg(SearchRows::RowsOfTexts(ShortTextColumns[i], SqliteLike(column, {}))),
                  false, false);
        else
            P.Add(QStringLiteral("L.rowid IN (SELECT rowid FROM %1 WHERE %2 <> '' AND %3)")
                      .arg(SearchRows::Table, column, SqliteLike(column, {})),
                  false, false);
    }
    // A name filter implies "the word in its column, or the column empty": a test of
    // that column alone, which a walk of the column's own index makes before it reads
    // the row's record.
    if (rows && walk)
        for (const char* column : {"artist", "title"})
            if (!(qstrcmp(column, "artist") == 0 ? AParams.Artist : AParams.Title).isEmpty())
                P.Add(QStringLiteral("(%1 OR `%2` = '')")
                          .arg(SqliteLike(QLatin1String(column), {}), QLatin1String(column)),
                      true, false);
    // The file name of a name filter is read by a subquery (NULL without a tracks2
    // row, as the join gives it) that runs only for tracks without artist and title,
    // so the condition reads taginfo alone and tracks2 is not looked up for every row.
    P.AddTextConditions(
        SqliteLike,
        [&](const QString& param) {
            return rows ? QStringLiteral("LCASE(L.tfn) LIKE '%' || :%1 || '%' ESCAPE '!'").arg(param)
                        : QStringLiteral("LCASE((SELECT N.fn FROM tracks2 N WHERE N.track_id = L.track_id)) LIKE '%' "
                                         "|| :%1 || '%' ESCAPE '!'")
                              .arg(param);
        },
        false);
    indexed = indexed || P.NumberFilter;
    // The walk tests the numeric ranges on its rows: a unary + keeps their indexes out
    // of the plan. bpm is text, so the number is compared as the text it would take.
    const QString walkRange = walk ? QStringLiteral("+") : QString();
    if (!AParams.BPM.isEmpty()) {
        const int64_t bpm = TextToIntDef(AParams.BPM, -2);
        if (walk)
            P.Add(QStringLiteral("+`bpm` = '%1'").arg(bpm), false, true);
        else
            P.Add(QStringLiteral("`bpm` = %1").arg(bpm), false, true);
    }
    if (!AParams.Filename.isEmpty())
        P.Add(SqliteLike(fnCol, QStringLiteral("fn")), false, true);
    if (!AParams.Duration.isEmpty())
        P.Add(walkRange + QStringLiteral("`length` ") + SecondRange(AParams.Duration), true, false);
    if (!AParams.Intro.isEmpty())
        P.Add(walkRange + QStringLiteral("`intro` ") + SecondRange(AParams.Intro), false, true);
    // A label matches only whole, between the TABs of the list. The label itself
    // is bound (LibrarySelect), so quotes in it cannot break the statement.
    for (int i = 0; i < labels.size(); ++i)
        P.Add(QStringLiteral("CHAR(9) || %1.tagslist || CHAR(9) LIKE '%' || CHAR(9) || :%2 || CHAR(9) || '%' "
                             "ESCAPE '!'")
                  .arg(rows ? QStringLiteral("L") : QStringLiteral("T"))
                  .arg(LabelParamPrefix + QString::number(i)),
              false, true);

    QString& where = P.Where;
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

    // The joins sit in a derived table that the planner merges into the search, so a
    // table that neither the conditions nor the caller's ORDER BY read is not looked
    // up at all (LEFT JOIN on a unique key), and len2 is worked out only when the
    // search is sorted by it. Every column of both tables is visible to the ORDER BY
    // under its own name, `T`.`fn` included. The table the conditions read first is
    // joined first, so the other one is looked up only for the rows that passed.
    const bool tagsFirst = P.ReadsTags || !P.ReadsTrack;
    QString late = QStringLiteral("L");
    if (P.ReadsTrack && (P.ReadsTags || !tagsFirst))
        late = QStringLiteral("T");
    else if (P.ReadsTags)
        late = QStringLiteral("I");
    QStringList columns{QStringLiteral("L.track_id"), QStringLiteral("L.fn AS lfn"), Len2Column};
    for (const char* c : SearchTrackColumns)
        columns.append(QStringLiteral("T.") + QLatin1String(c));
    for (const char* c : SearchTagColumns)
        columns.append(QStringLiteral("I.") + QLatin1String(c));
    const QString sourceToken = QStringLiteral("__SEARCH_SOURCE__");
    const QString select = QStringLiteral("SELECT %1 FROM %2 L %3 %4 WHERE TRUE ")
                               .arg(columns.join(QStringLiteral(", ")), sourceToken, tagsFirst ? JoinTags : JoinTrack,
                                    tagsFirst ? JoinTrack : JoinTags) +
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
    QString q = QStringLiteral("SELECT T.track_id, T.lfn FROM (") + QString(select).replace(sourceToken, P.Source);
    if (AParams.LibraryId == -2)
        q += SqliteAllLibrariesProbes(libs, late);
    q += QStringLiteral(") T");
    P.PlaceSource(q, SqliteAllLibrariesSource(libs));
    return q;
}
