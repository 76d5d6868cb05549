// Hue, saturation and lightness conversions of TColor values.

#include "mainwindow/hslutils.h"

#include <algorithm>
#include <cmath>

namespace {

int RoundHalfEven(double v)
{
    // Ties go to the even neighbour, so 126.5 gives 126 and 127.5 gives 128.
    return int(std::nearbyint(v)); // the default rounding mode is to nearest, ties to even
}

int Clamp255(int v)
{
    return std::clamp(v, 0, 255);
}

} // namespace

THSL RGBToHSL(TColor AColor)
{
    // Red is the lowest byte of a TColor and blue the third.
    const double r = (AColor & 0xFF) / 255.0;
    const double g = ((AColor >> 8) & 0xFF) / 255.0;
    const double b = ((AColor >> 16) & 0xFF) / 255.0;
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    THSL res;
    res.L = (mx + mn) / 2;
    // A grey has no hue, and leaving here with H and S at 0 also avoids dividing by a zero d
    // below.
    if (mx == mn)
        return res;
    const double d = mx - mn;
    res.S = res.L < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    if (r == mx)
        res.H = (g - b) / d;
    else if (g == mx)
        res.H = (b - r) / d + 2;
    else
        res.H = (r - g) / d + 4;
    res.H /= 6;
    // Reds leaning to blue come out negative: channels 255, 0, 128 give -0.084, stored as 0.916.
    if (res.H < 0)
        res.H += 1;
    return res;
}

int HueToRGB(double p, double q, double t)
{
    // HSLToRGB() passes H plus or minus a third, so one turn is enough to bring t back into 0..1.
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    double v;
    if (6 * t < 1)
        v = p + (q - p) * 6 * t;
    else if (2 * t < 1)
        v = q;
    else if (3 * t < 2)
        v = p + (q - p) * (2.0 / 3.0 - t) * 6;
    else
        v = p;
    return RoundHalfEven(v * 255);
}

TColor HSLToRGB(double H, double S, double L)
{
    int r, g, b;
    if (S == 0) {
        r = g = b = RoundHalfEven(L * 255);
    } else {
        // For pure red (H 0, S 1, L 0.5), q is 1 and p is 0, giving 255, 0, 0.
        const double q = L <= 0.5 ? L * (1 + S) : L + S - L * S;
        const double p = 2 * L - q;
        r = HueToRGB(p, q, H + 1.0 / 3.0);
        g = HueToRGB(p, q, H);
        b = HueToRGB(p, q, H - 1.0 / 3.0);
    }
    return TColor(Clamp255(r)) | (TColor(Clamp255(g)) << 8) | (TColor(Clamp255(b)) << 16);
}

TColor LightenColor(TColor AColor, double ADelta)
{
    const THSL hsl = RGBToHSL(AColor);
    return HSLToRGB(hsl.H, hsl.S, hsl.L + ADelta);
}
