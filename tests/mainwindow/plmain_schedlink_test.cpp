// The scheduler's link to the running main window: without it the scheduler's timer
// starts nothing. An event due now starts through the window, and the link goes with it.
#include "mainwin_fixture.h"

#include "foundation/tdatetime.h"
#include "mainwindow/fr_playlist.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_links.h"
#include "support/test_util.h"

namespace {

class SchedulerLink : public MainWindowFixture
{
protected:
    void TearDown() override
    {
        SchedulerState().SetSchedulerOn(cbUnchecked);
        MainWindowFixture::TearDown();
        DoneSchedulerModule();
    }
};

TEST_F(SchedulerLink, TheWindowsPlayerTakesAnEventDueNow)
{
    SetPlaybackShutdown(false);
    Start();
    TSchedulerPlayerLink* link = SchedulerPlayer();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->MainPlayback(), Controller());
    EXPECT_FALSE(link->Playing());
    EXPECT_EQ(link->RemainingMs(), 0);

    // A tone event due now, on the scheduler's own timer: it goes into the playlist and plays.
    const QString tone = Data + "tone.wav";
    QString error;
    ASSERT_TRUE(TestUtil::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=20", tone}, &error))
        << error.toStdString();
    auto e = std::make_unique<TSchedule>();
    e->FileName = tone;
    e->Time = Now();
    e->Imm = true;
    SchedulerEvents().Add(std::move(e));
    SchedulerState().SetSchedulerOn(cbChecked);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return link->Playing(); }));
    TPlaylist* pl = Controller()->CurrentPlaylist();
    ASSERT_NE(pl, nullptr);
    ASSERT_EQ(pl->Count(), 1);
    EXPECT_EQ(pl->GetPlaylistItem(0)->FN, tone);
    EXPECT_GT(link->RemainingMs(), 15000);
    EXPECT_LE(link->RemainingMs(), 20000);
    Form->Core()->DoStop(msNone, 0);

    SetCloseReason(1);
    Form->Closing().FormClose();
    Form.reset();
    EXPECT_EQ(SchedulerPlayer(), nullptr) << "the link goes with the window";
}

} // namespace
