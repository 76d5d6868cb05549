#pragma once

// The built-in stream server of "[I" outputs: started on an output's encoder from the output's
// set-up thread; listeners connect to it directly.
#include "platform/sound/snd_handle.h"

class TBroadcastOutput;

// The set-up thread's connect step for a "[I" output, with its private copy of the output.
// True when the server listens; false with the sound library's error code set otherwise.
bool StartInternalServer(TSndHandle encoder, const TBroadcastOutput& output);
