// The main window as the remote handlers' target: shuffle, microphone (a failed start shows
// off), the chain's compressor, the last-track title; the server's switch at start-up, after
// the settings dialog and at close; the library panes' label reload reaching the window.
#include "mainwin_fixture.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_transport.h"
#include "mainwindow/plmain_onair.h"

#include "controls/nowplayingbar.h"
#include "controls/qvbutton.h"
#include "foundation/com_dspitems.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_filesaver.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_services.h"
#include "library/sv_panelinks.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"

namespace {

// The remote-control switch as the window calls it.
class TRecordingRemote : public TRemoteServices
{
public:
    void SendNotification(const QString&, TNotificationKind) override {}
    QString FormatTrackXml(const TPlaylistEntry&, bool) override { return QString(); }
    // Calls are kept in order and none is dropped, so a test can check the whole sequence,
    // including a repeated value, and not just the last state.
    void EnableRemoteControl(bool AEnable) override { Calls << AEnable; }
    QList<bool> Calls;
};

class TRemoteSettingsDialog : public TSettingsDialogsServices
{
public:
    TSettingsDialogResult ShowSettingsDialog(int32_t, QWidget*) override
    {
        TSettingsDialogResult r;
        r.Ok = true;
        // The setting is written before the accepted result goes back, so a caller that reads it
        // once the dialog returns finds the new value.
        PlayerIni()->RemoteEnable = TurnOn;
        return r;
    }
    bool TurnOn = true;
};

class RemoteTarget : public MainWindowFixture
{
protected:
    // Remote goes in before Start() runs, because the window already makes its first switch call
    // while starting.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        InstallServices<TRemoteServices>(&Remote);
    }
    // The fixture is torn down first, while Remote is still installed. The two pointers are
    // cleared after that, since Remote dies with this object and a later test must not find it
    // through the service lookup.
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        InstallServices<TRemoteServices>(nullptr);
        InstallServices<TSettingsDialogsServices>(nullptr);
    }
    // Starts the window and then stops two of its timers, so that their ticks do not run between a
    // test's calls and its checks.
    void StartQuiet()
    {
        Start();
        Form->Timers().maintimer->stop();
        Form->Timers().ScheduleEventFlash->stop();
    }
    // A visible microphone button, as with an input device.
    void ShowMicButton()
    {
        TSystemIni* sys = SystemIni();
        // An input is added just when the list is empty, so repeated calls leave one. The button
        // display is refreshed last, after the input it depends on is in place.
        if (sys->GetInputs()->Count() == 0)
            sys->GetInputs()->Add();
        sys->GetInputs()->GetItem(0)->Method = 0;
        Form->UpdateMicButtonDisplay();
    }
    TRecordingRemote Remote;
};

} // namespace

TEST_F(RemoteTarget, InstalledByTheWindowAndRemovedWithIt)
{
    StartQuiet();
    EXPECT_EQ(Services<IRemoteTarget>(), static_cast<IRemoteTarget*>(Form->Core()));
    EXPECT_EQ(Services<IRemoteTarget>()->MainController(), Controller());
    EXPECT_EQ(Services<IRemoteTarget>()->Overlays().size(), 0);
    Form->Band().lbLastPlayed->SetTitle("Earlier - Song");
    EXPECT_EQ(Services<IRemoteTarget>()->LastPlayedTitle(), "Earlier - Song");
    // The library panes reach the window's label reload.
    ASSERT_NE(LibraryPaneServices(), nullptr);
    LibraryPaneServices()->LoadTrackTagList();
    SetCloseReason(1);
    Form->Closing().FormClose();
    // Both services are checked after the window is destroyed: a pointer still installed at that
    // point would lead a caller to a freed object.
    Form.reset();
    EXPECT_EQ(Services<IRemoteTarget>(), nullptr);
    EXPECT_EQ(LibraryPaneServices(), nullptr);
}

TEST_F(RemoteTarget, ServerFollowsTheSettingAtStartAfterTheDialogAndStopsAtClose)
{
    // Set before the start, because the start-up call passes on the value it finds here.
    PlayerIni()->RemoteEnable = true;
    StartQuiet();
    EXPECT_EQ(Remote.Calls, QList<bool>{true});

    TRemoteSettingsDialog dialog;
    InstallServices<TSettingsDialogsServices>(&dialog);
    dialog.TurnOn = false;
    Form->OpenSettingsWindow(0);
    // The dialog switched the setting from on to off, and exactly one further call carries the new
    // value.
    EXPECT_EQ(Remote.Calls, (QList<bool>{true, false}));

    SetCloseReason(1);
    Form->Closing().FormClose();
    // The close adds its own false even though the dialog had already switched the server off, so
    // the stop does not depend on the setting.
    EXPECT_EQ(Remote.Calls, (QList<bool>{true, false, false}));
}

