// The transport controls: permissions, mode buttons, main and monitor volume with the
// ramp, gain labels, the microphone over a fake, the broadcast switch over recording
// outputs, jingles and the relay title.
#include "mainwin_fixture.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_statusbar.h"
#include "mainwindow/plmain_transport.h"
#include "mainwindow/plmain_onair.h"

#include "audio/audio_playback.h"
#include "controls/qvbutton.h"
#include "controls/qvtrack.h"
#include "controls/tbar.h"
#include "controls/wmxstatusbar.h"
#include "broadcast/sv_broadcast.h"
#include "foundation/com_broadcast.h"
#include "foundation/password_hash.h"
#include "foundation/uac.h"
#include "playout/audio_playback_controller.h"
#include "playout/sv_mainplayer.h"
#include "playout/sv_playedhistory.h"
#include "support/test_util.h"

#include <QLabel>
#include <QSet>
#include <QTimer>
#include <QToolButton>

#include <future>

namespace {

// Works the main window's transport panel as an operator or script would and checks what reaches
// the playback options, the output volumes, the log and the buttons' looks. Hooks on the form and
// panel take the place of the microphone, the broadcast outputs and the question boxes, and record
// what they were asked to do. Volume ramps and overlays progress only while events are pumped, so
// those tests wait on a condition. Player settings, the profile and the user list are shared
// objects, which is why several tests put values back before they end.
class Transport : public MainWindowFixture
{
protected:
    void StartQuiet()
    {
        Start();
        Form->Timers().maintimer->stop();
        Form->Timers().ScheduleEventFlash->stop();
    }
    // True when another thread cannot take the broadcast lock within 100 ms. The thread is
    // kept in Waiting: it finishes once the lock is free.
    bool BroadcastLockHeld()
    {
        // A future from std::async waits for its thread when destroyed. If it were a local here,
        // the return would block on a lock that the caller itself is holding, and the test would
        // hang.
        Waiting.push_back(std::async(std::launch::async, [] {
            TBroadcastSettings::EnterCS();
            TBroadcastSettings::LeaveCS();
        }));
        // A timeout means the probe is still stuck in EnterCS. A probe that got the lock has
        // already left it again, so a free lock is not kept busy.
        return Waiting.back().wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout;
    }
    std::vector<std::future<void>> Waiting;
};

} // namespace

TEST_F(Transport, ModeButtonsReleaseTheirPartnerAndSetTheOptions)
{
    StartQuiet();
    TPlaybackOptions* o = Controller()->Options();
    Form->Transport().ModeButtonClick(Form->Transport().btBreak);
    EXPECT_TRUE(o->Break());
    // Break and repeat exclude each other, as do shuffle and repeat list below. Pressing one must
    // raise its partner's button and also clear the partner's option.
    Form->Transport().ModeButtonClick(Form->Transport().btRepeat);
    EXPECT_FALSE(Form->Transport().btBreak->Down());
    EXPECT_TRUE(o->RepeatTrack());
    EXPECT_FALSE(o->Break());
    Form->Transport().ModeButtonClick(Form->Transport().btShuffle);
    Form->Transport().ModeButtonClick(Form->Transport().btRepeatList);
    EXPECT_FALSE(Form->Transport().btShuffle->Down());
    EXPECT_FALSE(o->Shuffle());
    EXPECT_TRUE(o->RepeatList());
    // The interpreter's calls land on the same buttons.
    Form->SetModeButton(mbBreak, true);
    EXPECT_TRUE(o->Break());
    Form->ClickModeButton(mbShuffle);
    EXPECT_TRUE(o->Shuffle());
    EXPECT_FALSE(o->RepeatList());
}

