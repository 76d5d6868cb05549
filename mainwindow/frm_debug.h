#pragma once

// The "Debug window": ten times a second the inner state of a playback controller's
// engines, the broadcast feeds and the sound library. At most one instance, which
// frees itself when closed. Main thread only.

#include <QWidget>

class QLabel;
class QTimer;
class TPlayback;

class TfrmDebug : public QWidget
{
public:
    TfrmDebug(QWidget* AOwner, TPlayback* APlayback);
    ~TfrmDebug() override;

    // One refresh of every label (the timer's tick).
    void Timer1Timer();

    QLabel* lbStreams; // engines
    QLabel* Label15;   // handles
    QLabel* Label17;   // broadcast feeds
    QLabel* Label27;   // DTMF
    QLabel* Label16;   // URL
    QLabel* Label26;   // mixer clock
    QLabel* Label28;   // processor load
    QTimer* Timer1;
    TPlayback* FPlayback;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    void keyReleaseEvent(QKeyEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
};

// Closes the window when it is open; otherwise opens it for APlayback, owned by the
// application's main window, not modal (Ctrl+F4).
void ToggleDebugWindow(TPlayback* APlayback);
// Closes the window when it is open (the main window's close).
void CloseDebugWindow();
// The open window, or nullptr.
TfrmDebug* DebugWindow();
