// The playlist view's search bar and header sort.

#include "mainwindow/fr_playlist.h"

#include "foundation/com_profile.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/uac.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Lists above this count build their sort keys and sort off the main thread.
constexpr int32_t KLargeSort = 5000;
// Runs of the worker a sort gets while the list keeps changing under it; then it sorts in place.
constexpr int KSortAttempts = 3;

// A text sort taken out of the list: its items and their texts as they were, and the order found.
struct TSortJob
{
    int Column = -1;
    int Direction = 1;
    std::vector<const TPlaylistItem*> Items;
    std::vector<QString> Texts;
    std::vector<size_t> Order;
};

} // namespace

void TPlaylistFr::ShowSearchPane()
{
    pnSearch->show();
    edSearch->clear();
    lbPlaylistSearch->clear();
    edSearch->setFocus();
}

void TPlaylistFr::HideSearchPane()
{
    pnSearch->hide();
    FSearchPos = -1;
}

void TPlaylistFr::SearchPlaylist(int AMode)
{
    lbPlaylistSearch->setText(QStringLiteral(" "));
    if (AMode == 0)
        FSearchPos = -1;
    const QString needle = edSearch->text().toLower();
    if (needle.isEmpty())
        return;
    const int step = AMode == 1 ? -1 : 1;
    const int begin = FSearchPos;
    int i = (AMode == 1 && FSearchPos == -1) ? FPlaylist->Count() - 1 : FSearchPos + step;
    TPlaylistSearchMatcher matcher(needle);
    const int count = FPlaylist->Count();
    constexpr int KAhead = 8;
    for (; i >= 0 && i < count; i += step) {
        if (const int far = i + 2 * KAhead * step; far >= 0 && far < count)
            TPlaylistSearchMatcher::PrefetchFields(*FPlaylist->GetPlaylistItem(far));
        if (const int near = i + KAhead * step; near >= 0 && near < count)
            TPlaylistSearchMatcher::PrefetchTexts(*FPlaylist->GetPlaylistItem(near));
        if (matcher.Matches(*FPlaylist->GetPlaylistItem(i))) {
            FSearchPos = i;
            ScrollIntoView(i, false);
            ClearSelection();
            SelectIndex(i, true);
            return;
        }
    }
    lbPlaylistSearch->setText(begin == -1 ? MsgStr(30) : MsgStr(4));
    FSearchPos = -1;
}

// --- Header sort ---------------------------------------------------------------------------------

void TPlaylistFr::HeaderClick(int AColumn, Qt::MouseButton AButton)
{
    const TProfileStd* p = MainProfile();
    if (!p || !p->AllowSort)
        return;
    if (AButton != Qt::LeftButton || AColumn == FSortColumn)
        FSortDirection = -FSortDirection;
    else {
        FSortColumn = AColumn;
        FSortDirection = 1;
    }
    if (FSortColumn >= 0 && FSortColumn < PlaylistColumnCount && !FSortQueued) {
        FSortQueued = true;
        // Runs once: a sort already done by a direct call is not done again.
        QTimer::singleShot(0, this, [this] {
            if (FSortQueued)
                DoSortPlaylist();
        });
    }
}

void TPlaylistFr::DoSortPlaylist()
{
    FSortQueued = false;
    ++FSortGeneration; // a sort still on its way is superseded
    FSortRunning = false;
    if (FSortColumn < 0)
        return;
    if (FPlaylist->Count() > KLargeSort && StartSortJob(1))
        return;
    SortInPlace();
}

void TPlaylistFr::SortInPlace()
{
    // Text columns: the order straight from the sort keys, compared by position.
    std::vector<size_t> order;
    if (PlaylistTextSortOrder(*FPlaylist, FSortColumn, FSortDirection < 0 ? -1 : 1, order)) {
        ApplySortOrder(order);
        return;
    }
    const QItemSelection selection = FLV->selectionModel()->selection();
    const int32_t focused = FocusedNode();
    if (selection.isEmpty() && focused < 0) { // nothing to follow
        FPlaylist->SortList(FSortColumn, FSortDirection, MakePlaylistComparer(*FPlaylist, FSortColumn));
        return;
    }
    std::unordered_map<const TPlaylistItem*, size_t> before;
    before.reserve(size_t(FPlaylist->Count()));
    for (int32_t i = 0; i < FPlaylist->Count(); ++i)
        before.emplace(FPlaylist->GetPlaylistItem(i), size_t(i));
    const int undo = FPlaylist->UndoCount();
    const int64_t stamp = FPlaylist->LastChanged();
    FPlaylist->SortList(FSortColumn, FSortDirection, MakePlaylistComparer(*FPlaylist, FSortColumn));
    if (FPlaylist->UndoCount() == undo && FPlaylist->LastChanged() == stamp)
        return;
    for (int32_t i = 0; i < FPlaylist->Count(); ++i)
        order.push_back(before.at(FPlaylist->GetPlaylistItem(i)));
    FollowItems(order, selection, focused);
}

