#pragma once

// The colour dialog's custom colours live in the foundation, shared with the settings pages.
#include "foundation/qv_customcolors.h"
