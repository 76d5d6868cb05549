// The update check and the settings backup as the main window reaches them.
#include "services/sv_updateservices.h"

#include "foundation/sv_services.h"
#include "services/frm_checkupdates.h"
#include "services/sv_settingsbackup.h"
#include "services/sv_updatecheck.h"

namespace {

// Forwards the main window's calls through TUpdateServices to the free functions of the update
// check, its dialog and the settings backup, adding no state of its own.
class TUpdateServicesImpl : public TUpdateServices
{
public:
    // The leading :: picks the free function; without it the method would call itself.
    void StartUpdateCheck(std::function<void()> ADone) override { ::StartUpdateCheck(std::move(ADone)); }
    TUpdateCheckResult GetUpdateCheckResult() override { return ::GetUpdateCheckResult(); }
    void ShowCheckForUpdatesDialog() override { ::ShowCheckForUpdatesDialog(); }
    bool CreateSettingsBackup(const QString& AZipFile, bool ASilent) override
    {
        return SettingsBackupCreate(AZipFile, ASilent);
    }
    void RestoreSettingsBackup(const QString& AFile) override { ::RestoreSettingsBackup(AFile); }
};

// Static, so its address stays valid until the program's static destructors run.
TUpdateServicesImpl GServices;

} // namespace

void InstallUpdateServices()
{
    InstallServices<TUpdateServices>(&GServices);
}
