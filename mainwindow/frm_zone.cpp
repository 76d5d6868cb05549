// The additional work-zone window.
#include "mainwindow/frm_zone.h"

#include "controls/qvpagecontrol.h"
#include "controls/qvpossave.h"
#include "foundation/qv_translate.h"
#include "foundation/sv_paths.h"
#include "foundation/uac.h"
#include "mainwindow/fr_webpane.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_hotkeys.h"
#include "mainwindow/plmain_tabstrip.h"
#include "mainwindow/sv_zones.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

// Shows the tabs of zone 2 in a window of their own, with a tab strip linked to a page control and
// menus built for that zone. Each show runs Init, which restores the saved position and then arms
// the guard that undoes moves by a user without the right. Closing asks for the same right,
// updates the main window's menu state and saves the position. Key events for this window pass
// through an application-wide filter to the main window's hotkey handler. FEnablePosHandler and
// FRestoring keep the program's own moves out of the guard.
TZoneFrm::TZoneFrm(QWidget* AMainWindow) : QWidget(AMainWindow, Qt::Window)
{
    setObjectName(QStringLiteral("ZoneFrm"));
    // A window of its own, yet in the main window's colours and font: its style's palette
    // reaches the panes of this zone too.
    setAttribute(Qt::WA_WindowPropagation);
    setWindowTitle(QStringLiteral("Selvantro"));
    resize(400, 500);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    tsZone = new TPlaylistTabStrip(this);
    tsZone->setObjectName(QStringLiteral("tsZone"));
    btAdd = new QToolButton(this);
    btAdd->setObjectName(QStringLiteral("btAddZoneD"));
    btAdd->setText(QStringLiteral("+"));
    btAdd->setAutoRaise(true);
    btAdd->setToolTip(QStringLiteral("Add tab"));
    row->addWidget(tsZone);
    row->addWidget(btAdd);
    row->addStretch(1);
    v->addLayout(row);
    pcZone2 = new TQVPageControl2(this);
    pcZone2->setObjectName(QStringLiteral("pcZone2"));
    v->addWidget(pcZone2, 1);
    LinkZoneStrip(tsZone, pcZone2);
    RegisterZoneControls(2, tsZone, pcZone2);
    new TZoneStripFilter(tsZone, false);

    Menus = BuildZoneMenus(this, [] { return 2; }, false, false);
    tsZone->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tsZone, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& APos) { Menus.Tab->popup(tsZone->mapToGlobal(APos)); });
    connect(btAdd, &QToolButton::clicked, this, [this] {
        // Asked at each click, so a change of rights takes effect without rebuilding the menu.
        if (UAC::HasPerm(ucAddDelTabs, true))
            Menus.Add->popup(btAdd->mapToGlobal(QPoint(0, btAdd->height())));
    });

    PosSave = new TQVPosSave(this);
    PosSave->SetKey(QStringLiteral("SV.ZoneD"));
    // Keys pass to the main window's handlers, before the focused control sees them.
    qApp->installEventFilter(this);
}

TZoneFrm::~TZoneFrm()
{
    // Taken out first, so that events sent during the teardown below no longer pass through
    // eventFilter.
    qApp->removeEventFilter(this);
    // FormDestroy: the browsers first, last page first; the other panels go with their pages.
    for (int i = pcZone2->PageCount() - 1; i >= 0; --i)
        if (QWidget* page = pcZone2->GetPage(i)) {
            // A copy, because deleting a child changes the page's own list during the loop.
            const QObjectList children = page->children();
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                if (auto* web = dynamic_cast<TWebPane*>(*it))
                    delete web;
        }
}

void TZoneFrm::Init()
{
    // Both flags keep moveEvent from undoing the moves made while the position is restored.
    FEnablePosHandler = false;
    FRestoring = true;
    const QFileInfo prf(GetCurrentProfileFileName());
    // A profile "Studio.prf" gives "Studio.notespos" in the same folder; only the last extension
    // is replaced. Without a profile the name is empty.
    PosSave->SetIniFileName(prf.fileName().isEmpty() ? QString()
                                                     : prf.dir().filePath(prf.completeBaseName() + QStringLiteral(".notespos")));
    PosSave->RestorePos();
    // A saved position may lie on a screen that is no longer connected. Any overlap with a screen
    // is enough to keep it; otherwise the window is centred on the primary one.
    bool onScreen = false;
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry().intersects(frameGeometry()))
            onScreen = true;
    if (!onScreen)
        if (QScreen* primary = QGuiApplication::primaryScreen())
            move(primary->availableGeometry().center() - rect().center());
    if (width() <= 0 || height() <= 0)
        resize(width() <= 0 ? 200 : width(), height() <= 0 ? 200 : height());
    // Taken after the last move and before the guard is armed, since this is the place moveEvent
    // returns to.
    FGuardPos = pos();
    FRestoring = false;
    FEnablePosHandler = true;
    Translate();
}

