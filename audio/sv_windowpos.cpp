/*
 * Carries a form's bounds and maximised state from one run to the next through an ini section
 * named by the key. Restoring comes first: it moves the form and sets the flag without which
 * saving does nothing. Both steps ask for the file name afresh, so a name set between them
 * redirects the save.
 */
#include "audio/sv_windowpos.h"

#include "controls/qvpossave.h"
#include "foundation/inifiles.h"
#include "foundation/sv_paths.h"

#include <QWidget>

TWindowPosKeeper::TWindowPosKeeper(QWidget* AForm, const QString& AKey) : FForm(AForm), FKey(AKey) {}

QString TWindowPosKeeper::IniFileName() const
{
    // The flag, not the text, decides, so an empty name that was set does not fall back to the
    // default.
    return FOwnFile ? FIniFileName : GetWindowPosFileName();
}

void TWindowPosKeeper::SetIniFileName(const QString& AFileName)
{
    FIniFileName = AFileName;
    FOwnFile = true;
}

void TWindowPosKeeper::RestorePos()
{
    const QString file = IniFileName();
    if (file.isEmpty() || !FForm)
        return;
    const TMemIniFile ini(file);
    const QRect g = FForm->geometry();
    const int x = ini.ReadInteger(FKey, QStringLiteral("X"), g.x());
    const int y = ini.ReadInteger(FKey, QStringLiteral("Y"), g.y());
    // A stored size below 1 is raised to 1 further down, so W = -5 gives width 1.
    const int w = ini.ReadInteger(FKey, QStringLiteral("W"), g.width());
    const int h = ini.ReadInteger(FKey, QStringLiteral("H"), g.height());
    // Inside the screens: a place kept on a larger screen moves into the owner's screen.
    FForm->setGeometry(TQVPosSave::FitForWindow(FForm, QRect(x, y, std::max(1, w), std::max(1, h))));
    // Comes after the bounds; S = 0 leaves an already maximised form maximised.
    if (ini.ReadInteger(FKey, QStringLiteral("S"), FForm->isMaximized() ? 1 : 0) == 1)
        FForm->setWindowState(FForm->windowState() | Qt::WindowMaximized);
    FRestored = true;
}

void TWindowPosKeeper::SavePos()
{
    const QString file = IniFileName();
    if (!FRestored || file.isEmpty() || !FForm)
        return;
    TMemIniFile ini(file);
    // A maximised or full-screen form keeps the bounds it had before.
    const QRect g = FForm->isMaximized() || FForm->isFullScreen() ? FForm->normalGeometry() : FForm->geometry();
    ini.WriteInteger(FKey, QStringLiteral("X"), g.x());
    ini.WriteInteger(FKey, QStringLiteral("Y"), g.y());
    ini.WriteInteger(FKey, QStringLiteral("W"), g.width());
    ini.WriteInteger(FKey, QStringLiteral("H"), g.height());
    // Full screen alone stores 0, so it is not brought back.
    ini.WriteInteger(FKey, QStringLiteral("S"), FForm->isMaximized() ? 1 : 0);
    try {
        ini.UpdateFile();
    } catch (const std::exception&) {
        // A place not saved is not worth a message at shutdown.
    }
}
