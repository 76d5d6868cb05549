// The cart machine frame and the main window's cart keys.
#include "mainwindow/fr_cartmachine.h"

#include "audio/audio_playback.h"
#include "audio/funcs_bass.h"
#include "foundation/com_collections.h"
#include "foundation/file_utils.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_report.h"
#include "foundation/sv_services.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_titles.h"
#include "foundation/sv_vkeys.h"
#include "foundation/uac.h"
#include "playout/audio_playback_controller.h"
#include "playout/frm_prelisten.h"
#include "playout/sv_duckrequests.h"
#include "playout/sv_mainplayback.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

#include <thread>

#include <pthread.h>

TCartMachineHooks& CartMachineHooks()
{
    static TCartMachineHooks hooks;
    return hooks;
}

namespace {

int ProfileValue(int TProfile::*AField)
{
    const TProfile* p = MainProfile();
    return p ? p->*AField : 0;
}

} // namespace

// --- Frame ---------------------------------------------------------------------------------------

TCartMachineFr::TCartMachineFr(QWidget* AParent) : QWidget(AParent)
{
    MarkAsFrame(this);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto add = [this](const char* AName, const char* ACaption) {
        QAction* a = PopupMenu1->addAction(QString::fromLatin1(ACaption));
        a->setObjectName(QString::fromLatin1(AName));
        return a;
    };
    Edit1 = add("Edit1", "Edit...");
    Clear1 = add("Clear1", "Clear");
    PopupMenu1->addSeparator();
    Loop1 = add("Loop1", "Loop");
    Loop1->setCheckable(true);
    PopupMenu1->addSeparator();
    Prelisten1 = add("Prelisten1", "Prelisten");
    connect(Edit1, &QAction::triggered, this, [this] { EditCart(); });
    connect(Clear1, &QAction::triggered, this, [this] { ClearCart(); });
    connect(Loop1, &QAction::triggered, this, [this] { ToggleLoop(); });
    connect(Prelisten1, &QAction::triggered, this, [this] { PrelistenCart(); });
}

TCartMachineFr::~TCartMachineFr()
{
    *FAlive = false;
    FProbes.clear(); // each asked to stop, then joined
}

void TCartMachineFr::Init()
{
    // 1.
    CP = new TCartPanel(this);
    CP->setObjectName(QStringLiteral("CP"));
    // 2.
    CP->OnDropFiles = [this](TCartPanel* p, int i, const QStringList& f) { CartPanelDropFiles(p, i, f); };
    CP->OnDragOver = [](TCartPanel*, const QMimeData* AData) { return AData->hasUrls(); };
    CP->OnDragDrop = [this](TCartPanel* p, QDropEvent* e) {
        QStringList files;
        for (const QUrl& u : e->mimeData()->urls())
            files << (u.isLocalFile() ? u.toLocalFile() : u.toString());
        const int idx = p->DropCellIdx >= 0 ? p->DropCellIdx : p->CellIdxFromMousePos();
        CartPanelDropTracks(p, idx, files);
    };
    CP->OnButtonDragDrop = [](TCartPanel*, bool& AAllow) { AAllow = UAC::HasPerm(ucCartWall, true); };
    CP->OnGetColors = [](TCartPanel*, TColor& AColor) {
        const TProfile* p = MainProfile();
        AColor = p && ColorLuminance(p->WindowColor) < 100 ? 0x625A4B : 0xD7FCFF;
    };
    CP->OnCellStateChange = [this](TCartPanel* p, int i, TCartButtonState s) { CartPanelCellStateChange(p, i, s); };
    CP->OnPlay = [this](TCartButton* b, QString& fn, bool& h) { CartPanelPlay(b, fn, h); };
    CP->OnCartPanelChange = [](TCartPanel*) {
        if (CartMachineHooks().ProfileChanged)
            CartMachineHooks().ProfileChanged();
    };
    CP->OnCellClick = [this](TCartPanel* p, int i, Qt::MouseButton b) {
        if (b != Qt::RightButton)
            return;
        if (PreparePopup(i))
            PopupMenu1->popup(QCursor::pos());
    };
    // 3.
    CP->PanelColor = 0x7A7A7A;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 0, 1, 1);
    layout->addWidget(CP);
    CP->SetSize(5, 5);
    CP->show();
    // 4.
    TranslateForm(this, QStringLiteral("CartMachine"));
}

void TCartMachineFr::UpdateLayout()
{
    if (CP)
        CP->UpdateLayout();
}

