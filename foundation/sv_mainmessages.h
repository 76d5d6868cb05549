#pragma once

// Private messages of the main window that other processes send to it: the second
// instance, the watchdog and the companion programs.
#include "platform/wnd/wnd_types.h"

constexpr UINT WM_SV_ACTIVATE = WM_APP + 0x6D;        // a second instance: come to the front
constexpr UINT WM_WATCHDOG_PING = WM_APP + 0x259;     // the watchdog's ping; answered with the health flag
constexpr UINT WM_SV_UPDATETAGINFO = WM_APP + 0xC9;   // refresh the track information
constexpr UINT WM_SV_SAVERESUMEPOINT = WM_APP + 0xE1; // store the resume point
constexpr UINT WM_SV_LEFTPANELRESIZED = WM_APP + 0xE2;
constexpr UINT WM_SV_UPDATENPBARMARKS = WM_APP + 0xE6;

// WM_COPYDATA record tags and their exact sizes.
constexpr uintptr_t CD_SV_ADSUPDATE = 0x8089;
constexpr uint32_t CD_SV_ADSUPDATE_SIZE = 2050;
constexpr uintptr_t CD_SV_LIBRARYUPDATE = 0x80D0;
constexpr uint32_t CD_SV_LIBRARYUPDATE_SIZE = 4120;
constexpr uintptr_t CD_SV_SCHEDULERTEXT = 0x80DF;
constexpr uint32_t CD_SV_SCHEDULERTEXT_SIZE = 2050;

// The window class of the main window, as other processes look it up.
inline constexpr const char* MainWindowClassName = "TForm1";

// The playlist generator asks for the current playlist from the playing track on.
constexpr UINT WM_SV_EXPORTPLAYLIST = WM_APP + 0xDE;

// The playlist generator and the music library hand over tracks (wParam: which file,
// lParam: where); Cuebench has saved edits; the language switch re-translates.
constexpr UINT WM_SV_INSERTTRACKS = WM_APP + 0x69;
constexpr UINT WM_SV_CUEBENCHDONE = WM_APP + 0x85;
constexpr UINT WM_SV_RELOADLANGUAGE = WM_APP + 0xE5;
// The conversion helper's reports to the encoding progress window.
constexpr UINT WM_SV_STARTENCODING = WM_APP + 0x6C;
