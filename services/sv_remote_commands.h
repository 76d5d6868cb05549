#pragma once

// The remote playlist and player commands: inserttrack, delete, move, setnexttrack,
// toggleshuffle, mic, setcasttitle, the artwork actions, streamarchivestatus and the
// compressor, as rows of the action table.
#include "services/sv_remote_dispatch.h"

#include <vector>

void AddRemoteCommandActions(std::vector<TRemoteAction>& ATable);
