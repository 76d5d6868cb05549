// The main window's work zones 2 and 3, the zone menus and the zones' bindings.
#include "mainwindow/plmain_zones.h"

#include "controls/qvpossave.h"
#include "controls/qvpagecontrol.h"
#include "foundation/com_profile.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/uac.h"
#include "mainwindow/QVCartPanel.h"
#include "mainwindow/fr_notepad.h"
#include "mainwindow/fr_playlist.h"
#include "mainwindow/frm_progress.h"
#include "mainwindow/frm_zone.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/plmain_hooks.h"
#include "mainwindow/plmain_tabs.h"
#include "mainwindow/plmain_tabstrip.h"
#include "mainwindow/sv_zones.h"
#include "playout/frm_prelisten.h"
#include "scheduler/sv_scheduler_cmds.h"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QDragMoveEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// Builds the strips, menus and View items that drive the work zones, and moves zone contents to
// and from the profile. A press on a strip or its add button stores the zone in Zone2ControlTag;
// the shared menus read it when a command fires and point ZoneHandler() at that zone first.
// LinkZoneStrip keeps strip and page container on the same index. Saving and loading walk the list
// from WorkZones, which includes the additional window only while it exists. BindZones installs
// the hook that creates that window, so ZoneForm() is null until it has run.
void MarkChanged()
{
    if (TForm1* f = MainForm(); f && f->Profiles())
        f->Profiles()->MarkProfileChanged();
}

// Becomes null by itself when the window is destroyed, so callers of ZoneForm() must test the
// result at each use instead of keeping the pointer.
QPointer<TZoneFrm> GZoneForm;

} // namespace

TZoneFrm* ZoneForm()
{
    return GZoneForm.data();
}

// --- Menus -------------------------------------------------------------------------------------

QAction* TZoneMenus::Action(const QString& AName) const
{
    // Searches the objects below each menu. The hot key choices cannot be found this way, because
    // their submenu is a child of the owner and not of the tab menu; they are reached through the
    // item's menu().
    for (QMenu* m : {Tab, Add})
        if (m)
            if (auto* a = m->findChild<QAction*>(AName))
                return a;
    return nullptr;
}

