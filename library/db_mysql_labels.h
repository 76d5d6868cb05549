#pragma once

// The MySQL/MariaDB label table of the library search: a row (label, label, search
// row id) for every two labels of a row's list in the search table (the list's
// TAB-separated parts, an empty one included), the first not after the second, each
// label with itself too; kept by triggers on that table. A label search takes the
// rows that hold two of its labels (or one) as candidates: one lookup for the rows
// of both, far fewer than either's. The comparison of the whole list still decides.
//
// The label columns have the lists' collation and hold a label's first LabelChars
// characters. The search compares a label with a part of the list one character at
// a time in that collation: a part it matches is equal (`=`) to the label, and so
// are their first characters, so the candidates hold every row it finds.

#include <QString>

#include <cstdint>

class TDbConnection;

namespace MySqlLabels {

extern const QString Table;

// Characters of a label that the table holds.
constexpr int LabelChars = 255;

// Creates the table and the search table's triggers that keep it, and fills it from
// the search table. Part of a schema upgrade; the search table exists.
void Create(TDbConnection& C);

// Whether a label goes through the table: valid text.
bool Fits(const QString& ALabel);

// The search row ids ("row_id") whose list holds the two labels bound to AParam1
// and AParam2 (the same one: the rows that hold it), each once.
QString Candidates(const QString& AParam1, const QString& AParam2, const QString& AAlias);

// The rows whose list holds the two labels, counted up to ALimit.
int64_t Rows(TDbConnection& C, const QString& ALabel1, const QString& ALabel2, int64_t ALimit);

} // namespace MySqlLabels
