#pragma once

// The log and overlay strip under the work zones: tab 0 "Log" shows the program log,
// every further tab one running overlay player (added and removed by the overlay
// manager at the same index as its page). Main thread only.

#include "mainwindow/plmain_tabstrip.h"
#include "playout/fr_overlay.h"

class TLogTabStrip : public TOverlayTabBar<TPlaylistTabStrip>
{
public:
    explicit TLogTabStrip(TOverlayPages* APages, QWidget* AParent = nullptr);

protected:
    void tabInserted(int AIndex) override;
};
