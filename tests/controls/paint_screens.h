#pragma once

// Saves a rendered widget to build/screens/ for a person to look at (never compared).
#include <QDir>
#include <QString>
#include <QWidget>
#include <QWindow>

#include "support/test_util.h"

inline bool SavePaintScreen(QWidget* AWidget, const QString& AName)
{
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
    QDir().mkpath(dir);
    return AWidget->grab().save(dir + AName + ".png");
}

// The colour of one pixel of the widget as painted now, alpha dropped.
inline QRgb PixelAt(QWidget* AWidget, int x, int y)
{
    return AWidget->grab().toImage().pixel(x, y) | 0xFF000000u;
}

// Shows the widget's window and waits until it is exposed, so repaint() paints at once.
inline bool ShowExposed(QWidget* AWidget)
{
    AWidget->show();
    return TestUtil::PumpUntil([&] {
        QWindow* w = AWidget->window()->windowHandle();
        return w && w->isExposed();
    });
}
