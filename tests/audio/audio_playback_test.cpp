// Gain stages, time marks, volume ramps and their thread, and the stream manager.
#include <gtest/gtest.h>

#include "audio/audio_playback_engines.h"
#include "playback_test_util.h"
#include "support/test_util.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <limits>
#include <set>

using namespace PlaybackTest;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

// The expected factor is 10^(sum of the dB stages / 20) times volume / 100, with the sum held
// between -60 and +50. Gain 6 with volume 50 gives 0.5 * 10^(6/20), about 0.998.
TEST(PreampValues, SampleMultiplierTable)
{
    // The mute limits apply to the single stage, not to the sum: gain -31 with a tag level of 40
    // adds up to +9 dB and still has to give 0. The rows on either side of a limit (-31/-30,
    // -50/-49) pin down where it lies.
    struct
    {
        const char* Name;
        double Gain, Mic, TagLevel, Volume;
        bool Mute;
        double Want;
    } cases[] = {
        {"unity", 0, 0, 0, 100, false, 1.0},
        {"gain -31 mutes", -31, 0, 40, 100, false, 0.0},
        {"gain -30 does not", -30, 0, 0, 100, false, std::pow(10, -30 / 20.0)},
        {"mic -50 mutes", 0, -50, 0, 100, false, 0.0},
        {"mic -49 does not", 0, -49, 0, 100, false, std::pow(10, -49 / 20.0)},
        {"mute flag", 0, 0, 0, 100, true, 0.0},
        {"+60 is applied as +50", 30, 0, 30, 100, false, std::pow(10, 50 / 20.0)},
        {"-70 is applied as -60", 0, 0, -70, 100, false, 0.001},
        {"volume 50", 0, 0, 0, 50, false, 0.5},
        {"volume and gain", 6, 0, 0, 50, false, 0.5 * std::pow(10, 6 / 20.0)},
        // A stage that is no finite number counts as 0 dB; the finite ones still count.
        {"NaN tag level", 6, 0, kNaN, 100, false, std::pow(10, 6 / 20.0)},
        {"+inf gain", kInf, 0, -6, 100, false, std::pow(10, -6 / 20.0)},
        {"-inf gain does not mute", -kInf, 0, 0, 100, false, 1.0},
        {"-inf mic does not mute", 0, -kInf, 0, 100, false, 1.0},
        {"NaN volume is 100 %", 0, 0, 0, kNaN, false, 1.0},
        {"inf volume is 100 %", 0, 0, 0, kInf, false, 1.0},
        {"muted with a NaN stage", 0, -50, kNaN, 100, false, 0.0},
    };
    for (auto c : cases) {
        // A fresh object for each row, so no stage or mute flag carries over from the row before.
        TPreampValues p;
        p.SetValue(TPreampValues::Gain, c.Gain);
        p.SetValue(TPreampValues::Mic, c.Mic);
        p.SetValue(TPreampValues::TagLevel, c.TagLevel);
        p.SetValue(TPreampValues::Volume, c.Volume);
        p.SetMute(c.Mute);
        EXPECT_NEAR(p.GetSampleMultiplier(), c.Want, 1e-9) << c.Name;
    }
}

// Gives each stage a value of its own, so that the sums and the text show which stages were read.
TEST(PreampValues, StagesLevelsTextAndChangeNotices)
{
    TPreampValues p;
    EXPECT_EQ(p.GetValue(TPreampValues::Volume), 100);
    int changes = 0;
    p.OnChange = [&](TPreampValues* s) {
        EXPECT_EQ(s, &p);
        changes++;
    };
    // Stage i gets i + 1, and Volume keeps its 100 because it is a percentage and not part of the
    // dB sum. That leaves seven stages set, hence seven notices.
    for (int i = 0; i < 8; ++i)
        if (i != TPreampValues::Volume)
            p.SetValue(i, i + 1);
    EXPECT_EQ(changes, 7);
    p.SetValue(8, 5); // outside the stages: nothing
    p.SetValue(-1, 5);
    p.SetMute(true); // fires nothing
    EXPECT_EQ(changes, 7);
    // Reading outside the stages gives 0 rather than throwing, just as writing there is ignored
    // without a notice.
    EXPECT_EQ(p.GetValue(8), 0);
    EXPECT_EQ(p.GetLevel(), 1 + 2 + 3 + 4 + 5 + 6 + 8);
    // The sum of the three track level stages with its sign turned: they hold 4, 5 and 6 here,
    // which gives -15. Gain, mic and the others stay out of it.
    EXPECT_EQ(p.GetLevelForMixed(), -(4 + 5 + 6));
    EXPECT_EQ(p.GetLevelStr(), "G1/M2/F3/R4/T5/S6/g8");
}

