#pragma once

// Profiles of the main window: which files make up one profile, in which order the
// window's state goes into a profile and comes out of it, the profile menus, the
// 2-second auto-save and the 10-minute safety save, and the main menu's backup and
// restore commands. The window's state is reached through IProfileWindow, which the
// main window implements and tests replace. Main thread only.

#include "platform/wnd/wnd_types.h"
#include "scheduler/sv_scheduler.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;
class TPlaylistFrameBase;
class TProfileStd;

// The window's state that a profile save copies, gathered in one call.
struct TProfileWindowState
{
    bool HasExplorer = false;
    QString ExplorerPath;
    int Gain = 0;
    // Mode buttons in the order shuffle, repeat, break, repeat list.
    bool ModeEnabled[4] = {};
    bool ModeDown[4] = {};
    bool VolumeVisible = false;
    int Volume = 0;
    bool NotesSimpleMode = false;
    bool AutoSaveChecked = false;
    bool Maximized = false;
    bool FullScreen = false;
    QRect Bounds; // the window's bounds as they are
    uint32_t ClockFontColor = 0;
    bool HasSearchPane = false;
    int LastSearchIndex = 0;
    int LastSearchDirection = 0;
    int LastSearchBaseId = 0;
    QString SearchFolder;
    bool AutoCheckUpdates = false;
    bool CenterList = false;
    bool ShowCurrentTrackInTI = false;
    bool SelectionFollowsPlayback = false;
    bool HasSchedulerPane = false;
    bool ShowSchedulerGroups = false;
    bool ScheduleShowFilters = false;
    int ScheduleSortColumn = 0;
    int ScheduleSortDirection = 0;
    QStringList ScheduleMinGroups;
    int LeftPanelWidth = 0;
    int ControlPanelHeight = 0;
    int ControlPanelHeightMax = 0; // the remembered maximised height
    int Zone2Width = 0;
    int Zone3Height = 0;
};

// Menu items whose check marks the profile carries, applied in one call on loading.
struct TProfileMenuChecks
{
    bool AutoCheckUpdates = false;
    bool CenterList = false;
    bool ShowCurrentTrackInTI = false;
    bool SelectionFollowsPlayback = false;
    bool NotesSimpleMode = false;
    bool OneTrackOnly = false;     // "One track only"
    bool DisableRptOnNext = false; // "Turn off after Next Track was used"
    int LeftTabIdx = 0;
};

// The main window as the profile code sees it. Calls come in the order the save and
// load sequences give; handlers that run inside them may write into MainProfile().
class IProfileWindow
{
public:
    virtual ~IProfileWindow() = default;

    virtual HWND MainWindowHandle() = 0;
    virtual void UpdateStatusBar() = 0;
    virtual void ResetPlaylists() = 0; // the main player's

    // --- Saving -----------------------------------------------------------------------
    virtual TProfileWindowState WindowState() = 0;
    // Fonts and column layouts, which live in widgets: notes font, Col_* of the views.
    virtual void SaveFontsAndColumns(TProfileStd& AProfile) = 0;
    // The additional work-zone window's position (into the notes position file).
    virtual void SaveZoneWindowPosition() = 0;
    // The zone savers, in the order: web addresses, cart walls with the zone tab
    // indexes, search views, explorer folders, auxiliary players, notepads,
    // statistics periods, scheduler views.
    virtual void SaveZones(TProfileStd& AProfile) = 0;

    // --- Tabs -------------------------------------------------------------------------
    virtual void RebuildPlaylistTabs() = 0; // from MainProfile()->PlaylistTabs
    virtual void BuildZoneTabs() = 0;       // zones 2, 3 and the additional window
    virtual int ZoneTabCount(int AZone) = 0; // AZone 2, 3, or 4 for the additional window
    virtual void SelectZoneTab(int AZone, int AIndex) = 0;
    virtual int PlaylistTabCount() = 0;
    // The playlist frame of main-zone tab AIndex; null when that tab holds none.
    virtual TPlaylistFrameBase* PlaylistTabFrame(int AIndex) = 0;
    virtual void SetTabStartTimer(int AIndex, bool AOn) = 0;
    virtual void ClearTabFileName(int AIndex) = 0;

