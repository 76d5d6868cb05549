// The main playlist area's tabs: the pages from the profile's tab records, the add and tab
// menus, rename, delete, moves and the current playlist's choice. The playlist commands of
// the main window are in plmain_playlistcmds.cpp.

#include "mainwindow/plmain_tabs.h"

#include "controls/qvpagecontrol.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/frm_rename.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"
#include "foundation/uac.h"
#include "mainwindow/fr_cartmachine.h"
#include "mainwindow/fr_playlist.h"
#include "mainwindow/fr_webpane.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/plmain_menus.h"
#include "mainwindow/plmain_additems.h"
#include "mainwindow/plmain_tabstrip.h"
#include "mainwindow/sv_zones.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_queue.h"
#include "playout/frm_prelisten.h"
#include "playout/sv_mainplayer.h"
#include "playout/tracklistbase.h"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QDragMoveEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <QMenu>
#include <QVBoxLayout>

namespace {

// Asks for the main profile on each call instead of keeping a pointer, so callers always work on
// the records of the profile in force now. It answers null without a profile, and callers have to
// test for that.
TPlaylistTabs* Tabs()
{
    TProfileStd* p = MainProfile();
    return p ? p->GetPlaylistTabs() : nullptr;
}

// Null when the page has no first child, or when that child is not a widget. A web tab made before
// start-up has finished has no pane of its own yet, so callers must accept null.
QWidget* PageContent(TQVPageControl2* APages, int AIndex)
{
    return qobject_cast<QWidget*>(APages->PageFirstChild(AIndex));
}

// Reuses the page's box layout if it has one and creates it otherwise, because a page can only
// have one layout. With a null AContent the page merely ends up with an empty layout.
void PutIntoPage(TMyTabSheet2* APage, QWidget* AContent)
{
    auto* layout = qobject_cast<QVBoxLayout*>(APage->layout());
    if (!layout) {
        layout = new QVBoxLayout(APage);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    if (AContent) {
        AContent->setParent(APage);
        layout->addWidget(AContent);
        // QWidget::setParent hides the widget it moves, so without this call the content would
        // stay invisible in its new page.
        AContent->show();
    }
}

} // namespace

// Moves a tab of an area one place, with its record and its page's content; the work
// zones' strips use the same steps. Answers the new index, or AFrom when it cannot move.
int MoveAreaTab(TPlaylistTabs* ARecords, TQVPageControl2* APages, QTabBar* AStrip, int AFrom, int ATo)
{
    // Both indices must fit the pages and the records alike. The callers rely on this check at the
    // ends: moving tab 0 left passes ATo = -1, and moving the last tab right passes the page
    // count; both come back as AFrom with nothing changed.
    if (!ARecords || AFrom < 0 || ATo < 0 || AFrom >= APages->PageCount() || ATo >= APages->PageCount() ||
        AFrom == ATo || AFrom >= ARecords->Count() || ATo >= ARecords->Count())
        return AFrom;
    // The page sheets stay where they are and only their contents trade places. That equals a move
    // only between neighbours: with tabs A B C, a swap of 0 and 2 gives C B A, while
    // QTabBar::moveTab gives B C A. ATo must therefore be AFrom - 1 or AFrom + 1.
    QWidget* a = PageContent(APages, AFrom);
    QWidget* b = PageContent(APages, ATo);
    // Both contents leave their pages before either is put back, so that no page holds two at
    // once. Until PutIntoPage runs they have no parent that would delete them.
    if (a)
        a->setParent(nullptr);
    if (b)
        b->setParent(nullptr);
    PutIntoPage(APages->GetPage(ATo), a);
    PutIntoPage(APages->GetPage(AFrom), b);
    // Record, strip tab and page content have to change together, since the rest of this code uses
    // one index for all three.
    ARecords->Move(AFrom, ATo);
    if (AStrip)
        AStrip->moveTab(AFrom, ATo);
    APages->SetPageIndex(ATo);
    return ATo;
}

// The form owns this object as its parent. The object name set here is the key by which
// PlaylistTabCommands finds it again, so the two strings must stay equal.
TPlaylistTabCommands::TPlaylistTabCommands(TForm1* AForm) : QObject(AForm), FForm(AForm)
{
    setObjectName(QStringLiteral("PlaylistTabCommands"));
    BuildMenus();
    BuildMainMenus();
    FForm->pcPlaylist->OnChange = [this](TQVPageControl2*) { ShownPageChanged(); };
    FForm->tsPlaylist->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FForm->tsPlaylist, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& APos) { pmPlaylistControl->popup(FForm->tsPlaylist->mapToGlobal(APos)); });
    FForm->tsPlaylist->setAcceptDrops(true);
    FStrip = FForm->tsPlaylist;
    FStrip->installEventFilter(this);
    // The playback queue gets a callback instead of a list, so each time it asks, the playlists
    // are collected from the pages that exist at that moment.
    if (TPlayback* c = FForm->MainPlaybackController())
        c->PlaybackQueue()->OnGetPlaylistList = [this](QList<TPlaylist*>& AList) { AList = GetPlaylistList(); };
}

