#pragma once

// Colour conversion of the painted controls: a TColor is drawn from its low 24 bits
// read as blue-green-red, opaque, without resolving system colours (clWindowText
// draws as RGB(8, 0, 0)), as the vector-graphics layer of the original takes them.
#include "foundation/basetype.h"

#include <QColor>

inline QColor GdipColor(TColor AColor, int AAlpha = 255)
{
    return QColor(int(AColor & 0xFF), int((AColor >> 8) & 0xFF), int((AColor >> 16) & 0xFF), AAlpha);
}

// An RGB(r, g, b) value as a TColor.
constexpr TColor RGBColor(int r, int g, int b)
{
    return TColor(r & 0xFF) | (TColor(g & 0xFF) << 8) | (TColor(b & 0xFF) << 16);
}
