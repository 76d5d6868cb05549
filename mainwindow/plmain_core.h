#pragma once

// The main window core's process-wide values (health flag, watchdog process, close
// reason) and the small decisions of the start-up and the private messages that need
// no window: the watchdog's command lines, the command-line action, the window
// position, and the WM_COPYDATA records.

#include "platform/wnd/wnd_types.h"

#include <QApplication>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

// --- Watchdog link ------------------------------------------------------------------------
// 1 from the start; 0 after a fatal error while IsWatchdog is on. Read by the ping
// answer; written only with 0. Any thread.
std::atomic<int32_t>& HealthFlag();
int32_t WatchdogProcessId();
void SetWatchdogProcessId(int32_t APid);
// The window close reason: 0 ordinary, 1 without asking, 2 an explicit exit command.
int CloseReason();
void SetCloseReason(int AReason);

// True when the first argument is exactly "+?wdog_resume".
bool IsWatchdogResume(const QStringList& AArgs);
// The watchdog's pid of "+?wdog_resume <pid>": kept only when decimal, above 1 and running
// AGuardFile; else 0, with AWhy saying why.
int32_t WatchdogResumePid(const QStringList& AArgs, const QString& AGuardFile, QString* AWhy = nullptr);
// The watchdog's argument list: [program folder + "selvantro_guard", own pid, own path].
QStringList WatchdogCommand(const QString& AProgramFolder, int64_t AOwnPid, const QString& AOwnPath);

// An error that left an event handler. ABadAlloc stands for the out-of-memory and
// out-of-resources classes: logged, and with IsWatchdog on the health flag drops to 0
// (no box). Others show the standard error box. Main thread.
void HandleApplicationException(const QString& AMessage, bool ABadAlloc);

// The application: catches exceptions that leave an event handler.
class TSelvantroApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* AReceiver, QEvent* AEvent) override;
};

// --- Command line and window position --------------------------------------------------------
enum TCommandLineActionKind : int { caNone, caFile, caList, caProfile };
struct TCommandLineAction
{
    TCommandLineActionKind Kind = caNone;
    QString Path; // the file, the playlist, or the profile's full path
};
// "file", "list" or "profile" (exact case) and its argument; ADataFolder ends with "/".
TCommandLineAction CommandLineActionOf(const QString& AWord, const QString& AArg, const QString& ADataFolder);

// Where the window goes: centred in the work area when both stored coordinates are
// negative, else the stored place with a left edge beyond the desktop width - 20 moved
// to the work area's left edge. AMaximized: the window stays where it is (ACurrent).
QPoint WindowPositionFor(bool AMaximized, const QPoint& ACurrent, const QSize& AWindowSize, int AFormLeft, int AFormTop,
                         const QRect& AWorkArea, int ADesktopWidth);

// The form hook of the equaliser and compressor windows and of every form the main
// window's services set up: screen-reader captions, then the auxiliary font.
void InitFormHook(QWidget* AForm);
// A hint as the status bar shows it: character 1 stands for "|".
QString HintText(const QString& AHint);

// --- WM_COPYDATA ---------------------------------------------------------------------------
// A UTF-16LE text of at most AChars characters, ending at the first NUL.
QString CopyDataText(const void* AData, int AChars);
struct TLibraryUpdateRecord
{
    QString Days;    // seven characters "0"/"1"
    double Time = 0; // the time of day, as a day fraction
    QString Command; // the trimmed "makelibrary " command
};
// Takes a CD_SV_LIBRARYUPDATE record of the exact size. False, with AWhy, when its text is
// not a "makelibrary " command, a day byte is not "0" or "1", or the time is not a finite
// time of day.
bool ParseLibraryUpdate(const COPYDATASTRUCT& AData, TLibraryUpdateRecord& ARecord, QString& AWhy);
