#pragma once

// The Windows message types and message numbers that the program's own code uses,
// with their Windows values, so stored and exchanged numbers mean the same here.
// Light on purpose: headers that only name messages include this one.
#include <cstdint>

using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t; // unsigned, pointer-sized
using LPARAM = std::intptr_t;  // signed, pointer-sized
using LRESULT = std::intptr_t;
using HWND = std::uintptr_t; // a message window's handle from the process-wide registry; 0 = none

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT WM_ENDSESSION = 0x0016;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// WM_VSCROLL / WM_HSCROLL request codes (the low word of wParam).
constexpr WPARAM SB_LINEUP = 0;
constexpr WPARAM SB_LINEDOWN = 1;
constexpr WPARAM SB_PAGEUP = 2;
constexpr WPARAM SB_PAGEDOWN = 3;

// The WM_COPYDATA record: lParam points at it for the duration of the (sent) message.
struct COPYDATASTRUCT
{
    UINT_PTR dwData;
    DWORD cbData;
    void* lpData;
};

constexpr inline UINT LOWORD(UINT_PTR v)
{
    return static_cast<UINT>(v & 0xFFFF);
}
constexpr inline UINT HIWORD(UINT_PTR v)
{
    return static_cast<UINT>((v >> 16) & 0xFFFF);
}
