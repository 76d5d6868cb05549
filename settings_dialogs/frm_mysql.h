#pragma once

// "MySQL": the track database server's host, user, password and database, with a
// connection test of the typed values that runs on a worker. Main thread.
#include "foundation/qv_utils_thread.h"

#include <QDialog>
#include <atomic>

class QLineEdit;
class QPushButton;

class TMySqlSettingsFrm : public QDialog
{
public:
    explicit TMySqlSettingsFrm(QWidget* AParent);
    ~TMySqlSettingsFrm() override;
    void LoadSettings();
    void StoreSettings(); // OK
    // Starts the test; "Test" stays disabled until the answer has come.
    void TestClick();

    QLineEdit* edHost;
    QLineEdit* edUser;
    QLineEdit* edPass;
    QLineEdit* edDatabase;
    QPushButton* btTest;
    QPushButton* btOK;
    QPushButton* btCancel;

    // Connection tests still running. Any thread.
    static int TestsRunning();

protected:
    void done(int AResult) override;

private:
    void TestDone(bool AOk, const QString& AError);
    bool FClosed = false;
    static std::atomic<int> FRunning;
    TLifetimeGuard FGuard; // revoked first thing in the destructor
};
