#pragma once

// "HTTP GET Request": one entry of the player settings' HTTP request list (an address,
// or an e-mail address that gets notifications by mail). OK changes the live list at once.
// Main thread.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// An entry address that is an e-mail address: no ":" and an "@".
bool IsEmailRequest(const QString& AUrl);

class TFrmHttpRequest : public QDialog
{
public:
    // AIdx: the entry's index in the list, -1 for a new entry.
    TFrmHttpRequest(int AIdx, QWidget* AParent);
    void LoadEntry();
    void UrlChanged();
    // OK: false (with the box) when the address is empty; the window then stays open.
    bool StoreEntry();
    void WizardClick();
    void HelpClick();

    int Idx;

    QLineEdit* edURL;
    QLabel* lbEncoding;
    QComboBox* cbEncoding;
    QLabel* lbMethod;
    QComboBox* cbMethod;
    QCheckBox* chPlayback;
    QCheckBox* chEmailMarker;
    QCheckBox* chServer;
    QCheckBox* chSilence;
    QCheckBox* chErrors;
    QPushButton* btHelp;
    QPushButton* btWizard;
    QPushButton* btOK;
    QPushButton* btCancel;
};
