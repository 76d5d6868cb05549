// The notifications' and the now-playing export's side of the remote services.
#include "services/sv_exportservices.h"

#include "foundation/basetype.h"
#include "foundation/sv_report.h"
#include "foundation/sv_trackxml.h"
#include "services/sv_export.h"
#include "services/sv_notify.h"

#include <chrono>

// Forwards the calls that lower layers make through TRemoteServices to the free functions of the
// notifications and the now-playing export. The leading :: in the forwarders picks the free
// function; without it the name would find the member itself. At close the notifications go first
// and the export gets what is left of one shared time budget.
void TNotifyExportServices::SendNotification(const QString& AText, TNotificationKind AKind)
{
    ::SendNotification(AText, AKind);
}

QString TNotifyExportServices::FormatTrackXml(const TPlaylistEntry& ATrack, bool AWithStartTime)
{
    return ::FormatTrackXml(ATrack, AWithStartTime);
}

void TNotifyExportServices::ExportNowPlaying(const TPlaylistEntry* ACurrent, const TPlaylistEntry* ANext,
                                             const TPlaylistEntry* APrevious)
{
    // A null track exports nothing. The stopped form has its own method, so AStopped is false
    // here.
    if (ACurrent)
        ::ExportNowPlaying(*ACurrent, ANext, APrevious, false);
}

void TNotifyExportServices::SavePlayingArtwork(const QByteArray* APicture)
{
    ::SavePlayingArtwork(APicture);
}

void TNotifyExportServices::SetExportArtwork(const QByteArray* APicture)
{
    ::SetExportArtwork(APicture);
}

void TNotifyExportServices::ExportNowPlayingStopped()
{
    ::ExportNowPlayingStopped();
}

void TNotifyExportServices::SetCurrentCastTitle(const QString& ATitle)
{
    ::SetCurrentCastTitle(ATitle);
}

void TNotifyExportServices::CloseNotifyAndExport(int ATimeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    int notSent = ShutdownNotifications(ATimeoutMs);
    const int spent =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    // With 3000 ms in all and 1200 spent on the notifications, the export gets 1800; an overrun
    // gives 0, not a negative wait.
    notSent += ShutdownExport(std::max(0, ATimeoutMs - spent));
    if (notSent > 0)
        if (TMainLog* log = MainLog())
            log->LogNoNotify(QStringLiteral("Not sent at close: %1 notification or export job(s)").arg(notSent),
                             rtSystem);
}

std::function<QString()> TNotifyExportServices::PrepareEmail(const QString& ARecipients, const QString& ABody)
{
    // The settings are read now and copied into the returned function, because LoadEmailParams
    // belongs to the main thread while the mail may be sent from another.
    TEmailParams params;
    LoadEmailParams(params);
    return [ARecipients, ABody, params]() -> QString {
        try {
            SendEmail(ARecipients, ABody, params);
            // An empty text means that the mail went out; otherwise the caller gets the error
            // text, and no std::exception leaves the function.
            return QString();
        } catch (const ENotifyError& e) {
            // ENotifyError derives from std::runtime_error, so its handler has to stand before the
            // general one.
            return e.Text();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    };
}

TNotifyExportServices* NotifyExportServices()
{
    static TNotifyExportServices services;
    return &services;
}