TEST_F(Transport, VolumeArithmeticMuteAndMonitor)
{
    StartQuiet();
    const struct
    {
        // Percent fits (Pos + 1) / 10 cut to a whole number: 8 gives 9 / 10 = 0 and 9 gives 10 /
        // 10 = 1. Hint fits Pos / 10 rounded with halves going to the even number: 25 is 2.5 and
        // gives 2, 35 is 3.5 and gives 4. The two can differ for one position, and the status bar
        // shows Percent.
        int Pos, Percent, Hint;
    } table[] = {{999, 100, 100}, {9, 1, 1}, {8, 0, 1}, {25, 2, 2}, {35, 3, 4}, {0, 0, 0}};
    for (const auto& t : table) {
        Form->SetMainVolume(t.Pos);
        EXPECT_EQ(Form->Transport().OutputVolume(0), t.Percent) << t.Pos;
        EXPECT_EQ(TTransportPanel::VolumeHintValue(t.Pos), t.Hint) << t.Pos;
        EXPECT_EQ(Form->StatusBar().StatusBar1->Panel(0)->Text(), QString("Volume: %1").arg(t.Percent));
    }
    // The icon's mute gives 0 everywhere; again restores.
    Form->SetMainVolume(500);
    // Output 0 is the main one and output 1 the monitor. Muting keeps the slider's setting, so the
    // second toggle returns to 50 from position 500.
    Form->ToggleMute();
    EXPECT_EQ(Form->Transport().OutputVolume(0), 0);
    EXPECT_EQ(Form->Transport().OutputVolume(1), 0);
    Form->ToggleMute();
    EXPECT_EQ(Form->Transport().OutputVolume(0), 50);
    // The monitor mute holds the monitor at 0 while the slider moves.
    Form->Transport().btMute->setVisible(true);
    Form->Transport().btMute->SetDown(true);
    Form->ApplyMonitorVolume();
    EXPECT_EQ(Form->Transport().OutputVolume(1), 0);
    // A new main volume is passed on to the monitor too, so this move would lift it to 70 if the
    // monitor mute were not applied again.
    Form->SetMainVolume(700);
    EXPECT_EQ(Form->Transport().OutputVolume(1), 0);
    EXPECT_EQ(Form->Transport().OutputVolume(0), 70);
}

TEST_F(Transport, ARampSurvivesItsOwnMovesAndAUserMoveStopsIt)
{
    StartQuiet();
    Form->SetMainVolume(999);
    // The ramp heads for 0 from 999 and moves the same slider that the operator drags. The panel
    // therefore has to tell the two sources of movement apart.
    Form->Transport().SlideMainVol(0, 3000);
    TVolumeSlider* ramp = Controller()->VolSliderCustom();
    ASSERT_TRUE(ramp->Active());
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->Transport().tbVol->Position() < 900; }));
    EXPECT_TRUE(ramp->Active()) << "the ramp's own moves do not stop it";
    Form->Transport().tbVol->SetPosition(600); // the operator's drag
    EXPECT_FALSE(ramp->Active());
    // Time for a ramp that was still alive to pull the slider away from 600.
    TestUtil::Pump(200);
    EXPECT_EQ(Form->Transport().tbVol->Position(), 600);
}

TEST_F(Transport, GainLabels)
{
    StartQuiet();
    // The label follows the slider by itself here; UpdateGainLabel is called further down because
    // the attenuation changes without the slider moving.
    Form->Transport().Gain->setValue(-31);
    EXPECT_EQ(Form->Transport().lbcmgain->text(), "-Inf dB");
    Form->Transport().Gain->setValue(-21);
    // The label shows slider plus attenuation: -21 + -10 = -31, the same value that read as -Inf
    // above. With 5 + 0 it reads 5 dB and the red is gone.
    Controller()->SetStreamMicAtt(-10);
    Form->Transport().UpdateGainLabel();
    EXPECT_EQ(Form->Transport().lbcmgain->text(), "-Inf dB");
    EXPECT_TRUE(Form->Transport().lbcmgain->styleSheet().contains("red"));
    Controller()->SetStreamMicAtt(0);
    Form->Transport().Gain->setValue(5);
    Form->Transport().UpdateGainLabel();
    EXPECT_EQ(Form->Transport().lbcmgain->text(), "5 dB");
    EXPECT_FALSE(Form->Transport().lbcmgain->styleSheet().contains("red"));
}