TZoneMenus BuildZoneMenus(QWidget* AOwner, std::function<int()> AZone, bool AMarkOnAdd, bool AStats)
{
    // Both menus belong to AOwner and the returned struct holds plain pointers to them. AZone is
    // stored in the connections and asked again whenever a command or popup runs, so one pair of
    // menus can serve several zones.
    TZoneMenus m;
    m.Tab = new QMenu(AOwner);
    m.Tab->setObjectName(AMarkOnAdd ? QStringLiteral("pmZone2Control") : QStringLiteral("pmZone"));
    m.Add = new QMenu(AOwner);
    m.Add->setObjectName(QStringLiteral("pmAddPlaylist2"));
    // Every command points the handler at its zone first, so it acts on the zone whose
    // menu was opened even when no popup ran before it.
    const auto handler = [AZone]() -> TZoneHandler& {
        ZoneHandler().UpdateTabVars(AZone());
        return ZoneHandler();
    };
    // The object name is the key by which TZoneMenus::Action finds the item again, so renaming one
    // here breaks the lookups in ZoneTabMenuPopup.
    const auto item = [](QMenu* AMenu, const char* AName, const char* ACaption, int ATag = 0) {
        QAction* a = AMenu->addAction(QString::fromUtf8(ACaption));
        a->setObjectName(QString::fromLatin1(AName));
        a->setProperty("Tag", ATag);
        return a;
    };
    QMenu* tab = m.Tab;
    QObject::connect(item(tab, "miZoneRename", "Rename..."), &QAction::triggered, tab, [handler] {
        handler().CmdRename();
        MarkChanged();
    });
    QObject::connect(item(tab, "miZoneDelete", "Delete"), &QAction::triggered, tab, [handler] {
        // The order matters: the pre-listen is closed while the tab still exists.
        ClosePrelisten();
        handler().CmdDelete();
        MarkChanged();
    });
    QObject::connect(item(tab, "miZoneMoveLeft", "Move left"), &QAction::triggered, tab, [handler] {
        handler().CmdMoveLeft();
        MarkChanged();
    });
    QObject::connect(item(tab, "miZoneMoveRight", "Move right"), &QAction::triggered, tab, [handler] {
        handler().CmdMoveRight();
        MarkChanged();
    });
    tab->addSeparator();
    QObject::connect(item(tab, "miZoneCartLoad", "Load..."), &QAction::triggered, tab, [handler] { handler().CmdLoad(); });
    QObject::connect(item(tab, "miZoneCartSave", "Save..."), &QAction::triggered, tab, [handler] { handler().CmdSave(); });
    QObject::connect(item(tab, "miZoneCartGrid", "Change grid size..."), &QAction::triggered, tab, [handler] {
        handler().CmdGridResize();
        MarkChanged();
    });
    QAction* hotKey = item(tab, "miZoneCartHotKey", "Hot key modifier");
    auto* hotKeyMenu = new QMenu(AOwner);
    hotKeyMenu->setObjectName(QStringLiteral("pmZoneCartHotKey"));
    auto* group = new QActionGroup(hotKeyMenu);
    // The numbers are what CmdHotKeyModifier receives and what ZoneTabMenuPopup compares with
    // HotKeyBase(). There is no 2. The number also ends the object name, so miZoneCartHotKey3 is
    // the Shift item.
    const std::pair<const char*, int> bases[] = {{"Turn off", 0}, {"Ctrl", 1}, {"Shift", 3}};
    for (const auto& [caption, tag] : bases) {
        QAction* a = hotKeyMenu->addAction(QString::fromLatin1(caption));
        a->setObjectName(QStringLiteral("miZoneCartHotKey%1").arg(tag));
        a->setProperty("Tag", tag);
        a->setCheckable(true);
        group->addAction(a);
        QObject::connect(a, &QAction::triggered, tab, [handler, tag = tag] { handler().CmdHotKeyModifier(tag); });
    }
    hotKey->setMenu(hotKeyMenu);
    QAction* one = item(tab, "miZoneCartOneAtATime", "Play only one cart at a time");
    one->setCheckable(true);
    QObject::connect(one, &QAction::triggered, tab, [handler](bool AOn) { handler().CmdOneCartAtTime(AOn); });
    // The struct is captured by value, so the connection does not depend on where the caller keeps
    // its copy. Checks and visibility are worked out afresh at each opening.
    QObject::connect(tab, &QMenu::aboutToShow, tab, [m, AZone] { ZoneTabMenuPopup(m, AZone()); });

    // The array order is the display order, while Tag is the tab type handed to CmdAddTab. Entries
    // may be moved, but their numbers must stay. The entry without a caption becomes a separator.
    const struct
    {
        const char* Caption;
        int Tag;
    } adds[] = {{"Playlist", 0},  {"AUX Playlist", 6}, {"Cart machine", 2}, {"Search", 3},     {"Scheduler", 4},
                {"File Explorer", 5}, {"Notepad", 7},   {"Statistics", 8},   {nullptr, -1}, {"Web browser", 1}};
    for (const auto& a : adds) {
        // The item is not created at all, so Action("miZoneAdd8") gives null for such a menu. Type
        // 0 is treated differently: it exists but is hidden.
        if (a.Tag == 8 && !AStats)
            continue;
        if (!a.Caption) {
            m.Add->addSeparator();
            continue;
        }
        QAction* act = item(m.Add, qPrintable(QStringLiteral("miZoneAdd%1").arg(a.Tag)), a.Caption, a.Tag);
        act->setVisible(a.Tag != 0); // no playlist in a work zone
        QObject::connect(act, &QAction::triggered, m.Add, [handler, tag = a.Tag, AMarkOnAdd] {
            handler().CmdAddTab(tag);
            if (AMarkOnAdd)
                MarkChanged();
        });
    }
    QObject::connect(m.Add, &QMenu::aboutToShow, m.Add, [AZone] { ZoneHandler().UpdateTabVars(AZone()); });
    return m;
}

