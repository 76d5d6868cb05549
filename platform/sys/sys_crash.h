#pragma once

// The crash handler: on SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT it writes
// "bugreport_<yyyymmdd-hhnnss>.txt" (local time) into the report folder, with a
// backtrace and the style line as its third line, and then lets the signal's default
// action end the process. The handler makes only async-signal-safe calls: the folder
// and the style text are prepared beforehand.

#include <QString>

// Installs the handler (on an alternate stack, so a stack overflow is reported too).
// AFolder ends with "/". Main thread, at start-up.
void InstallCrashHandler(const QString& AFolder);
// The active visual style, for the style line. Any thread.
void SetCrashStyleName(const QString& AStyle);
// The style line as the report writes it: "style name" left-justified in 19
// characters, ": ", the style.
QString CrashStyleLine(const QString& AStyle);
