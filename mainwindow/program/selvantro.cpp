// The main program: one process, one main window.
#include "mainwindow/sv_init.h"
#include "services/sv_remote.h"
#include "services/sv_remote_services.h"
#include "services/sv_updateservices.h"
#include "settings_dialogs/frm_settings.h"

int main(int argc, char** argv)
{
    InstallServices<TRemoteServices>(RemoteControlServices());
    InstallUpdateServices();
    InstallSettingsDialogsServices();
    const int code = ProgramMain(argc, argv);
    StopRemoteControl();
    InstallServices<TRemoteServices>(nullptr);
    return code;
}