void ZoneTabMenuPopup(const TZoneMenus& AMenus, int AZone)
{
    // AMenus must come from BuildZoneMenus, since each of these names is looked up and used
    // without a null test. Permission decides whether the items are enabled and the current tab
    // whether they are visible, so on a cart tab without ucCartWall they show but are greyed.
    static const char* const cart[] = {"miZoneCartLoad", "miZoneCartSave", "miZoneCartGrid", "miZoneCartHotKey",
                                       "miZoneCartOneAtATime"};
    const bool allowed = UAC::HasPerm(ucCartWall, false);
    for (const char* n : cart)
        AMenus.Action(QString::fromLatin1(n))->setEnabled(allowed);
    TZoneHandler& h = ZoneHandler();
    // Has to precede CP(), which is asked about the zone set here.
    h.UpdateTabVars(AZone);
    // Hiding comes first so that the early return for a tab without a cart panel leaves none of
    // the cart items showing.
    for (const char* n : cart)
        AMenus.Action(QString::fromLatin1(n))->setVisible(false);
    TCartPanel* cp = h.CP();
    if (!cp)
        return;
    for (const char* n : cart)
        AMenus.Action(QString::fromLatin1(n))->setVisible(true);
    // Only these three values have an item. For 3, miZoneCartHotKey3 is checked and the exclusive
    // group clears the other two; any other value leaves the earlier check in place.
    const int base = cp->HotKeyBase();
    if (base == 0 || base == 1 || base == 3)
        if (QMenu* sub = AMenus.Action(QStringLiteral("miZoneCartHotKey"))->menu())
            if (auto* a = sub->findChild<QAction*>(QStringLiteral("miZoneCartHotKey%1").arg(base)))
                a->setChecked(true);
    AMenus.Action(QStringLiteral("miZoneCartOneAtATime"))->setChecked(cp->OneAtATime);
}

// --- Strips -----------------------------------------------------------------------------------------

TZoneStripFilter::TZoneStripFilter(TPlaylistTabStrip* AStrip, bool AAnyTree)
    : QObject(AStrip), FStrip(AStrip), FAnyTree(AAnyTree)
{
    // Qt sends drag events only to widgets that accept drops, so this is needed even though the
    // strip takes no drop. The filter is a child of the strip and is destroyed with it.
    AStrip->setAcceptDrops(true);
    AStrip->installEventFilter(this);
}

bool TZoneStripFilter::TabNeedsHint(TPlaylistTabStrip* AStrip, int ATab)
{
    // The bold font matters because the highlighted tab's text is wider than the strip's plain
    // font would measure. With a text of 80 pixels the limit is 120: a tab 119 wide gets a hint,
    // one 120 wide does not.
    QFont f = AStrip->font();
    if (ATab == AStrip->HighlightedIndex())
        f.setBold(true);
    const int text = QFontMetrics(f).horizontalAdvance(AStrip->tabText(ATab));
    return AStrip->tabRect(ATab).width() < text + 40;
}

bool TZoneStripFilter::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched != FStrip)
        return false;
    switch (AEvent->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(AEvent);
        // The source is null when the drag comes from another application; view is then null too
        // and the event is left to the strip. Without FAnyTree, the view or one of its parents
        // must be a TPlaylistFr.
        auto* view = qobject_cast<QAbstractItemView*>(drag->source());
        bool accept = view != nullptr;
        if (view && !FAnyTree) {
            accept = false;
            for (QObject* o = view; o; o = o->parent())
                if (dynamic_cast<TPlaylistFr*>(o))
                    accept = true;
        }
        if (!accept)
            return false;
        // tabAt gives -1 beside the tabs. Setting the index emits currentChanged, which
        // LinkZoneStrip turns into a page change, so the drag can go on into the page that has
        // just opened.
        const int tab = FStrip->tabAt(drag->position().toPoint());
        if (tab >= 0 && tab != FStrip->currentIndex())
            FStrip->setCurrentIndex(tab);
        drag->ignore(); // the strip takes no drop itself
        // Reported as handled although refused, which keeps the tab bar's own drag handling from
        // running afterwards.
        return true;
    }
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(AEvent);
        const int tab = FStrip->tabAt(help->pos());
        if (tab >= 0 && TabNeedsHint(FStrip, tab))
            QToolTip::showText(help->globalPos(), FStrip->tabText(tab), FStrip);
        else
            QToolTip::hideText();
        // Handled in both cases, so the default tool tip does not appear. A hint still showing
        // from a neighbouring tab has been hidden above.
        return true;
    }
    default:
        return false;
    }
}

