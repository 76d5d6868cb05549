// TPlayback: the transport (play, stop, pause, next, previous), the start of an item on
// its engine, and the engines' events.

#include "playout/audio_playback_controller.h"

#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_titles.h"
#include "library/tagedit.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_queue.h"
#include "foundation/sv_utils_items.h"

#include <QBuffer>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// A run of entries that play nothing holds the main thread at most this long at a time,
// having tried at least so many of them.
constexpr int64_t KRunSliceMs = 20;
constexpr int KRunSliceMinEntries = 8;

bool ContainsIgnoreCase(const QStringList& AList, const QString& AText)
{
    return std::any_of(AList.begin(), AList.end(),
                       [&](const QString& s) { return s.compare(AText, Qt::CaseInsensitive) == 0; });
}

} // namespace

// The loop walks its own copy of the pointers, so it does not lose its place if FadeOut changes
// the manager's list. The copy owns nothing. A length of 0 is passed on like any other.
void TPlayback::FadeOutAll(int32_t AFadeLen)
{
    std::vector<TPlaybackEngine*> engines;
    for (auto& e : FStreamManager->List())
        engines.push_back(e.get());
    for (TPlaybackEngine* e : engines) {
        e->SetTimeMark(tmFadeOutDuration, AFadeLen);
        e->FadeOut();
    }
}

void TPlayback::Play(int32_t AFadeLen, bool AManual)
{
    // Taken now: only the start EngineMix asked for joins on the mix point, never a later one.
    TPlaybackJoinPoint join = std::exchange(FMixJoin, {});
    if (AManual) {
        join = {};
        ResetStartRun();
    }
    // Play, Stop and Pause each raise this number. The posted message carries the value of its own
    // run, so a continuation that a later call has overtaken can be told apart.
    const LPARAM slice = ++FRunSlice;
    // An entry that plays nothing hands over to the next one at once and on the same join, so a run of
    // bad entries costs no silence; AdvanceIfAllowed stops a run that loops. A long run goes on in
    // slices: after a few entries and KRunSliceMs the event loop turns before the next entry is tried.
    const int64_t sliceEnd = TickCount64() + KRunSliceMs;
    int tried = 0;
    bool failed = false;
    while (PlayCurrent(AFadeLen, AManual, join) == poNothing) {
        failed = true;
        // The fade and the manual flag belong to the first entry alone: the engines are already
        // fading, and the entries tried after it must obey the skip rules that a manual start
        // bypasses.
        AFadeLen = -1;
        AManual = false;
        // PlayCurrent clears the flag on entry, so finding it set here means that Stop ran during
        // the attempt, for example from a callback.
        if (FStopFlag)
            break;
        if (FOptions->Break()) {
            FExpectedPlaying = false; // as at a mix point: the player stops after the item before
            break;
        }
        if (!AdvanceIfAllowed())
            break;
        // Both limits must be reached: if the eighth entry fails after 12 ms, the loop goes on
        // until 20 ms have passed. The number is compared because a callback may have called Play,
        // Stop or Pause meanwhile; this run then posts nothing.
        if (++tried >= KRunSliceMinEntries && TickCount64() >= sliceEnd && FRunSlice == slice) {
            FMixJoin = join;
            PostMessage(Wnd(), WM_SV_ADVANCE, amRunGoesOn, slice);
            break;
        }
    }
    if (failed)
        FStreamManager->CleanupStreams(); // the engines that did not start
}

