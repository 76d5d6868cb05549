#pragma once

// The output dialog of an auxiliary player: "None", "Main soundcard", "AUX1" or "AUX2".

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

class TAuxSettingsFrm : public QDialog
{
public:
    explicit TAuxSettingsFrm(QWidget* AParent = nullptr);

    // The chosen index (the tab's AuxOutput); an index out of 0..3 selects nothing.
    int OutputIndex() const;
    void SetOutputIndex(int AIndex);

    QLabel* Label1;
    QComboBox* cbOutput;
    QPushButton* btOK;
    QPushButton* btCancel;

protected:
    void showEvent(QShowEvent* AEvent) override;
};

// Runs the dialog modally on AIndex; true and the new index after "OK".
bool EditAuxOutput(int& AIndex, QWidget* AParent);
