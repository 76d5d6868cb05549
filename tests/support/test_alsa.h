#pragma once

// ALSA devices of a test's own: the configuration in test_alsa.asoundrc (a default
// device that writes what it plays into "tone.raw", a null device, one that fails on
// its first write, ...) followed by any extra text, written into a temporary folder
// that @DIR@ stands for. ALSA reads its configuration once per process, so a test on
// these devices runs in a child (test_child.h) with Environment() added.
#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <limits>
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

// What a file device writes into its raw 16-bit stereo file, read as the file grows, a
// bounded piece at a time (the device behind the file takes data as fast as it comes, so
// the file can grow by gigabytes on a busy machine): the left channel with every quiet
// stretch of at least AMinRun frames (all under ALevel in magnitude) left out, the
// leading and trailing silence included. A source a moment late leaves silence in the
// file that a real device would not have played; what is left is the sound in the order
// it was played.
class TLoudSound
{
public:
    TLoudSound(const QString& AFile, int ALevel, int AMinRun = 48);
    // Pumps events, reading on, until at least AFrames frames reach the level. The
    // device's thread may not have run yet: a test waits for the sound it expects.
    bool WaitForLoud(qsizetype AFrames, int ATimeoutMs = 30000);
    // Reads on to where the file ends now.
    void ReadToEnd();

    const std::vector<int16_t>& Sound() const { return FSound; }
    qsizetype Loud() const { return FLoud; }
    int Peak() const { return FPeak; }
    qsizetype FramesRead() const { return FFrames; }

private:
    bool ReadMore(qint64 AEnd = std::numeric_limits<qint64>::max());
    void Add(const QByteArray& ARaw);

    QFile FFile;
    int FLevel;
    int FMinRun;
    std::vector<int16_t> FSound;
    std::vector<int16_t> FQuiet; // the current quiet stretch while it is shorter than FMinRun
    qsizetype FLoud = 0;
    qsizetype FFrames = 0;
    int FPeak = 0;
};

// Pumps events until the file holds at least AFrames frames whose left sample reaches
// ALevel in magnitude (see TLoudSound).
bool WaitForLoudFrames(const QString& AFile, qsizetype AFrames, int ALevel, int ATimeoutMs = 30000);

} // namespace TestUtil