// Tries the current entry once. poPlaying means its engine runs, poDone that there is nothing to
// go on with, and poNothing that Play should move to the next entry. The paths that return
// poNothing call CountStart first, which is what lets the loop protection see a run of failures.
TPlayback::TPlayOutcome TPlayback::PlayCurrent(int32_t AFadeLen, bool AManual, const TPlaybackJoinPoint& AJoin)
{
    if (AFadeLen >= 0)
        FadeOutAll(AFadeLen);
    if (AManual)
        FDelayTrackStart = 0;
    FStopFlag = false;
    FExpectedPlaying = true;
    SetNextTrackTimer(false);
    if (FCurrentPlaylist)
        FCurrentPlaylist->ClearScheduledTracks(stPlayed);
    // The playlist may have been destroyed since its item started, so the stored pointer is used
    // only while the playlist is still registered.
    if (FLastStarted.Playlist && IsPlaylistRegistered(FLastStarted.Playlist))
        FLastStarted.Playlist->RemovePlayedTrack();

    // Must come before FLastStarted is overwritten below: the skip rules further down compare the
    // new item with the one held here.
    FPrevTrack.Assign(FLastStarted);
    TPlaylistItem* item = FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr;
    FLastStarted.Update(FCurrentPlaylist, item, FCurrentPlaylist ? FCurrentPlaylist->CurrentTrackIndex() : -1);
    FRandomTrack.Index = -1;
    InvalidateNextTrack();
    FCurrentArtwork.reset();

    if (!FCurrentPlaylist || !item) {
        if (OnStop)
            OnStop(this, false);
        return poDone;
    }
    FPrevMixEventTS = Tick();

    // The expansion asks whether the entry was queued: that is known only before it leaves the queue.
    FExpandWasQueued = FPlaybackQueue->Queued(FCurrentPlaylist, item);
    FPlaybackQueue->Delete(FCurrentPlaylist, item);
    FCurrentPlaylist->ResetSchedulerExpires(-1);
    QString text = item->FN;
    const int32_t entryId = item->ItemId; // the expansion may delete the entry
    const TExpandResult res = ExpandEntry(text);
    TPlaylistItem* marked = FCurrentPlaylist->CurrentTrack();
    // Remembered so that a failed start can put the mark back as it was. An item already marked
    // from an earlier play stays marked; one marked just above loses the mark again.
    const bool wasPlayed = marked && marked->Played;
    if (FMarkAsPlayed && marked)
        marked->Played = true;
    if (res == erStop) {
        if (OnStop)
            OnStop(this, false);
        return poDone;
    }
    if (res == erNext) {
        CountStart(entryId, false);
        return poNothing;
    }
    // Read again, because the expansion may have replaced or deleted the entry that item pointed
    // to.
    item = FCurrentPlaylist->CurrentTrack();
    if (!item)
        throw std::runtime_error("CurrentTrack is not assigned (#1).");
    const int32_t index = FCurrentPlaylist->CurrentTrackIndex();

    QString file = text;
    if (!IsURL(file))
        file = ExpandDateMasks(file, true);
    // A track list entry stays in the playlist and supplies one file per start. From here on file
    // is the track to play, while item->FN still names the list.
    if (IsTrackListItem(item->FN)) {
        file = FTrackList ? FTrackList->GetNextTrack(item->FN, true, false) : QString();
        if (file.isEmpty()) {
            CountStart(item->ItemId, false);
            return poNothing;
        }
    }

    const TPlayerSettings& ps = PS();
    // The buffer's existence is the request: while FCurrentArtwork is null, the tag reader below
    // gets no place to write a cover.
    if (ps.SendTrackArtwork || (ps.ArtworkExport && !IsSpecialItem(item->FN)))
        FCurrentArtwork = std::make_unique<QByteArray>();

    int tagRes = 0;
    // Takes only the tags and the cover. The engine and the scan data stay in FPreloaded for
    // StartTrack, which makes the same check again.
    if (FPreloaded.Check(file)) {
        item->T = FPreloaded.T;
        tagRes = FPreloaded.TagReadRes;
        if (FPreloaded.Artwork)
            FCurrentArtwork = std::move(FPreloaded.Artwork);
    } else {
        QBuffer cover(FCurrentArtwork.get());
        if (FCurrentArtwork)
            cover.open(QIODevice::WriteOnly);
        // A track whose tags cannot be read still plays, with the record it had.
        try {
            // Read into a copy, so that a reader that throws halfway leaves item->T untouched.
            TPlaylistEntry rec = item->T;
            tagRes = int(ReadTrackInfo(file, rec, tfWithAddInfo, FCurrentArtwork ? &cover : nullptr));
            item->T = rec;
        } catch (const std::exception& e) {
            DoReportEvent(QString::fromUtf8(e.what()), 0);
        }
    }

    TPlaylistEntry t = item->T;
    // The record names the file really played, which differs from item->FN once date masks are
    // expanded or a list has supplied a track. The title and the file type rule below are worked
    // out from it.
    t.Filename = file;
    item->TrackTitle = FormatTrackTitle(t);
    if (tagRes & trTag)
        item->InfoLoaded = true;
    item->T = t;
    FCurrentFileType = RuleIndexOf(file, item->TrackTitle, t.Identifier);
    FLastStarted.Update(FCurrentPlaylist, item, index);
    FLastStarted.SetFileType(FCurrentFileType);
    FLastStarted.SetIndex(index);

    QString msg;
    // The first reason found wins, and the later tests are not made. The last one comes at the end
    // because it has to choose the next track to know its type. File type indexes below 2 never
    // match by name in these tests.
    if (!AManual) {
        const TPlFileType* r = Rule(FCurrentFileType);
        if (r->SkipAfterScheduled && FPrevTrack.Item && FPrevTrack.Item->Scheduled && !item->Scheduled)
            msg = QStringLiteral("The track was skipped because the \"Skip after scheduled tracks\" option is enabled "
                                 "for the file type.");
        if (msg.isEmpty() && r->SkipAfterFileTypes && FPrevTrack.FileType >= 2 &&
            ContainsIgnoreCase(r->SkipFTList, Rule(FPrevTrack.FileType)->Name))
            msg = QStringLiteral("The track was skipped because the \"Skip after set file types\" option is enabled "
                                 "for the file type.");
        if (msg.isEmpty() && r->SkipBeforeFileTypes) {
            TPlaylistItem* next = nullptr;
            TPlaylist* nextPl = nullptr;
            ChooseNextTrack(next, nextPl);
            if (next) {
                const int ft = ItemRuleIndex(next);
                if (ft >= 2 && ContainsIgnoreCase(r->SkipBeforeFTList, Rule(ft)->Name))
                    msg = QStringLiteral("The track was skipped because the \"Skip before set file types\" option is "
                                         "enabled for the file type.");
            }
        }
    }

    // A skipped track raises OnBeforePlay with true, where a real start raises it with false from
    // StartTrack. It also counts as a start that failed, so a playlist in which every track is
    // skipped does not go round forever.
    if (!msg.isEmpty()) {
        if (OnBeforePlay)
            OnBeforePlay(this, true);
        DoReportEvent(msg, 1);
        CountStart(item->ItemId, false);
        return poNothing;
    }
    // A start raises OnBeforePlay (where the program log writes the played line) only once its
    // engine plays: an item that failed to start must not be logged as played.
    const TPlayOutcome o = StartTrack(file, FCurrentFileType, tagRes & trAdd, AJoin);
    // An item whose engine did not start was not played: no mark and no statistics.
    if (o == poNothing && marked && IsPlaylistRegistered(FCurrentPlaylist) && FCurrentPlaylist->IndexOf(marked) >= 0)
        marked->Played = wasPlayed;
    return o;
}

