#pragma once

// A minimal keeper of a form's place in windowpos.ini, standing in for the
// position-keeping control until that lands: the same section and the same keys
// (X, Y, W, H, and S = 1 when maximised). Main thread.

#include <QString>

class QWidget;

class TWindowPosKeeper
{
public:
    TWindowPosKeeper(QWidget* AForm, const QString& AKey);

    // Reads the section (the form's current bounds are the defaults) and applies it inside
    // the screens (TQVPosSave::FitForWindow). No file name: nothing.
    void RestorePos();
    // Writes the section back, only once RestorePos has run.
    void SavePos();
    // windowpos.ini unless another file was set (an empty one keeps nothing).
    QString IniFileName() const;
    void SetIniFileName(const QString& AFileName);

private:
    QWidget* FForm;
    QString FKey;
    bool FRestored = false;
    QString FIniFileName;
    bool FOwnFile = false;
};
