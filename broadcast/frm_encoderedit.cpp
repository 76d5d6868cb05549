// The encoder editor.
#include "broadcast/frm_encoderedit.h"

#include "broadcast/frm_encoderwizard.h"
#include "broadcast/sv_broadcast.h"
#include "foundation/com_broadcast.h"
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

constexpr int kBuiltInFormats = 6; // MP3, OGG, AAC, AAC+, FLAC, OPUS
const QString kWma = QStringLiteral("WMA");

QLineEdit* Edit(const char* AName, QWidget* AParent)
{
    return NewNamed<QLineEdit>(QString::fromLatin1(AName), AParent);
}

QCheckBox* ShowBox(const char* AName, QLineEdit* AEdit, QWidget* AParent)
{
    auto* c = NewNamed<QCheckBox>(QString::fromLatin1(AName), QStringLiteral("show"), AParent);
    AEdit->setEchoMode(QLineEdit::Password);
    QObject::connect(c, &QCheckBox::toggled, AEdit,
                     [AEdit](bool on) { AEdit->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    return c;
}

} // namespace

TEncoderEditFrm::TEncoderEditFrm(const TEncoderEditOpener& AOpener, QWidget* parent)
    : QDialog(parent), Opener(AOpener)
{
    setObjectName(QStringLiteral("EncoderEditFrm"));
    setWindowTitle(QStringLiteral("Encoder"));
    auto* layout = new QVBoxLayout(this);
    PageControl = NewNamed<QTabWidget>(QStringLiteral("PageControl"), this);
    layout->addWidget(PageControl);

    // ---- Connection
    auto* conn = NewNamed<QWidget>(QStringLiteral("tsConnection"), PageControl);
    auto* cf = new QGridLayout(conn);
    int row = 0;
    auto label = [&](const char* name, const QString& text, QWidget* page) {
        return NewNamed<QLabel>(QString::fromLatin1(name), text, page);
    };
    ed_server = Edit("ed_server", conn);
    ed_server->setMinimumWidth(280);
    cf->addWidget(label("lbServer", QStringLiteral("Server:"), conn), row, 0);
    cf->addWidget(ed_server, row++, 1, 1, 2);
    ed_Password = Edit("ed_Password", conn);
    lbPassword = label("lbPassword", QStringLiteral("Password:"), conn);
    cf->addWidget(lbPassword, row, 0);
    cf->addWidget(ed_Password, row, 1);
    chShowPassword = ShowBox("chShowPassword", ed_Password, conn);
    cf->addWidget(chShowPassword, row++, 2);
    chk_public = NewNamed<QCheckBox>(QStringLiteral("chk_public"), QStringLiteral("Public (directory)"), conn);
    cf->addWidget(chk_public, row++, 1, 1, 2);
    cbFormat = NewNamed<QComboBox>(QStringLiteral("cbFormat"), conn);
    cbFormat->addItems({QStringLiteral("MP3"), QStringLiteral("OGG"), QStringLiteral("AAC"), QStringLiteral("AAC+"),
                        QStringLiteral("FLAC"), QStringLiteral("OPUS")});
    cf->addWidget(label("lbFormat", QStringLiteral("Encoder type:"), conn), row, 0);
    cf->addWidget(cbFormat, row++, 1);
    cb_Bitrate = NewNamed<QComboBox>(QStringLiteral("cb_Bitrate"), conn);
    for (int b : {8, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 72, 80, 88, 96, 112, 128, 144, 160, 192, 224, 256, 320})
        cb_Bitrate->addItem(QString::number(b));
    cb_Bitrate->setCurrentText(QStringLiteral("128"));
    lbBitrate = label("lbBitrate", QStringLiteral("Bitrate (kbps)"), conn);
    cf->addWidget(lbBitrate, row, 0);
    cf->addWidget(cb_Bitrate, row++, 1);
    cbSampleFreq = NewNamed<QComboBox>(QStringLiteral("cbSampleFreq"), conn);
    for (int r : {11025, 22050, 32000, 44100, 48000, 88200, 96000, 192000})
        cbSampleFreq->addItem(QString::number(r));
    cbSampleFreq->setCurrentText(QStringLiteral("44100"));
    cf->addWidget(label("lbSampleFreq", QStringLiteral("Sample rate:"), conn), row, 0);
    cf->addWidget(cbSampleFreq, row++, 1);
    cbChans = NewNamed<QComboBox>(QStringLiteral("cbChans"), conn);
    cbChans->addItems({QStringLiteral("mono"), QStringLiteral("stereo")});
    cbChans->setCurrentIndex(1);
    cf->addWidget(label("lbChans", QStringLiteral("Channels:"), conn), row, 0);
    cf->addWidget(cbChans, row++, 1);
    edDisplayName = Edit("edDisplayName", conn);
    cf->addWidget(label("lbDisplayName", QStringLiteral("Encoder display name (optional):"), conn), row++, 0, 1, 3);
    cf->addWidget(edDisplayName, row++, 0, 1, 3);
    auto* rec = new QHBoxLayout;
    udReconnect = NewNamed<QSpinBox>(QStringLiteral("udReconnect"), conn);
    udReconnect->setRange(1, 300);
    udReconnect->setValue(10);
    rec->addWidget(label("lbReconnect", QStringLiteral("Auto reconnect:"), conn));
    rec->addWidget(udReconnect);
    rec->addWidget(label("lbSec", QStringLiteral("sec"), conn));
    rec->addStretch();
    btWizard = NewNamed<QPushButton>(QStringLiteral("btWizard"), QStringLiteral("Configuration Wizard"), conn);
    rec->addWidget(btWizard);
    cf->addLayout(rec, row++, 0, 1, 3);
    cf->setRowStretch(row, 1);
    cf->setColumnStretch(1, 1);
    PageControl->addTab(conn, QStringLiteral("Connection"));

    // ---- Station Info
    auto* info = NewNamed<QWidget>(QStringLiteral("tsStationInfo"), PageControl);
    auto* inf = new QFormLayout(info);
    ed_title = Edit("ed_title", info);
    ed_url = Edit("ed_url", info);
    ed_desc = Edit("ed_desc", info);
    ed_genre = Edit("ed_genre", info);
    ed_ICQ = Edit("ed_ICQ", info);
    ed_AIM = Edit("ed_AIM", info);
    ed_IRC = Edit("ed_IRC", info);
    chOverrideInfo = NewNamed<QCheckBox>(QStringLiteral("chOverrideInfo"), QStringLiteral("Override global station info"), info);
    inf->addRow(chOverrideInfo);
    inf->addRow(label("lbTitle", QStringLiteral("Name:"), info), ed_title);
    inf->addRow(label("lbUrl", QStringLiteral("URL:"), info), ed_url);
    inf->addRow(label("lbDesc", QStringLiteral("Description:"), info), ed_desc);
    inf->addRow(label("lbGenre", QStringLiteral("Genre:"), info), ed_genre);
    inf->addRow(label("lbICQ", QStringLiteral("ICQ"), info), ed_ICQ);
    inf->addRow(label("lbAIM", QStringLiteral("AIM"), info), ed_AIM);
    inf->addRow(label("lbIRC", QStringLiteral("IRC"), info), ed_IRC);
    PageControl->addTab(info, QStringLiteral("Station Info"));

    // ---- Metadata
    auto* meta = NewNamed<QWidget>(QStringLiteral("tsMetadata"), PageControl);
    auto* mf = new QGridLayout(meta);
    cbMetaEnc = NewNamed<QComboBox>(QStringLiteral("cbMetaEnc"), meta);
    cbMetaEnc->addItems({QStringLiteral("Auto"), QStringLiteral("ANSI"), QStringLiteral("UTF-8")});
    mf->addWidget(label("lbMetaEnc", QStringLiteral("Metadata encoding"), meta), 0, 0);
    mf->addWidget(cbMetaEnc, 0, 1);
    chDoNotSendMetadata = NewNamed<QCheckBox>(QStringLiteral("chDoNotSendMetadata"),
                                              QStringLiteral("Do not send metadata to this encoder"), meta);
    mf->addWidget(chDoNotSendMetadata, 1, 0, 1, 3);
    chCustomTitleFormat = NewNamed<QCheckBox>(QStringLiteral("chCustomTitleFormat"), QStringLiteral("Use custom title format"), meta);
    mf->addWidget(chCustomTitleFormat, 2, 0, 1, 3);
    edCustomTitleFormat = Edit("edCustomTitleFormat", meta);
    edCustomTitleFormat->setText(QStringLiteral("%artist - %title"));
    btTitleHelp = NewNamed<QPushButton>(QStringLiteral("btTitleHelp"), QStringLiteral("?"), meta);
    btTitleHelp->setFixedWidth(btTitleHelp->fontMetrics().horizontalAdvance(QStringLiteral("??")) + 16);
    mf->addWidget(edCustomTitleFormat, 3, 0, 1, 2);
    mf->addWidget(btTitleHelp, 3, 2);
    mf->setRowStretch(4, 1);
    mf->setColumnStretch(1, 1);
    PageControl->addTab(meta, QStringLiteral("Metadata"));

    // ---- Statistics
    auto* stats = NewNamed<QWidget>(QStringLiteral("tsStatistics"), PageControl);
    auto* sf = new QGridLayout(stats);
    rbStatsFromServer = NewNamed<QRadioButton>(QStringLiteral("rbStatsFromServer"),
                                               QStringLiteral("Get statistics from the broadcasting server"), stats);
    rbStatsFromRelay = NewNamed<QRadioButton>(QStringLiteral("rbStatsFromRelay"),
                                              QStringLiteral("Specify the server to get the statistics from"), stats);
    rbStatsFromServer->setChecked(true);
    sf->addWidget(rbStatsFromServer, 0, 0, 1, 3);
    sf->addWidget(rbStatsFromRelay, 1, 0, 1, 3);
    lbRelayServerType = label("lbRelayServerType", QStringLiteral("Server type"), stats);
    cbRelayServerType = NewNamed<QComboBox>(QStringLiteral("cbRelayServerType"), stats);
    cbRelayServerType->addItems({QStringLiteral("Shoutcast"), QStringLiteral("Icecast")});
    sf->addWidget(lbRelayServerType, 2, 0);
    sf->addWidget(cbRelayServerType, 2, 1);
    lbRelayServerAddress = label("lbRelayServerAddress", QStringLiteral("Server address"), stats);
    edRelayServerAddress = Edit("edRelayServerAddress", stats);
    sf->addWidget(lbRelayServerAddress, 3, 0);
    sf->addWidget(edRelayServerAddress, 3, 1, 1, 2);
    lbRelayPort = label("lbRelayPort", QStringLiteral("Port"), stats);
    edRelayPort = Edit("edRelayPort", stats);
    sf->addWidget(lbRelayPort, 4, 0);
    sf->addWidget(edRelayPort, 4, 1);
    lbRelayMount = label("lbRelayMount", QStringLiteral("Stream ID"), stats);
    edRelayMount = Edit("edRelayMount", stats);
    sf->addWidget(lbRelayMount, 5, 0);
    sf->addWidget(edRelayMount, 5, 1, 1, 2);
    lbAdminPass = label("lbAdminPass", QStringLiteral("Password"), stats);
    ed_adminpass = Edit("ed_adminpass", stats);
    chShowAdminPass = ShowBox("chShowAdminPass", ed_adminpass, stats);
    sf->addWidget(lbAdminPass, 6, 0);
    sf->addWidget(ed_adminpass, 6, 1);
    sf->addWidget(chShowAdminPass, 6, 2);
    sf->setRowStretch(7, 1);
    sf->setColumnStretch(1, 1);
    PageControl->addTab(stats, QStringLiteral("Statistics"));

    layout->addLayout(NewOkCancelRow(this, btOK, btCancel));

    // Edits that change what the running encoder does.
    auto changed = [this] {
        if (!FFilling)
            EncoderChanged = true;
    };
    for (QLineEdit* e : {ed_Password, ed_title, ed_url, ed_desc, ed_genre, ed_ICQ, ed_AIM, ed_IRC})
        connect(e, &QLineEdit::textEdited, this, changed);
    for (QCheckBox* c : {chk_public, chOverrideInfo})
        connect(c, &QCheckBox::toggled, this, changed);
    for (QComboBox* c : {cb_Bitrate, cbSampleFreq, cbChans, cbMetaEnc})
        connect(c, &QComboBox::currentIndexChanged, this, changed);
    connect(ed_server, &QLineEdit::textChanged, this, [this] { ServerChanged(); });
    connect(cbFormat, &QComboBox::currentIndexChanged, this, [this] { FormatChanged(); });
    connect(rbStatsFromRelay, &QRadioButton::toggled, this, [this] { StatsChoiceChanged(); });
    connect(cbRelayServerType, &QComboBox::currentIndexChanged, this, [this] { RelayTypeChanged(); });
    connect(btTitleHelp, &QPushButton::clicked, this,
            [this] { ShowHelpFile(Opener.HelpFilePath + QStringLiteral("::/title-format-variables.htm")); });
    if (!Opener.OpenWizard)
        Opener.OpenWizard = ShowEncoderWizard;
    connect(btWizard, &QPushButton::clicked, this, [this] {
        if (Opener.OpenWizard)
            Opener.OpenWizard(this);
    });
    connect(btOK, &QPushButton::clicked, this, [this] {
        ApplyOK();
        accept();
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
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
        lbAdminPass->setText(lbPassword->text());
    }
    QDialog::showEvent(event);
}

int TEncoderEditFrm::WmaPosition() const
{
    return cbFormat->findText(kWma, Qt::MatchExactly);
}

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
        for (int i = 0; s && i < s->CustomEncoders->Count(); ++i)
            cbFormat->addItem(s->CustomEncoders->GetItem(i)->Name);
        const TBroadcastOutput* o =
            s && Opener.Idx >= 0 && Opener.Idx < s->BOutputs->Count() ? s->BOutputs->GetItem(Opener.Idx) : nullptr;
        if (o) {
            ed_server->setText(o->sServer);
            ed_Password->setText(o->sPassword);
            chk_public->setChecked(o->bPublic);
            if (o->sServer.startsWith(kWma))
                ServerChanged();
            else
                cbFormat->setCurrentIndex(StoredFormatPosition(o->iFormat));
            cb_Bitrate->setCurrentIndex(cb_Bitrate->findText(QString::number(o->iBitrate)));
            cbSampleFreq->setCurrentIndex(cbSampleFreq->findText(QString::number(o->iSampleRate)));
            cbChans->setCurrentIndex(std::clamp(o->iChannels, 1, 2) - 1);
            edDisplayName->setText(o->sDisplayName);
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
            edRelayServerAddress->setText(o->sRelayAddress.section(u':', 0, 0));
            edRelayPort->setText(o->sRelayAddress.section(u':', 1, 1));
            edRelayMount->setText(o->sRelayMount);
            ed_adminpass->setText(o->sAdminPassword);
        }
    }
    StatsChoiceChanged();
    RelayTypeChanged();
    FormatChanged();
    FFilling = false;
    EncoderChanged = false;
}

