#pragma once

// What the whole-file measurements (loudness, tempo) share: the stop test and the
// read block.
#include <cstdint>

// Asked once per block read; true ends the measurement as if the data had ended.
// Called on the measuring thread with the caller's value.
using TMeasureStopTest = bool (*)(void* AValue);

// Bytes asked of the decoding stream per read (32768 float samples).
constexpr uint32_t kMeasureBlockBytes = 131072;
