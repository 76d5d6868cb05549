// The update check and the installer download: workers and the stored result.
#include "services/sv_updatecheck.h"

#include "foundation/com_settings.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_version.h"
#include "platform/net/net_download.h"
#include "platform/net/net_http.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/wnd/wnd.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

// Two kinds of detached worker thread: one asks the update service for the latest version, the
// other fetches the installer. A check posts its request, hands the reply to ParseUpdateReply and
// queues the outcome to the main thread, where it replaces GResult. A download streams into a
// uniquely named part file while hashing it, and renames the file only after the tests on it have
// passed. It reports through window messages and leaves the error text in the shared TDownloadJob.
// Each start function builds its address on the caller's thread, so the workers never read
// GAddresses.
TUpdateAddresses GAddresses;
TUpdateCheckResult GResult{QString(), QStringLiteral("n/a"), QString(), QString()};
std::atomic<int> GCheckThreads{0};
std::atomic<int> GDownloadThreads{0};

const QString KHttpError = QStringLiteral("HTTP error. Try again later.");

} // namespace

const TUpdateAddresses& UpdateAddresses()
{
    return GAddresses;
}

void SetUpdateAddresses(const TUpdateAddresses& AAddresses)
{
    GAddresses = AAddresses;
}

QString UpdateCheckUrl()
{
    return QStringLiteral("https://%1/update/check").arg(GAddresses.UpdateHost);
}

QString InstallerDownloadUrl()
{
    return QStringLiteral("https://%1/selvantro_setup.exe").arg(GAddresses.DownloadHost);
}

TUpdateCheckResult ParseUpdateReply(const QByteArray& AReply, const QString& AInstalledVer)
{
    TUpdateCheckResult r;
    r.InstalledVer = AInstalledVer;
    // Empty parts are kept, so a version followed by two line feeds counts as three lines and
    // gives an empty date and no hash.
    QStringList lines = QString::fromUtf8(AReply).split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    if (lines.size() < 3) {
        r.LatestVer = QStringLiteral("n/a");
        return r;
    }
    r.LatestVer = lines[0].trimmed();
    r.LatestDate = lines[1].trimmed();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    const QString sha = lines[2].trimmed();
    // Anything but 64 hex digits leaves the hash empty. Lower case is what toHex yields in the
    // download's comparison.
    if (hex.match(sha).hasMatch())
        r.InstallerSha256 = sha.toLower();
    return r;
}

void StartCheckLatestThread(bool ASilent, std::function<void()> ACallback, HWND AFormHandle)
{
    const QString installed = InstalledProgramVersion();
    const QString url = UpdateCheckUrl();
    // Raised before the thread exists, so a count read right after this call already includes it.
    ++GCheckThreads;
    // Not joined (a server may hold its answer for the whole time-out): it holds values, and
    // its callback runs on the main thread only while the program is not closing and the
    // window that asked is still there.
    std::thread([ASilent, ACallback = std::move(ACallback), AFormHandle, installed, url] {
        pthread_setname_np(pthread_self(), "TCheckLatestThrd");
        TNetHttpOptions o;
        o.ConnectTimeoutMs = KUpdateTimeoutMs;
        o.ReadTimeoutMs = KUpdateTimeoutMs;
        o.TotalTimeoutMs = KUpdateTimeoutMs; // a server that holds its answer counts too
        o.MaxBytes = KUpdateReplyCap;
        o.HttpsOnly = true;
        o.FollowRedirects = true;
        o.UserAgent = QString::fromLatin1(KUpdateUserAgent);
        // What the service needs to answer, and nothing that names the station.
        const TNetHttpBody body = TNetHttpBody::FromParts(
            {{QStringLiteral("version"), installed.toUtf8(), QString(), QByteArray()},
             {QStringLiteral("platform"),
              (QSysInfo::kernelType() + QLatin1Char('-') + QSysInfo::currentCpuArchitecture()).toUtf8(), QString(),
              QByteArray()}});
        const TNetHttpResult r = NetHttpPost(url, body, o);
        QByteArray reply = r.Body;
        // Either sign of a cut-off reply makes it a failure, so a partial answer is never parsed.
        const bool tooLarge = r.Truncated || r.Error == netErrTooLarge;
        if (!r.Ok() || tooLarge) {
            // This text is a single line, so ParseUpdateReply turns it into "n/a": a failed check
            // still replaces the stored result.
            reply = KHttpError.toUtf8();
            if (!ASilent) {
                const QString why = tooLarge ? QStringLiteral("The reply is larger than %1 bytes").arg(KUpdateReplyCap)
                                             : (r.ErrorText.isEmpty() ? KHttpError : r.ErrorText);
                MyMessageBox(QStringLiteral("An error occurred: %1").arg(why), QStringLiteral("Error"),
                             MB_OK | MB_ICONERROR);
            }
        }
        const TUpdateCheckResult result = ParseUpdateReply(reply, installed);
        QueueToMainThread([result, ACallback, AFormHandle] {
            if (ProgramClosing())
                return;
            // Stored before the window test: the answer stays available through
            // GetUpdateCheckResult even when the window that asked has gone.
            GResult = result;
            if (AFormHandle && !IsWindow(AFormHandle))
                return; // the check window was closed meanwhile
            if (ACallback)
                ACallback();
        });
        // Zero means the result has been queued, not that the main thread has processed it yet.
        --GCheckThreads;
    }).detach();
}

void StartUpdateCheck(std::function<void()> ACallback)
{
    StartCheckLatestThread(true, std::move(ACallback));
}

