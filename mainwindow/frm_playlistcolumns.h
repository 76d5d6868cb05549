#pragma once

// "Select playlist columns": the column chooser of a playlist view. After OK the
// first visible column carries the tree. Main thread only.

#include "controls/frm_columnchooser.h"

class TPlaylistColumnsFrm : public TColumnChooserFrm
{
public:
    explicit TPlaylistColumnsFrm(QTreeView* AListView, QWidget* AParent = nullptr);
    void ApplyColumnChoice() override;

    // Creates the dialog without owner, shows it modally for AListView and frees it;
    // answers the modal result (QDialog::Accepted or Rejected).
    static int ShowForm(QTreeView* AListView);
};
