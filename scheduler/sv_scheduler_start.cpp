#include "scheduler/sv_scheduler_start.h"
#include "scheduler/sv_scheduler_getfile.h"

#include "foundation/basetype_schedule.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_titles.h"
#include "playout/audio_playback_load.h"
#include "playout/audio_playback_playlist.h"
#include "playout/audio_playback_queue.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_links.h"
#include "scheduler/sv_scheduler_tick.h"
#include "scheduler/sv_scheduler_views.h"

#include <QDir>
#include <QFileInfo>

#include <deque>
#include <memory>

namespace {

int32_t GPlacementId = 1000;

const QString ApiTempMarker = QStringLiteral("*api_temp*");

// The burst of starts under way (TEventStartBurst): its depth, and what its last start
// left: the edit count after the list was settled, and the event it marked, at its index.
int GBurstDepth = 0;
bool GBurstSettled = false;
uint64_t GBurstEdits = 0;
const TSchedule* GBurstLast = nullptr;
int32_t GBurstLastIndex = -1;

// Clears every event's WasStartedLast and renews ids that slipped in twice; inside a
// burst, once the list is settled, the previous start's mark is the only one to clear.
void SettleListForStart(TScheduleList& AList)
{
    if (GBurstDepth > 0 && GBurstSettled && GBurstEdits == ScheduleEditCount() && GBurstLastIndex >= 0 &&
        GBurstLastIndex < AList.Count() && AList[GBurstLastIndex] == GBurstLast) {
        AList[GBurstLastIndex]->WasStartedLast = false;
        return;
    }
    for (int32_t i = 0; i < AList.Count(); ++i)
        AList[i]->WasStartedLast = false;
    AList.PutBackAll(); // settles ids that slipped in twice
    GBurstSettled = GBurstDepth > 0;
    GBurstEdits = ScheduleEditCount();
}

bool StartsWithPlaylistCommand(const QString& ALine)
{
    return ALine.toLower().startsWith(CommandWord(cmdPlaylist));
}

void RunLoggedCommand(const QString& ALogText, const TCommand& ACmd, int32_t AIndex, TScheduleCmdRes& ARes)
{
    if (CanPlayRequestedSongHook(ACmd.Text))
        LogEvent(QStringLiteral("Command \"") + ALogText + QLatin1Char('"'), rtScheduler);
    ARes = RunSchedulerCommand(ACmd, AIndex);
}

// The selection-change handling of the current playlist pane stays paused while
// the placement moves items, also when the playlist raises.
class TSelChangePause
{
public:
    explicit TSelChangePause(TSchedulerPlayerLink* APlayer) : FPlayer(APlayer) { FPlayer->PauseSelChange(true); }
    ~TSelChangePause() { FPlayer->PauseSelChange(false); }

private:
    TSchedulerPlayerLink* FPlayer;
};

// A playlist file of this size or more, and any folder, is read on a worker: from about
// 500 entries an insert would hold the main thread past a few milliseconds.
constexpr qint64 PlacementWorkerReadBytes = 64 * 1024;

// A placement waiting for its file, read on a worker, or for the placements started
// before it: they are placed in the order their events started.
struct TPendingPlacement
{
    TSchedule* Event = nullptr; // the list's event, looked for again at placement; null: an event outside the list
    TSchedule Settings;         // the event's settings as it started
    QString FN;
    TPlaylistAddParams Params;
    bool IsList = false;                         // a playlist file or folder, not one file
    std::unique_ptr<TPlaylistInsertBatch> Batch; // the items, once read
    std::unique_ptr<TPlaylistBatchRead> Read;    // the worker's read, when it has one
};

// Never destroyed: at exit the playout's registry of workers, which a cancelled read goes
// to, may be gone already. Shutdown and a scheduler stop empty it first.
std::deque<std::unique_ptr<TPendingPlacement>>& PendingPlacements()
{
    static auto* pending = new std::deque<std::unique_ptr<TPendingPlacement>>;
    return *pending;
}

// The microphone is on and the profile holds events back then, or the event runs only while
// the player plays and it does not.
bool EventBlocked(const TSchedule& AEvent, TSchedulerPlayerLink& APlayer)
{
    const TProfileStd* profile = MainProfile();
    return (profile && profile->DoNotStartEventsWhenMicOn && APlayer.MicOn()) ||
           (AEvent.DoNotRunIfStopped && !APlayer.Playing());
}

// What every item of the event's placement carries (the position is the placement's).
TPlaylistAddParams EventAddParams(const TSchedule& AEvent, TDateTime AExpiry, bool AIsFolder)
{
    TPlaylistAddParams params;
    params.Init();
    params.Scheduled = !AEvent.DoNotMarkAsScheduled;
    if (AEvent.DTMFExitOn)
        params.DTMFExit = AEvent.DTMFExitString;
    params.Expires = AExpiry;
    params.ExpireAction = AEvent.MaxTimeWaitAction;
    params.Shuffle = AEvent.Shuffle;
    params.EventId = NextPlacementId();
    if (AEvent.TaskNameAsTitle)
        params.BroadcastTitle = AEvent.TaskName;
    params.IsFolder = AIsFolder;
    return params;
}

// Puts the event's tracks into the main playlist as it is now: where they go, what is
// cleared first, what is queued and whether playback starts. ABatch: the items read
// already; null: the file is read here. True when something was placed.
bool PlaceEventTracks(const TSchedule& e, const QString& fn, TPlaylistAddParams params, bool AIsList,
                      TPlaylistInsertBatch* ABatch)
{
    TSchedulerPlayerLink* player = SchedulerPlayer();
    IPlaylistPlayback* playback = player ? player->MainPlayback() : nullptr;
    TPlaylist* playlist = playback ? playback->CurrentPlaylist() : nullptr;
    if (!playlist) {
        LogEvent(QStringLiteral("Unable to place event tracks: no playback controller (%1)").arg(fn), rtError);
        return false;
    }
    const TProfileStd* profile = MainProfile();
    const bool blocked = EventBlocked(e, *player);

    TPlaybackQueue* queue = playback->PlaybackQueue();
    bool playingRemoved = false;
    bool voiceStep = false;
    bool startNow = false;
    int32_t pos = -1;
    int32_t after = 0;
    {
        TSelChangePause pause(player);
        TPlaybackStartedTrack& last = playback->LastStarted();
        pos = playlist->CurrentTrackIndex();
        if (last.Index != -1 && !playlist->CurrentTrack())
            pos = last.Index + 1;

        if (e.DelPrev && !e.ClearMainPlaylist) {
            const int32_t saved = last.Index;
            const TScheduleDelRes res = playlist->ClearScheduledTracks(stAll);
            playingRemoved = res.PlayingDeleted;
            SetLastScheduledEventName(QString());
            if (res.DeletedBeforePlaying > 0)
                pos -= res.DeletedBeforePlaying;
            else if (playlist->CurrentTrack())
                pos = playlist->CurrentTrackIndex();
            else if (last.Index != saved && last.Index != -1)
                pos = last.Index + 1;
        }
        if (e.ClearMainPlaylist)
            playlist->ClearPlaylist();

        const int32_t count = playlist->Count();
        after = pos == playlist->CurrentTrackIndex() ? 1 : 0;
        if (pos > count)
            pos = count;
        if (pos < 0) {
            pos = 0;
            after = 0;
        }
        if (e.Enqueue && !e.DelPrev && !e.Imm) {
            // Behind the scheduled items that already follow the current one.
            int32_t i = pos + 1;
            while (i < count && playlist->GetPlaylistItem(i)->Scheduled) {
                after = 0;
                ++i;
            }
            if (i == pos + 1 && i < count)
                i = pos;
            pos = std::clamp(i, 0, count);
        }
        if (!e.Imm && pos < count && IsVoiceTrack(playlist->GetPlaylistItem(pos)->FN, playlist->GetPlaylistItem(pos))) {
            pos = std::clamp(pos + 1, 0, count);
            voiceStep = true;
        }
        if (e.AddToPlaylistEnd)
            pos = count;

        startNow = e.Imm || !player->Playing();
        if (player->Paused() && profile && profile->DonotStartEventsWhenPaused)
            startNow = false;
        if (blocked)
            startNow = false;

        params.Position = pos + after;
        const int32_t before = playlist->Count();
        playlist->AddUndo();
        if (ABatch) {
            playlist->TakeInsertBatch(*ABatch, params.Position);
            MarkGetfileFileUsed(fn);
        } else if (AIsList) {
            playlist->InsertTracks(fn, params);
            MarkGetfileFileUsed(fn);
        } else {
            playlist->AddTrack(fn, params);
        }
        // Nothing placed (an unreadable playlist): whatever item now stands at the
        // position is not the event's and must not be queued or started.
        if (playlist->Count() == before) {
            LogEvent(QStringLiteral("Unable to load scheduled file: %1").arg(fn), rtError, fn);
            return false;
        }
    }

    pos += after;
    if (queue && pos >= 0 && pos < playlist->Count()) {
        const bool atFront = !queue->ActiveQueue();
        bool toQueue = false;
        if (!startNow) {
            toQueue = (e.DelPrev && playingRemoved) || e.ClearMainPlaylist;
            if (!toQueue)
                toQueue = !playlist->CurrentTrack() && !queue->QueuedScheduledOnly();
            if (!toQueue)
                toQueue = queue->ActiveQueue() && !queue->QueuedScheduledOnly();
        }
        if (toQueue) {
            if (voiceStep && pos > 0)
                --pos;
            queue->AddScheduled(playlist, pos, e.Enqueue, atFront);
            playback->LastStarted().SetIndex(pos);
        }
    }
    if (startNow)
        player->DoStartPlayback(pos, profile ? profile->NextTrackFadeOut : 0);

    SetLastScheduledEventName(e.TaskName.isEmpty() ? ExtractFileTitle(fn) : e.TaskName);
    if (SchedulerState().CbUpdateStatus)
        SchedulerState().CbUpdateStatus();
    RefreshSchedulerViews();
    return true;
}

// Places the waiting placements from the oldest on, up to the first whose file is still
// being read.
void PlacePendingEvents()
{
    auto& pending = PendingPlacements();
    while (!pending.empty() && !(pending.front()->Read && !pending.front()->Batch)) {
        const std::unique_ptr<TPendingPlacement> p = std::move(pending.front());
        pending.pop_front();
        if (p->Event && SchedulerEvents().IndexOf(p->Event) < 0) {
            LogEvent(QStringLiteral("Unable to place event tracks: Event does not exist (%1)").arg(p->FN), rtError,
                     p->FN);
            continue;
        }
        PlaceEventTracks(p->Settings, p->FN, p->Params, p->IsList, p->Batch.get());
    }
}

int32_t PlaceAction(TSchedule* AEvent, QString AAction, int32_t AIndex)
{
    const QString data = GetDataFolder();
    if (AAction.left(7).compare(QLatin1String("line.in"), Qt::CaseInsensitive) == 0)
        AAction = data + QStringLiteral("line.in") + AAction.mid(7);
    else if (AAction.left(8).compare(QLatin1String("line2.in"), Qt::CaseInsensitive) == 0)
        AAction = data + QStringLiteral("line2.in") + AAction.mid(8);
    if (ClassifyCommand(AAction) == cmdStop)
        AAction = QStringLiteral("stop.command"); // a playlist entry that stops playback when reached
    return LoadEventTracks(AEvent, AAction, AIndex) ? 1 : 0;
}

} // namespace

