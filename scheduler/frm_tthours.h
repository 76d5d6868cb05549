#pragma once

// The hours picker of an event in hour mode: the 24 hours, the minutes list and the
// seconds. Main thread only.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class THoursFrm : public QDialog
{
    Q_OBJECT
public:
    explicit THoursFrm(QWidget* AParent = nullptr);

    // Checks hour box i+1 for each "1" at position i among the first 24 characters; unchecks nothing.
    void SetControlsFromString(const QString& AHours);
    // 24 characters, "1" or "0" per hour box.
    QString GetStringFromControls() const;
    // OK: refuses a minutes list that ParseMinuteList refuses (message s55).
    void OKClick();

    QCheckBox* CheckBox[24]; // CheckBox1 .. CheckBox24: hours 0 .. 23
    QCheckBox* CheckBox25;   // "All"
    QLineEdit* edMinutes;
    QSpinBox* UpDown2; // seconds, with its edit Edit2
    QPushButton* btOK;
    QPushButton* btCancel;
};
