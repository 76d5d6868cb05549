#pragma once

// The "Check for Updates" window and the installer's download window. The installer is
// a Windows program: after the download the window shows the file, to be installed by
// hand; nothing is run. Main thread only; the workers reach the windows by handle.

#include "foundation/sv_services.h"
#include "platform/wnd/wnd_types.h"

#include <QDialog>
#include <QUrl>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;
class TMessageWindow;
struct TDownloadJob;

class TCheckUpdateFrm : public QDialog
{
public:
    explicit TCheckUpdateFrm(QWidget* AParent = nullptr);
    ~TCheckUpdateFrm() override;

    HWND Handle() const;
    // Starts the check (not silent); the result arrives through the window's handle.
    void StartCheck();
    // Shows the stored result.
    void ShowResult(const TUpdateCheckResult& AResult);

    QLabel* lblInstalled = nullptr;
    QLabel* lblInstalledVer = nullptr;
    QLabel* lblCurrent = nullptr;
    QLabel* lblCurrentVer = nullptr;
    QWidget* pnlResult = nullptr;
    QLabel* lblResult = nullptr;
    QPushButton* btnInstall = nullptr; // "Install the latest version", or the site
    QPushButton* btnWhatsNew = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void InstallClick();
    bool FOpensSite = false;
    bool FStarted = false;
    std::unique_ptr<TMessageWindow> FWnd;
};

class TDownloadUpdateFrm : public QDialog
{
public:
    explicit TDownloadUpdateFrm(const QString& AExpectedSha256, QWidget* AParent = nullptr);
    ~TDownloadUpdateFrm() override;

    HWND Handle() const;
    void StartDownload();
    void OnProgress(WPARAM AReceived, LPARAM AExpected);
    void OnDone(WPARAM AFailed);

    QLabel* lblSize = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* btnInstall = nullptr; // "Show file" once the download is done
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void reject() override; // Cancel: the worker stops and deletes its partial file

private:
    QString FExpectedSha256;
    std::shared_ptr<TDownloadJob> FJob;
    bool FStarted = false;
    bool FDone = false;
    std::unique_ptr<TMessageWindow> FWnd;
};

// The window while it is shown modally; null otherwise. Main thread.
TCheckUpdateFrm* CheckUpdateForm();
void ShowCheckForUpdatesDialog();
void ShowDownloadUpdateDialog(QWidget* AOwner);

// Opens web pages and shows the downloaded file; tests put their own in. Empty: the desktop's.
void SetUpdateUrlOpener(const std::function<void(const QUrl&)>& AOpener);