TUpdateCheckResult GetUpdateCheckResult()
{
    return GResult;
}

void SetUpdateCheckResultForTests(const TUpdateCheckResult& AResult)
{
    GResult = AResult;
}

int UpdateCheckThreadsRunning()
{
    return GCheckThreads.load();
}

QString GetInstallerFileName()
{
    return GetDataFolder() + QStringLiteral("Temp/selvantro_setup.exe");
}

int DownloadThreadsRunning()
{
    return GDownloadThreads.load();
}

void StartInstallerDownload(HWND AWindow, const QString& AExpectedSha256, std::shared_ptr<TDownloadJob> AJob)
{
    const QString target = GetInstallerFileName();
    const QString url = InstallerDownloadUrl();
    ++GDownloadThreads;
    // Not joined: it holds values and the shared job, and reaches the window by its handle
    // only (a message to a closed window is dropped).
    std::thread([AWindow, AExpectedSha256, AJob, target, url] {
        pthread_setname_np(pthread_self(), "DownloadUpdate");
        // The text is written before the message is posted, so the window finds it complete when
        // the message arrives.
        const auto fail = [&](const QString& AText) {
            AJob->ErrorText = AText;
            PostMessage(AWindow, WM_SV_DOWNLOADDONE, 1, 0);
        };
        QDir().mkpath(QFileInfo(target).absolutePath());
        // A partial download never carries the installer's name.
        QString part;
        int fd = -1;
        // O_EXCL refuses an existing name with EEXIST, and only then is another random suffix
        // tried, 100 names at most. Other errors, such as a missing permission, end the loop at
        // once.
        for (int i = 0; i < 100 && fd < 0; ++i) {
            part = target + QStringLiteral(".part%1").arg(QRandomGenerator::global()->generate(), 0, 36);
            fd = ::open(QFile::encodeName(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0) {
            fail(QStringLiteral("Cannot create file \"%1\". %2")
                     .arg(part, QString::fromLocal8Bit(std::strerror(errno))));
            --GDownloadThreads;
            return;
        }
        QCryptographicHash sha(QCryptographicHash::Sha256);
        // Stays -1 while the server has named no length; the size test below is then skipped.
        int64_t expected = -1;
        int64_t received = 0;
        QElapsedTimer sincePost;
        sincePost.start();
        TNetDownloadOptions o;
        o.ConnectTimeoutMs = KUpdateTimeoutMs;
        o.ReadTimeoutMs = KUpdateTimeoutMs;
        o.UserAgent = QString::fromLatin1(KUpdateUserAgent);
        o.Abort = &AJob->Abort;
        o.HttpsOnly = true;
        o.MaxBytes = KInstallerCap;
        o.OnLength = [&](int64_t ALength) {
            expected = ALength;
            PostMessage(AWindow, WM_SV_DOWNLOADPROGRESS, 0, LPARAM(expected));
        };
        const TNetDownloadResult r = NetDownload(
            url,
            [&](const char* AData, int64_t ASize) {
                const char* p = AData;
                int64_t left = ASize;
                while (left > 0) {
                    // write may take only part of the block: with 1000 bytes asked and 600 taken,
                    // p moves on by 600 and left becomes 400. An interrupted call is simply
                    // repeated.
                    const ssize_t w = ::write(fd, p, size_t(left));
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w <= 0)
                        return false;
                    p += w;
                    left -= w;
                }
                // Reached only when the whole block is written, so the hash and the count cover
                // only bytes that went into the file.
                sha.addData(QByteArrayView(AData, ASize));
                received += ASize;
                // At most one message every 50 ms, about 20 a second, keeps the window's queue
                // short on a fast line.
                if (sincePost.elapsed() >= 50) {
                    sincePost.restart();
                    PostMessage(AWindow, WM_SV_DOWNLOADPROGRESS, WPARAM(received), LPARAM(expected));
                }
                return true;
            },
            o);
        // Flushed before the rename, so the final name does not appear before the data has been
        // synced.
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        // The first failing test names the error. The rename stands last in the chain, so it runs
        // only for a file that passed the others, and it replaces an older installer in one step.
        QString error;
        if (AJob->Abort)
            error = QStringLiteral("Cancelled");
        else if (!r.Ok)
            error = r.ErrorText;
        else if (!synced)
            error = QStringLiteral("Unable to write the downloaded data");
        else if (expected >= 0 && received != expected)
            error = QStringLiteral("Only %1 of %2 bytes arrived").arg(received).arg(expected);
        else if (!AExpectedSha256.isEmpty() && QString::fromLatin1(sha.result().toHex()) != AExpectedSha256)
            error = QStringLiteral("The downloaded file is damaged (its SHA-256 does not match)");
        else if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0)
            error = QStringLiteral("Cannot rename \"%1\". %2").arg(part, QString::fromLocal8Bit(std::strerror(errno)));
        // A cancelled download loses its part file too, but posts no WM_SV_DOWNLOADDONE: whoever
        // raised Abort must not wait for one.
        if (!error.isEmpty()) {
            ::unlink(QFile::encodeName(part).constData());
            if (!AJob->Abort)
                fail(error);
        } else {
            // Sent regardless of the 50 ms limit, which may have swallowed the last progress.
            PostMessage(AWindow, WM_SV_DOWNLOADPROGRESS, WPARAM(received), LPARAM(expected < 0 ? -1 : expected));
            PostMessage(AWindow, WM_SV_DOWNLOADDONE, 0, 0);
        }
        --GDownloadThreads;
    }).detach();
}
