// The main program: one process, one main window.
#include "mainwindow/sv_init.h"

int main(int argc, char** argv)
{
    return ProgramMain(argc, argv);
}
