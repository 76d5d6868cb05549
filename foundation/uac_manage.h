#pragma once

// The user dialog ("Users", language-file section "UACManage"). It edits the live
// list; OK stores it into the settings and saves system.ini. Passwords cannot be
// shown (they are kept as hashes): "Set new password" replaces one.

#include "foundation/uac.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class TUACManageFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TUACManageFrm(QWidget* parent = nullptr);

    void FormShow(); // translates and lists the users, none selected
    void SelectUser(int index);
    void AddClick();
    void DeleteClick();
    void OKClick();
    int EditIndex() const { return FEditIndex; }

    QListWidget* lbUsers;
    QPushButton* btAdd;
    QPushButton* btDelete;
    QGroupBox* gbAccount;
    QLineEdit* edUsername;
    QCheckBox* cbSetPassword;
    QLineEdit* edPassword;
    QCheckBox* cbShow;
    QCheckBox* cbDefaultUser;
    std::array<QCheckBox*, UACPermCount> cbPerm{}; // cbPerm[ucAdmin] is "Administrator (full access)"
    QCheckBox* cbRequireLogin;
    QPushButton* btHelp;
    QPushButton* btOK;
    QPushButton* btCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void StoreUser(int index);
    void ShowUser(int index);
    void AdminToggled(bool on);

    int FEditIndex = -1;
};

void ShowUACManage();
