#pragma once

// The main window's tool bar: the companion programs' launchers, the tracks they hand over
// and Cuebench's edits, and the ten jingle buttons with their menu items and durations. Its
// widgets are children of the window. Main thread only.

#include "platform/wnd/wnd_types.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QToolBar;
class QToolButton;
class TJingleDurations;
class TForm1;

class TMainToolBar
{
public:
    explicit TMainToolBar(TForm1& AForm);
    ~TMainToolBar();

    // Companion programs: the launchers, the tracks they hand over and Cuebench's edits.
    enum TCompanion { cpBrellwick, cpGlimmerd, cpTarnquill, cpOsmerand };
    // The program and its arguments for a launch (program folder, handle, profile).
    static QStringList CompanionArguments(TCompanion AProgram, const QString& AProgramFolder, HWND AHandle,
                                          const QString& AProfile);
    void LaunchCompanion(TCompanion AProgram);
    void WMInsertTracks(WPARAM wParam, LPARAM lParam);
    void UpdateTrackFromCuebench();
    // The files Cuebench saved since the last call, emptied by the call (the track tool's
    // launcher fills it); and the launch of Cuebench for a file. Empty: nothing to do,
    // the log menu's "Cuebench..." greyed.
    std::function<QStringList()> OnTakeCuebenchEditedFiles;
    std::function<void(const QString& AFile)> OnLaunchCuebench;
    // The ten jingle buttons and menu items from the profile; durations arrive later.
    void CheckJingles();
    static QString JingleDurationText(int64_t AMs);
    bool JingleButtonShown(int ASlot) const;
    int PendingJingleProbes() const;
    QToolBar* ToolBar1 = nullptr;
    QToolButton* tbj[10] = {};
    QToolButton* tbInfo = nullptr;
    QToolButton* tbCompanion[4] = {};
    void BuildCompanionToolBar();
    void ApplyJingleHint(int ASlot);
    QString JingleHintFormat() const { return FJingleHintFormat; }
    // The jingle buttons' hint format and the first button's own hint, set by the translation.
    QString FJingleHintFormat;
    QString FJinglePrefix; // the first jingle button's own hint, before it is filled

private:
    TForm1& F;
    QAction* FJingleActs[10] = {};
    QAction* FJingleSep = nullptr;
    std::unique_ptr<TJingleDurations> FJingleDurations;
};
