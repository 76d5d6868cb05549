// The remote services the program installs: notifications, export and the remote-control switch.
#include "services/sv_remote_services.h"

#include "services/frm_songrequest.h"
#include "services/sv_remote.h"

void TRemoteControlServices::EnableRemoteControl(bool AEnable)
{
    ::EnableRemoteControl(AEnable);
}

TRemoteControlServices* RemoteControlServices()
{
    static TRemoteControlServices* const services = new TRemoteControlServices; // lives to the end
    return services;
}

QString TRemoteControlServices::TakeRequestedSong(int64_t AAgeMs)
{
    return TSongRequest::TakeRequestedSong(AAgeMs);
}
