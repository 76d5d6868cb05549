#pragma once

// The settings backup and restore: the whole data folder into one ZIP and back, on a
// worker thread while the main thread's event loop runs on, with a progress window.
// A restore stages the archive's files, swaps them in with no events processed and
// ends the process, restarted through the watchdog program.
//
// Threading: the public calls are main-thread only. One backup or restore runs at a
// time; the worker reaches the progress window only by its handle.

#include "platform/wnd/wnd_types.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class TMessageWindow;

constexpr UINT WM_SV_BACKUPPROGRESS = WM_APP; // wParam 2: lParam percent; 1: done; 0: close

class TBackupProgressFrm : public QDialog
{
public:
    explicit TBackupProgressFrm(bool ANormalProgress, QWidget* AParent = nullptr);
    ~TBackupProgressFrm() override;

    HWND Handle() const;
    bool NormalProgress() const { return FNormalProgress; }
    // The private message: see WM_SV_BACKUPPROGRESS.
    void OnAPP(WPARAM wParam, LPARAM lParam);

    QLabel* lblWait = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* btnCancel = nullptr; // hidden: nothing can be cancelled

protected:
    void closeEvent(QCloseEvent* AEvent) override;
    void reject() override;

private:
    bool FNormalProgress;
    bool FMayClose = false;
    std::unique_ptr<TMessageWindow> FWnd;
};

// Creates the progress window without owner, shows it without waiting, returns its handle.
HWND ShowBackupProgress(bool ANormalProgress);

// "Backup error: " + AText; silent: to the program log on one line, else the box "Backup".
void ReportBackupError(const QString& AText, bool ASilent);

// Writes the data folder into AFile. Not silent: shows the progress window and returns
// when done (true when the archive was written). Silent: returns at once (true when
// the backup started), the outcome goes to the log.
bool SettingsBackupCreate(const QString& AFile, bool ASilent);

// Restores from a ZIP or 7z archive (the format by its extension, ignoring case); on
// success the process restarts through the watchdog and the call never returns.
void RestoreSettingsBackup(const QString& AFile);

// True while a backup or restore runs.
bool SettingsBackupRunning();

// Ends the running watchdog, starts "selvantro_guard --restart <pid> <program>" and
// ends the process at once with code 0 (no close sequence, no static destructors).
// Returns only when the start failed, with AError.
void RestartThroughWatchdog(QString& AError);

// The restore's staging folder: "Temp/~restore" in the data folder.
QString RestoreStagingFolder();

// For tests: the process start and the exit of the restart, and the limits of the
// restore. Empty members restore the real ones.
struct TRestartHooks
{
    std::function<int(const QStringList& AArgs)> Spawn; // returns 0 or an errno value
    std::function<void(int ACode)> Exit;
    QString ProgramPath; // the program the watchdog starts again; empty: this one
};
void SetRestartHooks(const TRestartHooks& AHooks);
struct TRestoreLimits;
void SetRestoreLimitsForTests(const TRestoreLimits* ALimits);
