// The playlist view's commands: the row menu and its state rules, the clipboard of
// cloned items, insertion, rating and file type, rename, queueing, pre-listen, start
// times, and dragging and dropping rows and files.

#include "mainwindow/fr_playlist.h"

#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/frm_rename.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_mainmessages.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_m3u.h"
#include "foundation/uac.h"
#include "library/db_sqlite.h"
#include "library/db_sqlite_tracks.h"
#include "library/sv_taglist.h"
#include "library/tagedit.h"
#include "mainwindow/frm_setstarttime.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_queue.h"
#include "playout/frm_itemeditors.h"
#include "playout/frm_prelisten.h"

#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QWidgetAction>

#include <memory>
#include <vector>

// Carries out the playlist view's commands on the rows of FPlaylist. The menu is built once, and
// its states are set again from the focused row when the menu pops up. Edits check the permission,
// take an undo step, change rows inside a BeginUpdate/EndUpdate pair and then pick the selection.
// Cut and copy fill a clipboard shared by the playlist views, and paste inserts clones of it.
// Files from drops are first reduced to a list of entries, which one insertion routine then
// places, expanding folders on the way. Position -1 stands for the end of the list throughout.
TFolderSearchFn PlaylistFolderSearchFn();
HWND PlaylistViewMainWindow();

namespace {

// The process-wide clipboard of cloned items, in playlist order.
std::vector<std::unique_ptr<TPlaylistItem>>& Clipboard()
{
    // A function-local static is built on first use, so no view depends on initialisation order.
    // The vector owns its clones, which therefore do not depend on the rows or the list they came
    // from.
    static std::vector<std::unique_ptr<TPlaylistItem>> items;
    return items;
}

// The object name is the action's key: MenuAction finds it again by that name. The shortcut
// context limits a key to the focused widget the action was added to and its children, which is
// why BuildMenu also adds the actions to the list.
QAction* AddItem(QMenu* AMenu, const QString& AName, const QString& ACaption, const QKeySequence& AKey = {})
{
    QAction* a = AMenu->addAction(ACaption);
    a->setObjectName(AName);
    if (!AKey.isEmpty()) {
        a->setShortcut(AKey);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    return a;
}

// A plain file entry: not special and not a track list.
bool IsPlainItem(const QString& AText)
{
    return !IsSpecialItem(AText);
}

} // namespace

bool TPlaylistFr::PlaylistClipboardEmpty()
{
    return Clipboard().empty();
}

int TPlaylistFr::PlaylistClipboardCount()
{
    return int(Clipboard().size());
}

// Null for an index outside the clipboard. The clipboard keeps ownership, so the pointer must not
// be held past the next Cut or EditCopy, since both clear it.
const TPlaylistItem* TPlaylistFr::PlaylistClipboardItem(int AIndex)
{
    return AIndex >= 0 && AIndex < int(Clipboard().size()) ? Clipboard()[size_t(AIndex)].get() : nullptr;
}

// Searches the submenus too, as findChild is recursive. The result is null for an unknown name,
// and most callers use it unchecked, so a renamed action has to be renamed in the state rules as
// well.
QAction* TPlaylistFr::MenuAction(const QString& AName) const
{
    return PlaylistMenu->findChild<QAction*>(AName);
}

// The edit commands ask with true as HasPerm's second argument; the drag and drop handlers call
// HasPerm themselves with false.
bool TPlaylistFr::NeedPerm(int APerm)
{
    return UAC::HasPerm(TUACPerm(APerm), true);
}

// --- The menu -------------------------------------------------------------------------------------

void TPlaylistFr::BuildMenu()
{
    PlaylistMenu = new QMenu(this);
    PlaylistMenu->setObjectName(QStringLiteral("PlaylistMenu"));
    QMenu* m = PlaylistMenu;
    connect(AddItem(m, "miCut", "Cut"), &QAction::triggered, this, [this] { Cut(); });
    connect(AddItem(m, "miCopy", "Copy"), &QAction::triggered, this, [this] { EditCopy(); });
    connect(AddItem(m, "miPaste", "Paste"), &QAction::triggered, this, [this] { Paste(); });
    QMenu* moveTo = m->addMenu(QStringLiteral("Move to"));
    moveTo->setObjectName(QStringLiteral("miMoveTo"));
    // The submenu and the action that opens it are two objects. The action gets its own name with
    // "Item" appended, because MenuAction looks for QAction objects only and would not find the
    // QMenu.
    moveTo->menuAction()->setObjectName(QStringLiteral("miMoveToItem"));
    QMenu* copyTo = m->addMenu(QStringLiteral("Copy to"));
    copyTo->setObjectName(QStringLiteral("miCopyTo"));
    copyTo->menuAction()->setObjectName(QStringLiteral("miCopyToItem"));
    m->addSeparator();
    connect(AddItem(m, "miDelete", "Delete"), &QAction::triggered, this, [this] { DeleteSelected(); });
    connect(AddItem(m, "miDeleteAll", "Delete all"), &QAction::triggered, this, [this] { DeleteAll(); });
    m->addSeparator();
    connect(AddItem(m, "miStartTime", "Calculate start time..."), &QAction::triggered, this,
            [this] { CalculateStartTime(); });
    connect(AddItem(m, "miPrelisten", "Prelisten", QKeySequence(Qt::ALT | Qt::Key_R)), &QAction::triggered, this,
            [this] { ClickPrelisten(); });
    m->addSeparator();
    connect(AddItem(m, "miCuebench", "Cuebench...", QKeySequence(Qt::ALT | Qt::Key_1)), &QAction::triggered, this,
            [this] { ClickCuebench(); });
    connect(AddItem(m, "miSegue", "Segue Editor", QKeySequence(Qt::ALT | Qt::Key_2)), &QAction::triggered, this,
            [this] {
                // The editors are optional hooks, so an unset one makes the command do nothing.
                // The number tells the hook which of the two segue commands was chosen.
                if (PlaylistViewTools().SegueEditor)
                    PlaylistViewTools().SegueEditor(this, 2);
            });
    connect(AddItem(m, "miSegue3", "Segue Editor 3", QKeySequence(Qt::ALT | Qt::Key_3)), &QAction::triggered, this,
            [this] {
                if (PlaylistViewTools().SegueEditor)
                    PlaylistViewTools().SegueEditor(this, 3);
            });
    connect(AddItem(m, "miRemoveCrossfade", "Remove Custom Crossfade"), &QAction::triggered, this,
            [this] { RemoveCustomCrossfade(); });
    m->addSeparator();
    connect(AddItem(m, "miExpand", "Expand playlist"), &QAction::triggered, this, [this] { ExpandPlaylist(); });
    QMenu* tools = m->addMenu(QStringLiteral("Tools"));
    tools->setObjectName(QStringLiteral("miTools"));
    tools->menuAction()->setObjectName(QStringLiteral("miToolsItem"));
    // The rating marks and file types are filled in when this submenu opens, not with the parent
    // menu, so the file is read for its rating only when Tools is really opened.
    connect(tools, &QMenu::aboutToShow, this, [this] { ToolsMenuPopup(); });
    connect(AddItem(tools, "miRename", "Rename file...", QKeySequence(Qt::ALT | Qt::Key_4)), &QAction::triggered,
            this, [this] { RenameFile(); });
    tools->addSeparator();
    connect(AddItem(tools, "miConvert", "Convert file..."), &QAction::triggered, this, [this] {
        if (PlaylistViewTools().ConvertFile)
            PlaylistViewTools().ConvertFile(this);
    });
    connect(AddItem(tools, "miOpenLocation", "Open File Location"), &QAction::triggered, this,
            [this] { OpenFileLocation(); });
    tools->addSeparator();
    QMenu* rating = tools->addMenu(QStringLiteral("Set Rating"));
    rating->setObjectName(QStringLiteral("miSetRating"));
    rating->menuAction()->setObjectName(QStringLiteral("miSetRatingItem"));
    auto* group = new QActionGroup(rating);
    for (int r = 0; r <= 10; ++r) {
        QAction* a = AddItem(rating, QStringLiteral("miRating%1").arg(r),
                             r == 0 ? QStringLiteral("Not set") : QString::number(r));
        a->setCheckable(true);
        // Each action captures its own r by value. Rating 0 is the "Not set" entry, set apart from
        // 1 to 10 by the separator added after it.
        a->setData(r);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, r] { SetRatingSelected(r); });
        if (r == 0)
            rating->addSeparator();
    }
    QMenu* fileType = tools->addMenu(QStringLiteral("Set File Type"));
    fileType->setObjectName(QStringLiteral("miSetFileType"));
    fileType->menuAction()->setObjectName(QStringLiteral("miSetFileTypeItem"));
    m->addSeparator();
    connect(AddItem(m, "miUnderPlaying", "Move under playing track"), &QAction::triggered, this, [] {});
    connect(AddItem(m, "miAddStop", "Add \"stop\" command"), &QAction::triggered, this, [this] { AddStopCommand(); });
    m->addSeparator();
    connect(AddItem(m, "miQueueAdd", "Add to playback queue", QKeySequence(Qt::Key_Q)), &QAction::triggered, this,
            [this] { AddToQueue(); });
    connect(AddItem(m, "miQueueRemove", "Remove from playback queue", QKeySequence(Qt::ALT | Qt::Key_Q)),
            &QAction::triggered, this, [this] { RemoveFromQueue(); });
    // The shortcuts work while the list has the focus.
    FLV->addActions(m->actions());
    // The rename action sits in the Tools submenu, so the top-level actions added above do not
    // include it. Without this line its shortcut would not work from the list.
    FLV->addAction(MenuAction("miRename"));
}

