// Overlay players on the "No sound" device: how their requests duck and pause the main
// playlist, DTMF and close-all, the relay's mute, the log lines and the maximum wait.

#include "playout/sv_overlay.h"

#include "foundation/basetype_schedule.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/fr_overlay.h"
#include "playout/sv_mainplayback.h"
#include "secondary_players_fixture.h"
#include "support/test_alsa.h"

#include <QTimer>
#include <QVBoxLayout>

using namespace SecondaryTest;

namespace {

// Joins a main player on a hand-made mixer to an overlay manager with its own pages and tabs.
// Player and manager read the time from Now, so a test moves their clock by assigning to it. SetUp
// also makes Main the process-wide main controller, and TearDown takes things apart in an order
// that leaves no link to a freed object in use.
class OverlayPlayers : public TSecondaryPlayers
{
protected:
    void SetUp() override
    {
        SetUpSettings();
        MakeAudio();
        // The tests read player states straight after StopStep, so no fade may stand between a
        // stop and its effect.
        Profile.ScheduleFadeTime = 0;
        Profile.OverlayFadeOut = 0;
        Profile.JinglVolume = 100;
        MainMixer = SndMixerCreate(48000, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
        Main = std::make_unique<TPlayback>(MainMixer, nullptr, [this] { return Now; });
        Main->SetPlayerSettings(Player);
        Main->SetProfileSettings(&Profile);
        MainList.SetPlayback(Main.get());
        Main->SetCurrentPlaylist(&MainList);
        Pages.AddPage(); // page 0: the area's own, never touched
        // This tab pairs with page 0, so both counts start at 1: the first overlay gets index 1,
        // and Settle(1) waits until no overlay page is left.
        Tabs.AddTab("Jingles");
        M = std::make_unique<TOverlayManager>(&Pages, &Tabs);
        SetMainPlaybackController(Main.get()); // the process's main controller, as the program sets it
        M->Clock = [this] { return Now; };
        Tone = MakeTone(Dir.path(), "jingle.wav", 660, 5);
    }
    void TearDown() override
    {
        // A test's hook may capture its own locals by reference, as the relay test does with its
        // flag. Those are gone by now, so the hook goes before anything here can call it.
        SetDuckRelayActiveHook(nullptr);
        M.reset();
        // Cleared before Main is freed, so that the process-wide pointer is never left on a dead
        // player.
        SetMainPlaybackController(nullptr);
        Main.reset();
        MainList.SetPlayback(nullptr);
        SndChannelFree(MainMixer);
        TearDownSettings();
    }
    // AVolume is what the jingle asks of the main playlist, not its own loudness: 30 lowers the
    // playlist to 30, while 100 asks for no ducking.
    TOverlayPlaybackFr* Jingle(int AVolume, const QString& ACaption = "Jingle:")
    {
        return M->NewPlaybackWnd(Tone, ACaption, AVolume, 0, stJingle, -1);
    }
    // The main playlist's stream volume once its ramp has run.
    bool MainVolumeBecomes(double AVolume)
    {
        return TestUtil::PumpUntil([&] { return Main->StreamVolume() == AVolume; }, 5000);
    }
    void PlayMain()
    {
        TPlaylistAddParams p;
        MainList.AddTrack(MakeTone(Dir.path(), "main.wav", 330, 10), p);
        MainList.SetCurrentTrack(MainList[0]);
        Main->Play(0, true);
        // ASSERT_EQ needs a void function and leaves just this helper when it fails; the calling
        // test still runs on.
        ASSERT_EQ(Main->PlaybackState(), psPlay);
    }
    // Runs the delayed tab update until the pages are as many as asked.
    bool Settle(int APages)
    {
        return TestUtil::PumpUntil([&] { return Pages.PageCount() == APages && Tabs.TabCount() == APages; });
    }

    // Days, with the time of day as the fraction: .5 is noon, and adding 0.1 moves the clock by 2
    // hours 24 minutes.
    TDateTime Now = 46000.5;
    TSndHandle MainMixer = 0;
    std::unique_ptr<TPlayback> Main;
    TPlaylist MainList;
    TOverlayPages Pages;
    TOverlayTabs Tabs{&Pages};
    std::unique_ptr<TOverlayManager> M;
    QString Tone;
};

TEST_F(OverlayPlayers, TheLowestRequestDucksTheMainPlaylistUntilEachEnds)
{
    TOverlayPlaybackFr* a = Jingle(30);
    TOverlayPlaybackFr* b = Jingle(60);
    EXPECT_EQ(a->Playback()->PlaybackState(), psPlay);
    EXPECT_TRUE(MainVolumeBecomes(30));
    // The argument names the overlay to leave out: without a's 30 the lowest request is b's 60.
    // Passing nullptr, as the close-all test does, leaves out none.
    EXPECT_EQ(M->GetPlaylistVolume(a), 60);
    a->StopStep();
    EXPECT_TRUE(MainVolumeBecomes(60));
    b->StopStep();
    EXPECT_TRUE(MainVolumeBecomes(100));
    EXPECT_TRUE(M->List().empty());
    EXPECT_TRUE(Settle(1)) << "both tabs went";
    EXPECT_EQ(Tabs.TabCount(), 1);
    EXPECT_EQ(Pages.ActivePageIndex(), 0);
}

TEST_F(OverlayPlayers, APauseRequestResumesOnlyWhenNoOtherRemains)
{
    PlayMain();
    TSchedule event;
    event.PausePlaylist = true;
    event.TaskName = "News";
    // Both overlays file a pause request, so the playlist must stay paused after a stops and
    // resume at b's end. The 40 passed here is not used for ducking, since the event pauses the
    // playlist.
    TOverlayPlaybackFr* a = M->NewPlaybackWnd(Tone, "Schedule: x", 40, 0, stSchedule, 0, &event);
    TOverlayPlaybackFr* b = M->NewPlaybackWnd(Tone, "Schedule: y", 40, 0, stSchedule, 0, &event);
    EXPECT_EQ(Tabs.TabText(1), "News");
    EXPECT_EQ(a->RefOverlay()->PlaylistVol, 100) << "a pausing overlay asks no ducking";
    EXPECT_TRUE(a->RefOverlay()->PlaylistPause);
    EXPECT_EQ(a->MainPlCurrentTrack(), MainList[0]);
    EXPECT_EQ(Main->PlaybackState(), psPause);
    a->StopStep();
    EXPECT_EQ(Main->PlaybackState(), psPause);
    b->StopStep();
    EXPECT_EQ(Main->PlaybackState(), psPlay);
    Main->Stop(0);
}

TEST_F(OverlayPlayers, AStreamFirstItemDucksOnlyWhenTheStreamIsReady)
{
    TOverlayPlaybackFr* f = M->NewPlaybackWnd("http://127.0.0.1:9/live", "Jingle:", 20, 0, stJingle, -1);
    // Time for a duck that comes too early to show: the overlay asks for 20, yet the volume must
    // still read 100 until the stream reports ready.
    TestUtil::Pump(100);
    EXPECT_EQ(Main->StreamVolume(), 100);
    ASSERT_TRUE(f->Playback()->OnNetStreamReady);
    f->Playback()->OnNetStreamReady(f->Playback()); // the stream-ready notice
    EXPECT_TRUE(MainVolumeBecomes(20));
}

TEST_F(OverlayPlayers, ADtmfCodeClosesEveryOverlayWaitingForItOnce)
{
    TOverlayPlaybackFr* a = Jingle(100);
    TOverlayPlaybackFr* b = Jingle(100);
    TOverlayPlaybackFr* c = Jingle(100);
    a->SetDtmfOut("12A");
    b->SetDtmfOut("12a");
    c->SetDtmfOut("34");
    const int before = LogEvents().size();
    M->CloseByDtmf("12a");
    // The same code in other case finds a and b already closing and must log nothing more: two
    // lines in total, one per overlay, both with the [12a] of the first call.
    M->CloseByDtmf("12A");
    TestUtil::PumpUntil([&] { return M->List().size() == 1; }, 5000);
    const QStringList lines = LogEvents().mid(before);
    EXPECT_EQ(lines.filter("Event stopped by DTMF").size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("Event stopped by DTMF [12a]").size(), 2);
    ASSERT_EQ(M->List().size(), 1u);
    EXPECT_EQ(M->List()[0]->Frame, c);
    EXPECT_TRUE(Settle(2));
}

TEST_F(OverlayPlayers, CloseAllKeepsTheRelayRequestAndStopOverlaysWithItsPages)
{
    TOverlayItem* relay = M->AddToList(50, false, nullptr);
    relay->IsRelay = true;
    // Like the relay item this one has no frame or page; the IsRelay flag is what makes CloseAll
    // keep one and drop the other.
    TOverlayItem* cart = M->AddToList(70, false, nullptr);
    Jingle(80);
    Jingle(90);
    Pages.SetActivePageIndex(1);
    EXPECT_EQ(M->GetPlaylistVolume(nullptr), 50);
    M->CloseAll();
    ASSERT_EQ(M->List().size(), 1u);
    EXPECT_EQ(M->List()[0].get(), relay);
    EXPECT_EQ(Pages.PageCount(), 1);
    EXPECT_EQ(Pages.ActivePageIndex(), 0);
    EXPECT_EQ(Tabs.TabCount(), 1);
    (void)cart; // went with the overlays: it was no relay request
    M->DelFromList(relay, true);
    EXPECT_TRUE(M->List().empty());
    M->DelFromList(nullptr, true); // nothing
}

TEST_F(OverlayPlayers, AFrameThatOutlivesItsManagerNoLongerReachesIt)
{
    // A page the manager never deletes (the first) keeps its frame past the manager, as a
    // window's widgets outlive the manager it frees first; the frame's destructor must not
    // touch the freed manager (a use-after-free that crashed the window's teardown).
    auto pages = std::make_unique<TOverlayPages>();
    TOverlayTabs tabs{pages.get()};
    auto manager = std::make_unique<TOverlayManager>(pages.get(), &tabs);
    manager->NewPlaybackWnd(Tone, "Jingle:", 80, 0, stJingle, -1);
    // No page was added beforehand here, so the overlay's page is itself the first one, which the
    // manager leaves standing when it is freed.
    ASSERT_EQ(pages->PageCount(), 1);
    manager.reset();
    ASSERT_EQ(pages->PageCount(), 1);
    pages.reset();
    M = std::make_unique<TOverlayManager>(&Pages, &Tabs); // the fixture's again
}

TEST_F(OverlayPlayers, TheActiveTabMovesDownWhenAnEarlierOneGoes)
{
    TOverlayPlaybackFr* a = Jingle(100);
    Jingle(100);
    EXPECT_EQ(Pages.ActivePageIndex(), 2) << "the new overlay's tab is active";
    // Page 1 goes while page 2 is active, so b's page slides down to index 1 and the selection has
    // to follow it.
    a->StopStep();
    EXPECT_TRUE(Settle(2));
    EXPECT_EQ(Pages.ActivePageIndex(), 1);
    EXPECT_EQ(Tabs.TabIndex(), 1);
}

TEST_F(OverlayPlayers, CaptionsAndFileTitlesAreLoggedAsTheyAre)
{
    // QString::arg would replace %1 and a printf-style call would read %s or %d, so a name used as
    // a format would come out changed in the log.
    const QString odd = MakeTone(Dir.path(), "50% %1 %s.wav", 440, 1);
    M->NewPlaybackWnd(odd, "Jingle 100% %d:", 100, 0, stJingle, -1);
    EXPECT_TRUE(LogEvents().contains("[A] Jingle 100% %d: 50% %1 %s")) << LogEvents().join('\n').toStdString();
    EXPECT_EQ(Tabs.TabText(1), "50% %1 %s");
    // An M3U playlist counts its tracks; each item then logs its place.
    TestUtil::WriteFile(Dir.filePath("two.m3u8"), (Tone + "\r\n" + odd + "\r\n").toUtf8());
    QStringList marked;
    M->MarkGetfileFileUsed = [&](const QString& f) { marked << f; };
    TOverlayPlaybackFr* f = M->NewPlaybackWnd(Dir.filePath("two.m3u8"), "Jingle:", 100, 0, stJingle, -1);
    EXPECT_EQ(f->Playlist()->Count(), 2);
    EXPECT_EQ(marked, QStringList{Dir.filePath("two.m3u8")});
    EXPECT_TRUE(LogEvents().contains("[A] Jingle: two - 2 tracks"));
    EXPECT_TRUE(LogEvents().contains("[A] 1/2 jingle")) << LogEvents().join('\n').toStdString();
    // The path is matched without regard to case: TWO.m3u8 finds the overlay opened from two.m3u8.
    EXPECT_TRUE(M->CheckIsPlaying(Dir.filePath("TWO.m3u8").replace("two", "TWO")));
    EXPECT_FALSE(M->CheckIsPlaying(Dir.filePath("three.m3u8")));
}

TEST_F(OverlayPlayers, WhileARelayRunsEveryOverlayIsSilenced)
{
    TOverlayPlaybackFr* a = Jingle(100);
    EXPECT_EQ(a->Playback()->StreamGain(), 0);
    bool relay = true;
    // The hook reads the local flag by reference, so the test switches the relay off later by
    // changing the flag alone; the running overlays take notice at the next tab update.
    SetDuckRelayActiveHook([&] { return relay; });
    TOverlayPlaybackFr* b = Jingle(100);
    EXPECT_TRUE(b->Mute());
    EXPECT_EQ(b->Playback()->StreamGain(), -100) << "a new overlay starts silenced";
    EXPECT_EQ(a->Playback()->StreamGain(), -100) << "the tab upkeep silences the running one";
    relay = false;
    M->UpdateOverlayTabs();
    EXPECT_EQ(a->Playback()->StreamGain(), 0);
    EXPECT_EQ(b->Playback()->StreamGain(), 0);
}

TEST_F(OverlayPlayers, TheMaximumWaitRunsOnTheProgramClock)
{
    PlayMain();
    TSchedule event;
    event.MaxTimeWaitOn = true;
    struct Case
    {
        const char* Name;
        TDateTime Expires;
        int Action;
        double Advance; // days the clock moves before the tick
        bool ChangeTrack;
        bool Plays;  // the overlay starts
        bool Closes; // the overlay is deleted
        const char* Line;
    };
    // The wait ends at 46000.6 and the clock starts at 46000.5, so an Advance of 0.2 passes it and
    // 0 does not. Once it has passed, Action 0 deletes the overlay and 1 starts it. A change of
    // the main track starts it before that time, even with Action 0. An expiry of 1.0 lies far in
    // the past and starts the overlay with no log line.
    const Case cases[] = {
        {"waiting", 46000.6, 0, 0, false, false, false, nullptr},
        {"expired, delete", 46000.6, 0, 0.2, false, false, true, "Deleting overlay event according to the \"maximum time wait\" option."},
        {"expired, play", 46000.6, 1, 0.2, false, true, false, "Starting overlay event playback according to the \"maximum time wait\" option."},
        {"expired silently", 1.0, 1, 0, false, true, false, nullptr},
        {"track ended", 46000.6, 0, 0, true, true, false, "Starting overlay event playback according to the \"maximum time wait\" option."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Now = 46000.5;
        TOverlayPlaybackFr* f = M->NewPlaybackWnd(Tone, "Schedule:", 50, 0, stSchedule, 0, &event);
        f->SetExpires(c.Expires);
        f->SetExpireAction(c.Action);
        f->StartWaitTimer();
        EXPECT_EQ(f->Playback()->PlaybackState(), psNone) << "waits";
        TPlaylistItem* was = nullptr;
        // The overlay is told it waits on MainList[0] and the playlist then moves off that track,
        // which ends the wait early. The track is kept in was so that the next case finds the
        // playlist as before.
        if (c.ChangeTrack)
            f->SetMainPlCurrentTrack(was = MainList[0]), MainList.SetCurrentTrack(nullptr);
        Now += c.Advance;
        const int before = LogEvents().size();
        // The tick is made by hand, so the case depends on Now and not on real time.
        f->tmrWait->stop();
        f->WaitTimer();
        const QStringList lines = LogEvents().mid(before);
        EXPECT_EQ(f->Playback()->PlaybackState() == psPlay, c.Plays);
        EXPECT_EQ(lines.filter("maximum time wait").size(), c.Line ? 1 : 0) << lines.join('\n').toStdString();
        if (c.Line) {
            EXPECT_TRUE(lines.contains(c.Line));
        }
        if (c.Closes) {
            EXPECT_TRUE(TestUtil::PumpUntil([&] { return M->List().empty(); }, 5000));
        }
        if (was)
            MainList.SetCurrentTrack(was);
        M->CloseAll();
        EXPECT_TRUE(M->List().empty());
    }
}

TEST_F(OverlayPlayers, AnOverlayFrameWithTwoTabs)
{
    QWidget area;
    auto* layout = new QVBoxLayout(&area);
    layout->setContentsMargins(0, 0, 0, 0);
    // Pages and Tabs are members of the fixture, not heap objects. A QWidget deletes its children,
    // so both must be taken back from area before it goes out of scope at the end of the test.
    Pages.setParent(&area);
    Tabs.setParent(&area);
    layout->addWidget(&Tabs);
    layout->addWidget(&Pages);
    TestUtil::WriteFile(Dir.filePath("set.m3u8"), (Tone + "\r\n" + Tone + "\r\n").toUtf8());
    M->NewPlaybackWnd(Tone, "Jingle:", 100, 0, stJingle, -1);
    TOverlayPlaybackFr* f = M->NewPlaybackWnd(Dir.filePath("set.m3u8"), "Jingle:", 100, 0, stJingle, -1);
    area.resize(420, 220);
    area.show();
    f->PlaybackTimer();
    TestUtil::Pump(100);
    SaveScreen(area, "overlay_frame");
    M.reset(); // before the area frees its pages
    Pages.setParent(nullptr);
    Tabs.setParent(nullptr);
}

} // namespace

namespace {

// The leak: every jingle overlay plays into the one Jingles mixer the manager owns; it is
// reopened when the output's settings change (once no overlay plays into it) and freed with
// the manager.
TEST_F(OverlayPlayers, JinglesShareTheManagersMixer)
{
    if (!TestUtil::InChildWithAlsa())
        return;
    SetDeviceLister(nullptr);
    Out(3)->DeviceID = "ALSA|selvantro_null";
    Out(3)->DeviceName2 = "selvantro_null";
    Out(3)->DevType = odRegular;
    TOverlayPlaybackFr* a = Jingle(100);
    TOverlayPlaybackFr* b = Jingle(100);
    const TSndHandle shared = a->PlaybackMixer();
    ASSERT_NE(shared, 0u);
    EXPECT_EQ(b->PlaybackMixer(), shared);
    EXPECT_EQ(M->CurrentJinglesMixer(), shared);
    TSchedule event;
    EXPECT_EQ(M->NewPlaybackWnd(Tone, "Schedule:", 50, 0, stSchedule, 0, &event)->PlaybackMixer(), 0u)
        << "a scheduled overlay plays into the main mixer";

    // The new device takes effect when a jingle overlay starts and no other plays into the old
    // mixer, so the overlay below still gets the old handle and the one after CloseAll gets a new
    // one.
    Out(3)->DeviceID = "ALSA|selvantro_monitor";
    Out(3)->DeviceName2 = "selvantro_monitor";
    EXPECT_EQ(Jingle(100)->PlaybackMixer(), shared) << "in use: kept until its overlays end";
    M->CloseAll();
    TSndChannelInfo info;
    EXPECT_TRUE(SndChannelGetInfo(shared, &info)) << "closing overlays leaves the mixer";
    const TSndHandle reopened = Jingle(100)->PlaybackMixer();
    EXPECT_NE(reopened, 0u);
    EXPECT_NE(reopened, shared);
    EXPECT_FALSE(SndChannelGetInfo(shared, &info)) << "the old one went";
    M.reset();
    EXPECT_FALSE(SndChannelGetInfo(reopened, &info)) << "freed at shutdown";
}

} // namespace
