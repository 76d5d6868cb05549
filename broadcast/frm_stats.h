#pragma once

// The "Broadcasting statistics" window: the statistics pane with an OK button, its place kept
// in the profile's ".notespos" file and its period in the profile. One window at a time.
// Main thread only.
#include <QWidget>

class TQVPosSave;
class TStatsFr;

class TBroadStatsFrm : public QWidget
{
public:
    // A top-level window that stays above AParent (its popup parent), freed when closed.
    explicit TBroadStatsFrm(QWidget* AParent = nullptr);
    ~TBroadStatsFrm() override;

    TStatsFr* Stats() const { return FStats; }
    TQVPosSave* QVPosSave1;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void DoClose();
    TStatsFr* FStats = nullptr;
    bool FShown = false;
    bool FClosed = false;
};

// Brings the one window to the front, or creates it with AParent as its popup parent and
// shows it. Returns it.
TBroadStatsFrm* ShowBroadcastStats(QWidget* AParent);
// The window while it exists, else null.
TBroadStatsFrm* BroadStatsFrm();
