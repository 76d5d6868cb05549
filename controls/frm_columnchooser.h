#pragma once

// The column chooser design the tree views share: a fixed-size modal dialog with one
// checkable entry per column of a tree, in the order of the columns' indexes (not
// their display positions), ticked when the column is shown. OK sets each column's
// visibility from its entry; Cancel changes nothing. Main thread only.

#include <QDialog>

#include <functional>

class QListWidget;
class QPushButton;
class QTreeView;

class TColumnChooserFrm : public QDialog
{
public:
    // ASection: the language-file section of the captions.
    TColumnChooserFrm(QTreeView* AListView, const QString& AObjectName, const QString& ACaption,
                      const QString& ASection, QWidget* AParent = nullptr);

    QTreeView* ListView() const { return FListView; }
    QListWidget* lbColumns;
    QPushButton* btOK;
    QPushButton* btCancel;

    // Sets each column's visible option from its entry, by column index.
    virtual void ApplyColumnChoice();
    // OK: ApplyColumnChoice, then closes with Accepted (tests call it without exec()).
    void accept() override;

protected:
    // Refills the list from the tree.
    void FillList();

private:
    QTreeView* FListView;
};

// Runs a chooser modally; the default runs exec(), non-interactive runs answer
// Rejected. Tests install one that ticks entries and accepts.
using TColumnChooserRunner = std::function<int(TColumnChooserFrm* ADialog)>;
void SetColumnChooserRunner(TColumnChooserRunner ARunner); // empty: the default
int RunColumnChooser(TColumnChooserFrm* ADialog);
