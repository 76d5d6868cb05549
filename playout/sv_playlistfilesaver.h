#pragma once

// The background writer of playlist files is the process's file saver, which also writes
// the settings files.
#include "foundation/sv_filesaver.h"
