// The main window's transport: mode buttons, main and monitor volume, gain, microphone,
// broadcast and archive switches, jingles and the relay's label.
#include "mainwindow/plmain.h"

#include "audio/audio_playback.h"
#include "audio/sv_autoamp.h"
#include "controls/tbar.h"
#include "foundation/com_playerini.h"
#include "playout/audio_playback_controller.h"

#include <QBoxLayout>
#include <QLabel>
#include <QTimer>

#include <cmath>

void TForm1::BuildTransport()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    Gain = new TTBar(pnControl);
    Gain->setObjectName(QStringLiteral("Gain"));
    Gain->setRange(-31, 31);
    Gain->setFixedWidth(120);
    lbcmgain = new QLabel(QStringLiteral("0 dB"), pnControl);
    lbcmgain->setObjectName(QStringLiteral("lbcmgain"));
    lbcmgain->setMinimumWidth(56);
    Label14 = new QLabel(pnControl);
    Label14->setObjectName(QStringLiteral("Label14"));
    row->addWidget(new QLabel(QStringLiteral("Gain:"), pnControl));
    row->addWidget(Gain);
    row->addWidget(lbcmgain);
    row->addWidget(new QLabel(QStringLiteral("AutoAmp:"), pnControl));
    row->addWidget(Label14);
    row->addWidget(Label10);
    row->addStretch(1);
    static_cast<QBoxLayout*>(pnControl->layout())->addLayout(row);
    connect(Gain, &QSlider::valueChanged, this, [this](int AValue) {
        if (FMainPlayback)
            FMainPlayback->SetStreamGain(AValue);
        lbcmgain->setText(AValue == -31 ? QStringLiteral("-Inf dB") : QStringLiteral("%1 dB").arg(AValue));
    });
    Gain->OnMouseRight = [](TTBar* ASender) { ASender->setValue(0); };
    connect(tmrSliders, &QTimer::timeout, this, [this] { UpdateGainLabel(); });
}

void TForm1::UpdateGainLabel()
{
    if (!FMainPlayback)
        return;
    const int a = int(std::trunc(FMainPlayback->StreamMicAtt()));
    const int g = int(std::trunc(FMainPlayback->StreamGain()));
    lbcmgain->setStyleSheet(a != 0 ? QStringLiteral("color: red") : QString());
    lbcmgain->setText(a + g < -30 ? QStringLiteral("-Inf dB") : QStringLiteral("%1 dB").arg(a + g));
}

void TForm1::UpdateAutoGainLabel()
{
    TPlaybackEngine* e = FMainPlayback ? FMainPlayback->MainStream() : nullptr;
    if (!CurrentFXParams().AutoAmpOn)
        Label14->setText(QStringLiteral("off"));
    else if (e && e->AutoAmp())
        Label14->setText(QString::asprintf("x%.2f", double(e->AutoAmp()->StateData().multiplier)));
    else
        Label14->setText(QString());
    if (e && PlayerIni() && PlayerIni()->ReplayGainType > 0 && e->HasReplayGain()) {
        const double rg = e->Preamp()->GetValue(TPreampValues::ReplayGain);
        Label14->setText(QString::asprintf("ReplayGain: %s%.1f dB", rg >= 0 ? "+" : "", rg));
    }
}
