// The MySQL/MariaDB label table of the library search and its triggers.
#include "library/db_mysql_labels.h"

#include "library/db_mysql_searchrows.h"
#include "platform/db/db.h"
#include "platform/db/db_mysql.h"

namespace MySqlLabels {

const QString Table = QStringLiteral("search_labels");

namespace {

const QString Tab = QStringLiteral("CHAR(9 USING utf8mb4)");
const QString LabelType =
    QStringLiteral("VARCHAR(%1) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci").arg(LabelChars);

// The whole list of the search-table row APrefix names ("NEW.", "OLD.", "S.").
QString List(const QString& APrefix)
{
    return QStringLiteral("coalesce(%1tagslist_long, %1tagslist)").arg(APrefix);
}

// Part AIndex (from 1) of the list AList, as the table keeps it (TABs are matched
// byte for byte).
QString Part(const QString& AList, const QString& AIndex)
{
    return QStringLiteral("LEFT(SUBSTRING_INDEX(SUBSTRING_INDEX(%1, %2, %3), %2, -1), %4)")
        .arg(AList, Tab, AIndex)
        .arg(LabelChars);
}

// The number of parts of a list.
QString Parts(const QString& AList)
{
    return QStringLiteral("(CHAR_LENGTH(%1) - CHAR_LENGTH(REPLACE(%1, %2, '')) + 1)").arg(AList, Tab);
}

// Statements of a trigger body (with s, n, k, m, a and b declared) that run
// AStatement for every two parts a <= b of the list of the row APrefix names.
QString ForEachPair(const QString& APrefix, const QString& AStatement)
{
    return QStringLiteral("SET s = %1; SET n = %2; SET k = 1; WHILE k <= n DO SET a = %3; SET m = 1; WHILE m <= n DO "
                          "SET b = %4; IF a <= b THEN %5; END IF; SET m = m + 1; END WHILE; SET k = k + 1; END WHILE;")
        .arg(List(APrefix), Parts(QStringLiteral("s")), Part(QStringLiteral("s"), QStringLiteral("k")),
             Part(QStringLiteral("s"), QStringLiteral("m")), AStatement);
}

QString InsertLabels()
{
    return ForEachPair(QStringLiteral("NEW."),
                       QStringLiteral("INSERT IGNORE INTO %1 (lbl1, lbl2, row_id) VALUES (a, b, NEW.id)").arg(Table));
}

// The table's key finds the pair (as `=` has it: one is stored for several equal ones).
QString DeleteLabels()
{
    return ForEachPair(QStringLiteral("OLD."),
                       QStringLiteral("DELETE FROM %1 WHERE lbl1 = a AND lbl2 = b AND row_id = OLD.id").arg(Table));
}

QString Declarations()
{
    return QStringLiteral("DECLARE n, k, m INT; DECLARE s LONGTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci; "
                          "DECLARE a, b %1;")
        .arg(LabelType);
}

} // namespace

void Create(TDbConnection& ADb)
{
    auto& C = dynamic_cast<TMySqlConnection&>(ADb);
    const QString& rows = MySqlSearchRows::Table;
    C.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS %1").arg(Table));
    C.ExecSQL(QStringLiteral("CREATE TABLE %1 (lbl1 %2 NOT NULL, lbl2 %2 NOT NULL, row_id INT NOT NULL, PRIMARY KEY "
                             "(lbl1, lbl2, row_id)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE utf8mb4_unicode_ci")
                  .arg(Table, LabelType));
    // Each row's parts by number (up to the most parts of a list) into a table of
    // their own, then every two of a row. The server stops a recursion at
    // max_recursive_iterations without an error: raised for the fill.
    const QString list = List(QStringLiteral("S."));
    const int64_t most =
        DbAsInt64(C.OpenSQL(QStringLiteral("SELECT max(%1) FROM %2 S").arg(Parts(list), rows)).Value(0, 0), 0);
    if (most > 0) {
        const QString parts = QStringLiteral("search_label_parts");
        const QString iterations =
            DbAsString(C.OpenSQL(QStringLiteral("SELECT @@SESSION.max_recursive_iterations")).Value(0, 0));
        C.ExecSQL(QStringLiteral("SET SESSION max_recursive_iterations = GREATEST(@@SESSION.max_recursive_iterations, "
                                 "%1)")
                      .arg(most + 1));
        C.ExecSQL(QStringLiteral("DROP TEMPORARY TABLE IF EXISTS %1").arg(parts));
        C.ExecSQL(QStringLiteral("CREATE TEMPORARY TABLE %1 (id INT NOT NULL, part %2 NOT NULL, KEY (id)) "
                                 "ENGINE=InnoDB")
                      .arg(parts, LabelType));
        C.ExecSQL(QStringLiteral("INSERT INTO %1 (id, part) SELECT S.id, %2 FROM %3 S JOIN (WITH RECURSIVE N(k) AS "
                                 "(SELECT 1 UNION ALL SELECT k + 1 FROM N WHERE k < %4) SELECT k FROM N) N ON N.k <= "
                                 "%5 WHERE %6 IS NOT NULL ORDER BY S.id")
                      .arg(parts, Part(list, QStringLiteral("N.k")), rows)
                      .arg(most)
                      .arg(Parts(list), list));
        C.ExecSQL(QStringLiteral("SET SESSION max_recursive_iterations = %1").arg(iterations.toLongLong()));
        C.ExecSQL(QStringLiteral("INSERT IGNORE INTO %1 (lbl1, lbl2, row_id) SELECT A.part, B.part, A.id FROM %2 A "
                                 "STRAIGHT_JOIN %2 B ON B.id = A.id AND A.part <= B.part")
                      .arg(Table, parts));
        C.ExecSQL(QStringLiteral("DROP TEMPORARY TABLE %1").arg(parts));
    }
    // An update rewrites the pairs only where the list changed (most change none).
    const QString changed = QStringLiteral("NOT (CAST(%1 AS BINARY) <=> CAST(%2 AS BINARY))")
                                .arg(List(QStringLiteral("OLD.")), List(QStringLiteral("NEW.")));
    const auto body = [](const QString& AStatements) {
        return QStringLiteral("BEGIN %1 %2 END").arg(Declarations(), AStatements);
    };
    MySqlSearchRows::ReplaceRowTriggers(
        C, Table + QStringLiteral("_rows"), rows, body(InsertLabels()),
        body(QStringLiteral("IF %1 THEN %2 %3 END IF;").arg(changed, DeleteLabels(), InsertLabels())),
        body(DeleteLabels()));
    MySqlSearchRows::Analyze(C, {Table});
}

bool Fits(const QString& ALabel)
{
    return ALabel.isValidUtf16();
}

namespace {

// The rows of the two labels' pair, stored in either order.
QString PairCondition(const QString& AAlias, const QString& A1, const QString& A2)
{
    return QStringLiteral("((%1.lbl1 = LEFT(%2, %4) AND %1.lbl2 = LEFT(%3, %4)) OR (%1.lbl1 = LEFT(%3, %4) AND "
                          "%1.lbl2 = LEFT(%2, %4)))")
        .arg(AAlias, A1, A2)
        .arg(LabelChars);
}

} // namespace

QString Candidates(const QString& AParam1, const QString& AParam2, const QString& AAlias)
{
    // Each order of the pair on its own: a list joined after another is then read whole
    // once (an OR of both orders would be read again for each of the other's rows).
    const QString a = u':' + AParam1, b = u':' + AParam2;
    return QStringLiteral("SELECT %1.row_id FROM %2 %1 WHERE %1.lbl1 = LEFT(%3, %5) AND %1.lbl2 = LEFT(%4, %5) UNION "
                          "SELECT %1.row_id FROM %2 %1 WHERE %1.lbl1 = LEFT(%4, %5) AND %1.lbl2 = LEFT(%3, %5)")
        .arg(AAlias, Table, a, b)
        .arg(LabelChars);
}

int64_t Rows(TDbConnection& C, const QString& ALabel1, const QString& ALabel2, int64_t ALimit)
{
    return DbAsInt64(
        C.OpenSQL(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 P WHERE %2 LIMIT %3) Z")
                      .arg(Table, PairCondition(QStringLiteral("P"), QStringLiteral(":l1"), QStringLiteral(":l2")))
                      .arg(ALimit),
                  {{QStringLiteral("l1"), ALabel1}, {QStringLiteral("l2"), ALabel2}})
            .Value(0, 0),
        ALimit);
}

} // namespace MySqlLabels
