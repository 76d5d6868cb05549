// A stand-in for the companion programs (playlist generator, music library, report
// viewer, advertisement scheduler). It writes its arguments, one a line, to
// FAKE_RECORD_DIR/<program name>.args. With FAKE_INSERT="<wParam>,<lParam>" it then
// posts WM_SV_INSERTTRACKS to the window handle it was given (the number after the
// first "=" of an argument naming "wnd=", "handle=" or "player=").
// Without the variables, the folder "rec" and the file "insert" beside its own folder
// serve (a test that starts it from another thread then changes no environment).
#include "foundation/sv_mainmessages.h"
#include "platform/ipc/ipc.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <csignal>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/../");
    QString dir = qEnvironmentVariable("FAKE_RECORD_DIR");
    if (dir.isEmpty() && QFileInfo(beside + QStringLiteral("rec")).isDir())
        dir = beside + QStringLiteral("rec");
    const QString name = QFileInfo(args.first()).fileName();
    HWND handle = 0;
    for (const QString& a : args.mid(1))
        for (const char* key : {"wnd=", "handle=", "player="})
            if (const qsizetype at = a.indexOf(QLatin1String(key)); at >= 0 && !handle)
                handle = a.mid(at + qsizetype(strlen(key))).toULongLong();
    QString insert = qEnvironmentVariable("FAKE_INSERT");
    if (QFile f(beside + QStringLiteral("insert")); insert.isEmpty() && f.open(QIODevice::ReadOnly))
        insert = QString::fromUtf8(f.readAll()).trimmed();
    if (!insert.isEmpty() && handle) {
        const QStringList wl = insert.split(u',');
        if (!IpcPostMessage(handle, WM_SV_INSERTTRACKS, wl.value(0).toULongLong(), wl.value(1).toLongLong()))
            return 3;
    }
    // Written last, so a test that sees the record knows the message went out.
    if (!dir.isEmpty()) {
        QFile f(dir + u'/' + name + QStringLiteral(".args"));
        if (!f.open(QIODevice::WriteOnly))
            return 2;
        f.write(args.join(u'\n').toUtf8());
    }
    return 0;
}
