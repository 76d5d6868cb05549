#pragma once

// The column chooser "Select columns": one check box per column of a tree view,
// checked when the column is shown; OK shows and hides the columns, Cancel changes
// nothing. Main thread.
#include <QDialog>
#include <QList>

class QCheckBox;
class QTreeView;

class TColumnsFrm : public QDialog
{
    Q_OBJECT
public:
    TColumnsFrm(QTreeView* ATree, QWidget* AParent = nullptr);

    // Opens the dialog modally for ATree; true after OK.
    static bool ShowForm(QTreeView* ATree, QWidget* AParent = nullptr);

    const QList<QCheckBox*>& CheckBoxes() const { return FChecks; }
    void accept() override; // applies the check boxes

private:
    QTreeView* FTree;
    QList<QCheckBox*> FChecks;
};
