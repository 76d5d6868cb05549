#pragma once

// An overlay area as the program makes it: the area's own first page, one "Jingles" tab, and
// the overlay manager over both, on the secondary players' settings and audio engine.
#include "playout/fr_overlay.h"
#include "playout/secondary_players_fixture.h"

#include <memory>

namespace SecondaryTest {

class TOverlayArea : public TSecondaryPlayers
{
protected:
    void SetUp() override
    {
        SetUpSettings();
        MakeAudio();
        Pages.AddPage();
        Tabs.AddTab("Jingles");
        M = std::make_unique<TOverlayManager>(&Pages, &Tabs);
    }
    void TearDown() override
    {
        M.reset();
        TearDownSettings();
    }
    TOverlayPages Pages;
    TOverlayTabs Tabs{&Pages};
    std::unique_ptr<TOverlayManager> M;
};

} // namespace SecondaryTest
