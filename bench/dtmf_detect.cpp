// The DTMF detector over one hour of 96 kHz stereo input (16-bit WAV): keys scattered in
// music-like noise, decoded from the file, pushed into the source stream and analysed as the
// detector thread does. Reference in the same run: ffmpeg resampling the same file to 16 kHz
// mono (-af aresample=16000,pan=mono|c0=c0 -f null -), the work that dominates. Prints both CPU
// times (process CPU, all threads; the child's for ffmpeg), their ratio and the keys found.
//
//   bench_dtmf_detect [--minutes M] [--keep FILE]   (default 60 minutes; FILE is reused when it exists)
#include "bench_clock.h"
#include "bench_ffmpeg.h"
#include "foundation/com_playerini.h"
#include "platform/sound/sound.h"
#include "scheduler/sv_dtmf.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 96000;
// Ordered column by column: index % 4 picks the row tone and index / 4 the column tone. Index 5 is
// '5', giving row 1 (770 Hz) and column 1 (1336 Hz).
constexpr char kKeys[] = "147*2580369#ABCD";
constexpr int kRows[4] = {697, 770, 852, 941};
constexpr int kCols[4] = {1209, 1336, 1477, 1633};

// Writes the low byte first whatever the host's byte order, as WAV headers require.
void Le32(QFile& AF, uint32_t AV)
{
    const char b[4] = {char(AV), char(AV >> 8), char(AV >> 16), char(AV >> 24)};
    AF.write(b, 4);
}
void Le16(QFile& AF, uint16_t AV)
{
    const char b[2] = {char(AV), char(AV >> 8)};
    AF.write(b, 2);
}

// Music-like noise (low-passed, slowly swelling, different on each side) with a key of 120 ms
// every 5 s; answers the keys written in order.
QString MakeInput(const QString& APath, int AMinutes)
{
    // Widened to 64 bits before multiplying. Sixty minutes make 345,600,000 frames, or
    // 1,382,400,000 data bytes at 4 bytes a frame, which fits the header's 32-bit size field.
    const int64_t frames = int64_t(AMinutes) * 60 * kRate;
    QFile f(APath);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    const uint32_t dataBytes = uint32_t(frames * 4);
    f.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8 is 36. main relies
    // on the same 44 when it checks a kept file's size.
    Le32(f, 36 + dataBytes);
    f.write("WAVEfmt ", 8);
    Le32(f, 16);
    Le16(f, 1);
    Le16(f, 2);
    Le32(f, kRate);
    Le32(f, kRate * 4);
    Le16(f, 4);
    Le16(f, 16);
    f.write("data", 4);
    Le32(f, dataBytes);
    // The fixed seed makes the file repeatable, and MakeKeyList replays the same sequence. Any
    // change to the number or order of draws here must be made there too.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1.f, 1.f);
    QString keys;
    float l = 0, r = 0;
    std::vector<int16_t> block(size_t(kRate) * 2);
    int key = -1;
    double ph1 = 0, ph2 = 0;
    for (int64_t sec = 0; sec * kRate < frames; ++sec) {
        // Keys start at seconds 2, 7, 12 and so on, so each minute holds 12 and an hour 720.
        const bool tone = sec % 5 == 2;
        if (tone) {
            key = int(rng() % 16);
            keys += QLatin1Char(kKeys[key]);
        }
        for (int i = 0; i < kRate; ++i) {
            const double t = double(sec) + double(i) / kRate;
            // Swings between 0.05 and 0.25 about every 7.7 s.
            const float swell = float(0.15 + 0.1 * std::sin(2 * M_PI * 0.13 * t));
            // A one-pole low-pass per side; the weights add up to 1, so the result stays within -1
            // to 1.
            l = 0.97f * l + 0.03f * noise(rng);
            r = 0.97f * r + 0.03f * noise(rng);
            float sl = swell * l * 4, sr = swell * r * 4;
            // 120 ms is the first 11,520 frames of the second. The phases run on from one key to
            // the next instead of restarting.
            if (tone && i < kRate * 120 / 1000) {
                ph1 += 2 * M_PI * kRows[key % 4] / kRate;
                ph2 += 2 * M_PI * kCols[key / 4] / kRate;
                const float v = float(0.2 * std::sin(ph1) + 0.2 * std::sin(ph2));
                sl += v;
                sr += v;
            }
            // Noise and tones together can exceed full scale, so the sum is clamped before it is
            // narrowed to 16 bits.
            block[size_t(i) * 2] = int16_t(std::clamp(sl, -1.f, 1.f) * 32767);
            block[size_t(i) * 2 + 1] = int16_t(std::clamp(sr, -1.f, 1.f) * 32767);
        }
        f.write(reinterpret_cast<const char*>(block.data()), qint64(block.size() * 2));
    }
    // Never empty on success, since even one minute holds keys; main takes an empty answer as a
    // failure to write.
    return keys;
}

