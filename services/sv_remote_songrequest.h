#pragma once

// The remote song-request actions: songrequest, songrequestlist and songrequestclear, as
// rows of the action table.
#include "services/sv_remote_dispatch.h"

#include <vector>

void AddRemoteSongRequestActions(std::vector<TRemoteAction>& ATable);
