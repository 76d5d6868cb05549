// "HTTP GET Request" window.
#include "settings_dialogs/frm_httprequest.h"

#include "settings_dialogs/frm_notificationwizard.h"
#include "settings_dialogs/frm_settings.h"
#include "settings_dialogs/sd_pickers.h"
#include "settings_dialogs/sd_widgets.h"

#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "platform/sys/sys_msgbox.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

// Edits one entry of the player's notification request list, either a web request or an e-mail
// address typed into the same field. The index given to the constructor picks the entry, and an
// invalid one means a new entry that is appended at OK. Each change of the text decides again
// whether it is an e-mail and adapts the check boxes. The wizard just fills in the form, so
// nothing reaches the list until StoreEntry accepts it.
bool IsEmailRequest(const QString& AUrl)
{
    return !AUrl.contains(QLatin1Char(':')) && AUrl.contains(QLatin1Char('@'));
}

TFrmHttpRequest::TFrmHttpRequest(int AIdx, QWidget* AParent) : QDialog(AParent), Idx(AIdx)
{
    using namespace sd;
    setObjectName(QStringLiteral("FrmHttpRequest"));
    setWindowTitle(QStringLiteral("HTTP GET Request"));
    edURL = Edit(this, "edURL");
    edURL->setMinimumWidth(420);
    lbEncoding = Label(this, "lbEncoding", QStringLiteral("Encoding:"));
    cbEncoding = Combo(this, "cbEncoding", {QStringLiteral("UTF-8"), QStringLiteral("ANSI")});
    lbMethod = Label(this, "lbMethod", QStringLiteral("Method:"));
    cbMethod = Combo(this, "cbMethod", {QStringLiteral("GET"), QStringLiteral("POST")});
    chPlayback = Check(this, "chPlayback", QStringLiteral("Playing track title"));
    chEmailMarker = Check(this, "chEmailMarker", QStringLiteral("E-mail: notifications only"));
    // This box is an indicator set by UrlChanged; the user cannot click it and StoreEntry does not
    // read it.
    chEmailMarker->setEnabled(false);
    chEmailMarker->hide();
    chServer = Check(this, "chServer", QStringLiteral("Server connect or disconnect"));
    chSilence = Check(this, "chSilence", QStringLiteral("Silence Detector"));
    chErrors = Check(this, "chErrors", QStringLiteral("Errors"));
    btHelp = Button(this, "btHelp", QStringLiteral("?"));
    btHelp->setFixedWidth(32);
    btWizard = Button(this, "btWizard", QStringLiteral("Configuration Wizard"));
    btOK = Button(this, "btOK", QStringLiteral("OK"));
    btOK->setDefault(true);
    btCancel = Button(this, "btCancel", QStringLiteral("Cancel"));

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(Label(this, "lbURL", QStringLiteral("URL or e-mail address:")));
    lay->addWidget(edURL);
    // The combos sit 6 px right of their labels.
    auto* combos = new QHBoxLayout;
    combos->setSpacing(6);
    combos->addWidget(lbEncoding);
    combos->addWidget(cbEncoding);
    combos->addSpacing(24);
    combos->addWidget(lbMethod);
    combos->addWidget(cbMethod);
    combos->addStretch();
    lay->addLayout(combos);
    auto* notify = new QGroupBox(QStringLiteral("Send"), this);
    notify->setObjectName(QStringLiteral("gbNotify"));
    auto* nl = new QGridLayout(notify);
    nl->addWidget(chPlayback, 0, 0);
    nl->addWidget(chEmailMarker, 0, 1);
    nl->addWidget(chServer, 1, 0);
    nl->addWidget(chSilence, 2, 0);
    nl->addWidget(chErrors, 3, 0);
    nl->setColumnStretch(1, 1);
    lay->addWidget(notify);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btHelp);
    buttons->addWidget(btWizard);
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    lay->addLayout(buttons);

    // Connected before LoadEntry runs, so text set by the program, there or from the wizard,
    // updates the boxes just as typing does.
    connect(edURL, &QLineEdit::textChanged, this, &TFrmHttpRequest::UrlChanged);
    connect(btWizard, &QPushButton::clicked, this, &TFrmHttpRequest::WizardClick);
    connect(btHelp, &QPushButton::clicked, this, &TFrmHttpRequest::HelpClick);
    connect(btOK, &QPushButton::clicked, this, [this] {
        // A refused store keeps the dialog open with the input intact.
        if (StoreEntry())
            accept();
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateForm(this, QStringLiteral("Settings.Captions"));
    ApplyAuxFont(this);
    LoadEntry();
}

void TFrmHttpRequest::LoadEntry()
{
    const TPlayerIni* ps = PlayerIni();
    const THTTPRequests* list = ps ? ps->GetHTTPReq() : nullptr;
    if (!list || Idx < 0 || Idx >= list->Count()) {
        // Settles on -1 for every kind of missing entry, so StoreEntry appends. Just the
        // playing-title notification is preset for a new entry.
        Idx = -1;
        chPlayback->setChecked(true);
        chServer->setChecked(false);
        chSilence->setChecked(false);
        chErrors->setChecked(false);
        // An explicit call is needed because textChanged is not emitted while the field stays
        // empty.
        UrlChanged();
        return;
    }
    const THTTPRequest* r = list->GetItem(Idx);
    edURL->setText(r->URL);
    // Exactly "POST" selects the second item; other stored text shows as GET.
    cbMethod->setCurrentIndex(r->RequestType == QLatin1String("POST") ? 1 : 0);
    // Keeps a stored number within the two items: 5 selects ANSI and -1 selects UTF-8.
    cbEncoding->setCurrentIndex(std::clamp(r->HttpEncoding, 0, 1));
    chPlayback->setChecked(r->NotifyPlayback);
    chServer->setChecked(r->NotifyServer);
    chSilence->setChecked(r->NotifySilence);
    chErrors->setChecked(r->NotifyErrors);
    UrlChanged();
}

void TFrmHttpRequest::UrlChanged()
{
    const bool email = IsEmailRequest(edURL->text());
    // Disabling leaves the check mark as it is, and StoreEntry still writes that state for an
    // e-mail entry.
    chPlayback->setEnabled(!email);
    chEmailMarker->setChecked(email);
    chEmailMarker->setVisible(email);
}

bool TFrmHttpRequest::StoreEntry()
{
    // Blanks alone count as empty. Trimming is for this test only; the text is stored as typed.
    if (edURL->text().trimmed().isEmpty()) {
        SettingsDialogHooks().MessageBox(QStringLiteral("URL or email is not specified!"), QStringLiteral("Error"),
                                         MB_OK | MB_ICONWARNING);
        return false;
    }
    TPlayerIni* ps = PlayerIni();
    // With no player settings there is nowhere to store, yet true is returned so that OK still
    // closes the dialog.
    if (!ps)
        return true;
    THTTPRequests* list = ps->GetHTTPReq();
    THTTPRequest* r;
    // A new entry is appended once; an existing one is changed in place.
    if (Idx < 0 || Idx >= list->Count()) {
        r = list->Add();
        // Remembers the new position, so a second call changes the same entry. With three entries
        // in the list, the new one gets index 3.
        Idx = list->Count() - 1;
    } else {
        r = list->GetItem(Idx);
    }
    r->URL = edURL->text();
    // The combo position itself is stored (0 for UTF-8, 1 for ANSI), so the order of the items
    // must not change.
    r->HttpEncoding = cbEncoding->currentIndex();
    r->RequestType = cbMethod->currentIndex() == 1 ? QStringLiteral("POST") : QStringLiteral("GET");
    r->NotifyPlayback = chPlayback->isChecked();
    r->NotifyServer = chServer->isChecked();
    r->NotifySilence = chSilence->isChecked();
    r->NotifyErrors = chErrors->isChecked();
    return true;
}

void TFrmHttpRequest::WizardClick()
{
    TNotificationWizardFrm w(this);
    // A cancelled wizard or an empty result leaves the form untouched.
    if (SettingsDialogHooks().ExecDialog(&w) != QDialog::Accepted || w.Url.isEmpty())
        return;
    // Replaces the whole form, not just the URL: index 0 in the two combos means UTF-8 and GET,
    // and the boxes return to the presets of a new entry. OK is still needed to store it.
    edURL->setText(w.Url);
    cbEncoding->setCurrentIndex(0);
    cbMethod->setCurrentIndex(0);
    chPlayback->setChecked(true);
    chServer->setChecked(false);
    chSilence->setChecked(false);
    chErrors->setChecked(false);
}

void TFrmHttpRequest::HelpClick()
{
    SettingsPickers().ShowHelp(QStringLiteral("::/http_request.htm"));
}
