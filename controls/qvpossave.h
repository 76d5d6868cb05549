#pragma once

// Keeps its owner window's position, size and maximised state in section Key of an
// INI file (windowpos.ini, or the profile's ".notespos" file): "X", "Y", "W", "H"
// and "S". Main thread only.
#include <QObject>
#include <QRect>
#include <QString>

class QScreen;
class QWidget;

class TQVPosSave : public QObject
{
public:
    explicit TQVPosSave(QWidget* AOwner); // the window whose place is kept

    QString IniFileName() const { return FIniFile; }
    void SetIniFileName(const QString& AValue) { FIniFile = AValue; }
    QString Key() const { return FKey; }
    void SetKey(const QString& AValue) { FKey = AValue; }

    // Reads the stored place (the current bounds are the defaults) and applies it: a
    // rectangle that the screens do not hold whole is moved into the screen of the owner's
    // window (or the nearest one) and cut to its size. Under Wayland the compositor places
    // windows, so only the size and the maximised state apply. Then CanWrite is true.
    void RestorePos();
    // Writes the place at once (atomically); nothing before RestorePos or without a file.
    // A maximised window is written with W 0, H 0 and S 1. Write errors are ignored.
    void SavePos();

    bool CanWrite = false;

    // The rectangle unchanged when the screens' available areas hold all of it; otherwise
    // moved into AHome (the area of the screen holding the owner's window; empty: the
    // nearest area) and cut to its size.
    static QRect FitToScreens(const QRect& ARect, const QList<QRect>& AAreas, const QRect& AHome);
    // FitToScreens over this desktop's screens, AWindow's owner's screen the home one.
    static QRect FitForWindow(const QWidget* AWindow, const QRect& ARect);

private:
    QWidget* F;
    QString FIniFile;
    QString FKey;
};
