// The request wizard.
#include "settings_dialogs/frm_notificationwizard.h"

#include "settings_dialogs/sd_widgets.h"

#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "foundation/sv_urlsecrets.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Asks for a service and its values and turns them into one request address. NextClick goes from
// the choice page to the chosen service's page, and from there builds the address, leaves it in
// Url and accepts. UpdateButtons fits the buttons to the page and the choice, so it has to run
// after every page change. The endpoints are one program-wide value that the address builders read
// at each call.
TWizardEndpoints DefaultEndpoints()
{
    return {QStringLiteral("https://%1/api/nowplaying").arg(QLatin1String(StationDirectoryHost)),
            QStringLiteral("https://relay.selvantro.net/microblog/status")};
}

// A value inside a query: "&", "#", "=" and the like cannot cut or add parameters.
QString Enc(const QString& AValue)
{
    // Letters, digits and "-._~" stay, and other characters become their UTF-8 bytes as "%XX":
    // "a&b" gives "a%26b". The result is plain ASCII, so fromLatin1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(AValue));
}

} // namespace

TWizardEndpoints& WizardEndpoints()
{
    // Made on the first call and returned by reference, so a change made through it holds for
    // every wizard until it is reset.
    static TWizardEndpoints e = DefaultEndpoints();
    return e;
}

void ResetWizardEndpoints()
{
    // Assigns into the same object, so a reference taken earlier stays valid and sees the
    // defaults.
    WizardEndpoints() = DefaultEndpoints();
}

