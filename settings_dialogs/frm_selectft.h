#pragma once

// "Select": ticks file-type names for a file-type rule's list. Main thread.
#include <QDialog>
#include <QStringList>

class QListWidget;

class TSelectFTFrm : public QDialog
{
public:
    // AList is the list being edited (a rule's skip or skip-before list).
    TSelectFTFrm(QStringList* AList, QWidget* AParent);
    void LoadList();   // on show: the profile's file types from the third on, ticked by the list
    void StoreList();  // OK: the ticked names in list order

    QStringList* FTList;
    QListWidget* clbTypes;

protected:
    void showEvent(QShowEvent* AEvent) override;
};
