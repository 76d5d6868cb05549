#pragma once

// The remote action "schedule": the scheduler's events listed, added, updated, deleted and
// run, and the scheduler switched on and off, as a row of the action table.
#include "services/sv_remote_dispatch.h"

#include <vector>

void AddRemoteScheduleActions(std::vector<TRemoteAction>& ATable);
