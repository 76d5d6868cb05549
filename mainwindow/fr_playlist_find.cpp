// The playlist view's search bar and header sort.

#include "mainwindow/fr_playlist.h"

#include "foundation/com_profile.h"
#include "foundation/qv_translate.h"
#include "foundation/uac.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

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
    if (FSortColumn < 0)
        return;
    // Text columns: the order straight from the sort keys, compared by position.
    std::vector<size_t> order;
    if (PlaylistTextSortOrder(*FPlaylist, FSortColumn, FSortDirection < 0 ? -1 : 1, order))
        FPlaylist->ApplyOrder(order);
    else
        FPlaylist->SortList(FSortColumn, FSortDirection, MakePlaylistComparer(*FPlaylist, FSortColumn));
}

void TPlaylistFr::ShowColumnEditor()
{
    if (!UAC::HasPerm(ucPlaylistLayout, true))
        return;
    if (PlaylistViewTools().ColumnEditor && PlaylistViewTools().ColumnEditor(this) && OnColumnsChange)
        OnColumnsChange(this);
}