// Watches the tab strip for two things: a drag of list items held over a tab brings that tab to
// the front, so the items can be dropped into its list, and a tab's tooltip appears only when its
// caption does not fit.
bool TPlaylistTabCommands::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    QTabBar* strip = FStrip;
    if (AWatched == strip) {
        switch (AEvent->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(AEvent);
            // Only drags that start in an item view of this application count. For a drag from
            // another program source() is null, so the cast fails and the event goes on to the
            // normal handling.
            if (qobject_cast<QAbstractItemView*>(drag->source())) {
                const int tab = strip->tabAt(drag->position().toPoint());
                // tabAt gives -1 beside the tabs, and move events keep arriving over the same tab,
                // so the index is set only when it really changes.
                if (tab >= 0 && tab != strip->currentIndex())
                    strip->setCurrentIndex(tab);
                drag->ignore(); // the strip takes no drop itself
                return true;
            }
            break;
        }
        case QEvent::ToolTip: {
            auto* help = static_cast<QHelpEvent*>(AEvent);
            const int tab = strip->tabAt(help->pos());
            if (tab >= 0) {
                // The 40 pixels are an allowance on top of the bare text width. A caption 90
                // pixels wide needs 130: a tab of 120 shows the tooltip, a tab of 130 does not.
                const int needed = strip->fontMetrics().horizontalAdvance(strip->tabText(tab)) + 40;
                if (strip->tabRect(tab).width() < needed)
                    QToolTip::showText(help->globalPos(), strip->tabText(tab), strip);
                else
                    QToolTip::hideText();
            }
            // The event counts as handled even beside the tabs or with a fitting caption, so the
            // strip's own tooltip handling never runs.
            return true;
        }
        default:
            break;
        }
    }
    return QObject::eventFilter(AWatched, AEvent);
}

// One object per form, created at the first call and returned by later ones. The static_cast
// relies on no other direct child of the form carrying this object name.
TPlaylistTabCommands* PlaylistTabCommands(TForm1* AForm)
{
    if (auto* c = AForm->findChild<QObject*>(QStringLiteral("PlaylistTabCommands"), Qt::FindDirectChildrenOnly))
        return static_cast<TPlaylistTabCommands*>(c);
    return new TPlaylistTabCommands(AForm);
}

// When OnAsk is set it answers in place of the message box, so a command that asks through here
// can run without a dialog. The result is compared with button codes such as IDYES.
int TPlaylistTabCommands::Ask(const QString& AText, const QString& ACaption, uint32_t AFlags)
{
    return OnAsk ? OnAsk(AText, ACaption, AFlags) : MyMessageBox(AText, ACaption, AFlags);
}

// AText goes in as the suggested text and comes back as the entered one. Callers change nothing
// when the answer is false.
bool TPlaylistTabCommands::Input(const QString& ACaption, QString& AText)
{
    return OnInput ? OnInput(ACaption, AText) : MyInputQuery(ACaption, AText);
}

void TPlaylistTabCommands::MarkChanged()
{
    if (FForm->Profiles())
        FForm->Profiles()->MarkProfileChanged();
}

void TPlaylistTabCommands::Refresh()
{
    FForm->UpdateStatusBar();
}

TPlaylist* TPlaylistTabCommands::CurrentPlaylist() const
{
    TPlayback* c = FForm->MainPlaybackController();
    return c ? c->CurrentPlaylist() : nullptr;
}

