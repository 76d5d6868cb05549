#pragma once

// Message boxes with the Windows style bits and button ids, shown as Qt message
// boxes; and the non-interactive mode for headless runs and tests, in which a box
// is not shown but takes the default answer of its style and is logged.
//
// Non-interactive when switched on by SetMessageBoxNonInteractive(true), else when
// the environment has SELVANTRO_NONINTERACTIVE=1, or there is no widget application,
// or Qt draws on no screen (the "offscreen" and "minimal" platforms).
#include <QString>
#include <cstdint>
#include <functional>

// Buttons (the low 4 bits of the style).
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
constexpr uint32_t MB_CANCELTRYCONTINUE = 0x6;
constexpr uint32_t MB_TYPEMASK = 0xF;
// Icons.
constexpr uint32_t MB_ICONHAND = 0x10;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONSTOP = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONASTERISK = 0x40;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_ICONMASK = 0xF0;
// The default button, counted from the left (a Help button counts last).
constexpr uint32_t MB_DEFBUTTON1 = 0x000;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;
constexpr uint32_t MB_DEFBUTTON4 = 0x300;
constexpr uint32_t MB_DEFMASK = 0xF00;
// Modality and the rest: accepted; all boxes here are application-modal.
constexpr uint32_t MB_APPLMODAL = 0x0000;
constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
constexpr uint32_t MB_TASKMODAL = 0x2000;
constexpr uint32_t MB_HELP = 0x4000;
constexpr uint32_t MB_SETFOREGROUND = 0x10000;
constexpr uint32_t MB_TOPMOST = 0x40000;

// Button ids (the answers).
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDCLOSE = 8;
constexpr int IDHELP = 9;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

bool MessageBoxNonInteractive();
void SetMessageBoxNonInteractive(bool On);

// The answer a box of this style gives when Enter is pressed at once: its default
// button, or the first when the style names a button it does not have.
int MessageBoxDefaultAnswer(uint32_t Flags);
QString MessageBoxAnswerName(int Answer); // "OK", "Cancel", "Yes" ...; the number for others
// "text / caption / answer", the line a non-interactive box leaves in the log.
QString MessageBoxLogLine(const QString& Text, const QString& Caption, int Answer);

// Where non-interactive boxes are logged; an empty hook restores the default (qInfo).
// The hook runs on the thread that shows the box (the main thread).
using TMessageBoxLogHook = std::function<void(const QString& Text, const QString& Caption, int Answer)>;
void SetMessageBoxLogHook(TMessageBoxLogHook Hook);

// Shows the box and returns the id of the button pressed; call it on the main
// thread. Non-interactive: logs it and returns MessageBoxDefaultAnswer(Flags).
int ShowMessageBox(const QString& Text, const QString& Caption, uint32_t Flags);

// While one lives, no box is shown: each takes its default answer and goes to AReport,
// then to the log hook set before. What waits on nobody (the program's close) sets one.
// Main thread; the earlier mode and hook come back at its end.
class TUnattendedMessageBoxes
{
public:
    explicit TUnattendedMessageBoxes(TMessageBoxLogHook AReport);
    ~TUnattendedMessageBoxes();
    TUnattendedMessageBoxes(const TUnattendedMessageBoxes&) = delete;
    TUnattendedMessageBoxes& operator=(const TUnattendedMessageBoxes&) = delete;

private:
    int FWasNonInteractive;
    TMessageBoxLogHook FWasHook;
};
