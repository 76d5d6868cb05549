#pragma once

// The work zones: the page builders of a zone's tabs, the zone handler that runs the
// tab commands of zones 2, 3 and the additional window, and the routines that save
// every zone's panels into the profile and restore them. Main thread only.

#include "foundation/com_collections.h"
#include "foundation/com_profile.h"

#include "mainwindow/plmain_tabstrip.h"

#include <QPointer>
#include <QString>

#include <functional>

class QTabBar;
class QWidget;
class TQVPageControl2;
class TCartMachineFr;
class TCartPanel;
class TWebPane;

// The cart machine frame on page AIndex of APages; null when none.
TCartMachineFr* ZoneCartFrame(TQVPageControl2* APages, int AIndex);
// The scheduler panes' host: the main window's scheduler commands.
class ISchedulerPaneHost& ZoneSchedulerHost();

// Appends one set item per tab record (empty caption); cart tabs get their panel's grid,
// carts, hot-key base and one-at-a-time flag.
void SaveZoneCartWalls(TPlaylistTabs* ATabs, TQVPageControl2* APages, TCartPanelSet* ASet);
// Cart tabs take set item i. A tab without an item, or whose item's grid lies outside
// 1..20, keeps its panel as built (the second with a log line).
void LoadZoneCartWalls(TPlaylistTabs* ATabs, TQVPageControl2* APages, const TCartPanelSet* ASet);
// Every cart machine frame of APages takes the profile's CartWallFont.
void ChangeZoneCartFonts(TQVPageControl2* APages);

// The web browser frame on page AIndex of APages; null when none.
TWebPane* ZoneWebFrame(TQVPageControl2* APages, int AIndex);
// Web tabs whose page holds a browser: FileName = its last navigated address.
void SaveZoneWebAddresses(TPlaylistTabs* ATabs, TQVPageControl2* APages);
// Web tabs (a browser made in a page that has none): Init (the history), then open FileName.
void InitZoneWebBrowsers(TPlaylistTabs* ATabs, TQVPageControl2* APages);

// --- Pages --------------------------------------------------------------------------------

// Appends the caption of record AIndex to AStrip (the placeholder tab goes when the
// first record is built) and a page to APages holding the record's panel. Web tabs
// get a browser only with AWebNow (opened at the record's address when AFromProfile);
// types 0 and unknown leave the page empty.
void AddZoneTabPage(TPlaylistTabs* ATabs, QTabBar* AStrip, TQVPageControl2* APages, bool AFromProfile, bool AWebNow,
                    int AIndex);
// Rebuilds the strip and pages from the records; no record: one placeholder tab.
void BuildZoneTabs(TPlaylistTabs* ATabs, QTabBar* AStrip, TQVPageControl2* APages, bool AWebNow);

// --- Save and load ----------------------------------------------------------------------------

void SaveZoneExplorerFolders(TPlaylistTabs* ATabs, TQVPageControl2* APages);
void SaveZoneNotepads(TPlaylistTabs* ATabs, TQVPageControl2* APages);
void SaveZoneStatsPeriods(TPlaylistTabs* ATabs, TQVPageControl2* APages);
void SaveZoneSchedulerViews(TPlaylistTabs* ATabs, TQVPageControl2* APages);
void SaveZoneSearchViews(TPlaylistTabs* ATabs, TQVPageControl2* APages);
void SaveZoneAuxPlayers(TPlaylistTabs* ATabs, TQVPageControl2* APages);
void LoadZoneAuxPlayers(TPlaylistTabs* ATabs, TQVPageControl2* APages);
void LoadZoneNotepads(TPlaylistTabs* ATabs, TQVPageControl2* APages);
void LoadZoneStatsPeriods(TPlaylistTabs* ATabs, TQVPageControl2* APages);
// The sort direction clamped to 0..1; the last view loaded becomes the active one.
void LoadZoneSchedulerViews(TPlaylistTabs* ATabs, TQVPageControl2* APages);
// A LibraryId of -1 and an empty Folder leave the pane's own.
void LoadZoneSearchViews(TPlaylistTabs* ATabs, TQVPageControl2* APages);
void LoadZoneExplorerFolders(TPlaylistTabs* ATabs, TQVPageControl2* APages);

// The player control as the zones' search and file-explorer panes see it (null: none).
void SetZonePanePlayerLink(class TLibraryPlayerLink* ALink);

// --- The zone handler ---------------------------------------------------------------------------

// The controls of one zone, registered by the window that owns them: 0 work zone 2,
// 1 work zone 3, 2 the additional window.
void RegisterZoneControls(int AZone, TPlaylistTabStrip* AStrip, TQVPageControl2* APages);
TPlaylistTabs* ZoneTabs(int AZone); // the zone's records in the current profile
TCartPanelSet* ZoneCartSet(int AZone);

// Asks for a cart wall file to save or load (AChooser stands in for the file dialog when
// set), from the profile's cart wall folder, which then follows the choice; the name always
// ends in ".cart". Empty when cancelled.
QString ChooseCartWallFile(QWidget* AParent, bool ASave,
                           const std::function<QString(bool ASave, const QString& AFolder)>& AChooser);

class TZoneHandler
{
public:
    // Points the handler at zone I (0, 1 or 2); any other value raises "Invalid zone index.".
    void UpdateTabVars(int I);
    int Zone() const { return FZone; }
    // The tab under the strip's last right mouse press (-1: none).
    int Idx() const;
    // The cart panel of tab Idx; null when it is not a cart tab.
    TCartPanel* CP() const;
    TPlaylistTabStrip* TabCtrl() const { return FTabCtrl; }
    TPlaylistTabs* Tabs() const { return FTabs; }
    TQVPageControl2* PageCtrl() const { return FPageCtrl; }

    void CmdAddTab(int ATabType);
    void CmdDelete();
    void CmdRename();
    void CmdMoveLeft();
    void CmdMoveRight();
    void CmdLoad();
    void CmdSave();
    void CmdGridResize();
    void CmdHotKeyModifier(int AModifier);
    void CmdOneCartAtTime(bool AOn);
    // Moves the strip's right-clicked tab one place, with its record and page; nothing at
    // the ends.
    static void MoveTabLeft(TQVPageControl2* APages, TPlaylistTabs* ATabs, TPlaylistTabStrip* AStrip);
    static void MoveTabRight(TQVPageControl2* APages, TPlaylistTabs* ATabs, TPlaylistTabStrip* AStrip);

    // Dialogs (tests answer them): the input query, a box, a cart file (empty: cancelled).
    std::function<bool(const QString& ACaption, QString& AText)> OnInput;
    std::function<int(const QString& AText, const QString& ACaption, uint32_t AFlags)> OnAsk;
    std::function<QString(bool ASave, const QString& AFolder)> OnChooseCartFile;

private:
    bool IdxValid() const;
    TCartPanel* CartOfIdx(bool ANeedRecord) const;
    QString ChooseCartFile(bool ASave);
    int FZone = -1;
    QPointer<TPlaylistTabStrip> FTabCtrl;
    TPlaylistTabs* FTabs = nullptr;
    QPointer<TQVPageControl2> FPageCtrl;
};

// The one process-wide handler.
TZoneHandler& ZoneHandler();

// The proposed caption of a new tab: the type's word and the number of records.
QString ZoneTabWord(int ATabType);
