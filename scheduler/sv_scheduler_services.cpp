// The scheduler services for the item editors.
#include "scheduler/sv_scheduler_services.h"

#include "scheduler/fr_scheduler.h"
#include "scheduler/frm_event.h"
#include "scheduler/frm_schedulewiz.h"

#include <QApplication>

void TSchedulerServicesImpl::AddEventWithCommand(const QString& ACommand)
{
    const QList<TSchedulerFr*> frames = GetSchedulerFrames();
    if (frames.isEmpty())
        return;
    SetPendingEventFileName(ACommand);
    frames.first()->btsaddClick(1);
    // Taken by the editor; a refused or failed add must not leak into a later event.
    SetPendingEventFileName({});
}

bool TSchedulerServicesImpl::ShowScheduleWizard(QString& ARes)
{
    return RunScheduleWizard(QApplication::activeWindow(), ARes, true);
}

namespace {
TSchedulerServicesImpl GServices;
}

void InstallSchedulerServices()
{
    InstallServices<TSchedulerServices>(&GServices);
}

void UninstallSchedulerServices()
{
    InstallServices<TSchedulerServices>(nullptr);
}
