#include "foundation/uac_login.h"

#include "foundation/com_profile.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_named.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/uac.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TUACLogin::TUACLogin(bool allowClose, QWidget* parent) : QDialog(parent), FAllowClose(allowClose)
{
    setObjectName(QStringLiteral("UACLogin"));
    setWindowTitle(QStringLiteral("Log In"));
    if (!allowClose)
        setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                       ~(Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint));

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cbUser = NewNamed<QComboBox>(QStringLiteral("cbUser"), this);
    edPassword = NewNamed<QLineEdit>(QStringLiteral("edPassword"), this);
    edPassword->setEchoMode(QLineEdit::Password);
    auto* lbUser = NewNamed<QLabel>(QStringLiteral("lbUser"), QStringLiteral("User"), this);
    lbUser->setBuddy(cbUser);
    auto* lbPassword = NewNamed<QLabel>(QStringLiteral("lbPassword"), QStringLiteral("Password"), this);
    lbPassword->setBuddy(edPassword);
    form->addRow(lbUser, cbUser);
    form->addRow(lbPassword, edPassword);
    layout->addLayout(form);
    btLogin = NewNamed<QPushButton>(QStringLiteral("btLogin"), QStringLiteral("Login"), this);
    btLogin->setDefault(true);
    layout->addWidget(btLogin, 0, Qt::AlignRight);
    connect(btLogin, &QPushButton::clicked, this, [this] {
        if (LoginClick())
            accept();
    });
}

void TUACLogin::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TUACLogin::FormShow()
{
    TranslateForm(this, QStringLiteral("UACLogin"));
    ApplyAuxFont(this);
    cbUser->clear();
    for (int i = 0; i < UAC::Users()->Count(); ++i)
        cbUser->addItem(UAC::Users()->GetItem(i)->Username);
    int index = 0;
    if (const TUACUser* current = UAC::CurrentUser())
        index = qMax(0, cbUser->findText(current->Username, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    cbUser->setCurrentIndex(cbUser->count() > 0 ? index : -1);
    edPassword->setFocus();
}

bool TUACLogin::LoginClick()
{
    if (UAC::Login(cbUser->currentText(), edPassword->text())) {
        FLoggedIn = true;
        return true;
    }
    MyMessageBox(QStringLiteral("Password is incorrect."), QStringLiteral("UAC"), MB_OK | MB_ICONERROR);
    edPassword->clear();
    edPassword->setFocus();
    return false;
}

void TUACLogin::closeEvent(QCloseEvent* event)
{
    if (FAllowClose || FLoggedIn)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void TUACLogin::reject()
{
    // Escape and the window manager's close end up here.
    if (FAllowClose || FLoggedIn)
        QDialog::reject();
}

bool ShowUACLogin(bool allowClose)
{
    // A headless run has nobody to type a password: a lock would hang it for good.
    if (MessageBoxNonInteractive()) {
        qInfo("Log-in dialog skipped (non-interactive)");
        return false;
    }
    TUACLogin dialog(allowClose);
    return dialog.exec() == QDialog::Accepted;
}
