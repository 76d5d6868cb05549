#pragma once

// Audio fixtures for sound tests: files made with the ffmpeg command line from
// its sine source, and simple measurements of decoded float audio.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace AudioFixtures {

// A sine tone of exactly `frames` sample frames (amplitude 1/8 on every channel),
// encoded with `codecArgs` (e.g. {"-c:a", "libmp3lame", "-b:a", "128k"}); the
// container follows the file's extension. extraArgs go before the output name.
bool MakeTone(const QString& path, double freqHz, int rate, int channels, int64_t frames,
              const QStringList& codecArgs = {}, const QStringList& extraArgs = {}, QString* error = nullptr);

// Silence of `frames` frames, same rules as MakeTone.
bool MakeSilence(const QString& path, int rate, int channels, int64_t frames, const QStringList& codecArgs = {},
                 QString* error = nullptr);

// Measurements over one channel of interleaved float frames (from frame `from`, `count` frames; -1 = to the end).
double ZeroCrossingFrequency(const std::vector<float>& samples, int channels, int channel, int rate, int64_t from = 0,
                             int64_t count = -1);
double Rms(const std::vector<float>& samples, int channels, int channel, int64_t from = 0, int64_t count = -1);
double Peak(const std::vector<float>& samples, int channels, int channel, int64_t from = 0, int64_t count = -1);
// Relative power of one frequency (Goertzel), 0..~1 for a full-scale sine.
double GoertzelPower(const std::vector<float>& samples, int channels, int channel, int rate, double freqHz,
                     int64_t from = 0, int64_t count = -1);

} // namespace AudioFixtures