TNotificationWizardFrm::TNotificationWizardFrm(QWidget* AParent) : QDialog(AParent)
{
    using namespace sd;
    setObjectName(QStringLiteral("NotificationWizardFrm"));
    setWindowTitle(QStringLiteral("Wizard"));
    Pages = new QStackedWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));

    // The three pages are made without a parent; the stack takes ownership when they are added
    // below.
    auto* p1 = new QWidget;
    p1->setObjectName(QStringLiteral("tsService"));
    auto* l1 = new QVBoxLayout(p1);
    l1->addWidget(Label(p1, "lbService", QStringLiteral("Send current song title")));
    rbStationDirectory = new QRadioButton(QStringLiteral("Station directory (now playing)"), p1);
    rbStationDirectory->setObjectName(QStringLiteral("rbStationDirectory"));
    rbMicroblog = new QRadioButton(QStringLiteral("Microblog post"), p1);
    rbMicroblog->setObjectName(QStringLiteral("rbMicroblog"));
    l1->addWidget(rbStationDirectory);
    l1->addWidget(rbMicroblog);
    l1->addStretch();

    auto* p2 = new QWidget;
    p2->setObjectName(QStringLiteral("tsStationDirectory"));
    auto* l2 = new QFormLayout(p2);
    edPartnerId = Edit(p2, "edPartnerId");
    edPartnerKey = Edit(p2, "edPartnerKey");
    edStationId = Edit(p2, "edStationId");
    l2->addRow(Label(p2, "lbPartnerId", QStringLiteral("Partner ID")), edPartnerId);
    l2->addRow(Label(p2, "lbPartnerKey", QStringLiteral("Partner Key")), edPartnerKey);
    l2->addRow(Label(p2, "lbStationId", QStringLiteral("Station ID")), edStationId);

    auto* p3 = new QWidget;
    p3->setObjectName(QStringLiteral("tsMicroblog"));
    auto* l3 = new QFormLayout(p3);
    edApiKey = Edit(p3, "edApiKey");
    edApiSecret = Edit(p3, "edApiSecret");
    edToken = Edit(p3, "edToken");
    edTokenSecret = Edit(p3, "edTokenSecret");
    edTweet = Edit(p3, "edTweet");
    // MicroblogUrl leaves "%" alone, so this default reaches the address as a macro.
    edTweet->setText(QStringLiteral("%casttitle"));
    l3->addRow(Label(p3, "lbApiKey", QStringLiteral("API Key")), edApiKey);
    l3->addRow(Label(p3, "lbApiSecret", QStringLiteral("API Secret")), edApiSecret);
    l3->addRow(Label(p3, "lbToken", QStringLiteral("Token")), edToken);
    l3->addRow(Label(p3, "lbTokenSecret", QStringLiteral("Token Secret")), edTokenSecret);
    l3->addRow(Label(p3, "lbTweet", QStringLiteral("Tweet text")), edTweet);

    // The order of adding fixes the indexes that NextClick switches on: 0 is the choice, 1 the
    // station directory, 2 the microblog.
    Pages->addWidget(p1);
    Pages->addWidget(p2);
    Pages->addWidget(p3);

    btPrev = Button(this, "btPrev", QStringLiteral("< Prev"));
    btNext = Button(this, "btNext", QStringLiteral("Next >"));
    btNext->setDefault(true);
    btCancel = Button(this, "btCancel", QStringLiteral("Cancel"));
    // Carries the translated caption that "Next >" takes on a service's page.
    lbFinish = Label(this, "lbFinish", QStringLiteral("Finish"));
    lbFinish->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btPrev);
    buttons->addWidget(btNext);
    buttons->addSpacing(12);
    buttons->addWidget(btCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(Pages, 1);
    lay->addLayout(buttons);

    // Changing the choice fires toggled twice, for the button going off and the one going on.
    // UpdateButtons only reads the present state, so the second run does no harm.
    connect(rbStationDirectory, &QRadioButton::toggled, this, &TNotificationWizardFrm::UpdateButtons);
    connect(rbMicroblog, &QRadioButton::toggled, this, &TNotificationWizardFrm::UpdateButtons);
    connect(btNext, &QPushButton::clicked, this, &TNotificationWizardFrm::NextClick);
    connect(btPrev, &QPushButton::clicked, this, &TNotificationWizardFrm::PrevClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateForm(this, QStringLiteral("NotificationWizard.Captions"));
    ApplyAuxFont(this);
    // Read after translation, because UpdateButtons puts this text back whenever the first page
    // returns.
    FNextText = btNext->text();
    resize(440, 260);
    // Neither service is ticked at the start, so this first call disables "Next >".
    UpdateButtons();
}

int TNotificationWizardFrm::PageIndex() const
{
    return Pages->currentIndex();
}

void TNotificationWizardFrm::UpdateButtons()
{
    const bool first = Pages->currentIndex() == 0;
    btPrev->setEnabled(!first);
    // On a service's page the button is enabled whatever the boxes hold; an empty box gives a
    // parameter with an empty value.
    btNext->setEnabled(!first || rbStationDirectory->isChecked() || rbMicroblog->isChecked());
    btNext->setText(first ? FNextText : lbFinish->text());
}

void TNotificationWizardFrm::NextClick()
{
    switch (Pages->currentIndex()) {
    case 0:
        // With neither service ticked the page stays as it is.
        if (rbStationDirectory->isChecked())
            Pages->setCurrentIndex(1);
        else if (rbMicroblog->isChecked())
            Pages->setCurrentIndex(2);
        UpdateButtons();
        break;
    case 1:
        // Url is set before accept(), so it is ready when exec() returns to the caller.
        Url = StationDirectoryUrl();
        accept();
        break;
    case 2:
        Url = MicroblogUrl();
        accept();
        break;
    }
}

void TNotificationWizardFrm::PrevClick()
{
    // Both service pages follow the choice page, so going back means page 0 and not "one less":
    // from page 2 that would be the other service's page. The ticks and typed values stay.
    Pages->setCurrentIndex(0);
    UpdateButtons();
}

QString TNotificationWizardFrm::StationDirectoryUrl() const
{
    // One arg() call with all three values fills the markers in a single pass. Chained calls would
    // search the values already put in, where an encoded "&" ("%26") looks like a marker.
    return WizardEndpoints().StationDirectory +
           QStringLiteral("?partnerId=%1&partnerKey=%2&id=%3")
               .arg(Enc(edPartnerId->text()), Enc(edPartnerKey->text()), Enc(edStationId->text())) +
           QStringLiteral("&artist=%artist&title=%title");
}

QString TNotificationWizardFrm::MicroblogUrl() const
{
    // The tweet text keeps its macros: only its blanks are encoded.
    QString tweet = edTweet->text();
    // "Now: %casttitle" becomes "Now:%20%casttitle"; Enc would turn the macro's own "%" into
    // "%25".
    tweet.replace(QLatin1Char(' '), QStringLiteral("%20"));
    // The tweet is added after arg() has run, so a "%1" typed in it is not taken for a marker.
    return WizardEndpoints().Microblog +
           QStringLiteral("?apikey=%1&apisecret=%2&token=%3&tokensecret=%4")
               .arg(Enc(edApiKey->text()), Enc(edApiSecret->text()), Enc(edToken->text()), Enc(edTokenSecret->text())) +
           QStringLiteral("&status=") + tweet;
}
