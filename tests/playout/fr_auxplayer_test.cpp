// The auxiliary player: where it plays (an Aux device of its own, the music mixer, or
// nowhere), its transport and options, its recent-playlist list, its command hook and
// the fallback after an audio error on its device.

#include "playout/fr_auxplayer.h"

#include "audio/sv_regularoutput.h"
#include "foundation/password_hash.h"
#include "foundation/sv_commands.h"
#include "foundation/uac.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/fr_playlisttree.h"
#include "playout/frm_auxsettings.h"
#include "playout/sv_utils_m3u_save.h"
#include "secondary_players_fixture.h"
#include "support/test_alsa.h"
#include "support/test_child.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QToolButton>
#include <QTreeView>

using namespace SecondaryTest;

namespace {

class AuxPlayerTest : public TSecondaryPlayers
{
protected:
    void SetUp() override
    {
        if (!TestUtil::InTestChild())
            Start(false);
    }
    void Start(bool AListDevices)
    {
        SetUpSettings(AListDevices);
        Tab = Profile.GetPlaylistTabs()->Add();
        Tab->TabType = 6;
        Tab->AuxOutput = 1;
        Tab->AuxBreak = false;
        Tab->AuxRepeat = false;
        Tab->AuxVolume = 999;
        Started = true;
    }
    void TearDown() override
    {
        SetRegularOutputFaultHook(nullptr);
        AuxPlayerDialogs() = Saved;
        P.reset();
        if (Started)
            TearDownSettings();
    }
    void MakePlayer()
    {
        if (!Audio)
            MakeAudio();
        P = std::make_unique<TAuxPlayerFr>();
        P->resize(520, 360);
        P->Tab = Tab;
        P->Init();
        P->LoadSettings();
    }
    TPlaylist& Pl() { return *P->Frame()->Playlist(); }
    void Fill(const QStringList& files) { P->Frame()->InsertAtPos(files, -1); }
    QStringList Tones(int n)
    {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << MakeTone(Dir.path(), QString("t%1.wav").arg(i), 440, 5);
        return out;
    }

    TPlaylistTab* Tab = nullptr;
    std::unique_ptr<TAuxPlayerFr> P;
    TAuxPlayerDialogs Saved = AuxPlayerDialogs();
    bool Started = false;
};

// Zero crossings per second of mono samples [AFrom, ATo).
double Frequency(const std::vector<int16_t>& s, size_t AFrom, size_t ATo)
{
    int crossings = 0;
    for (size_t i = AFrom; i + 1 < ATo; ++i)
        crossings += (s[i] > 0 && s[i + 1] <= 0);
    return crossings * 48000.0 / double(ATo - AFrom);
}

// On Aux1, after an injected audio error on the first build: the error is logged and the
// player falls back to the music mixer; the next build plays on the device, in order, and
// nothing reaches the main mix.
TEST_F(AuxPlayerTest, Aux1PlaysTheTonesInOrderOnItsDeviceAfterAFailedFirstBuild)
{
    if (!TestUtil::InChildWithAlsa())
        return;
    Start(true);
    Out(5)->DeviceID = "ALSA|default"; // writes what it plays to tone.raw
    Out(5)->DeviceName2 = "default";
    Out(5)->DevType = odRegular;
    Tab->AuxOutput = 2;
    SetRegularOutputFaultHook([](int32_t) { return int32_t(sndErrMem); });
    MakePlayer();
    EXPECT_EQ(P->PlaybackMixer(), 0u) << "never an invalid handle";
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return LogEvents().join('\n').contains("Aux1 device init error: "); }))
        << LogEvents().join('\n').toStdString();

    SetRegularOutputFaultHook(nullptr);
    P->ApplyOutput(2);
    ASSERT_NE(P->PlaybackMixer(), 0u) << "the next build tries the device again";
    Fill({MakeTone(Dir.path(), "low.wav", 440, 0.4), MakeTone(Dir.path(), "high.wav", 880, 0.4)});
    P->btPlayClick();
    EXPECT_EQ(P->Playback()->PlaybackState(), psPlay);
    float mainPeak = 0;
    ASSERT_TRUE(TestUtil::PumpUntil(
        [&] {
            mainPeak = std::max(mainPeak, PullMainPeak(480));
            return P->Playback()->PlaybackState() != psPlay;
        },
        30000));
    EXPECT_LT(mainPeak, 0.001f) << "the main mix holds none of the aux player's sound";
    // The list has ended; the device may still be taking the last of the high tone. The
    // device stays open to the test's end: the engine leaves an Aux device to the process.
    constexpr size_t Played = 2 * 19200 * 97 / 100; // both tones, but for the frames near a zero crossing
    TestUtil::TLoudSound tones(TestUtil::TestAlsaDir() + "/tone.raw", 30);
    ASSERT_TRUE(tones.WaitForLoud(Played)) << "frames: " << tones.FramesRead();
    // The two tones of 0.4 s one after the other; windows of 0.1 s away from the edges.
    const std::vector<int16_t>& sound = tones.Sound();
    EXPECT_NEAR(Frequency(sound, 2400, 7200), 440, 20);
    EXPECT_NEAR(Frequency(sound, sound.size() - 7200, sound.size() - 2400), 880, 20);
}

