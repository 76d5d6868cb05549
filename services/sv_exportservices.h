#pragma once

// The remote services that the notifications and the now-playing export provide to the
// lower layers (TRemoteServices of foundation/sv_services.h): installed at start-up.
#include "foundation/sv_services.h"

class TNotifyExportServices : public TRemoteServices
{
public:
    void SendNotification(const QString& AText, TNotificationKind AKind) override;
    QString FormatTrackXml(const TPlaylistEntry& ATrack, bool AWithStartTime) override;
    void ExportNowPlaying(const TPlaylistEntry* ACurrent, const TPlaylistEntry* ANext,
                          const TPlaylistEntry* APrevious) override;
    void SavePlayingArtwork(const QByteArray* APicture) override;
    void SetExportArtwork(const QByteArray* APicture) override;
    void ExportNowPlayingStopped() override;
    void SetCurrentCastTitle(const QString& ATitle) override;
    // Gives the workers ATimeoutMs in all; one log line counts what was not sent.
    void CloseNotifyAndExport(int ATimeoutMs) override;
    std::function<QString()> PrepareEmail(const QString& ARecipients, const QString& ABody) override;
};

// The process-wide instance (not installed by itself).
TNotifyExportServices* NotifyExportServices();
