#pragma once

// The main window's close: who may close it, when it only minimises or asks, File > Exit
// and "Reset to Default", and the close sequence that stops every producer before the
// settings are saved. Main thread only, but for the step running now, which the forced
// exit reads from its own thread.

#include <QString>
#include <QStringList>

#include <functional>

class TForm1;

class TMainClose
{
public:
    explicit TMainClose(TForm1& AForm);

    // The close decision (AReason stands for the window's close: 0 the close button).
    // True when the window may close.
    bool FormCloseQuery();
    // Runs the decision and, when it closes, the sequence. False when the window stays.
    bool FormClose();
    void N20Click();             // File > Exit
    void ResettoDefault1Click(); // "Reset to Default"
    bool DeinitDone() const { return FDeinitDone; }
    // The close sequence's steps by name, in order (for the log and tests).
    static QStringList CloseStepNames();
    // Runs the close sequence; each step on its own (an error is logged, the rest run).
    void RunCloseSequence();
    // The step running now, empty when none; read by the forced exit. Any thread.
    static QString CurrentCloseStep();
    // Tests: a step that raises, to show that the later steps still run.
    std::function<void(const QString& AStep)> OnCloseStep;

private:
    TForm1& F;
    bool FDeinitDone = false;
};
