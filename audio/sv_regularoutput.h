#pragma once

// The private device mixer of a player whose output role has a device of its own
// (device type odRegular): the jingle, cart, auxiliary and overlay players open it
// here and play into it. Main thread only.

#include "foundation/sv_services.h"
#include "platform/sound/snd_handle.h"
#include "platform/wnd/wnd_types.h"

#include <cstdint>
#include <functional>

// Opens output role AOutputIdx's device and, once, a playing float mixer on it with the
// main mixer's rate and channel count, into AMixer.
// - odRegular: a device that cannot be opened shows "Incorrect playback device selected."
//   and leaves AMixer as it was; the "No sound" device makes no mixer.
// - Any other device type frees AMixer and sets it to 0 (the player plays into a mixer of TAudio).
// - An audio error on the way is logged as "<role> device init error: <message>"; the mixer
//   made so far is freed and AMixer is 0, so the player falls back like a device that
//   cannot be opened and the next call tries the device again. AMixer is never left
//   holding an invalid handle.
void OpenRegularOutput(TSndHandle& AMixer, HWND AOwner, int32_t AOutputIdx);

// Tests: called at the start of every set-up; a non-zero answer is raised as the audio
// error of that code. Empty: none.
void SetRegularOutputFaultHook(std::function<int32_t(int32_t AOutputIdx)> AHook);
