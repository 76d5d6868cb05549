// The "Broadcasting statistics" window around the statistics pane.
#include "broadcast/frm_stats.h"

#include "broadcast/fr_stats.h"
#include "controls/qvpossave.h"
#include "foundation/com_profile.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/sv_paths.h"

#include <QComboBox>
#include <QFileInfo>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Keeps one statistics window alive at a time and remembers its place and period between uses.
// ShowBroadcastStats creates the window or raises the one held here; the pane inside is built at
// the first show, so Stats() is null before that. Closing the window or destroying it leads to
// DoClose, which saves the state once and clears this pointer.
TBroadStatsFrm* GWindow = nullptr;

} // namespace

TBroadStatsFrm::TBroadStatsFrm(QWidget* AParent) : QWidget(AParent, Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("BroadStatsFrm"));
    setWindowTitle(QStringLiteral("Broadcasting statistics"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(616, 400);
    setMinimumSize(300, 300);
    QVPosSave1 = new TQVPosSave(this);
    QVPosSave1->setObjectName(QStringLiteral("QVPosSave1"));
    QVPosSave1->SetKey(QStringLiteral("SV.Stats"));
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F), this);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (FStats)
            FStats->CreateFakeData();
    });
}

TBroadStatsFrm::~TBroadStatsFrm()
{
    // A window deleted with its parent gets no close event, so the state is saved here; the child
    // widgets still exist because ~QWidget deletes them later.
    DoClose();
}

void TBroadStatsFrm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    if (FShown)
        return;
    FShown = true;
    FStats = new TStatsFr(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(FStats);
    FStats->show(); // made after the window was shown
    FStats->Init();
    FStats->SetOnButtonClick([this] { close(); });
    TProfileStd* profile = MainProfile();
    FStats->SetStatPeriodIdx(profile ? profile->StatPeriodIndex : 0);
    ApplyAuxFont(this);
    QVPosSave1->SetIniFileName(GetCurrentProfileNotesPosFileName());
    QVPosSave1->RestorePos();
    // Comes after RestorePos, since a restored place may lie on a screen that is gone.
    CenterFormIfOffscreen(this);
}

void TBroadStatsFrm::closeEvent(QCloseEvent* AEvent)
{
    DoClose();
    QWidget::closeEvent(AEvent);
}

void TBroadStatsFrm::DoClose()
{
    if (FClosed)
        return;
    FClosed = true;
    // A window never shown has no pane, and FStats would be null below.
    if (FShown) {
        QVPosSave1->SavePos();
        if (TProfileStd* profile = MainProfile())
            profile->StatPeriodIndex = FStats->cbStatPeriod->currentIndex();
    }
    // Deletion after a close is deferred, so clearing this now makes the next ShowBroadcastStats
    // create a new window.
    if (GWindow == this)
        GWindow = nullptr;
}

TBroadStatsFrm* ShowBroadcastStats(QWidget* AParent)
{
    if (GWindow) {
        GWindow->show();
        GWindow->raise();
        GWindow->activateWindow();
        return GWindow;
    }
    GWindow = new TBroadStatsFrm(AParent);
    GWindow->show();
    return GWindow;
}

TBroadStatsFrm* BroadStatsFrm()
{
    return GWindow;
}
