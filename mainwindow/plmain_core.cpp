/*
 * Holds the process-wide values that tie the program to its watchdog, and makes the start-up and
 * message decisions that need no window. An exception leaving an event handler is caught in notify
 * and goes to HandleApplicationException, which either logs it and may drop the health flag, or
 * shows a box. Text and bytes that come from outside, such as a process id or a copied record, are
 * checked in full before a value is handed back, and a refusal carries its reason.
 */
#include "mainwindow/plmain_core.h"

#include "foundation/com_systemini.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/sv_mainmessages.h"
#include "foundation/sv_report.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/sys/sys_process.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {
// Atomic because any thread may use it; the two plain integers below have no synchronisation of
// their own.
std::atomic<int32_t> GHealthFlag{1};
int32_t GWatchdogPid = 0;
int GCloseReason = 0;
} // namespace

std::atomic<int32_t>& HealthFlag()
{
    return GHealthFlag;
}

int32_t WatchdogProcessId()
{
    return GWatchdogPid;
}

void SetWatchdogProcessId(int32_t APid)
{
    GWatchdogPid = APid;
}

int CloseReason()
{
    return GCloseReason;
}

void SetCloseReason(int AReason)
{
    GCloseReason = AReason;
}

bool IsWatchdogResume(const QStringList& AArgs)
{
    return AArgs.value(0) == QLatin1String("+?wdog_resume");
}

int32_t WatchdogResumePid(const QStringList& AArgs, const QString& AGuardFile, QString* AWhy)
{
    const auto refuse = [AWhy](const QString& AText) {
        if (AWhy)
            *AWhy = AText;
        return 0;
    };
    // A missing second argument gives an empty text here and is refused like any other bad one.
    const QString text = AArgs.value(1);
    // Ten digits are enough for 2147483647 and keep toLongLong far from overflow.
    if (text.isEmpty() || text.size() > 10)
        return refuse(QStringLiteral("not a process id: \"%1\"").arg(text));
    // Tested digit by digit because toLongLong would also take a sign or surrounding blanks, such
    // as "+12".
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return refuse(QStringLiteral("not a process id: \"%1\"").arg(text));
    const qint64 pid = text.toLongLong();
    // The upper bound protects the narrowing below: 4294967297 has ten digits but would become 1
    // as an int32_t.
    if (pid <= 1 || pid > 0x7FFFFFFF)
        return refuse(QStringLiteral("not a process id: \"%1\"").arg(text));
    // The system reuses process ids, so the number counts only while that process runs the guard's
    // file.
    if (!ProcessRunsFile(pid_t(pid), AGuardFile))
        return refuse(QStringLiteral("process %1 is not %2").arg(pid).arg(AGuardFile));
    return int32_t(pid);
}

QStringList WatchdogCommand(const QString& AProgramFolder, int64_t AOwnPid, const QString& AOwnPath)
{
    return {AProgramFolder + QStringLiteral("selvantro_guard"), QString::number(AOwnPid), AOwnPath};
}

void HandleApplicationException(const QString& AMessage, bool ABadAlloc)
{
    // Before the report window exists the lines go straight to the program log.
    const auto report = [](const QString& AText) {
        try {
            ReportError(AText);
        } catch (const std::exception&) {
            LogEvent(AText, rtError);
        }
    };
    if (ABadAlloc) {
        report(AMessage);
        const TSystemIni* sys = SystemIni();
        if (sys && sys->IsWatchdog) {
            HealthFlag().store(0);
            report(QStringLiteral("Program will be restarted bacause of fatal error."));
        }
        return;
    }
    ShowMessageBox(AMessage, QStringLiteral("Selvantro"), MB_OK | MB_ICONERROR);
}

bool TSelvantroApplication::notify(QObject* AReceiver, QEvent* AEvent)
{
    try {
        // Qt's event loop is not built to have exceptions pass through it, so they end here.
        // bad_alloc is caught first because it derives from std::exception and would otherwise get
        // the box.
        return QApplication::notify(AReceiver, AEvent);
    } catch (const std::bad_alloc& e) {
        HandleApplicationException(QStringLiteral("Out of memory (%1)").arg(QString::fromLocal8Bit(e.what())), true);
    } catch (const std::exception& e) {
        HandleApplicationException(QString::fromLocal8Bit(e.what()), false);
    } catch (...) {
        HandleApplicationException(QStringLiteral("Unknown error"), false);
    }
    return false;
}