// Carries the non-finite cases of the multiplier table through to the mixed signal, where a NaN or
// infinite factor would spoil every sample.
TEST(PreampValues, EngineWithNonFiniteStagesPlaysItsSamplesAtUnity)
{
    QTemporaryDir dir;
    const QString fn = MakeExpr(dir.path(), "half.wav", "0.5", 2);
    TTestHost host;
    struct
    {
        const char* Name;
        int Stage;
        double Value;
    } cases[] = {
        {"NaN replay gain", TPreampValues::ReplayGain, kNaN},  {"+inf tag level", TPreampValues::TagLevel, kInf},
        {"-inf segue level", TPreampValues::SegueLevel, -kInf}, {"NaN file type", TPreampValues::FileType, kNaN},
        {"NaN volume", TPreampValues::Volume, kNaN},           {"-inf second gain", TPreampValues::Gain2, -kInf},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.Name);
        // Declared before the engine so that it is destroyed after it: the engine holds this
        // mixer's handle.
        TPulledMixer m;
        TPlaybackEngineFile e(fn, m.Handle());
        e.SetPlayback(&host);
        e.InitPlayback();
        e.SetTimeMark(tmFadeIn, -1);
        e.SetTimeMark(tmCueOut, e.GetPlaybackLen());
        e.Preamp()->SetValue(c.Stage, c.Value);
        e.Play();
        m.PullMs(300);
        // Without any samples the count below would be 0 and pass, and front() on an empty vector
        // is undefined.
        ASSERT_FALSE(m.Out.empty());
        int off = 0;
        // An exact comparison is fine here, as 0.5 has an exact float value and a factor of 1
        // leaves it alone. Counting the misses gives one message instead of one per sample.
        for (float v : m.Out)
            off += v != 0.5f;
        EXPECT_EQ(off, 0) << "of " << m.Out.size() << " samples, first " << m.Out.front();
        e.Stop();
    }
}

// The end silence is tmLen less tmCueOut, worked out on reading: 9000 - 7000 = 2000. It isn't held
// at 0, so a cue-out past the length gives a negative value, 9000 - 9500 = -500.
TEST(PlaybackEngineMarks, EndSilenceIsComputedAndReadOnly)
{
    TPlaybackEnginePause e("pause #10", 0);
    e.SetTimeMark(tmLen, 9000);
    e.SetTimeMark(tmCueOut, 7000);
    EXPECT_EQ(e.GetTimeMark(tmEndSilence), 2000);
    e.SetTimeMark(tmCueOut, 9500);
    EXPECT_EQ(e.GetTimeMark(tmEndSilence), -500);
    try {
        e.SetTimeMark(tmEndSilence, 1);
        // Reached only if the assignment above didn't throw.
        FAIL();
    } catch (const std::runtime_error& ex) {
        EXPECT_STREQ(ex.what(), "Assign to a read only property (tmEndSilence)");
    }
    e.InitPlayback();
    e.SetTimeMark(tmMix, 4000);
    // tmMix counts back from the end of the item: "pause #10" lasts 10000 ms, so a mix mark of
    // 4000 lies at 6000. The end position is the cue-out set before InitPlayback.
    EXPECT_EQ(e.GetPlaybackMixPos(), 6000);
    EXPECT_EQ(e.GetPlaybackEndPos(), 9500);
    EXPECT_EQ(e.GetVolume(), -1);
    EXPECT_EQ(e.GetAJBeforeStart(), -1);
}

