#pragma once

// The remote broadcast output actions: encoderstatus, getencoder, setencoder and
// deleteencoder, as rows of the action table. The outputs are read and changed on the
// server's worker under the broadcast lock, which is never held across a main-thread call.
#include "services/sv_remote_dispatch.h"

#include <vector>

void AddRemoteEncoderActions(std::vector<TRemoteAction>& ATable);
