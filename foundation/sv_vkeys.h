#pragma once

// Windows virtual-key codes, as profiles and settings store keys, and Qt keys: one
// table both ways. The OEM keys are those of the US layout. Any thread.

#include <Qt>

#include <QList>

// The virtual key of a Qt key (with Qt::KeypadModifier for the keypad's keys); 0
// for a key the table does not hold. Shifted characters of the US layout ("<",
// "!") give their key's code; Shift, Ctrl and Alt give 0x10, 0x11 and 0x12.
int VirtualKeyFromQt(int AQtKey, Qt::KeyboardModifiers AModifiers = {});
// The Qt key of a virtual key, and in AKeypad whether it is a keypad key; 0 when unknown.
int QtKeyFromVirtualKey(int AVirtualKey, bool* AKeypad = nullptr);
// Every virtual key the table holds, ascending.
QList<int> KnownVirtualKeys();

// A few codes by name.
constexpr int VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21,
              VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
              VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_NUMPAD0 = 0x60, VK_F1 = 0x70, VK_F4 = 0x73,
              VK_F5 = 0x75, VK_F12 = 0x7B, VK_F24 = 0x87, VK_OEM_COMMA = 188, VK_OEM_PERIOD = 190;