void TPlaylistFr::PlaylistMenuPopup()
{
    // The states follow the focused row, while many of the commands act on the first selected row
    // or on the whole selection. The range check covers an empty list and a focus index past its
    // end.
    const int32_t focused = FocusedNode();
    const TPlaylistItem* item = focused >= 0 && focused < FPlaylist->Count() ? FPlaylist->GetPlaylistItem(focused) : nullptr;
    const QString t = item ? item->FN : QString();
    TPlayback* c = LiveController();
    // Hidden only while the controller is on this very list and expected to play; the controller
    // playing another list does not hide it.
    MenuAction("miStartTime")->setVisible(!(c && c->CurrentPlaylist() == FPlaylist.get() && c->ExpectedPlaying()));
    const bool plain = item && IsPlainItem(t) && item->Playable();
    if (item) {
        MenuAction("miExpand")->setVisible(IsM3UPlaylist(t));
        // The hook is tested as a bool so that a command without its tool is greyed out rather
        // than silently doing nothing.
        MenuAction("miCuebench")->setEnabled((plain || IsTrackListItem(t)) && bool(PlaylistViewTools().Cuebench));
        MenuAction("miConvert")->setEnabled(!IsSpecialItem(t) && bool(PlaylistViewTools().ConvertFile));
        const bool prelisten = item->Playable() &&
                               ((IsPlainItem(t) && !IsVideoFile(t)) || IsTrackListItem(t) || IsURL(t) ||
                                IsLineInput(t) || IsTtsItem(t) || IsDtmfItem(t) || IsTeaserItem(t) ||
                                IsTimeAnnouncementItem(t));
        MenuAction("miPrelisten")->setEnabled(prelisten);
        // Rows beneath the focused one. With 5 rows and row 3 focused this is 5 - 1 - 3 = 1,
        // enough for the two-track segue editor but not for the three-track one, which needs 2.
        const int below = FPlaylist->Count() - 1 - focused;
        const bool segue = bool(PlaylistViewTools().SegueEditor);
        MenuAction("miSegue")->setEnabled(segue && plain && below >= 1);
        MenuAction("miSegue3")->setEnabled(segue && plain && below >= 2);
        // -1 marks an unset cue, fade or mix value, so 0 already counts as custom; for the level
        // it is 0 that means unset. With several rows selected the command is shown without
        // looking at their values. RemoveCustomCrossfade writes exactly these unset values back.
        MenuAction("miRemoveCrossfade")
            ->setVisible(SelectedCount() > 1 || item->FadeIn >= 0 || item->FadeOut >= 0 || item->CueIn >= 0 ||
                         item->CueOut >= 0 || item->Mix >= 0 || item->Level != 0);
        MenuAction("miQueueAdd")->setEnabled(item->Playable());
        const TPlaybackQueue* q = c ? c->PlaybackQueue() : nullptr;
        MenuAction("miQueueRemove")->setVisible(q && q->Queued(FPlaylist.get(), item));
    } else {
        // Without a focused item each state has to be set explicitly, or the menu would keep what
        // the previously focused row left behind.
        MenuAction("miExpand")->setVisible(false);
        for (const char* n : {"miConvert", "miCuebench", "miPrelisten", "miSegue", "miSegue3", "miQueueAdd"})
            MenuAction(n)->setEnabled(false);
        MenuAction("miRemoveCrossfade")->setVisible(false);
        MenuAction("miQueueRemove")->setVisible(false);
    }
    MenuAction("miOpenLocation")->setEnabled(item && (IsPlainItem(t) || IsTrackListItem(t)));
    // A track list entry can be rated only once the list has chosen a track, because RatingWalk
    // writes to that track's file and not to the entry. The file type command follows the same
    // rule.
    bool rating = false;
    if (item) {
        if (IsPlainItem(t))
            rating = true;
        else if (IsTrackListItem(t) && c && c->TrackList())
            rating = c->TrackList()->TrackSelected(t);
    }
    MenuAction("miSetRatingItem")->setEnabled(rating);
    MenuAction("miSetFileTypeItem")->setEnabled(rating);
    for (const char* n : {"miQueueRemove", "miUnderPlaying", "miStartTime", "miRename"})
        MenuAction(n)->setEnabled(item != nullptr);
    MenuAction("miPaste")->setEnabled(!PlaylistClipboardEmpty());
}

