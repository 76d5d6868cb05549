// The main window's left panel: the tab strip over the file explorer, search, scheduler and
// FX pages; and the track information pane under the playlists.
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

void TForm1::BuildLeftPanel()
{
    auto* left = qobject_cast<QVBoxLayout*>(pnLeft->layout());
    if (!left || tsLeft)
        return;
    tsLeft = new TPlaylistTabStrip(pnLeft);
    tsLeft->setObjectName(QStringLiteral("tsLeft"));
    tsLeft->setDrawBase(false);
    tsLeft->setExpanding(true);
    PageControl1 = new QStackedWidget(pnLeft);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The FX page is the DSP chain's frame; the other pages get their panes at stage 4.
    for (int i = 0; i < 3; ++i) {
        auto* page = new QWidget(PageControl1);
        page->setObjectName(QStringLiteral("LeftPage%1").arg(i));
        FillLayout(page);
        PageControl1->addWidget(page);
    }
    static_cast<QFrame*>(pnDSP)->setFrameShape(QFrame::NoFrame);
    pnDSP->setMinimumHeight(0);
    left->removeWidget(pnDSP);
    PageControl1->addWidget(pnDSP);
    // The strip over the pages; the track information pane, laid out in width, goes
    // under the playlists.
    left->removeWidget(pnFileInfo);
    if (QLayoutItem* stretch = left->takeAt(0))
        delete stretch;
    left->addWidget(tsLeft);
    left->addWidget(PageControl1, 1);
    if (auto* main = qobject_cast<QVBoxLayout*>(pcPlaylist->parentWidget()->layout())) {
        pnFileInfo->setParent(pcPlaylist->parentWidget());
        main->insertWidget(main->indexOf(pcPlaylist) + 1, pnFileInfo);
    }

    QMenu* view = nullptr;
    for (QMenu* m : menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        if (m->title() == QStringLiteral("&View"))
            view = m;
    auto* group = new QActionGroup(this);
    static const char* const names[4] = {"File Explorer", "Search", "Schedule", "FX"};
    static const char* const objects[4] = {"mnFileExplorer", "mnSearchPane", "mnSchedulePane", "mnFXPane"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = new QAction(QString::fromLatin1(names[i]), this);
        a->setObjectName(QString::fromLatin1(objects[i]));
        a->setShortcut(QKeySequence(QStringLiteral("F%1").arg(i + 1)));
        a->setCheckable(true);
        a->setData(i);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { ShowLeftTab(i, true); });
        mnLeftTabs[i] = a;
        tsLeft->addTab(QString::fromLatin1(names[i]));
        tsLeft->setTabToolTip(i, QString(a->text()).remove(QLatin1Char('&')));
    }
    if (view) {
        QAction* before = view->actions().value(0);
        view->insertActions(before, {mnLeftTabs[0], mnLeftTabs[1], mnLeftTabs[2], mnLeftTabs[3]});
        auto* sep = new QAction(this);
        sep->setSeparator(true);
        view->insertAction(before, sep);
    }
    connect(tsLeft, &QTabBar::currentChanged, this, [this](int AIndex) {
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

void TForm1::CreateDSPChainFrame()
{
    if (DSPChainFrame || !pnDSP)
        return;
    DSPChainFrame = new TDSPManagerFr(pnDSP);
    FillLayout(pnDSP)->addWidget(DSPChainFrame);
    if (TSndHandle chan = Audio() ? Audio()->MainMixerDSPChan() : 0)
        DSPChainFrame->WorkChannel = chan;
    DSPChainFrame->UACCallback = [] { return UAC::HasPerm(ucDSP, true); };
    if (const TSystemIni* sys = SystemIni())
        DSPChainFrame->VSTUseTextUI = sys->ScreenReaderMode && sys->ScreenReaderVSTTextUI;
    if (TPlayerIni* ps = PlayerIni())
        DSPChainFrame->SetDSPList(ps->GetDSPList());
}

void TForm1::LoadLeftPanes()
{
    if (!PageControl1)
        return;
    if (!LeftFileExplorer) {
        LeftFileExplorer = new TFileExplorerFr(PageControl1->widget(0));
        LeftFileExplorer->setObjectName(QStringLiteral("FileExplorer"));
        FillLayout(PageControl1->widget(0))->addWidget(LeftFileExplorer);
        LeftFileExplorer->Init();
        LeftFileExplorer->SetPlayerLink(FPaneLink.get());
    }
    if (!LeftSearch) {
        LeftSearch = new TSearchFr(PageControl1->widget(1));
        LeftSearch->setObjectName(QStringLiteral("SearchPane"));
        FillLayout(PageControl1->widget(1))->addWidget(LeftSearch);
        LeftSearch->Init(false);
        LeftSearch->SetPlayerLink(FPaneLink.get());
    }
    if (!LeftScheduler) {
        LeftScheduler = new TSchedulerFr(&ZoneSchedulerHost(), PageControl1->widget(2));
        LeftScheduler->setObjectName(QStringLiteral("SchedulerPane"));
        FillLayout(PageControl1->widget(2))->addWidget(LeftScheduler);
        LeftScheduler->Init();
        SchedulerState().StatusUpdate();
    }
    if (!FileInfoPane) {
        FileInfoPane = new TFileInfoFr(pnFileInfo);
        FillLayout(pnFileInfo)->addWidget(FileInfoPane);
        static_cast<QFrame*>(pnFileInfo)->setFrameShape(QFrame::NoFrame);
        FileInfoPane->Initialize();
        FileInfoPane->SetPlayerLink(FPaneLink.get());
    }
    const TProfileStd* prof = MainProfile();
    const int tab = prof ? prof->LeftTabIdx : 0;
    ShowLeftTab(tab >= 0 && tab < 4 ? tab : 0, false);
}

void TForm1::RefreshTagInfo()
{
    ShowTagInfoOf(-1);
}

void TForm1::ShowTagInfoOf(int32_t AIndex)
{
    if (FileInfoPane)
        FileInfoPane->UpdateTagEdit(true, AIndex, false);
}

void TForm1::ShowLeftTab(int AIndex, bool AFocus)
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

void TForm1::ApplyTabHeights()
{
    const TProfileStd* prof = MainProfile();
    if (!prof || !tsLeft || prof->TabSize == tsLeft->height())
        return;
    const int h = ScaleForPPI(prof->TabSize);
    // Strips in layouts: the panes below them move and shrink with the new height.
    QList<QTabBar*> strips{tsLeft};
    for (TPlaylistTabStrip* s : findChildren<TPlaylistTabStrip*>())
        strips.append(s); // the main area's, the zones' and the log and overlay strip
    if (TZoneFrm* zone = ZoneForm())
        for (TPlaylistTabStrip* s : zone->findChildren<TPlaylistTabStrip*>())
            strips.append(s);
    for (QTabBar* s : strips)
        s->setFixedHeight(h);
}