void LinkZoneStrip(TPlaylistTabStrip* AStrip, TQVPageControl2* APages)
{
    // The index is -1 when the strip becomes empty, and it can exceed the page count while a tab
    // exists whose page has not been added. The comparison with the active page stops a change
    // from going round in a circle.
    QObject::connect(AStrip, &QTabBar::currentChanged, APages, [APages](int AIndex) {
        if (AIndex >= 0 && AIndex < APages->PageCount() && AIndex != APages->ActivePageIndex())
            APages->SetPageIndex(AIndex);
    });
    // The container may outlive the strip, hence the guarded pointer. Assigning OnChange replaces
    // any handler set on the container before.
    QPointer<TPlaylistTabStrip> strip = AStrip;
    APages->OnChange = [strip](TQVPageControl2* APc) {
        if (!strip || !APc->ActivePage())
            return;
        // Without the blocker, setCurrentIndex would emit currentChanged and ask the container to
        // change page in the middle of its own change.
        const QSignalBlocker block(strip.data());
        strip->setCurrentIndex(APc->ActivePageIndex());
    };
}

// --- The main window's zones ------------------------------------------------------------------------

TZoneCommands::TZoneCommands(TForm1* AForm) : QObject(AForm), FForm(AForm)
{
    // The name is set before anything is built, so a call to ZoneCommands from here on finds this
    // object and does not make a second one.
    setObjectName(QStringLiteral("ZoneCommands"));
    BuildStrips();
    BuildViewItems();
}

TZoneCommands* ZoneCommands(TForm1* AForm)
{
    // The class has no Q_OBJECT, so it is found by name and cast. No other direct child of the
    // form may carry the name ZoneCommands.
    if (auto* c = AForm->findChild<QObject*>(QStringLiteral("ZoneCommands"), Qt::FindDirectChildrenOnly))
        return static_cast<TZoneCommands*>(c);
    return new TZoneCommands(AForm);
}

void TZoneCommands::BuildStrips()
{
    // Taken from zone 2's container and used for both zones, so it must be read before the first
    // wrap moves that container into its panel.
    auto* split = qobject_cast<QSplitter*>(FForm->pcZone2->parentWidget());
    const auto wrap = [&](TQVPageControl2* APages, const QString& AName, TPlaylistTabStrip*& AStrip,
                          QToolButton*& AButton) -> QWidget* {
        auto* panel = new QWidget;
        panel->setObjectName(AName);
        // The panel takes over the container's place. If the container is at 1, the panel is
        // inserted at 1 and pushes it to 2; adding it to the layout below then takes it out of the
        // splitter, and the panel stays at 1.
        const int at = split ? split->indexOf(APages) : -1;
        if (split)
            split->insertWidget(at, panel);
        auto* v = new QVBoxLayout(panel);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        AStrip = new TPlaylistTabStrip(panel);
        AButton = new QToolButton(panel);
        AButton->setText(QStringLiteral("+"));
        AButton->setAutoRaise(true);
        AButton->setToolTip(QStringLiteral("Add tab"));
        row->addWidget(AStrip);
        row->addWidget(AButton);
        row->addStretch(1);
        v->addLayout(row);
        v->addWidget(APages, 1);
        // The splitter now sizes the panel and no longer the container, so the container's minimum
        // width has to be carried over.
        panel->setMinimumWidth(APages->minimumWidth());
        return panel;
    };
    pnZone2 = wrap(FForm->pcZone2, QStringLiteral("pnZone2"), tsZone2, btAddZone2);
    pnZone3 = wrap(FForm->pcZone3, QStringLiteral("pnZone3"), tsZone3, btAddZone3);
    tsZone2->setObjectName(QStringLiteral("tsZone2"));
    tsZone3->setObjectName(QStringLiteral("tsZone3"));
    btAddZone2->setObjectName(QStringLiteral("btAddZone2"));
    btAddZone3->setObjectName(QStringLiteral("btAddZone3"));
    LinkZoneStrip(tsZone2, FForm->pcZone2);
    LinkZoneStrip(tsZone3, FForm->pcZone3);
    // Zone indexes start at 0 here: 0 is zone 2 and 1 is zone 3. ZonePages uses the numbers 2 to 4
    // instead.
    RegisterZoneControls(0, tsZone2, FForm->pcZone2);
    RegisterZoneControls(1, tsZone3, FForm->pcZone3);

    // One pair of menus serves both zones. The lambda reads Zone2ControlTag at the moment of use,
    // so the tag must be set before a menu opens or a command runs.
    Menus = BuildZoneMenus(FForm, [this] { return Zone2ControlTag; }, true, true);
    for (TPlaylistTabStrip* s : {tsZone2, tsZone3}) {
        new TZoneStripFilter(s, true);
        // This filter sees a mouse press before the strip does, so Zone2ControlTag already names
        // the right zone when a right click leads to the context menu.
        s->installEventFilter(this);
        s->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(s, &QWidget::customContextMenuRequested, this,
                [this, s](const QPoint& APos) { Menus.Tab->popup(s->mapToGlobal(APos)); });
    }
    connect(btAddZone2, &QToolButton::clicked, this, [this] { ClickAddButton(0); });
    connect(btAddZone3, &QToolButton::clicked, this, [this] { ClickAddButton(1); });
}