// Builds the menus once with fixed object names. TabMenuAction and TabMenuPopup find the actions
// by those names, so a renamed action must be renamed there as well.
void TPlaylistTabCommands::BuildMenus()
{
    pmAddPlaylist = new QMenu(FForm);
    pmAddPlaylist->setObjectName(QStringLiteral("pmAddPlaylist"));
    // The number is the TabType that AddTab stores in the new record: 0 playlist, 1 web browser, 2
    // cart machine. The order here is only the menu's order.
    const std::pair<const char*, int> adds[] = {{"Playlist", 0}, {"Cart machine", 2}, {"Web browser", 1}};
    for (const auto& [caption, tag] : adds) {
        if (tag == 1)
            pmAddPlaylist->addSeparator();
        QAction* a = pmAddPlaylist->addAction(QString::fromLatin1(caption));
        a->setObjectName(QStringLiteral("miAddTab%1").arg(tag));
        connect(a, &QAction::triggered, this, [this, tag = tag] { AddTab(tag); });
    }

    pmPlaylistControl = new QMenu(FForm);
    pmPlaylistControl->setObjectName(QStringLiteral("pmPlaylistControl"));
    auto add = [this](const char* AName, const char* ACaption, bool ACheckable = false) {
        QAction* a = pmPlaylistControl->addAction(QString::fromUtf8(ACaption));
        a->setObjectName(QString::fromLatin1(AName));
        a->setCheckable(ACheckable);
        return a;
    };
    // Evaluated when an action fires, not while the menu is built, so each command gets the tab
    // that was right-clicked last. The handlers hold a copy of this lambda, because the local one
    // is gone when BuildMenus returns.
    auto index = [this] { return FForm->tsPlaylist->RightClickedIndex(); };
    connect(add("miRenameTab", "Rename..."), &QAction::triggered, this, [=, this] { RenameTab(index()); });
    connect(add("miDeleteTab", "Delete"), &QAction::triggered, this, [=, this] { DeleteTab(index()); });
    connect(add("miMoveLeft", "Move left"), &QAction::triggered, this, [=, this] { MoveTabLeft(index()); });
    connect(add("miMoveRight", "Move right"), &QAction::triggered, this, [=, this] { MoveTabRight(index()); });
    pmPlaylistControl->addSeparator();
    connect(add("miNonPlayable", "Non-playable playlist", true), &QAction::triggered, this,
            [=, this](bool AOn) { SetNonPlayable(index(), AOn); });
    connect(add("miSetActive", "Set Active playlist"), &QAction::triggered, this,
            [=, this] { SetActivePlaylist(index()); });
    connect(add("miQueueMode", "Delete played tracks from the playlist", true), &QAction::triggered, this,
            [=, this](bool AOn) { SetQueueMode(index(), AOn); });
    // Cart tab items.
    connect(add("miCartLoad", "Load..."), &QAction::triggered, this, [=, this] { LoadCartTab(index()); });
    connect(add("miCartSave", "Save..."), &QAction::triggered, this, [=, this] { SaveCartTab(index()); });
    connect(add("miCartGrid", "Change grid size..."), &QAction::triggered, this, [=, this] {
        // CartFrameOfTab answers null for a tab that is not a cart machine, so the command then
        // does nothing and the profile is not marked as changed.
        if (TCartMachineFr* fr = CartFrameOfTab(index())) {
            ResizeCartGrid(fr->CP);
            MarkChanged();
        }
    });
    QAction* hotKey = add("miCartHotKey", "Hot key modifier");
    auto* hotKeyMenu = new QMenu(FForm);
    hotKeyMenu->setObjectName(QStringLiteral("pmCartHotKey"));
    // An action group is exclusive by default, so ticking one modifier clears the others.
    auto* hotKeyGroup = new QActionGroup(hotKeyMenu);
    // These tags go to SetHotKeyBase as they are. TabMenuPopup ticks the entry for the same three
    // values, so an addition here needs one there too.
    const std::pair<const char*, int> bases[] = {{"Turn off", 0}, {"Ctrl", 1}, {"Shift", 3}};
    for (const auto& [caption, tag] : bases) {
        QAction* a = hotKeyMenu->addAction(QString::fromLatin1(caption));
        a->setObjectName(QStringLiteral("miCartHotKey%1").arg(tag));
        a->setCheckable(true);
        hotKeyGroup->addAction(a);
        connect(a, &QAction::triggered, this, [=, this, tag = tag] {
            if (TCartMachineFr* fr = CartFrameOfTab(index()))
                fr->CP->SetHotKeyBase(tag);
        });
    }
    hotKey->setMenu(hotKeyMenu);
    connect(add("miCartOneAtATime", "Play only one cart at a time", true), &QAction::triggered, this,
            [=, this](bool AOn) {
                if (TCartMachineFr* fr = CartFrameOfTab(index()))
                    fr->CP->OneAtATime = AOn;
            });
    // Visibility, enabling and ticks are worked out again just before each opening, so the
    // commands themselves need not keep the menu up to date.
    connect(pmPlaylistControl, &QMenu::aboutToShow, this, [=, this] { TabMenuPopup(index()); });

    FRecentMenu = new QMenu(FForm);
    FRecentMenu->setObjectName(QStringLiteral("miRecent"));
    // Nine entries are made in advance, blank and hidden. Each hands its own number, counted from
    // 1 and not from 0, to OpenRecent.
    for (int i = 1; i <= 9; ++i) {
        QAction* a = FRecentMenu->addAction(QString());
        a->setObjectName(QStringLiteral("h%1").arg(i));
        a->setVisible(false);
        connect(a, &QAction::triggered, this, [this, i] { OpenRecent(i); });
    }
}

// Answers null for an unknown name, and TabMenuPopup uses the result unchecked. The modifier
// entries are not found here, because they belong to the hot key submenu, whose parent is the
// form.
QAction* TPlaylistTabCommands::TabMenuAction(const QString& AName) const
{
    return pmPlaylistControl->findChild<QAction*>(AName);
}

// --- Pages ----------------------------------------------------------------------------------

