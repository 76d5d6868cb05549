#pragma once

// "Select scheduler columns": switches a scheduler pane's ten columns on and off.
// Main thread only.

#include <QDialog>

class QListWidget;
class QPushButton;
class TSchedulerFr;

class TSchedulerColumnsFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TSchedulerColumnsFrm(TSchedulerFr* AFrame, QWidget* AParent = nullptr);

    // Shows the dialog for the pane; then the pane's first visible column carries the tree.
    static void ShowForm(TSchedulerFr* AFrame);
    // OK: each column visible when its item is checked.
    void Button1Click();

    QListWidget* CL;
    QPushButton* Button1;
    QPushButton* Button2;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    TSchedulerFr* FFrame;
};
