/*
 * Shows the titles of a playlist it owns in Qt's list widget and hands selection, focus and
 * scrolling requests on to that widget. A node is a row number, and row i stands for item i of the
 * playlist. Refill builds that match, so it has to run after the playlist's items change.
 * LoadFromPlaylist replaces the items from a file and refills the rows, while SetCurrentTrack goes
 * back from the selected rows to a playable item.
 */
#include "mainwindow/plmain_playlistfr.h"

#include "foundation/sv_report.h"

#include <QFileInfo>

TSkeletonPlaylistFr::TSkeletonPlaylistFr(QWidget* AParent) : QListWidget(AParent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

TSkeletonPlaylistFr::~TSkeletonPlaylistFr()
{
    // Detaches the playback while the playlist is still whole; FPlaylist is destroyed after this
    // body.
    FPlaylist.SetPlayback(nullptr);
}

int32_t TSkeletonPlaylistFr::SelectedCount() const
{
    return int32_t(selectedItems().size());
}

void TSkeletonPlaylistFr::ForEachSelected(const std::function<bool(int32_t)>& AProc) const
{
    for (QListWidgetItem* it : selectedItems())
        if (!AProc(row(it)))
            return;
}

void TSkeletonPlaylistFr::SelectNode(int32_t ANode)
{
    if (QListWidgetItem* it = item(ANode))
        it->setSelected(true);
}

void TSkeletonPlaylistFr::FocusNode(int32_t ANode)
{
    // NoUpdate moves the focus and leaves the selection alone.
    setCurrentRow(ANode, QItemSelectionModel::NoUpdate);
}

void TSkeletonPlaylistFr::ScrollIntoView(int32_t ANode, bool ACenter)
{
    if (QListWidgetItem* it = item(ANode))
        scrollToItem(it, ACenter ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
}

void TSkeletonPlaylistFr::SetCurrentTrack()
{
    if (!FPlaylist.Playback() || FPlaylist.Playback()->CurrentPlaylist() != &FPlaylist)
        return;
    for (QListWidgetItem* it : selectedItems()) {
        TPlaylistItem* item = NodeItem(row(it));
        if (item && item->Playable()) {
            FPlaylist.SetCurrentTrack(item);
            return;
        }
    }
}

bool TSkeletonPlaylistFr::LoadFromPlaylist(const QString& AFN, int, bool AReport, bool AShuffle, bool ADirectInput)
{
    if (AReport)
        LogEvent(QStringLiteral("Open playlist: ") + AFN, rtSystem);
    // Refused before ClearPlaylist, so the present tracks stay.
    if (ADirectInput)
        return false;
    FPlaylist.ClearPlaylist();
    TPlaylistAddParams params;
    params.Shuffle = AShuffle;
    const bool ok = FPlaylist.InsertTracks(AFN, params) >= 0;
    Refill();
    return ok;
}

void TSkeletonPlaylistFr::Refill()
{
    clear();
    for (int32_t i = 0; i < FPlaylist.Count(); ++i) {
        const TPlaylistItem* item = FPlaylist.GetPlaylistItem(i);
        addItem(item->TrackTitle.isEmpty() ? QFileInfo(item->FN).fileName() : item->TrackTitle);
    }
}