void TPlaylistTabCommands::AddMainTabPage(int AIndex)
{
    // Adds the strip tab and the page at the end, so AIndex must be the next free place; otherwise
    // strip, pages and records no longer share their indices. RebuildPlaylistTabs therefore goes
    // upwards from 0, and AddTab appends its record first.
    TPlaylistTabs* tabs = Tabs();
    if (!tabs || AIndex < 0 || AIndex >= tabs->Count())
        return;
    TPlaylistTab* rec = tabs->GetItem(AIndex);
    FForm->tsPlaylist->addTab(rec->Caption);
    TMyTabSheet2* page = FForm->pcPlaylist->AddTab();
    page->setWindowTitle(rec->Caption);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // Italics mark a non-playable playlist. The flag is ignored for other tab types, even if their
    // record has it set.
    FForm->tsPlaylist->SetTabItalic(FForm->tsPlaylist->count() - 1, rec->TabType == 0 && rec->NonPlayable);
    if (rec->TabType == 2) {
        auto* cart = new TCartMachineFr(page);
        cart->setObjectName(QStringLiteral("CM%1").arg(AIndex));
        layout->addWidget(cart);
        cart->Init();
        return;
    }
    if (rec->TabType == 1) {
        // Before start-up has finished, stage 3 makes the browser and opens its address.
        if (FForm->IsFinishInitDone())
            MakeWebPane(page, rec);
        return;
    }
    if (rec->TabType != 0)
        return;
    auto* frame = new TPlaylistFr(page);
    layout->addWidget(frame);
    frame->Init(FForm->MainPlaybackController());
    if (TPlaybackControl* c = FForm->PlayerControl())
        c->InitPage(frame);
    // Only playlist records get this far. A web record returned earlier and keeps its FileName,
    // which MakeWebPane uses as the address.
    rec->FileName.clear();
}

// APage must already have its layout, which AddMainTabPage gives to every page before it looks at
// the tab type.
TWebPane* TPlaylistTabCommands::MakeWebPane(QWidget* APage, TPlaylistTab* ARec)
{
    auto* web = NewWebPane(APage);
    APage->layout()->addWidget(web);
    web->Init();
    web->SetLastNavAddress(ARec->FileName);
    return web;
}

// A result that is not null has its CP as well, so callers use fr->CP without a further check. The
// strip's count is tested too, because records can exist before their tabs do.
TCartMachineFr* TPlaylistTabCommands::CartFrameOfTab(int AIndex) const
{
    TPlaylistTabs* tabs = Tabs();
    if (!tabs || AIndex < 0 || AIndex >= tabs->Count() || AIndex >= FForm->tsPlaylist->count() ||
        tabs->GetItem(AIndex)->TabType != 2)
        return nullptr;
    TCartMachineFr* fr = ZoneCartFrame(FForm->pcPlaylist, AIndex);
    return fr && fr->CP ? fr : nullptr;
}

QString TPlaylistTabCommands::ChooseCartFile(bool ASave)
{
    // Stays empty unless OnChooseFile is set, and is passed on in either case. The hook's third
    // argument is always an empty string here.
    std::function<QString(bool, const QString&)> chooser;
    if (OnChooseFile)
        chooser = [this](bool ASaveFile, const QString& AFolder) { return OnChooseFile(ASaveFile, AFolder, QString()); };
    return ChooseCartWallFile(FForm, ASave, chooser);
}

void TPlaylistTabCommands::LoadCartTab(int AIndex)
{
    // The frame is looked up only after the file has been chosen, so no frame pointer is held
    // while a dialog is open.
    const QString fn = ChooseCartFile(false);
    if (fn.isEmpty())
        return;
    if (TCartMachineFr* fr = CartFrameOfTab(AIndex)) {
        try {
            LoadCartSetFile(fn, fr->CP);
        } catch (const std::exception& e) {
            // The error ends here as a message, because an exception must not escape from a Qt
            // signal handler into the event loop.
            Ask(QString::fromUtf8(e.what()), QStringLiteral("Error"), MB_OK | MB_ICONERROR);
        }
    }
}

void TPlaylistTabCommands::SaveCartTab(int AIndex)
{
    const QString fn = ChooseCartFile(true);
    if (fn.isEmpty())
        return;
    // As when loading, the tab is looked up after the choice and a failure is shown as a message.
    // For a tab without a cart frame nothing is written.
    if (TCartMachineFr* fr = CartFrameOfTab(AIndex)) {
        try {
            SaveCartSetFile(fn, fr->CP);
        } catch (const std::exception& e) {
            Ask(QString::fromUtf8(e.what()), QStringLiteral("Error"), MB_OK | MB_ICONERROR);
        }
    }
}

