// Equaliser and compressor preset files.
#include "audio/sv_dsppresets.h"

#include "audio/sv_plugins.h"
#include "foundation/inifiles.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>
#include <stdexcept>

namespace {
QByteArray ReadBlock(const QString& AFileName, const QString& ASection)
{
    TMemIniFile ini(AFileName);
    return QByteArray::fromHex(ini.ReadString(ASection, QStringLiteral("Settings"), QString()).toLatin1());
}

void WriteBlock(const QString& AFileName, const QString& ASection, const QByteArray& AData)
{
    const QString folder = QFileInfo(AFileName).absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error("Unable to create the folder " + folder.toStdString());
    TMemIniFile ini(AFileName);
    ini.EraseSection(ASection);
    ini.WriteString(ASection, QStringLiteral("Settings"), QString::fromLatin1(AData.toHex().toUpper()));
    ini.UpdateFile();
}
} // namespace

bool ReadEqualizerPresetFile(const QString& AFileName, TEqPresetGains& AGains)
{
    if (!QFileInfo::exists(AFileName))
        return false;
    QByteArray data = ReadBlock(AFileName, QStringLiteral("Equalizer"));
    data.resize(48, '\0');
    for (int i = 0; i < 12; ++i)
        AGains[size_t(i)] = qFromLittleEndian<int32_t>(data.constData() + 4 * i);
    return true;
}

void WriteEqualizerPresetFile(const QString& AFileName, const TEqPresetGains& AGains)
{
    QByteArray data(48, '\0');
    for (int i = 0; i < 12; ++i)
        qToLittleEndian<int32_t>(AGains[size_t(i)], data.data() + 4 * i);
    WriteBlock(AFileName, QStringLiteral("Equalizer"), data);
}

bool ReadCompressorPresetFile(const QString& AFileName, TCompressorPreset& AValues)
{
    if (!QFileInfo::exists(AFileName))
        return false;
    QByteArray data = ReadBlock(AFileName, QStringLiteral("Compressor"));
    data.resize(40, '\0');
    for (int i = 0; i < 5; ++i)
        AValues[size_t(i)] = qFromLittleEndian<double>(data.constData() + 8 * i);
    return true;
}

void WriteCompressorPresetFile(const QString& AFileName, const TCompressorPreset& AValues)
{
    QByteArray data(40, '\0');
    for (int i = 0; i < 5; ++i)
        qToLittleEndian<double>(AValues[size_t(i)], data.data() + 8 * i);
    WriteBlock(AFileName, QStringLiteral("Compressor"), data);
}

bool LoadEqualizerPreset(const QString& AName, TEqPresetGains& AGains)
{
    if (AName.isEmpty() || AName.contains('/') || AName.contains('\\') || AName == "." || AName == "..")
        return false;
    return ReadEqualizerPresetFile(GetEqualizerPresetFolder() + AName + ".eqp", AGains);
}
