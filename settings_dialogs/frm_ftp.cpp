// "FTP Settings" window.
#include "settings_dialogs/frm_ftp.h"

#include "settings_dialogs/sd_widgets.h"

#include "foundation/com_playerini.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

// Edits the FTP account, folder and transfer mode held in the player settings. The constructor
// builds the form, wires the buttons and then loads the fields, and OK copies them back before
// closing. The port is typed as free text, so it is turned into a valid number on the way back to
// the settings.
TFtpSettingsFrm::TFtpSettingsFrm(QWidget* AParent) : QDialog(AParent)
{
    using namespace sd;
    setObjectName(QStringLiteral("FtpSettingsFrm"));
    setWindowTitle(QStringLiteral("FTP Settings"));
    edServer = Edit(this, "edFTPServer");
    edUser = Edit(this, "edFTPUser");
    edPassword = Edit(this, "edFTPPassword", true);
    edPort = Edit(this, "edFTPPort");
    edPort->setMaximumWidth(80);
    chPassive = Check(this, "chFTPPasv", QStringLiteral("Passive mode"));
    edDir = Edit(this, "edFTPDir");
    btOK = Button(this, "btFTPOK", QStringLiteral("OK"));
    btOK->setDefault(true);
    btCancel = Button(this, "btFTPCancel", QStringLiteral("Cancel"));
    auto* form = new QFormLayout;
    form->addRow(Label(this, "lbFTPServer", QStringLiteral("Server:")), edServer);
    form->addRow(Label(this, "lbFTPPort", QStringLiteral("Port:")), edPort);
    form->addRow(Label(this, "lbFTPUser", QStringLiteral("User:")), edUser);
    form->addRow(Label(this, "lbFTPPassword", QStringLiteral("Password:")), edPassword);
    form->addRow(Label(this, "lbFTPDir", QStringLiteral("Folder:")), edDir);
    form->addRow(QString(), chPassive);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addLayout(buttons);
    // Storing comes before accept, so code that reacts to the dialog's end already finds the new
    // values. Cancel skips the store.
    connect(btOK, &QPushButton::clicked, this, [this] {
        StoreSettings();
        accept();
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateForm(this, QStringLiteral("Settings.Captions"));
    ApplyAuxFont(this);
    resize(380, sizeHint().height());
    // Runs after the fields are created, since it writes to them through pointers that have no
    // initial value.
    LoadSettings();
}

int TFtpSettingsFrm::PortOf(const QString& AText)
{
    bool ok = false;
    const int port = AText.trimmed().toInt(&ok);
    // Text that is not a number, is empty or is out of range gives 21: "2121" gives 2121, while
    // "70000", "0" and "abc" all give 21. toInt reports failure through ok, which is tested first.
    return ok && port >= 1 && port <= 65535 ? port : 21;
}

void TFtpSettingsFrm::LoadSettings()
{
    const TPlayerIni* ps = PlayerIni();
    // Without player settings the fields keep their present contents.
    if (!ps)
        return;
    edServer->setText(ps->sFTPServer);
    edUser->setText(ps->sFTPUser);
    edPassword->setText(ps->sFTPPassword);
    // The stored number is shown unchecked; a stored 0 appears as "0" and becomes 21 at the next
    // store.
    edPort->setText(QString::number(ps->iFTPPort));
    chPassive->setChecked(ps->bFTPPasv);
    edDir->setText(ps->sFTPDir);
}

void TFtpSettingsFrm::StoreSettings()
{
    TPlayerIni* ps = PlayerIni();
    if (!ps)
        return;
    ps->sFTPServer = edServer->text();
    ps->sFTPUser = edUser->text();
    ps->sFTPPassword = edPassword->text();
    // The corrected port goes to the settings and not to the field, so the user sees it when the
    // window is next opened.
    ps->iFTPPort = PortOf(edPort->text());
    ps->bFTPPasv = chPassive->isChecked();
    ps->sFTPDir = edDir->text();
}
