#pragma once

// The playlist generator's job ("CreatePlaylistThrd"): runs the companion generator
// with the interpreter's command line, waits for it at most GenerationTimeout
// seconds, and places the playlist it wrote for the event on the main thread.

#include "station/thrd_jobs.h"
#include "foundation/qv_utils_thread.h"

// The job's body, on its own thread. Each run writes a file of its own (the
// command line's "-out=" file gets the run's number), so overlapping runs never
// read each other's playlist.
void RunCreatePlaylistJob(const QString& ACmdLine, const QString& APreset, TSchedule* AEvent,
                          TJobList::TJobState& AState, const TLifetimeToken& AMain);

// Generator exit codes and their texts.
QString GeneratorResultText(int AExitCode);
