// The playlist view's model: rows kept in step with the playlist, cells computed when asked.

#include "mainwindow/fr_playlist.h"

#include <QItemSelectionModel>

TPlaylistViewModel::TPlaylistViewModel(TPlaylistFr* AFrame, QObject* AParent)
    : QAbstractTableModel(AParent), FFrame(AFrame)
{
    for (int c = 0; c < PlaylistColumnCount; ++c)
        FCaptions[c] = QString::fromUtf8(PlaylistColumnDef(c).Caption);
}

int TPlaylistViewModel::rowCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : FCount;
}

int TPlaylistViewModel::columnCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : PlaylistColumnCount;
}

QVariant TPlaylistViewModel::data(const QModelIndex& AIndex, int ARole) const
{
    const TPlaylist* pl = FFrame->Playlist();
    if (!AIndex.isValid() || AIndex.row() >= pl->Count())
        return {};
    switch (ARole) {
    case Qt::DisplayRole:
        return PlaylistCellText(*pl, AIndex.row(), AIndex.column(), FFrame->CellContext());
    case Qt::ToolTipRole:
        return PlaylistCellHint(*pl, AIndex.row(), AIndex.column(), FFrame->CellContext());
    default:
        return {};
    }
}

QVariant TPlaylistViewModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation == Qt::Horizontal && ARole == Qt::DisplayRole && ASection >= 0 && ASection < PlaylistColumnCount)
        return FCaptions[ASection];
    return {};
}

Qt::ItemFlags TPlaylistViewModel::flags(const QModelIndex& AIndex) const
{
    // Rows never have children: the tree's layout of every row after a change then asks
    // no persistent-index table whether a row is expanded.
    return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                            : Qt::ItemIsDropEnabled;
}

void TPlaylistViewModel::SetCaption(int AColumn, const QString& ACaption)
{
    if (AColumn < 0 || AColumn >= PlaylistColumnCount || FCaptions[AColumn] == ACaption)
        return;
    FCaptions[AColumn] = ACaption;
    emit headerDataChanged(Qt::Horizontal, AColumn, AColumn);
}

void TPlaylistViewModel::Rebuild(int32_t ACount, bool AForce)
{
    const bool countChanged = ACount != FRebuiltCount;
    FRebuiltCount = ACount;
    if (ACount == FCount && !AForce) {
        // Rows are computed when painted: the same count needs only a repaint, which
        // keeps the scroll position (no per-index work for 100k rows). The row notices
        // brought the count here; the selection goes as at a reset (no signals either).
        if (countChanged)
            FFrame->Tree()->selectionModel()->reset();
        FFrame->Tree()->viewport()->update();
        return;
    }
    beginResetModel();
    FCount = ACount;
    endResetModel();
}

void TPlaylistViewModel::RowsInserted(int32_t APos, int32_t ACount)
{
    if (ACount <= 0 || APos < 0 || APos > FCount || FCount + ACount != FFrame->Playlist()->Count())
        return;
    beginInsertRows({}, APos, APos + ACount - 1);
    FCount += ACount;
    endInsertRows();
}

void TPlaylistViewModel::RowsRemoved(int32_t APos, int32_t ACount)
{
    if (ACount <= 0 || APos < 0 || APos + ACount > FCount || FCount - ACount != FFrame->Playlist()->Count())
        return;
    beginRemoveRows({}, APos, APos + ACount - 1);
    FCount -= ACount;
    endRemoveRows();
}

void TPlaylistViewModel::RowsChanged(int32_t AFirst, int32_t ALast)
{
    AFirst = std::max(AFirst, 0);
    ALast = std::min(ALast, FCount - 1);
    if (AFirst <= ALast)
        emit dataChanged(index(AFirst, 0), index(ALast, PlaylistColumnCount - 1));
}
