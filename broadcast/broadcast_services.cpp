/*
 * Publishes one process-wide pointer; the release store pairs with the acquire load, so readers
 * see a fully built object.
 */
#include "broadcast/broadcast_services.h"

#include <atomic>

namespace {
std::atomic<TBroadcastServices*> GBroadcastServices{nullptr};
}

TBroadcastServices* BroadcastServices()
{
    return GBroadcastServices.load(std::memory_order_acquire);
}

void SetBroadcastServices(TBroadcastServices* AServices)
{
    GBroadcastServices.store(AServices, std::memory_order_release);
}
