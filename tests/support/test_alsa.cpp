#include "support/test_alsa.h"

#include "support/test_child.h"
#include "support/test_util.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cstdlib>

namespace TestUtil {

TTestAlsaConfig::TTestAlsaConfig(const QByteArray& extraConfig)
{
    EXPECT_TRUE(FDir.isValid());
    QFile fixture(qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + QStringLiteral("/tests/support/test_alsa.asoundrc"));
    EXPECT_TRUE(fixture.open(QIODevice::ReadOnly)) << fixture.fileName().toStdString();
    QByteArray config = fixture.readAll() + extraConfig;
    config.replace("@DIR@", FDir.path().toUtf8());
    QFile conf(FDir.filePath(QStringLiteral("asound.conf")));
    EXPECT_TRUE(conf.open(QIODevice::WriteOnly)) << conf.fileName().toStdString();
    EXPECT_EQ(conf.write(config), config.size());
}

QProcessEnvironment TTestAlsaConfig::Environment() const
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("ALSA_CONFIG_PATH"), FDir.filePath(QStringLiteral("asound.conf")));
    env.insert(QStringLiteral("SELVANTRO_SND_ALSA_DIR"), FDir.path());
    return env;
}

QString TestAlsaDir()
{
    return qEnvironmentVariable("SELVANTRO_SND_ALSA_DIR");
}

bool InChildWithAlsa(const QByteArray& extraConfig)
{
    if (InTestChild())
        return true;
    TTestAlsaConfig alsa(extraConfig);
    RunTestInChild(alsa.Environment());
    return false;
}

TLoudSound::TLoudSound(const QString& AFile, int ALevel, int AMinRun) : FFile(AFile), FLevel(ALevel), FMinRun(AMinRun)
{
}

bool TLoudSound::ReadMore(qint64 AEnd)
{
    if (!FFile.isOpen() && !FFile.open(QIODevice::ReadOnly))
        return false;
    // Whole frames only, a few megabytes at a time: the rest is read on a later turn.
    constexpr qint64 Piece = 4 << 20;
    const qint64 whole = std::min((std::min(FFile.size(), AEnd) - FFile.pos()) / 4 * 4, Piece);
    if (whole <= 0)
        return false;
    Add(FFile.read(whole));
    return true;
}

void TLoudSound::Add(const QByteArray& ARaw)
{
    const auto* s = reinterpret_cast<const int16_t*>(ARaw.constData());
    const qsizetype frames = ARaw.size() / 4;
    FFrames += frames;
    for (qsizetype i = 0; i < frames; ++i) {
        const int16_t left = s[2 * i];
        const int level = std::abs(int(left));
        FPeak = std::max(FPeak, level);
        if (level < FLevel) {
            // A short quiet stretch inside the sound (a zero crossing) is kept.
            if (!FSound.empty() && qsizetype(FQuiet.size()) < FMinRun)
                FQuiet.push_back(left);
            continue;
        }
        if (qsizetype(FQuiet.size()) < FMinRun)
            FSound.insert(FSound.end(), FQuiet.begin(), FQuiet.end());
        FQuiet.clear();
        FSound.push_back(left);
        ++FLoud;
    }
}

bool TLoudSound::WaitForLoud(qsizetype AFrames, int ATimeoutMs)
{
    return PumpUntil(
        [&] {
            // A bounded number of pieces a turn, so that the time-out is seen while the file grows.
            for (int piece = 0; piece < 16 && FLoud < AFrames && ReadMore(); ++piece) {
            }
            return FLoud >= AFrames;
        },
        ATimeoutMs);
}

void TLoudSound::ReadToEnd()
{
    if (!FFile.isOpen() && !FFile.open(QIODevice::ReadOnly))
        return;
    const qint64 end = FFile.size();
    while (ReadMore(end)) {
    }
}

bool WaitForLoudFrames(const QString& AFile, qsizetype AFrames, int ALevel, int ATimeoutMs)
{
    return TLoudSound(AFile, ALevel).WaitForLoud(AFrames, ATimeoutMs);
}

} // namespace TestUtil
