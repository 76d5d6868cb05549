#include "support/test_alsa.h"

#include "support/test_child.h"

#include <gtest/gtest.h>
#include <QFile>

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

} // namespace TestUtil