// The overlays get the track's own level stages with the sign turned, in Gain2, which cancels
// them: -(-3 + 2 - 4) = 5. The Gain of -10 must not enter that sum, or Gain2 would be 15.
TEST(PlaybackEngineMarks, OverlayStagesFollowTheMainStagesButNotTheTrackLevels)
{
    // Deriving from the engine gives access to its protected voice-over stages. CreateStream
    // returns false, as the stages can be checked without any sound stream.
    struct TProbe : TPlaybackEngineBass
    {
        using TPlaybackEngineBass::TPlaybackEngineBass;
        bool CreateStream() override { return false; }
        double VOGain2() const { return FVOPreamp->GetValue(TPreampValues::Gain2); }
    } e("x", 0);
    e.Preamp()->SetValue(TPreampValues::ReplayGain, -3);
    e.Preamp()->SetValue(TPreampValues::TagLevel, 2);
    e.Preamp()->SetValue(TPreampValues::SegueLevel, -4);
    e.Preamp()->SetValue(TPreampValues::Gain, -10); // kept by the overlays through the engine's own stages
    EXPECT_EQ(e.VOGain2(), 5);
    EXPECT_EQ(e.BedPreamp()->GetValue(TPreampValues::Gain2), 5);
}

// ---------------------------------------------------------------------------

namespace {
class TOtherThread : public TThread
{
protected:
    void Execute() override {}
};

// Records each position a slider reports. The callback captures this, so an object must stay where
// it was built. Seen needs no lock as long as the updates arrive on the main thread, which the
// callback checks.
struct TSliderRun
{
    TVolumeSlider S;
    std::vector<double> Seen;
    TSliderRun()
    {
        S.OnSliderUpdate = [this](TVolumeSlider* s) {
            EXPECT_TRUE(TThread::IsMainThread());
            Seen.push_back(s->Position());
        };
    }
};
} // namespace

TEST(VolumeSlider, NeedsAnUpdateThreadOfItsOwnKind)
{
    TVolumeSlider s;
    try {
        s.StartSlider(100, 1, 0);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Slider: update thread not assigned");
    }
    TOtherThread other;
    try {
        s.SetUpdateThread(&other);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Slider update timer is not of correct type.");
    }
}

// StartSlider takes the duration in ms, the target and the starting value. 1000 ms in steps of 50
// ms makes 20 updates, each 1 lower than the last.
TEST(VolumeSlider, RampsStepEvery50msAndEndExactlyOnTheTarget)
{
    TSliderRun down, jump, idle;
    // Declared after the sliders, so the thread is gone before the sliders it points to are
    // destroyed.
    TSliderUpdateThread t({&down.S, &jump.S, &idle.S});
    EXPECT_EQ(t.Name(), "PlaybackSliderUpdater");
    down.S.StartSlider(1000, -20, 0);
    jump.S.StartSlider(0, 7, 3);
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return !down.S.Active() && down.Seen.size() == 20; }, 10000));
    ASSERT_EQ(down.Seen.size(), 20u);
    // The starting value isn't reported: the first update is already one step down, at -1, and the
    // twentieth is at -20.
    for (size_t i = 0; i < 20; ++i)
        EXPECT_NEAR(down.Seen[i], -double(i + 1), 1e-9);
    EXPECT_EQ(down.Seen.back(), -20.0);
    ASSERT_EQ(jump.Seen.size(), 1u); // a zero duration reaches its target on the first tick
    EXPECT_EQ(jump.Seen[0], 7.0);
    EXPECT_TRUE(idle.Seen.empty());

    // Stopping keeps the position; a ramp started after a quiet spell runs at once.
    idle.S.StartSlider(10000, 100, 0);
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return idle.Seen.size() >= 3; }));
    idle.S.Stop();
    // Lets a tick that was already under way at Stop run out before the position is read. The
    // second wait, three tick periods long, then shows that nothing moves it any more.
    TestUtil::Pump(150);
    const double kept = idle.S.Position();
    EXPECT_GT(kept, 0);
    EXPECT_FALSE(idle.S.Active());
    TestUtil::Pump(150);
    EXPECT_EQ(idle.S.Position(), kept);
}

TEST(VolumeSlider, FreeingTheThreadWhileATickWaitsForTheMainThreadDropsThatTick)
{
    // The owner frees the thread while a tick waits for the main thread to run the
    // slider's event; the event must not run then (the owner is half gone), nor later.
    TSliderRun run;
    auto thread = std::make_unique<TSliderUpdateThread>(TVolumeSliderArr{&run.S});
    run.S.StartSlider(1000, -20, 0);
    QElapsedTimer clock;
    clock.start();
    // Sleeps instead of pumping events, because pumping would run the waiting tick and there would
    // be nothing left to drop.
    while (MainThreadCallsWaiting() == 0 && clock.elapsed() < 10000)
        QThread::msleep(1);
    ASSERT_GT(MainThreadCallsWaiting(), 0);
    thread.reset(); // a destructor that waited on the main thread would hang here
    EXPECT_TRUE(run.Seen.empty()) << "the destructor ran the event loop";
    TestUtil::Pump(100);
    EXPECT_TRUE(run.Seen.empty());
}

