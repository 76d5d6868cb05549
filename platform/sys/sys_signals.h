#pragma once

// Ends the Qt event loop cleanly on SIGTERM, SIGINT and SIGHUP: the signal
// handler only writes a byte to a pipe; the main thread reads it and quits.
void InstallQuitSignals();
