#include "playout/sv_duckrequests.h"

#include <utility>

namespace {
IDuckRequests* gDuckRequests = nullptr;
std::function<bool()>& RelayActiveHook()
{
    static std::function<bool()> hook;
    return hook;
}
} // namespace

IDuckRequests* DuckRequests()
{
    return gDuckRequests;
}

void SetDuckRequests(IDuckRequests* AList)
{
    gDuckRequests = AList;
}

bool DuckRelayActive()
{
    const auto& hook = RelayActiveHook();
    return hook ? hook() : false;
}

void SetDuckRelayActiveHook(std::function<bool()> AHook)
{
    RelayActiveHook() = std::move(AHook);
}
