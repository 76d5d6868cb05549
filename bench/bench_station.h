#pragma once

// The real program for a benchmark: a portable installation made from the built programs
// and the source tree's resources, and its IPC windows found by process and class.
// A bench that includes this defines SELVANTRO_BENCH_SOURCE_DIR (its .cmake file).
#include "platform/ipc/ipc.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

// The environment a started program runs in, under ATmp (before the application is made):
// a private runtime folder and home, no screen, no questions asked.
inline void SetStationEnvironment(const QString& ATmp)
{
    const QString run = ATmp + "/run";
    QDir().mkpath(run);
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", run.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SELVANTRO_NONINTERACTIVE", "1");
    qputenv("HOME", ATmp.toLocal8Bit());
}

inline HWND StationWindowOf(pid_t APid, const QString& AClass)
{
    for (const TIpcWindowInfo& w : EnumIpcWindows())
        if (w.ProcessId == APid && w.ClassName == AClass)
            return w.Handle;
    return 0;
}

// A hard link where the file system allows it, else a copy.
inline void LinkBenchFile(const QString& AFrom, const QString& ATo)
{
    QDir().mkpath(QFileInfo(ATo).absolutePath());
    if (::link(QFile::encodeName(AFrom).constData(), QFile::encodeName(ATo).constData()) != 0)
        QFile::copy(AFrom, ATo);
}

// The programs, the resources and system.ini on the decode-only device, in AProg (ending in
// '/'). Without uid.ini the program folder is the data folder.
inline void MakeStationProgramFolder(const QString& AProg)
{
    const QString bin = QCoreApplication::applicationDirPath() + "/";
    for (const char* f : {"selvantro", "selvantro_guard", "libselvantro_taglib.so"})
        LinkBenchFile(bin + f, AProg + f);
    const QString res = QStringLiteral(SELVANTRO_BENCH_SOURCE_DIR) + "/resources";
    QDirIterator it(res, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        LinkBenchFile(f, AProg + QDir(res).relativeFilePath(f));
    }
    QDir().mkpath(AProg + "Profile");
    QDir().mkpath(AProg + "Presets/Schedule");
    QFile sys(AProg + "system.ini");
    sys.open(QIODevice::WriteOnly);
    sys.write("object TSystemIni\r\n  Priority = 1\r\n  OutputDevice = <\r\n    item\r\n      Method = 0\r\n"
              "      DeviceID = ':decode'\r\n    end\r\n    item\r\n      Method = -1\r\n    end>\r\nend\r\n");
}
