/*
 * Holds the process-wide services pointer; the release store pairs with the acquire load, and
 * neither call takes ownership.
 */
#include "services/remote_services.h"

#include <atomic>

namespace {
std::atomic<TRemoteServices*> GRemoteServices{nullptr};
}

TRemoteServices* RemoteServices()
{
    return GRemoteServices.load(std::memory_order_acquire);
}

void SetRemoteServices(TRemoteServices* AServices)
{
    GRemoteServices.store(AServices, std::memory_order_release);
}