    // --- Loading, in the order of the sequence ------------------------------------------
    // Notes window font and its position file.
    virtual void ApplyNotes(const TProfileStd& AProfile, const QString& APosFile) = 0;
    virtual void SetGain(int AGain) = 0; // runs the gain control's change event
    virtual void ApplyMenuChecks(const TProfileMenuChecks& AChecks) = 0;
    virtual void ApplySchedulerPane(const QStringList& AMinGroups, bool AShowGroups, bool AShowFilters) = 0;
    virtual void SetLevelMeter(bool AMax3dB, bool ARms) = 0;
    virtual void SetAutoSaveChecked(bool AChecked) = 0;
    virtual void SetVolume(int APosition) = 0; // the slider keeps 999 as its top
    virtual void SetInformationVisible(bool AVisible) = 0;
    // The four mode buttons' down states, then ApplyPlaybackModeButtons.
    virtual void ApplyModeButtons(const bool ADown[4]) = 0;
    virtual bool BreakButtonDown() = 0;
    virtual void SetSyncManualWithBreakChecked(bool AChecked) = 0;
    // DSPs, colours, status and tool bar, work-zone count and layout, zone sizes, left panel.
    virtual void ApplyLayout(const TProfileStd& AProfile) = 0;
    virtual bool IsMaximized() = 0;
    virtual void SetNormalBounds(const QRect& ABounds) = 0;
    virtual void Maximize() = 0;
    virtual void SetPanelSizes(int ALeftWidth, int AControlHeight, int AControlHeightMax) = 0;
    virtual void RestoreWindowPosition() = 0;
    virtual void SetNowPlayingView(int AStyle) = 0; // -2 hide, -1 minimal, 0 full
    virtual void LoadNotepads() = 0;
    // Recent playlists, duplicates and missing-files views, the resize handler, the
    // button styles and the main player's file types and settings.
    virtual void AfterProfileLoaded(TProfileStd& AProfile) = 0;
    // The loaded playlist queue modes go to the tabs' playlists (TdmPlayer's part).
    virtual void SyncPlaylistQueueMode() = 0;

    // --- Menus and dialogs ---------------------------------------------------------------
    // Rebuilds "Load profile" and "Delete profile" with these captions (tag = index).
    virtual void SetProfileMenus(const QStringList& ACaptions) = 0;
    virtual void Repaint() = 0;
    // The one-line input for "Save profile"; false on Cancel.
    virtual bool InputProfileName(QString& AName) = 0;
    // The main window takes no input while a settings backup is written.
    virtual void SetWindowEnabled(bool AEnabled) = 0;
};

// The profile work of the main window. Owns the global profile object.
class TProfileController
{
public:
    explicit TProfileController(IProfileWindow* AWindow);
    ~TProfileController();
    TProfileController(const TProfileController&) = delete;
    TProfileController& operator=(const TProfileController&) = delete;

    // Writes the profile set of AFN (".prf" appended unless present); true when the
    // profile file itself was written. ABackgroundPlaylists: the tabs' playlist files and
    // the profile file (unless its read failed) are written on the playlist saver's thread
    // (the timers' saves), not before return; true then means queued.
    bool SaveProfile(QString AFN, TScheduleSaveOptions AScheduleOptions, bool ASkipMenuUpdate,
                     bool ABackgroundPlaylists = false);
    // Loads the profile set of AFN; empty loads the defaults with the style "Flat".
    void LoadProfile(const QString& AFN);
    void UpdateProfileMenus();
    const QStringList& ProfileFileList() const { return FProfileFileList; }

    // A tab or zone change: the auto-save comes 2000 ms after the first of a burst.
    void MarkProfileChanged();
    bool ProfileChangedPending() const;
    // The auto-save timer's and the 10-minute watchdog timer's handlers.
    void ProfileSaverTimer();
    void WatchdogTimerTimer();
    void SetWatchdogTimerEnabled(bool AOn);
    bool WatchdogTimerEnabled() const;

    // Menu commands (AIndex: the item's tag, an index into ProfileFileList).
    void LoadProfileClick(int AIndex);
    void DeleteProfileClick(int AIndex);
    void SaveProfileClick(); // "Save profile"
    // "Backup database...": AProc writes the backup into the file it is given.
    bool BackupDatabase(const QString& AFile, const std::function<bool(const QString&)>& AProc);
    // "Restore database...": asks first; AProc restores from the file it is given.
    bool RestoreDatabase(const QString& AFile, const std::function<bool(const QString&)>& AProc);
    // "Backup settings..." and "Restore settings from backup..." with the chosen file;
    // its folder becomes the profile's SettingsBackupPath.
    void BackupSettings(const QString& AZipFile);
    void RestoreSettings(const QString& AFile);

    // Automatic saves (auto-save, watchdog, close sequence) leave a profile whose read
    // failed alone: its file may be the only good copy. Logs once per profile.
    bool SaveProfileAutomatic(TScheduleSaveOptions AScheduleOptions, bool ABackgroundPlaylists = false);

private:
    void SaveWindowState(TProfileStd& P);

    IProfileWindow* FWindow;
    std::unique_ptr<TProfileStd> FProfile; // the global profile
    QStringList FProfileFileList;
    QTimer* FSaver;
    QTimer* FWatchdog;
    bool FSkipLogged = false; // the skipped automatic save of a failed read was logged
};

// The file of playlist tab AIndex beside profile file AProfileFile ("<name>_<i>.m3u").
QString ProfilePlaylistFileName(const QString& AProfileFile, int AIndex);
// The characters a file name cannot hold, and "/", removed from a profile name.
QString CleanProfileName(const QString& AName);
