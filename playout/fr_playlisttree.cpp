#include "playout/fr_playlisttree.h"

#include "foundation/com_collections.h"
#include "foundation/sv_utils.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QVBoxLayout>

class TPlaylistTreeModel : public QAbstractTableModel
{
public:
    explicit TPlaylistTreeModel(TPlaylist* APlaylist, QObject* AParent)
        : QAbstractTableModel(AParent), FPlaylist(APlaylist)
    {
    }
    int rowCount(const QModelIndex& AParent) const override { return AParent.isValid() ? 0 : FPlaylist->Count(); }
    int columnCount(const QModelIndex&) const override { return 4; }
    QVariant data(const QModelIndex& AIndex, int ARole) const override
    {
        if (ARole != Qt::DisplayRole || AIndex.row() >= FPlaylist->Count())
            return {};
        const TPlaylistItem* item = FPlaylist->GetPlaylistItem(AIndex.row());
        switch (AIndex.column()) {
        case 0:
            return AIndex.row() + 1;
        case 1:
            return item->TrackTitle.isEmpty() ? ExtractFileTitle(item->FN) : item->TrackTitle;
        case 2: {
            const int64_t ms = item->GetDuration();
            return ms > 0 ? QStringLiteral("%1:%2").arg(ms / 60000).arg(ms / 1000 % 60, 2, 10, QChar('0')) : QString();
        }
        default:
            return item->FN;
        }
    }
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override
    {
        static const char* const names[] = {"#", "Title", "Duration", "File"};
        if (AOrientation == Qt::Horizontal && ARole == Qt::DisplayRole && ASection >= 0 && ASection < 4)
            return QString::fromLatin1(names[ASection]);
        return {};
    }
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    TPlaylist* FPlaylist;
};

TPlaylistTreeFr::TPlaylistTreeFr(QWidget* AParent) : QWidget(AParent), FPlaylist(std::make_unique<TPlaylist>())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FTree = new QTreeView(this);
    FTree->setRootIsDecorated(false);
    FTree->setUniformRowHeights(true);
    FTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    FModel = new TPlaylistTreeModel(FPlaylist.get(), this);
    FTree->setModel(FModel);
    FTree->header()->setStretchLastSection(true);
    FTree->setColumnWidth(0, 36);
    FTree->setColumnWidth(1, 220);
    layout->addWidget(FTree);
    FPlaylist->OnPlaylistChange = [this] { Refresh(); };
    FPlaylist->OnPlaylistUpdated = [this] { FTree->viewport()->update(); };
    connect(FTree, &QTreeView::doubleClicked, this, [this] {
        if (OnTreeDblClick)
            OnTreeDblClick(this);
    });
    connect(FTree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (OnSelectionChange)
            OnSelectionChange(this);
    });
}

TPlaylistTreeFr::~TPlaylistTreeFr()
{
    FPlaylist->OnPlaylistChange = nullptr;
    FPlaylist->OnPlaylistUpdated = nullptr;
    // The controller must not keep a playlist that goes with the frame.
    if (TPlayback* c = Controller(); c && c->CurrentPlaylist() == FPlaylist.get())
        c->ResetPlaylists();
    FPlaylist->SetPlayback(nullptr);
}

void TPlaylistTreeFr::Refresh()
{
    FModel->Reset();
}

int32_t TPlaylistTreeFr::FocusedNode() const
{
    const QModelIndex i = FTree->selectionModel()->currentIndex();
    return i.isValid() ? i.row() : -1;
}

int32_t TPlaylistTreeFr::SelectedCount() const
{
    return int32_t(FTree->selectionModel()->selectedRows().size());
}

void TPlaylistTreeFr::ForEachSelected(const std::function<bool(int32_t)>& AProc) const
{
    // Selection order is the order rows were added to the selection.
    QList<int32_t> rows;
    for (const QItemSelectionRange& r : FTree->selectionModel()->selection())
        for (int row = r.top(); row <= r.bottom(); ++row)
            if (!rows.contains(row))
                rows.append(row);
    for (int32_t row : rows)
        if (!AProc(row))
            return;
}

void TPlaylistTreeFr::ClearSelection()
{
    FTree->selectionModel()->clearSelection();
}

void TPlaylistTreeFr::SelectNode(int32_t ANode)
{
    if (ANode >= 0 && ANode < FPlaylist->Count())
        FTree->selectionModel()->select(FModel->index(ANode, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TPlaylistTreeFr::FocusNode(int32_t ANode)
{
    if (ANode >= 0 && ANode < FPlaylist->Count())
        FTree->selectionModel()->setCurrentIndex(FModel->index(ANode, 0), QItemSelectionModel::NoUpdate);
}

void TPlaylistTreeFr::ScrollIntoView(int32_t ANode, bool ACenter)
{
    if (ANode >= 0 && ANode < FPlaylist->Count())
        FTree->scrollTo(FModel->index(ANode, 0),
                        ACenter ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
}

void TPlaylistTreeFr::SetCurrentTrack()
{
    IPlaylistPlayback* p = FPlaylist->Playback();
    if (!p || p->CurrentPlaylist() != FPlaylist.get())
        return;
    TPlaylistItem* chosen = nullptr;
    ForEachSelected([&](int32_t ANode) {
        TPlaylistItem* item = NodeItem(ANode);
        if (item && item->Playable()) {
            chosen = item;
            return false;
        }
        return true;
    });
    if (chosen)
        FPlaylist->SetCurrentTrack(chosen);
}

bool TPlaylistTreeFr::LoadFromPlaylist(const QString& AFN, int, bool, bool AShuffle, bool ADirectInput)
{
    FPlaylist->ClearPlaylist();
    TPlaylistAddParams params;
    params.Shuffle = AShuffle;
    params.PlaylistDirectInput = ADirectInput;
    return FPlaylist->InsertTracks(AFN, params) >= 0;
}

void TPlaylistTreeFr::SaveColumns(TMyColumns* ACols) const
{
    SaveTreeColumns(FTree, ACols);
}

void TPlaylistTreeFr::RestoreColumns(TMyColumns* ACols)
{
    RestoreTreeColumns(FTree, ACols);
}

int32_t TPlaylistTreeFr::ColumnCount() const
{
    return FModel->columnCount({});
}

void TPlaylistTreeFr::SetColumnVisible(int32_t AColumn, bool AVisible)
{
    FTree->setColumnHidden(AColumn, !AVisible);
}

namespace {
TPlaylistFrameFactory& Factory()
{
    static TPlaylistFrameFactory f;
    return f;
}
} // namespace

void SetPlaylistFrameFactory(TPlaylistFrameFactory AFactory)
{
    Factory() = std::move(AFactory);
}

TPlaylistFrameBase* CreatePlaylistFrame(QWidget* AParent)
{
    if (Factory())
        return Factory()(AParent);
    return new TPlaylistTreeFr(AParent);
}

QWidget* PlaylistFrameWidget(TPlaylistFrameBase* AFrame)
{
    return dynamic_cast<QWidget*>(AFrame);
}