TEventStartBurst::TEventStartBurst()
{
    if (GBurstDepth++ == 0)
        GBurstSettled = false;
}

TEventStartBurst::~TEventStartBurst()
{
    --GBurstDepth;
}

int32_t NextPlacementId()
{
    return GPlacementId++;
}

QString GetMultiActionFileName()
{
    return GetDataFolder() + QStringLiteral("Temp/tmpevent.m3u8");
}

bool IsBackgroundCommandEvent(const TSchedule& AEvent)
{
    switch (ClassifyCommand(AEvent.FileName)) {
    case cmdMakeLibrary:
    case cmdCreateBackup:
    case cmdDownload:
    case cmdWeather:
        return true;
    default:
        return false;
    }
}

int32_t StartScheduledEvent(int32_t AIndex, bool AForced)
{
    TScheduleList& list = SchedulerEvents();
    TSchedule* e = list[AIndex];
    SettleListForStart(list);
    // A declined start counts as run for this occurrence too.
    e->StartFlag = true;
    e->StartTime = SchedulerNow();
    e->Flashing = false;
    e->TimeToStart.clear();
    e->IntTimeToStart = NoTimeToStart;
    e->WasStartedLast = true;
    GBurstLast = e;
    GBurstLastIndex = AIndex;

    const QString name = GetEventDisplayName(*e);
    LogEvent(QStringLiteral("Starting event \"%1\"").arg(name), rtScheduler);

    if (IsSchedulerManual() && !IsBackgroundCommandEvent(*e) && !AForced) {
        RefreshSchedulerViews();
        LogEvent(QStringLiteral("Event was not started because \"Manual\" option is enabled (%1)").arg(name),
                 rtScheduler);
        return 0;
    }
    TSchedulerPlayerLink* player = SchedulerPlayer();
    const bool legacy = PlayerIni() && PlayerIni()->DoNotActionWhenStoppedLegacy;
    if (!legacy && e->DoNotRunIfStopped && !(player && player->Playing())) {
        RefreshSchedulerViews();
        LogEvent(QStringLiteral("Event was not started because the \"Do not action event when the playlist is "
                                "stopped\" flag is enabled (%1)")
                     .arg(name),
                 rtScheduler);
        return 0;
    }

    // Commands may change the list: from here on the event is reached through
    // copies, and placement checks that it still exists.
    const QString fileName = e->FileName;
    QStringList lines = SplitActionLines(fileName);
    QString action;
    bool allCommands = false;
    if (lines.size() < 2) {
        action = fileName;
    } else {
        int commands = 0;
        bool inserting = false;
        for (qsizetype i = 0; i < lines.size();) {
            if (!IsURL(lines[i]))
                lines[i] = ExpandDateMasks(lines[i], true);
            if (const TCommand cmd = ParseCommand(lines[i]); cmd.Id != cmdNone) {
                if (StartsWithPlaylistCommand(lines[i])) {
                    RunSchedulerCommand(cmd, -1);
                    lines.removeAt(i);
                    continue;
                }
                if (IsTrackInsertingCommandId(cmd.Id))
                    inserting = true;
                lines[i] += QStringLiteral(".command");
                ++commands;
            }
            ++i;
        }
        allCommands = commands == lines.size() && !inserting;
        const QString file = GetMultiActionFileName();
        QDir().mkpath(QFileInfo(file).absolutePath());
        QString text;
        for (const QString& line : lines)
            text += line + QStringLiteral("\r\n");
        WriteFileAtomic(file, QByteArray("\xEF\xBB\xBF") + text.toUtf8());
        action = file;
    }
    if (!IsURL(action))
        action = ExpandDateMasks(action, true);

    if (allCommands) {
        bool loaded = false;
        for (const QString& line : SplitActionLines(fileName)) {
            // The first pass has run the "playlist " lines already: a tab switch happens once.
            const TCommand cmd = ParseCommand(line);
            if (cmd.Id == cmdNone || StartsWithPlaylistCommand(line))
                continue;
            TScheduleCmdRes res;
            RunLoggedCommand(line, cmd, AIndex, res);
            RefreshSchedulerViews();
            if (!res.ErrMsg.isEmpty())
                SchedulerReportError(res.ErrMsg);
            if (res.Code == cmdLoad)
                loaded = true;
        }
        return loaded ? 1 : 0;
    }

    TScheduleCmdRes res;
    if (const TCommand cmd = ParseCommand(action); cmd.Id > cmdStop)
        RunLoggedCommand(fileName, cmd, AIndex, res);
    if (res.Code < 1)
        return PlaceAction(e, action, AIndex);
    RefreshSchedulerViews();
    if (!res.ErrMsg.isEmpty())
        SchedulerReportError(res.ErrMsg);
    if (res.Code == cmdLoad)
        return 1;
    if (IsTrackInsertingCommandId(res.Code) && !res.StrRes.isEmpty())
        return PlaceAction(e, res.StrRes, AIndex);
    return 0;
}

