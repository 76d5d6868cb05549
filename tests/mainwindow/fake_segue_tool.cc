// A stand-in for the segue editor and the track tool in the tests: it writes its
// arguments, one a line, to FAKE_TOOL_LOG (and its pid to FAKE_TOOL_LOG.pid); with FAKE_TOOL_RECORD (a file) it sends
// that file's bytes as WM_COPYDATA (tag FAKE_TOOL_TAG, hex, default 8087) to the window of its "-handle=" argument and
// writes the answer to FAKE_TOOL_LOG.answer; it then waits FAKE_TOOL_WAIT_MS and ends with the exit code FAKE_TOOL_EXIT
// (default 0).
#include "platform/ipc/ipc.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString log = qEnvironmentVariable("FAKE_TOOL_LOG");
    if (!log.isEmpty()) {
        QFile f(log);
        if (f.open(QIODevice::WriteOnly))
            f.write(args.join(QLatin1Char('\n')).toUtf8());
        QFile pid(log + QStringLiteral(".pid"));
        if (pid.open(QIODevice::WriteOnly))
            pid.write(QByteArray::number(QCoreApplication::applicationPid()));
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
        QFile a(log + QStringLiteral(".answer"));
        if (a.open(QIODevice::WriteOnly))
            a.write(QByteArray::number(static_cast<qlonglong>(answer)));
    }
    QThread::msleep(static_cast<unsigned long>(qEnvironmentVariableIntValue("FAKE_TOOL_WAIT_MS")));
    return qEnvironmentVariableIntValue("FAKE_TOOL_EXIT");
}
