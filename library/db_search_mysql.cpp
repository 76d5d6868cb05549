// The library search's SQL on MySQL/MariaDB.
#include "library/db_search_mysql.h"
#include "library/db_mysql_labels.h"
#include "library/db_mysql_searchrows.h"
#include "library/db_mysql_trigrams.h"
#include "library/db_sqlite_searchrows.h"

#include "platform/db/db.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>

using namespace SearchSql;

namespace {

// LIKE with the text of a bound parameter anywhere in the column (the column's
// collation ignores case); '!' escapes the wildcards of the search word.
QString MySqlLike(const QString& AColumn, const QString& AParam)
{
    const QString param = AParam.isEmpty() ? AColumn : AParam;
    // The file name keeps its case (binary collation): lower it to search.
    if (AColumn == QStringLiteral("T`.`fn"))
        return QStringLiteral("LCASE(`%1`) LIKE CONCAT('%', :%2, '%') ESCAPE '!'").arg(AColumn, param);
    return QStringLiteral("`%1` LIKE CONCAT('%', :%2, '%') ESCAPE '!'").arg(AColumn, param);
}

// All libraries as one UNION ALL that leaves out a row an earlier library holds.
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

TMySqlSearchBuilder::TMySqlSearchBuilder(TdmSQLite& ADb, const TLibraryBuildQueryParams& AParams) : P(ADb, AParams) {}

bool TMySqlSearchBuilder::SearchTablePays(const QString& ALibraryTable, bool ATextFilter, bool ANumberFilter,
                                          bool ANameFilter)
{
    if (P.Db.SortWalk() != TdmSQLite::TSortWalk::Estimate)
        return P.Db.SortWalk() == TdmSQLite::TSortWalk::Always;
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
    Query([&](TDbConnection& c) {
        const double total = RowsTotal(c);
        const double held = std::min(total, HighestId(c, ALibraryTable));
        if (held <= 0)
            return;
        // With no filter, as the SQLite sort walk: the walk passes about Limit / share
        // rows of the table before the caller's LIMIT, against the library's rows taken
        // and sorted.
        pays = ATextFilter ? held >= ScanShare * total : held >= std::ceil(std::sqrt(ResultLimit * total / 2));
    });
    return pays;
}

bool TMySqlSearchBuilder::FilterWalkPays(const QString& AColumns, const QString& AWhere, const QString& ALibraryTable,
                                         double ACandidateCost, bool AInIndex)
{
    if (P.Db.SortWalk() != TdmSQLite::TSortWalk::Estimate)
        return P.Db.SortWalk() == TdmSQLite::TSortWalk::Always;
    // A walk reads about Limit / share rows (the share of the table's rows that pass
    // and are the library's), each looked up by its key. The other way scans every
    // row in order, a fraction of a lookup each (MySqlScanPerLookup); with a numeric
    // filter it reads the rows of the filter's index range instead, a lookup each
    // too, and sorts them: at least the rows that pass, in every library.
    // The shares come from a sample of the table: stretches spread over its ids.
    constexpr double ResultLimit = 1000;
    constexpr int Stretches = 8, StretchRows = 400;
    const bool range = P.NumberFilter;
    bool pays = false;
    Query([&](TDbConnection& c) {
        const double total = RowsTotal(c);
        if (total <= 0)
            return;
        QStringList ranges;
        for (int j = 0; j < Stretches; ++j) {
            const qint64 from = qint64(total * j / Stretches);
            ranges.append(QStringLiteral("S.id BETWEEN %1 AND %2").arg(from + 1).arg(from + StretchRows));
        }
        const QString sample = ranges.join(QStringLiteral(" OR "));
        // One pass over the sample: a row that passes adds 1, and Weight more when it is
        // the library's (its track id and file name in its table); Weight is past the
        // sample's rows, so the sum holds both counts. (A GROUP BY of the rows' outcome
        // would cost a temporary table; the conditions twice, their tests twice.)
        constexpr int64_t Weight = int64_t(Stretches) * StretchRows + 1;
        const QString here =
            ALibraryTable.isEmpty()
                ? QStringLiteral("1")
                : QStringLiteral("EXISTS (SELECT 1 FROM %1 M WHERE M.track_id <=> T.sample_track_id AND M.fn <=> "
                                 "T.sample_fn)")
                      .arg(ALibraryTable);
        auto st = c.Prepare(
            QStringLiteral("SELECT count(*), sum(IF(TRUE %4, 1 + %6 * (%5), 0)) FROM (SELECT %3, S.track_id AS "
                           "sample_track_id, S.fn AS sample_fn FROM %1 S LEFT JOIN tracks2 X ON X.track_id = "
                           "S.track_id LEFT JOIN taginfo Y ON Y.track_id = S.track_id WHERE %2) T")
                .arg(MySqlSearchRows::Table, sample, AColumns, AWhere, here, QString::number(Weight)));
        BindSearchParams(*st, P.Params);
        const TDbResult r = st->Open();
        const int64_t sum = DbAsInt64(r.Value(0, 1), 0);
        const double sampled = double(DbAsInt64(r.Value(0, 0), 0)), passed = double(sum % Weight),
                     passedHere = double(sum / Weight);
        if (sampled <= 0 || passedHere <= 0)
            return;
        // An entry that an index test turns down costs a fraction of a lookup (the
        // entries are read in order, many to a page).
        const double walked = AInIndex ? ResultLimit * sampled / passed * MySqlScanPerLookup(total) +
                                             ResultLimit * passed / passedHere
                                       : ResultLimit * sampled / passedHere;
        pays = ACandidateCost >= 0 ? walked < ACandidateCost
               : range             ? walked < passed / sampled * total
                                   : walked < MySqlScanPerLookup(total) * total;
    });
    return pays;
}

QString TMySqlSearchBuilder::Build()
{
    // The plan's estimates and lookups share one transaction (a guarded block of its
    // own costs each two more round trips to the server).
    QString query;
    const bool ran = P.Db.ExecGuarded([&](TDbConnection& c) {
        FConn = &c;
        const auto clear = qScopeGuard([&] { FConn = nullptr; });
        query = BuildOn();
    });
    if (ran)
        return query;
    // A database error on the way (reported): each step guarded on its own, as far
    // as the connection lets them run.
    FRowsTotal.reset();
    FLongs.reset();
    return BuildOn();
}

bool TMySqlSearchBuilder::Query(const std::function<void(TDbConnection&)>& ABody)
{
    if (!FConn)
        return P.Db.ExecGuarded(ABody);
    ABody(*FConn);
    return true;
}

void TMySqlSearchBuilder::ReadTotals(TDbConnection& C)
{
    if (FRowsTotal && FLongs)
        return;
    const TDbResult r = C.OpenSQL(QStringLiteral("SELECT (SELECT max(id) FROM %1), (SELECT BIT_OR(longs) FROM (SELECT "
                                                 "DISTINCT longs FROM %1 WHERE longs > 0) L)")
                                      .arg(MySqlSearchRows::Table));
    FRowsTotal = double(DbAsInt64(r.Value(0, 0), 0));
    FLongs = int(DbAsInt64(r.Value(0, 1), 0));
}

double TMySqlSearchBuilder::RowsTotal(TDbConnection& C)
{
    ReadTotals(C);
    return *FRowsTotal;
}

int TMySqlSearchBuilder::Longs()
{
    if (!FLongs)
        Query([&](TDbConnection& c) { ReadTotals(c); });
    return FLongs.value_or(0);
}

QString TMySqlSearchBuilder::BuildOn()
{
    const TLibraryBuildQueryParams& AParams = P.Params;
    const QList<TLibraryListItem>& libs = P.Libs;
    const QStringList& labels = P.Labels;
    const bool searchTable = P.Db.SearchTable();
    const QString* const shortTexts[] = {&AParams.Album, &AParams.Year, &AParams.Genre, &AParams.Comment};
    // The rows of the search table whose texts hold the trigrams of a text filter's
    // word (MySqlTrigrams), a list per filter, and those whose label lists hold the
    // labels (MySqlLabels); several are intersected.
    // A candidate costs about as much as 16 rows of a scan (lookups of the other
    // trigrams and of its row, measured at 100,000 rows): the lists are read only
    // where one trigram's rows are fewer than a sixteenth of the table.
    constexpr double CandidatePerScanned = 16;
    QStringList myCandidates;
    double myCandidateCost = -1; // in rows looked up, where the lists are read
    if (searchTable && P.Db.TextSearchIndex() && AParams.LibraryId != -1) {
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
        if (!myCandidates.isEmpty() && P.Db.SortWalk() == TdmSQLite::TSortWalk::Estimate)
            Query([&](TDbConnection& c) {
                const auto limit = int64_t(RowsTotal(c) / CandidatePerScanned) + 1;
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
    // A word that the trigram table does not take, in a column of its own, is first
    // compared in that column's index, on the texts that are not empty.
    if (searchTable && AParams.LibraryId != -1) {
        int longs = -1;
        for (size_t i = 0; i < std::size(ShortTextColumns); ++i) {
            const QString* word = shortTexts[i];
            const char* column = ShortTextColumns[i];
            if (word->isEmpty() || (P.Db.TextSearchIndex() && MySqlTrigrams::Fits(*word)) ||
                std::none_of(word->begin(), word->end(), [](QChar ch) { return ch.isLetterOrNumber(); }))
                continue;
            if (longs < 0)
                longs = Longs();
            myCandidates.append(
                MySqlSearchRows::NonEmptyCandidates(column, MySqlLike(QLatin1String(column), {}), longs));
        }
    }
    // All libraries read the search table, and so does a library where that pays
    // (SearchTablePays) or where the trigram table gives candidates.
    const bool textOrLabels = P.TextFilter || P.LabelFilter;
    const bool myRows =
        searchTable &&
        ((AParams.LibraryId == -2 && !libs.isEmpty()) ||
         (AParams.LibraryId >= 0 &&
          (!myCandidates.isEmpty() || SearchTablePays(LibraryTable(AParams.LibraryId), textOrLabels,
                                                      !textOrLabels && P.NumberFilter, !AParams.Filename.isEmpty()))));
    const QString fnCol = QStringLiteral("T`.`fn");
    P.AddTextConditions(
        MySqlLike, [&](const QString& param) { return MySqlLike(fnCol, param); }, true);
    // The ids of the search table's rows in each numeric filter's range, from its index alone.
    QStringList myRanges;
    const auto addRange = [&](const QString& ACondition) {
        if (myRows)
            myRanges.append(
                QStringLiteral("SELECT id AS row_id FROM %1 WHERE %2").arg(MySqlSearchRows::Table, ACondition));
    };
    if (!AParams.BPM.isEmpty()) {
        const int64_t bpm = TextToIntDef(AParams.BPM, -2);
        const QString nearBpm = QStringLiteral("(%4bpm_num BETWEEN %1 AND %2 OR %4bpm_num = %3)")
                                    .arg(double(bpm) - 0.5, 0, 'g', 17)
                                    .arg(double(bpm) + 0.5, 0, 'g', 17)
                                    .arg(MySqlSearchRows::OddBpm, 0, 'g', 17);
        if (myRows) { // the text compared as before, among the rows whose number is near
            P.Add(nearBpm.arg(QStringLiteral("T.")) + QStringLiteral(" AND T.bpm = %1").arg(bpm), false, true);
            addRange(nearBpm.arg(QString()));
        } else
            P.Add(QStringLiteral("`bpm` = %1").arg(bpm), false, true);
    }
    if (!AParams.Filename.isEmpty())
        P.Add(MySqlLike(fnCol, QStringLiteral("fn")), false, true);
    if (!AParams.Duration.isEmpty()) {
        P.Add(QStringLiteral("`length` ") + SecondRange(AParams.Duration), true, false);
        addRange(QStringLiteral("length ") + SecondRange(AParams.Duration));
    }
    if (!AParams.Intro.isEmpty()) {
        P.Add(QStringLiteral("`intro` ") + SecondRange(AParams.Intro), false, true);
        addRange(QStringLiteral("intro ") + SecondRange(AParams.Intro));
    }
    // A label matches only whole, between the TABs of the list. The label itself
    // is bound (LibrarySelect), so quotes in it cannot break the statement.
    for (int i = 0; i < labels.size(); ++i)
        P.Add(QStringLiteral("CONCAT(CHAR(9 USING utf8mb4), T.tagslist, CHAR(9 USING utf8mb4)) LIKE CONCAT('%', "
                             "CHAR(9 USING utf8mb4), :%1, CHAR(9 USING utf8mb4), '%') ESCAPE '!'")
                  .arg(LabelParamPrefix + QString::number(i)),
              false, true);

    QString& where = P.Where;
    if (myRows) {
        // The conditions and the sort read T, the search table (with tracks2 and
        // taginfo for the columns it does not hold, joins that MySQL leaves out when
        // nothing reads them); the row's track id and library file name (lfn) are read
        // with it. A sort on an indexed column may walk its index and stop at the
        // caller's LIMIT.
        const int longs = Longs();
        const QString& rowsTable = MySqlSearchRows::Table;
        // The derived table's columns, those named in AFromIndex read from the walked
        // index (SI) rather than the row (S).
        const auto columnsOf = [&](const QStringList& AFromIndex) {
            const auto of = [&](const QString& AColumn) {
                return AFromIndex.contains(AColumn) ? QStringLiteral("SI") : QStringLiteral("S");
            };
            QStringList out{QStringLiteral("S.id AS row_id"), QStringLiteral("S.track_id"),
                            QStringLiteral("S.fn AS lfn"), of(QStringLiteral("len2")) + QStringLiteral(".len2"),
                            QStringLiteral("S.bpm_num")};
            for (const char* c : SearchTrackColumns)
                out.append(qstrcmp(c, "fn") == 0             ? of(QStringLiteral("tfn")) + QStringLiteral(".tfn AS fn")
                           : SearchRows::HoldsTrackColumn(c) ? MySqlSearchRows::Column(of(QLatin1String(c)), c, longs) +
                                                                   QStringLiteral(" AS ") + QLatin1String(c)
                                                             : QStringLiteral("X.") + QLatin1String(c));
            for (const char* c : SearchTagColumns)
                out.append(SearchRows::HoldsTagColumn(c) ? MySqlSearchRows::Column(of(QLatin1String(c)), c, longs) +
                                                               QStringLiteral(" AS ") + QLatin1String(c)
                                                         : QStringLiteral("Y.") + QLatin1String(c));
            return out;
        };
        QStringList columns = columnsOf({});
        // With no filter the sort's index is walked; so it is with a filter that
        // enough rows pass (FilterWalkPays). Otherwise the rows that pass are
        // taken in one scan (or from a numeric filter's index) and sorted, instead of
        // a walk that would visit most rows in the sort's order.
        const QString libTable = AParams.LibraryId >= 0 ? LibraryTable(AParams.LibraryId) : QString();
        const auto inIndex = [&](const char* AColumn) {
            return MySqlSearchRows::Column(QStringLiteral("S"), AColumn, longs) ==
                   QStringLiteral("S.") + QLatin1String(AColumn);
        };
        // The title's index holds the intro, genre and year: a walk in it tests a search
        // of those filters alone in its entries.
        const bool titleIndexTests =
            AParams.SortsByTitle() && inIndex("title") && !P.LabelFilter &&
            (AParams.Genre.isEmpty() || inIndex("genre")) && (AParams.Year.isEmpty() || inIndex("year")) &&
            std::all_of(std::begin(SearchTextFields), std::end(SearchTextFields),
                        [&](const TSearchTextField& f) {
                            return f.Field == &TLibraryBuildQueryParams::Genre ||
                                   f.Field == &TLibraryBuildQueryParams::Year || (AParams.*f.Field).isEmpty();
                        }) &&
            AParams.Duration.isEmpty() && AParams.BPM.isEmpty();
        const bool walkRows = where.isEmpty() || FilterWalkPays(columns.join(QStringLiteral(", ")), where, libTable,
                                                                myCandidateCost, titleIndexTests);
        QString hint =
            QStringLiteral("%1 INDEX FOR ORDER BY (%2)")
                .arg(walkRows ? QStringLiteral("FORCE") : QStringLiteral("IGNORE"), MySqlSearchRows::SortIndexNames());
        // A walk of the title's index tests an intro, genre or year filter in the entry
        // (the index holds them, where no row holds a longer text there) before it reads
        // the row, where the walk is a range of the index (one that holds every entry,
        // NULL titles and the others) that the plan chose as such: not one the sort put
        // in place of the intro's own range.
        if (walkRows && AParams.SortsByTitle() && inIndex("title") &&
            (!AParams.Intro.isEmpty() || (!AParams.Genre.isEmpty() && inIndex("genre")) ||
             (!AParams.Year.isEmpty() && inIndex("year")))) {
            where += QStringLiteral(" AND (`title` IS NULL OR `title` IS NOT NULL)");
            if (!AParams.Intro.isEmpty())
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
                                 .arg(MySqlLike(QLatin1String(column), {}), QLatin1String(column));
        // Unless walked, the rows are read from the candidates of the text and label
        // filters and the numeric ranges alone (the ranges from their indexes), only
        // those of the library, and sorted; the lists are intersected in the order
        // given (the counted ones shortest first).
        QString from = QStringLiteral("%1 S %2").arg(rowsTable, hint);
        const QStringList lists = myCandidates + myRanges;
        // One of the library's rows: on a walk, a join after the walked table (a probe of
        // the row's membership once its conditions passed, cheaper than a subquery's).
        // Where the sort's index holds its column whole, the walk reads that index alone
        // (SI) and a row (S) only once its id is the library's and the conditions on the
        // index's columns passed: half the rows read where the library holds half of them.
        const QString sortColumn = AParams.OrderBy.trimmed() == QLatin1String("`T`.`fn`")
                                       ? QStringLiteral("tfn")
                                       : AParams.OrderBy.trimmed().toLower();
        QStringList walked;
        for (const QString& column : MySqlSearchRows::SortIndexColumns(sortColumn))
            if (inIndex(column.toLatin1().constData()))
                walked.append(column);
        if (AParams.LibraryId >= 0 && walkRows && !walked.isEmpty() && walked.first() == sortColumn) {
            columns = columnsOf(walked);
            from = QStringLiteral("%1 SI %2").arg(rowsTable, hint) +
                   MySqlSearchRows::MemberJoin(QStringLiteral("SI.id"), libTable, QStringLiteral("WM")) +
                   QStringLiteral(" STRAIGHT_JOIN %1 S ON S.id = SI.id").arg(rowsTable);
        } else if (AParams.LibraryId >= 0 && walkRows)
            from += MySqlSearchRows::MemberJoin(QStringLiteral("S.id"), libTable, QStringLiteral("WM"));
        else if (AParams.LibraryId >= 0 && lists.isEmpty())
            where += QStringLiteral(" AND ") + MySqlSearchRows::MemberOf(QStringLiteral("T.row_id"), libTable);
        if (!walkRows && !lists.isEmpty()) {
            QString candidates = QStringLiteral("SELECT C0.row_id FROM (%1) C0").arg(lists.first());
            if (AParams.LibraryId >= 0)
                candidates += MySqlSearchRows::MemberJoin(QStringLiteral("C0.row_id"), libTable, QStringLiteral("M"));
            for (int k = 1; k < lists.size(); ++k)
                candidates += QStringLiteral(" STRAIGHT_JOIN (%1) C%2 ON C%2.row_id = C0.row_id").arg(lists[k]).arg(k);
            from = QStringLiteral("(%1) C STRAIGHT_JOIN %2 ON S.id = C.row_id").arg(candidates, from);
        }
        return QStringLiteral("SELECT T.track_id, T.lfn, T.len2 FROM (SELECT %1 FROM %2 LEFT JOIN tracks2 X ON "
                              "X.track_id = S.track_id LEFT JOIN taginfo Y ON Y.track_id = S.track_id) T WHERE TRUE ")
                   .arg(columns.join(QStringLiteral(", ")), from) +
               where;
    }

    if (AParams.LibraryId == -2 && !where.isEmpty() && !libs.isEmpty() && libs.size() <= MaxLibrariesWithoutUnion) {
        // A few libraries and a filter: the filter runs once per library, so that
        // each library is planned on its own table and may start from an index;
        // the rows that pass are joined again for the columns and the sort.
        QStringList parts;
        for (int k = 0; k < libs.size(); ++k) {
            QString part = QStringLiteral("SELECT L.track_id, L.fn FROM %1 L %2 %3 WHERE TRUE ")
                               .arg(LibraryTable(libs[k].Id), JoinTrack, JoinTags) +
                           where;
            for (int j = 0; j < k; ++j)
                part += QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM %1 Y WHERE Y.track_id = L.track_id AND "
                                       "Y.fn <=> L.fn)")
                            .arg(LibraryTable(libs[j].Id));
            parts.append(part);
        }
        return QStringLiteral("SELECT L.track_id, L.fn AS lfn, %1 FROM (%2) L %3 %4 WHERE TRUE ")
            .arg(Len2Column, parts.join(QStringLiteral(" UNION ALL ")), JoinTrack, JoinTags);
    }
    QString q = QStringLiteral("SELECT L.track_id, L.fn AS lfn, %1 FROM %2 L %3 %4 WHERE TRUE ")
                    .arg(Len2Column, P.Source, JoinTrack, JoinTags) +
                where;
    P.PlaceSource(q, MySqlAllLibrariesSource(libs));
    return q;
}