// ---------------------------------------------------------------------------

namespace {
// Stands in for the URL and TTS engines with a pause engine. The choice of class is compared by
// the address of its class info, so the two constants below are enough to tell them apart.
std::unique_ptr<TPlaybackEngine> MakeFake(const QString& fn, uint32_t mixer)
{
    return std::make_unique<TPlaybackEnginePause>(fn, mixer);
}
const TPlaybackEngineClassInfo kFakeUrl{"TPlaybackEngineURL", MakeFake};
const TPlaybackEngineClassInfo kFakeTts{"TPlaybackEngineTTS", MakeFake};
} // namespace

TEST(StreamManager, ChoosesTheEngineClassInOrder)
{
    TStreamManager sm(0);
    struct
    {
        const char* FN;
        TPlaybackEngineClass Want;
    } cases[] = {
        {"/music/a.mp3", &TPlaybackEngineFile::ClassInfo},
        {"pause #30", &TPlaybackEnginePause::ClassInfo},
        {"http://radio\\pause #30", &TPlaybackEnginePause::ClassInfo}, // the pause test comes first
        {"DTMF=123", &TPlaybackEngineDTMF::ClassInfo},
        {"http://radio/stream", &kFakeUrl},
    };
    PlaybackEngineURLClass() = &kFakeUrl;
    for (auto c : cases)
        EXPECT_EQ(sm.GetEngineClass(c.FN), c.Want) << c.FN;
    // With no URL class registered an address falls back to the file engine. This also leaves the
    // global registration empty for the tests that follow.
    PlaybackEngineURLClass() = nullptr;
    EXPECT_EQ(sm.GetEngineClass("http://radio/stream"), &TPlaybackEngineFile::ClassInfo);
    // The hook sets cls just for its own prefix. For other names it leaves cls alone and the
    // manager's usual choice stands, as "pause 1" shows.
    sm.OnGetStreamType = [](const QString& fn, TPlaybackEngineClass& cls) {
        if (fn.startsWith("tts="))
            cls = &kFakeTts;
    };
    EXPECT_EQ(sm.GetEngineClass("tts=+0hello"), &kFakeTts);
    EXPECT_EQ(sm.GetEngineClass("pause 1"), &TPlaybackEnginePause::ClassInfo);
}

// The newest stream sits at index 0 and is the main stream, which pushes the older one to index 1.
// The controller's values all differ, so a value put in the wrong stage would show; GainVT ends up
// in Gain2.
TEST(StreamManager, NewStreamsComeFirstAndTakeTheControllersStages)
{
    TTestHost host;
    host.Gain = -3, host.Volume = 80, host.MicAtt = -12, host.GainVT = -6, host.ItemId = 42;
    TStreamManager sm(0, &host);
    TPlaybackEngine* a = sm.NewStream("pause #1");
    TPlaybackEngine* b = sm.NewStream("pause #2");
    EXPECT_EQ(sm.Count(), 2);
    EXPECT_EQ(sm.MainStream(), b);
    EXPECT_EQ(sm.GetStream(1), a);
    EXPECT_THROW(sm.GetStream(2), std::out_of_range);
    EXPECT_EQ(b->ItemId(), 42);
    EXPECT_EQ(b->Playback(), &host);
    EXPECT_EQ(b->GetPlaybackLen(), 2000);
    EXPECT_EQ(b->Preamp()->GetValue(TPreampValues::Gain), -3);
    EXPECT_EQ(b->Preamp()->GetValue(TPreampValues::Volume), 80);
    EXPECT_EQ(b->Preamp()->GetValue(TPreampValues::Mic), -12);
    EXPECT_EQ(b->Preamp()->GetValue(TPreampValues::Gain2), -6);

    auto simple = sm.NewSimpleStream("pause #5", 0, 77);
    EXPECT_EQ(sm.Count(), 2); // the caller's, not the list's
    EXPECT_EQ(simple->GetTimeMark(tmCueOut), 5000);
    EXPECT_EQ(simple->GetNotifyWnd(), HWND(77));
}

