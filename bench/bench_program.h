#pragma once

// A data folder for a benchmark that runs the program's own objects: the folders the
// settings expect, a system.ini on the decode-only device (the mix is pulled in real
// time, nothing is heard), and the settings objects made as the program makes them.
#include "foundation/com_settings.h"
#include "foundation/com_playerini.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

inline void InitBenchDataFolder(const QString& AData)
{
    QDir().mkpath(AData + "Profile");
    QDir().mkpath(AData + "Presets/Schedule");
    SetProgramFolder(QCoreApplication::applicationDirPath() + "/");
    SetDataFolder(AData);
    QFile ini(AData + "system.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write("object TSystemIni\r\n  OutputDevice = <\r\n    item\r\n      Method = 0\r\n      DeviceID = ':decode'\r\n"
              "    end\r\n    item\r\n      Method = -1\r\n    end>\r\nend\r\n");
    ini.close();
    InitSettingsObjects();
    InitSettingsModuleRest();
}
