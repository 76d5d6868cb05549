// The equaliser, bands, compressor and plug-in parameter windows.
#include "audio/frm_dspeditors.h"

#include "audio/frm_dspmanager.h"
#include "audio/sv_dsppresets.h"
#include "audio/sv_intdsp.h"
#include "audio/sv_plugins.h"
#include "audio/sv_presets.h"
#include "controls/qv_lbar.h"
#include "foundation/com_systemini.h"
#include "foundation/frm_rename.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "platform/sound/snd_plugin.h"
#include "platform/sys/sys_msgbox.h"

#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

// Edits the settings of one TDSPItemC in an equaliser, compressor or plug-in parameter window. For
// the first two, SetItem() loads the item's text parameters into sliders or bars, and a user
// change rewrites the whole Params list and calls UpdateDSP() if the item has an IntDsp. FLoading
// and FLive tell loading from editing, so that a load does not write back. Plug-in sliders talk to
// the plug-in directly. The openers at the end keep one equaliser and one compressor window, while
// each plug-in item holds its own.
TDSPFrmInitProc EqDSPFrmInitProc;
TDSPFrmInitProc CompressorDSPFrmInitProc;

namespace {
QPointer<TEqDSPFrm>& EqInstance()
{
    static QPointer<TEqDSPFrm> frm;
    return frm;
}

QPointer<TCompressorDSPFrm>& CompInstance()
{
    static QPointer<TCompressorDSPFrm> frm;
    return frm;
}

// ALoad and ADel are handed back for the TPresetManager that showEvent() creates, which gets both
// submenus. AOwner is the context of the Save connection, so the connection ends with the window.
QMenu* PresetMenu(QWidget* AOwner, QPushButton* AButton, QMenu*& ALoad, QMenu*& ADel, std::function<void()> ASave)
{
    auto* menu = new QMenu(AOwner);
    ALoad = menu->addMenu(QStringLiteral("Load"));
    QObject::connect(menu->addAction(QStringLiteral("Save...")), &QAction::triggered, AOwner, std::move(ASave));
    ADel = menu->addMenu(QStringLiteral("Delete"));
    AButton->setMenu(menu);
    return menu;
}

// The equaliser window has 12 sliders, so the count from the settings is forced into 0 to 12: 15
// becomes 12. Without settings it is 10.
int BandsNum()
{
    TSystemIni* ini = GetPluginSystemIni();
    return ini ? std::clamp(ini->BandsNum, 0, 12) : 10;
}

// A missing entry, or one that is not a whole number, counts as 0, so a short list still loads: "
// 7 " gives 7 and "3.5" gives 0.
int ParamInt(const QStringList& AParams, int AIndex)
{
    bool ok = false;
    const int v = AIndex < AParams.size() ? AParams[AIndex].trimmed().toInt(&ok) : 0;
    return ok ? v : 0;
}
} // namespace

// The division drops the rest, so 999 stays 999, 1000 gives 1K and 12500 gives 12K.
QString FormatBandFrequency(int AHz)
{
    return AHz > 999 ? QString::number(AHz / 1000) + 'K' : QString::number(AHz);
}

// ---- equaliser ----

