#include "foundation/uac_manage.h"

#include "foundation/com_systemini.h"
#include "foundation/qv_named.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QCheckBox* NewCheckBox(const QString& name, const QString& caption, QWidget* parent)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

QPushButton* NewButton(const QString& name, const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    return button;
}

const char* const PermBoxNames[UACPermCount] = {
    "cbAdmin",    "cbClose", "cbSettings", "cbScheduler",  "cbRunNow",         "cbProfile",
    "cbPlayback", "cbDSP",   "cbMoveUI",   "cbAddDelTabs", "cbPlaylistLayout", "cbEditPlaylist",
    "cbPlGen",    "cbAds",   "cbLibrary",  "cbLogo",       "cbCartWall",
};

} // namespace

TUACManageFrm::TUACManageFrm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UACManage"));
    setWindowTitle(QStringLiteral("Users"));

    auto* main = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    main->addLayout(top);

    auto* gbUsers = NewNamed<QGroupBox>(QStringLiteral("gbUsers"), QStringLiteral("Users"), this);
    auto* usersLayout = new QVBoxLayout(gbUsers);
    lbUsers = NewNamed<QListWidget>(QStringLiteral("lbUsers"), gbUsers);
    usersLayout->addWidget(lbUsers);
    auto* usersButtons = new QHBoxLayout;
    btAdd = NewButton(QStringLiteral("btAdd"), QStringLiteral("Add"), gbUsers);
    btDelete = NewButton(QStringLiteral("btDelete"), QStringLiteral("Delete"), gbUsers);
    usersButtons->addWidget(btAdd);
    usersButtons->addWidget(btDelete);
    usersLayout->addLayout(usersButtons);
    top->addWidget(gbUsers);

    gbAccount = NewNamed<QGroupBox>(QStringLiteral("gbAccount"), QStringLiteral("Account settings"), this);
    auto* accountLayout = new QVBoxLayout(gbAccount);
    auto* form = new QFormLayout;
    edUsername = NewNamed<QLineEdit>(QStringLiteral("edUsername"), gbAccount);
    auto* lbUsername = NewNamed<QLabel>(QStringLiteral("lbUsername"), QStringLiteral("Username:"), gbAccount);
    form->addRow(lbUsername, edUsername);
    auto* passwordRow = new QHBoxLayout;
    cbSetPassword = NewCheckBox(QStringLiteral("cbSetPassword"), QStringLiteral("Set new password:"), gbAccount);
    edPassword = NewNamed<QLineEdit>(QStringLiteral("edPassword"), gbAccount);
    edPassword->setEchoMode(QLineEdit::Password);
    cbShow = NewCheckBox(QStringLiteral("cbShow"), QStringLiteral("Show"), gbAccount);
    passwordRow->addWidget(edPassword);
    passwordRow->addWidget(cbShow);
    form->addRow(cbSetPassword, passwordRow);
    accountLayout->addLayout(form);
    cbDefaultUser = NewCheckBox(QStringLiteral("cbDefaultUser"), QStringLiteral("Default user"), gbAccount);
    accountLayout->addWidget(cbDefaultUser);
    auto* perms = new QGridLayout;
    for (int p = 0; p < UACPermCount; ++p) {
        cbPerm[p] = NewCheckBox(QString::fromLatin1(PermBoxNames[p]), UACPermCaption(TUACPerm(p)), gbAccount);
        if (p == ucAdmin)
            accountLayout->addWidget(cbPerm[p]);
        else
            perms->addWidget(cbPerm[p], (p - 1) / 2, (p - 1) % 2);
    }
    accountLayout->addLayout(perms);
    top->addWidget(gbAccount, 1);

    auto* bottom = new QHBoxLayout;
    cbRequireLogin =
        NewCheckBox(QStringLiteral("cbRequireLogin"), QStringLiteral("Users must login to use Selvantro"), this);
    btHelp = NewButton(QStringLiteral("btHelp"), QStringLiteral("?"), this);
    btOK = NewButton(QStringLiteral("btOK"), QStringLiteral("OK"), this);
    btOK->setDefault(true);
    btCancel = NewButton(QStringLiteral("btCancel"), QStringLiteral("Cancel"), this);
    bottom->addWidget(cbRequireLogin);
    bottom->addStretch();
    bottom->addWidget(btHelp);
    bottom->addWidget(btOK);
    bottom->addWidget(btCancel);
    main->addLayout(bottom);

    connect(lbUsers, &QListWidget::currentRowChanged, this, &TUACManageFrm::SelectUser);
    connect(btAdd, &QPushButton::clicked, this, &TUACManageFrm::AddClick);
    connect(btDelete, &QPushButton::clicked, this, &TUACManageFrm::DeleteClick);
    connect(btOK, &QPushButton::clicked, this, &TUACManageFrm::OKClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbPerm[ucAdmin], &QCheckBox::toggled, this, &TUACManageFrm::AdminToggled);
    connect(cbShow, &QCheckBox::toggled, this,
            [this](bool on) { edPassword->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    connect(cbSetPassword, &QCheckBox::toggled, edPassword, &QLineEdit::setEnabled);
    connect(edPassword, &QLineEdit::textEdited, this, [this] { cbSetPassword->setChecked(true); });
    connect(cbRequireLogin, &QCheckBox::clicked, this, [](bool on) {
        if (SystemIni())
            SystemIni()->RequireLogin = on;
    });
    connect(btHelp, &QPushButton::clicked, this,
            [] { ShowHelpTopic(GetHelpFileName(), QStringLiteral("::/user_account_management.htm")); });
}

void TUACManageFrm::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TUACManageFrm::FormShow()
{
    TranslateForm(this, QStringLiteral("UACManage"));
    FEditIndex = -1;
    const QSignalBlocker blocker(lbUsers);
    lbUsers->clear();
    for (int i = 0; i < UAC::Users()->Count(); ++i)
        lbUsers->addItem(UAC::Users()->GetItem(i)->Username);
    lbUsers->setCurrentRow(-1);
    gbAccount->setVisible(false);
    cbRequireLogin->setChecked(SystemIni() && SystemIni()->RequireLogin);
}

void TUACManageFrm::SelectUser(int index)
{
    if (FEditIndex >= 0)
        StoreUser(FEditIndex);
    FEditIndex = index >= 0 && index < UAC::Users()->Count() ? index : -1;
    if (lbUsers->currentRow() != FEditIndex) {
        const QSignalBlocker blocker(lbUsers);
        lbUsers->setCurrentRow(FEditIndex);
    }
    ShowUser(FEditIndex);
}

void TUACManageFrm::ShowUser(int index)
{
    gbAccount->setVisible(index >= 0);
    if (index < 0)
        return;
    const TUACUser* user = UAC::Users()->GetItem(index);
    edUsername->setText(user->Username);
    edPassword->clear();
    edPassword->setPlaceholderText(user->HasPassword() ? QStringLiteral("(unchanged)") : QStringLiteral("(none)"));
    cbSetPassword->setChecked(false);
    edPassword->setEnabled(false);
    cbShow->setChecked(false);
    cbDefaultUser->setChecked(user->DefaultUser);
    for (int p = 0; p < UACPermCount; ++p)
        cbPerm[p]->setChecked(user->Has(TUACPerm(p)));
    if (index == 0)
        cbPerm[ucAdmin]->setChecked(true);
    cbPerm[ucAdmin]->setEnabled(index != 0);
    AdminToggled(cbPerm[ucAdmin]->isChecked());

    // Another administrator may not change the main administrator's password.
    const TUACUser* current = UAC::CurrentUser();
    const bool locked = index == 0 && current && UAC::HasPerm(ucAdmin, false) && user->Username != current->Username;
    cbSetPassword->setEnabled(!locked);
    edPassword->setReadOnly(locked);
    cbShow->setVisible(!locked);
}

void TUACManageFrm::AdminToggled(bool on)
{
    for (int p = 0; p < UACPermCount; ++p)
        if (p != ucAdmin)
            cbPerm[p]->setEnabled(!on);
}

void TUACManageFrm::StoreUser(int index)
{
    if (index < 0 || index >= UAC::Users()->Count())
        return;
    TUACUser* user = UAC::Users()->GetItem(index);
    user->Username = edUsername->text();
    if (cbSetPassword->isChecked() && cbSetPassword->isEnabled())
        user->SetPassword(edPassword->text());
    if (cbDefaultUser->isChecked())
        for (int i = 0; i < UAC::Users()->Count(); ++i)
            UAC::Users()->GetItem(i)->DefaultUser = false;
    user->DefaultUser = cbDefaultUser->isChecked();
    for (int p = 0; p < UACPermCount; ++p)
        user->SetPerm(TUACPerm(p), cbPerm[p]->isChecked());
    if (QListWidgetItem* line = lbUsers->item(index))
        line->setText(user->Username);
    // The fields now show the stored state.
    cbSetPassword->setChecked(false);
    edPassword->clear();
}

void TUACManageFrm::AddClick()
{
    TUACUser* user = UAC::Users()->Add();
    user->Username = QStringLiteral("User") + QString::number(UAC::Users()->Count());
    {
        const QSignalBlocker blocker(lbUsers);
        lbUsers->addItem(user->Username);
    }
    SelectUser(UAC::Users()->Count() - 1);
}

void TUACManageFrm::DeleteClick()
{
    const QString caption = QStringLiteral("Delete User");
    const int index = lbUsers->currentRow();
    if (index == 0) {
        MyMessageBox(QStringLiteral("Can not delete admin user."), caption, MB_OK | MB_ICONERROR);
        return;
    }
    if (index < 0) {
        MyMessageBox(QStringLiteral("No user selected."), caption, MB_OK | MB_ICONERROR);
        return;
    }
    if (UAC::Users()->GetItem(index) == UAC::CurrentUser()) {
        MyMessageBox(QStringLiteral("Can not delete currently logged in user."), caption, MB_OK | MB_ICONERROR);
        return;
    }
    if (MyMessageBox(MsgStr(31), caption, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    FEditIndex = -1;
    UAC::Users()->Delete(index);
    {
        const QSignalBlocker blocker(lbUsers);
        delete lbUsers->takeItem(index);
        lbUsers->setCurrentRow(-1);
    }
    ShowUser(-1);
}

void TUACManageFrm::OKClick()
{
    StoreUser(FEditIndex);
    UAC::WriteUsers();
    if (SystemIni())
        SystemIni()->Save();
    accept();
}

void ShowUACManage()
{
    TUACManageFrm dialog;
    dialog.exec();
}