bool TPlaylistFr::StartSortJob(int AAttempt)
{
    auto job = std::make_shared<TSortJob>();
    if (!PlaylistSortTexts(*FPlaylist, FSortColumn, job->Texts))
        return false;
    job->Column = FSortColumn;
    job->Direction = FSortDirection < 0 ? -1 : 1;
    job->Items.reserve(size_t(FPlaylist->Count()));
    for (int32_t i = 0; i < FPlaylist->Count(); ++i)
        job->Items.push_back(FPlaylist->GetPlaylistItem(i));
    FSortRunning = true;
    QPointer<TPlaylistFr> self(this);
    const int generation = FSortGeneration;
    // Not joined: it reads only its own copies of the texts; the view is reached on the main
    // thread through the guarded pointer, and a newer sort makes the answer void.
    std::thread([job, self, generation, AAttempt] {
        SortTextsOrder(job->Texts, job->Direction, job->Order);
        QueueToMainThread([job, self, generation, AAttempt] {
            if (!self || generation != self->FSortGeneration)
                return;
            self->FSortRunning = false;
            // The order holds only for the list it was found on; a change meanwhile (an
            // edit, a title that came in) sorts again over the list as it is now.
            if (PlaylistSortTextsUnchanged(*self->FPlaylist, job->Column, job->Items, job->Texts))
                self->ApplySortOrder(job->Order);
            else if (AAttempt >= KSortAttempts || !self->StartSortJob(AAttempt + 1))
                self->SortInPlace();
        });
    }).detach();
    return true;
}

void TPlaylistFr::ApplySortOrder(const std::vector<size_t>& AOrder)
{
    const QItemSelection selection = FLV->selectionModel()->selection();
    const int32_t focused = FocusedNode();
    const int undo = FPlaylist->UndoCount();
    const int64_t stamp = FPlaylist->LastChanged();
    if (FShowDuplicates)
        FDuplicates.Reordered(AOrder); // the marks are looked at again in the change notice
    FPlaylist->ApplyOrder(AOrder);
    if (FPlaylist->UndoCount() != undo || FPlaylist->LastChanged() != stamp)
        FollowItems(AOrder, selection, focused);
}

void TPlaylistFr::FollowItems(const std::vector<size_t>& AOrder, const QItemSelection& ASelection, int32_t AFocused)
{
    const size_t n = AOrder.size();
    if ((ASelection.isEmpty() && AFocused < 0) || size_t(FModel->rowCount()) != n)
        return;
    std::vector<int32_t> moved(n);
    for (size_t i = 0; i < n; ++i)
        moved[AOrder[i]] = int32_t(i);
    std::vector<bool> selected(n, false);
    for (const QItemSelectionRange& r : ASelection)
        for (int32_t row = std::max(r.top(), 0); row <= r.bottom() && size_t(row) < n; ++row)
            selected[size_t(moved[size_t(row)])] = true;
    QItemSelection rows;
    for (size_t i = 0; i < n;) {
        if (!selected[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end + 1 < n && selected[end + 1])
            ++end;
        rows.append(QItemSelectionRange(FModel->index(int(i), 0), FModel->index(int(end), 0)));
        i = end + 1;
    }
    QItemSelectionModel* model = FLV->selectionModel();
    if (AFocused >= 0 && size_t(AFocused) < n)
        model->setCurrentIndex(FModel->index(moved[size_t(AFocused)], 0), QItemSelectionModel::NoUpdate);
    model->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TPlaylistFr::ShowColumnEditor()
{
    if (!UAC::HasPerm(ucPlaylistLayout, true))
        return;
    if (PlaylistViewTools().ColumnEditor && PlaylistViewTools().ColumnEditor(this) && OnColumnsChange)
        OnColumnsChange(this);
}