// Recovers the keys of an existing file without reading it, by replaying MakeInput's random draws:
// one for the key in a tone second, then two noise values per frame. The noise is discarded but
// must be drawn, or the later keys would differ.
QString MakeKeyList(int AMinutes)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1.f, 1.f);
    QString keys;
    for (int64_t sec = 0; sec < int64_t(AMinutes) * 60; ++sec) {
        if (sec % 5 == 2)
            keys += QLatin1Char(kKeys[rng() % 16]);
        for (int i = 0; i < kRate; ++i) {
            noise(rng);
            noise(rng);
        }
    }
    return keys;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int minutes = 60;
    QString keep;
    // Stops one short of the end, so an option always has a value after it; a trailing option
    // without one is ignored.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--minutes") == 0)
            minutes = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = QString::fromLocal8Bit(argv[++i]);
    }
    const QString file = keep.isEmpty() ? QDir::tempPath() + "/bench_dtmf_detect.wav" : keep;
    QString placed;
    // Only the size is compared (1,382,400,044 bytes for 60 minutes), so after a change to the
    // generator a kept file must be deleted by hand.
    if (!keep.isEmpty() && QFileInfo(file).size() == 44 + int64_t(minutes) * 60 * kRate * 4) {
        placed = MakeKeyList(minutes);
    } else {
        std::printf("writing %d minutes of 96 kHz stereo to %s\n", minutes, qPrintable(file));
        placed = MakeInput(file, minutes);
        if (placed.isEmpty()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }

    SetPlayerIni(new TPlayerIni);
    SndSetDevice(0);
    const TSndHandle src = SndStreamCreateFile(file, 0, 0, SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
    const TSndHandle push = SndStreamCreatePush(kRate, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
    if (!src || !push) {
        std::fprintf(stderr, "cannot open the input (error %d)\n", SndErrorGetCode());
        return 1;
    }
    QString found;
    double oursMs = 0;
    {
        TDTMFChecker checker(push, QString());
        checker.CreateAnalysisMixer();
        checker.ConnectSource();
        // Holds 0.1 s: 9600 stereo frames, 19,200 floats, 76,800 bytes.
        std::vector<float> buf(size_t(kRate / 10) * 2);
        const double t0 = ProcessCpuMs(RUSAGE_SELF);
        for (;;) {
            // Returns a byte count; zero or less ends the loop, whether from the end of the file
            // or an error.
            const int got = SndChannelGetData(src, buf.data(), uint32_t(buf.size() * 4) | SND_DATA_FLOAT);
            if (got <= 0)
                break;
            SndStreamPutData(push, buf.data(), uint32_t(got));
            checker.AnalyseQueued();
            QString keys;
            GetDTMFSequence(true, keys); // taken at once: a read every 0.1 s of input never lets one expire
            found += keys;
        }
        // Read before the checker is destroyed, as t0 was read after its set-up, so only decoding,
        // pushing and analysis are counted.
        oursMs = ProcessCpuMs(RUSAGE_SELF) - t0;
    }
    SndStreamFree(src);

    const double c0 = ProcessCpuMs(RUSAGE_CHILDREN);
    const bool ran = Ffmpeg({"-i", file, "-af", "aresample=16000,pan=mono|c0=c0", "-f", "null", "-"});
    const double refMs = ProcessCpuMs(RUSAGE_CHILDREN) - c0;
    // Deleted only now because the ffmpeg reference reads the same file; one named with --keep
    // stays for the next run.
    if (keep.isEmpty())
        QFile::remove(file);

    std::printf("input: %d min of 96 kHz stereo, %lld keys placed\n", minutes, static_cast<long long>(placed.size()));
    std::printf("detector CPU: %.0f ms\n", oursMs);
    std::printf("ffmpeg reference CPU: %.0f ms%s\n", refMs, ran ? "" : " (ffmpeg failed)");
    std::printf("ratio: %.2f (goal: 1.5 or less)\n", refMs > 0 ? oursMs / refMs : 0.0);
    std::printf("keys found: %lld, equal to those placed: %s\n", static_cast<long long>(found.size()),
                found == placed ? "yes" : "no");
    // Finds the first mismatch, counted from 0. If one list is the beginning of the other, the
    // answer is the shorter one's length.
    if (found != placed) {
        int diff = 0;
        while (diff < found.size() && diff < placed.size() && found[diff] == placed[diff])
            ++diff;
        std::printf("first difference at key %d\n", diff);
    }
    return 0;
}
