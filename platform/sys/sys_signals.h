#pragma once

#include <functional>

// Ends the Qt event loop cleanly on SIGTERM, SIGINT and SIGHUP: the signal
// handler only writes a byte to a pipe; the main thread reads it and quits.
void InstallQuitSignals();
// The same, but the main thread runs AHandler instead of quitting (a program that
// closes its window first, as on the end of a session).
void InstallQuitSignals(std::function<void()> AHandler);
// Holds those signals back until InstallQuitSignals, so that one sent while the
// program starts (a slow start on a busy machine) ends it cleanly once it can,
// instead of killing it. Call it first thing in main, before any thread starts:
// threads started meanwhile keep them blocked, and the main thread takes them.
void HoldQuitSignals();
