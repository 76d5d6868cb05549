#pragma once

// What the foundation, audio, playout and library code uses of the remote-control
// and notification services. They install their implementation at start-up; until
// then, and in tests that install none, RemoteServices() is null and callers must check.

#include <QString>
#include <cstdint>

struct TPlaylistEntry;

// Which notification subscribers a message is for.
enum TNotificationKind : int { nkServer = 0, nkSilence = 1, nkError = 2 };

class TRemoteServices
{
public:
    virtual ~TRemoteServices() = default;

    // Sends AText to the enabled HTTP requests subscribed to AKind, on worker threads. Main thread only.
    virtual void SendNotification(const QString& AText, TNotificationKind AKind) = 0;
    // The one-line "<TRACK ... />" element of a track record; AWithStartTime adds STARTED.
    virtual QString FormatTrackXml(const TPlaylistEntry& ATrack, bool AWithStartTime) = 0;
};

// The installed remote-control services, or null.
TRemoteServices* RemoteServices();
void SetRemoteServices(TRemoteServices* AServices);