bool TZoneCommands::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::MouseButtonPress) {
        if (AWatched == tsZone2)
            Zone2ControlTag = 0;
        else if (AWatched == tsZone3)
            Zone2ControlTag = 1;
    }
    // The press is only noted; returning false lets the strip go on and change its tab.
    return false;
}

void TZoneCommands::ClickAddButton(int AZone)
{
    // The add button belongs to its strip: a press on it chooses that zone as well.
    Zone2ControlTag = AZone;
    // A refusal keeps the zone choice made above and only stops the menu from opening.
    if (!UAC::HasPerm(ucAddDelTabs, true))
        return;
    QToolButton* b = AZone == 0 ? btAddZone2 : btAddZone3;
    Menus.Add->popup(b->mapToGlobal(QPoint(0, b->height())));
}

void TZoneCommands::BuildViewItems()
{
    QMenu* view = nullptr;
    // The match is on the exact caption, ampersand included. A menu bar without such a menu gets a
    // new one.
    for (QAction* a : FForm->menuBar()->actions())
        if (a->menu() && a->text() == QStringLiteral("&View"))
            view = a->menu();
    if (!view)
        view = FForm->menuBar()->addMenu(QStringLiteral("&View"));
    QMenu* zones = view->addMenu(QStringLiteral("Work zones"));
    zones->setObjectName(QStringLiteral("mnWorkZones"));
    // The group is exclusive, so checking one of the three items clears the others.
    // CheckWorkZoneItem relies on that and never unchecks anything itself.
    auto* group = new QActionGroup(zones);
    static const char* const captions[3] = {"1   ", "2   ", "3"};
    auto* bar = new QToolBar(QStringLiteral("Work zones"), FForm);
    bar->setObjectName(QStringLiteral("tbWorkZones"));
    FForm->addToolBar(Qt::TopToolBarArea, bar);
    for (int i = 0; i < 3; ++i) {
        QAction* a = zones->addAction(QString::fromLatin1(captions[i]));
        a->setObjectName(QStringLiteral("mnWorkZone%1").arg(i + 1));
        a->setProperty("Tag", i + 1);
        a->setCheckable(true);
        a->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(i + 1)));
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { ClickWorkZones(i + 1); });
        mnWorkZones[i] = a;
        tbWz[i] = new QToolButton(bar);
        tbWz[i]->setObjectName(QStringLiteral("tbWz%1").arg(i + 1));
        tbWz[i]->setText(QString::number(i + 1));
        tbWz[i]->setToolTip(QStringLiteral("Work zones: %1").arg(i + 1));
        bar->addWidget(tbWz[i]);
        connect(tbWz[i], &QToolButton::clicked, this, [this, i] { ClickWorkZones(i + 1); });
    }
    // A starting value, in place until CheckWorkZoneItem sets the check from the profile.
    mnWorkZones[0]->setChecked(true);
    mnAdditional = view->addAction(QStringLiteral("Additional"));
    mnAdditional->setObjectName(QStringLiteral("mnAdditionalZone"));
    mnAdditional->setCheckable(true);
    mnAdditional->setShortcut(QKeySequence(QStringLiteral("Ctrl+4")));
    connect(mnAdditional, &QAction::triggered, this, [this] { ClickAdditional(); });
    tbWzAdd = new QToolButton(bar);
    tbWzAdd->setObjectName(QStringLiteral("tbWzAdd"));
    tbWzAdd->setText(QStringLiteral("+"));
    tbWzAdd->setToolTip(QStringLiteral("Additional work zone"));
    bar->addWidget(tbWzAdd);
    // A click on the menu item toggles its check before triggered is emitted, but this button has
    // to toggle it by hand. setChecked does not emit triggered, so ClickAdditional runs once, and
    // on both ways it finds the new state already in the check.
    connect(tbWzAdd, &QToolButton::clicked, this, [this] {
        mnAdditional->setChecked(!mnAdditional->isChecked());
        ClickAdditional();
    });
}