namespace {

// A "Set File Type" item drawn in its rule's colours.
class TFileTypeItemWidget : public QWidget
{
public:
    // Keeps a bare pointer to the rule, which belongs to the profile's FileTypes and must outlive
    // the widget. ToolsMenuPopup makes new widgets each time the submenu opens.
    TFileTypeItemWidget(const TPlFileType* ARule, QWidget* AParent) : QWidget(AParent), FRule(ARule)
    {
        setMouseTracking(true);
        setMinimumHeight(fontMetrics().height() + 8);
        // The caption is drawn from x = ScaleForPPI(16) + 15, so the extra 30 gives 15 pixels on
        // either side of it. If the scaled part is 16, the text starts at 31 and the widget is at
        // least the text plus 46 wide. Change this together with the rectangle in paintEvent.
        setMinimumWidth(fontMetrics().horizontalAdvance(ARule->Name) + ScaleForPPI(16) + 30);
    }
    bool Selected = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const TProfileStd* p = MainProfile();
        QPainter painter(this);
        // The background falls back in steps: the rule's own colour, then the profile's playlist
        // background, then the palette's window colour when both are clNone or there is no
        // profile.
        TColor back = FRule->BackColor != clNone ? FRule->BackColor : (p ? p->PlaylistBg : clNone);
        const QColor bg = back == clNone ? palette().color(QPalette::Window) : TagQColor(back);
        painter.fillRect(rect(), bg);
        TColor fc = FRule->Color != clNone ? FRule->Color : (p ? p->MainFont->Color : TColor(0));
        QColor fq = TagQColor(fc);
        // Under the mouse, a text colour equal to the palette's highlighted text is shifted by a
        // shade. Darkening black would leave it black, so black becomes (1, 1, 1) instead; other
        // colours are divided by 1.01, which takes white from 255 to about 252.
        if (Selected && fq == palette().color(QPalette::HighlightedText))
            fq = fq.red() + fq.green() + fq.blue() <= 0 ? QColor(1, 1, 1) : fq.darker(101);
        QString caption = FRule->Name;
        // Without a mnemonic flag drawText would show an ampersand as a character. All of them are
        // removed, doubled ones included. The minimum width was measured with them still in the
        // name, so the shorter text fits.
        caption.remove(u'&');
        painter.setPen(fq);
        const int h = fontMetrics().height();
        painter.drawText(QRect(ScaleForPPI(16) + 15, (height() - h) / 2, width(), h), Qt::AlignLeft | Qt::AlignVCenter,
                         caption);
        if (Selected) {
            // The sign of the factor depends on the background: luminance up to 100 takes 2,
            // anything above takes -0.5, so the frame stands out on dark and light rules alike.
            const TColor frame = ChangeColorBrightness(TagTColor(bg), ColorLuminance(TagTColor(bg)) <= 100 ? 2 : -0.5);
            painter.setPen(TagQColor(frame));
            // drawRect puts its right and bottom lines at x + width and y + height, one pixel
            // beyond the rectangle. A widget of 100 by 20 gives a rectangle of 95 by 15 at (2, 2)
            // with lines at x = 97 and y = 17, which leaves 2 pixels free on every side.
            painter.drawRect(rect().adjusted(2, 2, -3, -3));
        }
    }
    void enterEvent(QEnterEvent*) override
    {
        Selected = true;
        update();
    }
    void leaveEvent(QEvent*) override
    {
        Selected = false;
        update();
    }

private:
    const TPlFileType* FRule;
};

} // namespace

