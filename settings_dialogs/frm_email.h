#pragma once

// "SMTP settings": the e-mail account of the notifications, with a test mail sent on a
// worker thread while the window stays usable. Main thread, except where noted.
#include <QDialog>
#include <atomic>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TEmailSettingsFrm : public QDialog
{
public:
    explicit TEmailSettingsFrm(QWidget* AParent);
    void LoadSettings();
    void StoreSettings(); // OK, and before the test mail
    void UseTlsClick(bool AChecked);
    void TestClick();

    // The last test address typed, for the life of the window.
    QString TestMail;

    QLineEdit* edHost;
    QSpinBox* sePort;
    QLineEdit* edUser;
    QLineEdit* edPassword;
    QCheckBox* chUseTLS;
    QLineEdit* edSubject;
    QLineEdit* edFrom;
    QPushButton* btTest;
    QPushButton* btOK;
    QPushButton* btCancel;

    // Test mails being sent now. Any thread.
    static int TestMailsRunning();

private:
    static std::atomic<int> FRunning;
};