void TZoneCommands::CheckWorkZoneItem()
{
    const TProfileStd* p = MainProfile();
    // Any stored number is brought into 1 to 3 before it becomes an array index: 0 gives item 0, 2
    // gives item 1, and 7 is cut to 3 and gives item 2. Without a profile the first item is
    // checked.
    const int n = p ? p->WorkZones : 1;
    mnWorkZones[n < 2 ? 0 : std::min(n, 3) - 1]->setChecked(true);
}

void TZoneCommands::ClickWorkZones(int ATag)
{
    // The clicked menu item has already checked itself, so a refusal must put the check back to
    // what the profile holds.
    if (!UAC::HasPerm(ucMoveUI, true)) {
        CheckWorkZoneItem();
        return;
    }
    // Stored before the layout is applied, because ApplyWorkZoneLayout is passed no number of
    // zones.
    if (TProfileStd* p = MainProfile())
        p->WorkZones = ATag;
    FForm->ApplyWorkZoneLayout(false);
    CheckWorkZoneItem();
}

void TZoneCommands::ClickAdditional()
{
    // Undoes the toggle that took place before this call; the window and the profile have not been
    // touched yet.
    if (!UAC::HasPerm(ucMoveUI, true)) {
        mnAdditional->setChecked(!mnAdditional->isChecked());
        return;
    }
    UpdateAdditionalWZState();
}

void TZoneCommands::UpdateAdditionalWZState()
{
    const bool on = mnAdditional->isChecked();
    // The window may not exist; the choice is written to the profile all the same.
    if (TZoneFrm* z = ZoneForm())
        z->ZoneShow(on);
    if (TProfileStd* p = MainProfile())
        p->WorkZoneD = on;
}

void TZoneCommands::ApplyAppearance()
{
    const TProfileStd* prof = MainProfile();
    if (!prof)
        return;
    // The additional window's strip is added only while that window exists, so this has to run
    // again after the window is created for its strip to get the colours.
    QList<TPlaylistTabStrip*> strips{tsZone2, tsZone3};
    if (TZoneFrm* z = ZoneForm())
        strips.append(z->tsZone);
    for (TPlaylistTabStrip* s : strips) {
        s->SetBottomLineColor(ColorToQColor(prof->FrameColor));
        s->SetMaxTabWidth(ScaleForPPI(120));
        s->SetTabColors(ColorToQColor(prof->TabsColor), TabColorOf(prof->TabsActivePlaylistColor));
        // Copied from the playlist strip, which must therefore have its own font set before this
        // runs.
        s->setFont(FForm->tsPlaylist->font());
    }
}

// --- The main window's zone members ---------------------------------------------------------------

namespace {
// What the save and load functions need for one zone. The pointers are borrowed and used at once,
// and the list is built anew for each call.
struct TZoneRef
{
    TPlaylistTabs* Tabs;
    TQVPageControl2* Pages;
    TCartPanelSet* Set;
};
// Zones 2, 3 and the additional one (when its window exists).
QList<TZoneRef> WorkZones(TForm1* AForm)
{
    // Zones lacking pages or tabs are left out, so a position in the list is not a zone index. If
    // zone 3 were left out, entry 1 would be the additional window.
    QList<TZoneRef> list;
    TQVPageControl2* pages[3] = {AForm->pcZone2, AForm->pcZone3, ZoneForm() ? ZoneForm()->pcZone2 : nullptr};
    for (int z = 0; z < 3; ++z)
        if (pages[z] && ZoneTabs(z))
            list.append({ZoneTabs(z), pages[z], ZoneCartSet(z)});
    return list;
}
} // namespace

