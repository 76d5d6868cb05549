#pragma once

// The MySQL/MariaDB trigram table of the library search: a row (column, trigram,
// search row id) for every three characters in a row of the search table's text
// columns, kept by triggers on that table. A substring search takes the rows that
// hold every chosen trigram of its word as candidates; its LIKE still decides.
//
// The trigram column has the text columns' collation, and LIKE compares one
// character at a time in that collation: three characters that LIKE matches are a
// trigram equal to the word's (`=`), so the candidates hold every row LIKE finds.
// The file name is compared lower-cased and case-exact: its trigrams are those of
// LCASE(file name), which `=` in the looser collation finds too.
//
// The artist's and the title's trigrams of a track without artist and title also
// hold those of its file name (the name filters match it there).

#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>

class TDbConnection;

namespace MySqlTrigrams {

extern const QString Table;

// The indexed texts.
enum class TColumn { Artist = 1, Title = 2, Album = 3, Year = 4, Comment = 5, Genre = 6, FileName = 7 };

// Creates the table and the search table's triggers that keep it, and fills it from
// the search table. Part of a schema upgrade; the search table exists.
void Create(TDbConnection& C);

// Whether a search word goes through the table: three characters or more, none
// of LIKE's wildcards or its escape, no NUL, valid text.
bool Fits(const QString& AWord);

// The trigrams of the word (lower-cased as the search compares it) that a lookup
// chooses among: each once, in the word's order; of a long word, some spread over it.
QStringList Trigrams(const QString& AWord);

// The distinct search row ids ("row_id") whose column holds every trigram of the
// word that ATrigrams numbers (indexes of Trigrams(word); when empty, a few spread
// over the word), the first driving: a join on the table's key whose parameters are named
// AParam + "_<n>", n the trigram's number. AAlias prefixes the join's own aliases.
QString Candidates(TColumn AColumn, const QString& AWord, const QString& AParam, const QString& AAlias,
                   const QList<int>& ATrigrams = {});

// The rows that hold each of a word's trigrams (ATrigrams, Trigrams(word)) in its
// column: the fewest by the server's estimate counted up to ALimit (unless estimated
// far past it: ALimit), the others estimated (the estimates of the table's
// index, a probe each, where a count reads every row), none fewer than the counted one.
QList<int64_t> TrigramRows(TDbConnection& C, TColumn AColumn, const QStringList& ATrigrams, int64_t ALimit);

// The trigrams a lookup joins (their numbers in ATrigrams, Trigrams(word)), given each
// one's rows (TrigramRows): the one of fewest rows drives, and the others in turn,
// fewest rows first, are joined where one keeps at most half of the first rows of the
// driving one's (a sample of ASample rows) that hold those joined before it; a few at
// most. Each joined trigram costs a probe
// per candidate, against the row lookups it spares; the trigrams of one word often
// come together (those of "1977" or "album 12" but one), and then it spares none.
QList<int> Chosen(TDbConnection& C, TColumn AColumn, const QStringList& ATrigrams, const QList<int64_t>& ARows,
                  int ASample = 256);

} // namespace MySqlTrigrams
