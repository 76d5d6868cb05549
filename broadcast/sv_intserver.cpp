#include "broadcast/sv_intserver.h"

// Placeholder until the server lands: no "[I" output can start.
bool StartInternalServer(TSndHandle, const TBroadcastOutput&)
{
    return false;
}
