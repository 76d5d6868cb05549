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

#include <cstdint>
#include <vector>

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

// Pumps events until the raw 16-bit stereo file a file device writes holds at least
// AFrames frames whose left sample reaches ALevel in magnitude. The device behind the
// file takes data as fast as it comes, but its thread may not have run yet: a test
// waits for the sound it expects before it closes the device.
bool WaitForLoudFrames(const QString& AFile, qsizetype AFrames, int ALevel, int ATimeoutMs = 30000);

// The left channel of a raw 16-bit stereo recording with every quiet stretch of at least
// AMinRun frames (all under ALevel in magnitude) left out, the leading and trailing
// silence included. A file device takes data as fast as it comes, so a source a moment
// late leaves silence in the file that a real device would not have played; what is
// left is the sound in the order it was played.
std::vector<int16_t> SoundWithoutGaps(const QByteArray& ARaw, int ALevel, int AMinRun = 48);

} // namespace TestUtil
