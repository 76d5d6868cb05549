#pragma once

// Sync and stream procedures the sound-library engines share. Sync procedures only
// post: the user value carries the window and the message.
#include "platform/sound/sound.h"
#include "platform/wnd/wnd.h"

#include <cstdint>
#include <cstring>

namespace EngineSyncs {

inline void* SyncUser(HWND AWnd, UINT AMsg)
{
    return reinterpret_cast<void*>((uintptr_t(AWnd) << 4) | uintptr_t(AMsg - WM_APP));
}

inline void PostSyncProc(TSndHandle, TSndHandle, uint32_t, void* user)
{
    const auto v = reinterpret_cast<uintptr_t>(user);
    PostMessage(HWND(v >> 4), WM_APP + UINT(v & 0xF));
}

inline uint32_t SilenceProc(TSndHandle, float* buffer, uint32_t bytes, void*)
{
    std::memset(buffer, 0, bytes);
    return bytes;
}

} // namespace EngineSyncs