void TCartMachineFr::SetFont(const QFont& AFont)
{
    setFont(AFont);
    if (CP)
        CP->ChangeFont(AFont);
}

TCartItem2* TCartMachineFr::SelectedCart() const
{
    return CP ? CP->Item(CP->ActiveCellIdx) : nullptr;
}

bool TCartMachineFr::PreparePopup(int ACellIdx)
{
    if (!UAC::HasPerm(ucCartWall, true))
        return false;
    if (CP)
        CP->ActiveCellIdx = ACellIdx;
    TCartItem2* c = SelectedCart();
    Loop1->setChecked(c && c->Loop());
    return true;
}

void TCartMachineFr::EditCart()
{
    TCartItem2* c = SelectedCart();
    if (!c)
        return;
    TfrmEditCart dlg(c, this, window());
    dlg.exec();
}

void TCartMachineFr::ClearCart()
{
    TCartItem2* c = SelectedCart();
    if (!c)
        return;
    if (c->FBtn)
        c->FBtn->SetState(cbsNormal);
    const TProfile* p = MainProfile();
    c->SetFontColor(p ? p->GetCartWallFont()->Color : 0);
    c->SetFN(QString());
    c->SetTitle(QString());
    c->SetLen(0);
    c->SetLoop(false);
}

void TCartMachineFr::ToggleLoop()
{
    if (TCartItem2* c = SelectedCart())
        c->SetLoop(!c->Loop());
}

void TCartMachineFr::PrelistenCart()
{
    if (TCartItem2* c = SelectedCart())
        StartPrelisten(c->FN());
}

void TCartMachineFr::CartPanelPlay(TCartButton*, QString& AFN, bool& AHandled)
{
    if (!UAC::HasPerm(ucPlayback, true)) {
        AHandled = true;
        return;
    }
    if (!IsURL(AFN))
        AFN = ExpandDateMasks(AFN, false);
    if (const TCommand cmd = ParseCommand(AFN); cmd.Id != cmdNone) {
        if (CartMachineHooks().ExecCmd)
            CartMachineHooks().ExecCmd(AFN);
        else if (TMainWindowServices* s = MainWindowServices())
            s->ExecCmd(cmd, -1);
        AHandled = true;
    }
}

void TCartMachineFr::CartPanelCellStateChange(TCartPanel* ACP, int AIdx, TCartButtonState ANewState)
{
    TCartButton* btn = ACP->Button(AIdx);
    TCartItem2* item = ACP->Item(AIdx);
    if (!btn || !item)
        return;
    IDuckRequests* overlays = DuckRequests();
    TPlayback* main = MainPlaybackController();
    // 1.
    if (btn->State() == cbsNormal && btn->RefOverlay && overlays) {
        overlays->DelFromList(btn->RefOverlay, true);
        btn->RefOverlay = nullptr;
        if (main)
            main->VolSliderStream()->StartSlider(ProfileValue(&TProfile::CPPlaylistFadeIn),
                                                 overlays->GetPlaylistVolume(nullptr), main->StreamVolume());
    }
    // 2.
    if (ANewState != cbsActive)
        return;
    // 3.
    if (btn->Playing() && overlays) {
        if (btn->RefOverlay)
            overlays->DelFromList(btn->RefOverlay, true);
        btn->RefOverlay = overlays->AddToList(ProfileValue(&TProfile::CPPlaylistVol), false, nullptr);
        if (main)
            main->VolSliderStream()->StartSlider(ProfileValue(&TProfile::CPPlaylistFadeOut),
                                                 overlays->GetPlaylistVolume(nullptr), main->StreamVolume());
    }
    // 4.
    LogEvent(QStringLiteral("Cart: %1 (%2)").arg(item->Title(), item->FN()), rtNone);
}

void TCartMachineFr::CartPanelDropTracks(TCartPanel* ACP, int AIdx, const QStringList& AFiles)
{
    if (!UAC::HasPerm(ucCartWall, true))
        return;
    QStringList files;
    for (const QString& f : AFiles)
        if (!f.isEmpty())
            files << f;
    if (!files.isEmpty() && AIdx >= 0 && ACP->OnDropFiles)
        ACP->OnDropFiles(ACP, AIdx, files);
}

