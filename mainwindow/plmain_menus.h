#pragma once

// The main window's menu bar and its commands: the File, View, Tools and Help menus
// (BuildChromeMenus), the update notice and check, the log view's popup and the main
// strip's add button. Its actions are children of the window. Main thread only.

#include <QString>
#include <functional>

class QAction;
class QMenu;
class TForm1;

class TMainMenus
{
public:
    explicit TMainMenus(TForm1& AForm);

    void BuildChromeMenus();
    void ShellOpen(const QString& ATarget);
    // The silent update check has ended: the notice shows when its latest version is newer
    // than the installed one (never hidden here).
    void OnUpdateCheckDone();
    // The update-check timer's tick: the 12-hour period, then a silent check.
    void tmrUpdateCheckerTimer();
    // Help > "Check for Updates" and the notice (ucClose): the check window.
    void ShowCheckForUpdates();
    // View > Left panel (ucMoveUI).
    void ToggleLeftPanel();
    // Level meter menu > Max: 0 or 3 dB.
    void SetLevelMeterMax(int ADb);
    // View > Accessibility (Screen Reader).
    void ScreenReaderSwitch();
    // Playlist > Search.
    void SearchCommand();
    // The log view's double click on its row ARow and the popup's file items' visibility.
    void ReportDblClick(int ARow);
    bool ReportRowHasFile(int ARow) const;
    int FirstSelectedReportRow() const; // -1: none selected
    void PrepareReportPopup();          // the file items follow the first selected row
    // What the log view shows of row ARow in AColumn, and whether it draws in red.
    QString ReportCellText(int ARow, int AColumn) const;
    bool ReportRowIsError(int ARow) const;
    // Tests: shell "open" and "explore" requests (QDesktopServices unless set).
    std::function<void(const QString& ATarget)> OnShellOpen;
    QAction* mnUpdateNotice = nullptr;
    QAction* mnCheckForUpdates = nullptr;
    QAction* mnLeftPanel = nullptr;
    QAction* mnScreenReader = nullptr;
    QAction* mnLevelMax0 = nullptr;
    QAction* mnLevelMax3 = nullptr;
    QAction* mnAddLineInput = nullptr;
    QAction* mnSettings = nullptr;
    QMenu* pmReport = nullptr;
    QMenu* pmMic = nullptr;
    QAction* miMicSidechain = nullptr;
    QAction* jin[10] = {};
    QAction* mnFullScreen = nullptr;
    // The main strip's add button (ucAddDelTabs) pops up the tab commands' add menu.
    void ClickAddTab();
    // After the settings dialog: the level-meter thread stopped (its meters and spectrum
    // cleared) or started; the playlists' track texts made again.
    void ApplyVisThreadSwitch(bool AOff);
    void ReloadPlaylistTrackInfo();

private:
    void BuildHelpMenu();
    void BuildMicMenu();
    void BuildAddTabButton();
    void BuildLevelRangeMenu();
    void BuildReportView();
    TForm1& F;
};
