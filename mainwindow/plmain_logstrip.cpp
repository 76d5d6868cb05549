// The log and overlay strip: the strip itself, and the window's handlers for its tab
// change and close buttons.
#include "mainwindow/plmain_logstrip.h"
#include "mainwindow/plmain.h"

#include "controls/qvvirtualtrees.h"
#include "playout/fr_overlay.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QStyle>

TLogTabStrip::TLogTabStrip(TOverlayPages* APages, QWidget* AParent) : TOverlayTabBar(APages, AParent)
{
    setObjectName(QStringLiteral("tsLog"));
    setTabsClosable(true);
}

void TLogTabStrip::tabInserted(int AIndex)
{
    TPlaylistTabStrip::tabInserted(AIndex);
    // The log's own tab cannot be closed.
    if (AIndex == 0) {
        const auto side =
            QTabBar::ButtonPosition(style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, this));
        if (QWidget* close = tabButton(0, side)) {
            setTabButton(0, side, nullptr);
            close->deleteLater();
        }
    }
}

void TForm1::BuildLogStrip(QBoxLayout* AContent)
{
    pnLog = new QWidget(Panel24);
    pnLog->setObjectName(QStringLiteral("pnLog"));
    auto* box = new QVBoxLayout(pnLog);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    FOverlayPages = new TOverlayPages(pnLog);
    FOverlayPages->setObjectName(QStringLiteral("pcOverlay"));
    FOverlayPages->AddPage(); // page 0 stands for the log: the overlays' pages follow it
    FOverlayPages->setFixedHeight(lvReport->height());
    FOverlayPages->setVisible(false);
    FOverlayTabs = new TLogTabStrip(FOverlayPages, pnLog);
    FOverlayTabs->addTab(QStringLiteral("Log"));
    FOverlayTabs->setExpanding(false);
    FOverlayTabs->setDrawBase(false);
    connect(FOverlayTabs, &QTabBar::currentChanged, this, [this](int AIndex) { LogStripTabChanged(AIndex); });
    connect(FOverlayTabs, &QTabBar::tabCloseRequested, this, [this](int AIndex) { LogStripCloseTab(AIndex); });
    lvReport->setParent(pnLog);
    box->addWidget(FOverlayTabs);
    box->addWidget(lvReport);
    box->addWidget(FOverlayPages);
    AContent->addWidget(pnLog);
}

void TForm1::LogStripTabChanged(int AIndex)
{
    // The log for tab 0, an overlay player's page for the others.
    FOverlayPages->setVisible(AIndex > 0);
    lvReport->setVisible(AIndex <= 0);
}

void TForm1::LogStripCloseTab(int AIndex)
{
    // The strip never closes a tab itself: the player stops, and its tab goes when the
    // overlay manager removes the finished overlay.
    if (AIndex <= 0 || AIndex >= FOverlayPages->PageCount())
        return;
    if (auto* player = dynamic_cast<TOverlayPlaybackFr*>(FOverlayPages->PageFirstChild(AIndex)))
        player->Button1->click();
}
