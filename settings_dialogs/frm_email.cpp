// "SMTP settings" window with its test mail.
#include "settings_dialogs/frm_email.h"

#include "settings_dialogs/frm_settings.h"
#include "settings_dialogs/sd_pickers.h"
#include "settings_dialogs/sd_widgets.h"

#include "foundation/com_playerini.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_services.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QVBoxLayout>
#include <thread>

// Edits the SMTP account kept in the player settings and sends a test mail from a detached worker
// thread. Fields are filled from the settings at the end of construction and written back at OK
// and before a test mail. A test runs in stages: the main thread asks for the address, stores the
// fields and prepares a job, the worker runs it, and the result is queued back to the main thread
// for a message box. The static atomic counter below is shared by the main thread and the workers,
// so it outlives any one window.
std::atomic<int> TEmailSettingsFrm::FRunning{0};

// The count drops after a worker has queued its result, so 0 means the results are handed over,
// not that their message boxes have been shown.
int TEmailSettingsFrm::TestMailsRunning()
{
    return FRunning.load();
}

TEmailSettingsFrm::TEmailSettingsFrm(QWidget* AParent) : QDialog(AParent)
{
    using namespace sd;
    setObjectName(QStringLiteral("EmailSettingsFrm"));
    setWindowTitle(QStringLiteral("SMTP settings"));
    edHost = Edit(this, "edHost");
    sePort = new QSpinBox(this);
    sePort->setObjectName(QStringLiteral("sePort"));
    sePort->setRange(1, 65535);
    edUser = Edit(this, "edUser");
    edPassword = Edit(this, "edPassword", true);
    chUseTLS = Check(this, "chUseTLS", QStringLiteral("Use SSL/TLS"));
    edSubject = Edit(this, "edSubject");
    edFrom = Edit(this, "edFrom");
    btTest = Button(this, "btTest", QStringLiteral("Test E-mail"));
    btOK = Button(this, "btOK", QStringLiteral("OK"));
    btOK->setDefault(true);
    btCancel = Button(this, "btCancel", QStringLiteral("Cancel"));
    auto* form = new QFormLayout;
    form->addRow(Label(this, "lbHost", QStringLiteral("SMTP server:")), edHost);
    auto* port = new QHBoxLayout;
    port->addWidget(sePort);
    port->addSpacing(24);
    port->addWidget(chUseTLS);
    port->addStretch();
    form->addRow(Label(this, "lbPort", QStringLiteral("Port:")), port);
    form->addRow(Label(this, "lbUser", QStringLiteral("User name:")), edUser);
    form->addRow(Label(this, "lbPassword", QStringLiteral("Password:")), edPassword);
    form->addRow(Label(this, "lbFrom", QStringLiteral("From:")), edFrom);
    form->addRow(Label(this, "lbSubject", QStringLiteral("Subject:")), edSubject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btTest);
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addLayout(buttons);
    connect(chUseTLS, &QCheckBox::clicked, this, &TEmailSettingsFrm::UseTlsClick);
    connect(btTest, &QPushButton::clicked, this, &TEmailSettingsFrm::TestClick);
    // OK stores before it closes; Cancel goes straight to reject and writes nothing.
    connect(btOK, &QPushButton::clicked, this, [this] {
        StoreSettings();
        accept();
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateForm(this, QStringLiteral("Email.Captions"));
    ApplyAuxFont(this);
    resize(420, sizeHint().height());
    // Must come last: the widget pointers have no initial value, so each field has to exist before
    // it is filled.
    LoadSettings();
}

void TEmailSettingsFrm::LoadSettings()
{
    const TPlayerIni* ps = PlayerIni();
    if (!ps)
        return;
    edHost->setText(ps->EmailHost);
    edUser->setText(ps->EmailUser);
    edPassword->setText(ps->EmailPassword);
    // The spin box clamps to its range 1..65535, so a stored 0 shows as 1 and is written back as 1
    // at the next store.
    sePort->setValue(ps->EmailPort);
    chUseTLS->setChecked(ps->EmailUseTLS);
    edSubject->setText(ps->EmailSubject);
    edFrom->setText(ps->EmailFrom);
}

void TEmailSettingsFrm::StoreSettings()
{
    TPlayerIni* ps = PlayerIni();
    if (!ps)
        return;
    ps->EmailHost = edHost->text();
    ps->EmailUser = edUser->text();
    ps->EmailPassword = edPassword->text();
    ps->EmailPort = sePort->value();
    ps->EmailUseTLS = chUseTLS->isChecked();
    ps->EmailSubject = edSubject->text();
    ps->EmailFrom = edFrom->text();
}

// Swaps the port only between the two usual values: 25 becomes 465 when TLS is switched on, 465
// becomes 25 when it is switched off, and a port such as 587 stays. It hangs on clicked, which
// setChecked does not emit, so LoadSettings can show port 25 with TLS on without changing it.
void TEmailSettingsFrm::UseTlsClick(bool AChecked)
{
    if (sePort->value() == 25 && AChecked)
        sePort->setValue(465);
    else if (sePort->value() == 465 && !AChecked)
        sePort->setValue(25);
}

void TEmailSettingsFrm::TestClick()
{
    // The query works on a copy, so cancelling it leaves the remembered address as it was.
    QString to = TestMail;
    if (!SettingsPickers().InputQuery(QStringLiteral("Test Email"), QStringLiteral("Send test e-mail to:"), to, this))
        return;
    // PrepareEmail is given just the recipient and the subject, so the typed account goes to the
    // settings first. These values stay there even if the window is then cancelled.
    StoreSettings();
    TestMail = to;
    TRemoteServices* rs = RemoteServices();
    std::function<QString()> job = rs ? rs->PrepareEmail(to, QStringLiteral("Test E-mail")) : nullptr;
    if (!job)
        job = [] { return QStringLiteral("No e-mail client in this program."); };
    // Counted before the thread starts; counting inside the worker would let a caller read 0 right
    // after the click.
    ++FRunning;
    // The result box comes whenever the mail ends, also after this window has gone: the
    // worker holds only values.
    std::thread([job = std::move(job), to] {
        QString error;
        // An exception leaving a thread function would end the program, so it is turned into error
        // text here.
        try {
            error = job();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // Widgets belong to the main thread, so the box is shown there. The two-argument arg fills
        // both places in one pass, so a "%1" inside the address or the error is left alone.
        QueueToMainThread([error, to] {
            if (error.isEmpty())
                SettingsDialogHooks().MessageBox(QStringLiteral("Email sent successfully!"), QStringLiteral("Test"),
                                                 MB_OK | MB_ICONINFORMATION);
            else
                SettingsDialogHooks().MessageBox(QStringLiteral("Error sending email to \"%1\": %2").arg(to, error),
                                                 QStringLiteral("Test"), MB_OK | MB_ICONERROR);
        });
        --FRunning;
    }).detach();
}
