#pragma once

// The colour dialog's custom colours: the helpers live in the foundation, where the
// settings dialogs reach them too.
#include "foundation/qv_customcolors.h"
