// The scheduler's overlay link: an event's overlay opens with the event's tab name and
// pause request, its DTMF code, its expiry and, when it waits, its wait timer.

#include "scheduler/sv_scheduler_overlay.h"

#include "foundation/basetype_schedule.h"
#include "playout/audio_playback_controller.h"
#include "playout/overlay_area_fixture.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_links.h"

#include <QTimer>

using namespace SecondaryTest;

namespace {

class SchedulerOverlay : public TOverlayArea
{
protected:
    void TearDown() override
    {
        TOverlayArea::TearDown();
        SchedulerEvents().Clear();
    }
};

TEST_F(SchedulerOverlay, AnEventOverlayCarriesTheEventsSettings)
{
    auto e = std::make_unique<TSchedule>();
    e->TaskName = "Top of hour";
    e->MaxTimeWaitOn = true;
    SchedulerEvents().Add(std::move(e));
    TOverlayOpenParams p;
    p.FN = MakeTone(Dir.path(), "news.wav", 440, 1);
    p.Caption = "Schedule: news.wav";
    p.Volume = 25;
    p.Idx = 0;
    p.DtmfOut = "5#";
    p.Expires = 46001.25;
    p.ExpireAction = 1;
    p.WaitTimer = true;
    TOverlayPlaybackFr* f = OpenSchedulerOverlay(*M, p);
    EXPECT_EQ(Tabs.TabText(1), "Top of hour");
    EXPECT_EQ(f->DtmfOut(), "5#");
    EXPECT_EQ(f->Expires(), 46001.25);
    EXPECT_EQ(f->ExpireAction(), 1);
    EXPECT_TRUE(f->tmrWait->isActive());
    EXPECT_EQ(f->Playback()->PlaybackState(), psNone) << "it waits";
    EXPECT_EQ(M->List().back()->PlaylistVol, 25);
    EXPECT_TRUE(LogEvents().contains("[A] Schedule: news.wav news"));

    p.Idx = 3;
    EXPECT_ANY_THROW(OpenSchedulerOverlay(*M, p)) << "an index out of the list is the caller's error";

    BindOverlayManagerToScheduler(*M);
    EXPECT_TRUE(bool(M->MarkGetfileFileUsed));
}

} // namespace
