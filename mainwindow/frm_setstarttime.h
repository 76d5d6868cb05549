#pragma once

// The "Start time" dialog: the time of day a playlist row starts at for the planned
// start times, or continuous calculation from now. Main thread only.

#include "foundation/tdatetime.h"

#include <QDialog>

class QCheckBox;
class QTimeEdit;
class QPushButton;

class TfrmSetStartTime : public QDialog
{
public:
    explicit TfrmSetStartTime(QWidget* AParent = nullptr);
    QTimeEdit* dtpTime;
    QCheckBox* cbContinuous;
    QPushButton* btOK;
    QPushButton* btCancel;

protected:
    void showEvent(QShowEvent* AEvent) override;
};

// The chosen time of day (midnight gets 2 ms, so it is not taken for 0), or 0 when
// cancelled; AContinuous reports the check box (false when cancelled). The dialog
// runs through the item editors' runner, so tests can answer it.
TDateTime ShowSetStartTimeDialog(bool& AContinuous);
// The proposal of a first use at ANow: the next full hour of the same date.
TDateTime NextFullHour(TDateTime ANow);
// The last chosen time (0: none yet); tests reset it.
TDateTime LastChosenStartTime();
void SetLastChosenStartTime(TDateTime AValue);