TEST_F(Transport, TransportAsksItsPermission)
{
    StartQuiet();
    // A user without playback rights: nothing reaches the player, the refusal is shown.
    SetPasswordHashIterations(1000);
    InitUserModule();
    UAC::ReadUsers();
    TUACUser* guest = UAC::Users()->Add();
    guest->Username = "Guest";
    guest->SetPassword("pw");
    guest->Permissions = TUACPerms();
    ASSERT_TRUE(UAC::Login("Guest", "pw"));
    // Counted after the login, so that only boxes raised by the clicks below are compared.
    const int boxes = Boxes.size();
    Form->Transport().ModeButtonClick(Form->Transport().btRepeat); // mode buttons need no right
    Form->Transport().ClickNextTrack();
    Form->Transport().ClickStop();
    Form->Transport().ClickPlay();
    // Three refusals for next, stop and play. The mode button adds none.
    EXPECT_EQ(Boxes.size(), boxes + 3);
    EXPECT_EQ(Controller()->PlaybackState(), psNone);
    bool logged = false;
    for (const TMainLogEntry& e : MainLog()->List())
        logged |= e.Event == "Next track";
    EXPECT_TRUE(logged) << "logged before the permission test";
    // The user list and login are not part of the form, so they must be closed here or later tests
    // would run as the guest.
    FinalizeUserModule();
}

TEST_F(Transport, MicrophoneDucksAndAFailedStartShowsOff)
{
    StartQuiet();
    TSystemIni* sys = SystemIni();
    // The microphone button needs an input to be shown for, and UpdateMicButtonDisplay has to run
    // after the input is set up.
    if (sys->GetInputs()->Count() == 0)
        sys->GetInputs()->Add();
    sys->GetInputs()->GetItem(0)->Method = 0;
    sys->MicMusicVol = -12;
    sys->MicMusicFadeOut = 200;
    sys->MicMusicFade = 200;
    sys->MicSidechain = false;
    MainProfile()->MuteMonitorWhenMicOn = true;
    Form->UpdateMicButtonDisplay();
    ASSERT_FALSE(Form->Transport().MicBtn->isHidden());
    bool micOk = true;
    QStringList mic;
    // micOk is captured by reference, so changing the variable later decides whether the next
    // start succeeds.
    Form->Transport().OnMicStart = [&] {
        mic << "start";
        return micOk;
    };
    Form->Transport().OnMicStop = [&] { mic << "stop"; };

    Form->MicBtnClick();
    EXPECT_TRUE(Form->Transport().MicBtn->Down());
    // The music is ramped down to MicMusicVol, -12, and back to 0 on release. The waits stop 0.1
    // short of each end, so they do not hang on an exact floating-point match.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Controller()->StreamMicAtt() <= -11.9; }));
    // The monitor is silenced because MuteMonitorWhenMicOn is set.
    EXPECT_EQ(Form->Transport().OutputVolume(1), 0);
    Form->MicBtnClick();
    EXPECT_FALSE(Form->Transport().MicBtn->Down());
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Controller()->StreamMicAtt() >= -0.1; }));
    EXPECT_EQ(mic, (QStringList{"start", "stop"}));

    // A failed start: both buttons up, no ramp, monitor untouched, the error logged.
    micOk = false;
    // Gives the monitor a known level of 50, so that a failed start which still muted it would
    // show as 0.
    Form->SetMainVolume(500);
    Form->MicBtnClick();
    EXPECT_FALSE(Form->Transport().MicBtn->Down());
    EXPECT_FALSE(Form->Transport().MicBtn2->Down());
    EXPECT_FALSE(Controller()->VolSliderMic()->Active());
    EXPECT_EQ(Form->Transport().OutputVolume(1), 50);
    bool error = false;
    for (const TMainLogEntry& e : MainLog()->List())
        error |= e.Event.contains("unable to start the microphone");
    EXPECT_TRUE(error);

    // Push to talk while latched on: stays on until the release, then off.
    micOk = true;
    Form->MicBtnClick();
    ASSERT_TRUE(Form->Transport().MicBtn->Down());
    // Pressing the talk key must not toggle a microphone that is already on; it is the release
    // that switches it off.
    Form->Transport().PushToTalk(true);
    EXPECT_TRUE(Form->Transport().MicBtn->Down());
    Form->Transport().PushToTalk(false);
    EXPECT_FALSE(Form->Transport().MicBtn->Down());
}

