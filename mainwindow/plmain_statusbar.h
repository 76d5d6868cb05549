#pragma once

// The main window's status bar and caption: the owner-drawn panels, their double clicks,
// the background save's failure panel, the caption, profile label and tray hint. Its
// widgets are children of the window. Main thread only.

#include <QList>
#include <QPair>
#include <QString>
#include <functional>

class QPainter;
class QRect;
class TwmxStatusBar;
class TwmxStatusPanel;
class TForm1;

class TMainStatusBar
{
public:
    explicit TMainStatusBar(TForm1& AForm);

    TwmxStatusBar* StatusBar1 = nullptr;
    // The caption (runs of blanks collapsed), profile label and tray hint.
    void Set_Caption(const QString& AText);
    QString BaseTitle() const { return FBaseTitle; }
    void SetBaseTitle(const QString& AText) { FBaseTitle = AText; }
    // Panel double clicks: 2 statistics, 4 silence detector, 5 scheduler.
    void StatusPanelDblClick(int APanel);
    // The pieces of an owner-drawn panel text: (text, bold) in drawing order.
    static QList<QPair<QString, bool>> StatusTextRuns(const QString& AText);
    std::function<void()> OnShowStatistics;
    // Builds the panels into StatusBar1 (once, from the window's skeleton).
    void Build();
    void DrawStatusPanel(QPainter& ACanvas, TwmxStatusPanel* APanel, const QRect& ARect);
    // The last panel shows the standing failure of a background save, in red; hidden without one.
    void ShowSaveStatus();

private:
    TForm1& F;
    QString FBaseTitle;
};
