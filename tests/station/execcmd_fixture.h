/*
 * Runs command texts through the real interpreter against a target that records calls instead of
 * acting on them. Exec parses a text and hands it to Interp, which calls back into Target; a test
 * then compares Target.Calls, the returned result and the log lines. Settings, profile, log and
 * clock are reached through global functions, so SetUp installs fresh ones and TearDown takes them
 * out again. Answers the interpreter needs from the player, such as a found file, are plain fields
 * of the target that a test sets first.
 */
#pragma once

// The command interpreter's surroundings: a data folder of its own, the settings
// objects, the program log, a clock the test sets, and a target that records every
// call the interpreter makes, over a real playlist.

#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_report.h"
#include "station/st_execcmd.h"
#include "playout/audio_playback_playlist.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_links.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

// A recorded call is one string, the method's name and then its arguments separated by blanks,
// with booleans as 0 or 1: SetAutoAmp(false) becomes "SetAutoAmp 0". Tests compare these strings
// exactly and in order, so a changed format breaks their expectations.
class TRecordingTarget : public IExecCmdTarget
{
public:
    static QString Btn(TModeButton AButton)
    {
        // Indexed by the enum value: the names must stay in the order of TModeButton, and a new
        // button needs a name here, or the read goes past the end.
        static const char* names[] = {"shuffle", "repeatlist", "repeattrack", "break"};
        return QString::fromLatin1(names[AButton]);
    }
    void Rec(const QString& ACall) { Calls << ACall; }

