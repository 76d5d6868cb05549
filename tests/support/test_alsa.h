#pragma once

// ALSA devices of a test's own: the configuration in test_alsa.asoundrc (a default
// device that writes what it plays into "tone.raw", a null device, one that fails on
// its first write, ...) followed by any extra text, written into a temporary folder
// that @DIR@ stands for. ALSA reads its configuration once per process, so a test on
// these devices runs in a child (test_child.h) with Environment() added.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace TestUtil {

class TTestAlsaConfig
{
public:
    explicit TTestAlsaConfig(const QByteArray& extraConfig = {});
    QString Dir() const { return FDir.path(); }
    // ALSA_CONFIG_PATH, and SELVANTRO_SND_ALSA_DIR for TestAlsaDir() in the child.
    QProcessEnvironment Environment() const;

private:
    QTemporaryDir FDir;
};

// In the child: the folder of the configuration the parent made.
QString TestAlsaDir();

// True in the child, which then runs the test's body; in the parent runs the current
// test in a child pointed at a fresh configuration, and answers false.
bool InChildWithAlsa(const QByteArray& extraConfig = {});

} // namespace TestUtil