void TMainProfileWindow::BuildZoneTabs()
{
    TZoneCommands* z = ZoneCommands(&F);
    TPlaylistTabStrip* strips[3] = {z->tsZone2, z->tsZone3, ZoneForm() ? ZoneForm()->tsZone : nullptr};
    TQVPageControl2* pages[3] = {F.pcZone2, F.pcZone3, ZoneForm() ? ZoneForm()->pcZone2 : nullptr};
    // The leading :: is needed because this method has the same name as the global function and
    // hides it. The additional window's entries are null while it does not exist, and the test
    // skips them.
    for (int i = 0; i < 3; ++i)
        if (strips[i])
            ::BuildZoneTabs(ZoneTabs(i), strips[i], pages[i], F.FinishInitDone);
}

TQVPageControl2* TZoneCommands::ZonePages(int AZone) const
{
    // Takes the zone number, one of 2 to 4, and not the index from 0 used by ZoneTabs and
    // ZoneCartSet. SaveWorkZones therefore adds 2 to its counter.
    switch (AZone) {
    case 2:
        return FForm->pcZone2;
    case 3:
        return FForm->pcZone3;
    case 4:
        return ZoneForm() ? ZoneForm()->pcZone2 : nullptr;
    default:
        return nullptr;
    }
}

void TZoneCommands::SaveWorkZones(TProfileStd& AProfile)
{
    const QList<TZoneRef> zones = WorkZones(FForm);
    for (const TZoneRef& z : zones)
        SaveZoneWebAddresses(z.Tabs, z.Pages);
    // Indexes are written through these pointers only for zones that have a container. Without the
    // additional window, ZoneDTabIndex keeps the value it had.
    int* index[3] = {&AProfile.Zone2TabIndex, &AProfile.Zone3TabIndex, &AProfile.ZoneDTabIndex};
    for (int i = 0; i < 3; ++i)
        if (TQVPageControl2* p = ZonePages(i + 2))
            *index[i] = p->ActivePageIndex();
    for (const TZoneRef& z : zones) {
        // Emptied before the save, so that entries from an earlier save do not remain in the set.
        z.Set->Clear();
        SaveZoneCartWalls(z.Tabs, z.Pages, z.Set);
    }
    for (const TZoneRef& z : zones)
        SaveZoneSearchViews(z.Tabs, z.Pages);
    for (const TZoneRef& z : zones)
        SaveZoneExplorerFolders(z.Tabs, z.Pages);
    for (const TZoneRef& z : zones)
        SaveZoneAuxPlayers(z.Tabs, z.Pages);
    for (const TZoneRef& z : zones)
        SaveZoneNotepads(z.Tabs, z.Pages);
    // Only zones 2 and 3 take part, matching the LoadZoneStatsPeriods hook in BindZones, which
    // reads back the same two.
    SaveZoneStatsPeriods(ZoneTabs(0), FForm->pcZone2);
    SaveZoneStatsPeriods(ZoneTabs(1), FForm->pcZone3);
    for (const TZoneRef& z : zones)
        SaveZoneSchedulerViews(z.Tabs, z.Pages);
}

void TForm1::LoadZoneSearchViews()
{
    for (const TZoneRef& z : WorkZones(this))
        ::LoadZoneSearchViews(z.Tabs, z.Pages);
}

void TForm1::LoadZoneAuxPlayers()
{
    for (const TZoneRef& z : WorkZones(this))
        ::LoadZoneAuxPlayers(z.Tabs, z.Pages);
}

void TForm1::LoadZoneExplorerFolders()
{
    for (const TZoneRef& z : WorkZones(this))
        ::LoadZoneExplorerFolders(z.Tabs, z.Pages);
}

void TZoneCommands::LoadWorkZoneCartWalls()
{
    for (const TZoneRef& z : WorkZones(FForm))
        ::LoadZoneCartWalls(z.Tabs, z.Pages, z.Set);
}

void TZoneCommands::InitWorkZoneWebBrowsers()
{
    for (const TZoneRef& z : WorkZones(FForm))
        ::InitZoneWebBrowsers(z.Tabs, z.Pages);
}

