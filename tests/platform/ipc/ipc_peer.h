#pragma once

// What the window-message tests and their peer program (ipc_peer.cc) agree on: the
// peer's window class, its messages and the checksum it answers copied data with.
#include "platform/ipc/ipc.h"

#include <QString>
#include <cstddef>
#include <cstdint>

namespace ipcpeer {

constexpr UINT MsgAdd = WM_APP + 1;  // send: answers wParam + lParam
constexpr UINT MsgEcho = WM_APP + 2; // post: the peer posts MsgEchoBack with the same lParam to window wParam
constexpr UINT MsgEchoBack = WM_APP + 3;
constexpr UINT MsgSlow = WM_APP + 4;      // send: answers 7 after 2500 ms
constexpr UINT MsgQuit = WM_APP + 5;      // post: the peer ends
constexpr UINT MsgCopyCount = WM_APP + 6; // send: how many WM_COPYDATA messages arrived
constexpr UINT MsgSender = WM_APP + 7;    // send: the sender's process id as the handler sees it
inline const QString PeerClass = QStringLiteral("SvIpcTestPeer");

inline LRESULT Fnv(const void* data, size_t n, UINT_PTR seed)
{
    uint64_t h = 1469598103934665603ull ^ seed;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
    return static_cast<LRESULT>(h >> 2);
}

} // namespace ipcpeer