// Throws away all tabs and builds them again from the current profile's records. The controller
// lets go of its playlists first, since the pages deleted next contain the views that those
// playlists belong to.
void TPlaylistTabCommands::RebuildPlaylistTabs()
{
    if (TPlayback* c = FForm->MainPlaybackController())
        c->ResetPlaylists();
    while (FForm->pcPlaylist->PageCount() > 0)
        FForm->pcPlaylist->DeleteTab(FForm->pcPlaylist->PageCount() - 1);
    while (FForm->tsPlaylist->count() > 0)
        FForm->tsPlaylist->removeTab(FForm->tsPlaylist->count() - 1);
    TPlaylistTabs* tabs = Tabs();
    if (!tabs)
        return;
    int firstPlaylist = -1;
    for (int i = 0; i < tabs->Count(); ++i) {
        AddMainTabPage(i);
        if (firstPlaylist < 0 && tabs->GetItem(i)->TabType == 0)
            firstPlaylist = i;
    }
    // The remembered tab is used only if it still exists and is a playlist. With types web,
    // playlist, playlist, a stored 2 shows tab 2, while a stored 0 or 7 falls back to tab 1.
    // Without any playlist tab 0 is shown.
    const int last = MainProfile()->LastPlaylistTabIndex;
    int show = firstPlaylist >= 0 ? firstPlaylist : 0;
    if (last >= 0 && last < tabs->Count() && tabs->GetItem(last)->TabType == 0)
        show = last;
    if (FForm->pcPlaylist->PageCount() > 0) {
        FForm->pcPlaylist->SetPageIndex(show);
        FForm->tsPlaylist->setCurrentIndex(show);
    }
}

// Null for web and cart tabs and for an index out of range, which lets callers use it as the test
// for a playlist tab. The record decides the type and the page supplies the view, so both must
// have the same order.
TPlaylistFr* TPlaylistTabCommands::ViewOfTab(int AIndex) const
{
    TPlaylistTabs* tabs = Tabs();
    if (!tabs || AIndex < 0 || AIndex >= tabs->Count() || tabs->GetItem(AIndex)->TabType != 0)
        return nullptr;
    return dynamic_cast<TPlaylistFr*>(FForm->pcPlaylist->PageFirstChild(AIndex));
}

TPlaylistFr* TPlaylistTabCommands::ShownView() const
{
    return ViewOfTab(FForm->pcPlaylist->ActivePageIndex());
}

// Null when there is no profile, no active page, or no record for the active page.
TPlaylistTab* TPlaylistTabCommands::ShownTab() const
{
    TPlaylistTabs* tabs = Tabs();
    const int i = FForm->pcPlaylist->ActivePageIndex();
    return tabs && i >= 0 && i < tabs->Count() ? tabs->GetItem(i) : nullptr;
}

// Counts playlist pages only. DeleteTab uses the number to keep at least one of them.
int TPlaylistTabCommands::PlaylistTabCount() const
{
    int n = 0;
    for (int i = 0; i < FForm->pcPlaylist->PageCount(); ++i)
        if (ViewOfTab(i))
            ++n;
    return n;
}

// The playlists come in tab order, non-playable ones included. They still belong to their views,
// so the list is good only until tabs are deleted.
QList<TPlaylist*> TPlaylistTabCommands::GetPlaylistList() const
{
    QList<TPlaylist*> list;
    for (int i = 0; i < FForm->pcPlaylist->PageCount(); ++i)
        if (TPlaylistFr* v = ViewOfTab(i))
            list.append(v->Playlist());
    return list;
}

bool TPlaylistTabCommands::InWebBrowser() const
{
    const TPlaylistTab* t = ShownTab();
    return t && t->TabType == 1;
}

// An empty text hides the label instead of leaving a blank one.
void TPlaylistTabCommands::ShowPlaylistStats(const QString& AText)
{
    FForm->lbTracks->setText(AText);
    FForm->lbTracks->setVisible(!AText.isEmpty());
}

void TPlaylistTabCommands::ActivatePlaylistTabByName(const QString& AName)
{
    TPlaylistTabs* tabs = Tabs();
    // Case is ignored and the first match from the left wins when two playlists share a caption.
    // Without a match neither the current playlist nor the changed mark is touched.
    for (int i = 0; tabs && i < tabs->Count(); ++i)
        if (tabs->GetItem(i)->TabType == 0 && tabs->GetItem(i)->Caption.compare(AName, Qt::CaseInsensitive) == 0) {
            if (TPlaybackControl* c = FForm->PlayerControl())
                c->SetCurPlaylistIdx(i);
            FForm->MarkActivePlaylistTab();
            MarkChanged();
            return;
        }
}

// Runs when the page control reports a change. A playlist page gets its view options, statistics
// and menus refreshed; for web and cart pages only the tab marking, the status bar and the strip's
// selection follow.
void TPlaylistTabCommands::ShownPageChanged()
{
    TPlaylistFr* view = ShownView();
    const TProfileStd* p = MainProfile();
    if (view) {
        TPlayback* c = FForm->MainPlaybackController();
        // Showing a playlist normally leaves the current one alone. Only while the controller has
        // none does the shown playlist become current.
        if (c && !c->CurrentPlaylist() && FForm->PlayerControl())
            FForm->PlayerControl()->SetCurPlaylistIdx(FForm->pcPlaylist->ActivePageIndex());
        if (view->Playlist()->Count() > 0) // an empty list has nothing to load
            view->Playlist()->SetInfoLoadStateNeedUpdate();
        if (p) {
            view->SetShowNonExistent(p->ShowNonexistent);
            view->SetShowDuplicates(p->ShowDuplicates);
        }
        if (FForm->PlayerControl())
            FForm->PlayerControl()->ResetStatsData();
        RebuildMoveCopyMenus(view);
    }
    FForm->MarkActivePlaylistTab();
    Refresh();
    // The strip is only following the page here. Its signals are blocked until the function ends,
    // so that setting the index does not start another page change.
    const QSignalBlocker block(FForm->tsPlaylist);
    FForm->tsPlaylist->setCurrentIndex(FForm->pcPlaylist->ActivePageIndex());
}