TEqDSPFrm::TEqDSPFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("EqDSPFrm"));
    setWindowTitle(QStringLiteral("Equalizer"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // All 12 columns are built once; Layout() then shows as many as the settings ask for, so a new
    // band count needs no new widgets.
    for (int i = 0; i < 12; ++i) {
        leq[i] = new QLabel(QStringLiteral("0"), this);
        leq[i]->setObjectName(QStringLiteral("leq%1").arg(i));
        leq[i]->setAlignment(Qt::AlignCenter);
        leq[i]->setMinimumWidth(28);
        TrackBar[i] = new QSlider(Qt::Vertical, this);
        TrackBar[i]->setObjectName(QStringLiteral("TrackBar%1").arg(i));
        TrackBar[i]->setInvertedAppearance(true); // position = minus gain: up is louder
        TrackBar[i]->setTickPosition(QSlider::TicksBothSides);
        TrackBar[i]->setMinimumHeight(150);
        l_eq[i] = new QLabel(this);
        l_eq[i]->setObjectName(QStringLiteral("l_eq%1").arg(i));
        l_eq[i]->setAlignment(Qt::AlignCenter);
        grid->addWidget(leq[i], 0, i, Qt::AlignHCenter);
        grid->addWidget(TrackBar[i], 1, i, Qt::AlignHCenter);
        grid->addWidget(l_eq[i], 2, i, Qt::AlignHCenter);
        connect(TrackBar[i], &QSlider::valueChanged, this, [this, i] { SliderChanged(i); });
    }
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    btReset = new QPushButton(QStringLiteral("Reset"), this);
    btBands = new QPushButton(QStringLiteral("Bands"), this);
    btPreset = new QPushButton(QStringLiteral("Preset"), this);
    btOK = new QPushButton(QStringLiteral("OK"), this);
    for (QPushButton* b : {btReset, btBands, btPreset})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btOK);
    layout->addLayout(buttons);
    connect(btReset, &QPushButton::clicked, this, [this] { Reset(); });
    connect(btBands, &QPushButton::clicked, this, [this] { ShowBandsDialog(); });
    connect(btOK, &QPushButton::clicked, this, &QWidget::close);
    PresetMenu(this, btPreset, FLoadMenu, FDelMenu, [this] {
        QString name = FItem ? FItem->PresetName : QString();
        if (MyInputQuery(QStringLiteral("Save"), name))
            SavePreset(name);
    });
    Layout();
}

TEqDSPFrm::~TEqDSPFrm() = default;

// Layout() comes before LoadItem() because a slider limits its value to the range it has at that
// moment: with an old range of 10 still set, a stored gain of 15 would be cut to 10. The preset
// manager is made anew at each show.
void TEqDSPFrm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    if (EqDSPFrmInitProc)
        EqDSPFrmInitProc(this);
    Layout();
    LoadItem();
    FPresets = std::make_unique<TPresetManager>(
        GetEqualizerPresetFolder(), QStringLiteral("eqp"), [this](const QString& fn) { LoadPreset(fn); }, FDelMenu,
        FLoadMenu);
    FPresets->UpdateMenus();
}

void TEqDSPFrm::Layout()
{
    TSystemIni* ini = GetPluginSystemIni();
    const int n = BandsNum(), range = ini ? ini->EQRange : 10;
    for (int i = 0; i < 12; ++i) {
        const bool on = i < n;
        // A band that the settings have no entry for keeps the caption it had.
        if (on && ini && i < ini->GetEQBands()->Count())
            l_eq[i]->setText(FormatBandFrequency(ini->GetEQBands()->GetItem(i)->CenterFreq));
        TrackBar[i]->setVisible(on);
        leq[i]->setVisible(on);
        l_eq[i]->setVisible(on);
        // setRange() moves a slider that lies outside the new range and emits valueChanged.
        // FLoading keeps SliderChanged() from storing gains while only some sliders are adjusted.
        // The former state is put back, not plain false, so that a Layout() inside a load would
        // not end that load.
        const bool loading = FLoading;
        FLoading = true;
        TrackBar[i]->setRange(-range, range);
        FLoading = loading;
    }
}

// A null item is allowed and shows zero gains. The pointer is kept, so the item has to outlive its
// use in this window.
void TEqDSPFrm::SetItem(TDSPItemC* AItem)
{
    FItem = AItem;
    LoadItem();
}

void TEqDSPFrm::LoadItem()
{
    FLoading = true;
    const int n = BandsNum();
    for (int i = 0; i < 12; ++i) {
        TrackBar[i]->setValue(i < n && FItem ? -ParamInt(FItem->Params, i) : 0);
        // setValue() emits nothing when the value stays the same, so the label is refreshed by a
        // direct call. FLoading is set, so nothing is stored.
        SliderChanged(i);
    }
    FLoading = false;
}

