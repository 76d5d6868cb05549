/*
 * Puts objects that a test can set and inspect behind the process-wide setters the scheduler code
 * reads from. SetUp installs the settings, profile, log, clock and command handler, and TearDown
 * takes them out again before the next test begins. The clock and the handler are lambdas over
 * fixture members read at each call, so a test can change time or answers midway. TFakePlayer and
 * TFakeDtmf answer from public fields and record what they are asked to do; SetUp does not install
 * them, so a test hands its own to SetSchedulerPlayer or SetSchedulerDtmf.
 */
#pragma once

// The scheduler tests' surroundings: a data folder of their own, player and profile
// settings, the program log, a clock the test moves, a recording command
// interpreter, and a main player over a real playlist and queue.

#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_report.h"
#include "foundation/tdatetime.h"
#include "playout/audio_playback_playlist.h"
#include "playout/audio_playback_queue.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_links.h"
#include "scheduler/sv_scheduler_tick.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <utility>
#include <vector>

// The main controller and player control over one real playlist and queue.
class TFakePlayer : public TSchedulerPlayerLink, public IPlaylistPlayback
{
public:
    // List keeps a plain pointer back to this object. The destructor body runs before the members
    // are destroyed, so it clears that pointer while List still exists.
    TFakePlayer() { List.SetPlayback(this); }
    ~TFakePlayer() override { List.SetPlayback(nullptr); }

    // TSchedulerPlayerLink
    IPlaylistPlayback* MainPlayback() override { return this; }
    bool Playing() override { return IsPlaying; }
    bool Paused() override { return IsPaused; }
    int64_t RemainingMs() override { return Remaining; }
    // Only records the index and fade time. IsPlaying does not change by itself, so a test that
    // needs a playing player sets the field.
    void DoStartPlayback(int32_t AIndex, int32_t AFadeMs) override { Started.push_back({AIndex, AFadeMs}); }
    bool MicOn() override { return Mic; }
    void PauseSelChange(bool APause) override { SelChangePaused = APause; }
    void OpenOverlay(const TOverlayOpenParams& AParams) override { Overlays.push_back(AParams); }
    void ProcessDTMFExit(const QString& ADtmf) override { DtmfExits << ADtmf; }

    // IPlaylistPlayback
    TPlaylist* CurrentPlaylist() const override { return const_cast<TPlaylist*>(&List); }
    TPlaylistItem* NextTrack() const override { return nullptr; }
    TPlaybackStartedTrack& LastStarted() override { return Last; }
    bool RepeatListOn() const override { return false; }
    TPlaybackQueue* PlaybackQueue() const override { return const_cast<TPlaybackQueue*>(&Queue); }
    TTrackListBase* TrackList() const override { return nullptr; }
    void PlaylistChanged(TPlaylist*) override {}
    void NextTrackInfoUpdated() override {}

    // Appends plain items; AScheduled marks them as an earlier event's.
    void AddItems(const QStringList& ANames, bool AScheduled = false)
    {
        for (const QString& n : ANames) {
            auto item = std::make_unique<TPlaylistItem>();
            item->FN = n;
            item->Scheduled = AScheduled;
            List.AddItem(std::move(item));
        }
    }
    // Keeps what follows the last slash, so "/music/a.mp3" gives "a.mp3" and a name without a
    // slash comes back whole.
    QStringList Names() const
    {
        QStringList names;
        for (int i = 0; i < List.Count(); ++i)
            names << List[i]->FN.section(QLatin1Char('/'), -1);
        return names;
    }

    TPlaylist List;
    TPlaybackQueue Queue;
    TPlaybackStartedTrack Last;
    bool IsPlaying = false;
    bool IsPaused = false;
    bool Mic = false;
    bool SelChangePaused = false;
    int64_t Remaining = 0;
    std::vector<std::pair<int32_t, int32_t>> Started;
    std::vector<TOverlayOpenParams> Overlays;
    QStringList DtmfExits;
};

class TFakeDtmf : public TSchedulerDtmfLink
{
public:
    bool Active() override { return Running; }
    void StartOnLineInput(int32_t ALineIdx) override
    {
        Running = true;
        Calls << QStringLiteral("line%1").arg(ALineIdx);
    }
    void StartOnUrl(const QString& AUrl) override
    {
        Running = true;
        Calls << QStringLiteral("url ") + AUrl;
    }
    void Stop() override
    {
        Running = false;
        Calls << QStringLiteral("stop");
    }
    // Returns Keys whatever the flag says and does not empty them; the test clears them itself.
    QString GetDTMFSequence(bool) override { return Keys; }

    bool Running = false;
    QString Keys;
    QStringList Calls;
};

struct TCmdCall
{
    QString Cmd;
    int32_t Idx;
    TDateTime At;
};

class SchedulerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Data = Tmp.path() + QLatin1Char('/');
        SetDataFolder(Data);
        SetProgramFolder(Data);
        // The fixture has no delete for this object and gives it up through SetPlayerIni(nullptr),
        // while Profile is a member that is merely lent by address.
        Player = new TPlayerIni;
        SetPlayerIni(Player);
        SetMainProfile(&Profile);
        CreateMainLog();
        SetSchedulerClock([this] { return Clock; });
        // Without an Answer the result carries the command's own id as its code; an Answer may
        // then overwrite any part of it.
        SetSchedulerCmdHandler([this](const TCommand& ACmd, int32_t AIdx) {
            Calls.push_back({ACmd.Text, AIdx, Clock});
            TScheduleCmdRes res;
            res.Code = ACmd.Id;
            if (Answer)
                Answer(ACmd.Text, res);
            return res;
        });
    }
    void TearDown() override
    {
        // The module shuts down first, while the log, profile and settings it may still use are in
        // place; those go last.
        DoneSchedulerModule();
        ResetSchedulerState();
        SchedulerHooks() = TSchedulerHooks();
        SetSchedulerClock({});
        SetSchedulerCmdHandler({});
        SetSchedulerPlayer(nullptr);
        SetSchedulerDtmf(nullptr);
        FreeMainLog();
        SetMainProfile(nullptr);
        SetPlayerIni(nullptr);
    }

    // The plain pointer is taken before the move, since the list then owns the event. It is good
    // only as long as the event stays in the list.
    TSchedule* AddEvent(const QString& AFileName)
    {
        auto e = std::make_unique<TSchedule>();
        e->FileName = AFileName;
        TSchedule* p = e.get();
        SchedulerEvents().Add(std::move(e));
        return p;
    }
    // The log's event texts, oldest first.
    QStringList Log() const
    {
        QStringList lines;
        for (const TMainLogEntry& entry : MainLog()->List())
            lines << entry.Event;
        return lines;
    }
    QStringList Commands() const
    {
        QStringList cmds;
        for (const TCmdCall& c : Calls)
            cmds << c.Cmd;
        return cmds;
    }

    QTemporaryDir Tmp;
    QString Data;
    TPlayerIni* Player = nullptr;
    TProfileStd Profile;
    // Counted in days, so adding 1.0 / 1440 moves the time on by one minute.
    TDateTime Clock = 0;
    std::vector<TCmdCall> Calls;
    std::function<void(const QString&, TScheduleCmdRes&)> Answer;
};

// A date-time from its parts.
inline TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return EncodeDateTime(y, mo, d, h, mi, s, ms);
}
