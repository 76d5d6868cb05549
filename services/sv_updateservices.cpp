// The update check and the settings backup as the main window reaches them.
#include "foundation/sv_services.h"
#include "services/sv_settingsbackup.h"

namespace {

class TUpdateServicesImpl : public TUpdateServices
{
public:
    void StartUpdateCheck(std::function<void()> ADone) override { (void)ADone; }
    TUpdateCheckResult GetUpdateCheckResult() override { return {}; }
    void ShowCheckForUpdatesDialog() override {}
    bool CreateSettingsBackup(const QString& AZipFile, bool ASilent) override
    {
        return SettingsBackupCreate(AZipFile, ASilent);
    }
    void RestoreSettingsBackup(const QString& AFile) override { ::RestoreSettingsBackup(AFile); }
};

TUpdateServicesImpl GServices;

} // namespace

void InstallUpdateServices()
{
    InstallServices<TUpdateServices>(&GServices);
}
