#include "support/test_alsa.h"

#include "support/test_child.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QFile>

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

bool WaitForLoudFrames(const QString& AFile, qsizetype AFrames, int ALevel, int ATimeoutMs)
{
    QFile file(AFile);
    qsizetype loud = 0;
    return PumpUntil(
        [&] {
            if (!file.isOpen() && !file.open(QIODevice::ReadOnly))
                return false;
            // Whole frames only: the rest is read on a later turn.
            const qint64 whole = (file.size() - file.pos()) / 4 * 4;
            if (whole <= 0)
                return loud >= AFrames;
            const QByteArray chunk = file.read(whole);
            const auto* s = reinterpret_cast<const int16_t*>(chunk.constData());
            for (qsizetype i = 0; i < chunk.size() / 4; ++i)
                loud += std::abs(int(s[2 * i])) >= ALevel;
            return loud >= AFrames;
        },
        ATimeoutMs);
}

std::vector<int16_t> SoundWithoutGaps(const QByteArray& ARaw, int ALevel, int AMinRun)
{
    const auto* s = reinterpret_cast<const int16_t*>(ARaw.constData());
    const qsizetype frames = ARaw.size() / 4;
    std::vector<int16_t> out;
    qsizetype quietFrom = 0; // start of the current quiet stretch
    for (qsizetype i = 0; i < frames; ++i) {
        if (std::abs(int(s[2 * i])) >= ALevel) {
            // A short quiet stretch inside the sound (a zero crossing) is kept.
            if (!out.empty() && i - quietFrom < AMinRun)
                for (qsizetype k = quietFrom; k < i; ++k)
                    out.push_back(s[2 * k]);
            out.push_back(s[2 * i]);
            quietFrom = i + 1;
        }
    }
    return out;
}

} // namespace TestUtil