TEST_F(Transport, BroadcastSwitchStopsAndStartsOutputsUnderTheLock)
{
    StartQuiet();
    TPlayerIni* ps = PlayerIni();
    while (ps->BOutputs->Count() < 3)
        ps->BOutputs->Add();
    // Any nonzero handle marks the output as running. Switching on must skip it, which is why the
    // start list below has 0 and 2 but not 1, while switching off goes to all three.
    ps->BOutputs->GetItem(1)->hEncoder = 77; // already running
    QStringList calls;
    Form->Transport().OnBroadcastOutput = [&](int AIndex, bool AStart) {
        // The lock is probed from inside the hook, at the moment the output is being switched.
        calls << QString("%1 %2 %3").arg(AStart ? "start" : "stop").arg(AIndex).arg(BroadcastLockHeld() ? "locked" : "free");
    };
    ps->bEnableBroadcast = true;
    // Switching off asks first. A no must leave the setting as it was and reach no output.
    Form->OnAsk = [](const QString&, const QString&, uint32_t) { return IDNO; };
    Form->ClickBroadcastButton();
    EXPECT_TRUE(ps->bEnableBroadcast);
    EXPECT_TRUE(calls.isEmpty());
    Form->OnAsk = [](const QString&, const QString&, uint32_t) { return IDYES; };
    Form->ClickBroadcastButton();
    EXPECT_FALSE(ps->bEnableBroadcast);
    // Waits for the probe threads, which can finish only now that the click has returned and the
    // lock is free. Clearing here also keeps a late probe from holding the lock during the next
    // click.
    Waiting.clear();
    EXPECT_EQ(calls, (QStringList{"stop 0 locked", "stop 1 locked", "stop 2 locked"}));
    EXPECT_FALSE(Form->Transport().tbBroadcastOn->isChecked());
    calls.clear();
    Form->ClickBroadcastButton();
    EXPECT_TRUE(ps->bEnableBroadcast);
    Waiting.clear();
    EXPECT_EQ(calls, (QStringList{"start 0 locked", "start 2 locked"}));
    EXPECT_TRUE(Form->Transport().tbBroadcastOn->isChecked());
    // Takes the made-up handle away again, so nothing that runs later treats 77 as a real encoder.
    ps->BOutputs->GetItem(1)->hEncoder = 0;
    ps->bEnableBroadcast = false;
}