// The label is updated in any case, Params only for a real edit. The whole list is rebuilt from
// the sliders in use, one whole number per band in band order: gains of 2, 0 and -4 on three bands
// become "2", "0", "-4".
void TEqDSPFrm::SliderChanged(int ABand)
{
    const int gain = -TrackBar[ABand]->value();
    leq[ABand]->setText(gain > 0 ? "+" + QString::number(gain) : QString::number(gain));
    if (FLoading || !FItem)
        return;
    QStringList params;
    for (int i = 0; i < BandsNum(); ++i)
        params << QString::number(-TrackBar[i]->value());
    FItem->Params = params;
    if (FItem->IntDsp)
        FItem->IntDsp->UpdateDSP();
}

// Each slider that moves stores its change through SliderChanged(). The call at the end also
// covers the case where all of them stood at zero already.
void TEqDSPFrm::Reset()
{
    for (int i = 0; i < BandsNum(); ++i)
        TrackBar[i]->setValue(0);
    if (FItem && FItem->IntDsp)
        FItem->IntDsp->UpdateDSP();
}

void TEqDSPFrm::ShowBandsDialog()
{
    TDSPEqBandsFrm dlg(this);
    // Only OK in the bands window writes the settings, so after Cancel there is nothing to lay out
    // again.
    if (dlg.exec() == QDialog::Accepted)
        Layout();
}

// A file that cannot be read changes nothing. The gains go through the sliders, so they are
// limited to the current range and reach Params by way of SliderChanged(); gains beyond the bands
// in use are left out.
void TEqDSPFrm::LoadPreset(const QString& AFileName)
{
    TEqPresetGains gains{};
    if (!ReadEqualizerPresetFile(AFileName, gains))
        return;
    for (int i = 0; i < BandsNum(); ++i)
        TrackBar[i]->setValue(-gains[size_t(i)]);
    if (FItem)
        FItem->PresetName = QFileInfo(AFileName).completeBaseName();
}

// Saves the gains from Params, not from the sliders. The result is true, and the item takes the
// new preset name, only if writing the file did not throw.
bool TEqDSPFrm::SavePreset(const QString& AName)
{
    const QString name = RemoveInvalidFileNameChars(AName);
    if (name.isEmpty() || !FItem)
        return false;
    bool ok = false;
    // A preset has 12 places, so a longer list is refused rather than cut short; a shorter one is
    // filled up with zeros below.
    if (FItem->Params.size() > 12) {
        MyMessageBox(QStringLiteral("Unable to save preset: the equalizer has %1 values, a preset holds at most 12.")
                         .arg(FItem->Params.size()),
                     QStringLiteral("Error"), MB_ICONERROR);
        return false;
    }
    TEqPresetGains gains{};
    for (int i = 0; i < 12; ++i)
        gains[size_t(i)] = ParamInt(FItem->Params, i);
    try {
        WriteEqualizerPresetFile(GetEqualizerPresetFolder() + name + ".eqp", gains);
        FItem->PresetName = name;
        ok = true;
    } catch (const std::exception& e) {
        MyMessageBox("An error occurred: " + QString::fromUtf8(e.what()), QStringLiteral("Error"), MB_ICONERROR);
    }
    // FPresets is created in showEvent(), so it is still null if a preset is saved before the
    // window has been shown.
    if (FPresets)
        FPresets->UpdateMenus();
    return ok;
}

// ---- bands ----

