#pragma once

// The remote library and tag actions: library, readtag, writetag and cleartagcache, as rows
// of the action table. They work on the server's worker, never on the main thread.
#include "services/sv_remote_dispatch.h"

#include <vector>

void AddRemoteLibraryActions(std::vector<TRemoteAction>& ATable);
