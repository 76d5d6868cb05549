#include "library/fr_search_model.h"

#include "controls/dm_common.h"
#include "controls/qv_gdipcolor.h"
#include "foundation/qv_utils.h"

#include <QFileInfo>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>

#include <algorithm>

namespace {

const int KFieldSortColumn[SearchFieldCount] = {scTitle,    scTitle,    scAlbum, scYear,  scGenre, scComment,
                                                scDuration, scFilename, scTitle, scIntro, scBPM};

struct TColumnDef
{
    const char* Header;
    int Width; // 0: the header's default
    bool Visible;
    const char* OrderBy;
};
const TColumnDef KColumns[SearchColumnCount] = {
    {"Artist", 120, true, "artist"},
    {"Title", 120, true, "title"},
    {"Duration", 0, true, "len2"},
    {"Filename", 100, false, "`T`.`fn`"},
    {"Playcount", 30, true, "playcount"},
    {"Last Played", 60, true, "lastplayed"},
    {"Year", 0, true, "year"},
    {"Genre", 0, true, "genre"},
    {"Album", 120, true, "album"},
    {"Comment", 120, true, "comment"},
    {"Intro", 0, false, "intro"},
    {"Outro", 0, false, "outro"},
    {"Prelisten", 0, true, ""},
    {"BPM", 0, true, "bpm"},
};

QString MsText(int64_t AMs)
{
    const int64_t s = AMs / 1000;
    if (s >= 3600)
        return QString::asprintf("%d:%.2d:%.2d", int(s / 3600), int(s / 60 % 60), int(s % 60));
    return QString::asprintf("%.2d:%.2d", int(s / 60), int(s % 60));
}

const QString KNoTime = QStringLiteral("\u2013\u2013:\u2013\u2013");

} // namespace

// --- Row texts -------------------------------------------------------------------------

QString SearchDurationText(const TPlaylistEntry& T)
{
    const int64_t end = T.CueOut < 0 ? T.Duration : T.CueOut;
    const int64_t len = end - (T.CueIn < 0 ? 0 : T.CueIn);
    return len <= 0 ? KNoTime : MsText(len);
}

QString SearchIntroOutroText(int32_t AMs)
{
    if (AMs < 0)
        return {};
    return AMs == 0 ? KNoTime : MsText(AMs);
}

int SearchSortColumnOfField(int32_t AField)
{
    return AField >= 0 && AField < SearchFieldCount ? KFieldSortColumn[AField] : -1;
}

QString SearchOrderByExpression(int ACol)
{
    return ACol >= 0 && ACol < SearchColumnCount ? QString::fromLatin1(KColumns[ACol].OrderBy) : QString();
}

int SearchColumnWidth(int ACol)
{
    return ACol >= 0 && ACol < SearchColumnCount ? KColumns[ACol].Width : 0;
}

bool SearchColumnVisible(int ACol)
{
    return ACol >= 0 && ACol < SearchColumnCount && KColumns[ACol].Visible;
}

// --- TSearchResultModel -------------------------------------------------------------

TSearchResultModel::TSearchResultModel(QObject* AParent) : QAbstractTableModel(AParent)
{
    for (const TColumnDef& c : KColumns)
        FHeaders.append(QString::fromLatin1(c.Header));
}

int TSearchResultModel::rowCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : int(FRows.size());
}

int TSearchResultModel::columnCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : SearchColumnCount;
}