    void DoStop(TSelectionMove AMove, int32_t AFadeMs) override
    {
        // Indexed by the enum value as in Btn, so it must follow the order of TSelectionMove.
        static const char* moves[] = {"always", "whenplaying", "none"};
        Rec(QStringLiteral("DoStop %1 %2").arg(QString::fromLatin1(moves[AMove])).arg(AFadeMs));
    }
    void Next(int32_t AFadeMs) override { Rec(QStringLiteral("Next %1").arg(AFadeMs)); }
    void DoPause(int32_t AFadeMs) override { Rec(QStringLiteral("DoPause %1").arg(AFadeMs)); }
    void DoStartPlayback(int32_t AIndex, int32_t AFadeMs) override
    {
        Rec(QStringLiteral("DoStartPlayback %1 %2").arg(AIndex).arg(AFadeMs));
    }
    void Play(int32_t AFadeMs) override { Rec(QStringLiteral("Play %1").arg(AFadeMs)); }
    void DoNextTrack() override { Rec(QStringLiteral("DoNextTrack")); }
    // Neither this nor MainWindowHandle() records itself, so a test that expects no calls is not
    // disturbed when the interpreter merely looks something up.
    TPlaylist* CurrentPlaylist() override { return HasPlaylist ? &List : nullptr; }
    void InvalidateCurrentPlaylistView() override { Rec(QStringLiteral("InvalidateCurrentPlaylistView")); }
    // An arbitrary value that is easy to find again: it comes back as -player=4242 in the command
    // lines of the programs the interpreter starts.
    HWND MainWindowHandle() override { return 4242; }
    void SetMainVolume(int32_t APosition) override { Rec(QStringLiteral("SetMainVolume %1").arg(APosition)); }
    void SlideMainVolume(int32_t APosition, int32_t ATimeMs) override
    {
        Rec(QStringLiteral("SlideMainVolume %1 %2").arg(APosition).arg(ATimeMs));
    }
    void SetModeButton(TModeButton AButton, bool ADown) override
    {
        Rec(QStringLiteral("SetModeButton %1 %2").arg(Btn(AButton)).arg(int(ADown)));
    }
    void ClickModeButton(TModeButton AButton) override { Rec(QStringLiteral("ClickModeButton ") + Btn(AButton)); }
    void SetAutoAmp(bool AOn) override { Rec(QStringLiteral("SetAutoAmp %1").arg(int(AOn))); }
    void LoadProfile(const QString& AFileName) override { Rec(QStringLiteral("LoadProfile ") + AFileName); }
    void AddRecentPlaylist(const QString& AFileName) override { Rec(QStringLiteral("AddRecentPlaylist ") + AFileName); }
    bool LoadPlaylist(const QString& AFileName) override
    {
        // Recorded before the answer is given, so a load that fails still shows up in Calls.
        Rec(QStringLiteral("LoadPlaylist ") + AFileName);
        return PlaylistLoads;
    }
    void ActivatePlaylistTabByName(const QString& ACaption) override
    {
        Rec(QStringLiteral("ActivatePlaylistTabByName ") + ACaption);
    }
    void ShowBroadcastButton(bool ADown) override { Rec(QStringLiteral("ShowBroadcastButton %1").arg(int(ADown))); }
    void UpdateStreamArchiveButton() override { Rec(QStringLiteral("UpdateStreamArchiveButton")); }
    void ApplySilenceDetectorSettings() override { Rec(QStringLiteral("ApplySilenceDetectorSettings")); }
    void UpdateStatusBar() override { Rec(QStringLiteral("UpdateStatusBar")); }
    void StartBroadcastOutput(int32_t AIndex) override { Rec(QStringLiteral("StartBroadcastOutput %1").arg(AIndex)); }
    void StopBroadcastOutput(int32_t AIndex) override { Rec(QStringLiteral("StopBroadcastOutput %1").arg(AIndex)); }
    void SelectBroadcastSource() override { Rec(QStringLiteral("SelectBroadcastSource")); }
    void ConnectOutputToSource(int32_t AIndex) override { Rec(QStringLiteral("ConnectOutputToSource %1").arg(AIndex)); }
    void StreamArchiveSwitch(bool AOn) override { Rec(QStringLiteral("StreamArchiveSwitch %1").arg(int(AOn))); }
    void SetNextArchiveRecording(const QString& AFileName, int64_t ALengthMs) override
    {
        Rec(QStringLiteral("SetNextArchiveRecording %1 %2").arg(AFileName).arg(ALengthMs));
    }
    void StartRelay(int32_t ALineInput, const QString& AUrl) override
    {
        Rec(QStringLiteral("StartRelay %1 %2").arg(ALineInput).arg(AUrl));
    }
    void StopRelay() override { Rec(QStringLiteral("StopRelay")); }
    void StopOverlays() override { Rec(QStringLiteral("StopOverlays")); }
    void CloseOverlayByDtmf(const QString& ACode) override { Rec(QStringLiteral("CloseOverlayByDtmf ") + ACode); }
    void ProcessComPortCommand(const QString& ACmd, bool AOn) override
    {
        Rec(QStringLiteral("ProcessComPortCommand %1 %2").arg(ACmd).arg(int(AOn)));
    }
    QString ProcessNotepadCommand(const QString& ACmd) override
    {
        Rec(QStringLiteral("ProcessNotepadCommand ") + ACmd);
        return NotepadError;
    }
    QString ProcessGetfileCommand(const QString& ACmd) override
    {
        Rec(QStringLiteral("ProcessGetfileCommand ") + ACmd);
        return GetfileResult;
    }
    void ProcessWeatherCommand(const QString& ACmd) override { Rec(QStringLiteral("ProcessWeatherCommand ") + ACmd); }
    void ProcessSeriesCommand(const QString& ACmd) override { Rec(QStringLiteral("ProcessSeriesCommand ") + ACmd); }
    void ProcessRunCommand(const QString& ACmd) override { Rec(QStringLiteral("ProcessRunCommand ") + ACmd); }
    void ProcessSendCommand(const QString& ACmd) override { Rec(QStringLiteral("ProcessSendCommand ") + ACmd); }
    void SetEventGroupsEnabled(const QString& ANames, bool AEnabled) override
    {
        Rec(QStringLiteral("SetEventGroupsEnabled %1 %2").arg(ANames).arg(int(AEnabled)));
    }
    void ProcessAutoIntroCommand(const QString& ACmd) override
    {
        Rec(QStringLiteral("ProcessAutoIntroCommand ") + ACmd);
    }
    void ProcessEqPresetCommand(const QString& ACmd) override { Rec(QStringLiteral("ProcessEqPresetCommand ") + ACmd); }
    void StartCreatePlaylistJob(const QString& ACmdLine, const QString& APreset, TSchedule* AEvent) override
    {
        // Only the name goes into Calls. The arguments are kept apart, so a test can split the
        // command line into its arguments and compare the event by its address.
        Rec(QStringLiteral("StartCreatePlaylistJob"));
        JobCmdLine = ACmdLine;
        JobPreset = APreset;
        JobEvent = AEvent;
    }
    void StartDownloadJob(const QString& ACmd) override { Rec(QStringLiteral("StartDownloadJob ") + ACmd); }
    void StartMakeLibrary(const QString& AArgs) override { Rec(QStringLiteral("StartMakeLibrary ") + AArgs); }
    QString TakeRequestedSong(int64_t AAgeMs) override
    {
        Rec(QStringLiteral("TakeRequestedSong %1").arg(AAgeMs));
        return RequestedSong;
    }
    void CreateSettingsBackup(const QString& AZipFile) override
    {
        Rec(QStringLiteral("CreateSettingsBackup ") + AZipFile);
    }
    void DatabaseBackup(const QString& ADbFile) override { Rec(QStringLiteral("DatabaseBackup ") + ADbFile); }
    void ShutdownComputer() override { Rec(QStringLiteral("ShutdownComputer")); }
    void RebootComputer() override { Rec(QStringLiteral("RebootComputer")); }

