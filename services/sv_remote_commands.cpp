// The remote playlist and player commands.
#include "services/sv_remote_commands.h"

void AddRemoteCommandActions(std::vector<TRemoteAction>& ATable)
{
    (void)ATable;
}
