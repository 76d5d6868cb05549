/*
 * Gathers the track database's paths and, when the system settings object exists, the storage
 * choice and MySQL login; without that object Storage stays 0 and the login fields stay empty.
 */
#include "foundation/sv_infostore.h"

#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_paths.h"

TInfoStoreSetup SetupAdditionalInfoStorage()
{
    TInfoStoreSetup s;
    s.DBPath = GetTracksDbFileName();
    s.UsrDir = GetDataFolder();
    if (TSystemIni* sys = SystemIni()) {
        s.Storage = int(sys->GetAdditionalInfoStorage());
        s.Host = sys->MySqlHost;
        s.User = sys->MySqlUser;
        s.Pass = sys->MySqlPass;
        s.Database = sys->MySqlDatabase;
    }
    return s;
}