// Runs each time the Tools submenu is about to show. It marks the rating of a single selected row,
// then rebuilds the file type entries from the current profile.
void TPlaylistFr::ToolsMenuPopup()
{
    // Rating check marks.
    const int32_t first = FirstSelected();
    // -1 matches none of the actions, so no rating is marked when nothing or more than one row is
    // selected.
    int checked = -1;
    if (SelectedCount() == 1 && first >= 0) {
        TPlaylistEntry e;
        try {
            ReadTrackInfo(FPlaylist->GetPlaylistItem(first)->FN, e, tfAddInfoOnly);
        } catch (const std::exception&) {
            // A file that cannot be read is shown as "Not set"; the error must not escape into the
            // signal handler.
            e.Rating = 0;
        }
        // Keeps the value on one of the eleven actions: a stored 12 marks "10" and a negative
        // value marks "Not set".
        checked = std::clamp(e.Rating, 0, 10);
    }
    for (int r = 0; r <= 10; ++r)
        if (QAction* a = MenuAction(QStringLiteral("miRating%1").arg(r))) {
            a->setChecked(r == checked);
            if (r != checked && a->actionGroup()) {
                // An exclusive group keeps one checked; drop it when none applies.
                a->actionGroup()->setExclusive(false);
                a->setChecked(false);
                a->actionGroup()->setExclusive(true);
            }
        }
    // File types.
    QMenu* ft = PlaylistMenu->findChild<QMenu*>(QStringLiteral("miSetFileType"));
    // Deletes the entries of the last opening, which the menu owns; without this they would pile
    // up with every opening.
    ft->clear();
    QAction* music = ft->addAction(QStringLiteral("Music"));
    music->setObjectName(QStringLiteral("miFileType0"));
    connect(music, &QAction::triggered, this, [this] { SetFileTypeSelected(0); });
    ft->addSeparator();
    const TProfileStd* p = MainProfile();
    if (p && p->FileTypes) {
        // Entries start at index 2. The fixed "Music" entry passes 0, and index 1 gets no entry.
        // The captured i is an index into FileTypes, and SetFileTypeSelected checks it again
        // against the count at the time of the click.
        for (int i = 2; i < p->FileTypes->Count(); ++i) {
            auto* wa = new QWidgetAction(ft);
            wa->setObjectName(QStringLiteral("miFileType%1").arg(i));
            wa->setText(p->FileTypes->GetItem(i)->Name);
            wa->setDefaultWidget(new TFileTypeItemWidget(p->FileTypes->GetItem(i), ft));
            connect(wa, &QAction::triggered, this, [this, i] { SetFileTypeSelected(i); });
            ft->addAction(wa);
        }
    }
}

// --- Edit operations -----------------------------------------------------------------------------------

void TPlaylistFr::SelectRowAfterEdit(int32_t ARow)
{
    // A row outside the list leaves the selection alone. After cutting rows 3 and 4 of 5, row 3 no
    // longer exists, so Cut selects nothing here; the delete commands clamp the row to the last
    // one first.
    if (ARow < 0 || ARow >= FPlaylist->Count())
        return;
    ClearSelection();
    SelectIndex(ARow, true);
}

void TPlaylistFr::Cut()
{
    if (!NeedPerm(ucEditPlaylist))
        return;
    // Emptied before the selection is looked at, so a cut with nothing selected still discards the
    // earlier contents.
    Clipboard().clear();
    const int32_t first = FirstSelected();
    if (first < 0)
        return;
    const QList<int32_t> rows = SelectedRows();
    // Called before the first change, so that the undo step sees the list as it was.
    FPlaylist->AddRowUndo();
    FPlaylist->BeginUpdate();
    // Goes from the bottom up because a deletion moves all later rows. With rows 2 and 4 selected,
    // deleting 4 first leaves 2 valid; the other way round, old row 4 would already be at 3. This
    // relies on SelectedRows being in ascending order.
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        Clipboard().push_back(FPlaylist->GetPlaylistItem(rows[i])->Clone());
        FPlaylist->DelTrack(rows[i]);
    }
    FPlaylist->EndUpdate();
    // The clones were collected from the last row to the first; reversing restores the playlist
    // order that Paste inserts in.
    std::reverse(Clipboard().begin(), Clipboard().end());
    SelectRowAfterEdit(first);
}

// Needs the edit permission although it changes no row. As in Cut, the old contents go even when
// nothing is selected.
void TPlaylistFr::EditCopy()
{
    if (!NeedPerm(ucEditPlaylist))
        return;
    Clipboard().clear();
    ForEachSelected([&](int32_t r) {
        Clipboard().push_back(FPlaylist->GetPlaylistItem(r)->Clone());
        return true;
    });
}

void TPlaylistFr::Paste()
{
    if (!NeedPerm(ucEditPlaylist) || PlaylistClipboardEmpty())
        return;
    const int32_t first = FirstSelected();
    FPlaylist->AddRowUndo();
    // Inserts below the first selected row, or at the end if none is selected or it is the last.
    // In a list of 5 with row 1 selected, three items land at 2, 3 and 4; with row 4 selected they
    // start at 5.
    int32_t pos = first >= 0 && first + 1 < FPlaylist->Count() ? first + 1 : FPlaylist->Count();
    FPlaylist->BeginUpdate();
    // Inserts clones and keeps the originals, so the same contents can be pasted again, in this
    // view or another.
    for (const auto& item : Clipboard())
        FPlaylist->InsertItem(item->Clone(), pos++);
    FPlaylist->EndUpdate();
    SelectRowAfterEdit(first);
}

void TPlaylistFr::DeleteSelected()
{
    if (!NeedPerm(ucEditPlaylist))
        return;
    const int32_t first = FirstSelected();
    if (first < 0)
        return;
    FPlaylist->AddRowUndo();
    // With every row selected the list is cleared in one go rather than row by row. The undo step
    // has been taken above, so it covers this path too.
    if (SelectedCount() == FPlaylist->Count()) {
        FPlaylist->ClearPlaylist();
        return;
    }
    const QList<int32_t> rows = SelectedRows();
    FPlaylist->BeginUpdate();
    for (qsizetype i = rows.size() - 1; i >= 0; --i)
        FPlaylist->DelTrack(rows[i]);
    FPlaylist->EndUpdate();
    // Selects the row that moved into the gap, or the new last row. Deleting rows 3 and 4 of 5
    // leaves a count of 3, so min(3, 2) selects row 2.
    SelectRowAfterEdit(std::min(first, FPlaylist->Count() - 1));
}

void TPlaylistFr::DeleteSelectedAndFiles()
{
    const int32_t first = FirstSelected();
    if (first < 0)
        return;
    const QList<int32_t> rows = SelectedRows();
    FPlaylist->BeginUpdate();
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        // The name is copied because the row is deleted after its file. Working from the bottom up
        // keeps the remaining indices right even when some rows are skipped.
        const QString fn = FPlaylist->GetPlaylistItem(rows[i])->FN;
        // A row whose file stays on disk stays in the list.
        if (DeleteFileToRecycleBin(fn) != 0) {
            LogEvent(QStringLiteral("Unable to move file to trash: ") + fn, rtError);
            continue;
        }
        FPlaylist->DelTrack(rows[i]);
    }
    FPlaylist->EndUpdate();
    SelectRowAfterEdit(std::min(first, FPlaylist->Count() - 1));
}