// Updates the record in memory first, then writes it to the file if that is a plain audio file. A
// failed write is only reported: the track is already playing, and the new count stays in the
// item.
void TPlayback::ApplyPlayStatistics(TPlaylistItem* AItem, const QString& AFile)
{
    const TDateTime now = FGetCurrentTime();
    TPlaylistEntry& t = AItem->T;
    t.PlayCount += 1;
    t.DateLastPlayed = FormatIsoDateTime(now);
    QStringList history = t.LastPlayedHistory.split(u'\n', Qt::SkipEmptyParts);
    for (QString& line : history)
        line = line.trimmed();
    history.prepend(t.DateLastPlayed);
    // Newest first, five at most: with five lines stored, the new date makes six and the oldest is
    // dropped.
    while (history.size() > 5)
        history.removeLast();
    t.LastPlayedHistory = history.join(u'\n');
    AItem->LastPlayed = now;
    if (IsPlainAudioFile(AFile)) {
        try {
            WriteTrackInfo(AFile, t, tfAddInfoOnly);
        } catch (const std::exception& e) {
            DoReportEvent(QString::fromUtf8(e.what()), 0);
        }
    }
}

TPlayback::TPlayOutcome TPlayback::StartTrack(const QString& AFile, int ARuleIndex, bool AAddStats,
                                              const TPlaybackJoinPoint& AJoin)
{
    // -1 means that no mix event has come yet. EngineEnd tests for 0 and 1, so a track that ends
    // without a mix event matches neither.
    FMixEventRepeatState = -1;
    FMixEventBreakState = -1;
    TPlaylistItem* item = FCurrentPlaylist->CurrentTrack();
    const TPlFileType* r = Rule(ARuleIndex);

    // The preloaded engine of this item is taken over with its tags, scan and title: a
    // stream then plays on the connection it has already made.
    bool preloaded = false;
    std::unique_ptr<TTrackData> preloadedData;
    QString preloadedTitle;
    bool preloadedNeedTitle = false;
    std::unique_ptr<TPlaybackEngine> preloadedEngine;
    if (FPreloaded.Check(AFile)) {
        preloaded = FPreloaded.TrackData != nullptr;
        preloadedData = std::move(FPreloaded.TrackData);
        preloadedTitle = FPreloaded.StreamTitle;
        preloadedNeedTitle = FPreloaded.NeedSendTitle;
        TPlaybackEngine* pe = FPreloaded.E.get();
        // The engine is taken over only if it was made for this very entry, has no error and has
        // not started. Otherwise a new one is opened, though the preloaded scan and title are
        // still used.
        if (pe->ItemId() == item->ItemId && pe->ErrorCode() == 0 && pe->PlaybackState() == psNone)
            preloadedEngine = std::move(FPreloaded.E);
    }
    // Comes after the moves above: whatever is still in FPreloaded is given up here, including an
    // engine that was not taken over.
    FPreloaded.Reset(true);

    TPlaybackEngine* e = preloadedEngine ? FStreamManager->AdoptStream(std::move(preloadedEngine))
                                         : FStreamManager->NewStream(AFile);
    // The engine that failed stays with the manager for now; Play cleans up once its loop has
    // ended.
    if (e->ErrorCode() != 0) {
        const int code = int(e->ErrorCode());
        DoReportEvent(QStringLiteral("Unable to play! Error code %1 (%2). File: %3")
                          .arg(code)
                          .arg(GetAudioErrorText(code), AFile),
                      0);
        CountStart(item->ItemId, false);
        return poNothing;
    }

    e->SetEntry(item->T);
    // The length the engine reports replaces the one from the tags. UpdateStartTime, called
    // further down, compares this value with the mix and the short track limit.
    item->T.Duration = e->GetPlaybackLen();
    FTrackData = preloadedData ? std::move(preloadedData) : std::make_unique<TTrackData>();
    if (IsPlainAudioFile(AFile)) {
        e->SetHasReplayGain(ReadReplayGain(item->T, FTrackData.get()));
        // Scanning is skipped when the preload has already supplied the data. For anything but a
        // plain audio file FTrackData keeps its defaults, unless preloaded data was taken over.
        if (!preloaded)
            ScanTrackData(AFile, item, GetMixThreshold(item, AFile, ARuleIndex), FTrackData.get());
    }

    TMixFadeMarks m = ItemMixFade(item, r);
    if (r->VoiceTrack || IsVoiceTrack(AFile, item)) {
        e->SetIsVoicetrack(true);
        ApplyVoiceTrackBed(m, e);
    }
    e->SetTimeMark(tmFadeIn, m.FadeIn);
    e->SetTimeMark(tmFadeOut, m.FadeOut);
    e->SetTimeMark(tmFadeOutDuration, m.FadeOutDuration);
    e->SetTimeMark(tmMix, m.Mix);
    e->SetTimeMark(tmCueIn, m.CueIn);
    e->SetTimeMark(tmCueOut, m.CueOut);
    e->SetTimeMark(tmLen, m.Len);
    e->SetTimeMark(tmOutro, item->T.Outro);

    // The four gains go into separate slots, so each can be changed without working out the others
    // again: the file's replay gain, the level in its tags, the level of this playlist entry and
    // that of the file type.
    e->Preamp()->SetValue(TPreampValues::ReplayGain, FTrackData->ReplayGain);
    e->Preamp()->SetValue(TPreampValues::TagLevel, item->T.Level);
    e->Preamp()->SetValue(TPreampValues::SegueLevel, item->Level);
    e->Preamp()->SetValue(TPreampValues::FileType, r->Amp);
    // A bed that belongs to a voice track is left alone; the file type's settings would overwrite
    // it.
    if (TPlaybackBed* bed = e->Bed(); bed && !bed->IsVTBed) {
        bed->Enabled = r->UseBed;
        bed->FN = r->BedFilename;
        bed->Level = r->BedLevel;
    }

    // Bound before Play, so that no event of the start is missed. OnPlayerCreated also comes
    // before it, which lets its listener set up the engine while it is still silent.
    BindEngine(e);
    if (OnPlayerCreated)
        OnPlayerCreated(this, e);

    QString playError;
    try {
        e->SetStartJoin(AJoin);
        e->Play();
    } catch (const EAudioException& ex) {
        playError = ex.Message();
    } catch (const std::exception& ex) {
        playError = QString::fromUtf8(ex.what());
    }
    if (!playError.isNull()) {
        // The report adds its own full stop, so "Device lost.." is logged as "Device lost." and
        // not with three.
        while (playError.endsWith(u'.'))
            playError.chop(1);
        DoReportEvent(QStringLiteral("Unable to play: %1. File: %2").arg(playError, AFile), 0);
        FStreamManager->UpdateVTLevels();
        CountStart(item->ItemId, false);
        return poNothing;
    }
    // A file without a sample ends at once: it counts towards the loop protection like a failed start,
    // though its own end event moves on (on its join, so it costs no silence either).
    CountStart(item->ItemId, e->GetPlaybackLen() > 0 || !IsPlainAudioFile(AFile));

    if (OnBeforePlay)
        OnBeforePlay(this, false);
    if (AAddStats)
        ApplyPlayStatistics(item, AFile);
    FStreamManager->UpdateVTLevels();
    // item->T has gained the measured length, and perhaps a new play count, since PlayCurrent
    // filled FLastStarted, so the record is carried over.
    if (FLastStarted.Item)
        FLastStarted.Item->T = item->T;
    // Needs the measured length, and the engine already playing, because the plan subtracts the
    // playback position.
    UpdateStartTime(nullptr, -1, true);
    if (OnAfterPlay)
        OnAfterPlay(this);

    // A title that the stream sent while it was only preloaded is shown now. It is set after the
    // start has been announced, and replaces the title formatted from the tags.
    if (e->Kind() == pkNetworkStream && preloadedNeedTitle) {
        item->TrackTitle = preloadedTitle;
        if (OnPlayingTitleUpdate)
            OnPlayingTitleUpdate(this);
    }
    return poPlaying;
}

