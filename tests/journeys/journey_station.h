#pragma once

// A station as a new operator sets one up: a fresh copy of the build's installation (the
// programs, the program folder's files and its empty data folders, as build/bin holds them),
// a home folder with nothing in it, and the real selvantro started there on the journeys'
// desktop, as the README starts it. Everything else happens from outside.
#include "journey_desktop.h"

#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace Journey {

// The application name the program's windows carry on the accessibility bus.
inline const QString KApp = QStringLiteral("Selvantro");

class TStation
{
public:
    TStation();
    ~TStation();

    bool Ok() const { return FOk; }
    // The program folder, which a portable installation also uses as its data folder.
    QString Folder() const { return FFolder; }
    QString Home() const { return FHome; }

    // Starts selvantro (no display of its own: the desktop's); false when it does not start.
    bool Start(const QStringList& AArgs = {});
    bool Running() const;
    // Waits for the program to end; its exit code, or -1 when it did not end in time or crashed.
    int WaitExit(int ATimeoutMs);
    // Ends it at once (a test that failed half-way).
    void Kill();
    // What it wrote on standard output and standard error so far.
    QString Output();

    // The main window once it shows (its caption starts with "Selvantro").
    TElement MainWindow(int ATimeoutMs = 60000) const;
    // The lines of the program's day logs (Report/*.csv), oldest first.
    QStringList ProgramLog() const;
    // Captures the element's window area as build/screens/journeys/<AName>.png.
    void Capture(const QString& AName, const TElement& AWindow) const;

private:
    bool FOk = false;
    QTemporaryDir FTmp;
    QString FFolder, FHome, FRuntime;
    std::unique_ptr<QProcess> FProc;
    QByteArray FOutput;
};

// What an operator does on any station's main window.
// The main window, starting the program (and answering the first start's question about
// the "No sound" device) when it does not run.
TElement OpenMain(TStation& AStation);
void AnswerNoSound();
// Opens the menu AMenu of the window's menu bar and clicks its item AItem.
bool MenuClick(const TElement& AWindow, const QString& AMenu, const QString& AItem);
// The playlist view of the shown tab, and a column of it by caption (-1: none).
TElement PlaylistView(const TElement& AMain);
int Column(const TElement& AView, const char* ACaption);
// Waits until the view shows ACount rows whose lengths are all read; its rows.
QList<QStringList> WaitRows(const TElement& AView, int ACount, int ATimeoutMs = 30000);

// A folder of ACount tones of ASeconds (MP3 and FLAC by turns) tagged "Title <n>" by
// "Artist <n>", made by ffmpeg; its path.
QString MakeMusicFolder(const QString& AFolder, int ACount, int ASeconds);

// "mm:ss" of a duration text as seconds, -1 when it is not one.
int ClockSeconds(const QString& AText);

} // namespace Journey