TEST_F(AuxPlayerTest, MainSoundcardPlaysIntoTheMusicMixerAndNoneHidesTheTransport)
{
    MakePlayer();
    EXPECT_EQ(P->PlaybackMixer(), 0u);
    Fill({MakeTone(Dir.path(), "a.wav", 440, 2)});
    P->btPlayClick();
    float peak = 0;
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return (peak = PullMainPeak(4800)) > 0.1f; }, 10000));
    P->btStopClick();

    P->ApplyOutput(0);
    EXPECT_TRUE(P->Panel3->isHidden());
    EXPECT_TRUE(P->findChild<QWidget*>("NowPlayingBar1")->isHidden());
    P->btPlayClick();
    EXPECT_EQ(P->Playback()->PlaybackState(), psNone);
    EXPECT_EQ(Pl().CurrentTrack(), nullptr);
    P->ApplyOutput(1);
    EXPECT_FALSE(P->Panel3->isHidden());
}

TEST_F(AuxPlayerTest, SliderTogglesAndCommands)
{
    MakePlayer();
    // The volume mapping.
    for (auto [pos, vol] : {std::pair{999, 100}, {0, 0}, {9, 1}, {500, 50}}) {
        P->tbVol->setValue(pos);
        EXPECT_EQ(P->Playback()->StreamVolume(), vol) << pos;
    }
    // Loop while "Stop after playing track" is down.
    P->btBreak->setChecked(true);
    P->btBreakClick();
    EXPECT_TRUE(P->Playback()->Options()->Break());
    P->btRepeat->setChecked(true);
    P->btRepeatClick();
    EXPECT_FALSE(P->btBreak->isChecked());
    EXPECT_TRUE(P->Playback()->Options()->RepeatTrack());
    EXPECT_FALSE(P->Playback()->Options()->Break());
    EXPECT_FALSE(P->Playback()->Options()->Shuffle());
    EXPECT_FALSE(P->Playback()->Options()->RepeatList());
    P->btRepeat->setChecked(false);
    P->btRepeatClick();

    // The command hook: only "stop" does something.
    Fill(Tones(2));
    P->btPlayClick();
    ASSERT_EQ(P->Playback()->PlaybackState(), psPlay);
    const TExecCmdHandler& hook = P->Playback()->ExternalProcs().ExecCmd;
    for (const char* other : {"enablevo", "next", "pause", "loadplaylist x.m3u"}) {
        const TScheduleCmdRes res = hook(ParseCommand(other), -1);
        EXPECT_TRUE(res.StrRes.isEmpty() && res.ErrMsg.isEmpty()) << other;
        EXPECT_FALSE(P->Playback()->StopFlag()) << other;
    }
    hook(ParseCommand("stop"), -1);
    EXPECT_TRUE(P->Playback()->StopFlag());
    EXPECT_FALSE(P->Playback()->ExpectedPlaying());
}

TEST_F(AuxPlayerTest, PlayStartsAtTheFirstRowAndStopMovesTheSelection)
{
    MakePlayer();
    Fill(Tones(3));
    P->btPlayClick();
    EXPECT_EQ(Pl().CurrentTrack(), Pl()[0]) << "no selection: row 1";
    EXPECT_EQ(P->Playback()->PlaybackState(), psPlay);
    P->btStopClick();
    EXPECT_EQ(P->Frame()->SelectedCount(), 1);
    EXPECT_EQ(P->Frame()->FocusedNode(), 1);
    P->Frame()->ForEachSelected([](int32_t n) {
        EXPECT_EQ(n, 1);
        return true;
    });
    // Stopped already: a second stop leaves the selection.
    P->btStopClick();
    EXPECT_EQ(P->Frame()->FocusedNode(), 1);
    // Play takes the first selected row.
    P->btPlayClick();
    EXPECT_EQ(Pl().CurrentTrack(), Pl()[1]);
    P->btPauseClick();
    EXPECT_EQ(P->Playback()->PlaybackState(), psPause);
    P->btPauseClick();
    EXPECT_EQ(P->Playback()->PlaybackState(), psPlay);
    P->btStopClick();
}

