/*
 * Publishes the installed dialogs object through an atomic pointer, not owned here; release and
 * acquire let readers see it fully built.
 */
#include "settings_dialogs/settings_dialogs_services.h"

#include <atomic>

namespace {
std::atomic<TSettingsDialogsServices*> GSettingsDialogsServices{nullptr};
}

TSettingsDialogsServices* SettingsDialogsServices()
{
    return GSettingsDialogsServices.load(std::memory_order_acquire);
}

void SetSettingsDialogsServices(TSettingsDialogsServices* AServices)
{
    GSettingsDialogsServices.store(AServices, std::memory_order_release);
}
