// The watchdog program: restarts the main program when it stops answering.
#include "platform/sys/sys_signals.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    HoldQuitSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Selvantro Guard"));
    InstallQuitSignals();
    return QCoreApplication::exec();
}
