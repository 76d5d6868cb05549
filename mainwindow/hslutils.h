#pragma once

// Hue, saturation and lightness conversions of TColor values (all parts 0..1), and
// the lighter hover colour the playlist view derives from its selection colour.

#include "foundation/basetype.h"

struct THSL
{
    double H = 0;
    double S = 0;
    double L = 0;
};

THSL RGBToHSL(TColor AColor);
// Channels outside 0..255 after rounding are clamped, so a lightness above 1 gives white.
TColor HSLToRGB(double H, double S, double L);
// One channel, 0..255 before clamping (rounded half to even).
int HueToRGB(double p, double q, double t);
// The colour with its lightness raised by ADelta, clamped to white.
TColor LightenColor(TColor AColor, double ADelta);