QVariant TSearchResultModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid() || AIndex.row() >= FRows.size())
        return {};
    const TSearchRow& row = FRows[AIndex.row()];
    const int col = AIndex.column();
    if (ARole == Qt::BackgroundRole)
        return GdipColor(AIndex.row() % 2 == 0 ? FEven : FBase);
    if (ARole == Qt::DecorationRole && col == scPrelisten) {
        static const QPixmap pic = QPixmap::fromImage(TdmCommon::ResourceImage(QStringLiteral("right")))
                                       .scaled(14, 14, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return pic;
    }
    if (ARole != Qt::DisplayRole && ARole != Qt::ToolTipRole)
        return {};
    if (!row.T) {
        if (!row.Requested && OnNeedRow) {
            const_cast<TSearchRow&>(row).Requested = true;
            OnNeedRow(FGen, AIndex.row(), row.TrackId, row.FN);
        }
        if (ARole == Qt::DisplayRole && (col == scTitle || col == scFilename))
            return col == scTitle ? QFileInfo(row.FN).fileName() : row.FN;
        return {};
    }
    const TPlaylistEntry& t = *row.T;
    if (ARole == Qt::ToolTipRole)
        return col == scLastPlayed ? QVariant(t.LastPlayedHistory.trimmed()) : QVariant();
    switch (col) {
    case scArtist:
        return t.Artist;
    case scTitle:
        return t.Title;
    case scDuration:
        return SearchDurationText(t);
    case scFilename:
        return row.FN;
    case scPlaycount:
        return t.PlayCount;
    case scLastPlayed:
        return IsoDateTimeToDisplay(t.DateLastPlayed);
    case scYear:
        return t.Year;
    case scGenre:
        return t.Genre;
    case scAlbum:
        return t.Album;
    case scComment:
        return t.Comment;
    case scIntro:
        return SearchIntroOutroText(t.Intro);
    case scOutro:
        return SearchIntroOutroText(t.Outro);
    case scBPM:
        return t.BPM;
    default:
        return {};
    }
}

QVariant TSearchResultModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation == Qt::Horizontal && ARole == Qt::DisplayRole && ASection >= 0 && ASection < FHeaders.size())
        return FHeaders[ASection];
    return {};
}

Qt::ItemFlags TSearchResultModel::flags(const QModelIndex& AIndex) const
{
    return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QStringList TSearchResultModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData* TSearchResultModel::mimeData(const QModelIndexList& AIndexes) const
{
    QList<int> rows;
    for (const QModelIndex& i : AIndexes)
        if (!rows.contains(i.row()))
            rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    QList<QUrl> urls;
    for (int r : rows)
        urls.append(QUrl::fromLocalFile(FRows[r].FN));
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

void TSearchResultModel::SetRows(const QList<TLibraryTrack>& ATracks)
{
    beginResetModel();
    ++FGen;
    if (FSharedGen)
        FSharedGen->store(FGen); // before the view asks for the new rows

    FRows.clear();
    FRows.reserve(ATracks.size());
    for (const TLibraryTrack& t : ATracks) {
        TSearchRow row;
        row.TrackId = t.TrackId;
        row.FN = t.FN;
        FRows.append(std::move(row));
    }
    endResetModel();
}

void TSearchResultModel::Clear()
{
    SetRows({});
}

void TSearchResultModel::RowsLoaded(const QList<TLoadedRow>& ARows)
{
    int first = -1, last = -1;
    for (const TLoadedRow& r : ARows) {
        if (r.Gen != FGen || r.Row < 0 || r.Row >= FRows.size())
            continue;
        FRows[r.Row].T = r.T;
        FRows[r.Row].NamedFromFile = r.NamedFromFile;
        first = first < 0 ? r.Row : std::min(first, r.Row);
        last = std::max(last, r.Row);
    }
    if (first >= 0)
        emit dataChanged(index(first, 0), index(last, SearchColumnCount - 1));
}

void TSearchResultModel::SetHeaders(const QStringList& AHeaders)
{
    FHeaders = AHeaders;
    emit headerDataChanged(Qt::Horizontal, 0, SearchColumnCount - 1);
}

void TSearchResultModel::SetBaseColor(TColor AColor)
{
    FBase = ColorToRGB(AColor);
    FEven = ChangeColorBrightness(FBase, ColorLuminance(FBase) < 100 ? 0.7 : -0.08);
    if (!FRows.isEmpty())
        emit dataChanged(index(0, 0), index(int(FRows.size()) - 1, SearchColumnCount - 1), {Qt::BackgroundRole});
}