void TZoneFrm::Translate()
{
    TranslateForm(this, QStringLiteral("Form1.Captions"));
    TranslateForm(this, QStringLiteral("Form1.MenuItems"));
    // The shared items take the main window's (translated) captions.
    TForm1* form = MainForm();
    if (!form)
        return;
    const TZoneMenus& main = ZoneCommands(form)->Menus;
    for (const char* name : {"miZoneRename", "miZoneDelete", "miZoneCartLoad", "miZoneCartSave", "miZoneMoveLeft",
                             "miZoneMoveRight", "miZoneAdd2", "miZoneAdd1", "miZoneAdd4"})
        if (QAction* from = main.Action(QString::fromLatin1(name)))
            if (QAction* to = Menus.Action(QString::fromLatin1(name)))
                to->setText(from->text());
    // Set again because the captions applied above belong to the main window's form.
    setWindowTitle(QStringLiteral("Selvantro"));
}

void TZoneFrm::ZoneShow(bool AShow)
{
    setVisible(AShow);
}

void TZoneFrm::ChangeUIUserRights()
{
    // Changing the window flags hides a window, so visibility and geometry are noted first and put
    // back at the end.
    const bool visible = isVisible();
    const QRect geo = geometry();
    if (UAC::HasPerm(ucMoveUI, false)) {
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                       Qt::WindowCloseButtonHint);
        // Lifts the limits that setFixedSize in the other branch leaves behind.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                       Qt::CustomizeWindowHint);
        setFixedSize(geo.size());
    }
    setGeometry(geo);
    if (visible)
        show();
}

bool TZoneFrm::FormCloseQuery()
{
    // With Tag at 1 the window closes without asking for the right.
    return Tag == 1 || UAC::HasPerm(ucMoveUI, true);
}

void TZoneFrm::FormClose()
{
    if (TForm1* form = MainForm()) {
        TZoneCommands* z = ZoneCommands(form);
        z->mnAdditional->setChecked(false);
        z->UpdateAdditionalWZState();
    }
    // Outside the condition, so the position is saved without a main window too.
    PosSave->SavePos();
}

void TZoneFrm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    Init();
}

void TZoneFrm::closeEvent(QCloseEvent* AEvent)
{
    if (!FormCloseQuery()) {
        AEvent->ignore();
        return;
    }
    AEvent->accept();
    FormClose();
}

void TZoneFrm::moveEvent(QMoveEvent* AEvent)
{
    QWidget::moveEvent(AEvent);
    // Qt has no veto before a move: a move by a user without the right is undone. Under
    // Wayland the compositor places windows and the guard does nothing.
    if (!FEnablePosHandler || FRestoring || QGuiApplication::platformName().startsWith(QStringLiteral("wayland")))
        return;
    if (UAC::HasPerm(ucMoveUI, false)) {
        // A permitted move becomes the new place to hold, so the window stays there if the right
        // is withdrawn later.
        FGuardPos = pos();
        return;
    }
    if (pos() != FGuardPos) {
        // move() can lead back into moveEvent; the flag makes that inner call return at once.
        FRestoring = true;
        move(FGuardPos);
        FRestoring = false;
    }
}

bool TZoneFrm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // The filter sees the events of the whole application, so everything but keys leaves here
    // quickly.
    if (AEvent->type() != QEvent::KeyPress && AEvent->type() != QEvent::KeyRelease)
        return false;
    auto* w = qobject_cast<QWidget*>(AWatched);
    // Objects that are not widgets and keys meant for other windows pass untouched.
    if (!w || w->window() != this)
        return false;
    // A key travels on to the parents: it is handled once, where it arrives first.
    QWidget* focus = QApplication::focusWidget();
    // With no focused widget the window itself is the one accepted receiver.
    if (focus ? w != focus : w != this)
        return false;
    TForm1* form = MainForm();
    THotKeyHandler* keys = form ? form->HotKeys() : nullptr;
    // True consumes the key, so the focused control gets only what the handler did not take.
    return keys && keys->HandleKeyEvent(static_cast<QKeyEvent*>(AEvent));
}