TEST_F(AuxPlayerTest, RecentPlaylistsKeepTenNewestFirstAndSavingWritesTheState)
{
    MakePlayer();
    const QString tone = MakeTone(Dir.path(), "r.wav", 440, 0.2);
    QStringList lists;
    for (int i = 0; i < 11; ++i) {
        lists << Dir.filePath(QString("list%1.m3u8").arg(i));
        TestUtil::WriteFile(lists.last(), (tone + "\r\n").toUtf8());
    }
    int next = 0;
    AuxPlayerDialogs().OpenPlaylist = [&](QWidget*, QString& f) {
        f = lists[next++];
        return true;
    };
    for (int i = 0; i < 11; ++i)
        P->OpenPlaylistClick();
    ASSERT_EQ(Profile.AuxPlaylistHistory.size(), 10);
    EXPECT_EQ(Profile.AuxPlaylistHistory.first(), lists[10]);
    EXPECT_EQ(Profile.AuxPlaylistHistory.last(), lists[1]) << "the oldest went";
    EXPECT_EQ(P->RecentMenu->actions().size(), 10);
    // The file is read on a worker; each open replaced the one before.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !Pl().FileLoadRunning(); }));
    EXPECT_EQ(Pl().Count(), 1);
    // Opening one again and the recent menu leave the list as it is.
    next = 5;
    P->OpenPlaylistClick();
    P->OpenRecentPlaylist(lists[2]);
    EXPECT_EQ(Profile.AuxPlaylistHistory.first(), lists[10]);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !Pl().FileLoadRunning(); }));

    const QString saved = Dir.filePath("saved.m3u8");
    AuxPlayerDialogs().SavePlaylist = [&](QWidget*, QString& f) {
        f = saved;
        return true;
    };
    P->SavePlaylistClick();
    EXPECT_EQ(P->CurPlaylist(), saved);
    EXPECT_TRUE(QFile::exists(saved));
    EXPECT_TRUE(QFile::exists(saved + ".state"));

    // Settings round trip through the tab.
    P->tbVol->setValue(420);
    P->SaveSettings();
    EXPECT_EQ(Tab->AuxVolume, 420);
    EXPECT_TRUE(Tab->PlaylistContents.contains("r.wav"));
    auto second = std::make_unique<TAuxPlayerFr>();
    second->Tab = Tab;
    second->Init();
    second->LoadSettings();
    EXPECT_EQ(second->tbVol->value(), 420);
    EXPECT_EQ(second->Frame()->Playlist()->Count(), 1);
    EXPECT_EQ(GetAuxPlayers().size(), 2);
    second.reset();
    EXPECT_EQ(GetAuxPlayers().size(), 1);
}

TEST_F(AuxPlayerTest, AddTrackInsertsAfterTheSelectedRowAndNewAsksFirst)
{
    MakePlayer();
    const QStringList t = Tones(3);
    Fill({t[0], t[1]});
    P->Frame()->SelectNode(0);
    AuxPlayerDialogs().AddTracks = [&](QWidget*) { return QStringList{t[2]}; };
    P->AddTrackClick();
    ASSERT_EQ(Pl().Count(), 3);
    EXPECT_EQ(Pl()[1]->FN, t[2]);
    // "New playlist": the default answer of the box is Yes, and a cancelled save keeps everything.
    AuxPlayerDialogs().SavePlaylist = [](QWidget*, QString&) { return false; };
    P->NewPlaylistClick();
    EXPECT_EQ(Pl().Count(), 3);
    ASSERT_FALSE(Boxes.isEmpty());
    EXPECT_TRUE(Boxes.last().startsWith("Selvantro: "));
    AuxPlayerDialogs().SavePlaylist = [&](QWidget*, QString& f) {
        f = Dir.filePath("before_new.m3u8");
        return true;
    };
    P->NewPlaylistClick();
    EXPECT_EQ(Pl().Count(), 0);
    EXPECT_TRUE(QFile::exists(Dir.filePath("before_new.m3u8")));
}

TEST_F(AuxPlayerTest, Screens)
{
    MakePlayer();
    Fill(Tones(3));
    P->show();
    P->btPlayClick();
    P->PlaybackTimer();
    TestUtil::Pump(50);
    SaveScreen(*P, "aux_player");
    P->btStopClick();

    TAuxSettingsFrm dlg;
    dlg.SetOutputIndex(2);
    dlg.show();
    EXPECT_EQ(dlg.OutputIndex(), 2);
    EXPECT_EQ(dlg.windowTitle(), "AUX");
    SaveScreen(dlg, "aux_settings");
    dlg.SetOutputIndex(7);
    EXPECT_EQ(dlg.OutputIndex(), -1);
}

} // namespace

namespace {

TEST_F(AuxPlayerTest, RefusedPermissionsShowTheMessageAndDoNothingElse)
{
    SetPasswordHashIterations(1000);
    InitUserModule();
    UAC::ReadUsers();
    TUACUser* guest = UAC::Users()->Add();
    guest->Username = "Guest";
    guest->SetPassword("pw");
    guest->Permissions = TUACPerms();
    ASSERT_TRUE(UAC::Login("Guest", "pw"));
    MakePlayer();
    const QStringList t = Tones(1);
    Fill(t);
    int asked = 0;
    AuxPlayerDialogs().AddTracks = [&](QWidget*) {
        ++asked;
        return t;
    };
    Boxes.clear();
    P->btPlayClick();
    P->AddTrackClick();
    P->NewPlaylistClick();
    EXPECT_EQ(Pl().CurrentTrack(), nullptr);
    EXPECT_EQ(P->Playback()->PlaybackState(), psNone);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(Pl().Count(), 1);
    EXPECT_EQ(Boxes.size(), 3) << Boxes.join('\n').toStdString();
    // The toggles and the slider ask nothing.
    P->tbVol->setValue(99);
    EXPECT_EQ(P->Playback()->StreamVolume(), 10);
    P.reset();
    FinalizeUserModule();
}

} // namespace
