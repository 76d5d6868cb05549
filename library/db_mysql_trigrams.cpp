// The MySQL/MariaDB trigram table of the library search and its triggers.
#include "library/db_mysql_trigrams.h"

#include "library/db_mysql_searchrows.h"
#include "platform/db/db.h"
#include "platform/db/db_mysql.h"

#include <algorithm>

namespace MySqlTrigrams {

const QString Table = QStringLiteral("search_trigrams");

namespace {

constexpr TColumn TrigramColumns[] = {TColumn::Artist,  TColumn::Title, TColumn::Album,   TColumn::Year,
                                      TColumn::Comment, TColumn::Genre, TColumn::FileName};

// Trigrams a lookup joins: more narrow the candidates little and cost a probe each.
constexpr int MaxLookups = 4;
// Trigrams of a word the lookup chooses among (a longer word: some spread over it).
// The rarest often spans two words ("e f" of "love fire"), so every one counts.
constexpr int MaxTrigrams = 16;

// The whole text of a search-table column of the row APrefix names ("NEW.", "OLD.", "S.").
QString Whole(const QString& APrefix, const char* AName)
{
    return QStringLiteral("coalesce(%1%2_long, %1%2)").arg(APrefix, QLatin1String(AName));
}

// The file name as the search compares it (lower-cased, LCASE of the table's own
// column), in the text columns' collation.
QString LoweredName(const QString& APrefix)
{
    return QStringLiteral("LCASE(%1tfn) COLLATE utf8mb4_unicode_ci").arg(APrefix);
}

// The text whose trigrams a column's rows hold. A name filter matches the file name
// of a track whose artist and title are both empty, as the search tests it.
QString Indexed(TColumn AColumn, const QString& P)
{
    const auto name = [&](const char* AName) {
        return QStringLiteral("IF(%1artist = '' AND %1title = '', CONCAT_WS(CHAR(10 USING utf8mb4), %2, %3), %2)")
            .arg(P, Whole(P, AName), LoweredName(P));
    };
    switch (AColumn) {
    case TColumn::Artist:
        return name("artist");
    case TColumn::Title:
        return name("title");
    case TColumn::Album:
        return Whole(P, "album");
    case TColumn::Year:
        return Whole(P, "year");
    case TColumn::Comment:
        return Whole(P, "comment");
    case TColumn::Genre:
        return Whole(P, "genre");
    case TColumn::FileName:
        return LoweredName(P);
    }
    return {};
}

QString Changed(TColumn AColumn)
{
    return QStringLiteral("NOT (CAST(%1 AS BINARY) <=> CAST(%2 AS BINARY))")
        .arg(Indexed(AColumn, QStringLiteral("OLD.")), Indexed(AColumn, QStringLiteral("NEW.")));
}

// (c, tri, id) of every three characters of the texts ATexts gives (c, id, v).
// ALongest bounds the characters of a text.
QString TrigramRows(const QString& ATexts, const QString& ALongest)
{
    return QStringLiteral("SELECT V.c, SUBSTRING(V.v, N.i, 3) AS tri, V.id FROM (%1) V JOIN (WITH RECURSIVE N(i) AS "
                          "(SELECT 1 UNION ALL SELECT i + 1 FROM N WHERE i + 3 <= %2) SELECT i FROM N) N ON N.i + 2 <= "
                          "CHAR_LENGTH(V.v)")
        .arg(ATexts, ALongest);
}

// Statements of a trigger body (with `s` and `i` declared) that run AStatement for
// every three characters of the column's text in the row APrefix names: the
// trigram is SUBSTRING(s, i, 3). A loop of small statements costs a trigger far
// less than one statement that generates the rows.
QString ForEachTrigram(TColumn AColumn, const QString& APrefix, const QString& AStatement)
{
    return QStringLiteral("SET s = %1; SET i = 1; WHILE i + 2 <= CHAR_LENGTH(s) DO %2; SET i = i + 1; END WHILE;")
        .arg(Indexed(AColumn, APrefix), AStatement);
}

QString InsertTrigrams(TColumn AColumn)
{
    return ForEachTrigram(AColumn, QStringLiteral("NEW."),
                          QStringLiteral("INSERT IGNORE INTO %1 (col, tri, row_id) VALUES (%2, SUBSTRING(s, i, 3), "
                                         "NEW.id)")
                              .arg(Table)
                              .arg(int(AColumn)));
}

// The table's key finds the trigram (as `=` has it: one is stored for several equal ones).
QString DeleteTrigrams(TColumn AColumn)
{
    return ForEachTrigram(AColumn, QStringLiteral("OLD."),
                          QStringLiteral("DELETE FROM %1 WHERE col = %2 AND tri = SUBSTRING(s, i, 3) AND row_id = "
                                         "OLD.id")
                              .arg(Table)
                              .arg(int(AColumn)));
}

// Up to AK of the numbers 0 .. AN - 1, spread evenly over them (the first and the
// last among them), in order.
QList<int> Spread(int AN, int AK)
{
    QList<int> out;
    const int k = std::min(AN, AK);
    for (int j = 0; j < k; ++j)
        out.append(k == 1 ? 0 : j * (AN - 1) / (k - 1));
    return out;
}

const QString Declarations =
    QStringLiteral("DECLARE i INT; DECLARE s LONGTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;");

} // namespace

void Create(TDbConnection& ADb)
{
    auto& C = dynamic_cast<TMySqlConnection&>(ADb);
    const QString& rows = MySqlSearchRows::Table;
    C.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS %1").arg(Table));
    C.ExecSQL(QStringLiteral("CREATE TABLE %1 (col TINYINT NOT NULL, tri VARCHAR(3) CHARACTER SET utf8mb4 COLLATE "
                             "utf8mb4_unicode_ci NOT NULL, row_id INT NOT NULL, PRIMARY KEY (col, tri, row_id)) "
                             "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE utf8mb4_unicode_ci")
                  .arg(Table));
    // Filled a column at a time, each bounded by its longest text. The server stops
    // a recursion at max_recursive_iterations without an error: raised for the fill.
    const QString iterations =
        DbAsString(C.OpenSQL(QStringLiteral("SELECT @@SESSION.max_recursive_iterations")).Value(0, 0));
    for (const TColumn c : TrigramColumns) {
        const QString text = Indexed(c, QStringLiteral("S."));
        const int64_t longest = DbAsInt64(
            C.OpenSQL(QStringLiteral("SELECT max(CHAR_LENGTH(%1)) FROM %2 S").arg(text, rows)).Value(0, 0), 0);
        if (longest < 3)
            continue;
        C.ExecSQL(QStringLiteral("SET SESSION max_recursive_iterations = GREATEST(@@SESSION.max_recursive_iterations, "
                                 "%1)")
                      .arg(longest + 1));
        C.ExecSQL(
            QStringLiteral("INSERT IGNORE INTO %1 (col, tri, row_id) %2")
                .arg(Table,
                     TrigramRows(QStringLiteral("SELECT %1 AS c, S.id, %2 AS v FROM %3 S").arg(int(c)).arg(text, rows),
                                 QString::number(longest))));
    }
    C.ExecSQL(QStringLiteral("SET SESSION max_recursive_iterations = %1").arg(iterations.toLongLong()));
    QString inserts, deletes, updates;
    for (const TColumn c : TrigramColumns) {
        inserts += InsertTrigrams(c);
        deletes += DeleteTrigrams(c);
        // Only the columns whose text changed (most updates change none: counts, plays).
        updates += QStringLiteral(" IF %1 THEN %2 %3 END IF;").arg(Changed(c), DeleteTrigrams(c), InsertTrigrams(c));
    }
    const auto body = [](const QString& AStatements) {
        return QStringLiteral("BEGIN %1 %2 END").arg(Declarations, AStatements);
    };
    MySqlSearchRows::ReplaceRowTriggers(C, Table + QStringLiteral("_rows"), rows, body(inserts), body(updates),
                                        body(deletes));
    MySqlSearchRows::Analyze(C, {Table});
}

bool Fits(const QString& AWord)
{
    const QString w = AWord.toLower();
    return w.isValidUtf16() && !w.contains(QChar(0)) && !w.contains(u'%') && !w.contains(u'_') && !w.contains(u'!') &&
           w.toUcs4().size() >= 3;
}

QStringList Trigrams(const QString& AWord)
{
    const QList<uint> chars = AWord.toLower().toUcs4();
    QStringList out;
    for (const int at : Spread(int(chars.size()) - 2, MaxTrigrams)) {
        const QString tri = QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData() + at), 3);
        if (!out.contains(tri))
            out.append(tri);
    }
    return out;
}

