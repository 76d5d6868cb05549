#pragma once

// The library search pane's result: its columns, the texts of a row's cells and the
// result tree's model. Main thread only.
#include "foundation/basetype.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Columns of the result tree.
enum TSearchColumn : int {
    scArtist,
    scTitle,
    scDuration,
    scFilename,
    scPlaycount,
    scLastPlayed,
    scYear,
    scGenre,
    scAlbum,
    scComment,
    scIntro,
    scOutro,
    scPrelisten,
    scBPM,
    SearchColumnCount
};
constexpr int SearchFieldCount = 11;
constexpr int SearchResultLimit = 1000;

// The texts of a result row's cells.
QString SearchDurationText(const TPlaylistEntry& T); // the cue-adjusted length
QString SearchIntroOutroText(int32_t AMs);           // empty below 0
int SearchSortColumnOfField(int32_t AField);         // -1 for none
QString SearchOrderByExpression(int ACol);           // empty for none
// A result column's width at first (0: the header's default) and whether it shows then.
int SearchColumnWidth(int ACol);
bool SearchColumnVisible(int ACol);

// One row of the result.
struct TSearchRow
{
    int64_t TrackId = 0;
    QString FN;
    std::optional<TPlaylistEntry> T; // until the loader has read it
    bool NamedFromFile = false;
    bool Requested = false;
};

// The result tree's model: up to 1000 rows. Row details are asked for when a row is
// first shown.
class TSearchResultModel : public QAbstractTableModel
{
public:
    explicit TSearchResultModel(QObject* AParent);

    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& AIndexes) const override;

    void SetRows(const QList<TLibraryTrack>& ATracks);
    void Clear();
    struct TLoadedRow
    {
        int32_t Gen = 0; // the result it was asked for
        int Row = 0;
        TPlaylistEntry T;
        bool NamedFromFile = false;
    };
    // Loaded rows, taken in one go with one change notice; rows of an older result are dropped.
    void RowsLoaded(const QList<TLoadedRow>& ARows);
    const TSearchRow& Row(int ARow) const { return FRows[ARow]; }
    int32_t Gen() const { return FGen; }
    void SetHeaders(const QStringList& AHeaders);
    QStringList Headers() const { return FHeaders; }
    void SetBaseColor(TColor AColor);
    // Holds the current result's number for the row loader, which skips older rows.
    void SetSharedGen(std::shared_ptr<std::atomic<int32_t>> AGen) { FSharedGen = std::move(AGen); }

    // Asked with (result number, row, track id, file) the first time a row is shown.
    std::function<void(int32_t AGen, int ARow, int64_t ATrackId, const QString& AFN)> OnNeedRow;

private:
    QList<TSearchRow> FRows;
    QStringList FHeaders;
    int32_t FGen = 0;
    std::shared_ptr<std::atomic<int32_t>> FSharedGen;
    TColor FBase = 0xFFFFFF;
    TColor FEven = 0xFFFFFF;
};
