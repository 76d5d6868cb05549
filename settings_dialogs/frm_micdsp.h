#pragma once

// "DSP": the microphone's DSP chain. One instance for the program; every close attaches
// the main DSP chain again. Main thread.
#include <QDialog>

class TDSPManagerFr;

class TMicDSPFrm : public QDialog
{
public:
    explicit TMicDSPFrm(QWidget* AParent);
    TDSPManagerFr* DSPManager;
    // Plug-ins open in their text form when screen-reader mode and its text-UI switch are on.
    void UseTextUIAsSet();

protected:
    void done(int AResult) override;
};

// The program's instance, made on first use (or by the start-up hook).
TMicDSPFrm* MicDSPForm();
void FreeMicDSPForm();
void ShowMicDSPDialog();
