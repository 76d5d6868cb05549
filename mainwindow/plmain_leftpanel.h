#pragma once

// The main window's left panel (plmain_leftpanel.cpp): the tab strip over the file
// explorer, search, scheduler and FX pages, the main DSP chain's frame, and the track
// information pane under the playlists. Its widgets are children of the window. Main
// thread only.

#include <cstdint>

class QAction;
class QStackedWidget;
class QTabBar;
class TFileExplorerFr;
class TFileInfoFr;
class TForm1;
class TSchedulerFr;
class TSearchFr;

class TMainLeftPanel
{
public:
    explicit TMainLeftPanel(TForm1& AForm);

    // The strip and its page stack, built with the window; the panes come at stage 4.
    void BuildLeftPanel();
    void LoadLeftPanes();
    // The track-information pane shows the focused row of the shown playlist, read again.
    void RefreshTagInfo();
    // ... or the row AIndex of the shown playlist.
    void ShowTagInfoOf(int32_t AIndex);
    // The main DSP chain's frame on the FX page, bound to the chain and the main mixer.
    void CreateDSPChainFrame();
    // Every tab strip of the window and of the additional zone window takes TabSize.
    void ApplyTabHeights();
    // Shows the left panel's tab (0..3) and focuses its list as the View menu does.
    void ShowLeftTab(int AIndex, bool AFocus);
    QTabBar* tsLeft = nullptr;
    QStackedWidget* PageControl1 = nullptr;
    QAction* mnLeftTabs[4] = {};
    TFileExplorerFr* LeftFileExplorer = nullptr;
    TSearchFr* LeftSearch = nullptr;
    TSchedulerFr* LeftScheduler = nullptr;
    TFileInfoFr* FileInfoPane = nullptr;

private:
    TForm1& F;
};
