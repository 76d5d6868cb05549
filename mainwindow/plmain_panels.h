#pragma once

// The main window's panel routines as the start-up stages, the profiles and the close
// sequence call them: one virtual member each, doing nothing here. The panel code of
// the main window overrides them as it lands; until then each call is a no-op.
// Main thread only.

#include <QMainWindow>
#include <QRect>
#include <QString>

class TProfileStd;

class TMainPanels : public QMainWindow
{
public:
    using QMainWindow::QMainWindow;

    // Reads the current profile's window style and rectangle; answers the active style's
    // name (empty: none). A style that cannot be loaded shows "Unable to load style.".
    virtual QString LoadWindowStyle(QRect& AWindowPos)
    {
        (void)AWindowPos;
        return QString();
    }
    virtual void TranslateMainWindow() {}
    virtual void UpdateTimeLabels() {}
    virtual void UpdateStatusBarPanels() {}
    virtual void PlaybackEvent(int AEventType) { (void)AEventType; }
    virtual void OpenSettingsPage(int ACatIdx) { (void)ACatIdx; }
    virtual void UpdateStreamArchiveButtonState() {}
    virtual void HideTaskbarButton() {}
    virtual void BuildLanguageMenu() {}
    virtual void UpdateMonitorControls() {}
    virtual void RightAlignMenus() {}
    virtual void LoadCustomLogo() {}
    virtual void ApplyMonitorVolume() {}
    virtual void LoadTrackTagList() {}
    virtual void UpdatePushToTalkLabels() {}
    virtual void UpdateMicButtonDisplay() {}
    virtual void UpdateTopPanelProportions() {}
    virtual void UpdateInterfaceFromProfile(bool AWithZoneFont) { (void)AWithZoneFont; }
    virtual void LoadZoneSearchViews() {}
    virtual void LoadZoneAuxPlayers() {}
    virtual void UpdateAdditionalWZState() {}
    virtual void FitLeftPanelWidth() {}
    virtual void LoadZoneCartWalls() {}
    virtual void ChangeZonesFont() {}
    virtual void ApplyTabHeights() {}
    virtual void LoadZoneExplorerFolders() {}
    virtual void InitZoneWebBrowsers() {}
    virtual void ShowIntroProgress(int APosition) { (void)APosition; }
    virtual void UpdateNowPlayingBarMarks() {}
    virtual void ApplyUserRights() {}
    virtual void CloseDebugWindow() {}
    virtual void ClickLock() {}
    virtual void ClickFullscreen() {}
    virtual void ClickCenterPanel(bool AShow) { (void)AShow; }
    virtual void RestoreColumnLayouts() {}
    virtual void RefreshTagInfo() {}
    virtual void SaveAllVSTParams() {}
    // Stops the waveform thread, waiting at most ATimeoutMs; false when it did not end.
    virtual bool StopTrackWaveform(int ATimeoutMs)
    {
        (void)ATimeoutMs;
        return true;
    }
    virtual void ProfileFontsAndColumns(TProfileStd& AProfile) { (void)AProfile; }
    virtual void SaveZones(TProfileStd& AProfile) { (void)AProfile; }
};