void TPlaylistTabCommands::RebuildMoveCopyMenus(TPlaylistFr* AView)
{
    QMenu* move = AView->PopupMenu()->findChild<QMenu*>(QStringLiteral("miMoveTo"));
    QMenu* copy = AView->PopupMenu()->findChild<QMenu*>(QStringLiteral("miCopyTo"));
    // Both submenus are needed; if either is missing, the view's menu is left as it was.
    if (!move || !copy)
        return;
    // clear() also deletes the actions the menu owns, and their connections go with them, so old
    // tab indices do not linger.
    move->clear();
    copy->clear();
    const int shown = FForm->pcPlaylist->ActivePageIndex();
    TPlaylistTabs* tabs = Tabs();
    for (int i = 0; tabs && i < tabs->Count(); ++i) {
        // The shown tab and those that are not playlists are left out, but entries keep the real
        // tab index. With playlist, web, playlist, playlist and tab 2 shown, the entries carry 0
        // and 3.
        if (i == shown || tabs->GetItem(i)->TabType != 0)
            continue;
        QAction* m = move->addAction(tabs->GetItem(i)->Caption);
        m->setData(i);
        connect(m, &QAction::triggered, this, [this, i] { MoveSelectionToTab(i, false); });
        QAction* c = copy->addAction(tabs->GetItem(i)->Caption);
        c->setData(i);
        connect(c, &QAction::triggered, this, [this, i] { MoveSelectionToTab(i, true); });
    }
    if (QAction* under = AView->MenuAction(QStringLiteral("miUnderPlaying"))) {
        // This function runs again each time the view is shown, while this action stays the same.
        // Without dropping the earlier connections one click would run the move several times.
        under->disconnect(this);
        disconnect(under, &QAction::triggered, nullptr, nullptr);
        connect(under, &QAction::triggered, this, [this] { MoveUnderPlayingTrack(); });
    }
}

// --- Tab commands ---------------------------------------------------------------------------------

void TPlaylistTabCommands::AddTab(int ATabType)
{
    if (!UAC::HasPerm(ucAddDelTabs, true))
        return;
    TPlaylistTabs* tabs = Tabs();
    if (tabs) {
        static const char* const prefix[] = {"PL", "WEB", "CART"};
        // The proposed name ends in the tab count before the addition: with three tabs a new cart
        // tab is offered as CART3. The clamp keeps an unexpected type inside the prefix table.
        QString caption = QString::fromLatin1(prefix[std::clamp(ATabType, 0, 2)]) + QString::number(tabs->Count());
        if (Input(QStringLiteral("New tab"), caption)) {
            // The record comes first, because AddMainTabPage reads caption and type from it and
            // does nothing for an index without a record.
            TPlaylistTab* rec = tabs->Add();
            rec->Caption = caption;
            rec->TabType = ATabType;
            AddMainTabPage(tabs->Count() - 1);
            FForm->UpdateInterfaceFromProfile(true);
            FForm->pcPlaylist->SetPageIndex(tabs->Count() - 1);
            FForm->tsPlaylist->setCurrentIndex(tabs->Count() - 1);
            if (TPlaybackControl* c = FForm->PlayerControl()) {
                TPlaylistFrameBase* cur = nullptr;
                try {
                    cur = c->CurPlaylistFr();
                } catch (const std::exception&) {
                    cur = nullptr;
                }
                if (cur)
                    FForm->CopyColumnsToAllPlaylists(cur);
            }
        }
    }
    FForm->MarkActivePlaylistTab();
    MarkChanged();
}