TEST_F(RemoteTarget, ToggleShuffleLeavesTheButtonsOppositeAndLogs)
{
    StartQuiet();
    // Repeat starts pressed so that the first toggle has something to release.
    Form->Transport().btRepeatList->SetDown(true);
    // Start-up has already written to the log; only entries from this index on belong to the
    // toggles.
    const qsizetype from = MainLog()->List().size();
    Form->ToggleShuffle();
    EXPECT_TRUE(Form->Transport().btShuffle->Down());
    EXPECT_FALSE(Form->Transport().btRepeatList->Down());
    EXPECT_TRUE(Controller()->Options()->Shuffle());
    EXPECT_FALSE(Controller()->Options()->RepeatList());
    // The repeat button takes the shuffle state from before the toggle. First call: shuffle was
    // up, so shuffle goes down and repeat up. Second call: shuffle was down, so shuffle goes up
    // and repeat comes back down.
    Form->ToggleShuffle();
    EXPECT_FALSE(Form->Transport().btShuffle->Down());
    EXPECT_TRUE(Form->Transport().btRepeatList->Down()) << "takes the old shuffle state";
    EXPECT_TRUE(Controller()->Options()->RepeatList());
    QStringList lines;
    for (qsizetype i = from; i < MainLog()->List().size(); ++i)
        lines << MainLog()->List()[i].Event;
    // One line for each of the two toggles.
    EXPECT_EQ(lines.filter("Shuffle: ").size(), 2) << lines.join(" | ").toStdString();
}

TEST_F(RemoteTarget, MicrophoneGoesThroughTheButtonsRoutine)
{
    StartQuiet();
    ShowMicButton();
    // Captured by reference below, so changing it later makes the same handler fail.
    bool startWorks = true;
    QStringList calls;
    Form->Transport().OnMicStart = [&] {
        calls << "start";
        return startWorks;
    };
    Form->Transport().OnMicStop = [&] { calls << "stop"; };

    Form->SetMicOn(true);
    EXPECT_TRUE(Form->MicOn());
    Form->SetMicOn(true); // already on: the click sees it released and switches on again
    EXPECT_TRUE(Form->MicOn());
    Form->SetMicOn(false);
    EXPECT_FALSE(Form->MicOn());
    EXPECT_EQ(calls, (QStringList{"start", "start", "stop"}));

    // A microphone that fails to start shows off, with both buttons released.
    startWorks = false;
    Form->SetMicOn(true);
    EXPECT_FALSE(Form->MicOn());
    EXPECT_FALSE(Form->Transport().MicBtn2->Down());

    // Both buttons hidden: only the button's pressed state changes.
    calls.clear();
    Form->Transport().MicBtn->hide();
    Form->Transport().MicBtn2->hide();
    Form->SetMicOn(true);
    // The empty call list is the telling check: startWorks is still false, so MicOn would read off
    // even after an attempted start.
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(Form->MicOn());
}

TEST_F(RemoteTarget, CompressorIsTheChainsSecondBuiltInItem)
{
    StartQuiet();
    TDSPItemsC* chain = PlayerIni()->GetDSPList();
    // The position in the chain matters here, so it is emptied first; the two items added below
    // then sit at 0 and 1.
    chain->Clear();
    TRemoteCompressor c;
    EXPECT_FALSE(Form->GetCompressor(c)) << "empty chain";
    auto* eq = static_cast<TDSPItemC*>(chain->Add());
    eq->T = dspIntegrated;
    eq->IntDSPKind = dspEqualizer;
    auto* second = static_cast<TDSPItemC*>(chain->Add());
    second->T = dspIntegrated;
    // An equalizer in second place shows that the position alone is not enough: the item's kind is
    // checked too, for reading as well as for writing.
    second->IntDSPKind = dspEqualizer;
    EXPECT_FALSE(Form->GetCompressor(c)) << "second item is no compressor";
    EXPECT_FALSE(Form->SetCompressor(c));

    second->IntDSPKind = dspCompressor;
    second->Params = QStringList{"1", "-10", "4", "20", "300"};
    ASSERT_TRUE(Form->GetCompressor(c));
    // On stands for the item's State. Nothing has set a State on the new item yet, and it reads as
    // off.
    EXPECT_FALSE(c.On);
    EXPECT_EQ(c.Values, second->Params);
    c.On = true;
    c.Values = QStringList{"2", "-12", "3", "15", "250"};
    // Writing sets both halves of the item: On becomes psActive or psOff, and Values replaces
    // Params as a whole.
    ASSERT_TRUE(Form->SetCompressor(c));
    EXPECT_EQ(second->State, psActive);
    EXPECT_EQ(second->Params, c.Values);
    c.On = false;
    ASSERT_TRUE(Form->SetCompressor(c));
    EXPECT_EQ(second->State, psOff);
    EXPECT_EQ(eq->State, psOff) << "the first item is untouched";
}

// The remote scheduler actions save through the window's profile save.
TEST_F(RemoteTarget, TheProfileSavedOnRequest)
{
    StartQuiet();
    // Any profile file from before is removed, so the file found at the end can only come from
    // this save.
    QFile::remove(GetCurrentProfileFileName());
    Form->SaveProfileKeepingScheduleFile();
    PlaylistFileSaver().Flush(); // written on the saver's thread
    EXPECT_TRUE(QFile::exists(GetCurrentProfileFileName()));
}
