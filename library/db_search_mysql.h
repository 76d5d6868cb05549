#pragma once

// The library search's SQL on MySQL/MariaDB: candidates from the trigram and label
// tables, the search table where it pays (estimates on samples of it), and the
// statement that carries the plan out.

#include "library/db_search_plan.h"

#include <functional>
#include <optional>

class TMySqlSearchBuilder
{
public:
    TMySqlSearchBuilder(TdmSQLite& ADb, const TLibraryBuildQueryParams& AParams);
    QString Build();

private:
    QString BuildOn();
    // Runs ABody on the connection of the plan's one transaction (Build), or in a
    // guarded block of its own when there is none; false when it did not run.
    bool Query(const std::function<void(TDbConnection&)>& ABody);
    // The search table's highest id (about its row count) and its long-text marks
    // (MySqlSearchRows::LongColumns), read once per plan in one statement.
    double RowsTotal(TDbConnection& C);
    int Longs();
    void ReadTotals(TDbConnection& C);

    // Whether a search of one library reads the search table rather than the library
    // joined to tracks2 and taginfo: with no filter when the library holds enough of
    // it for a walk in the sort's index to pay, with a text filter when a scan of the
    // table costs less than the joins (never with a file-name filter), with numeric
    // filters always.
    bool SearchTablePays(const QString& ALibraryTable, bool ATextFilter, bool ANumberFilter, bool ANameFilter);
    // With the search table: whether a search whose filter (AWhere, on the columns
    // AColumns of the table) a large enough share of a sample passes walks the sort's
    // index rather than taking the rows and sorting them (from the text filters'
    // candidates where ACandidateCost, in rows looked up, is not negative). AInIndex:
    // the walk's index tests every filter in its entries, and reads only the rows
    // that pass.
    bool FilterWalkPays(const QString& AColumns, const QString& AWhere, const QString& ALibraryTable,
                        double ACandidateCost, bool AInIndex);

    SearchSql::TSearchPlan P;
    TDbConnection* FConn = nullptr;
    std::optional<double> FRowsTotal;
    std::optional<int> FLongs;
};
