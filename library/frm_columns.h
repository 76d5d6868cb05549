#pragma once

// The column chooser "Select columns" of the library panes, on the column chooser the
// tree views share: one checkable entry per column, ticked when the column is shown;
// OK shows and hides the columns, Cancel changes nothing. Main thread.
#include "controls/frm_columnchooser.h"

class TColumnsFrm : public TColumnChooserFrm
{
public:
    TColumnsFrm(QTreeView* ATree, QWidget* AParent = nullptr);

    // Opens the dialog modally for ATree (through the choosers' runner); true after OK.
    static bool ShowForm(QTreeView* ATree, QWidget* AParent = nullptr);
};