QString Candidates(TColumn AColumn, const QString& AWord, const QString& AParam, const QString& AAlias,
                   const QList<int>& ATrigrams)
{
    // When none are given, a few spread over the word.
    const QList<int> chosen = ATrigrams.isEmpty() ? Spread(int(Trigrams(AWord).size()), MaxLookups) : ATrigrams;
    const QString first = AAlias + QString::number(chosen.first());
    QString sql = QStringLiteral("SELECT %1.row_id FROM %2 %1").arg(first, Table);
    for (const int j : chosen.mid(1))
        sql += QStringLiteral(" JOIN %1 %2%3 ON %2%3.col = %4 AND %2%3.tri = :%5_%3 AND %2%3.row_id = %6.row_id")
                   .arg(Table, AAlias)
                   .arg(j)
                   .arg(int(AColumn))
                   .arg(AParam, first);
    return sql + QStringLiteral(" WHERE %1.col = %2 AND %1.tri = :%3_%4")
                     .arg(first)
                     .arg(int(AColumn))
                     .arg(AParam)
                     .arg(chosen.first());
}

QList<int64_t> TrigramRows(TDbConnection& C, TColumn AColumn, const QStringList& ATrigrams, int64_t ALimit)
{
    QList<int64_t> out;
    if (ATrigrams.isEmpty())
        return out;
    QStringList selects;
    TDbParams params;
    for (int j = 0; j < int(ATrigrams.size()); ++j) {
        selects.append(
            QStringLiteral("SELECT row_id FROM %1 WHERE col = %2 AND tri = :t%3").arg(Table).arg(int(AColumn)).arg(j));
        params.insert(QStringLiteral("t%1").arg(j), ATrigrams[j]);
    }
    // EXPLAIN: a row per select (id, ..., rows), the union's own row without an id.
    const TDbResult plan = C.OpenSQL(QStringLiteral("EXPLAIN ") + selects.join(QStringLiteral(" UNION ALL ")), params);
    const int rowsAt = int(plan.Columns.indexOf(QStringLiteral("rows")));
    for (int j = 0; j < int(ATrigrams.size()); ++j)
        out.append(ALimit);
    for (int i = 0; i < plan.RowCount() && rowsAt >= 0; ++i) {
        const int64_t id = DbAsInt64(plan.Value(i, 0), 0);
        if (id >= 1 && id <= int64_t(out.size()))
            out[id - 1] = DbAsInt64(plan.Value(i, rowsAt), ALimit);
    }
    // (The estimates of this index come out up to about twice the rows: one past twice
    // the limit is not counted, a count that would read the limit's rows.)
    const int first = int(std::min_element(out.begin(), out.end()) - out.begin());
    const int64_t counted =
        out[first] >= 2 * ALimit
            ? ALimit
            : DbAsInt64(C.OpenSQL(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 WHERE col = %2 AND tri = :t "
                                                 "LIMIT %3) Z")
                                      .arg(Table)
                                      .arg(int(AColumn))
                                      .arg(ALimit),
                                  {{QStringLiteral("t"), ATrigrams[first]}})
                            .Value(0, 0),
                        ALimit);
    for (int64_t& rows : out)
        rows = std::max(rows, counted);
    out[first] = counted;
    return out;
}