// The handlers hold a bare pointer to this object, so an engine must not raise events after the
// object is gone.
void TPlayback::BindEngine(TPlaybackEngine* AEngine)
{
    // The events come from the engines' message handlers: nothing may leave them as an exception.
    auto guarded = [this](void (TPlayback::*AHandler)(TPlaybackEngine*)) {
        return [this, AHandler](TPlaybackEngine* e) {
            try {
                (this->*AHandler)(e);
            } catch (const std::exception& ex) {
                DoReportEvent(QString::fromUtf8(ex.what()), 0);
            }
        };
    };
    AEngine->OnMixEvent = guarded(&TPlayback::EngineMix);
    AEngine->OnEndEvent = guarded(&TPlayback::EngineEnd);
    AEngine->OnOutroEvent = guarded(&TPlayback::EngineOutro);
    AEngine->OnStartSilenceEnd = [this](TPlaybackEngine*) { FStreamManager->UpdateVTLevels(); };
    AEngine->OnPreloadEvent = guarded(&TPlayback::EnginePreload);
}

void TPlayback::EngineMix(TPlaybackEngine* AEngine)
{
    // Keeps the options as they stood at the mix point. EngineEnd compares them with their state
    // at the end, to notice that the user switched one in between.
    FMixEventRepeatState = FOptions->RepeatTrack() ? 1 : 0;
    FMixEventBreakState = FOptions->Break() ? 1 : 0;
    // A null engine stands for the main one, so that call goes on; the mix point of a track that
    // is only fading out starts nothing.
    if (AEngine && AEngine != MainStream())
        return;
    // Nothing is started: the track plays to its end, and EngineEnd then does the stop.
    if (FOptions->Break()) {
        FExpectedPlaying = false;
        return;
    }
    // The next item starts on the main engine's mix point when that still offers one: also when it
    // comes here again from the timer, after the loop protection held it.
    struct TClear
    {
        TPlaybackJoinPoint& J;
        ~TClear() { J = {}; }
    } clear{FMixJoin};
    FMixJoin = AEngine ? AEngine->JoinPoint() : TPlaybackJoinPoint{};
    PlayNext();
}

