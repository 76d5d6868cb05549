// The main program: one process, one main window.
#include "mainwindow/sv_init.h"
#include "mainwindow/web/fr_webbrowser.h"
#include "services/frm_songrequest.h"
#include "services/sv_remote_services.h"
#include "services/sv_remote_upload.h"
#include "services/sv_updateservices.h"
#include "settings_dialogs/frm_settings.h"

// Installs the service hooks before ProgramMain takes control, because they must be in place while
// the program runs, then clears the remote services and passes on the exit code ProgramMain
// returned.
int main(int argc, char** argv)
{
    InstallServices<TRemoteServices>(RemoteControlServices());
    InstallUpdateServices();
    InstallSongRequestHooks();
    InstallRemoteUpload();
    InstallSettingsDialogsServices();
    InstallWebBrowser();
    const int code = ProgramMain(argc, argv);
    InstallServices<TRemoteServices>(nullptr);
    return code;
}
