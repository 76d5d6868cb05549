#pragma once

// The work zones of the main window: the strips with their add buttons over zones 2
// and 3, their tab and add menus (shared in form with the additional window), the
// strips' drag-over and hint rules, the View menu's "Work zones" and "Additional"
// items with their tool buttons, and the binding of the zones to the start-up, the
// profiles, the close sequence, the scheduler's notepad command and the progress
// window. Main thread only.

#include <QObject>

#include <functional>

class QAction;
class QMenu;
class QToolButton;
class QWidget;
class TForm1;
class TPlaylistTabStrip;
class TQVPageControl2;
class TZoneFrm;
class TProfileStd;

// The tab menu and the add menu of a zone; their items are named (miZoneRename ...,
// miZoneAdd<type>) and carry their tag in the property "Tag".
struct TZoneMenus
{
    QMenu* Tab = nullptr;
    QMenu* Add = nullptr;
    QAction* Action(const QString& AName) const;
};
// AZone answers the zone index the menus' popups point the handler at; AMarkOnAdd: the
// add items mark the profile changed (the main window's do, the additional window's
// do not); AStats: the add menu offers "Statistics".
TZoneMenus BuildZoneMenus(QWidget* AOwner, std::function<int()> AZone, bool AMarkOnAdd, bool AStats);
// The tab menu's popup: cart items enabled by ucCartWall (silently), the handler
// pointed at AZone, cart items shown only for a cart tab, with their checks.
void ZoneTabMenuPopup(const TZoneMenus& AMenus, int AZone);

// A zone strip's drag-over and hint rules. AAnyTree: any tree view being dragged opens
// the tab under the cursor; otherwise only a playlist view does.
class TZoneStripFilter : public QObject
{
public:
    TZoneStripFilter(TPlaylistTabStrip* AStrip, bool AAnyTree);
    // Whether the tab shows a hint: not when it is at least 40 pixels wider than its
    // text, measured bold for the highlighted tab.
    static bool TabNeedsHint(TPlaylistTabStrip* AStrip, int ATab);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    TPlaylistTabStrip* FStrip;
    bool FAnyTree;
};

// Connects a strip and its page container both ways (the strip's own change event
// suppressed once when the pages change).
void LinkZoneStrip(TPlaylistTabStrip* AStrip, TQVPageControl2* APages);

class TZoneCommands : public QObject
{
public:
    explicit TZoneCommands(TForm1* AForm);

    // View > "Work zones" (ATag 1..3) and its tool buttons; ucMoveUI asked with message.
    void ClickWorkZones(int ATag);
    // View > "Additional" as clicked (the item has checked itself).
    void ClickAdditional();
    // Shows or hides the additional window by the item's check and stores WorkZoneD.
    void UpdateAdditionalWZState();
    // The add button of zone 2 (AZone 0) or 3 (1): ucAddDelTabs asked with message.
    void ClickAddButton(int AZone);
    // The zones' strips, colours and fonts from the profile.
    void ApplyAppearance();
    // The page container of zone 2, 3 or 4 (the additional window); null for others.
    TQVPageControl2* ZonePages(int AZone) const;
    // The zones' part of the profile save, in the save order.
    void SaveWorkZones(TProfileStd& AProfile);
    void LoadWorkZoneCartWalls();
    void InitWorkZoneWebBrowsers();
    void ChangeWorkZoneFonts();

    TPlaylistTabStrip* tsZone2 = nullptr;
    TPlaylistTabStrip* tsZone3 = nullptr;
    QToolButton* btAddZone2 = nullptr;
    QToolButton* btAddZone3 = nullptr;
    QWidget* pnZone2 = nullptr;
    QWidget* pnZone3 = nullptr;
    TZoneMenus Menus; // pmZone2Control and pmAddPlaylist2
    int Zone2ControlTag = 0; // 0 zone 2, 1 zone 3: set by a press on the strip
    QAction* mnWorkZones[3] = {};
    QAction* mnAdditional = nullptr;
    QToolButton* tbWz[3] = {};
    QToolButton* tbWzAdd = nullptr;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void BuildStrips();
    void BuildViewItems();
    void CheckWorkZoneItem();
    TForm1* FForm;
};

// The window's zone commands, made at the first call.
TZoneCommands* ZoneCommands(TForm1* AForm);
// The additional window, or null.
TZoneFrm* ZoneForm();

// Binds the zones' hooks: the additional window's creation and close, the zone loaders
// of the scheduler and statistics views, the notepad loader of the scheduler commands,
// and the folder search and file copy under the progress window.
void BindZones();
