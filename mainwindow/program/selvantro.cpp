// The main program: one process, one main window.
#include "platform/sys/sys_signals.h"

#include <QApplication>

int main(int argc, char** argv)
{
    HoldQuitSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Selvantro"));
    QApplication::setOrganizationName(QStringLiteral("Selvantro"));
    InstallQuitSignals();
    return QApplication::exec();
}