TDSPEqBandsFrm::TDSPEqBandsFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("DSPEqBandsFrm"));
    setWindowTitle(QStringLiteral("EQ Bands"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QGridLayout;
    edBands = new QSpinBox(this);
    edBands->setRange(0, 12);
    top->addWidget(new QLabel(QStringLiteral("Bands (0-12):"), this), 0, 0);
    top->addWidget(edBands, 0, 1);
    edBandwidth = new QDoubleSpinBox(this);
    edBandwidth->setRange(0.1, 6.0);
    edBandwidth->setSingleStep(0.1);
    edBandwidth->setDecimals(1);
    top->addWidget(new QLabel(QStringLiteral("Bandwidth (0.1-6):"), this), 1, 0);
    top->addWidget(edBandwidth, 1, 1);
    top->addWidget(new QLabel(QStringLiteral("octaves"), this), 1, 2);
    edRange = new QSpinBox(this);
    edRange->setRange(0, 20);
    top->addWidget(new QLabel(QStringLiteral("Range (dB)"), this), 2, 0);
    top->addWidget(edRange, 2, 1);
    layout->addLayout(top);
    auto* box = new QGridLayout;
    box->addWidget(new QLabel(QStringLiteral("Center frequency (1-25000Hz)"), this), 0, 0, 1, 4);
    // Two columns of six bands, each band a label and a field: i = 7 lands in row 1 + 1 = 2, in
    // grid columns 2 and 3.
    for (int i = 0; i < 12; ++i) {
        lBand[i] = new QLabel(QStringLiteral("Band %1:").arg(i + 1), this);
        edFreq[i] = new QSpinBox(this);
        edFreq[i]->setRange(1, 25000);
        box->addWidget(lBand[i], 1 + i % 6, (i / 6) * 2);
        box->addWidget(edFreq[i], 1 + i % 6, (i / 6) * 2 + 1);
    }
    layout->addLayout(box);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Store() runs before accept(), so the settings are already changed when exec() returns to
    // ShowBandsDialog().
    connect(ok, &QPushButton::clicked, this, [this] {
        Store();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edBands, &QSpinBox::valueChanged, this, [this] { UpdateRows(); });
    if (TSystemIni* ini = GetPluginSystemIni()) {
        edBands->setValue(ini->BandsNum);
        edBandwidth->setValue(ini->Bandwidth);
        edRange->setValue(ini->EQRange);
        for (int i = 0; i < 12 && i < ini->GetEQBands()->Count(); ++i)
            edFreq[i]->setValue(ini->GetEQBands()->GetItem(i)->CenterFreq);
    }
    // Needed although edBands is connected: a stored count of 0 equals the starting value, so no
    // signal comes.
    UpdateRows();
}

void TDSPEqBandsFrm::UpdateRows()
{
    for (int i = 0; i < 12; ++i) {
        lBand[i]->setEnabled(i < edBands->value());
        edFreq[i]->setEnabled(i < edBands->value());
    }
}

// Writes all 12 frequencies, including those of greyed-out bands, so they are still there when the
// count is raised again. The list is first filled up to 12 entries, which the GetItem() calls rely
// on.
void TDSPEqBandsFrm::Store()
{
    TSystemIni* ini = GetPluginSystemIni();
    if (!ini)
        return;
    ini->BandsNum = edBands->value();
    ini->Bandwidth = float(edBandwidth->value());
    ini->EQRange = edRange->value();
    while (ini->GetEQBands()->Count() < 12)
        ini->GetEQBands()->Add();
    for (int i = 0; i < 12; ++i)
        ini->GetEQBands()->GetItem(i)->CenterFreq = edFreq[i]->value();
}

// ---- compressor ----

TCompressorDSPFrm::TCompressorDSPFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("CompressorDSPFrm"));
    setWindowTitle(QStringLiteral("Compressor"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    cpGain = TLBar::Create(this, "cpGain", QStringLiteral("Gain"), -30, 30, 0, QStringLiteral("dB"));
    cpThres = TLBar::Create(this, "cpThres", QStringLiteral("Threshold"), -30, 0, 0, QStringLiteral("dB"));
    cpRatio = TLBar::Create(this, "cpRatio", QStringLiteral("Ratio"), 1, 20, 1, QString());
    cpAttack = TLBar::Create(this, "cpAttack", QStringLiteral("Attack"), 1, 1000, 0, QStringLiteral("ms"));
    cpRelease = TLBar::Create(this, "cpRelease", QStringLiteral("Release"), 1, 2000, 0, QStringLiteral("ms"));
    // Gain, threshold, ratio, attack, release is also the order of the values in Params and in a
    // preset. SetItem(), Changed() and LoadPreset() each repeat it and must agree.
    for (TLBar* b : {cpGain, cpThres, cpRatio, cpAttack, cpRelease}) {
        layout->addWidget(b);
        b->OnValueChange = [this](TLBar*) { Changed(); };
    }
    auto* buttons = new QHBoxLayout;
    btReset = new QPushButton(QStringLiteral("Reset"), this);
    btPreset = new QPushButton(QStringLiteral("Preset"), this);
    btOK = new QPushButton(QStringLiteral("OK"), this);
    buttons->addWidget(btReset);
    buttons->addWidget(btPreset);
    buttons->addStretch();
    buttons->addWidget(btOK);
    layout->addLayout(buttons);
    connect(btReset, &QPushButton::clicked, this, [this] { Reset(); });
    connect(btOK, &QPushButton::clicked, this, &QWidget::close);
    PresetMenu(this, btPreset, FLoadMenu, FDelMenu, [this] {
        QString name = FItem ? FItem->PresetName : QString();
        if (MyInputQuery(QStringLiteral("Save"), name))
            SavePreset(name);
    });
    resize(420, sizeHint().height());
}

TCompressorDSPFrm::~TCompressorDSPFrm() = default;

// FLive is off while the bars are filled, so Changed() leaves Params alone. Only a list of exactly
// five values is read; with any other length the bars show the Reset() defaults and Params stays
// as it was.
void TCompressorDSPFrm::SetItem(TDSPItemC* AItem)
{
    FItem = AItem;
    FLive = false;
    if (FItem && FItem->Params.size() == 5) {
        // The numbers are stored with a decimal point, so they are read in the C locale whatever
        // the user's own locale is. Text that is not a number reads as 0.
        const QLocale c = QLocale::c();
        TLBar* bars[5] = {cpGain, cpThres, cpRatio, cpAttack, cpRelease};
        for (int i = 0; i < 5; ++i)
            bars[i]->SetValue(float(c.toDouble(FItem->Params[i].trimmed())));
    } else {
        Reset();
    }
    FLive = true;
}

void TCompressorDSPFrm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    if (CompressorDSPFrmInitProc)
        CompressorDSPFrmInitProc(this);
    SetItem(FItem);
    FPresets = std::make_unique<TPresetManager>(
        GetCompressorPresetFolder(), QStringLiteral("cmp"), [this](const QString& fn) { LoadPreset(fn); }, FDelMenu,
        FLoadMenu);
    FPresets->UpdateMenus();
}

void TCompressorDSPFrm::Changed()
{
    if (!FLive || !FItem)
        return;
    QStringList params;
    for (TLBar* b : {cpGain, cpThres, cpRatio, cpAttack, cpRelease})
        params << QString::number(double(b->Value()), 'g', 7);
    // Seven significant digits suit a float and drop its binary remainder: 0.1f is written as 0.1,
    // not as 0.10000000149.
    FItem->Params = params;
    if (FItem->IntDsp)
        FItem->IntDsp->UpdateDSP();
}

// When SetItem() calls this with FLive off, the defaults are shown but not stored in Params.
void TCompressorDSPFrm::Reset()
{
    cpGain->SetValue(4);
    cpThres->SetValue(-16);
    cpRatio->SetValue(5);
    cpAttack->SetValue(10);
    cpRelease->SetValue(200);
    if (FItem && FItem->IntDsp)
        FItem->IntDsp->UpdateDSP();
}

void TCompressorDSPFrm::LoadPreset(const QString& AFileName)
{
    TCompressorPreset v{};
    if (!ReadCompressorPresetFile(AFileName, v))
        return;
    TLBar* bars[5] = {cpGain, cpThres, cpRatio, cpAttack, cpRelease};
    for (int i = 0; i < 5; ++i)
        bars[i]->SetValue(float(v[size_t(i)]));
    if (FItem)
        FItem->PresetName = QFileInfo(AFileName).completeBaseName();
}

// Works from Params: missing or unreadable values are saved as 0, and a list of more than five is
// refused. The preset name changes only after the file is written.
bool TCompressorDSPFrm::SavePreset(const QString& AName)
{
    const QString name = RemoveInvalidFileNameChars(AName);
    if (name.isEmpty() || !FItem)
        return false;
    if (FItem->Params.size() > 5) {
        MyMessageBox(QStringLiteral("Unable to save preset: the compressor has %1 values, a preset holds 5.")
                         .arg(FItem->Params.size()),
                     QStringLiteral("Error"), MB_ICONERROR);
        return false;
    }
    TCompressorPreset v{};
    const QLocale c = QLocale::c();
    for (int i = 0; i < 5 && i < FItem->Params.size(); ++i) {
        bool ok;
        const double d = c.toDouble(FItem->Params[i].trimmed(), &ok);
        v[size_t(i)] = ok ? d : 0;
    }
    bool ok = false;
    try {
        WriteCompressorPresetFile(GetCompressorPresetFolder() + name + ".cmp", v);
        FItem->PresetName = name;
        ok = true;
    } catch (const std::exception& e) {
        MyMessageBox("Unable to save preset: " + QString::fromUtf8(e.what()), QStringLiteral("Error"), MB_ICONERROR);
    }
    if (FPresets)
        FPresets->UpdateMenus();
    return ok;
}

// ---- plug-in parameters ----

TFrmVSTParam::TFrmVSTParam(uint32_t AH, QWidget* AParent) : QDialog(AParent), H(AH)
{
    setObjectName(QStringLiteral("FrmVSTParam"));
    setWindowTitle(QStringLiteral("VST"));
    setSizeGripEnabled(true);
}

// The editor is embedded in this dialog's native window, so it is closed here, before the QWidget
// base destructor destroys that window.
TFrmVSTParam::~TFrmVSTParam()
{
    if (FEditor)
        SndPluginCloseEditor(FEditor);
}

void TFrmVSTParam::BuildVSTTextUI()
{
    delete layout();
    delete FRows;
    // UI holds plain pointers to the labels and sliders inside FRows, so it is emptied together
    // with them.
    UI.clear();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    outer->addWidget(scroll);
    FRows = new QWidget;
    const int n = std::min(SndPluginGetParamCount(H), 100);
    const int sliderLeft = QFontMetrics(font()).horizontalAdvance(QStringLiteral("WWWWWWWWWWWWWWWW"));
    for (int id = 0; id < n; ++id) {
        TSndPluginParamInfo info;
        if (!SndPluginGetParamInfo(H, id, &info))
            continue;
        // Rows are placed by parameter number, so a parameter without information leaves a gap;
        // number 2 sits at 10 + 56 = 66.
        const int top = 10 + 28 * id;
        auto* name = new QLabel(info.Name.left(16), FRows);
        name->setGeometry(6, top, sliderLeft - 8, 24);
        auto* track = new QSlider(Qt::Horizontal, FRows);
        track->setObjectName(QStringLiteral("Track%1").arg(id));
        track->setGeometry(sliderLeft, top, 200, 24);
        track->setRange(0, 1000); // a parameter is 0..1
        // Set before the signal is connected, so that building the list does not send the plug-in
        // a value rounded to thousandths.
        track->setValue(int(std::lround(SndPluginGetParam(H, id) * 1000)));
        auto* val = new QLabel(info.Display.left(16), FRows);
        val->setGeometry(sliderLeft + 200 + 8, top, 100, 24);
        // Position 250 sets 0.25. The display text is then fetched from the plug-in again, so the
        // label shows its own wording of the new value.
        connect(track, &QSlider::valueChanged, this, [this, id, val](int pos) {
            SndPluginSetParam(H, id, float(pos) / 1000.0f);
            TSndPluginParamInfo now;
            if (SndPluginGetParamInfo(H, id, &now))
                val->setText(now.Display.left(16));
        });
        UI.push_back({val, track});
    }
    // The rows have no layout, so this minimum size tells the scroll area how far they reach:
    // three parameters need 10 + 84 + 10 = 104 pixels in height.
    FRows->setMinimumSize(sliderLeft + 200 + 8 + 100, 10 + 28 * n + 10);
    scroll->setWidget(FRows);
}

// On false no editor is embedded, and the caller can build the slider list instead. AError may be
// null.
bool TFrmVSTParam::EmbedEditor(QString* AError)
{
    // Only on Qt's xcb platform is winId() an X11 window number, which the embedding below needs;
    // on Wayland, for example, it is not.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        if (AError)
            *AError = QStringLiteral("the program does not run on X11");
        return false;
    }
    int w = 0, h = 0;
    FEditor = SndPluginEmbedEditor(H, uintptr_t(winId()), &w, &h, AError);
    if (!FEditor)
        return false;
    if (w > 0 && h > 0)
        resize(w, h);
    FIdle = new QTimer(this);
    // The editor is given time about 33 times a second. When SndPluginEditorIdle() returns false,
    // the window closes itself.
    connect(FIdle, &QTimer::timeout, this, [this] {
        if (!SndPluginEditorIdle(FEditor))
            close();
    });
    FIdle->start(30);
    return true;
}