    QStringList Calls;
    // The interpreter works on this list directly, so a cleared playlist or a removed item shows
    // here and not in Calls.
    TPlaylist List;
    bool HasPlaylist = true;
    bool PlaylistLoads = true;
    QString NotepadError;
    QString GetfileResult;
    QString RequestedSong;
    QString JobCmdLine;
    QString JobPreset;
    TSchedule* JobEvent = nullptr;
};

class ExecCmdTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the test framework skip the test's body, so no test runs
        // without its own folder.
        ASSERT_TRUE(Tmp.isValid());
        Data = Tmp.path() + QStringLiteral("/data/");
        SetDataFolder(Data);
        SetProgramFolder(Tmp.path() + QStringLiteral("/prog/"));
        // New settings objects for each test, so a value changed by one command test does not
        // carry over to the next.
        Player = new TPlayerIni;
        SetPlayerIni(Player);
        System = new TSystemIni;
        SetSystemIni(System);
        // The fade used when a command names none, hence the 1500 in expected calls such as "Next
        // 1500" or "DoStartPlayback 0 1500".
        Profile.NextTrackFadeOut = 1500;
        SetMainProfile(&Profile);
        CreateMainLog();
        // The lambda reads Clock at each call, so a test may change the field and the scheduler
        // sees the new time.
        SetSchedulerClock([this] { return Clock; });
    }
    void TearDown() override
    {
        // The handler and the clock can hold addresses inside this fixture, which is destroyed
        // soon after. They are taken out first, before the scheduler is wound down and the log,
        // profile and settings follow.
        SetSchedulerCmdHandler({});
        SetSchedulerClock({});
        SetSchedulerDtmf(nullptr);
        DoneSchedulerModule();
        ResetSchedulerState();
        FreeMainLog();
        SetMainProfile(nullptr);
        SetSystemIni(nullptr);
        SetPlayerIni(nullptr);
    }

    // AIdx is the index of the event that the command belongs to, and -1 stands for none. The text
    // goes through ParseCommand first, so the treatment of quotes and blanks is tested along with
    // the command.
    TScheduleCmdRes Exec(const QString& ACmd, int32_t AIdx = -1) { return Interp.ExecCmd(ParseCommand(ACmd), AIdx); }
    QStringList Log() const
    {
        QStringList lines;
        for (const TMainLogEntry& entry : MainLog()->List())
            lines << entry.Kind + QStringLiteral(": ") + entry.Event;
        return lines;
    }
    // AddItems(3) gives /music/0.mp3 to /music/2.mp3. The names count from 0 like the list's
    // indexes, while the play command counts from 1. The files themselves do not exist.
    void AddItems(int ACount)
    {
        for (int i = 0; i < ACount; ++i) {
            auto item = std::make_unique<TPlaylistItem>();
            item->FN = QStringLiteral("/music/%1.mp3").arg(i);
            Target.List.AddItem(std::move(item));
        }
    }
    void AddOutputs(int ACount)
    {
        for (int i = 0; i < ACount; ++i)
            Player->BOutputs->Add();
    }

    QTemporaryDir Tmp;
    QString Data;
    TPlayerIni* Player = nullptr;
    TSystemIni* System = nullptr;
    TProfileStd Profile;
    // Stands still unless a test moves it, so a start time taken from it can be compared for
    // equality.
    TDateTime Clock = 46000.5;
    TRecordingTarget Target;
    // Holds the address of Target, so Target has to be declared before it: members are built in
    // this order and destroyed in reverse.
    TExecCmdInterpreter Interp{&Target};
};
