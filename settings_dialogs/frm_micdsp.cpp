// "DSP" window for the microphone's chain.
#include "settings_dialogs/frm_micdsp.h"

#include "settings_dialogs/frm_settings.h"

#include "audio/audio_main.h"
#include "audio/frm_dspmanager.h"
#include "foundation/com_playerini.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "foundation/uac.h"

#include <QDialogButtonBox>
#include <QPointer>
#include <QVBoxLayout>

namespace {
// Keeps one window for the microphone's DSP chain. MicDSPForm makes it on demand and the
// constructor hands the stored chain to the DSP manager frame; ShowMicDSPDialog refreshes the
// frame and runs the window through the dialog hook. GMicDSP turns null by itself when the window
// is deleted, so the next call makes a new one.
QPointer<TMicDSPFrm> GMicDSP;
}

TMicDSPFrm::TMicDSPFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("MicDSPFrm"));
    setWindowTitle(QStringLiteral("DSP"));
    auto* lay = new QVBoxLayout(this);
    DSPManager = new TDSPManagerFr(this);
    DSPManager->setObjectName(QStringLiteral("DSPManager"));
    lay->addWidget(DSPManager, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    lay->addWidget(buttons);
    if (TPlayerIni* ps = PlayerIni())
        DSPManager->SetDSPList(ps->GetMicDSPList());
    DSPManager->UACCallback = [] { return UAC::HasPerm(ucDSP, true); };
    UseTextUIAsSet();
    TranslateForm(this, QStringLiteral("MicDSP.Captions"), true);
    ApplyAuxFont(this);
    resize(440, 320);
}

void TMicDSPFrm::UseTextUIAsSet()
{
    const TSystemIni* sys = SystemIni();
    DSPManager->VSTUseTextUI = sys && sys->ScreenReaderMode && sys->ScreenReaderVSTTextUI;
}

// OK, Esc and the title bar's close button all end in done(), so this one override covers every
// way out.
void TMicDSPFrm::done(int AResult)
{
    QDialog::done(AResult);
    if (TAudio* a = Audio())
        a->SetMainDSP();
}

TMicDSPFrm* MicDSPForm()
{
    // Made without a parent, so no other window deletes it; FreeMicDSPForm does.
    if (!GMicDSP)
        GMicDSP = new TMicDSPFrm(nullptr);
    return GMicDSP;
}

void FreeMicDSPForm()
{
    // Deleting null does nothing and the pointer clears itself, so a second call is harmless.
    delete GMicDSP.data();
}

void ShowMicDSPDialog()
{
    TMicDSPFrm* f = MicDSPForm();
    // The window lives from start-up on: the switches may have changed since.
    f->UseTextUIAsSet();
    f->DSPManager->UpdateDSPListView();
    SettingsDialogHooks().ExecDialog(f);
}