// Runs for every engine that ends. If the next item started at the mix point, the old engine is no
// longer the main one, and only the title reset and the closing steps apply to it.
void TPlayback::EngineEnd(TPlaybackEngine* AEngine)
{
    // The title may have come from the stream itself; once it has ended, the entry shows the one
    // from its tags again.
    if (AEngine->Kind() == pkNetworkStream && FCurrentPlaylist) {
        if (TPlaylistItem* item = FCurrentPlaylist->GetItemById(AEngine->ItemId())) {
            item->TrackTitle = FormatTrackTitle(item->T);
            FCurrentPlaylist->DoPlaylistUpdated();
        }
    }
    if (AEngine == MainStream()) {
        if (FOptions->Break()) {
            if (FCurrentPlaylist)
                FCurrentPlaylist->SetCurrentTrack(nullptr);
            // Break was switched on after the mix point, so EngineMix has not cleared the
            // expectation yet.
            if (FMixEventBreakState == 0)
                FExpectedPlaying = false;
            // Removing the played row moves the rows below it up by one, and the stored index
            // follows.
            if (FCurrentPlaylist && FCurrentPlaylist->RemovePlayedTrack())
                FLastStarted.Index -= 1;
            SetEvalNextTrackTimer(false);
            if (OnStop)
                OnStop(this, true);
        }
        // Makes up for a choice changed after the mix point. With Break on at the mix, nothing was
        // started and the state is 1; if the user then switches it off before the end, the next
        // track starts here.
        if ((FOptions->RepeatTrack() && FMixEventRepeatState == 0) || (!FOptions->Break() && FMixEventBreakState == 1))
            PlayNext();
        // Must follow the test above: with Break cleared sooner and a mix state of 1, that test
        // would start the next track instead of stopping.
        if (FOptions->Break() && Prof().Break1 && FUseProfileBreak1)
            FOptions->SetBreak(false);
    }
    FStreamManager->UpdateVTLevels();
    if (FExternalProcs.GetFileAllowDelete)
        FExternalProcs.GetFileAllowDelete(AEngine->FN());
    if (OnTrackEnd)
        OnTrackEnd(this);
}

