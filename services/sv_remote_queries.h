#pragma once

// The remote playback and playlist queries: playbackinfo, status, trackinfo, getplaylist,
// getplaylist2 and getlastplayed, as rows of the action table.
#include "services/sv_remote_dispatch.h"

#include <vector>

void AddRemoteQueryActions(std::vector<TRemoteAction>& ATable);

// Main thread, before the server answers: what "status" reads of the main thread (the
// program's version), so that it answers at once on any thread.
void PrepareRemoteStatus();
