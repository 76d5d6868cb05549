#pragma once

// The equaliser (.eqp) and compressor (.cmp) preset files: one INI section with the key
// "Settings", whose value is the little-endian block as upper-case hexadecimal digits
// (12 signed 32-bit gains, 96 digits; 5 doubles, 80 digits). Reading fills what the text
// holds, the rest is 0. Saving is atomic (temporary file, then rename).
#include <QString>
#include <array>

using TEqPresetGains = std::array<int32_t, 12>;
using TCompressorPreset = std::array<double, 5>; // gain, threshold, ratio, attack, release

bool ReadEqualizerPresetFile(const QString& AFileName, TEqPresetGains& AGains);
void WriteEqualizerPresetFile(const QString& AFileName, const TEqPresetGains& AGains); // throws on failure
bool ReadCompressorPresetFile(const QString& AFileName, TCompressorPreset& AValues);
void WriteCompressorPresetFile(const QString& AFileName, const TCompressorPreset& AValues);

// "Presets/Equalizer/<name>.eqp" of the data folder; false (gains untouched) when the file
// does not exist or the name would lead out of the preset folder.
bool LoadEqualizerPreset(const QString& AName, TEqPresetGains& AGains);
