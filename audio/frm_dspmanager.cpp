// The DSP chain frame (list, buttons) and the chain's start and stop.
#include "audio/frm_dspmanager.h"

#include "audio/frm_dspeditors.h"
#include "audio/frm_dsplist.h"
#include "audio/sv_intdsp.h"
#include "audio/sv_plugins.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_utils_thread.h"
#include "platform/sound/snd_plugin.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/wnd/wnd.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Frees what an item owns at run time when the item goes.
const bool FreeInstalled = [] {
    TDSPItemC::FreeRunTimeObjects = [](TDSPItemC* item) {
        delete item->IntDsp;
        item->IntDsp = nullptr;
        delete item->Frm;
        item->Frm = nullptr;
    };
    return true;
}();

QToolButton* NewButton(QWidget* AParent, const char* AName, const QString& AText, const QString& AHint)
{
    auto* b = new QToolButton(AParent);
    b->setObjectName(QString::fromLatin1(AName));
    b->setText(AText);
    b->setToolTip(AHint);
    b->setAutoRaise(true);
    return b;
}
} // namespace

TDSPManagerFr::TDSPManagerFr(QWidget* AOwner) : QFrame(AOwner)
{
    (void)FreeInstalled;
    setObjectName(QStringLiteral("DSPManagerFr"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    lDSP = new QTreeWidget(this);
    lDSP->setObjectName(QStringLiteral("lDSP"));
    lDSP->setColumnCount(2);
    lDSP->setHeaderHidden(true);
    lDSP->setRootIsDecorated(false);
    lDSP->header()->setStretchLastSection(true);
    lDSP->setColumnWidth(0, 24);
    layout->addWidget(lDSP, 1);
    auto* buttons = new QHBoxLayout;
    btDSPConfig = NewButton(this, "btDSPConfig", QStringLiteral("\u2699"), QStringLiteral("Configure"));
    btDSPAdd = NewButton(this, "btDSPAdd", QStringLiteral("+"), QStringLiteral("Add"));
    btDSPRemove = NewButton(this, "btDSPRemove", QStringLiteral("\u2212"), QStringLiteral("Remove"));
    btDSPUp = NewButton(this, "btDSPUp", QStringLiteral("\u25B2"), QStringLiteral("Move up"));
    btDSPDown = NewButton(this, "btDSPDown", QStringLiteral("\u25BC"), QStringLiteral("Move down"));
    for (QToolButton* b : {btDSPConfig, btDSPAdd, btDSPRemove, btDSPUp, btDSPDown})
        buttons->addWidget(b);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(btDSPConfig, &QToolButton::clicked, this, [this] { ConfigureSelected(); });
    connect(lDSP, &QTreeWidget::itemDoubleClicked, this, [this] { ConfigureSelected(); });
    connect(btDSPAdd, &QToolButton::clicked, this, [this] {
        if (!CheckDSPPermission())
            return;
        TDSPListFrm dlg(this);
        if (dlg.exec() == QDialog::Accepted)
            if (const TDSPItemC* entry = dlg.SelectedEntry())
                AddItem(entry);
    });
    connect(btDSPRemove, &QToolButton::clicked, this, [this] { RemoveSelected(); });
    connect(btDSPUp, &QToolButton::clicked, this, [this] { MoveSelected(-1); });
    connect(btDSPDown, &QToolButton::clicked, this, [this] { MoveSelected(+1); });
    connect(lDSP, &QTreeWidget::itemChanged, this, &TDSPManagerFr::OnItemChanged);
    FWnd = std::make_unique<TMessageWindow>([this](UINT Msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
        if (Msg != WM_SV_STOPVST)
            return 0;
        handled = true;
        WMStopVST();
        return 0;
    });
}

TDSPManagerFr::~TDSPManagerFr()
{
    auto& frames = DSPChainFrames();
    frames.erase(std::remove(frames.begin(), frames.end(), FWnd->Handle()), frames.end());
}

HWND TDSPManagerFr::Handle() const
{
    return FWnd->Handle();
}

void TDSPManagerFr::SetDSPList(TDSPItemsC* AList)
{
    FDSPList = AList;
    UpdateDSPListView();
    auto& frames = DSPChainFrames();
    if (std::find(frames.begin(), frames.end(), FWnd->Handle()) == frames.end())
        frames.push_back(FWnd->Handle());
}

bool TDSPManagerFr::CheckDSPPermission() const
{
    return !UACCallback || UACCallback();
}

bool TDSPManagerFr::KindOff(const TDSPItemC* AItem) const
{
    TSystemIni* ini = GetPluginSystemIni();
    if (AItem->T != dspPlugin)
        return false;
    if (AItem->PluginType == ptDSP)
        return true; // no Winamp DSP host on this platform
    if (AItem->PluginType == ptVST)
        return !ini || !ini->AllowVstPlugins;
    return false;
}

bool TDSPManagerFr::RowGrey(int AIndex) const
{
    return FDSPList && AIndex >= 0 && AIndex < FDSPList->Count() && KindOff(FDSPList->GetItem(AIndex));
}

void TDSPManagerFr::UpdateDSPListView()
{
    FDisableCheckUpdate = true;
    lDSP->clear();
    if (FDSPList)
        for (int i = 0; i < FDSPList->Count(); ++i) {
            const TDSPItemC* d = FDSPList->GetItem(i);
            auto* row = new QTreeWidgetItem(lDSP);
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            row->setText(1, d->DispName);
            row->setCheckState(0, d->State == psActive ? Qt::Checked : Qt::Unchecked);
            if (KindOff(d))
                row->setForeground(1, QBrush(Qt::gray));
        }
    FDisableCheckUpdate = false;
}

void TDSPManagerFr::StartAllDSPs()
{
    if (!FDSPList)
        return;
    TSystemIni* ini = GetPluginSystemIni();
    if (ini && ini->AllowWinampPlugins)
        RefreshWinampPlugins(); // never finds a plug-in: Winamp items keep handle 0
    for (int i = 0; i < FDSPList->Count(); ++i)
        StopDSP(i);
    for (int i = 0; i < FDSPList->Count(); ++i)
        if (FDSPList->GetItem(i)->State == psActive)
            StartDSP(i);
}

void TDSPManagerFr::StartDSP(int AIndex)
{
    TDSPItemC* d = FDSPList->GetItem(AIndex);
    if (d->T == dspPlugin && d->PluginType == ptVST) {
        TSystemIni* ini = GetPluginSystemIni();
        if (ini && ini->AllowVstPlugins && !VSTAttached(d)) {
            QString error;
            d->H = SndPluginChannelSetDSP(WorkChannel, d->PluginPath, DSP_CHAIN_PRIORITY, &error);
            if (!d->H)
                MyMessageBox(QStringLiteral("Unable to start VST plugin (%1): %2").arg(d->PluginPath, error), QString(),
                             MB_ICONERROR);
            else {
                d->State = psActive;
                LoadVSTParams(d);
            }
        }
    } else if (d->T == dspIntegrated && !d->IntDsp) {
        d->State = psActive;
        auto dsp = GetIntegratedDSPClass(d->IntDSPKind, d, WorkChannel);
        if (dsp) {
            d->IntDsp = dsp.release();
            d->IntDsp->SetDSP(true);
            d->IntDsp->UpdateDSP();
        }
    }
    // Winamp DSP (no host here) and ptGEN items never start.
    lDSP->viewport()->update();
}

void TDSPManagerFr::StopDSP(int AIndex)
{
    TDSPItemC* d = FDSPList->GetItem(AIndex);
    if (d->T == dspPlugin && d->PluginType == ptVST) {
        if (VSTAttached(d)) {
            SaveVSTParams(d);
            delete d->Frm; // its editor may hold the plug-in's instance
            d->Frm = nullptr;
            SndPluginChannelRemoveDSP(WorkChannel, d->H);
        }
    } else if (d->T == dspIntegrated && d->IntDsp) {
        d->IntDsp->SetDSP(false);
        delete d->IntDsp;
        d->IntDsp = nullptr;
    }
    lDSP->viewport()->update();
}

void TDSPManagerFr::SaveAllVSTParams()
{
    if (FDSPList)
        for (int i = 0; i < FDSPList->Count(); ++i)
            SaveVSTParams(FDSPList->GetItem(i));
}

void TDSPManagerFr::WMStopVST()
{
    if (FDSPList)
        for (int i = 0; i < FDSPList->Count(); ++i) {
            const TDSPItemC* d = FDSPList->GetItem(i);
            if (d->T == dspPlugin && d->PluginType == ptVST)
                StopDSP(i);
        }
    UpdateDSPListView();
}

void TDSPManagerFr::OnItemChanged(QTreeWidgetItem* ARow, int AColumn)
{
    if (FDisableCheckUpdate || AColumn != 0 || !FDSPList)
        return;
    const int index = lDSP->indexOfTopLevelItem(ARow);
    if (index < 0 || index >= FDSPList->Count())
        return;
    TDSPItemC* d = FDSPList->GetItem(index);
    const bool on = ARow->checkState(0) == Qt::Checked;
    if (on == (d->State == psActive))
        return;
    auto putBack = [&] {
        FDisableCheckUpdate = true;
        ARow->setCheckState(0, on ? Qt::Unchecked : Qt::Checked);
        FDisableCheckUpdate = false;
    };
    if (!CheckDSPPermission()) {
        putBack();
        return;
    }
    if (on) {
        if (KindOff(d)) {
            putBack();
            MyMessageBox(QStringLiteral("Plugins of this type are turned off. Please click the \"+\" button and turn on "
                                        "plugins (VST or Winamp DSP)."),
                         QStringLiteral("Plugins"), MB_ICONWARNING);
            return;
        }
        d->State = psActive;
        StartDSP(index);
    } else {
        // Stopped while still psActive, so that a plug-in's parameters are saved first.
        StopDSP(index);
        d->State = psOff;
    }
}

void TDSPManagerFr::SetChecked(int AIndex, bool AOn)
{
    if (QTreeWidgetItem* row = lDSP->topLevelItem(AIndex))
        row->setCheckState(0, AOn ? Qt::Checked : Qt::Unchecked);
}

void TDSPManagerFr::AddItem(const TDSPItemC* AEntry)
{
    if (!FDSPList || !CheckDSPPermission())
        return;
    AEntry->AssignTo(FDSPList->Add());
    UpdateDSPListView();
}

int TDSPManagerFr::SelectedRow() const
{
    QTreeWidgetItem* row = lDSP->currentItem();
    return row ? lDSP->indexOfTopLevelItem(row) : -1;
}

void TDSPManagerFr::SelectRow(int AIndex)
{
    lDSP->setCurrentItem(lDSP->topLevelItem(AIndex));
}

void TDSPManagerFr::RemoveSelected()
{
    const int index = SelectedRow();
    if (!FDSPList || !CheckDSPPermission() || index < 0)
        return;
    TDSPItemC* d = FDSPList->GetItem(index);
    if (d->T == dspIntegrated)
        CloseDSPEditorOf(d);
    StopDSP(index);
    d->State = psOff;
    FDSPList->Delete(index);
    UpdateDSPListView();
}

void TDSPManagerFr::MoveSelected(int ADelta)
{
    const int index = SelectedRow();
    if (!FDSPList || !CheckDSPPermission() || index < 0)
        return;
    const int to = index + ADelta;
    if (to < 0 || to >= FDSPList->Count())
        return;
    FDSPList->Move(index, to);
    UpdateDSPListView();
    SelectRow(to);
    StartAllDSPs();
}

void TDSPManagerFr::ConfigureSelected()
{
    const int index = SelectedRow();
    if (!FDSPList || !CheckDSPPermission() || index < 0)
        return;
    TDSPItemC* d = FDSPList->GetItem(index);
    if (d->T == dspIntegrated) {
        if (d->IntDSPKind == dspEqualizer)
            ShowEqualizerDialog(d);
        else
            ShowCompressorDialog(d);
    } else if (d->PluginType == ptVST && VSTAttached(d)) {
        ShowVSTParamWindow(d, VSTUseTextUI, this);
    }
}