void TPlaylistTabCommands::TabMenuPopup(int AIndex)
{
    // The permission decides whether the cart commands are enabled, the tab's type further down
    // whether they are visible.
    const bool cart = UAC::HasPerm(ucCartWall, false);
    for (const char* n : {"miCartLoad", "miCartSave", "miCartGrid", "miCartHotKey", "miCartOneAtATime"})
        TabMenuAction(n)->setEnabled(cart);
    // Hidden ahead of the range check, so these two do not show when the click hit no valid tab.
    TabMenuAction("miCartOneAtATime")->setVisible(false);
    TabMenuAction("miQueueMode")->setVisible(false);
    TPlaylistTabs* tabs = Tabs();
    if (!tabs || AIndex < 0 || AIndex >= tabs->Count() || AIndex >= FForm->tsPlaylist->count())
        return;
    const TPlaylistTab* rec = tabs->GetItem(AIndex);
    const bool playlist = rec->TabType == 0;
    const bool isCart = rec->TabType == 2;
    TabMenuAction("miNonPlayable")->setVisible(playlist);
    TabMenuAction("miSetActive")->setVisible(playlist);
    TabMenuAction("miQueueMode")->setVisible(playlist);
    for (const char* n : {"miCartLoad", "miCartSave", "miCartGrid", "miCartHotKey"})
        TabMenuAction(n)->setVisible(isCart);
    TabMenuAction("miCartOneAtATime")->setVisible(isCart);
    if (TCartMachineFr* fr = isCart ? CartFrameOfTab(AIndex) : nullptr) {
        const int base = fr->CP->HotKeyBase();
        // Only these values have an entry in the submenu. For another one findChild would give
        // null, so the ticks are left as they are.
        if (base == 0 || base == 1 || base == 3)
            TabMenuAction("miCartHotKey")->menu()->findChild<QAction*>(QStringLiteral("miCartHotKey%1").arg(base))->setChecked(true);
        TabMenuAction("miCartOneAtATime")->setChecked(fr->CP->OneAtATime);
    }
    if (playlist) {
        TabMenuAction("miNonPlayable")->setChecked(rec->NonPlayable);
        TabMenuAction("miQueueMode")->setChecked(rec->QueueMode);
        TabMenuAction("miSetActive")->setEnabled(AIndex != FForm->tsPlaylist->HighlightedIndex());
    }
}

void TPlaylistTabCommands::RenameTab(int AIndex)
{
    if (!UAC::HasPerm(ucAddDelTabs, true))
        return;
    TPlaylistTabs* tabs = Tabs();
    if (tabs && AIndex >= 0 && AIndex < FForm->tsPlaylist->count() && AIndex < tabs->Count()) {
        QString caption = FForm->tsPlaylist->tabText(AIndex);
        if (Input(QStringLiteral("Rename tab"), caption)) {
            // Caption and record change together. RebuildPlaylistTabs takes the captions from the
            // records, so a name set only on the strip would be lost there.
            FForm->tsPlaylist->setTabText(AIndex, caption);
            tabs->GetItem(AIndex)->Caption = caption;
            FForm->tsPlaylist->update();
        }
    }
    MarkChanged();
}

void TPlaylistTabCommands::FixLastPlaylistTabIndex()
{
    // The current playlist's tab index is stored again, so the same playlist is current
    // after the next profile load.
    TProfileStd* p = MainProfile();
    if (!p || !FForm->PlayerControl())
        return;
    // A negative index means there is no current playlist, and the stored value is then kept.
    const int cur = FForm->PlayerControl()->CurPlaylistIdx();
    if (cur >= 0)
        p->LastPlaylistTabIndex = cur;
}

// Works in a fixed order: choose a successor, hand over the current playlist, detach the
// controller, delete page, tab and record, then show the successor. The hand-over must come first,
// while the old view and the old indices still hold.
void TPlaylistTabCommands::DeleteTab(int AIndex)
{
    if (!UAC::HasPerm(ucAddDelTabs, true))
        return;
    ClosePrelisten();
    TPlaylistTabs* tabs = Tabs();
    TPlayback* controller = FForm->MainPlaybackController();
    if (tabs && AIndex >= 0 && AIndex < FForm->tsPlaylist->count() && AIndex < tabs->Count()) {
        const bool isPlaylist = tabs->GetItem(AIndex)->TabType == 0;
        // Only a playlist tab can be the last one; web and cart tabs may go at any time.
        if (isPlaylist && PlaylistTabCount() <= 1) {
            Ask(QStringLiteral("Can not delete last playlist page"), QStringLiteral("Error"), MB_OK | MB_ICONERROR);
        } else if (Ask(MsgStr(31), QStringLiteral("Delete tab"), MB_YESNO | MB_ICONQUESTION) == IDYES) {
            // The first other playlist tab that may become current (not non-playable),
            // else the first other playlist tab.
            int found = -1, firstOther = -1;
            // With tab 0 a non-playable playlist, tab 1 being deleted and tab 2 a playable
            // playlist, firstOther becomes 0 and found becomes 2, so tab 2 takes over. Only
            // without such a tab would tab 0 do so.
            for (int i = 0; i < tabs->Count(); ++i) {
                if (i == AIndex || tabs->GetItem(i)->TabType != 0)
                    continue;
                if (firstOther < 0)
                    firstOther = i;
                if (!tabs->GetItem(i)->NonPlayable) {
                    found = i;
                    break;
                }
            }
            const int takeOver = found >= 0 ? found : firstOther;
            TPlaylistFr* view = ViewOfTab(AIndex);
            // Both answers are taken now, because the view cannot be asked any more once its page
            // is deleted.
            const bool holdsCurrent = view && controller && controller->CurrentPlaylist() == view->Playlist();
            const bool nextFromDeleted = view && controller && controller->NextPlaylist() == view->Playlist();
            if (holdsCurrent && takeOver >= 0) {
                view->Playlist()->SetCurrentTrack(nullptr);
                if (found < 0) {
                    // Every other playlist tab is non-playable: the first loses its mark,
                    // since the current playlist is never non-playable.
                    tabs->GetItem(takeOver)->NonPlayable = false;
                    FForm->tsPlaylist->SetTabItalic(takeOver, false);
                }
                FForm->PlayerControl()->SetCurPlaylistIdx(takeOver);
            }
            if (view && controller && controller->CurrentPlaylist() == view->Playlist())
                controller->ResetPlaylists(); // never left on a freed playlist
            if (nextFromDeleted)
                controller->InvalidateNextTrack(); // chosen again, from a playlist that stays
            // All three are deleted at the same index, so the remaining tabs, pages and records
            // still match.
            FForm->pcPlaylist->DeleteTab(AIndex);
            FForm->tsPlaylist->removeTab(AIndex);
            tabs->Delete(AIndex);
            // Tabs to the right of the deleted one move down by one: deleting tab 1 turns a
            // successor 3 into 2, while a successor 0 stays 0. With -1 there is no playlist to
            // show.
            const int show = takeOver > AIndex ? takeOver - 1 : takeOver;
            if (show >= 0) {
                FForm->pcPlaylist->SetPageIndex(show);
                FForm->tsPlaylist->setCurrentIndex(show);
            }
            if (controller)
                controller->PlaybackQueue()->Cleanup();
            // Deleting a tab left of the current playlist shifts that playlist's index, so the
            // stored one has to follow.
            FixLastPlaylistTabIndex();
        }
    }
    FForm->MarkActivePlaylistTab();
    MarkChanged();
}

