// The virtual-key table.
#include "foundation/sv_vkeys.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

struct TKeyRow
{
    int Vk;
    int Qt;
    bool Keypad;
};

// One row per Qt key (some virtual keys have two); the first row of a virtual key is
// its way back to Qt.
const std::vector<TKeyRow>& Rows()
{
    static const std::vector<TKeyRow> rows = [] {
        std::vector<TKeyRow> r;
        for (int c = 'A'; c <= 'Z'; ++c)
            r.push_back({c, Qt::Key_A + (c - 'A'), false});
        for (int c = '0'; c <= '9'; ++c)
            r.push_back({c, Qt::Key_0 + (c - '0'), false});
        for (int i = 0; i < 24; ++i)
            r.push_back({VK_F1 + i, Qt::Key_F1 + i, false});
        const TKeyRow fixed[] = {
            {VK_BACK, Qt::Key_Backspace, false},   {VK_TAB, Qt::Key_Tab, false},
            {VK_RETURN, Qt::Key_Return, false},    {VK_ESCAPE, Qt::Key_Escape, false},
            {VK_SPACE, Qt::Key_Space, false},      {VK_PRIOR, Qt::Key_PageUp, false},
            {VK_NEXT, Qt::Key_PageDown, false},    {VK_END, Qt::Key_End, false},
            {VK_HOME, Qt::Key_Home, false},        {VK_LEFT, Qt::Key_Left, false},
            {VK_UP, Qt::Key_Up, false},            {VK_RIGHT, Qt::Key_Right, false},
            {VK_DOWN, Qt::Key_Down, false},        {VK_INSERT, Qt::Key_Insert, false},
            {VK_DELETE, Qt::Key_Delete, false},    {0x13, Qt::Key_Pause, false},
            {0x14, Qt::Key_CapsLock, false},       {0x2C, Qt::Key_Print, false},
            {0x90, Qt::Key_NumLock, false},        {0x91, Qt::Key_ScrollLock, false},
            {0x6A, Qt::Key_Asterisk, true},        {0x6B, Qt::Key_Plus, true},
            {0x6D, Qt::Key_Minus, true},           {0x6E, Qt::Key_Period, true},
            {0x6F, Qt::Key_Slash, true},           {186, Qt::Key_Semicolon, false},
            {187, Qt::Key_Equal, false},           {VK_OEM_COMMA, Qt::Key_Comma, false},
            {189, Qt::Key_Minus, false},           {VK_OEM_PERIOD, Qt::Key_Period, false},
            {191, Qt::Key_Slash, false},           {192, Qt::Key_QuoteLeft, false},
            {219, Qt::Key_BracketLeft, false},     {220, Qt::Key_Backslash, false},
            {221, Qt::Key_BracketRight, false},    {222, Qt::Key_Apostrophe, false},
            {0x0C, Qt::Key_Clear, false},          {0x29, Qt::Key_Select, false},
            {0x2F, Qt::Key_Help, false},           {0xAD, Qt::Key_VolumeMute, false},
            {0xAE, Qt::Key_VolumeDown, false},     {0xAF, Qt::Key_VolumeUp, false},
            {0xB0, Qt::Key_MediaNext, false},      {0xB1, Qt::Key_MediaPrevious, false},
            {0xB2, Qt::Key_MediaStop, false},      {0xB3, Qt::Key_MediaTogglePlayPause, false},
            {0xB3, Qt::Key_MediaPlay, false}, // the play/pause key of most Linux keyboards
            {0xB4, Qt::Key_LaunchMail, false},     {0xB5, Qt::Key_LaunchMedia, false},
            {0xB6, Qt::Key_Launch0, false},        {0xB7, Qt::Key_Launch1, false},
        };
        r.insert(r.end(), std::begin(fixed), std::end(fixed));
        for (int i = 0; i < 10; ++i)
            r.push_back({VK_NUMPAD0 + i, Qt::Key_0 + i, true});
        std::stable_sort(r.begin(), r.end(), [](const TKeyRow& a, const TKeyRow& b) { return a.Vk < b.Vk; });
        return r;
    }();
    return rows;
}

// Shifted characters of the US layout: the key that bears them.
int UnshiftedUs(int AQtKey)
{
    static const std::array<std::pair<int, int>, 21> shifted = {{
        {Qt::Key_Exclam, '1'},      {Qt::Key_At, '2'},          {Qt::Key_NumberSign, '3'},
        {Qt::Key_Dollar, '4'},      {Qt::Key_Percent, '5'},     {Qt::Key_AsciiCircum, '6'},
        {Qt::Key_Ampersand, '7'},   {Qt::Key_Asterisk, '8'},    {Qt::Key_ParenLeft, '9'},
        {Qt::Key_ParenRight, '0'},  {Qt::Key_Colon, 186},       {Qt::Key_Plus, 187},
        {Qt::Key_Less, 188},        {Qt::Key_Underscore, 189},  {Qt::Key_Greater, 190},
        {Qt::Key_Question, 191},    {Qt::Key_AsciiTilde, 192},  {Qt::Key_BraceLeft, 219},
        {Qt::Key_Bar, 220},         {Qt::Key_BraceRight, 221},  {Qt::Key_QuoteDbl, 222},
    }};
    for (const auto& [qt, vk] : shifted)
        if (qt == AQtKey)
            return vk;
    return 0;
}

} // namespace

int VirtualKeyFromQt(int AQtKey, Qt::KeyboardModifiers AModifiers)
{
    if (AQtKey == Qt::Key_Enter)
        return VK_RETURN;
    // The modifiers' own presses (the cart keys stamp them); kept out of the table, so
    // that no list of assignable keys offers them.
    if (AQtKey == Qt::Key_Shift)
        return 0x10;
    if (AQtKey == Qt::Key_Control)
        return 0x11;
    if (AQtKey == Qt::Key_Alt)
        return 0x12;
    const bool keypad = AModifiers.testFlag(Qt::KeypadModifier);
    for (const TKeyRow& row : Rows())
        if (row.Qt == AQtKey && row.Keypad == keypad)
            return row.Vk;
    // A keypad key the table holds only as a main key (keypad Home, arrows ...).
    if (keypad)
        for (const TKeyRow& row : Rows())
            if (row.Qt == AQtKey)
                return row.Vk;
    return UnshiftedUs(AQtKey);
}

int QtKeyFromVirtualKey(int AVirtualKey, bool* AKeypad)
{
    const auto& rows = Rows();
    const auto it = std::lower_bound(rows.begin(), rows.end(), AVirtualKey,
                                     [](const TKeyRow& r, int vk) { return r.Vk < vk; });
    const bool found = it != rows.end() && it->Vk == AVirtualKey;
    if (AKeypad)
        *AKeypad = found && it->Keypad;
    return found ? it->Qt : 0;
}

QList<int> KnownVirtualKeys()
{
    QList<int> keys;
    for (const TKeyRow& row : Rows())
        if (keys.isEmpty() || keys.last() != row.Vk)
            keys << row.Vk;
    return keys;
}
