#pragma once

// Binds the start-up and close hooks to the subsystems that are built: listener statistics
// and their database, the stream archive, the title thread and the scheduler's services.
// Main thread, once, before stage 1.
void BindCoreHooks();
// The playout engines and loaders and the scheduler's links that have no window of their
// own (part of BindCoreHooks). Main thread, once.
void BindPlayoutAndScheduler();
