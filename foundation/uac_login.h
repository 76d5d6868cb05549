#pragma once

// The log-in dialog ("Log In", language-file section "UACLogin").

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

class TUACLogin : public QDialog
{
    Q_OBJECT
public:
    explicit TUACLogin(bool allowClose, QWidget* parent = nullptr);

    // Translates, fills the user names and selects the current user (else the first).
    void FormShow();
    // Logs in with the selected name and the typed password; true on success.
    bool LoginClick();

    QComboBox* cbUser;
    QLineEdit* edPassword;
    QPushButton* btLogin;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    bool FAllowClose;
    bool FLoggedIn = false;
};

// Shows the dialog modally. Without allowClose it has no close button and stays
// until a log-in succeeds. True when somebody logged in.
bool ShowUACLogin(bool allowClose);
