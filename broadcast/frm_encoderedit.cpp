// The encoder editor.
#include "broadcast/frm_encoderedit.h"

#include "broadcast/frm_encoderwizard.h"
#include "broadcast/sv_broadcast.h"
#include "foundation/com_broadcast.h"
#include "foundation/qv_formrows.h"
#include "foundation/qv_named.h"
#include "foundation/qv_okcancel.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "platform/sys/sys_msgbox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Edits one broadcast output on four tabs. The constructor builds the controls, connects them and
// calls FormShow, which copies the output at Opener.Idx into them; ApplyOK copies them back,
// adding an output if the index names none. Control handlers keep dependent controls in step and
// set EncoderChanged, which decides whether OK offers to start the output again; FFilling keeps
// the initial fill from counting as a change. Format numbers differ between box and settings,
// because the WMA entry is in the box only while the server text calls for it.
constexpr int kBuiltInFormats = 6; // MP3, OGG, AAC, AAC+, FLAC, OPUS
// Serves both as the prefix of a server text that selects this format and as the caption by which
// WmaPosition finds the entry in the box.
const QString kWma = QStringLiteral("WMA");

QLineEdit* Edit(const char* AName, QWidget* AParent)
{
    return NewNamed<QLineEdit>(QString::fromLatin1(AName), AParent);
}

