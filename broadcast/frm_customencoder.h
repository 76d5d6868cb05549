#pragma once

// The custom encoders list ("Custom encoders"): user-defined command-line encoders that outputs can
// choose as their format. Edits are written to the settings object at once, under the broadcast
// lock; there is no cancel. Main thread.
#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TBroadcastSettings;

class TCustomEncodersFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TCustomEncodersFrm(TBroadcastSettings* ASettings, QWidget* parent = nullptr);

    QListWidget* lbEncoders;
    QPushButton* btAdd;
    QPushButton* btDelete;
    QLabel* Label1;
    QLineEdit* Edit1; // name
    QLabel* Label2;
    QLineEdit* Edit2; // command line
    QLabel* Label3;
    QLineEdit* Edit3; // MIME type
    QPushButton* btClose;

    void AddEncoder();
    // Asks "Are you sure?"; on Yes deletes the selected encoder and moves the outputs' formats.
    void DeleteSelected();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ListNames();
    void SelectionChanged();
    void WriteBack();
    TBroadcastSettings* FSettings;
    bool InUpdate = false;
    bool FShown = false;
};

// Shows the list modally for the settings object.
void ShowCustomEncoders(TBroadcastSettings* ASettings, QWidget* AParent = nullptr);
