#pragma once

// A restart asked for in the settings dialog: the program closes through its normal close
// sequence, and after the module tear-down (or from the forced exit) the watchdog program
// is started in its restart mode, which starts the program again.
#include <QStringList>

#include <functional>

// Main thread: takes the watchdog's restart arguments now.
void RequestRestartAfterClose();
bool RestartAfterCloseRequested();
// Any thread, once: starts the watchdog when a restart was requested. The tests' hook
// gets the arguments instead.
void StartRestartIfRequested();
void SetRestartSpawnHook(std::function<void(const QStringList&)> AHook);
