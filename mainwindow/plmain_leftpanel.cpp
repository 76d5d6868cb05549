// The main window's left panel: the tab strip over the file explorer, search, scheduler and
// FX pages; and the track information pane under the playlists.
#include "mainwindow/plmain_leftpanel.h"
#include "mainwindow/plmain.h"

#include "audio/frm_dspmanager.h"
#include "controls/qvpagecontrol.h"
#include "controls/qvvirtualtrees.h"
#include "audio/audio_main.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_systemini.h"
#include "foundation/uac.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "library/fr_fileexplorer.h"
#include "library/fr_fileinfo.h"
#include "library/fr_search.h"
#include "mainwindow/frm_zone.h"
#include "mainwindow/plmain_tabstrip.h"
#include "mainwindow/plmain_zones.h"
#include "mainwindow/sv_zones.h"
#include "playout/sv_librarylink.h"
#include "playout/fr_overlay.h"
#include "scheduler/fr_scheduler.h"
#include "scheduler/fr_scheduler_state.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QFrame>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabBar>

namespace {

QVBoxLayout* FillLayout(QWidget* AWidget)
{
    if (auto* l = qobject_cast<QVBoxLayout*>(AWidget->layout()))
        return l;
    auto* l = new QVBoxLayout(AWidget);
    l->setContentsMargins(0, 0, 0, 0);
    return l;
}

} // namespace