// The box shows the password of the edit while it is checked; the edit starts hidden.
void ShowsPassword(QCheckBox* ABox, QLineEdit* AEdit)
{
    AEdit->setEchoMode(QLineEdit::Password);
    // The edit is the context object, so the connection ends when the edit is destroyed.
    QObject::connect(ABox, &QCheckBox::toggled, AEdit,
                     [AEdit](bool on) { AEdit->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
}

} // namespace

// Default values are set before the signals are connected, so no handler runs while some controls
// do not exist yet. The defaults chosen here are what a new output starts with, because FormShow
// changes them only for an existing one.
TEncoderEditFrm::TEncoderEditFrm(const TEncoderEditOpener& AOpener, QWidget* parent)
    : QDialog(parent), Opener(AOpener)
{
    using namespace formrows;
    using F = TEncoderEditFrm;
    setObjectName(QStringLiteral("EncoderEditFrm"));
    setWindowTitle(QStringLiteral("Encoder"));
    auto* layout = new QVBoxLayout(this);
    PageControl = NewNamed<QTabWidget>(QStringLiteral("PageControl"), this);
    layout->addWidget(PageControl);

    // ---- Connection
    auto* conn = NewNamed<QWidget>(QStringLiteral("tsConnection"), PageControl);
    auto* cf = new QGridLayout(conn);
    MakeRow(*this, conn, cf, 0, {Label("lbServer", "Server:"), Ctl<&F::ed_server>("ed_server", {}, {}, 2)});
    ed_server->setMinimumWidth(280);
    MakeRow(*this, conn, cf, 1,
            {Ctl<&F::lbPassword>("lbPassword", "Password:"), Ctl<&F::ed_Password>("ed_Password"),
             Ctl<&F::chShowPassword>("chShowPassword", "show")});
    ShowsPassword(chShowPassword, ed_Password);
    MakeRow(*this, conn, cf, 2, {Space(), Ctl<&F::chk_public>("chk_public", "Public (directory)", {}, 2)});
    MakeRow(*this, conn, cf, 3, {Label("lbFormat", "Encoder type:"), Ctl<&F::cbFormat>("cbFormat")});
    // The order is part of the stored data: these positions, 0 to 5, are written to iFormat as
    // they are, and FormatChanged knows FLAC by position 4. FormShow appends the custom encoders
    // behind them.
    cbFormat->addItems({QStringLiteral("MP3"), QStringLiteral("OGG"), QStringLiteral("AAC"), QStringLiteral("AAC+"),
                        QStringLiteral("FLAC"), QStringLiteral("OPUS")});
    MakeRow(*this, conn, cf, 4, {Ctl<&F::lbBitrate>("lbBitrate", "Bitrate (kbps)"), Ctl<&F::cb_Bitrate>("cb_Bitrate")});
    // Bitrates and sample rates are stored as numbers and looked up by their text, so entries can
    // be inserted here without changing the meaning of saved settings.
    for (int b : {8, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 72, 80, 88, 96, 112, 128, 144, 160, 192, 224, 256, 320})
        cb_Bitrate->addItem(QString::number(b));
    cb_Bitrate->setCurrentText(QStringLiteral("128"));
    MakeRow(*this, conn, cf, 5, {Label("lbSampleFreq", "Sample rate:"), Ctl<&F::cbSampleFreq>("cbSampleFreq")});
    for (int r : {11025, 22050, 32000, 44100, 48000, 88200, 96000, 192000})
        cbSampleFreq->addItem(QString::number(r));
    cbSampleFreq->setCurrentText(QStringLiteral("44100"));
    MakeRow(*this, conn, cf, 6, {Label("lbChans", "Channels:"), Ctl<&F::cbChans>("cbChans")});
    // The position plus one is the channel count that ApplyOK stores.
    cbChans->addItems({QStringLiteral("mono"), QStringLiteral("stereo")});
    cbChans->setCurrentIndex(1);
    MakeRow(*this, conn, cf, 7, {Label("lbDisplayName", "Encoder display name (optional):", 3)});
    MakeRow(*this, conn, cf, 8, {Ctl<&F::edDisplayName>("edDisplayName", {}, {}, 3)});
    MakeRow(*this, conn, Line(cf, 9, 3),
            {Label("lbReconnect", "Auto reconnect:"), Ctl<&F::udReconnect>("udReconnect"), Label("lbSec", "sec"),
             Space(0), Ctl<&F::btWizard>("btWizard", "Configuration Wizard")});
    // Seconds in the box, milliseconds in the settings.
    udReconnect->setRange(1, 300);
    udReconnect->setValue(10);
    cf->setRowStretch(10, 1);
    cf->setColumnStretch(1, 1);
    PageControl->addTab(conn, QStringLiteral("Connection"));

    // ---- Station Info: the override box heads the page and follows the edits in the tab order.
    auto* info = NewNamed<QWidget>(QStringLiteral("tsStationInfo"), PageControl);
    auto* inf = new QFormLayout(info);
    // Each entry makes one label and edit row, in this order, and the member pointer says which
    // field receives the edit. A new entry also has to be added to FormShow, ApplyOK and the list
    // of edits connected to the change handler.
    static const struct
    {
        const char* LabelName;
        const char* Caption;
        const char* Name;
        QLineEdit* F::*Member;
    } infoRows[] = {
        {"lbTitle", "Name:", "ed_title", &F::ed_title},
        {"lbUrl", "URL:", "ed_url", &F::ed_url},
        {"lbDesc", "Description:", "ed_desc", &F::ed_desc},
        {"lbGenre", "Genre:", "ed_genre", &F::ed_genre},
        {"lbICQ", "ICQ", "ed_ICQ", &F::ed_ICQ},
        {"lbAIM", "AIM", "ed_AIM", &F::ed_AIM},
        {"lbIRC", "IRC", "ed_IRC", &F::ed_IRC},
    };
    for (const auto& r : infoRows) {
        this->*r.Member = Edit(r.Name, info);
        inf->addRow(NewNamed<QLabel>(QString::fromLatin1(r.LabelName), QString::fromLatin1(r.Caption), info),
                    this->*r.Member);
    }
    // Qt's default tab order follows creation order, so the box is created after the edits and
    // only then inserted as row 0.
    chOverrideInfo =
        NewNamed<QCheckBox>(QStringLiteral("chOverrideInfo"), QStringLiteral("Override global station info"), info);
    inf->insertRow(0, chOverrideInfo);
    PageControl->addTab(info, QStringLiteral("Station Info"));

    // ---- Metadata
    auto* meta = NewNamed<QWidget>(QStringLiteral("tsMetadata"), PageControl);
    auto* mf = new QGridLayout(meta);
    MakeRow(*this, meta, mf, 0, {Label("lbMetaEnc", "Metadata encoding"), Ctl<&F::cbMetaEnc>("cbMetaEnc")});
    // The position is stored as iEncoding, so the order has to stay.
    cbMetaEnc->addItems({QStringLiteral("Auto"), QStringLiteral("ANSI"), QStringLiteral("UTF-8")});
    MakeRow(*this, meta, mf, 1,
            {Ctl<&F::chDoNotSendMetadata>("chDoNotSendMetadata", "Do not send metadata to this encoder", {}, 3)});
    MakeRow(*this, meta, mf, 2,
            {Ctl<&F::chCustomTitleFormat>("chCustomTitleFormat", "Use custom title format", {}, 3)});
    MakeRow(*this, meta, mf, 3,
            {Ctl<&F::edCustomTitleFormat>("edCustomTitleFormat", "%artist - %title", {}, 2),
             Ctl<&F::btTitleHelp>("btTitleHelp", "?")});
    btTitleHelp->setFixedWidth(btTitleHelp->fontMetrics().horizontalAdvance(QStringLiteral("??")) + 16);
    mf->setRowStretch(4, 1);
    mf->setColumnStretch(1, 1);
    PageControl->addTab(meta, QStringLiteral("Metadata"));

    // ---- Statistics
    auto* stats = NewNamed<QWidget>(QStringLiteral("tsStatistics"), PageControl);
    auto* sf = new QGridLayout(stats);
    MakeRow(*this, stats, sf, 0,
            {Ctl<&F::rbStatsFromServer>("rbStatsFromServer", "Get statistics from the broadcasting server", {}, 3)});
    MakeRow(*this, stats, sf, 1,
            {Ctl<&F::rbStatsFromRelay>("rbStatsFromRelay", "Specify the server to get the statistics from", {}, 3)});
    rbStatsFromServer->setChecked(true);
    MakeRow(*this, stats, sf, 2,
            {Ctl<&F::lbRelayServerType>("lbRelayServerType", "Server type"),
             Ctl<&F::cbRelayServerType>("cbRelayServerType")});
    // The position is stored as iRelayType, and RelayTypeChanged takes 1 as Icecast.
    cbRelayServerType->addItems({QStringLiteral("Shoutcast"), QStringLiteral("Icecast")});
    MakeRow(*this, stats, sf, 3,
            {Ctl<&F::lbRelayServerAddress>("lbRelayServerAddress", "Server address"),
             Ctl<&F::edRelayServerAddress>("edRelayServerAddress", {}, {}, 2)});
    MakeRow(*this, stats, sf, 4, {Ctl<&F::lbRelayPort>("lbRelayPort", "Port"), Ctl<&F::edRelayPort>("edRelayPort")});
    MakeRow(*this, stats, sf, 5,
            {Ctl<&F::lbRelayMount>("lbRelayMount", "Stream ID"), Ctl<&F::edRelayMount>("edRelayMount", {}, {}, 2)});
    MakeRow(*this, stats, sf, 6,
            {Ctl<&F::lbAdminPass>("lbAdminPass", "Password"), Ctl<&F::ed_adminpass>("ed_adminpass"),
             Ctl<&F::chShowAdminPass>("chShowAdminPass", "show")});
    ShowsPassword(chShowAdminPass, ed_adminpass);
    sf->setRowStretch(7, 1);
    sf->setColumnStretch(1, 1);
    PageControl->addTab(stats, QStringLiteral("Statistics"));

    layout->addLayout(NewOkCancelRow(this, btOK, btCancel));

    // Edits that change what the running encoder does.
    auto changed = [this] {
        if (!FFilling)
            EncoderChanged = true;
    };
    // textEdited reports typing only, not setText.
    for (QLineEdit* e : {ed_Password, ed_title, ed_url, ed_desc, ed_genre, ed_ICQ, ed_AIM, ed_IRC})
        connect(e, &QLineEdit::textEdited, this, changed);
    for (QCheckBox* c : {chk_public, chOverrideInfo})
        connect(c, &QCheckBox::toggled, this, changed);
    for (QComboBox* c : {cb_Bitrate, cbSampleFreq, cbChans, cbMetaEnc})
        connect(c, &QComboBox::currentIndexChanged, this, changed);
    // textChanged, unlike textEdited, also fires when code sets the server, so the WMA entry
    // follows that too.
    connect(ed_server, &QLineEdit::textChanged, this, [this] { ServerChanged(); });
    connect(cbFormat, &QComboBox::currentIndexChanged, this, [this] { FormatChanged(); });
    // One of the two buttons is enough to watch, since choosing either one toggles this one.
    connect(rbStatsFromRelay, &QRadioButton::toggled, this, [this] { StatsChoiceChanged(); });
    connect(cbRelayServerType, &QComboBox::currentIndexChanged, this, [this] { RelayTypeChanged(); });
    connect(btTitleHelp, &QPushButton::clicked, this,
            [this] { ShowHelpFile(Opener.HelpFilePath + QStringLiteral("::/title-format-variables.htm")); });
    // Opener is the form's own copy, so filling in the default wizard does not alter the caller's
    // object.
    if (!Opener.OpenWizard)
        Opener.OpenWizard = ShowEncoderWizard;
    connect(btWizard, &QPushButton::clicked, this, [this] {
        if (Opener.OpenWizard)
            Opener.OpenWizard(this);
    });
    // The values are stored, and a possible question answered, while the dialog is still open.
    connect(btOK, &QPushButton::clicked, this, [this] {
        ApplyOK();
        accept();
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it needs the controls and the connections, and it runs before the first
    // show, so InitFunction finds the controls filled.
    FormShow();
}

void TEncoderEditFrm::showEvent(QShowEvent* event)
{
    if (!FShown) {
        FShown = true;
        if (!Opener.LangFilePath.isEmpty())
            TranslateComponents(this, Opener.LangFilePath, Opener.LangFileSect, false, QStringLiteral("Caption"));
        if (Opener.InitFunction)
            Opener.InitFunction(this);
        // Has to follow the translation and InitFunction, so that this label takes the final
        // wording of the other password label.
        lbAdminPass->setText(lbPassword->text());
    }
    QDialog::showEvent(event);
}

// Gives -1 while the entry is absent. The position is searched for because it depends on the
// custom encoders: with two of them the entry is at 8.
int TEncoderEditFrm::WmaPosition() const
{
    return cbFormat->findText(kWma, Qt::MatchExactly);
}

// The settings reserve number 6 for WMA, which has no fixed place in the box, so custom encoders
// sit one lower there: 3 stays 3, 7 becomes 6 and 8 becomes 7. WMA itself is found with
// WmaPosition.
int TEncoderEditFrm::StoredFormatPosition(int AFormat) const
{
    return AFormat > 6 ? AFormat - 1 : AFormat;
}

void TEncoderEditFrm::FormShow()
{
    FFilling = true;
    TBroadcastSettings* s = Opener.BroadcastSettings;
    {
        TBroadcastLock lock;
        // The names have to be in the box before a stored custom format can be selected; the first
        // one lands at position 6.
        for (int i = 0; s && i < s->CustomEncoders->Count(); ++i)
            cbFormat->addItem(s->CustomEncoders->GetItem(i)->Name);
        // Null without settings or when Idx names no output; the controls then keep the
        // constructor's defaults.
        const TBroadcastOutput* o =
            s && Opener.Idx >= 0 && Opener.Idx < s->BOutputs->Count() ? s->BOutputs->GetItem(Opener.Idx) : nullptr;
        if (o) {
            ed_server->setText(o->sServer);
            ed_Password->setText(o->sPassword);
            chk_public->setChecked(o->bPublic);
            // For WMA the server text decides, not the stored number, since its entry has to be
            // added first.
            if (o->sServer.startsWith(kWma))
                ServerChanged();
            else
                cbFormat->setCurrentIndex(StoredFormatPosition(o->iFormat));
            // A stored bitrate that is not in the list, such as 100, leaves the box without a
            // selection, and ApplyOK then stores 128.
            cb_Bitrate->setCurrentIndex(cb_Bitrate->findText(QString::number(o->iBitrate)));
            cbSampleFreq->setCurrentIndex(cbSampleFreq->findText(QString::number(o->iSampleRate)));
            // Other channel counts are pulled into the range of the two entries: 6 shows as
            // stereo, 0 as mono.
            cbChans->setCurrentIndex(std::clamp(o->iChannels, 1, 2) - 1);
            edDisplayName->setText(o->sDisplayName);
            // Whole seconds only, and the box's range applies: 2500 ms shows as 2, and 500 ms
            // gives 0, which the box raises to 1.
            udReconnect->setValue(o->ReconnectMS / 1000);
            ed_title->setText(o->sStreamTitle);
            ed_url->setText(o->sStreamUrl);
            ed_desc->setText(o->sStreamDescription);
            ed_genre->setText(o->sStreamGenre);
            ed_ICQ->setText(o->sBroadcastICQ);
            ed_AIM->setText(o->sBroadcastAIM);
            ed_IRC->setText(o->sBroadcastIRC);
            chOverrideInfo->setChecked(o->OverrideInfo);
            cbMetaEnc->setCurrentIndex(std::clamp(o->iEncoding, 0, 2));
            chDoNotSendMetadata->setChecked(o->bDoNotSendMetadata);
            chCustomTitleFormat->setChecked(o->bUseCustomTitleFormat);
            edCustomTitleFormat->setText(o->sCustomTitleFormat);
            (o->bUseRelay ? rbStatsFromRelay : rbStatsFromServer)->setChecked(true);
            cbRelayServerType->setCurrentIndex(std::clamp(o->iRelayType, 0, 1));
            // Takes apart what ApplyOK joins: "host:8000" gives "host" and "8000". Without a colon
            // the port stays empty.
            edRelayServerAddress->setText(o->sRelayAddress.section(u':', 0, 0));
            edRelayPort->setText(o->sRelayAddress.section(u':', 1, 1));
            edRelayMount->setText(o->sRelayMount);
            ed_adminpass->setText(o->sAdminPassword);
        }
    }
    // Signals come only when a value really changes, so a fill that matches the defaults would
    // leave the dependent controls unadjusted, for example the relay fields enabled while the
    // broadcasting server is chosen. Calling the handlers directly covers that.
    StatsChoiceChanged();
    RelayTypeChanged();
    FormatChanged();
    // Cleared after the last handler call above; from here on a change counts as the user's.
    FFilling = false;
    EncoderChanged = false;
}

// Ties the format box to the server text. A text starting with the WMA prefix adds that entry,
// selects it and locks the box; any other text removes the entry and unlocks the box.
void TEncoderEditFrm::ServerChanged()
{
    if (ed_server->text().startsWith(kWma)) {
        // This runs on each change of the text, so the check keeps further typing from adding a
        // second entry.
        if (WmaPosition() < 0)
            cbFormat->addItem(kWma);
        cbFormat->setCurrentIndex(WmaPosition());
        cbFormat->setEnabled(false);
    } else {
        if (const int wma = WmaPosition(); wma >= 0) {
            // Removing the selected entry makes Qt choose another one, so the selection is then
            // set from the settings, not from what was picked before the server text changed. For
            // an output that does not exist yet, Qt's choice stays.
            cbFormat->removeItem(wma);
            TBroadcastLock lock;
            TBroadcastSettings* s = Opener.BroadcastSettings;
            if (s && Opener.Idx >= 0 && Opener.Idx < s->BOutputs->Count())
                cbFormat->setCurrentIndex(StoredFormatPosition(s->BOutputs->GetItem(Opener.Idx)->iFormat));
        }
        cbFormat->setEnabled(true);
    }
    if (!FFilling)
        EncoderChanged = true;
}

void TEncoderEditFrm::FormatChanged()
{
    // Position 4 is FLAC, which is lossless and takes no target bitrate. The disabled box keeps
    // its value, and ApplyOK still stores it.
    const bool flac = cbFormat->currentIndex() == 4;
    cb_Bitrate->setEnabled(!flac);
    lbBitrate->setEnabled(!flac);
    if (!FFilling)
        EncoderChanged = true;
}

void TEncoderEditFrm::StatsChoiceChanged()
{
    // The relay fields, including the admin password, are only disabled, not cleared, so their
    // contents survive a switch and are saved either way.
    const bool own = rbStatsFromRelay->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{lbRelayServerType, cbRelayServerType, lbRelayServerAddress,
                                                      edRelayServerAddress, lbRelayPort, edRelayPort, lbRelayMount,
                                                      edRelayMount, lbAdminPass, ed_adminpass, chShowAdminPass})
        w->setEnabled(own);
}

void TEncoderEditFrm::RelayTypeChanged()
{
    // One edit serves both server types and is stored as sRelayMount; only its label changes, in
    // wording and in weight.
    const bool ice = cbRelayServerType->currentIndex() == 1;
    lbRelayMount->setText(ice ? QStringLiteral("Mount Point") : QStringLiteral("Stream ID"));
    QFont f = lbRelayMount->font();
    f.setBold(ice);
    lbRelayMount->setFont(f);
}

void TEncoderEditFrm::ApplyOK()
{
    TBroadcastSettings* s = Opener.BroadcastSettings;
    if (!s)
        return;
    bool ask = false;
    {
        TBroadcastLock lock;
        // An index outside the list means a new output. Idx is moved to it, so the call at the end
        // uses the right output and a second ApplyOK would not add another.
        if (Opener.Idx < 0 || Opener.Idx >= s->BOutputs->Count()) {
            s->BOutputs->Add();
            Opener.Idx = s->BOutputs->Count() - 1;
        }
        TBroadcastOutput* o = s->BOutputs->GetItem(Opener.Idx);
        o->sServer = ed_server->text();
        o->sPassword = ed_Password->text();
        o->bPublic = chk_public->isChecked();
        // The reverse of StoredFormatPosition. With two custom encoders, 2 stays 2, 6 becomes 7
        // and 7 becomes 8, while the WMA entry at 8 is stored as 6; it is tested first because the
        // general rule would make it 9. The check for pos >= 0 matters because WmaPosition gives
        // -1 for a missing entry, just like a box with no selection, which is stored as 0, MP3.
        const int pos = cbFormat->currentIndex();
        if (pos >= 0 && pos == WmaPosition())
            o->iFormat = 6;
        else
            o->iFormat = pos >= kBuiltInFormats ? pos + 1 : std::max(0, pos);
        // Starts false, so a bitrate box without a selection also ends at 128.
        bool ok = false;
        o->iBitrate = cb_Bitrate->currentIndex() >= 0 ? cb_Bitrate->currentText().toInt(&ok) : 0;
        if (!ok)
            o->iBitrate = 128;
        o->iSampleRate = cbSampleFreq->currentIndex() >= 0 ? cbSampleFreq->currentText().toInt(&ok) : 0;
        if (!ok)
            o->iSampleRate = 44100;
        o->iChannels = cbChans->currentIndex() + 1;
        o->sDisplayName = edDisplayName->text();
        o->ReconnectMS = udReconnect->value() * 1000;
        o->sStreamTitle = ed_title->text();
        o->sStreamUrl = ed_url->text();
        o->sStreamDescription = ed_desc->text();
        o->sStreamGenre = ed_genre->text();
        o->sBroadcastICQ = ed_ICQ->text();
        o->sBroadcastAIM = ed_AIM->text();
        o->sBroadcastIRC = ed_IRC->text();
        o->OverrideInfo = chOverrideInfo->isChecked();
        o->iEncoding = cbMetaEnc->currentIndex();
        o->bDoNotSendMetadata = chDoNotSendMetadata->isChecked();
        o->bUseCustomTitleFormat = chCustomTitleFormat->isChecked();
        o->sCustomTitleFormat = edCustomTitleFormat->text();
        o->bUseRelay = rbStatsFromRelay->isChecked();
        o->iRelayType = cbRelayServerType->currentIndex();
        // The colon is written even when both parts are empty; FormShow splits ":" back into two
        // empty fields.
        o->sRelayAddress = edRelayServerAddress->text().trimmed() + u':' + edRelayPort->text().trimmed();
        o->sRelayMount = edRelayMount->text();
        o->sAdminPassword = ed_adminpass->text();
        // Decided under the lock, because it reads the output's state: the question makes sense
        // only after a relevant edit to an enabled output that has an encoder handle.
        ask = EncoderChanged && o->bEnabled && o->hEncoder != 0;
    }
    // Asked after the lock is released, so the lock is not held while the box is open. The
    // settings are stored by now; answering No only leaves out the start.
    if (ask && MyMessageBox(Opener.sConfirm, QStringLiteral("Settings changed"), MB_YESNO | MB_ICONQUESTION) == IDYES)
        StartBroadcastOutput(Opener.Idx);
}
