#pragma once

// Keeps a top-level window off the taskbar: the EWMH skip-taskbar state on X11;
// nothing on other platforms (offscreen, Wayland), where there is no such hint.

class QWidget;

// Main thread; the window must be shown (mapped) already. False when the platform has no such hint.
bool SkipTaskbar(QWidget* AWindow);
