#pragma once

// A window's own tab on the desktop's task bar. On X11 the window's
// _NET_WM_STATE_SKIP_TASKBAR state is cleared (Add) or set (Delete); a failure is shown
// in a message box. Wayland and the offscreen platform offer no such control, so there
// the calls do nothing. Main thread only.
class QWidget;

void AddTaskbarTab(QWidget* AWindow);
void DeleteTaskbarTab(QWidget* AWindow);