void TPlayback::EngineOutro(TPlaybackEngine* AEngine)
{
    if (AEngine == MainStream() && OnOutroMark)
        OnOutroMark(this);
}

// The first call fades the playing engines and sets FStopFlag; a second call before anything new
// has started cuts them off at once. So Stop(3000) fades, and another Stop(3000) during the fade
// ends it. Engines that are not playing are stopped directly, as are all of them when AFadeOut is
// 0.
void TPlayback::Stop(int32_t AFadeOut)
{
    ++FRunSlice;
    ResetStartRun();
    FExpectedPlaying = false;
    FDelayTrackStart = 0;
    FLastStarted.Reset();
    FCurrentArtwork.reset();
    FCurrentFileType = 0;
    std::vector<TPlaybackEngine*> engines;
    for (auto& e : FStreamManager->List())
        engines.push_back(e.get());
    if (FStopFlag) {
        for (TPlaybackEngine* e : engines)
            e->Stop();
    } else {
        FStopFlag = true;
        if (FCurrentPlaylist)
            FCurrentPlaylist->SetCurrentTrack(nullptr);
        for (TPlaybackEngine* e : engines) {
            if (e->PlaybackState() == psPlay && AFadeOut > 0) {
                e->SetTimeMark(tmFadeOutDuration, AFadeOut);
                e->FadeOut();
            } else
                e->Stop();
        }
    }
    if (OnStop)
        OnStop(this, false);
    InvalidateNextTrack();
    FStreamManager->CleanupStreams();
}