// Of 14 engines the three with missing files have ended, which leaves 11. That is one above the
// limit, so the oldest, number 0, goes too. The list runs from newest to oldest.
TEST(StreamManager, CleanupDropsEndedEnginesThenTheOldestBeyondTen)
{
    QTemporaryDir dir;
    auto sm = std::make_unique<TStreamManager>(0);
    const std::set<int> failing{2, 5, 9};
    for (int i = 0; i < 14; ++i)
        sm->NewStream(failing.count(i) ? dir.path() + QString("/missing%1.wav").arg(i) : QString("pause #%1").arg(i));
    EXPECT_EQ(sm->Count(), 14); // deferred, never at once
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return sm->Count() <= 10; }));
    std::vector<QString> left;
    for (auto& e : sm->List())
        left.push_back(e->FN());
    std::vector<QString> want;
    for (int i : {13, 12, 11, 10, 8, 7, 6, 4, 3, 1})
        want.push_back(QString("pause #%1").arg(i));
    EXPECT_EQ(left, want);

    // A clean-up still queued when the manager goes is dropped with it.
    sm->CleanupStreams();
    sm.reset();
    TestUtil::Pump(50);
}

// Goes through three states: voice and music playing, voice alone, and neither. The bed is muted
// just in the first, while the music level comes back to 0 only in the last.
TEST(StreamManager, VoiceTrackDuckingMutesTheBedAndRampsTheMusic)
{
    TTestHost host;
    host.FSettings->MusicAttForVT = -12;
    host.FSettings->MusicAttForVTFade = 100;
    host.GainVT = 0;
    TVolumeSlider vt;
    TSliderUpdateThread thread({&vt});
    host.SliderVT = &vt;
    TPulledMixer m(2);
    TStreamManager sm(m.Handle(), &host);
    TPlaybackEngine* voice = sm.NewStream("pause #10");
    voice->SetIsVoicetrack(true);
    voice->Play();
    TPlaybackEngine* music = sm.NewStream("pause #20");
    music->Play();

    sm.UpdateVTLevels();
    EXPECT_TRUE(voice->BedPreamp()->Mute());
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return !vt.Active(); }));
    EXPECT_EQ(vt.Position(), -12);

    music->Stop();
    // Set by hand to the level the ramp has reached, so that the next update starts from the
    // ducked state.
    host.GainVT = -12;
    sm.UpdateVTLevels();
    EXPECT_FALSE(voice->BedPreamp()->Mute());
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return !vt.Active(); }));
    EXPECT_EQ(vt.Position(), -12); // a voice track still plays: the music stays down

    voice->Stop();
    sm.UpdateVTLevels();
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return !vt.Active(); }));
    EXPECT_EQ(vt.Position(), 0);
}

// The sound lies between 1 s and 4 s of a 5 s file. A cue of -1 means not given, so both marks
// have to come from the scan.
TEST(StreamManager, ScanTrackSetsCueMarksFromTheSilence)
{
    QTemporaryDir dir;
    const QString fn = MakeExpr(dir.path(), "padded.wav", "if(between(t,1,4),0.5,0)", 5);
    TTestHost host;
    host.FSettings->Threshold = 0.01;
    host.FSettings->ThresholdEnd = 0.01;
    host.FProfile->CutSilence = true;
    TPlaybackEngineFile e(fn, 0);
    e.SetPlayback(&host);
    e.InitPlayback();
    TPlaylistEntry t;
    t.Filename = fn;
    t.CueIn = -1;
    t.CueOut = -1;
    e.ScanTrack(t);
    EXPECT_NEAR(e.GetTimeMark(tmCueIn), 975, 2); // 25 ms before the sound
    EXPECT_NEAR(e.GetTimeMark(tmCueOut), 4000, 2);

    // Without silence cutting only given marks count.
    host.FProfile->CutSilence = false;
    // A second engine, so that the marks found by the first scan can't pass for results of this
    // one. The given cue-in of 500 is taken over, and the cue-out that wasn't given stays at 0.
    TPlaybackEngineFile f(fn, 0);
    f.SetPlayback(&host);
    f.InitPlayback();
    t.CueIn = 500;
    f.ScanTrack(t);
    EXPECT_EQ(f.GetTimeMark(tmCueIn), 500);
    EXPECT_EQ(f.GetTimeMark(tmCueOut), 0);
}
