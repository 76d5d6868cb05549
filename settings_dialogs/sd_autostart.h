#pragma once

// Starting the program with the desktop session: an XDG autostart entry
// "Selvantro_<UID>.desktop" whose Exec starts the main program with "--delay=<s>". Main thread.
#include <QString>

QString AutostartFolder();    // $XDG_CONFIG_HOME/autostart/ (default ~/.config/autostart/)
QString AutostartEntryName(); // the entry's full path
QString QuoteDesktopExecArg(const QString& AArg); // quoted as the Desktop Entry rules say
QString RunningProgramPath(); // the running main program

bool AutostartEntryExists();

// Deletes entries whose Exec is the bare quoted program path, then writes the entry
// (ticked) or deletes it (unticked). Empty on success, else the error text; nothing
// else in the folder is touched.
QString ApplyAutostart(bool ATicked, int ADelaySeconds);
