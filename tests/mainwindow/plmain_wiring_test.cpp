// The links the program's start-up gives the lower layers: the playout's engines and
// loaders, the scheduler's detector, sweepers and hooks, and the main window's own
// controller and overlay manager.
#include "mainwin_fixture.h"

#include "audio/funcs_bass.h"
#include "audio/sv_engines.h"
#include "mainwindow/plmain_bind.h"
#include "mainwindow/plmain_hooks.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_mainplayback.h"
#include "playout/sv_mainplayer.h"
#include "playout/sv_overlay.h"
#include "scheduler/fr_scheduler.h"
#include "scheduler/sv_scheduler_links.h"

namespace {

class ProgramWiring : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        BindPlayoutAndScheduler(); // as BindCoreHooks does before the window exists
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        SchedulerHooks() = TSchedulerHooks();
        SetSchedulerDtmf(nullptr);
        CoreHooks().SchedulerTextPending = nullptr;
        SetDurationCacheHooks({}, {});
        SetPlaylistInfoLoaderFactory(nullptr);
        PlaybackEngineTTSClass() = PlaybackEngineTeaserClass() = PlaybackEngineLineInClass() =
            PlaybackEngineTimeAnnClass() = nullptr;
    }
};

TEST_F(ProgramWiring, GeneratedEntriesPlayThroughTheirOwnEngines)
{
    TPlaybackControl control;
    for (auto [text, cls] : {std::pair{"TTS=+0;hello", &TPlaybackEngineTTS::ClassInfo},
                             {"teaser=/x.txt", &TPlaybackEngineTeaser::ClassInfo},
                             {"saytime=/x", &TPlaybackEngineTimeAnn::ClassInfo},
                             {"/data/line2.in #5", &TPlaybackEngineLineIn::ClassInfo}}) {
        TPlaybackEngineClass chosen = nullptr;
        control.OnGetStreamType(text, chosen);
        EXPECT_EQ(chosen, cls) << text;
    }
}

TEST_F(ProgramWiring, TheSchedulerHasItsDetectorSweepersAndMainWindowHooks)
{
    EXPECT_NE(SchedulerDtmf(), nullptr);
    EXPECT_FALSE(SchedulerDtmf()->Active());
    const TSchedulerHooks& h = SchedulerHooks();
    EXPECT_TRUE(h.PrepareFillers);
    ASSERT_TRUE(h.ResolveTrackListEntry);
    EXPECT_EQ(h.ResolveTrackListEntry("/music/song.mp3"), "/music/song.mp3");
    // The on/off log line waits for the main timer, which runs once the start-up is over.
    ASSERT_TRUE(h.MainTimerRunning);
    EXPECT_FALSE(h.MainTimerRunning());
    Start();
    EXPECT_TRUE(h.MainTimerRunning());
    // A scheduler text from another program: posted to the main pane, harmless without one.
    ASSERT_TRUE(CoreHooks().SchedulerTextPending);
    if (GetSchedulerFrames().isEmpty())
        CoreHooks().SchedulerTextPending();
}

TEST_F(ProgramWiring, TheWindowsControllerAndOverlaysAreTheProcessWideOnes)
{
    EXPECT_EQ(MainPlaybackController(), nullptr);
    Start();
    ASSERT_NE(Controller(), nullptr);
    EXPECT_EQ(MainPlaybackController(), Controller());
    ASSERT_NE(OverlayManager(), nullptr);
    EXPECT_TRUE(OverlayManager()->MarkGetfileFileUsed);
    SetCloseReason(1);
    Form->Closing().FormClose();
    EXPECT_EQ(MainPlaybackController(), nullptr);
    Form.reset();
    EXPECT_EQ(MainPlaybackController(), nullptr);
}

} // namespace
