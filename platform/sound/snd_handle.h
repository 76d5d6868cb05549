#pragma once

// The handle type of the sound library, for code that holds handles without calling the library.
#include <cstdint>

using TSndHandle = uint32_t; // channel, sync, DSP, effect, tap or record handle; 0 = none