void TCartMachineFr::CartPanelDropFiles(TCartPanel* ACP, int AIdx, const QStringList& AFiles)
{
    // 1.
    if (!UAC::HasPerm(ucCartWall, true))
        return;
    // 2.
    if (AFiles.size() > 1 || (AFiles.size() == 1 && QFileInfo(AFiles[0]).isDir()))
        if (MyMessageBox(QStringLiteral("Add multiple files?"), QStringLiteral("Cart wall"),
                         MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
    // 3.-4.
    QList<QPair<int, QString>> placed;
    int n = 0;
    auto put = [&](const QString& AName) {
        const int cell = AIdx + n++;
        TCartItem2* c = ACP->Item(cell);
        if (!c)
            return;
        c->SetFN(AName);
        c->SetTitle(IsURL(AName) ? AName : ExtractFileTitle(AName));
        placed.append({cell, AName});
    };
    for (const QString& name : AFiles) {
        const QFileInfo fi(name);
        if (fi.isDir()) {
            const QStringList list =
                ListFiles(name, false, [](const QFileInfo& f) { return IsPlayableFile("." + f.suffix()); });
            for (const QString& f : list)
                put(f);
        } else if (fi.isFile()) {
            put(name);
        }
    }
    ProbeLengths(placed);
}

// Durations are read on a worker; each answer lands only in a cart that still holds its file.
void TCartMachineFr::ProbeLengths(const QList<QPair<int, QString>>& ACells)
{
    if (ACells.isEmpty())
        return;
    QPointer<TCartPanel> panel(CP);
    std::weak_ptr<bool> alive = FAlive;
    std::erase_if(FProbes, [](const TProbe& AProbe) { return AProbe.Done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::jthread probe([ACells, panel, alive, done](std::stop_token AStop) {
        pthread_setname_np(pthread_self(), "CartLenProbe");
        for (const auto& [cell, fn] : ACells) {
            if (AStop.stop_requested())
                break;
            const int32_t len = GetTrackDuration(fn);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [panel, alive, cell = cell, fn = fn, len] {
                    if (alive.expired() || !panel)
                        return;
                    if (TCartItem2* c = panel->Item(cell); c && c->FN() == fn)
                        c->SetLen(len);
                },
                Qt::QueuedConnection);
        }
        *done = true;
    });
    FProbes.push_back({std::move(probe), std::move(done)});
}

// --- Cart keys -----------------------------------------------------------------------------------

namespace {

struct THotKeyStamps
{
    int64_t Ctrl = 0, Alt = 0, Shift = 0;
    std::function<int64_t()> Clock;
};

THotKeyStamps& Stamps()
{
    static THotKeyStamps s;
    return s;
}

constexpr int VK_SHIFT_ = 16, VK_CONTROL_ = 17, VK_MENU_ = 18;

} // namespace

void SetCartHotKeyClock(std::function<int64_t()> AClock)
{
    Stamps().Clock = std::move(AClock);
}

void ResetCartHotKeyStamps()
{
    Stamps().Ctrl = Stamps().Alt = Stamps().Shift = 0;
}

TCartPanel* FindCartPanelByHotKeyBase(int ABase)
{
    for (TCartPanel* p : TCartPanel::Panels())
        if (p->HotKeyBase() == ABase)
            return p;
    return nullptr;
}

bool ProcessCartHotKey(int& AKey, Qt::KeyboardModifiers AShift)
{
    THotKeyStamps& s = Stamps();
    const int64_t now = s.Clock ? s.Clock() : TickCount64();
    const auto mods = AShift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    bool consumed = false;
    // 1.
    if (mods == Qt::NoModifier && AKey >= 0x30) {
        TCartPanel* panel = nullptr;
        if (s.Ctrl && now - s.Ctrl < 700)
            panel = FindCartPanelByHotKeyBase(1);
        if (s.Alt && now - s.Alt < 700)
            panel = FindCartPanelByHotKeyBase(2);
        if (s.Shift && now - s.Shift < 700)
            panel = FindCartPanelByHotKeyBase(3);
        if (panel) {
            panel->ProcessHotKey(AKey);
            AKey = 0;
            consumed = true;
        }
    }
    // 2.-4. The modifier's own press: Qt may or may not report its flag in that event
    // (it differs between platforms), so either form sets the stamp.
    auto own = [&](Qt::KeyboardModifier AFlag) { return mods == AFlag || mods == Qt::NoModifier; };
    if (AKey == VK_CONTROL_ && own(Qt::ControlModifier))
        s.Ctrl = now;
    if (AKey == VK_MENU_ && own(Qt::AltModifier))
        s.Alt = now;
    if (AKey == VK_SHIFT_ && own(Qt::ShiftModifier))
        s.Shift = now;
    else
        s.Shift = 0;
    return consumed;
}