void TPlaylistTabCommands::MoveTabLeft(int AIndex)
{
    if (!UAC::HasPerm(ucAddDelTabs, true))
        return;
    // For the first tab the target is -1, which MoveAreaTab refuses without moving anything.
    MoveAreaTab(Tabs(), FForm->pcPlaylist, FForm->tsPlaylist, AIndex, AIndex - 1);
    // The current playlist may be the moved tab or the neighbour it changed places with; either
    // way its index is now different.
    FixLastPlaylistTabIndex();
    FForm->MarkActivePlaylistTab();
    MarkChanged();
}

void TPlaylistTabCommands::MoveTabRight(int AIndex)
{
    if (!UAC::HasPerm(ucAddDelTabs, true))
        return;
    // For the last tab the target lies past the end and is refused in the same way.
    MoveAreaTab(Tabs(), FForm->pcPlaylist, FForm->tsPlaylist, AIndex, AIndex + 1);
    FixLastPlaylistTabIndex();
    FForm->MarkActivePlaylistTab();
    MarkChanged();
}

void TPlaylistTabCommands::SetActivePlaylist(int AIndex)
{
    if (!UAC::HasPerm(ucAddDelTabs, true))
        return;
    if (FForm->PlayerControl())
        FForm->PlayerControl()->SetCurPlaylistIdx(AIndex);
    FForm->MarkActivePlaylistTab();
    MarkChanged();
}

void TPlaylistTabCommands::SetNonPlayable(int AIndex, bool AChecked)
{
    if (!UAC::HasPerm(ucAddDelTabs, true))
        return;
    TPlaylistTabs* tabs = Tabs();
    if (tabs && AIndex >= 0 && AIndex < tabs->Count() && tabs->GetItem(AIndex)->TabType == 0) {
        TPlaylistFr* view = ViewOfTab(AIndex);
        // The current playlist may never be non-playable, the same rule DeleteTab keeps when it
        // chooses a successor. Taking the mark away is always allowed. The refusal leaves the
        // record alone, and TabMenuPopup sets the tick from the record at the next opening.
        if (AChecked && view && CurrentPlaylist() == view->Playlist()) {
            Ask(QStringLiteral("Unable to set \"non-playable\" for an active playlist."), QStringLiteral("Error"),
                MB_OK | MB_ICONERROR);
            return;
        }
        tabs->GetItem(AIndex)->NonPlayable = AChecked;
        FForm->tsPlaylist->SetTabItalic(AIndex, AChecked);
    }
    MarkChanged();
}

void TPlaylistTabCommands::SetQueueMode(int AIndex, bool AChecked)
{
    // This needs the right to edit playlists, not the one for adding and deleting tabs that the
    // other tab commands ask for.
    if (!UAC::HasPerm(ucEditPlaylist, true))
        return;
    TPlaylistTabs* tabs = Tabs();
    if (tabs && AIndex >= 0 && AIndex < tabs->Count()) {
        tabs->GetItem(AIndex)->QueueMode = AChecked;
        // Called after the record has its new value, so that the synchronisation finds the new
        // mode there.
        FForm->ProfileWindow().SyncPlaylistQueueMode();
    }
    MarkChanged();
}
