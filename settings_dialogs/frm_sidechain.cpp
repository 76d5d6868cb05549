// "Sidechain compressor" window.
#include "settings_dialogs/frm_sidechain.h"

#include "controls/qv_lbar.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

// Puts the five sidechain values on bars and carries them to and from the system settings. The
// constructor builds and translates the controls, then loads the bars. Moving a bar or pressing
// Reset alters the bars alone, and OK merely accepts the dialog, so a change reaches the settings
// object only when UpdateSettings is called. With no settings object, both loading and saving are
// skipped.
TSidechainFrm::TSidechainFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("SidechainFrm"));
    setWindowTitle(QStringLiteral("Sidechain compressor"));
    auto* lay = new QVBoxLayout(this);
    lbThreshold = TLBar::Create(this, "lbThreshold", QStringLiteral("Threshold"), -30, 0, 1, QStringLiteral("dB"));
    lbAttack = TLBar::Create(this, "lbAttack", QStringLiteral("Attack"), 1, 1000, 0, QStringLiteral("ms"));
    lbRelease = TLBar::Create(this, "lbRelease", QStringLiteral("Release"), 1, 2000, 0, QStringLiteral("ms"));
    lbFadeIn = TLBar::Create(this, "lbFadeIn", QStringLiteral("Fade in"), 1, 2000, 0, QStringLiteral("ms"));
    lbFadeOut = TLBar::Create(this, "lbFadeOut", QStringLiteral("Fade out"), 1, 2000, 0, QStringLiteral("ms"));
    for (TLBar* b : {lbThreshold, lbAttack, lbRelease, lbFadeIn, lbFadeOut}) {
        b->setMinimumWidth(380);
        lay->addWidget(b);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // A button with ResetRole does not emit accepted, so Reset leaves the window open and the new
    // values can still be adjusted.
    QPushButton* reset = buttons->addButton(QStringLiteral("Reset"), QDialogButtonBox::ResetRole);
    reset->setObjectName(QStringLiteral("btnReset"));
    connect(reset, &QPushButton::clicked, this, &TSidechainFrm::Reset);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    lay->addWidget(buttons);
    TranslateForm(this, QStringLiteral("Sidechain.Captions"));
    ApplyAuxFont(this);
    if (const TSystemIni* sys = SystemIni()) {
        lbThreshold->SetValue(float(sys->MicSidechainThreshold));
        lbAttack->SetValue(float(sys->MicSidechainAttack));
        lbRelease->SetValue(float(sys->MicSidechainRelease));
        lbFadeIn->SetValue(float(sys->MicSidechainFadeIn));
        lbFadeOut->SetValue(float(sys->MicSidechainFadeOut));
    }
}

// Sets the bars without touching the settings. Each value must stay inside the range given to its
// bar in the constructor, for example -10 within -30 to 0.
void TSidechainFrm::Reset()
{
    lbThreshold->SetValue(-10);
    lbAttack->SetValue(50);
    lbRelease->SetValue(300);
    lbFadeIn->SetValue(50);
    lbFadeOut->SetValue(75);
}

void TSidechainFrm::UpdateSettings()
{
    TSystemIni* sys = SystemIni();
    if (!sys)
        return;
    sys->MicSidechainThreshold = lbThreshold->Value();
    // lround goes to the nearest whole number, so 49.6 is stored as 50, where a plain int
    // conversion would cut it to 49.
    sys->MicSidechainAttack = int(std::lround(lbAttack->Value()));
    sys->MicSidechainRelease = int(std::lround(lbRelease->Value()));
    sys->MicSidechainFadeIn = int(std::lround(lbFadeIn->Value()));
    sys->MicSidechainFadeOut = int(std::lround(lbFadeOut->Value()));
}