void TZoneCommands::ChangeWorkZoneFonts()
{
    for (const TZoneRef& z : WorkZones(FForm))
        ChangeZoneCartFonts(z.Pages);
}

void TForm1::UpdateAdditionalWZState()
{
    // Stage 4: the item's check from the profile, then the window.
    TZoneCommands* z = ZoneCommands(this);
    // setChecked does not emit triggered, so applying the profile asks for no permission. Without
    // a profile the item's present check decides.
    if (const TProfileStd* p = MainProfile())
        z->mnAdditional->setChecked(p->WorkZoneD);
    z->UpdateAdditionalWZState();
}

void TMainProfileWindow::SaveZoneWindowPosition()
{
    if (TZoneFrm* z = ZoneForm(); z && z->PosSave)
        z->PosSave->SavePos();
}

void TMainProfileWindow::LoadNotepads()
{
    // The additional window's place follows the loaded profile; then the notepads.
    if (TZoneFrm* z = ZoneForm())
        z->Init();
    for (const TZoneRef& r : WorkZones(&F))
        ::LoadZoneNotepads(r.Tabs, r.Pages);
}

// --- Bindings -----------------------------------------------------------------------------------------

void BindZones()
{
    // This only stores functions. They look up the form and the window when called, so BindZones
    // itself needs neither to exist.
    TCoreHooks& h = CoreHooks();
    h.CreateZoneWindow = [](QWidget* AMainWindow) {
        auto* form = dynamic_cast<TForm1*>(AMainWindow);
        if (!form)
            return;
        // Makes the strips and menus before the additional window is constructed.
        ZoneCommands(form);
        GZoneForm = new TZoneFrm(form);
        // The progress window under the playlist tabs' copy command.
        PlaylistTabCommands(form)->OnCopyFiles = [](const QString& ATitle, const QStringList& AFiles,
                                                    const QString& AFolder, bool ANumbered) {
            CopyFilesWithProgress(ATitle, AFiles, AFolder, ANumbered);
        };
    };
    h.ZoneWindowUserRights = [] {
        if (TZoneFrm* z = ZoneForm())
            z->ChangeUIUserRights();
    };
    h.CloseZoneWindow = [] {
        if (TZoneFrm* z = ZoneForm()) {
            // Has to be set before close(), which delivers the close event within the call itself.
            z->Tag = 1;
            z->close();
        }
    };
    h.LoadZoneStatsPeriods = [] {
        if (TForm1* f = MainForm()) {
            ::LoadZoneStatsPeriods(ZoneTabs(0), f->pcZone2);
            ::LoadZoneStatsPeriods(ZoneTabs(1), f->pcZone3);
        }
    };
    h.LoadZoneSchedulerViews = [] {
        if (TForm1* f = MainForm())
            for (const TZoneRef& z : WorkZones(f))
                ::LoadZoneSchedulerViews(z.Tabs, z.Pages);
    };
    // The list lives on this function's stack and is filled by reference, so the callback must run
    // before SearchFolderWithProgress returns. If it is not called, the result is an empty list.
    SetPlaylistFolderSearch([](const QString& AFolder, const QString& ATitle) {
        QStringList found;
        SearchFolderWithProgress(ATitle, AFolder, [&found](const QStringList& AList) { found = AList; });
        return found;
    });
    SetNotepadLoader([](int AZone, TPlaylistTab* ATab, const QString& AContent) {
        TForm1* f = MainForm();
        // AZone is a zone number, 2 or 3, turned into the index 0 or 1 for ZoneTabs, while
        // ZonePages below takes the number as it is.
        TPlaylistTabs* tabs = ZoneTabs(AZone == 3 ? 1 : 0);
        if (!f || !tabs)
            return;
        // Tabs and pages run in parallel, so the tab's index also finds its page. A tab that is
        // not in the zone gives -1, page stays null and the loop runs over an empty list.
        const int i = tabs->IndexOf(ATab);
        QWidget* page = i >= 0 ? ZoneCommands(f)->ZonePages(AZone)->GetPage(i) : nullptr;
        for (QObject* o : page ? page->children() : QObjectList())
            if (auto* note = dynamic_cast<TNotepadFr*>(o))
                note->LoadTextOrFile(AContent);
    });
}
