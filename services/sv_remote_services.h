#pragma once

// The remote services the program installs for the lower layers: the notifications and the
// now-playing export, and the switch of the remote-control server.
#include "services/sv_exportservices.h"

class TRemoteControlServices : public TNotifyExportServices
{
public:
    void EnableRemoteControl(bool AEnable) override;
    QString TakeRequestedSong(int64_t AAgeMs) override;
};

// The process-wide instance (installed by the program at start-up).
TRemoteControlServices* RemoteControlServices();
