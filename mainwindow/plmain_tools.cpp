// The main window's debug window members.
#include "mainwindow/frm_debug.h"
#include "mainwindow/plmain.h"

void TForm1::ToggleDebugWindow()
{
    ::ToggleDebugWindow(MainPlaybackController());
}

void TForm1::CloseDebugWindow()
{
    ::CloseDebugWindow();
}