QList<int> Chosen(TDbConnection& C, TColumn AColumn, const QStringList& ATrigrams, const QList<int64_t>& ARows,
                  int ASample)
{
    if (ARows.size() != ATrigrams.size() || ATrigrams.isEmpty())
        return {};
    const int first = int(std::min_element(ARows.begin(), ARows.end()) - ARows.begin());
    QList<int> others;
    for (int j = 0; j < int(ATrigrams.size()); ++j)
        if (j != first)
            others.append(j);
    std::stable_sort(others.begin(), others.end(), [&](int a, int b) { return ARows[a] < ARows[b]; });
    QList<int> out{first};
    if (others.isEmpty())
        return out;
    // The driving trigram's first rows, and which of them hold each other trigram; the
    // others taken fewest rows first, each where it keeps at most half of the sample's
    // rows that hold those taken before it (the trigrams of one word mostly come together).
    QStringList flags;
    TDbParams params{{QStringLiteral("d"), ATrigrams[first]}};
    for (const int j : others) {
        flags.append(QStringLiteral("(SELECT 1 FROM %1 B WHERE B.col = %2 AND B.tri = :o%3 AND B.row_id = A.row_id) IS "
                                    "NOT NULL")
                         .arg(Table)
                         .arg(int(AColumn))
                         .arg(j));
        params.insert(QStringLiteral("o%1").arg(j), ATrigrams[j]);
    }
    const TDbResult r = C.OpenSQL(QStringLiteral("SELECT %1 FROM (SELECT row_id FROM %2 WHERE col = %3 AND tri = :d "
                                                 "ORDER BY row_id LIMIT %4) A")
                                      .arg(flags.join(QStringLiteral(", ")), Table)
                                      .arg(int(AColumn))
                                      .arg(ASample),
                                  params);
    QList<int> kept; // the sample's rows that hold every trigram taken
    for (int i = 0; i < r.RowCount(); ++i)
        kept.append(i);
    for (int k = 0; k < int(others.size()) && out.size() < MaxLookups && !kept.isEmpty(); ++k) {
        QList<int> held;
        for (const int i : kept)
            if (DbAsInt64(r.Value(i, k), 1) != 0)
                held.append(i);
        if (2 * held.size() <= kept.size()) {
            out.append(others[k]);
            kept = held;
        }
    }
    return out;
}

} // namespace MySqlTrigrams
