/*
 * Asks the file manager over D-Bus to show a file, and starts programs through pkexec from an
 * argument list. Neither function waits for the outcome: a failed D-Bus call is handled later in
 * the event loop.
 */
#include "platform/sys/sys_shell.h"

#include "platform/sys/sys_cmdline.h"
#include "platform/sys/sys_process.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {
void OpenContainingFolder(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}
} // namespace

void ShowItemInFileManager(const QString& Path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        OpenContainingFolder(Path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QFileInfo(Path).absoluteFilePath()).toString()} << QString();
    // The reply comes after this function has returned, so the lambda holds its own copy of Path.
    // The watcher deletes itself then; as a child of the application it is also freed if no reply
    // comes.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [Path](QDBusPendingCallWatcher* w) {
        if (w->isError())
            OpenContainingFolder(Path);
        w->deleteLater();
    });
}

bool StartElevated(const QString& File, const QString& Parameters)
{
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty() || File.isEmpty())
        return false;
    TProcessHandle pid = 0;
    if (SpawnProcess(QStringList{pkexec, File} + SplitCommandLineArguments(Parameters), pid) != 0)
        return false;
    // True means only that pkexec was started; its process still has to be reaped.
    CloseProcessHandle(pid);
    return true;
}