void TPlayback::Pause(int32_t AFadeLen)
{
    // Also outdates a continuation that Play has posted, so a run of bad entries does not resume
    // by itself during the pause.
    ++FRunSlice;
    FExpectedPlaying = false;
    for (auto& e : FStreamManager->List())
        e->Pause(AFadeLen);
}

void TPlayback::Unpause(int32_t AFadeLen)
{
    FExpectedPlaying = true;
    for (auto& e : FStreamManager->List())
        e->Unpause(AFadeLen);
}

void TPlayback::Next(int32_t AFadeLen)
{
    // A step made by the user starts the count of failed starts afresh, as do Prev, Stop and a
    // manual Play.
    ResetStartRun();
    FDelayTrackStart = 0;
    FadeOutAll(std::max(0, AFadeLen));
    const bool repeat = FOptions->RepeatTrack();
    // Repeat is off only while the next track is chosen, or Next would pick the same track again.
    // The old value is then written straight to the field, without going through the setter.
    FOptions->SetRepeatTrack(false);
    EvaluateNextTrack();
    FOptions->FRepeatTrack = repeat;
    PlayNext();
}

void TPlayback::Prev(int32_t AFadeLen)
{
    ResetStartRun();
    FDelayTrackStart = 0;
    FadeOutAll(std::max(0, AFadeLen));
    if (!FCurrentPlaylist)
        return;
    const int32_t idx = FCurrentPlaylist->CurrentTrackIndex();
    // Covers both no current track (-1) and the first row (0), which has nothing before it.
    if (idx < 1)
        return;
    int32_t probe = 0;
    const int32_t prev = FindPlayable(FCurrentPlaylist, idx, probe, -1);
    if (prev < 0)
        return;
    FCurrentPlaylist->SetCurrentTrack(FCurrentPlaylist->GetPlaylistItem(prev));
    // The next track was chosen from the old position, so that choice must go before Play.
    InvalidateNextTrack();
    // -1 because the fade has already begun above. The start is not manual, so the skip rules
    // apply to the earlier track as well.
    Play(-1, false);
}