// AItem must not be null. The window is kept in AItem->Frm and shown again on later calls, so
// ATextUI and AOwner count only when it is created.
void ShowVSTParamWindow(TDSPItemC* AItem, bool ATextUI, QWidget* AOwner)
{
    TSndPluginInfo info;
    if (!SndPluginGetInfo(AItem->H, &info) || !info.HasEditor) {
        MyMessageBox(QStringLiteral("No parameters window available"), QStringLiteral("VST"), MB_ICONINFORMATION);
        return;
    }
    if (!AItem->Frm) {
        auto* frm = new TFrmVSTParam(AItem->H, AOwner ? AOwner->window() : nullptr);
        // A reported size of 0 is replaced by 600. This is a first size: EmbedEditor() may change
        // it, and the slider list uses 500 by 400.
        frm->resize(info.EditorWidth ? info.EditorWidth : 600, info.EditorHeight ? info.EditorHeight : 600);
        // The plug-in's own editor where it can run; our slider list otherwise.
        if (ATextUI || !info.HasX11UI || !frm->EmbedEditor(nullptr)) {
            frm->resize(500, 400);
            frm->BuildVSTTextUI();
        }
        AItem->Frm = frm;
    }
    AItem->Frm->show();
    AItem->Frm->raise();
}

// ---- openers ----

