#pragma once

// The scheduler's command handlers that reach outside the program: serial-port lines
// and raw writes to terminals and printers, getfile, notepad text, run, event groups,
// equaliser presets and the weather command with its rate limit. Main thread; run and
// send do their blocking work on short threads of their own and report through the log.

#include <QString>

#include <cstdint>
#include <functional>

class TPlaylistTab;

// "set|clr comN dtr|txd" (the text after the verb, lower case): DTR or the break state
// of port comN, opened on first use and kept open for the rest of the run.
void ProcessComPortCommand(const QString& ACmd, bool AOn);
// "send <device> <text>": the text in the ANSI code page and CR LF, written on a thread.
void ProcessSendCommand(const QString& ACmd);
// "getfile <folder> [/delete] [/newest|/oldest|/random]": the chosen file, empty when none.
QString ProcessGetfileCommand(const QString& ACmd);
// "load text [Z<zone> ]<tab>;<text or file>": the error text, empty on success.
QString ProcessNotepadCommand(const QString& ACmd);
// "run <command line>": the program started on a thread, no shell.
void ProcessRunCommand(const QString& ACmd);
// Names separated by commas; every event of those groups (any case) switches.
void SetEventGroupsEnabled(const QString& ANames, bool AEnabled);
// "eqpreset <name>": the preset into the first built-in equaliser of the DSP chain.
void ProcessEqPresetCommand(const QString& ACmd);
// "weather <place>": a fetch, at most one per 30 minutes without a key of one's own.
void ProcessWeatherCommand(const QString& ACmd);

// The path a command names, for the interpreter's path check: getfile's folder, run's
// program, the file load text would load (empty when the content is plain text).
QString GetfileFolder(const QString& ACmd);
QString RunProgramPath(const QString& ACmd);
QString NotepadContentFile(const QString& ACmd);

// Device names: "comN" is "<device folder>/ttyS<N-1>", another name "<device folder>/<name>"
// ("usb/lpN" may hold its one "/"); empty for a name that is refused. The device folder is
// "/dev" unless a test points it elsewhere.
QString DevicePathForName(const QString& AName);
void SetDeviceFolder(const QString& AFolder); // empty: /dev
// Closes the kept ports (tests; the program keeps them for the whole run).
void CloseComPorts();

// The notepad pane of a zone's tab loads the content (text, or a file name to load); the
// main window binds it. AZone is 2 or 3.
using TNotepadLoadProc = std::function<void(int AZone, TPlaylistTab* ATab, const QString& AContent)>;
void SetNotepadLoader(TNotepadLoadProc AProc);

// The weather command's rate limit: the tick of the last started fetch (0: none yet) and
// the clock it is measured with (empty: TickCount64).
void SetWeatherCommandTick(std::function<int64_t()> ATick);
void ResetWeatherRateLimit();
