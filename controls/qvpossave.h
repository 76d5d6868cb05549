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
    // rectangle that would show too little of its title strip on every screen is moved
    // onto the nearest one and cut to its size. Under Wayland the compositor places
    // windows, so only the size and the maximised state apply. Then CanWrite is true.
    void RestorePos();
    // Writes the place at once (atomically); nothing before RestorePos or without a file.
    // A maximised window is written with W 0, H 0 and S 1. Write errors are ignored.
    void SavePos();

    bool CanWrite = false;

    // The rectangle moved onto the nearest of the screens' available areas when less than
    // a title strip of ATitleHeight pixels would show on all of them; unchanged otherwise.
    static QRect FitToScreens(const QRect& ARect, const QList<QRect>& AAreas, int ATitleHeight);

private:
    QWidget* F;
    QString FIniFile;
    QString FKey;
};
