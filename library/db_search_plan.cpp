// The library search's planner: the search's filters worked out once, the pieces
// both builders share, and the choice of the database's builder.
#include "library/db_search_plan.h"
#include "library/db_search_mysql.h"
#include "library/db_search_sqlite.h"

#include "platform/db/db.h"

namespace SearchSql {

// Turns a search's parameters into the parts that the database's builder assembles into one
// statement. TSearchPlan picks the source and notes which kinds of filter are set; the builder
// then gathers conditions in Where, through Add and AddTextConditions. The statement carries
// parameter names instead of search words, so BindSearchParams must afterwards run on it with the
// same parameters it was built from.
QString LibraryTable(int32_t AId)
{
    return QStringLiteral("library_%1").arg(AId);
}

// The whole trimmed text must be a number: "12a", an empty text or one too large for 64 bits gives
// ADefault.
int64_t TextToIntDef(const QString& AText, int64_t ADefault)
{
    bool ok = false;
    const int64_t v = AText.trimmed().toLongLong(&ok);
    return ok ? v : ADefault;
}

QStringList SplitLabels(const QString& ATagsString)
{
    // A label's place in this list is the number in its parameter's name, so the plan and
    // BindSearchParams both split here. Trimming also drops TABs at the ends, which would
    // otherwise give empty labels.
    const QString s = ATagsString.trimmed();
    return s.isEmpty() ? QStringList() : s.split(u'\t');
}

QString UnionOfLibraries(const QList<TLibraryListItem>& ALibs)
{
    QStringList parts;
    for (const TLibraryListItem& lib : ALibs)
        parts.append(QStringLiteral("SELECT track_id, fn FROM %1 ").arg(LibraryTable(lib.Id)));
    // UNION drops rows whose track id and file name both repeat. An empty list leaves bare
    // parentheses, which is no valid source.
    return QStringLiteral(" (") + parts.join(QStringLiteral(" UNION ")) + QStringLiteral(") ");
}

namespace {

// The search word as the phrase of a trigram match: lower-cased as the LIKE has it,
// quotes doubled.
QString TextSearchPhrase(const QString& AWord)
{
    QString w = AWord.toLower();
    return u'"' + w.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

} // namespace

void BindSearchParams(TDbStatement& AStatement, const TLibraryBuildQueryParams& AParams)
{
    const QStringList labels = SplitLabels(AParams.TagsString);
    // Going by the statement's own names lets a builder leave a filter out or use it in several
    // forms.
    for (const QString& name : AStatement.ParamNames()) {
        const QString key = name.toLower();
        // The last underscore parts a trigram's number from its field: "tri_title_2" gives "title"
        // and 2.
        const qsizetype sep = key.lastIndexOf(u'_');
        for (const TSearchTextField& f : SearchTextFields) {
            const QString& value = AParams.*f.Field;
            if (key == QLatin1String(f.Param))
                AStatement.Bind(name, DbEscapeLike(value.toLower()));
            if (key.startsWith(TextParamPrefix) && key.mid(TextParamPrefix.size()) == QLatin1String(f.Param))
                AStatement.Bind(name, TextSearchPhrase(value));
            if (key.startsWith(TrigramParamPrefix) &&
                key.mid(TrigramParamPrefix.size(), sep - TrigramParamPrefix.size()) == QLatin1String(f.Param))
                AStatement.Bind(name, MySqlTrigrams::Trigrams(value).value(key.mid(sep + 1).toInt()));
        }
        if (key == TextParamPrefix + QStringLiteral("labels")) {
            QStringList phrases;
            // Each label is copied, since replace changes it in place. Labels Rock and Live give
            // "Rock" AND "Live", so a track needs both.
            for (QString label : labels)
                phrases.append(u'"' + label.replace(u'"', QStringLiteral("\"\"")) + u'"');
            AStatement.Bind(name, phrases.join(QStringLiteral(" AND ")));
        }
        if (key.startsWith(LabelListParamPrefix)) {
            bool ok = false;
            const int n = key.mid(LabelListParamPrefix.size()).toInt(&ok);
            if (ok && n >= 0 && n < labels.size())
                AStatement.Bind(name, labels[n]);
        }
        if (key.startsWith(LabelParamPrefix)) {
            bool ok = false;
            const int n = key.mid(LabelParamPrefix.size()).toInt(&ok);
            // The label keeps its case here, unlike the search words above.
            if (ok && n >= 0 && n < labels.size())
                AStatement.Bind(name, DbEscapeLike(labels[n]));
        }
    }
}

// Db and Params are kept as references, so both must outlive the plan.
TSearchPlan::TSearchPlan(TdmSQLite& ADb, const TLibraryBuildQueryParams& AParams)
    : Db(ADb), Params(AParams), Labels(SplitLabels(AParams.TagsString))
{
    if (AParams.LibraryId == -2)
        Source = AllLibrariesPlaceholder;
    else if (AParams.LibraryId == -1)
        Source = DbQuoteIdentifier(AParams.TempTableName);
    else
        Source = LibraryTable(AParams.LibraryId);
    if (AParams.LibraryId == -2)
        ADb.LibraryGetList(Libs);
    // Words are not trimmed here, so a single space counts as a filter, while a label text of
    // blanks alone does not.
    TextFilter = !AParams.Artist.isEmpty() || !AParams.Title.isEmpty() || !AParams.ArtistTitle.isEmpty() ||
                 !AParams.Album.isEmpty() || !AParams.Year.isEmpty() || !AParams.Genre.isEmpty() ||
                 !AParams.Comment.isEmpty() || !AParams.Filename.isEmpty();
    LabelFilter = !Labels.isEmpty();
    NumberFilter = !AParams.BPM.isEmpty() || !AParams.Duration.isEmpty() || !AParams.Intro.isEmpty();
}

void TSearchPlan::Add(const QString& ACondition, bool ATags, bool ATrack)
{
    // The leading AND needs a condition before it, such as WHERE TRUE. A condition with an OR at
    // its top level must bring its own parentheses.
    Where += QStringLiteral(" AND ") + ACondition;
    ReadsTags = ReadsTags || ATags;
    ReadsTrack = ReadsTrack || ATrack;
}

void TSearchPlan::AddTextConditions(TLikeFn ALike, const std::function<QString(const QString&)>& AFileNameLike,
                                    bool ANameReadsTrack)
{
    // The file name counts only for tracks without artist and title.
    const QString bothEmpty = QStringLiteral("((`artist` = '') AND (`title` = '')");
    // bothEmpty leaves one parenthesis open, which the pattern closes after %3; the two must
    // change together.
    auto addName = [&](const QString& tagPart, const QString& param) {
        Add(QStringLiteral("( %1 OR %2 AND (%3)) )").arg(tagPart, bothEmpty, AFileNameLike(param)), true,
            ANameReadsTrack);
    };
    const QString artist = QStringLiteral("artist"), title = QStringLiteral("title");
    if (!Params.Artist.isEmpty())
        addName(ALike(artist, {}), artist);
    if (!Params.Title.isEmpty())
        addName(ALike(title, {}), title);
    if (!Params.ArtistTitle.isEmpty()) {
        const QString param = QStringLiteral("artisttitle");
        addName(QStringLiteral("%1 OR %2").arg(ALike(title, param), ALike(artist, param)), param);
    }
    // The order must match ShortTextColumns, which names the column by the same index.
    const QString* const texts[] = {&Params.Album, &Params.Year, &Params.Genre, &Params.Comment};
    for (size_t i = 0; i < std::size(texts); ++i)
        if (!texts[i]->isEmpty())
            Add(ALike(QLatin1String(ShortTextColumns[i]), {}), true, false);
}

void TSearchPlan::PlaceSource(QString& AQuery, const QString& AAllSource) const
{
    // Only the first placeholder is replaced, and only for a search over all libraries.
    const qsizetype at = AQuery.indexOf(AllLibrariesPlaceholder);
    if (Params.LibraryId == -2 && at >= 0)
        AQuery.replace(at, AllLibrariesPlaceholder.size(), AAllSource);
}

QString SecondRange(const QString& AText)
{
    // "1:30" gives BETWEEN 90000 AND 91000, both ends included.
    const int64_t s = ParseSearchSeconds(AText);
    return QStringLiteral("BETWEEN %1 AND %2").arg(s * 1000).arg(s * 1000 + 1000);
}

} // namespace SearchSql

void TLibraryBuildQueryParams::Init()
{
    // TempTableName is left as it was; the SQLite builder sets it before calling Init and relies
    // on that.
    LibraryId = -1;
    Artist.clear();
    Title.clear();
    ArtistTitle.clear();
    Album.clear();
    Genre.clear();
    Year.clear();
    Comment.clear();
    Duration.clear();
    Filename.clear();
    TagsString.clear();
    Intro.clear();
    BPM.clear();
    OrderBy.clear();
}

bool TLibraryBuildQueryParams::SortsByTitle() const
{
    // Only the bare column name counts, in any case: "title desc" gives false.
    return OrderBy.trimmed().compare(QLatin1String("title"), Qt::CaseInsensitive) == 0;
}

int64_t ParseSearchSeconds(const QString& AText)
{
    const qsizetype colon = AText.indexOf(u':');
    if (colon < 0)
        return SearchSql::TextToIntDef(AText, 0);
    // "3:05" gives 3 * 60 + 5 = 185. A part that is no number counts as 0, so "1:02:03" gives 60.
    return SearchSql::TextToIntDef(AText.left(colon), 0) * 60 + SearchSql::TextToIntDef(AText.mid(colon + 1), 0);
}

QString TdmSQLite::LibraryBuildQuery(const TLibraryBuildQueryParams& AParams)
{
    if (IsMySql())
        return TMySqlSearchBuilder(*this, AParams).Build();
    // The null pointer asks for the statement itself; SortWalkPays passes a string to get only the
    // conditions.
    return TSqliteSearchBuilder(*this, AParams).Build(nullptr);
}
