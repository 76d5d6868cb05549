#pragma once

// What the special-item editors ask of the scheduler, which sits above them: a new
// event for a command text, and the scheduler wizard. The scheduler installs its
// side with InstallServices<TSchedulerServices>; until then the editors do without.
// Main thread only.

#include "foundation/sv_services.h"

#include <QString>

class TSchedulerServices
{
public:
    virtual ~TSchedulerServices() = default;
    // The main scheduler pane's "Add..." action, opening a new event with ACommand as its command.
    virtual void AddEventWithCommand(const QString& ACommand) = 0;
    // The scheduler wizard, its "Generate a playlist" choice and template selection disabled; true after OK
    // with the command text it built in ARes.
    virtual bool ShowScheduleWizard(QString& ARes) = 0;
};

inline TSchedulerServices* SchedulerServices()
{
    return Services<TSchedulerServices>();
}

// The wizard through the installed services; false while none is installed.
inline bool ShowScheduleWizard(QString& ARes)
{
    TSchedulerServices* services = SchedulerServices();
    return services && services->ShowScheduleWizard(ARes);
}
