// Equaliser and compressor preset files.
#include "audio/sv_dsppresets.h"

#include "audio/sv_plugins.h"
#include "audio/sv_presets.h"

#include <QFileInfo>
#include <QtEndian>


bool ReadEqualizerPresetFile(const QString& AFileName, TEqPresetGains& AGains)
{
    // A missing file returns before AGains is touched. Any file that exists gives true, and an
    // empty block then reads as twelve zero gains.
    if (!QFileInfo::exists(AFileName))
        return false;
    QByteArray data = ReadPresetBlock(AFileName, QStringLiteral("Equalizer"));
    // Pads or cuts to 12 x 4 bytes, so the last read, at offset 44, stays inside the block. Ten
    // bytes give gains 0 and 1 in full and the low half of gain 2.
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
    WritePresetBlock(AFileName, QStringLiteral("Equalizer"), data, true);
}

bool ReadCompressorPresetFile(const QString& AFileName, TCompressorPreset& AValues)
{
    if (!QFileInfo::exists(AFileName))
        return false;
    QByteArray data = ReadPresetBlock(AFileName, QStringLiteral("Compressor"));
    // Five doubles of 8 bytes each; the last is read at offset 32, so the block must hold 40
    // bytes.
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
    WritePresetBlock(AFileName, QStringLiteral("Compressor"), data, true);
}

bool LoadEqualizerPreset(const QString& AName, TEqPresetGains& AGains)
{
    // The name is joined straight between folder and extension, so either kind of separator is
    // refused before the disk is touched.
    if (AName.isEmpty() || AName.contains('/') || AName.contains('\\') || AName == "." || AName == "..")
        return false;
    return ReadEqualizerPresetFile(GetEqualizerPresetFolder() + AName + ".eqp", AGains);
}
