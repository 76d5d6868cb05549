// A stand-in for the segue editor and the track tool in the tests: it writes its
// arguments, one a line, to FAKE_TOOL_LOG (and its pid to FAKE_TOOL_LOG.pid); with FAKE_TOOL_RECORD (a file) it sends
// that file's bytes as WM_COPYDATA (tag FAKE_TOOL_TAG, hex, default 8087) to the window of its "-handle=" argument and
// writes the answer to FAKE_TOOL_LOG.answer; it then waits FAKE_TOOL_WAIT_MS and ends with the exit code FAKE_TOOL_EXIT
// (default 0). With FAKE_TOOL_STEPS ("1,-1,...") it steps through the main window's playlist as the
// track tool does: for each step it posts the step to the window of its "--handle=" argument and writes
// the answer, a file name or "-" for no item ("?" when none came within FAKE_TOOL_STEP_WAIT_MS, default
// 10000), one a line to FAKE_TOOL_LOG.steps.
#include "platform/ipc/ipc.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSaveFile>
#include <QThread>

namespace {

// Whole or not at all: the tests wait for these files to appear and then read them.
void WriteWhole(const QString& APath, const QByteArray& AData)
{
    QSaveFile f(APath);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(AData);
        f.commit();
    }
}

void Steps(const QStringList& AArgs, const QString& ALog)
{
    constexpr UINT stepMsg = WM_APP + 0xD4;
    constexpr UINT noItemMsg = WM_APP + 0xE4;
    HWND target = 0;
    for (const QString& a : AArgs)
        if (a.startsWith(QLatin1String("--handle=")))
            target = a.mid(9).toULongLong();
    QString answer;
    TIpcWindow wnd([&](UINT AMsg, WPARAM, LPARAM lParam, bool& AHandled) -> LRESULT {
        AHandled = true;
        if (AMsg == noItemMsg)
            answer = QStringLiteral("-");
        if (AMsg == WM_COPYDATA) {
            const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            if (cds->dwData == 1 && cds->cbData == 2050)
                answer = QString::fromUtf16(static_cast<const char16_t*>(cds->lpData));
        }
        return 1;
    });
    QStringList lines;
    for (const QString& step : qEnvironmentVariable("FAKE_TOOL_STEPS").split(QLatin1Char(','))) {
        answer.clear();
        IpcPostMessage(target, stepMsg, WPARAM(qint64(step.toInt())), LPARAM(wnd.GlobalHandle()));
        const QDeadlineTimer deadline(qEnvironmentVariableIsSet("FAKE_TOOL_STEP_WAIT_MS")
                                          ? qEnvironmentVariableIntValue("FAKE_TOOL_STEP_WAIT_MS")
                                          : 10000);
        while (answer.isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        lines << (answer.isEmpty() ? QStringLiteral("?") : answer);
    }
    WriteWhole(ALog + QStringLiteral(".steps"), lines.join(QLatin1Char('\n')).toUtf8());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString log = qEnvironmentVariable("FAKE_TOOL_LOG");
    if (!log.isEmpty()) {
        WriteWhole(log, args.join(QLatin1Char('\n')).toUtf8());
        WriteWhole(log + QStringLiteral(".pid"), QByteArray::number(QCoreApplication::applicationPid()));
    }
    const QString record = qEnvironmentVariable("FAKE_TOOL_RECORD");
    if (!record.isEmpty()) {
        HWND target = 0;
        for (const QString& a : args)
            if (a.startsWith(QLatin1String("-handle=")))
                target = a.mid(8).toULongLong();
        QFile r(record);
        QByteArray data;
        if (r.open(QIODevice::ReadOnly))
            data = r.readAll();
        bool ok = false;
        const UINT_PTR tag = qEnvironmentVariable("FAKE_TOOL_TAG").toULongLong(&ok, 16);
        COPYDATASTRUCT cds{ok ? tag : 0x8087, static_cast<DWORD>(data.size()), data.data()};
        LRESULT answer = -1;
        if (!SendMessageTimeout(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_BLOCK, 10000, &answer))
            answer = -2;
        WriteWhole(log + QStringLiteral(".answer"), QByteArray::number(static_cast<qlonglong>(answer)));
    }
    if (qEnvironmentVariableIsSet("FAKE_TOOL_STEPS"))
        Steps(args, log);
    QThread::msleep(static_cast<unsigned long>(qEnvironmentVariableIntValue("FAKE_TOOL_WAIT_MS")));
    return qEnvironmentVariableIntValue("FAKE_TOOL_EXIT");
}