TEST_F(Transport, TheBroadcastButtonShowsOffOnAndTroubleAndSaysWhenNoOutputIsTicked)
{
    StartQuiet();
    TPlayerIni* ps = PlayerIni();
    TBroadcastOutput* o = ps->BOutputs->Add(); // a new output: unticked
    Form->Transport().OnBroadcastOutput = [](int, bool) {};
    QStringList asked;
    Form->OnAsk = [&](const QString& AText, const QString&, uint32_t) {
        asked << AText;
        return IDOK;
    };
    const auto logged = [](const QString& AText) {
        for (const TMainLogEntry& e : MainLog()->List())
            if (e.Event.contains(AText))
                return true;
        return false;
    };
    const QString none = "no output is ticked";
    ps->bEnableBroadcast = false;
    Form->ClickBroadcastButton();
    // An assertion, since asked[0] is read next. The warning does not prevent the switch: the
    // button is still on, but in its trouble look.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(none)) << asked[0].toStdString();
    EXPECT_TRUE(logged(none));
    EXPECT_TRUE(Form->Transport().tbBroadcastOn->isChecked());
    EXPECT_EQ(Form->Transport().tbBroadcastOn->accessibleDescription(), "trouble: " + none);
    const QString troubleLook = Form->Transport().tbBroadcastOn->styleSheet();

    // Ticked and on air; ticked and waiting to retry; off.
    {
        TBroadcastLock lock;
        o->bEnabled = true;
        // Only a marker for a running reader, since 1 is not a usable address. It is set and
        // cleared under the broadcast lock and must be null again before anything could follow it.
        o->ReaderThrd = reinterpret_cast<TThread*>(1);
    }
    Form->ShowBroadcastButton(true);
    EXPECT_EQ(Form->Transport().tbBroadcastOn->accessibleDescription(), "on");
    const QString onLook = Form->Transport().tbBroadcastOn->styleSheet();
    {
        TBroadcastLock lock;
        o->ReaderThrd = nullptr;
    }
    // With no reader and a retry pending, a ticked output counts as trouble. The text carries a
    // countdown, so only its beginning is compared.
    SetReconnectTimer(30000, o->ID);
    Form->ShowBroadcastButton(true);
    EXPECT_TRUE(Form->Transport().tbBroadcastOn->accessibleDescription().startsWith("trouble: output 1 retrying in "))
        << Form->Transport().tbBroadcastOn->accessibleDescription().toStdString();
    EXPECT_EQ(Form->Transport().tbBroadcastOn->styleSheet(), troubleLook);
    // Cancels the retry, which would otherwise stay pending for 30 seconds.
    KillReconnectTimer(o->ID);
    Form->ShowBroadcastButton(false);
    EXPECT_FALSE(Form->Transport().tbBroadcastOn->isChecked());
    EXPECT_EQ(Form->Transport().tbBroadcastOn->accessibleDescription(), "off");
    // A set drops equal entries, so a size of 3 means that off, on and trouble all have different
    // style sheets.
    const QStringList looks{Form->Transport().tbBroadcastOn->styleSheet(), onLook, troubleLook};
    EXPECT_EQ(QSet<QString>(looks.begin(), looks.end()).size(), 3) << "three looks";

    // With an output ticked the switch says nothing more.
    ps->bEnableBroadcast = false;
    // The output is still ticked from above, so the number of questions must stay at the 1 from
    // the first click.
    Form->ClickBroadcastButton();
    EXPECT_EQ(asked.size(), 1);
    ps->bEnableBroadcast = false;

    // The archive switched on but not recording (its encoder failed) is in trouble too.
    ps->StreamArchiveOn = true;
    ps->StreamArchiveMicOnly = false;
    Form->UpdateStreamArchiveButton();
    EXPECT_TRUE(Form->Transport().tbStreamArchive->isChecked());
    EXPECT_EQ(Form->Transport().tbStreamArchive->accessibleDescription(), "trouble: switched on, not recording");
    EXPECT_EQ(Form->Transport().tbStreamArchive->styleSheet(), troubleLook);
    ps->StreamArchiveOn = false;
    Form->UpdateStreamArchiveButton();
    EXPECT_FALSE(Form->Transport().tbStreamArchive->isChecked());
    EXPECT_EQ(Form->Transport().tbStreamArchive->accessibleDescription(), "off");
}

TEST_F(Transport, RelayTitleFollowsTheFormat)
{
    StartQuiet();
    PlayerIni()->RelayTitleFormat = "Live: %relaytitle";
    Form->Transport().RelayTitleChanged("Song");
    EXPECT_EQ(Form->Band().lbRelayStatus->toolTip(), "Live: Song");
    TPlayedHistoryRead history;
    // Must hold before front() is used, which is undefined on an empty list. The history gets the
    // formatted title, not the bare one.
    ASSERT_FALSE(history.List().empty());
    EXPECT_EQ(history.List().front().Title, "Live: Song");
}

TEST_F(Transport, AJingleAlreadyPlayingAsAnOverlayIsNotStartedAgain)
{
    StartQuiet();
    const QString jingle = Tmp.path() + "/jingle.wav";
    QString error;
    ASSERT_TRUE(
        TestUtil::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=880:sample_rate=44100:duration=20", jingle}, &error))
        << error.toStdString();
    TStringArr* jingles = MainProfile()->GetJingles();
    // Makes sure that slots 4 and 5 exist before they are filled; PlayJingle takes the same
    // zero-based index as GetItem.
    while (jingles->Count() < 10)
        jingles->Add();
    jingles->GetItem(4)->Value = jingle;
    jingles->GetItem(5)->Value.clear();
    const int before = Form->OverlayCount();
    Form->PlayJingle(5); // an empty slot
    EXPECT_EQ(Form->OverlayCount(), before);
    Form->PlayJingle(4);
    // The overlay appears only after events are pumped, so the count is awaited, and it is
    // compared with the count before.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->OverlayCount() == before + 1; }));
    Form->PlayJingle(4); // still playing: nothing
    // Gives a second overlay the chance to appear before the count is checked.
    TestUtil::Pump(100);
    EXPECT_EQ(Form->OverlayCount(), before + 1);
    // The tone would otherwise still be playing when the window is torn down.
    Form->Core()->StopOverlays();
}
