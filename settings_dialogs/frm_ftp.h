#pragma once

// "FTP Settings": the now-playing FTP upload's server, account, folder and mode,
// read from the player settings on show and written back at OK. Main thread.
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TFtpSettingsFrm : public QDialog
{
public:
    explicit TFtpSettingsFrm(QWidget* AParent);
    void LoadSettings();
    void StoreSettings(); // OK
    // The stored port of a typed text: a number in 1..65535, else 21.
    static int PortOf(const QString& AText);

    QLineEdit* edServer;
    QLineEdit* edUser;
    QLineEdit* edPassword;
    QLineEdit* edPort;
    QCheckBox* chPassive;
    QLineEdit* edDir;
    QPushButton* btOK;
    QPushButton* btCancel;
};
