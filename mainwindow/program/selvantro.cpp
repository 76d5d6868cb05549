// The main program: one process, one main window.
#include "mainwindow/sv_init.h"
#include "services/sv_updateservices.h"

int main(int argc, char** argv)
{
    InstallUpdateServices();
    return ProgramMain(argc, argv);
}
