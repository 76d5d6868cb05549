#pragma once

// The library search's planner: what a search asks (its source, its filters, the
// libraries of a search over all of them) worked out once, and the pieces both
// databases' SQL builders share. The builders, one per database:
// db_search_sqlite.h and db_search_mysql.h. Search words and labels are bound as
// parameters, with LIKE wildcards escaped; table names are quoted or built from numbers.

#include "library/db_mysql_trigrams.h"
#include "library/db_sqlite.h"

#include <QStringList>

#include <functional>

class TDbStatement;

namespace SearchSql {

QString LibraryTable(int32_t AId);
int64_t TextToIntDef(const QString& AText, int64_t ADefault);
QStringList SplitLabels(const QString& ATagsString);

// Stands for the source of a search over all libraries until its builder has chosen it.
inline const QString AllLibrariesPlaceholder = QStringLiteral("__ALL_LIBRARIES_PLACEHOLDER__");

// With a few libraries, all of them are one UNION ALL in which a row that an earlier
// library already holds (same track id, same file name) is left out by a probe of
// that library's unique track_id index: the UNION's answer without sorting every row
// into a temporary index. With many libraries the probes would cost more than the UNION.
constexpr int MaxLibrariesWithoutUnion = 4;
QString UnionOfLibraries(const QList<TLibraryListItem>& ALibs);

// Every column of tracks2 and taginfo but the track id: the names the search pane's
// ORDER BY may use, read through the derived table of the search.
inline constexpr const char* SearchTrackColumns[] = {
    "fn",         "valid",       "bpm",       "rating",  "gender", "language",  "lastplayed", "playcount",
    "intro",      "outro",       "cuein",     "cueout",  "fadein", "fadeout",   "mixpoint",   "level",
    "identifier", "disablesong", "startdate", "enddate", "hookin", "hookout",   "voiceins",   "voiceinsparams",
    "field1",     "field2",      "field3",    "field4",  "field5", "dateadded", "tagslist",   "lastplayedhistory"};
inline constexpr const char* SearchTagColumns[] = {"modified_tag", "title",        "artist", "album",
                                                   "year",         "comment",      "genre",  "replaygain_t",
                                                   "replaygain_a", "modified_len", "length"};

// The parameters of the labels' LIKE tests: "label" and the label's number.
inline const QString LabelParamPrefix = QStringLiteral("label");
// The parameters of the SQLite trigram pre-filter: "fts_" and the filter's own parameter.
inline const QString TextParamPrefix = QStringLiteral("fts_");
// The parameters of the MySQL trigram lookups: "tri_", the filter's own parameter,
// "_" and the trigram's number (MySqlTrigrams::Trigrams).
inline const QString TrigramParamPrefix = QStringLiteral("tri_");
// The parameters of the MySQL label lookups: "lbl_" and the label's number.
inline const QString LabelListParamPrefix = QStringLiteral("lbl_");

// The text filters: the field, the name of its parameters, the MySQL trigram column
// its candidates come from (artist/title: the title's and the artist's).
struct TSearchTextField
{
    QString TLibraryBuildQueryParams::*Field;
    const char* Param;
    MySqlTrigrams::TColumn Trigrams;
};
inline constexpr TSearchTextField SearchTextFields[] = {
    {&TLibraryBuildQueryParams::Artist, "artist", MySqlTrigrams::TColumn::Artist},
    {&TLibraryBuildQueryParams::Title, "title", MySqlTrigrams::TColumn::Title},
    {&TLibraryBuildQueryParams::ArtistTitle, "artisttitle", MySqlTrigrams::TColumn::Artist},
    {&TLibraryBuildQueryParams::Album, "album", MySqlTrigrams::TColumn::Album},
    {&TLibraryBuildQueryParams::Year, "year", MySqlTrigrams::TColumn::Year},
    {&TLibraryBuildQueryParams::Genre, "genre", MySqlTrigrams::TColumn::Genre},
    {&TLibraryBuildQueryParams::Comment, "comment", MySqlTrigrams::TColumn::Comment},
    {&TLibraryBuildQueryParams::Filename, "fn", MySqlTrigrams::TColumn::FileName}};

// The columns of a text filter on a column of its own, with their words.
inline constexpr const char* ShortTextColumns[] = {"album", "year", "genre", "comment"};

// The play length of the search's rows from the cue points and the tag's length.
inline const QString Len2Column =
    QStringLiteral("CASE T.CueOut WHEN -1 THEN   CASE T.CueIn WHEN -1     THEN I.length     ELSE I.length - "
                   "T.CueIn   END   ELSE   "
                   "CASE T.CueIn WHEN -1     THEN T.CueOut     ELSE T.CueOut - T.CueIn   END END len2");
inline const QString JoinTrack = QStringLiteral("LEFT JOIN tracks2 T ON T.track_id = L.track_id");
inline const QString JoinTags = QStringLiteral("LEFT JOIN taginfo I ON I.track_id = L.track_id");

// Binds the search's words, trigram phrases and labels to the parameters of a
// statement of LibraryBuildQuery that name them.
void BindSearchParams(TDbStatement& AStatement, const TLibraryBuildQueryParams& AParams);

// A LIKE test of a column against the text of a bound parameter (the column's name
// when AParam is empty), in one database's dialect.
using TLikeFn = QString (*)(const QString& AColumn, const QString& AParam);

// What a search asks, worked out once for its builder, and the conditions the
// builder adds (ANDed, in the order it adds them).
struct TSearchPlan
{
    TSearchPlan(TdmSQLite& ADb, const TLibraryBuildQueryParams& AParams);

    TdmSQLite& Db;
    const TLibraryBuildQueryParams& Params;
    QString Source;               // the library's table, the temporary table or AllLibrariesPlaceholder
    QList<TLibraryListItem> Libs; // of a search over all libraries
    QStringList Labels;
    bool TextFilter = false, LabelFilter = false, NumberFilter = false;
    bool Filtered() const { return TextFilter || LabelFilter || NumberFilter; }

    QString Where;
    // Which of the joined tables the conditions read (the SQLite shape follows them).
    bool ReadsTags = false, ReadsTrack = false;
    void Add(const QString& ACondition, bool ATags, bool ATrack);
    // The name filters (artist, title, either; a track without artist and title by its
    // file name, AFileNameLike of the filter's parameter), then the texts of a column
    // of their own. ANameReadsTrack: whether a name filter's condition reads tracks2.
    void AddTextConditions(TLikeFn ALike, const std::function<QString(const QString&)>& AFileNameLike,
                           bool ANameReadsTrack);
    // Puts AAllSource in place of the placeholder of a search over all libraries.
    void PlaceSource(QString& AQuery, const QString& AAllSource) const;
};

// "BETWEEN a AND b": the milliseconds of the second that a "m:ss" or seconds text names.
QString SecondRange(const QString& AText);

} // namespace SearchSql
