#pragma once

// "Startup Options": start minimised and the start-up delay. Filled once when made,
// written back only by UpdateSettings at the settings dialog's OK. Main thread.
#include <QDialog>

class QCheckBox;
class QSpinBox;

class TStartupOptionsFrm : public QDialog
{
public:
    explicit TStartupOptionsFrm(QWidget* AParent);
    void UpdateSettings(); // StartMinimized and StartupDelay of the player settings

    QCheckBox* chStartMinimized;
    QSpinBox* edDelay;
};
