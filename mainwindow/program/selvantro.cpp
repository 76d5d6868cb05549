// The main program: one process, one main window.
#include "mainwindow/sv_init.h"
#include "services/sv_exportservices.h"

int main(int argc, char** argv)
{
    // The notifications and the now-playing export, for the layers below.
    InstallServices<TRemoteServices>(NotifyExportServices());
    const int code = ProgramMain(argc, argv);
    InstallServices<TRemoteServices>(nullptr);
    return code;
}
