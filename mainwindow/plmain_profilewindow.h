/*
 * Declares the adapter that lets profile code work with the main form through an interface,
 * without depending on the form's class. Calls run both ways: WindowState and the Save methods
 * read the form for a profile, while the Apply and Set methods carry loaded values back to it. The
 * adapter keeps no copy of those values, just a reference to the form.
 */
#pragma once

// The main window as the profiles see it (IProfileWindow): the window's state saved
// into a profile and a loaded profile applied to the window's controls, tabs and zones.
// Owned by the window, handed to its profile controller. Main thread only.

#include "mainwindow/plmain_profile.h"

class TForm1;

class TMainProfileWindow : public IProfileWindow
{
public:
    // The reference is bound for life, so the form must outlive this object.
    explicit TMainProfileWindow(TForm1& AForm) : F(AForm) {}

    HWND MainWindowHandle() override;
    void UpdateStatusBar() override;
    void ResetPlaylists() override;
    TProfileWindowState WindowState() override;
    void SaveFontsAndColumns(TProfileStd& AProfile) override;
    void SaveZoneWindowPosition() override;
    void SaveZones(TProfileStd& AProfile) override;
    void RebuildPlaylistTabs() override;
    void BuildZoneTabs() override;
    int ZoneTabCount(int AZone) override;
    void SelectZoneTab(int AZone, int AIndex) override;
    int PlaylistTabCount() override;
    TPlaylistFrameBase* PlaylistTabFrame(int AIndex) override;
    void SetTabStartTimer(int AIndex, bool AOn) override;
    void ClearTabFileName(int AIndex) override;
    void ApplyNotes(const TProfileStd& AProfile, const QString& APosFile) override;
    void SetGain(int AGain) override;
    void ApplyMenuChecks(const TProfileMenuChecks& AChecks) override;
    void ApplySchedulerPane(const QStringList& AMinGroups, bool AShowGroups, bool AShowFilters) override;
    void SetLevelMeter(bool AMax3dB, bool ARms) override;
    void SetAutoSaveChecked(bool AChecked) override;
    void SetVolume(int APosition) override;
    void SetInformationVisible(bool AVisible) override;
    // ADown must point to four values. C++ treats the parameter as a plain pointer, so the
    // compiler does not check the length; the order is that of ModeDown in the window state.
    void ApplyModeButtons(const bool ADown[4]) override;
    bool BreakButtonDown() override;
    void SetSyncManualWithBreakChecked(bool AChecked) override;
    void ApplyLayout(const TProfileStd& AProfile) override;
    bool IsMaximized() override;
    void SetNormalBounds(const QRect& ABounds) override;
    void Maximize() override;
    void SetPanelSizes(int ALeftWidth, int AControlHeight, int AControlHeightMax) override;
    void RestoreWindowPosition() override;
    void SetNowPlayingView(int AStyle) override;
    void LoadNotepads() override;
    void AfterProfileLoaded(TProfileStd& AProfile) override;
    void SyncPlaylistQueueMode() override;
    void SetProfileMenus(const QStringList& ACaptions) override;
    void Repaint() override;
    bool InputProfileName(QString& AName) override;
    void SetWindowEnabled(bool AEnabled) override;

private:
    // Being a reference, it can be neither null nor rebound.
    TForm1& F;
};
