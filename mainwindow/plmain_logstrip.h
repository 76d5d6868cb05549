#pragma once

// The log and overlay strip under the work zones: tab 0 "Log" shows the program log,
// every further tab one running overlay player (added and removed by the overlay
// manager at the same index as its page). Main thread only.

#include "mainwindow/plmain_tabstrip.h"
#include "playout/sv_overlay.h"

class TOverlayPages;

class TLogTabStrip : public TPlaylistTabStrip, public TOverlayTabStrip
{
public:
    // Choosing a tab shows the page of the same index in APages.
    explicit TLogTabStrip(TOverlayPages* APages, QWidget* AParent = nullptr);
    int TabCount() const override { return count(); }
    QString TabText(int AIndex) const override { return tabText(AIndex); }
    void AddTab(const QString& AText) override { addTab(AText); }
    void DeleteTab(int AIndex) override { removeTab(AIndex); }
    int TabIndex() const override { return currentIndex(); }
    void SetTabIndex(int AIndex) override { setCurrentIndex(AIndex); }
    void Repaint() override { update(); }

protected:
    void tabInserted(int AIndex) override;
};
