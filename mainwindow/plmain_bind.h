#pragma once

// Binds the start-up and close hooks to the subsystems that are built: listener statistics,
// the statistics database and the scheduler's services. Main thread, once, before stage 1.
void BindCoreHooks();