TCommandLineAction CommandLineActionOf(const QString& AWord, const QString& AArg, const QString& ADataFolder)
{
    TCommandLineAction a;
    if (AWord == QLatin1String("file")) {
        a.Kind = caFile;
        a.Path = AArg;
    } else if (AWord == QLatin1String("list")) {
        a.Kind = caList;
        a.Path = AArg;
    } else if (AWord == QLatin1String("profile")) {
        a.Kind = caProfile;
        a.Path = ADataFolder + QStringLiteral("Profile/") + AArg;
        // "Night" becomes "Night.prf" and "Night.v2" becomes "Night.v2.prf", while "Night.PRF"
        // stays as it is.
        if (QFileInfo(AArg).suffix().compare(QLatin1String("prf"), Qt::CaseInsensitive) != 0)
            a.Path += QStringLiteral(".prf");
    }
    return a;
}

QPoint WindowPositionFor(bool AMaximized, const QPoint& ACurrent, const QSize& AWindowSize, int AFormLeft, int AFormTop,
                         const QRect& AWorkArea, int ADesktopWidth)
{
    if (AMaximized)
        return ACurrent;
    // A 801x600 window in a 1920x1040 work area goes to 960 - 400 = 560 and 520 - 300 = 220. A
    // window larger than the area would come out negative and is held at 0.
    if (AFormTop < 0 && AFormLeft < 0) {
        // Integer division truncating toward zero; the work area's own offset is not added.
        const int left = AWorkArea.width() / 2 - AWindowSize.width() / 2;
        const int top = AWorkArea.height() / 2 - AWindowSize.height() / 2;
        return QPoint(std::max(left, 0), std::max(top, 0));
    }
    int left = AFormLeft;
    if (left > ADesktopWidth - 20)
        left = AWorkArea.left();
    return QPoint(left, AFormTop);
}

void InitFormHook(QWidget* AForm)
{
    if (!AForm)
        return;
    if (const TSystemIni* sys = SystemIni(); sys && sys->ScreenReaderMode)
        SetEmptyButtonCaptionsFromHints(AForm);
    ApplyAuxFont(AForm);
}

QString HintText(const QString& AHint)
{
    QString s = AHint;
    return s.replace(QChar(1), QLatin1Char('|'));
}

QString CopyDataText(const void* AData, int AChars)
{
    const auto* p = static_cast<const uchar*>(AData);
    QString s;
    for (int i = 0; i < AChars; ++i) {
        // Built from single bytes, so neither the buffer's alignment nor the host's byte order
        // matters: 0x41 0x04 gives 0x0441.
        const char16_t c = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
        if (c == 0)
            break;
        s.append(QChar(c));
    }
    return s;
}

bool ParseLibraryUpdate(const COPYDATASTRUCT& AData, TLibraryUpdateRecord& ARecord, QString& AWhy)
{
    // Must come before any read, since the fixed offsets below (days from 0, time at 8, text from
    // 16) rely on the exact size.
    if (AData.dwData != CD_SV_LIBRARYUPDATE || AData.cbData != CD_SV_LIBRARYUPDATE_SIZE || !AData.lpData) {
        AWhy = QStringLiteral("wrong record size");
        return false;
    }
    const auto* p = static_cast<const char*>(AData.lpData);
    QString days;
    for (int i = 0; i < 7; ++i) {
        if (p[i] != '0' && p[i] != '1') {
            AWhy = QStringLiteral("day bytes are not \"0\" or \"1\"");
            return false;
        }
        days.append(QLatin1Char(p[i]));
    }
    double time = 0;
    // Copied rather than cast, because the buffer may not be aligned for a double. Byte 7, after
    // the day bytes, is not looked at.
    std::memcpy(&time, p + 8, sizeof time);
    if (!std::isfinite(time)) {
        AWhy = QStringLiteral("the start time is not a number");
        return false;
    }
    // Keeps only the part within the day: 45000.75 gives 0.75, and so does -0.25, because floor
    // rounds down.
    const double ofDay = time - std::floor(time);
    const QString cmd = CopyDataText(p + 16, 2049).trimmed();
    // The text is already trimmed, so the blank in the prefix also demands an argument: a bare
    // "makelibrary " fails.
    if (!cmd.startsWith(QLatin1String("makelibrary "), Qt::CaseInsensitive)) {
        AWhy = QStringLiteral("not a \"makelibrary \" command");
        return false;
    }
    // Filled only after the last check, so a refused record leaves the caller's ARecord as it was.
    ARecord.Days = days;
    ARecord.Time = ofDay;
    ARecord.Command = cmd;
    return true;
}