void TEncoderEditFrm::ServerChanged()
{
    if (ed_server->text().startsWith(kWma)) {
        if (WmaPosition() < 0)
            cbFormat->addItem(kWma);
        cbFormat->setCurrentIndex(WmaPosition());
        cbFormat->setEnabled(false);
    } else {
        if (const int wma = WmaPosition(); wma >= 0) {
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
    const bool flac = cbFormat->currentIndex() == 4;
    cb_Bitrate->setEnabled(!flac);
    lbBitrate->setEnabled(!flac);
    if (!FFilling)
        EncoderChanged = true;
}

void TEncoderEditFrm::StatsChoiceChanged()
{
    const bool own = rbStatsFromRelay->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{lbRelayServerType, cbRelayServerType, lbRelayServerAddress,
                                                      edRelayServerAddress, lbRelayPort, edRelayPort, lbRelayMount,
                                                      edRelayMount, lbAdminPass, ed_adminpass, chShowAdminPass})
        w->setEnabled(own);
}

void TEncoderEditFrm::RelayTypeChanged()
{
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
        if (Opener.Idx < 0 || Opener.Idx >= s->BOutputs->Count()) {
            s->BOutputs->Add();
            Opener.Idx = s->BOutputs->Count() - 1;
        }
        TBroadcastOutput* o = s->BOutputs->GetItem(Opener.Idx);
        o->sServer = ed_server->text();
        o->sPassword = ed_Password->text();
        o->bPublic = chk_public->isChecked();
        const int pos = cbFormat->currentIndex();
        if (pos >= 0 && pos == WmaPosition())
            o->iFormat = 6;
        else
            o->iFormat = pos >= kBuiltInFormats ? pos + 1 : std::max(0, pos);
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
        o->sRelayAddress = edRelayServerAddress->text().trimmed() + u':' + edRelayPort->text().trimmed();
        o->sRelayMount = edRelayMount->text();
        o->sAdminPassword = ed_adminpass->text();
        ask = EncoderChanged && o->bEnabled && o->hEncoder != 0;
    }
    if (ask && MyMessageBox(Opener.sConfirm, QStringLiteral("Settings changed"), MB_YESNO | MB_ICONQUESTION) == IDYES)
        StartBroadcastOutput(Opener.Idx);
}
