#pragma once

// The scheduler's side of what the item editors ask of it: a new event for a command
// through the main pane's "Add...", and the command wizard. Main thread only.

#include "playout/sv_schedulerservices.h"

class TSchedulerServicesImpl : public TSchedulerServices
{
public:
    // Hands the command to the next new event and performs "Add..." on the first pane.
    void AddEventWithCommand(const QString& ACommand) override;
    // The wizard with playlist generation disabled.
    bool ShowScheduleWizard(QString& ARes) override;
};

// Installs the scheduler's services (once, at start-up); UninstallSchedulerServices undoes it.
void InstallSchedulerServices();
void UninstallSchedulerServices();
