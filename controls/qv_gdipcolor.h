#pragma once

// Shared by the painted controls: their colour conversion and their off-screen image.
// A TColor is drawn from its low 24 bits read as blue-green-red, opaque, without
// resolving system colours (clWindowText draws as RGB(8, 0, 0)).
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

#include <QImage>
#include <QWidget>

// An off-screen ARGB image for painting the whole widget, at the screen's device pixel
// ratio so that drawing stays sharp on high-density screens.
inline QImage OffscreenImage(const QWidget* AWidget)
{
    const qreal dpr = AWidget->devicePixelRatioF();
    QImage img(AWidget->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    return img;
}