void ShowEqualizerDialog(TDSPItemC* AItem)
{
    if (!EqInstance())
        EqInstance() = new TEqDSPFrm;
    EqInstance()->SetItem(AItem);
    EqInstance()->show();
    EqInstance()->raise();
}

// Never opens a window; an open one is switched to AItem, even if it was showing another item.
void UpdateEqualizerDialog(TDSPItemC* AItem)
{
    if (EqInstance())
        EqInstance()->SetItem(AItem);
}

void CloseEqualizerDialog()
{
    if (EqInstance())
        EqInstance()->close();
}

void ShowCompressorDialog(TDSPItemC* AItem)
{
    if (!CompInstance())
        CompInstance() = new TCompressorDSPFrm;
    CompInstance()->SetItem(AItem);
    CompInstance()->show();
    CompInstance()->raise();
}

void CloseCompressorDialog()
{
    if (CompInstance())
        CompInstance()->close();
}

// The editors keep the pointer given to SetItem(), so call this before the item is freed. An
// editor that is open on another item stays open.
void CloseDSPEditorOf(const TDSPItemC* AItem)
{
    if (EqInstance() && EqInstance()->Item() == AItem)
        CloseEqualizerDialog();
    if (CompInstance() && CompInstance()->Item() == AItem)
        CloseCompressorDialog();
}

TEqDSPFrm* EqualizerDialog()
{
    return EqInstance();
}

TCompressorDSPFrm* CompressorDialog()
{
    return CompInstance();
}
