#pragma once

// The library search's SQL on SQLite: the plan chosen from the trigram tables, the
// search table and an estimate of the share of rows that pass (the sort's index
// walked, or the rows taken and sorted), and the statement that carries it out.

#include "library/db_search_plan.h"

class TSqliteSearchBuilder
{
public:
    TSqliteSearchBuilder(TdmSQLite& ADb, const TLibraryBuildQueryParams& AParams);
    // The search's statement; with AWalkConditions, the conditions of a walk of the
    // search table (the library's membership included) are stored there instead.
    QString Build(QString* AWalkConditions);

private:
    // Whether the rows that pass the search's conditions are so large a share of the
    // search table that walking it in sort order is the faster plan; with AListPassed,
    // the rows of the same sample that pass each of AListConditions alone.
    bool SortWalkPays(const QStringList& AListConditions, QList<int64_t>* AListPassed);

    SearchSql::TSearchPlan P;
};
