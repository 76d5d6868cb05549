/*
 * Keeps a window's place, size and maximised state in an ini file and brings them back onto a
 * screen that exists now. RestorePos reads the values, fits them through FitForWindow and
 * FitToScreens, applies them and sets CanWrite, without which SavePos writes nothing.
 */
#include "controls/qvpossave.h"

#include "foundation/file_utils.h"
#include "foundation/inifiles.h"
#include "foundation/qv_utils_forms.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

const QString KX = QStringLiteral("X"), KY = QStringLiteral("Y"), KW = QStringLiteral("W"), KH = QStringLiteral("H"),
              KS = QStringLiteral("S");

int64_t Distance2(const QRect& ARect, const QRect& AArea)
{
    // From the rectangle's centre to the nearest point of the area.
    const QPoint c = ARect.center();
    // Zero when the centre is within the area's columns. For an area of 0 to 1919, a centre at
    // 2000 gives 81.
    const int64_t dx = c.x() < AArea.left() ? AArea.left() - c.x() : (c.x() > AArea.right() ? c.x() - AArea.right() : 0);
    const int64_t dy = c.y() < AArea.top() ? AArea.top() - c.y() : (c.y() > AArea.bottom() ? c.y() - AArea.bottom() : 0);
    return dx * dx + dy * dy;
}

} // namespace

TQVPosSave::TQVPosSave(QWidget* AOwner) : QObject(AOwner), F(AOwner)
{
}

QRect TQVPosSave::FitToScreens(const QRect& ARect, const QList<QRect>& AAreas, const QRect& AHome)
{
    if (AAreas.isEmpty())
        return ARect;
    // What no area covers. A window spread over two adjoining screens leaves nothing and stays
    // where it is.
    QRegion off(ARect);
    for (const QRect& area : AAreas)
        off -= area;
    if (off.isEmpty())
        return ARect;
    const QRect* nearest = &AAreas.first();
    for (const QRect& area : AAreas)
        if (Distance2(ARect, area) < Distance2(ARect, *nearest))
            nearest = &area;
    const QRect& a = AHome.isEmpty() ? *nearest : AHome;
    // Shrinking first keeps each clamp's lower bound from passing its upper one. In an area 1920
    // wide from 0, a window 400 wide at 1800 moves to 1919 - 400 + 1 = 1520.
    QRect r(ARect.topLeft(), ARect.size().boundedTo(a.size()));
    r.moveLeft(std::clamp(r.left(), a.left(), a.right() - r.width() + 1));
    r.moveTop(std::clamp(r.top(), a.top(), a.bottom() - r.height() + 1));
    return r;
}

QRect TQVPosSave::FitForWindow(const QWidget* AWindow, const QRect& ARect)
{
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    // The screen of the window that owns this one: the main window's.
    const QWidget* owner = AWindow && AWindow->parentWidget() ? AWindow->parentWidget()->window() : nullptr;
    // With no owner, an empty rectangle is passed on and the nearest area is used.
    const QScreen* home = owner ? owner->screen() : nullptr;
    return FitToScreens(ARect, areas, home ? home->availableGeometry() : QRect());
}

void TQVPosSave::RestorePos()
{
    const TMemIniFile ini(FIniFile);
    // Missing keys fall back to the window's present geometry.
    const int x = ini.ReadInteger(FKey, KX, F->x());
    const int y = ini.ReadInteger(FKey, KY, F->y());
    const int w = ini.ReadInteger(FKey, KW, F->width());
    const int h = ini.ReadInteger(FKey, KH, F->height());
    const int s = ini.ReadInteger(FKey, KS, 0);

    // Wayland does not let a client place its own top-level windows, so only size and state are
    // applied there.
    const bool placeable = QGuiApplication::platformName() != QLatin1String("wayland");
    // A maximised window was saved without its size: its place is checked at its current size.
    const QSize checkSize = s == 1 ? F->size() : QSize(w, h);
    const QRect fitted = FitForWindow(F, QRect(QPoint(x, y), checkSize));

    // Moved before maximising, so that the window maximises on the screen it was saved on.
    if (placeable)
        F->move(fitted.topLeft());
    if (s == 1) {
        F->setWindowState(F->windowState() | Qt::WindowMaximized);
    } else {
        F->setWindowState(F->windowState() & ~Qt::WindowMaximized);
        // Repeated because the first move was made while the window could still be maximised.
        if (placeable)
            F->move(fitted.topLeft());
        F->resize(fitted.size());
    }
    // Set last: a save before this point would overwrite the stored place with the starting one.
    CanWrite = true;
}

void TQVPosSave::SavePos()
{
    if (!CanWrite || FIniFile.isEmpty())
        return;
    const bool maximised = F->windowState() & Qt::WindowMaximized;
    try {
        TMemIniFile ini(FIniFile);
        ini.WriteInteger(FKey, KX, F->x());
        ini.WriteInteger(FKey, KY, F->y());
        // Zero marks a size that was not kept; RestorePos ignores it when S is 1.
        ini.WriteInteger(FKey, KW, maximised ? 0 : F->width());
        ini.WriteInteger(FKey, KH, maximised ? 0 : F->height());
        ini.WriteInteger(FKey, KS, maximised ? 1 : 0);
        ini.UpdateFile();
    } catch (const EStreamError&) {
        // A position that cannot be kept is not worth an error box.
    }
}