bool LoadEventTracks(TSchedule* AEvent, const QString& AFileName, int32_t AIdx)
{
    QString fn = AFileName;
    const bool apiTemp = fn.startsWith(ApiTempMarker);
    // Only the pointer is compared: an event freed by a command is never read.
    if (SchedulerEvents().IndexOf(AEvent) < 0 && !apiTemp) {
        LogEvent(QStringLiteral("Unable to load generated playlist: Event does not exist"), rtError);
        return false;
    }
    if (apiTemp)
        fn = fn.mid(ApiTempMarker.size());
    TSchedule& e = *AEvent;

    TSchedulerPlayerLink* player = SchedulerPlayer();
    IPlaylistPlayback* playback = player ? player->MainPlayback() : nullptr;
    TPlaylist* playlist = playback ? playback->CurrentPlaylist() : nullptr;
    if (!player || (!e.Above && !playlist)) {
        LogEvent(QStringLiteral("Unable to place event tracks: no playback controller (%1)").arg(fn), rtError);
        return false;
    }
    const TProfileStd* profile = MainProfile();
    const TDateTime expiry = e.MaxTimeWaitOn ? SchedulerNow() + e.MaxTimeWaitSec / 86400.0 : 0;

    if (e.Above) {
        if (EventBlocked(e, *player)) {
            LogEvent(QStringLiteral("Event skipped: ") + ExtractFileNamePart(fn), rtScheduler);
            return false;
        }
        const auto& resolve = SchedulerHooks().ResolveTrackListEntry;
        QString entry = resolve ? resolve(fn) : fn;
        if (IsTtsItem(entry)) {
            LoadTtsTextFile(entry);
            if (const TPlaylistItem* current = playlist ? playlist->CurrentTrack() : nullptr)
                entry = ExpandTitleMacros(entry, current->T, 4);
        }
        TOverlayOpenParams p;
        p.FN = entry;
        p.Caption = QStringLiteral("Schedule: ") + ExtractFileNamePart(fn);
        p.Volume = e.MuteLev;
        p.FadeTime = profile ? profile->ScheduleFadeTime : 0;
        p.StreamType = stSchedule;
        p.Idx = AIdx;
        if (e.DTMFExitOn)
            p.DtmfOut = e.DTMFExitString;
        p.Expires = expiry;
        if (e.MaxTimeWaitOn && e.MaxTimeWaitAction == 1 && player->RemainingMs() < int64_t(e.MaxTimeWaitSec) * 1000)
            p.Expires = 1.0; // long past: the overlay expires at once
        p.ExpireAction = e.MaxTimeWaitAction;
        p.WaitTimer = e.MaxTimeWaitOn;
        player->OpenOverlay(p);
        return false;
    }

    if (fn.compare(GetPGTempFileName(), Qt::CaseInsensitive) == 0)
        LogEvent(QStringLiteral("Loading generated playlist"), rtScheduler, fn);
    else
        LogEvent(QStringLiteral("Schedule: %1%2")
                     .arg(e.TaskName.isEmpty() ? QString() : QStringLiteral("[%1] ").arg(e.TaskName),
                          FormatEventFileForLog(fn)),
                 rtScheduler, fn);

    const bool isFolder = QFileInfo(fn).isDir();
    const bool isList = (IsM3UPlaylist(fn) || isFolder) && !IsURL(fn);
    TPlaylistAddParams params = EventAddParams(e, expiry, isFolder);
    const bool onWorker = isList && (isFolder || QFileInfo(fn).size() >= PlacementWorkerReadBytes);
    if (!onWorker && PendingPlacements().empty())
        return PlaceEventTracks(e, fn, params, isList, nullptr);

    auto placement = std::make_unique<TPendingPlacement>();
    TPendingPlacement* raw = placement.get();
    raw->Event = apiTemp ? nullptr : AEvent;
    e.CloneTo(raw->Settings);
    raw->FN = fn;
    raw->Params = params;
    raw->IsList = isList;
    if (onWorker) {
        raw->Read = std::make_unique<TPlaylistBatchRead>(fn, params, [raw](TPlaylistInsertBatch& ABatch) {
            raw->Batch = std::make_unique<TPlaylistInsertBatch>(std::move(ABatch));
            PlacePendingEvents();
        });
    } else if (isList) {
        // Read now, as the event starts: the file (the multi-line event's among them) may be
        // written anew before its turn.
        raw->Batch =
            std::make_unique<TPlaylistInsertBatch>(BuildInsertBatch(fn, params, TPlaylistTitleTexts::Current()));
    }
    PendingPlacements().push_back(std::move(placement));
    return true;
}

int32_t PendingEventPlacements()
{
    return int32_t(PendingPlacements().size());
}

void CancelEventPlacements(const QString& AReason)
{
    std::deque<std::unique_ptr<TPendingPlacement>> cancelled;
    cancelled.swap(PendingPlacements());
    for (const auto& p : cancelled)
        LogEvent(QStringLiteral("Event tracks not placed: %1 (%2)").arg(AReason, p->FN), rtScheduler, p->FN);
}
