#pragma once

// A check of the rule that tag reads and writes and database work never run on the
// main thread: the tag manager and the track database's guarded executor report each
// call they get on the main thread here. Nothing is recorded until a recorder is set
// (tests of the panes set one); then a call costs one atomic load.
#include <functional>

// Receives the name of the operation. Called on the main thread, inside the operation.
using TMainThreadCallRecorder = std::function<void(const char* AWhat)>;

// Any thread; an empty recorder switches the check off.
void SetMainThreadCallRecorder(TMainThreadCallRecorder ARecorder);
// Any thread: records AWhat when called on the main thread while a recorder is set.
void NoteMainThreadCall(const char* AWhat);
