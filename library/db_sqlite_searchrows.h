#pragma once

// The SQLite search table of the search over all libraries: one row per distinct
// (track id, file name) of the libraries, with the columns of tracks2 and taginfo
// that the search filters and sorts on, and indexes in the search's collation.
// Triggers on tracks2, taginfo and each library table keep it in step.

#include <QString>

class TDbConnection;

namespace SearchRows {

// The table's name.
extern const QString Table;

// Creates the table, its indexes and the triggers of tracks2 and taginfo, and of
// every library table named; fills it from them. Part of a schema upgrade.
void Create(TDbConnection& C, const QStringList& ALibraryTables);
// The triggers of one library table (a new library).
void AddLibraryTriggers(TDbConnection& C, const QString& ALibraryTable);

// Indexes of the texts (not empty) of the columns a short word is searched in
// (album, year, genre, comment), in the column's own collation: a search for a word
// too short for the trigram tables compares only the rows that hold a text there.
// The index of the title (the pane's first sort) also holds the numeric filters'
// columns (intro, length, bpm): a walk in it tests them before it reads a row.
// Part of a schema upgrade.
void AddTextIndexes(TDbConnection& C);

// An index of the track ids alone: the rows of a list of track ids (candidates of
// the text and label filters) are looked up in it, far smaller than the key's index
// with its file names. Part of a schema upgrade.
extern const QString TrackIndex;
void AddTrackIndex(TDbConnection& C);

// The title's index (AddTextIndexes) holds year, genre, album and the track id too: a
// search sorted by title with filters on those columns (and the numeric ones) walks
// the index and reads a row only where they pass and the library holds its track id.
// Part of a schema upgrade.
void AddTitleIndexTexts(TDbConnection& C);

// The distinct texts (not empty) of a column with a text index (AddTextIndexes),
// stepped through in it, one seek each: a column of few texts (a year, a genre) is
// searched by testing each text once and reading the rows of those that pass from
// the index, rather than through the trigram tables or a test of every row.
// The number of texts, or -1 when there are more than AAtMost.
int CountTexts(TDbConnection& C, const char* AColumn, int AAtMost);
// The rowids of the rows whose text passes ACondition, a condition on the column
// under its own name.
QString RowsOfTexts(const char* AColumn, const QString& ACondition);

// The columns the search's derived table exposes from the search table, under the
// names the search pane's ORDER BY uses; the other tracks2 and taginfo columns come
// from the tables themselves.
bool HoldsTrackColumn(const char* AName);
bool HoldsTagColumn(const char* AName);

// The collation's locale as recorded in the database, and the recording; when it
// differs from the running one, the indexes in the collation are rebuilt.
// Returns true when it rebuilt them.
bool ReindexWhenLocaleChanged(TDbConnection& C, const QString& ALocale);

} // namespace SearchRows
