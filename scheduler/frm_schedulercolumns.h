#pragma once

// "Select scheduler columns": switches a scheduler pane's ten columns on and off, on the
// column chooser the tree views share. Main thread only.

#include "controls/frm_columnchooser.h"

class TSchedulerFr;

class TSchedulerColumnsFrm : public TColumnChooserFrm
{
    Q_OBJECT
public:
    explicit TSchedulerColumnsFrm(TSchedulerFr* AFrame, QWidget* AParent = nullptr);

    // Shows the dialog for the pane; then the pane's first visible column carries the tree.
    static void ShowForm(TSchedulerFr* AFrame);
    // OK: each column visible when its item is checked.
    void Button1Click() { accept(); }

    QListWidget* const CL;      // the chooser's list
    QPushButton* const Button1; // OK
    QPushButton* const Button2; // Cancel
};
