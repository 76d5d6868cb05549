#include "audio/frm_autoamp.h"

#include "audio/sv_autoamp.h"
#include "audio/sv_presets.h"
#include "controls/qv_lbar.h"
#include "foundation/com_profile.h"
#include "foundation/frm_rename.h"
#include "foundation/qv_named.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_services.h"
#include "platform/sys/sys_msgbox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

QPointer<TAutoAmpFrm>& AutoAmpInstance()
{
    static QPointer<TAutoAmpFrm> frm;
    return frm;
}

float ToDb(float AValue)
{
    return float(20 * std::log10(std::clamp(double(AValue), 0.0001, 1.0)));
}

} // namespace

TAutoAmpFrm::TAutoAmpFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("AutoAmpFrm"));
    setWindowTitle(QStringLiteral("AutoAmp AGC"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    datarg = TLBar::Create(this, "datarg", QStringLiteral("Target level"), -15, 0, 1, QStringLiteral("dB"));
    daquiet = TLBar::Create(this, "daquiet", QStringLiteral("Silence level"), -60, 0, 1, QStringLiteral("dB"));
    darate = TLBar::Create(this, "darate", QStringLiteral("Change Amount"), 0.01f, 1.0f, 2, QString());
    dadelay = TLBar::Create(this, "dadelay", QStringLiteral("Change Delay"), 0.1f, 10, 1, QStringLiteral("sec"));
    for (TLBar* b : {datarg, daquiet, darate, dadelay}) {
        layout->addWidget(b);
        b->OnValueChange = [this](TLBar*) { Apply(); };
    }
    chOn = NewNamed<QCheckBox>(QStringLiteral("chOn"), QStringLiteral("On"), this);
    chAutoAmpPrescan = NewNamed<QCheckBox>(QStringLiteral("chAutoAmpPrescan"), QStringLiteral("Enable pre-scanning (recommended)"), this);
    layout->addWidget(chOn);
    layout->addWidget(chAutoAmpPrescan);
    connect(chOn, &QCheckBox::toggled, this, [this](bool on) {
        if (FLoading)
            return;
        CurrentFXParams().AutoAmpOn = on;
        if (MainWindowServices())
            MainWindowServices()->DoUpdateAutoAmp();
    });
    connect(chAutoAmpPrescan, &QCheckBox::toggled, this, [this](bool on) {
        if (!FLoading && MainProfile())
            MainProfile()->AutoAmpUsePrescan = on;
    });

    auto* buttons = new QHBoxLayout;
    auto* reset = NewNamed<QPushButton>(QStringLiteral("btReset"), QStringLiteral("Reset"), this);
    auto* preset = NewNamed<QPushButton>(QStringLiteral("btPreset"), QStringLiteral("Preset"), this);
    auto* ok = NewNamed<QPushButton>(QStringLiteral("btOK"), QStringLiteral("OK"), this);
    buttons->addWidget(reset);
    buttons->addWidget(preset);
    buttons->addStretch();
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(reset, &QPushButton::clicked, this, [this] { Reset(); });
    connect(ok, &QPushButton::clicked, this, [this] { close(); });

    FPresetMenu = new QMenu(this);
    FLoadMenu = FPresetMenu->addMenu(QStringLiteral("Load"));
    connect(FPresetMenu->addAction(QStringLiteral("Save...")), &QAction::triggered, this, [this] {
        QString name;
        if (MyInputQuery(QStringLiteral("Save preset"), name))
            SavePreset(name);
    });
    FDelMenu = FPresetMenu->addMenu(QStringLiteral("Delete"));
    preset->setMenu(FPresetMenu);
}

TAutoAmpFrm::~TAutoAmpFrm() = default;

void TAutoAmpFrm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    TranslateForm(this, QStringLiteral("FX.Captions"));
    LoadValues();
    FPresets = std::make_unique<TPresetManager>(
        GetAutoAmpPresetFolder(), QStringLiteral("prs"), [this](const QString& fn) { LoadPreset(fn); }, FDelMenu,
        FLoadMenu);
    FPresets->UpdateMenus();
}

void TAutoAmpFrm::LoadValues()
{
    const TFXParams& fx = CurrentFXParams();
    FLoading = true;
    datarg->SetValue(ToDb(fx.AutoAmpPreset.target_lev));
    daquiet->SetValue(ToDb(fx.AutoAmpPreset.quiet_lev));
    darate->SetValue(fx.AutoAmpPreset.rate);
    dadelay->SetValue(fx.AutoAmpPreset.delay);
    chOn->setChecked(fx.AutoAmpOn);
    chAutoAmpPrescan->setChecked(MainProfile() && MainProfile()->AutoAmpUsePrescan);
    FLoading = false;
    Apply();
}

void TAutoAmpFrm::Apply()
{
    if (FLoading)
        return;
    TAutoAmpPreset& p = CurrentFXParams().AutoAmpPreset;
    p.target_lev = float(std::pow(10.0, datarg->Value() / 20.0));
    p.quiet_lev = float(std::pow(10.0, daquiet->Value() / 20.0));
    p.rate = darate->Value();
    p.delay = dadelay->Value();
    if (MainWindowServices())
        MainWindowServices()->DoUpdateAutoAmp();
}

void TAutoAmpFrm::Reset()
{
    FLoading = true;
    datarg->SetValue(0);
    daquiet->SetValue(-29);
    darate->SetValue(0.1f);
    dadelay->SetValue(1);
    FLoading = false;
    Apply();
}

void TAutoAmpFrm::LoadPreset(const QString& AFileName)
{
    if (LoadAutoAmpPreset(AFileName, CurrentFXParams().AutoAmpPreset))
        LoadValues();
}

bool TAutoAmpFrm::SavePreset(const QString& AName)
{
    const QString name = RemoveInvalidFileNameChars(AName);
    bool ok = !name.isEmpty();
    try {
        if (ok)
            SaveAutoAmpPreset(GetAutoAmpPresetFolder() + name + ".prs", CurrentFXParams().AutoAmpPreset);
    } catch (const std::exception& e) {
        ok = false;
        MyMessageBox("Unable to save preset: " + QString::fromUtf8(e.what()), QStringLiteral("Error"), MB_ICONERROR);
    }
    if (FPresets)
        FPresets->UpdateMenus();
    return ok;
}

void ShowAutoAmpDialog(QWidget* AOwner)
{
    if (!AutoAmpInstance())
        AutoAmpInstance() = new TAutoAmpFrm(AOwner);
    AutoAmpInstance()->show();
    AutoAmpInstance()->raise();
}

TAutoAmpFrm* AutoAmpDialog()
{
    return AutoAmpInstance();
}
