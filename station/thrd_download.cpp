// The download job.
#include "station/thrd_download.h"

#include "audio/audio_netstream.h"
#include "audio/audio_netstream_meta.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "platform/net/net_download.h"
#include "platform/net/net_http.h"

#include <QLocale>
#include <QSaveFile>

#include <cmath>
#include <memory>

namespace {

// Fetches one file or podcast episode on a job thread. The command is split into its parts, a
// podcast feed is resolved to an episode address, and address and destination are checked before
// the transfer starts. Data then streams into a QSaveFile, and success is logged through a call
// queued to the main thread. Failures end the job early through DownloadError, which stays silent
// once the program is closing.
constexpr int DownloadTimeoutMs = 15000;

void DownloadError(const QString& AText)
{
    if (ProgramClosing())
        return;
    try {
        ReportError(QStringLiteral("Download file error: ") + AText);
    } catch (const std::exception&) {
        // No log window: dropped.
    }
}

} // namespace

// Expects the leading "download " (9 characters), which is cut off unchecked. The address ends at
// the first blank and the rest is the file name, so that may contain blanks: "download podcast U
// my song.mp3" gives Podcast true, Url "U" and FileName "my song.mp3".
TDownloadCommand ParseDownloadCommand(const QString& ACmd)
{
    TDownloadCommand c;
    QString rest = ACmd.mid(9);
    if (rest.startsWith(QLatin1String("podcast "))) {
        c.Podcast = true;
        rest = rest.mid(8);
    }
    const int blank = rest.indexOf(QLatin1Char(' '));
    c.Url = blank < 0 ? rest : rest.left(blank);
    c.FileName = blank < 0 ? QString() : rest.mid(blank + 1);
    return c;
}

void RunDownloadJob(const QString& ACmd, TJobList::TJobState& AState, const TLifetimeToken& AMain)
{
    TDownloadCommand cmd = ParseDownloadCommand(ACmd);
    if (cmd.Podcast) {
        const TPodcastEpisode episode = GetPodcastEpisode(cmd.Url, &AState.Abort);
        if (episode.Url.isEmpty()) {
            DownloadError(QStringLiteral("no episode in the feed %1").arg(NetMaskUrlPassword(cmd.Url)));
            return;
        }
        cmd.Url = episode.Url;
    }
    // Tested after the feed is resolved, so an episode address taken from a feed has to pass too.
    const QString scheme = NetUrlScheme(cmd.Url);
    if (scheme != u"http" && scheme != u"https" && scheme != u"ftp") {
        DownloadError(QStringLiteral("unsupported address %1").arg(NetMaskUrlPassword(cmd.Url)));
        return;
    }
    // Must come before the QSaveFile is opened, since opening already creates a file in the
    // destination folder.
    if (!cmd.FileName.isEmpty() && !IsPathAllowed(cmd.FileName, true)) {
        DownloadError(QStringLiteral("destination not allowed: %1").arg(cmd.FileName));
        return;
    }

    // Into a file beside the destination, renamed over it only when complete.
    std::unique_ptr<QSaveFile> file;
    if (!cmd.FileName.isEmpty()) {
        file = std::make_unique<QSaveFile>(cmd.FileName);
        if (!file->open(QIODevice::WriteOnly)) {
            DownloadError(file->errorString());
            return;
        }
    }
    TNetDownloadOptions opts;
    opts.ConnectTimeoutMs = DownloadTimeoutMs;
    opts.ReadTimeoutMs = DownloadTimeoutMs;
    opts.UserAgent = QStringLiteral("Selvantro/player");
    opts.Abort = &AState.Abort;
    const TNetDownloadResult r = NetDownload(
        cmd.Url,
        [&](const char* AData, int64_t ALen) { return !file || file->write(AData, ALen) == ALen; }, opts);
    // Abort is tested even after a complete transfer, so a job cancelled at the last moment does
    // not replace the old file.
    if (!r.Ok || AState.Abort.load()) {
        if (file)
            file->cancelWriting();
        DownloadError(r.Ok ? QStringLiteral("aborted") : r.ErrorText);
        return;
    }
    if (file && !file->commit()) {
        DownloadError(file->errorString());
        return;
    }
    QLocale locale = QLocale::system();
    locale.setNumberOptions({});
    // Rounds to whole Kbytes, halves upwards: 1536 bytes are 1.5 and show as 2.
    const QString line = QStringLiteral("Download complete [%1] (%2 Kbytes saved to %3)")
                             .arg(NetMaskUrlPassword(cmd.Url), locale.toString(qint64(std::llround(r.Bytes / 1024.0))),
                                  cmd.FileName.isEmpty() ? QStringLiteral("NUL") : cmd.FileName);
    // The text is captured by value because this function's locals may be gone when the main
    // thread runs the call.
    QueueToMainThread(AMain, [line] {
        if (!ProgramClosing())
            LogEvent(line, rtNone);
    });
}
