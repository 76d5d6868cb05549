// The library panes' column chooser.
#include "library/frm_columns.h"

TColumnsFrm::TColumnsFrm(QTreeView* ATree, QWidget* AParent)
    : TColumnChooserFrm(ATree, QStringLiteral("ColumnsFrm"), QStringLiteral("Select columns"),
                        QStringLiteral("ColumnEditor.Captions"), AParent)
{
}

bool TColumnsFrm::ShowForm(QTreeView* ATree, QWidget* AParent)
{
    TColumnsFrm frm(ATree, AParent);
    return RunColumnChooser(&frm) == QDialog::Accepted;
}
