#pragma once

// The track tool's step through the shown playlist: Cuebench asks for the previous or
// next file while it edits one. Main thread.
#include "platform/wnd/wnd_types.h"

#include <QString>

class TForm1;

constexpr UINT WM_SV_CUEBENCHSTEP = WM_APP + 0xD4;
constexpr UINT WM_SV_CUEBENCHNOITEM = WM_APP + 0xE4;
constexpr uintptr_t CD_SV_CUEBENCHITEM = 1;
constexpr uint32_t CD_SV_CUEBENCHITEM_SIZE = 2050;

// Answers a step (wParam -1 or +1; lParam the tool's window) with the neighbouring file or
// WM_SV_CUEBENCHNOITEM. Only a Cuebench this program started, answering through a window of
// its own process, gets an answer; any other sender is logged and ignored.
void CuebenchStep(TForm1* AForm, WPARAM wParam, LPARAM lParam);
