// The remote playback and playlist queries.
#include "services/sv_remote_queries.h"

void AddRemoteQueryActions(std::vector<TRemoteAction>& ATable)
{
    (void)ATable;
}
