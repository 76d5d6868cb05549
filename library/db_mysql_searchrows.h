#pragma once

// The MySQL/MariaDB search table of the library search: one row per distinct
// (track id, file name) of the libraries, with the columns of tracks2 and taginfo
// that the search filters and sorts on, each sort column indexed in the column's
// own collation. Triggers on tracks2, taginfo and each library table keep it in step.
//
// InnoDB keys hold at most 3072 bytes (768 characters of utf8mb4), so a text column
// holds the first 768 characters (the title, genre and year fewer: TitleKeyChars); a longer text is also kept
// whole in <column>_long,
// and `longs` marks the row's long columns. The label list is kept so too, unindexed:
// a scan reads a short text column far faster than a TEXT one. A column that holds a long text anywhere
// is read whole (Column) and sorted without its index, so the rows and their order
// are always those of the full texts.
//
// bpm is text compared with a number (`bpm = 120`); `bpm_num` holds the number the
// comparison takes from the text, or OddBpm for texts whose number the table does
// not work out (exponents, very long digit runs): those are compared as text.

#include <QString>
#include <QStringList>

class TDbConnection;

namespace MySqlSearchRows {

extern const QString Table;

// Characters of a text column that its index holds.
constexpr int KeyChars = 768;
// The title's index holds the intro, the genre and the year after the title (a walk in
// title order tests their filters in the entry, before it reads the row): the three
// texts' columns are shorter, to fit one key.
constexpr int TitleKeyChars = 600, GenreKeyChars = 96, YearKeyChars = 32;

// bpm_num of a text compared as text.
constexpr double OddBpm = -1.0e308;

// Gives the title's index the intro, the genre and the year (schema upgrade): the
// titles, genres and years cut to their columns' new lengths (a longer text kept whole
// in <column>_long), the index rebuilt, and the triggers that write them made anew for
// the libraries' tables named. Running it again changes nothing.
void AddTextsToTitleIndex(TDbConnection& C, const QStringList& ALibraryTables);

// The membership table: a row (library id, search row id) for each row of a library
// table "library_<id>", kept by that table's triggers. A search over one library
// tests its rows there, in one compact key, before it reads them.
extern const QString Members;

// Creates the table, its indexes and the triggers of tracks2, taginfo and of every
// library table named; fills it from them. Part of a schema upgrade.
void Create(TDbConnection& C, const QStringList& ALibraryTables);
// Creates the membership table, fills it from the library tables named (after the
// search table) and gives them their triggers. Part of Create and of a schema upgrade.
void CreateMembers(TDbConnection& C, const QStringList& ALibraryTables);
// Gathers the statistics of tables a fill has just written, so that the first search
// is planned on them (the server's own recount runs later, in the background).
void Analyze(TDbConnection& C, const QStringList& ATables);
// The triggers of one library table (a new library). Dropping the table drops them.
void AddLibraryTriggers(TDbConnection& C, const QString& ALibraryTable);

// Replaces the AFTER INSERT, UPDATE and DELETE triggers "<AName>_insert" (and so on)
// of ATable with these bodies (a statement, or BEGIN ... END).
void ReplaceRowTriggers(TDbConnection& C, const QString& AName, const QString& ATable, const QString& AInsert,
                        const QString& AUpdate, const QString& ADelete);
// A condition true when the search row of id ARowId is one of the library table's.
QString MemberOf(const QString& ARowId, const QString& ALibraryTable);
// The same test as a join of the membership table (aliased AAlias) after the table
// that reads ARowId: cheaper per row than MemberOf's subquery, where the join order is
// fixed anyway (a list of candidate ids, or a walk of the sort's index).
QString MemberJoin(const QString& ARowId, const QString& ALibraryTable, const QString& AAlias);

// The long-text marks set anywhere in the table (one probe of its index).
int LongColumns(TDbConnection& C);
// The column as the search reads it from the table aliased AAlias: whole where
// ALongs says a row holds a longer text than its index, else the indexed column.
QString Column(const QString& AAlias, const char* AName, int ALongs);

// The table holds the tracks2 and taginfo columns that SQLite's does
// (SearchRows::HoldsTrackColumn, SearchRows::HoldsTagColumn).

// The names of the indexes that serve the search pane's sort columns.
QString SortIndexNames();
// The columns of the index that serves the order of the table's column ASortColumn
// (its first), or none.
QStringList SortIndexColumns(const QString& ASortColumn);

// The ids ("row_id") of the rows whose text column AColumn is not empty, read from
// the column's index alone; among them, those whose indexed text passes ALike, unless
// ALongs says some row holds a longer text there than the index (ALike then tests the
// whole text later). A word with a letter or digit is in no empty (or blank) text.
QString NonEmptyCandidates(const char* AColumn, const QString& ALike, int ALongs);

} // namespace MySqlSearchRows
