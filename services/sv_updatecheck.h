#pragma once

// The update check: which version the maker's update service names as the latest, asked
// by a worker thread with a multipart POST, and the download of the installer into the
// data folder's Temp folder, checked by size and SHA-256 before it takes its name.
//
// Threading: the check and download workers never wait for the main thread. The check's
// result is stored on the main thread by a queued call, and nothing is stored or called
// once the program is closing. The download reaches its window only by handle.

#include "foundation/sv_services.h"
#include "platform/wnd/wnd_types.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// Private messages of the download window, posted by its worker.
constexpr UINT WM_SV_DOWNLOADPROGRESS = WM_APP; // wParam bytes so far, lParam bytes expected (-1: unknown)
constexpr UINT WM_SV_DOWNLOADDONE = WM_APP + 1; // wParam 0 success, 1 failure

// The addresses of the maker's services. Tests point the hosts at a local server.
struct TUpdateAddresses
{
    QString UpdateHost = QStringLiteral("update.selvantro.net");     // https://<host>/update/check
    QString DownloadHost = QStringLiteral("download.selvantro.net"); // https://<host>/selvantro_setup.exe
    QString SiteUrl = QStringLiteral("https://www.selvantro.net/");
    QString NewsUrl = QStringLiteral("https://www.selvantro.net/news/");
    QString SiteName = QStringLiteral("www.selvantro.net");
};
const TUpdateAddresses& UpdateAddresses();
void SetUpdateAddresses(const TUpdateAddresses& AAddresses); // main thread, before any check
QString UpdateCheckUrl();
QString InstallerDownloadUrl();

constexpr int KUpdateTimeoutMs = 15000;
constexpr int64_t KUpdateReplyCap = 64 * 1024;
constexpr int64_t KInstallerCap = int64_t(1) << 30;
const char* const KUpdateUserAgent = "Selvantro/player";

// The parsed reply: fewer than three lines give "n/a" and no date.
TUpdateCheckResult ParseUpdateReply(const QByteArray& AReply, const QString& AInstalledVer);

// Starts a check on a worker thread. ASilent: errors are not shown. ACallback runs on the
// main thread when the check has ended, unless the program is closing by then or
// AFormHandle (not 0) names a window that no longer exists. Main thread.
void StartCheckLatestThread(bool ASilent, std::function<void()> ACallback, HWND AFormHandle = 0);

// The silent check of the main window's timer.
void StartUpdateCheck(std::function<void()> ACallback);
// A copy of the last stored result. Main thread.
TUpdateCheckResult GetUpdateCheckResult();
void SetUpdateCheckResultForTests(const TUpdateCheckResult& AResult);
// Check workers still running (tests). Any thread.
int UpdateCheckThreadsRunning();

// The installer's final place: the data folder followed by "Temp/selvantro_setup.exe".
QString GetInstallerFileName();

// The download worker's shared state: the window keeps one, the worker another.
struct TDownloadJob
{
    std::atomic<bool> Abort{false};
    QString ErrorText; // set before WM_SV_DOWNLOADDONE 1 is posted
};

// Downloads the installer into a temporary file of Temp/, checks it and renames it to
// GetInstallerFileName; posts progress and the end to AWindow. AExpectedSha256: hex,
// empty when the service named none. Returns at once.
void StartInstallerDownload(HWND AWindow, const QString& AExpectedSha256, std::shared_ptr<TDownloadJob> AJob);
int DownloadThreadsRunning(); // any thread
