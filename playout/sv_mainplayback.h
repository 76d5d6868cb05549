#pragma once

// The process-wide main playback controller: the one the main window creates at start-up and that the
// pre-listen window, the playback-queue window and the other secondary players borrow. Main thread only.

class TPlayback;

// Null until the main window has made it and after it is freed.
TPlayback* MainPlaybackController();
void SetMainPlaybackController(TPlayback* APlayback); // not owned
