// "MySQL" window with its connection test.
#include "settings_dialogs/frm_mysql.h"

#include "settings_dialogs/frm_settings.h"
#include "settings_dialogs/sd_widgets.h"

#include "foundation/com_systemini.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "library/db_sqlite_tracks.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <thread>

// Edits the four connection values of the system settings and tries them against the server on
// request. The constructor fills the boxes through LoadSettings; only OK writes them back, into
// the settings object in memory. TestClick hands the typed values to a detached thread, whose
// answer returns to TestDone on the main thread. FRunning is shared by all these windows and
// counts the threads still at work.
std::atomic<int> TMySqlSettingsFrm::FRunning{0};

int TMySqlSettingsFrm::TestsRunning()
{
    // Atomic, because the main thread raises the count and the workers lower it.
    return FRunning.load();
}

TMySqlSettingsFrm::TMySqlSettingsFrm(QWidget* AParent) : QDialog(AParent)
{
    using namespace sd;
    setObjectName(QStringLiteral("MySqlSettingsFrm"));
    setWindowTitle(QStringLiteral("MySQL"));
    SetFormFontDefault(this);
    edHost = Edit(this, "edMySqlHost");
    edUser = Edit(this, "edMySqlUser");
    edPass = Edit(this, "edMySqlPass", true);
    edDatabase = Edit(this, "edMySqlDatabase");
    btTest = Button(this, "btMySqlTest", QStringLiteral("Test"));
    btOK = Button(this, "btMySqlOK", QStringLiteral("OK"));
    btOK->setDefault(true);
    btCancel = Button(this, "btMySqlCancel", QStringLiteral("Cancel"));
    auto* form = new QFormLayout;
    form->addRow(Label(this, "lbMySqlHost", QStringLiteral("Host:")), edHost);
    form->addRow(Label(this, "lbMySqlUser", QStringLiteral("User:")), edUser);
    form->addRow(Label(this, "lbMySqlPass", QStringLiteral("Password:")), edPass);
    form->addRow(Label(this, "lbMySqlDatabase", QStringLiteral("Database:")), edDatabase);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btTest);
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addLayout(buttons);
    connect(btTest, &QPushButton::clicked, this, &TMySqlSettingsFrm::TestClick);
    connect(btOK, &QPushButton::clicked, this, [this] {
        StoreSettings();
        accept();
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateForm(this, QStringLiteral("MySQL.Captions"));
    // The height is taken after translation, as the translated captions count in the size hint.
    resize(360, sizeHint().height());
    LoadSettings();
}

TMySqlSettingsFrm::~TMySqlSettingsFrm()
{
    // Revoked while the boxes and buttons still exist, so a late answer meets a dead token instead
    // of a window being taken apart.
    FGuard.Revoke();
}

void TMySqlSettingsFrm::LoadSettings()
{
    const TSystemIni* sys = SystemIni();
    // Without system settings the boxes stay empty, and StoreSettings likewise writes nothing.
    if (!sys)
        return;
    edHost->setText(sys->MySqlHost);
    edUser->setText(sys->MySqlUser);
    edPass->setText(sys->MySqlPass);
    edDatabase->setText(sys->MySqlDatabase);
}

void TMySqlSettingsFrm::StoreSettings()
{
    TSystemIni* sys = SystemIni();
    if (!sys)
        return;
    sys->MySqlHost = edHost->text();
    sys->MySqlUser = edUser->text();
    sys->MySqlPass = edPass->text();
    sys->MySqlDatabase = edDatabase->text();
}

void TMySqlSettingsFrm::TestClick()
{
    // The disabled button doubles as the "test running" flag, so a direct call cannot start a
    // second test either.
    if (!btTest->isEnabled())
        return;
    btTest->setEnabled(false);
    // Counted before the thread starts; otherwise TestsRunning() could miss a test whose thread
    // has not run its first line yet.
    ++FRunning;
    // The typed values, not the stored ones; a frozen server must not stall the window. Not
    // joined: the answer reaches the window bound to its guard. The worker gets copies of its
    // own, so that no text it frees is shared with the fields it was typed in.
    const auto own = [](const QLineEdit* AEdit) {
        // A plain QString copy would share the buffer by reference count; building from pointer
        // and length allocates a new one.
        const QString text = AEdit->text();
        return QString(text.constData(), text.size());
    };
    // The captures are filled here on the main thread, so the worker never reads a widget; it only
    // passes "this" on to the queued call.
    std::thread([token = TLifetimeToken(FGuard), this, host = own(edHost), user = own(edUser), pass = own(edPass),
                 db = own(edDatabase)] {
        QString err;
        bool ok = false;
        try {
            ok = TdmSQLiteTracks::TestConnect(host, user, pass, db, err);
        } catch (const std::exception& e) {
            // An exception leaving a thread's function would end the program. Its text becomes the
            // error instead, and ok is still false.
            err = QString::fromUtf8(e.what());
        }
        QueueToMainThread(token, [this, ok, err] { TestDone(ok, err); });
        // Lowered after the answer is queued, so when the count reaches 0 these workers have
        // nothing left to post.
        --FRunning;
    }).detach();
}

void TMySqlSettingsFrm::TestDone(bool AOk, const QString& AError)
{
    btTest->setEnabled(true);
    if (FClosed)
        return; // the window was closed while the test ran
    if (AOk)
        SettingsDialogHooks().MessageBox(QStringLiteral("Connection successful."), QStringLiteral("MySQL"),
                                         MB_OK | MB_ICONINFORMATION);
    else
        SettingsDialogHooks().MessageBox(QStringLiteral("Error: ") + AError, QStringLiteral("MySQL"),
                                         MB_OK | MB_ICONERROR);
}

void TMySqlSettingsFrm::done(int AResult)
{
    // Set before the base class hides the window: an answer that comes later enables the button
    // again but shows no box.
    FClosed = true;
    QDialog::done(AResult);
}
