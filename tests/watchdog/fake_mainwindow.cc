// A stand-in for the main program in the watchdog's tests: one registered message
// window (class FAKE_CLASS, default "TForm1") that answers the ping with FAKE_ANSWER
// (default 1). It writes its arguments to FAKE_RECORD_DIR/<pid>.args and the number of
// each other message it gets to FAKE_RECORD_DIR/<pid>.msgs, one a line.
#include "foundation/sv_mainmessages.h"
#include "platform/ipc/ipc.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const QString dir = qEnvironmentVariable("FAKE_RECORD_DIR");
    if (!dir.isEmpty()) {
        QFile f(dir + QStringLiteral("/%1.args").arg(getpid()));
        if (f.open(QIODevice::WriteOnly))
            f.write(QCoreApplication::arguments().mid(1).join(QLatin1Char('\n')).toUtf8());
    }
    bool ok = false;
    int answer = qEnvironmentVariableIntValue("FAKE_ANSWER", &ok);
    if (!ok)
        answer = 1;
    const QString cls = qEnvironmentVariableIsSet("FAKE_CLASS") ? qEnvironmentVariable("FAKE_CLASS")
                                                                : QString::fromLatin1(MainWindowClassName);
    const QString msgs = dir.isEmpty() ? QString() : dir + QStringLiteral("/%1.msgs").arg(getpid());
    TIpcWindow wnd(
        [answer, msgs](UINT AMsg, WPARAM, LPARAM, bool& AHandled) -> LRESULT {
            if (AMsg == WM_WATCHDOG_PING)
                return answer;
            if (!msgs.isEmpty()) {
                QFile f(msgs);
                if (f.open(QIODevice::Append))
                    f.write(QByteArray::number(AMsg) + "\n");
            }
            AHandled = false;
            return 0;
        },
        cls);
    return QCoreApplication::exec();
}
