/*
 * Holds the process-wide scheduler pointer in an atomic; the release store pairs with the acquire
 * load across threads.
 */
#include "scheduler/scheduler_services.h"

#include <atomic>

namespace {
std::atomic<TSchedulerServices*> GSchedulerServices{nullptr};
}

TSchedulerServices* SchedulerServices()
{
    return GSchedulerServices.load(std::memory_order_acquire);
}

void SetSchedulerServices(TSchedulerServices* AServices)
{
    GSchedulerServices.store(AServices, std::memory_order_release);
}