void TPlaylistFr::DeleteAll()
{
    if (!NeedPerm(ucEditPlaylist))
        return;
    const TPlayerIni* ps = PlayerIni();
    // Asks only when the player settings exist and want it; without settings the list is cleared
    // at once. The undo step comes after the answer, so a "No" leaves the undo history untouched.
    if (ps && ps->ConfirmPlaylistDeleteAll &&
        MyMessageBox(MsgStr(31), QStringLiteral("Delete all"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    FPlaylist->AddUndo();
    FPlaylist->ClearPlaylist();
}

void TPlaylistFr::CropSelected()
{
    if (!NeedPerm(ucEditPlaylist))
        return;
    // One flag per row, indexed by the row number before any deletion. The backward loop below
    // keeps those numbers valid. If nothing is selected no flag is set, and every row is removed.
    QList<bool> keep(FPlaylist->Count(), false);
    ForEachSelected([&](int32_t r) {
        keep[r] = true;
        return true;
    });
    FPlaylist->AddRowUndo();
    FPlaylist->BeginUpdate();
    for (int32_t i = FPlaylist->Count() - 1; i >= 0; --i)
        if (!keep[i])
            FPlaylist->DelTrack(i);
    FPlaylist->EndUpdate();
}

void TPlaylistFr::Undo()
{
    if (NeedPerm(ucEditPlaylist))
        FPlaylist->Undo();
}

// --- Insertion -------------------------------------------------------------------------------------------

void TPlaylistFr::InsertAfterSelected(const QStringList& AFiles, const QString& ABroadcastTitle)
{
    // pos is what AddTrack gets, with -1 for the end, while start is the real index of the first
    // new row. With 5 rows and none selected pos is -1 and start is 5; with row 1 selected both
    // are 2.
    const int32_t first = FirstSelected();
    int32_t pos = first < 0 ? -1 : first + 1;
    const int32_t start = pos < 0 ? FPlaylist->Count() : pos;
    FPlaylist->AddRowUndo();
    FPlaylist->BeginUpdate();
    for (const QString& f : AFiles) {
        TPlaylistAddParams params;
        params.Init();
        params.Position = pos;
        params.BroadcastTitle = ABroadcastTitle;
        FPlaylist->AddTrack(f, params);
        // -1 must stay as it is: counting it up would give 0 and send the second file to the top
        // of the list.
        if (pos != -1)
            ++pos;
    }
    FPlaylist->EndUpdate();
    SelectNode(start);
}

void TPlaylistFr::InsertAfterSelected(const QString& AFN, const QString& ABroadcastTitle)
{
    InsertAfterSelected(QStringList{AFN}, ABroadcastTitle);
}

// A point below the last row gives an invalid index whose row is -1, which appends.
void TPlaylistFr::InsertAtPosPoint(const QStringList& AList, const QPoint& APos)
{
    InsertAtPosIndex(AList, FLV->indexAt(APos).row());
}

// New entries go before row APos, or to the end for -1, and keep the order of AList. Folders are
// expanded in place, and the position is carried on past whatever they added.
void TPlaylistFr::InsertAtPosIndex(const QStringList& AList, int32_t APos)
{
    int32_t pos = APos;
    FPlaylist->AddRowUndo();
    FPlaylist->BeginUpdate();
    for (const QString& f : AList) {
        if (!IsURL(f) && QFileInfo(f).isDir()) {
            // FDirCallbackPos carries the position into the folder insertion and back out.
            // Starting at 3, a folder that adds 4 tracks leaves it at 7, where the next entry of
            // AList goes.
            FDirCallbackPos = pos;
            if (const TFolderSearchFn search = PlaylistFolderSearchFn()) {
                InsertFolderCallback(search(f, MsgStr(44)));
            } else {
                TPlaylistAddParams params;
                params.Position = pos;
                params.IsFolder = true;
                // InsertTracks gets the position only as a parameter, so the number of rows added
                // is taken from the growth of the list.
                const int32_t before = FPlaylist->Count();
                FPlaylist->InsertTracks(f, params);
                if (FDirCallbackPos != -1)
                    FDirCallbackPos += FPlaylist->Count() - before;
            }
            pos = FDirCallbackPos;
            continue;
        }
        TPlaylistAddParams params;
        params.Init();
        params.Position = pos;
        FPlaylist->AddTrack(f, params);
        if (pos != -1)
            ++pos;
    }
    FPlaylist->EndUpdate();
}

// The caller must have set FDirCallbackPos. It is advanced past each added track and left for the
// caller to read; the update bracket is also the caller's.
void TPlaylistFr::InsertFolderCallback(const QStringList& AList)
{
    for (const QString& f : AList) {
        TPlaylistAddParams params;
        params.Init();
        params.Position = FDirCallbackPos;
        FPlaylist->AddTrack(f, params);
        if (FDirCallbackPos != -1)
            ++FDirCallbackPos;
    }
}

// Replaces the shown list with the contents of AFN and returns whether that worked. Failures are
// logged even when AReport is false, which only drops the opening message.
bool TPlaylistFr::LoadFromPlaylist(const QString& AFN, int AFlags, bool AReport, bool AShuffle, bool ADirectInput)
{
    if (AReport)
        LogEvent(QStringLiteral("Open playlist: ") + AFN, rtSystem);
    TPlaylistAddParams params;
    params.Init();
    params.UserDir = GetDataFolder();
    params.Shuffle = AShuffle;
    params.PlaylistDirectInput = ADirectInput;
    params.LoadFlags = TPlaylistStateLoadFlags(AFlags);
    if (!ADirectInput) {
        // A relative name is resolved against the data folder. Direct input skips this step and
        // the large file path, and AFN is passed on as it is.
        const QString path = QFileInfo(AFN).isRelative() ? QDir(params.UserDir).filePath(AFN) : AFN;
        if (IsLargePlaylistFile(path)) {
            if (LoadLargePlaylist(path, params))
                return true;
            LogEvent(QStringLiteral("Unable to load playlist: ") + AFN, rtError);
            return false;
        }
    }
    // A file that cannot be read leaves the shown playlist as it was: a list with
    // items is only cleared once the file has been read.
    if (FPlaylist->Count() > 0 && !QFileInfo(AFN).isDir()) {
        QString path = AFN;
        if (!ADirectInput && QFileInfo(path).isRelative())
            path = QDir(params.UserDir).filePath(path);
        // The file is read once as a trial and the entries are thrown away; InsertTracks reads it
        // again. Only a negative result counts as unreadable, so a valid but empty playlist still
        // replaces the list. An empty view skips the trial, since it has nothing to lose.
        TPlaylistEntryArr probe;
        if (LoadM3UEntries(path, probe, ADirectInput) < 0) {
            LogEvent(QStringLiteral("Unable to load playlist: ") + AFN, rtError);
            return false;
        }
    }
    // Clearing and filling share one update bracket, so they are handled as a single change.
    FPlaylist->BeginUpdate();
    FPlaylist->ClearPlaylist();
    const int32_t res = FPlaylist->InsertTracks(AFN, params);
    FPlaylist->EndUpdate();
    if (res < 0)
        LogEvent(QStringLiteral("Unable to load playlist: ") + AFN, rtError);
    return res >= 0;
}

// --- Track commands ----------------------------------------------------------------------------------------

void TPlaylistFr::RatingWalk(const std::function<void(TPlaylistEntry&)>& ASet)
{
    // Reads each selected row's file information, lets ASet change it and writes the whole entry
    // back, so the fields ASet does not touch keep the values just read.
    TPlayback* c = LiveController();
    TTrackListBase* lists = c ? c->TrackList() : nullptr;
    ForEachSelected([&](int32_t r) {
        TPlaylistItem* item = FPlaylist->GetPlaylistItem(r);
        QString file = item->FN;
        if (IsTrackListItem(file)) {
            // For a track list entry the file behind it is what gets written. The list's current
            // item names it through NextTrackT; for other items it is the track the list has
            // already selected.
            const bool current = c && c->CurrentPlaylist() == FPlaylist.get() && FPlaylist->CurrentTrack() == item;
            if (current && item->NextTrackT)
                file = item->NextTrackT->Filename;
            else if (lists && lists->TrackSelected(file))
                file = lists->PeekNextTrack(file);
            else
                return true; // the list has not chosen its track yet
        }
        // Caught per row, so one unreadable or locked file is logged and the walk goes on to the
        // next.
        try {
            TPlaylistEntry e;
            ReadTrackInfo(file, e, tfAddInfoOnly);
            ASet(e);
            WriteTrackInfo(file, e, tfAddInfoOnly);
        } catch (const std::exception& ex) {
            LogEvent(QStringLiteral("Unable to write track information of %1: %2").arg(file, QString::fromUtf8(ex.what())),
                     rtError);
        }
        // Marks the shown information as stale, also after a failure. The reload is started once
        // after the walk rather than for each row.
        item->InfoLoaded = false;
        return true;
    });
    FPlaylist->LoadTrackInfo();
}

void TPlaylistFr::SetRatingSelected(int ARating)
{
    RatingWalk([ARating](TPlaylistEntry& AEntry) { AEntry.Rating = ARating; });
}

void TPlaylistFr::SetFileTypeSelected(int ATag)
{
    const TProfileStd* p = MainProfile();
    const int count = p && p->FileTypes ? p->FileTypes->Count() : 0;
    // Tag 0 and tags outside the profile's types give a string holding the single character
    // U+0000, which is not the same as an empty string. The identifier is looked up once here and
    // captured by value for the walk.
    const QString id = ATag >= 2 && ATag < count ? p->FileTypes->GetItem(ATag)->Id : QString(QChar(0));
    RatingWalk([id](TPlaylistEntry& AEntry) { AEntry.Identifier = id; });
}

void TPlaylistFr::RenameFile()
{
    if (!NeedPerm(ucEditPlaylist))
        return;
    const int32_t first = FirstSelected();
    if (first < 0)
        return;
    TPlaylistItem* item = FPlaylist->GetPlaylistItem(first);
    QString entry, title;
    // The result selects the path: 2 means a special item was edited and its new values are taken
    // over, 0 leads to the rename of an ordinary entry, and 1 leaves the item unchanged and skips
    // the reload at the end.
    const int special = EditSpecialItem(item->FN, item->BroadcastTitle, entry, title, false, false);
    if (special == 2) {
        item->FN = entry;
        item->TrackTitle = entry;
        item->BroadcastTitle = title;
    } else if (special == 0 && !IsLineInput(item->FN)) {
        const QString answer = MyInputBox(QStringLiteral("Rename"), item->FN);
        // An empty answer, such as a cancelled box, or the unchanged name renames nothing.
        if (!answer.isEmpty() && answer != item->FN) {
            if (QFileInfo::exists(item->FN)) {
                // Never over an existing file.
                const bool ok = !QFileInfo::exists(answer) && QFile::rename(item->FN, answer);
                if (!ok) {
                    MyMessageBox(QStringLiteral("Unable to rename file."), QStringLiteral("Error"),
                                 MB_OK | MB_ICONERROR);
                    // Leaves before the item is touched, so the row still names the file that is
                    // on disk.
                    return;
                }
                // The old name is kept because the library finds its track by it, and the item
                // already carries the new one by then. The message is posted, not sent, so the
                // main window handles it after this command.
                const QString old = item->FN;
                item->FN = answer;
                if (HWND w = PlaylistViewMainWindow())
                    PostMessage(w, WM_SV_UPDATETAGINFO, 0, 0);
                if (TdmSQLite* db = dmSQLite())
                    TdmSQLiteTracks(*db).RenameTrack(old, answer);
            } else {
                // Nothing exists under the old name, so only the entry's text changes. The titles
                // belonged to that text: one is replaced and the other cleared.
                item->FN = answer;
                item->TrackTitle = answer;
                item->BroadcastTitle.clear();
            }
        }
    }
    if (special != 1) {
        item->InfoLoaded = false;
        FPlaylist->LoadTrackInfo();
    }
    FLV->viewport()->update();
}

void TPlaylistFr::ExpandPlaylist()
{
    const int32_t first = FirstSelected();
    if (first < 0)
        return;
    const TPlaylistItem* item = FPlaylist->GetPlaylistItem(first);
    // All that is needed from the item is copied before DelTrack, after which the pointer must not
    // be used. The contents take over the row's position, so a playlist at row 4 is replaced by
    // its tracks from row 4 on.
    const QString fn = item->FN;
    TPlaylistAddParams params;
    params.Init();
    params.Position = first;
    params.BroadcastTitle = item->BroadcastTitle;
    params.Scheduled = item->Scheduled;
    params.UserDir = GetDataFolder();
    FPlaylist->BeginUpdate();
    FPlaylist->DelTrack(first);
    FPlaylist->InsertTracks(fn, params);
    FPlaylist->EndUpdate();
}

void TPlaylistFr::AddStopCommand()
{
    if (NeedPerm(ucEditPlaylist))
        InsertAfterSelected(QStringLiteral("stop.command"), QString());
}

void TPlaylistFr::RemoveCustomCrossfade()
{
    if (!NeedPerm(ucEditPlaylist))
        return;
    ForEachSelected([&](int32_t r) {
        TPlaylistItem* item = FPlaylist->GetPlaylistItem(r);
        // These are the values PlaylistMenuPopup treats as unset, so afterwards the command is
        // hidden for a single row. Only the items change; no file is written.
        item->CueIn = item->CueOut = item->FadeIn = item->FadeOut = item->Mix = -1;
        item->Level = 0;
        return true;
    });
    FLV->viewport()->update();
}

void TPlaylistFr::AddToQueue()
{
    const int32_t f = FocusedNode();
    TPlayback* c = LiveController();
    // The checks repeat the menu's rules because the shortcut works without opening the menu, when
    // the action's state may still be that of another row. The focused row is queued, not the
    // selection.
    if (!c || f < 0 || f >= FPlaylist->Count() || !FPlaylist->GetPlaylistItem(f)->Playable())
        return;
    c->PlaybackQueue()->Add(FPlaylist.get(), FPlaylist->GetPlaylistItem(f));
    FLV->viewport()->update();
}

void TPlaylistFr::RemoveFromQueue()
{
    const int32_t f = FocusedNode();
    TPlayback* c = LiveController();
    if (!c || f < 0 || f >= FPlaylist->Count())
        return;
    c->PlaybackQueue()->Delete(FPlaylist.get(), FPlaylist->GetPlaylistItem(f));
    FLV->viewport()->update();
}

void TPlaylistFr::ClickPrelisten()
{
    const int32_t f = FocusedNode();
    if (f < 0 || f >= FPlaylist->Count() || !FPlaylist->GetPlaylistItem(f)->Playable())
        return;
    const QString entry = FPlaylist->GetPlaylistItem(f)->FN;
    TTrackListBase* lists = LiveController() ? LiveController()->TrackList() : nullptr;
    // For a track list entry the track it would give next is played. The entry itself is the
    // fallback when there is no controller or no such track.
    QString file = lists && IsTrackListItem(entry) ? lists->PeekNextTrack(entry) : QString();
    if (file.isEmpty())
        file = entry;
    StartPrelisten(file, this);
}

void TPlaylistFr::ClickCuebench()
{
    if (PlaylistViewTools().Cuebench)
        PlaylistViewTools().Cuebench(this);
}

void TPlaylistFr::OpenFileLocation()
{
    const int32_t first = FirstSelected();
    if (first < 0)
        return;
    const QString entry = FPlaylist->GetPlaylistItem(first)->FN;
    TTrackListBase* lists = LiveController() ? LiveController()->TrackList() : nullptr;
    const QString file = lists ? lists->PeekNextTrack(entry) : entry;
    // Falls back to the entry when the track list names no file for it.
    ShowInExplorer(this, file.isEmpty() ? entry : file);
}

// --- Start time -------------------------------------------------------------------------------------------------

void TPlaylistFr::CalculateStartTime()
{
    const int32_t first = FirstSelected();
    if (first < 0)
        return;
    bool continuous = false;
    const TDateTime chosen = ShowSetStartTimeDialog(continuous);
    TProfileStd* p = MainProfile();
    // 0 means no time was chosen and leaves the timer and the start times as they are.
    if (chosen != 0) {
        if (continuous)
            tmrStartTime->start();
        else
            tmrStartTime->stop();
        TPlayback* c = LiveController();
        if (!continuous && c) {
            // The order matters. Old results are reset and all manual start times cleared first,
            // because the loop would also wipe the chosen one; then the first selected row gets
            // its time, and the calculation runs from that row. In continuous mode StartTimeTick
            // does the calculating instead.
            c->ResetStartTime(FPlaylist.get(), true);
            for (int32_t i = 0; i < FPlaylist->Count(); ++i)
                FPlaylist->GetPlaylistItem(i)->TempStartTime = -1;
            FPlaylist->GetPlaylistItem(first)->TempStartTime = chosen;
            FPlaylist->StartTimesTouched();
            c->UpdateStartTime(FPlaylist.get(), first, true);
        }
    }
    // Stores the state the timer ended up in, so a dialog closed without a time keeps the earlier
    // setting.
    if (p)
        p->ContinuousStartTime = tmrStartTime->isActive();
    FLV->viewport()->update();
}

void TPlaylistFr::StartTimeTick()
{
    TPlayback* c = LiveController();
    // While this list is playing the tick leaves the start times alone.
    if (!c || IsCurrentPlaylistPlaying())
        return;
    const int32_t first = FirstSelected();
    c->ResetStartTime(FPlaylist.get(), true);
    // Counts from the first selected row, or from the top when none is selected. The reset before
    // it drops the previous tick's times, which would otherwise remain on rows above that start.
    c->UpdateStartTime(FPlaylist.get(), first < 0 ? 0 : first, true);
    FLV->viewport()->update();
}

// --- Dragging rows -------------------------------------------------------------------------------------------------

void TPlaylistFr::OnIntDragAllow(bool& AAllow)
{
    AAllow = UAC::HasPerm(ucEditPlaylist, false) && SelectedCount() > 0;
    // With the track dragging option off, permission and a selection are enough, whatever column
    // is pressed.
    if (!AAllow || !FAllowDragTracks)
        return;
    // Rows drag by their main column; elsewhere a press selects a range.
    const QModelIndex hit = FLV->indexAt(FLV->viewport()->mapFromGlobal(QCursor::pos()));
    const QHeaderView* h = FLV->header();
    // The main column is the first visible one as displayed, not column 0, since columns can be
    // moved and hidden. If the first position holds a hidden column 3 and the second a visible 1,
    // it is 1. The index is logical, as hit.column() is.
    int mainColumn = 0;
    for (int v = 0; v < h->count(); ++v)
        if (!h->isSectionHidden(h->logicalIndex(v))) {
            mainColumn = h->logicalIndex(v);
            break;
        }
    // A press on empty space below the rows hits no index and is allowed too.
    AAllow = !hit.isValid() || hit.column() == mainColumn;
}

bool TPlaylistFr::DragRelocate(int32_t ASource, int32_t ATarget)
{
    // The whole selection moves by the distance between the grabbed row and the target, so gaps
    // between selected rows are kept.
    const int32_t delta = ATarget - ASource;
    if (delta == 0 || ASource < 0 || ATarget < 0)
        return false;
    const QList<int32_t> rows = SelectedRows();
    if (rows.isEmpty())
        return false;
    // All or nothing: a single row that would leave the list refuses the move. With 10 rows, 7 and
    // 9 selected and 7 dragged to 8, row 9 would become 10, so nothing moves.
    for (int32_t r : rows)
        if (r + delta < 0 || r + delta >= FPlaylist->Count())
            return false;
    FPlaylist->Relocate(rows, delta);
    ClearSelection();
    // rows still holds the old positions, and adding delta gives the new ones. The target is
    // focused last, so the focus follows the dragged row.
    for (int32_t r : rows)
        SelectNode(r + delta);
    SelectNode(ATarget);
    FocusNode(ATarget);
    return true;
}

// --- Drops ---------------------------------------------------------------------------------------------------------

QStringList TPlaylistFr::AcceptedShellFiles(const QList<QUrl>& AUrls)
{
    QStringList files;
    for (const QUrl& u : AUrls) {
        if (!u.isLocalFile())
            continue;
        const QString f = u.toLocalFile();
        const QFileInfo fi(f);
        // QFileInfo::suffix leaves out the dot, so it is put back: "a.b.mp3" is tested as ".mp3".
        // Folders pass here and are expanded by InsertAtPosIndex.
        if (fi.isDir() || IsPlayableFile(QLatin1Char('.') + fi.suffix()) || IsM3UPlaylist(f))
            files.append(f);
    }
    return files;
}

// The source widget decides how the data is read, and the tests run in order. Only a drag without
// a source object in this program is treated as shell files. An empty result means that nothing
// usable was dropped.
QStringList TPlaylistFr::DropFiles(const QMimeData* AMime, QObject* ASource) const
{
    QStringList files;
    if (auto* tree = qobject_cast<TVirtualTreePlaylist*>(ASource)) {
        auto* other = dynamic_cast<TPlaylistFr*>(tree->parentWidget());
        // A view's own rows give an empty list here, so HandleDrop does not insert them a second
        // time. From another view only the entry names are taken, not cue or fade values.
        if (other && other != this)
            other->ForEachSelected([&](int32_t r) {
                const QString fn = other->Playlist()->GetPlaylistItem(r)->FN;
                if (!fn.isEmpty())
                    files.append(fn);
                return true;
            });
        return files;
    }
    if (auto* log = qobject_cast<TVirtualTreeLog*>(ASource)) {
        const QModelIndexList sel = log->selectionModel() ? log->selectionModel()->selectedRows() : QModelIndexList();
        if (!sel.isEmpty()) {
            // Only one log row is used, the topmost. The selection model does not promise row
            // order, so the smallest row is searched for.
            QModelIndex first = sel.first();
            for (const QModelIndex& i : sel)
                if (i.row() < first.row())
                    first = i;
            const QString fn = first.data(KLogFileNameRole).toString();
            if (!fn.isEmpty())
                files.append(fn);
        }
        return files;
    }
    if (AMime && AMime->hasFormat(QString::fromLatin1(KCartEntryMime))) {
        QString entry = QString::fromUtf8(AMime->data(QString::fromLatin1(KCartEntryMime)));
        if (!entry.isEmpty()) {
            // A command from a cart gets the ".command" ending that playlist command entries
            // carry, as in "stop.command".
            if (ClassifyCommand(entry) > 0)
                entry += QStringLiteral(".command");
            files.append(entry);
        }
        return files;
    }
    if (qobject_cast<TVirtualTreeSearch*>(ASource) && AMime) {
        // Search results skip the file type filter, and addresses that are not local files are
        // kept as text.
        for (const QUrl& u : AMime->urls())
            files.append(u.isLocalFile() ? u.toLocalFile() : u.toString());
        return files;
    }
    if (!ASource && AMime && AMime->hasUrls())
        return AcceptedShellFiles(AMime->urls()); // from the desktop
    return files;
}

bool TPlaylistFr::HandleDrop(const QMimeData* AMime, QObject* ASource, const QPoint& APoint)
{
    if (!UAC::HasPerm(ucEditPlaylist, false))
        return false;
    const QStringList files = DropFiles(AMime, ASource);
    if (files.isEmpty())
        return false;
    const QModelIndex at = FLV->indexAt(APoint);
    // A point outside the viewport must not pick a row, so it appends like one below the last row.
    // On a row, the files go in front of it. The return value tells the caller whether anything
    // was taken.
    const bool inside = FLV->viewport()->rect().contains(APoint);
    InsertAtPosIndex(files, inside && at.isValid() ? at.row() : -1);
    FLV->viewport()->update();
    return true;
}
