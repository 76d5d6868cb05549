#pragma once

// "Select scheduler columns": the column chooser of the program log's list in the
// main window. Main thread only.

#include "controls/frm_columnchooser.h"

class TReportColumnsFrm : public TColumnChooserFrm
{
public:
    explicit TReportColumnsFrm(QTreeView* AListView, QWidget* AParent = nullptr);

    // Creates the dialog without owner, shows it modally for AListView and frees it.
    static void ShowForm(QTreeView* AListView);
};
