/*
 * Keeps one borrowed pointer that callers set and read without any locking.
 */
#include "playout/sv_mainplayback.h"

namespace {
TPlayback* GMainPlayback = nullptr;
}

TPlayback* MainPlaybackController()
{
    return GMainPlayback;
}

void SetMainPlaybackController(TPlayback* APlayback)
{
    GMainPlayback = APlayback;
}