void TMainLeftPanel::BuildLeftPanel()
{
    auto* left = qobject_cast<QVBoxLayout*>(F.pnLeft->layout());
    if (!left || tsLeft)
        return;
    tsLeft = new TPlaylistTabStrip(F.pnLeft);
    tsLeft->setObjectName(QStringLiteral("tsLeft"));
    tsLeft->setDrawBase(false);
    tsLeft->setExpanding(true);
    PageControl1 = new QStackedWidget(F.pnLeft);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The FX page is the DSP chain's frame; the other pages get their panes at stage 4.
    for (int i = 0; i < 3; ++i) {
        auto* page = new QWidget(PageControl1);
        page->setObjectName(QStringLiteral("LeftPage%1").arg(i));
        FillLayout(page);
        PageControl1->addWidget(page);
    }
    static_cast<QFrame*>(F.pnDSP)->setFrameShape(QFrame::NoFrame);
    F.pnDSP->setMinimumHeight(0);
    left->removeWidget(F.pnDSP);
    PageControl1->addWidget(F.pnDSP);
    // The strip over the pages; the track information pane, laid out in width, goes
    // under the playlists.
    left->removeWidget(F.pnFileInfo);
    if (QLayoutItem* stretch = left->takeAt(0))
        delete stretch;
    left->addWidget(tsLeft);
    left->addWidget(PageControl1, 1);
    if (auto* main = qobject_cast<QVBoxLayout*>(F.pcPlaylist->parentWidget()->layout())) {
        F.pnFileInfo->setParent(F.pcPlaylist->parentWidget());
        main->insertWidget(main->indexOf(F.pcPlaylist) + 1, F.pnFileInfo);
    }

    QMenu* view = nullptr;
    for (QMenu* m : F.menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        if (m->title() == QStringLiteral("&View"))
            view = m;
    auto* group = new QActionGroup(&F);
    static const char* const names[4] = {"File Explorer", "Search", "Schedule", "FX"};
    static const char* const objects[4] = {"mnFileExplorer", "mnSearchPane", "mnSchedulePane", "mnFXPane"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = new QAction(QString::fromLatin1(names[i]), &F);
        a->setObjectName(QString::fromLatin1(objects[i]));
        a->setShortcut(QKeySequence(QStringLiteral("F%1").arg(i + 1)));
        a->setCheckable(true);
        a->setData(i);
        group->addAction(a);
        QObject::connect(a, &QAction::triggered, &F, [this, i] { ShowLeftTab(i, true); });
        mnLeftTabs[i] = a;
        tsLeft->addTab(QString::fromLatin1(names[i]));
        tsLeft->setTabToolTip(i, QString(a->text()).remove(QLatin1Char('&')));
    }
    if (view) {
        QAction* before = view->actions().value(0);
        view->insertActions(before, {mnLeftTabs[0], mnLeftTabs[1], mnLeftTabs[2], mnLeftTabs[3]});
        auto* sep = new QAction(&F);
        sep->setSeparator(true);
        view->insertAction(before, sep);
    }
    QObject::connect(tsLeft, &QTabBar::currentChanged, &F, [this](int AIndex) {
        if (AIndex < 0)
            return;
        PageControl1->setCurrentIndex(AIndex);
        if (mnLeftTabs[AIndex])
            mnLeftTabs[AIndex]->setChecked(true);
        if (TProfileStd* prof = MainProfile())
            prof->LeftTabIdx = AIndex;
        if (AIndex == 1 && LeftSearch && LeftSearch->SearchEdit())
            LeftSearch->SearchEdit()->setFocus();
    });
    mnLeftTabs[0]->setChecked(true);
}

void TMainLeftPanel::CreateDSPChainFrame()
{
    if (F.DSPChainFrame || !F.pnDSP)
        return;
    F.DSPChainFrame = new TDSPManagerFr(F.pnDSP);
    FillLayout(F.pnDSP)->addWidget(F.DSPChainFrame);
    if (TSndHandle chan = Audio() ? Audio()->MainMixerDSPChan() : 0)
        F.DSPChainFrame->WorkChannel = chan;
    F.DSPChainFrame->UACCallback = [] { return UAC::HasPerm(ucDSP, true); };
    if (const TSystemIni* sys = SystemIni())
        F.DSPChainFrame->VSTUseTextUI = sys->ScreenReaderMode && sys->ScreenReaderVSTTextUI;
    if (TPlayerIni* ps = PlayerIni())
        F.DSPChainFrame->SetDSPList(ps->GetDSPList());
}

void TMainLeftPanel::LoadLeftPanes()
{
    if (!PageControl1)
        return;
    if (!LeftFileExplorer) {
        LeftFileExplorer = new TFileExplorerFr(PageControl1->widget(0));
        LeftFileExplorer->setObjectName(QStringLiteral("FileExplorer"));
        FillLayout(PageControl1->widget(0))->addWidget(LeftFileExplorer);
        LeftFileExplorer->Init();
        LeftFileExplorer->SetPlayerLink(F.FPaneLink.get());
    }
    if (!LeftSearch) {
        LeftSearch = new TSearchFr(PageControl1->widget(1));
        LeftSearch->setObjectName(QStringLiteral("SearchPane"));
        FillLayout(PageControl1->widget(1))->addWidget(LeftSearch);
        LeftSearch->Init(false);
        LeftSearch->SetPlayerLink(F.FPaneLink.get());
    }
    if (!LeftScheduler) {
        LeftScheduler = new TSchedulerFr(&ZoneSchedulerHost(), PageControl1->widget(2));
        LeftScheduler->setObjectName(QStringLiteral("SchedulerPane"));
        FillLayout(PageControl1->widget(2))->addWidget(LeftScheduler);
        LeftScheduler->Init();
        SchedulerState().StatusUpdate();
    }
    if (!FileInfoPane) {
        FileInfoPane = new TFileInfoFr(F.pnFileInfo);
        FillLayout(F.pnFileInfo)->addWidget(FileInfoPane);
        static_cast<QFrame*>(F.pnFileInfo)->setFrameShape(QFrame::NoFrame);
        FileInfoPane->Initialize();
        FileInfoPane->SetPlayerLink(F.FPaneLink.get());
    }
    const TProfileStd* prof = MainProfile();
    const int tab = prof ? prof->LeftTabIdx : 0;
    ShowLeftTab(tab >= 0 && tab < 4 ? tab : 0, false);
}

void TMainLeftPanel::RefreshTagInfo()
{
    ShowTagInfoOf(-1);
}

void TMainLeftPanel::ShowTagInfoOf(int32_t AIndex)
{
    if (FileInfoPane)
        FileInfoPane->UpdateTagEdit(true, AIndex, false);
}

void TMainLeftPanel::ShowLeftTab(int AIndex, bool AFocus)
{
    if (!tsLeft || AIndex < 0 || AIndex >= tsLeft->count())
        return;
    tsLeft->setCurrentIndex(AIndex);
    PageControl1->setCurrentIndex(AIndex);
    if (mnLeftTabs[AIndex])
        mnLeftTabs[AIndex]->setChecked(true);
    if (!AFocus)
        return;
    // A control that cannot take the focus is skipped.
    QWidget* target = nullptr;
    if (AIndex == 0 && LeftFileExplorer)
        target = LeftFileExplorer->List();
    else if (AIndex == 1 && LeftSearch)
        target = LeftSearch->SearchEdit();
    else if (AIndex == 2 && LeftScheduler)
        target = LeftScheduler->Tree();
    if (target && target->isEnabled() && target->focusPolicy() != Qt::NoFocus)
        target->setFocus();
}

void TMainLeftPanel::ApplyTabHeights()
{
    const TProfileStd* prof = MainProfile();
    if (!prof || !tsLeft || prof->TabSize == tsLeft->height())
        return;
    const int h = ScaleForPPI(prof->TabSize);
    // Strips in layouts: the panes below them move and shrink with the new height.
    QList<QTabBar*> strips{tsLeft};
    for (TPlaylistTabStrip* s : F.findChildren<TPlaylistTabStrip*>())
        strips.append(s); // the main area's, the zones' and the log and overlay strip
    if (TZoneFrm* zone = ZoneForm())
        for (TPlaylistTabStrip* s : zone->findChildren<TPlaylistTabStrip*>())
            strips.append(s);
    for (QTabBar* s : strips)
        s->setFixedHeight(h);
}

// --- The window's calls, answered by its left panel ----------------------------------------------

TMainLeftPanel::TMainLeftPanel(TForm1& AForm) : F(AForm) {}

void TForm1::RefreshTagInfo()
{
    FLeftPanel->RefreshTagInfo();
}

void TForm1::ApplyTabHeights()
{
    FLeftPanel->ApplyTabHeights();
}
