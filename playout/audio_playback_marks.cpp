// TPlayback's side of the mix and fade marks: it gathers their inputs (rules, scans,
// the next items, the preloaded track) and sets them on the engines.

#include "playout/audio_playback_controller.h"

#include "audio/audio_trackscanner.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_titles.h"
#include "library/tagedit.h"
#include "playout/audio_playback_queue.h"
#include "foundation/sv_utils_items.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QRegularExpression>

// Before the track data exists, the marks come back with their default zeros. A null ARule falls
// back to Rule(1), the same one GetMixThreshold passes on as the default rule.
TMixFadeMarks TPlayback::ItemMixFade(const TPlaylistItem* AItem, const TPlFileType* ARule) const
{
    if (!FTrackData)
        return {};
    TPlaybackEngine* e = MainStream();
    return ComputeMixFade(*AItem, ARule ? *ARule : *Rule(1), *FTrackData, Prof(), e ? e->GetPlaybackLen() : 0);
}

// Voice track timing counts on the list order, so shuffle, track repeat and an active queue, which
// can put another item next, switch it off. A fade or mix point set on the current item itself
// (anything but -1) switches it off too, so manual points stand. With no current item the rules
// apply.
bool TPlayback::VoiceTrackRulesApply() const
{
    if (FOptions->Shuffle() || FOptions->RepeatTrack() || FPlaybackQueue->ActiveQueue())
        return false;
    const TPlaylistItem* cur = FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr;
    return !cur || (cur->FadeIn == -1 && cur->FadeOut == -1 && cur->Mix == -1);
}

// Handles both sides of a voice track: AItem is one and mixes into the next item, or the next item
// is one and AItem must leave room for it. An early return leaves VTAdjusted false, which lets
// UpdateCurrentTrackMixFade still apply a rule that forbids mixing.
void TPlayback::ComputeVoiceTrackMix(TMixFadeMarks& AMarks, const TPlaylistItem* AItem, TPlaybackEngine*)
{
    if (!FNextTrack || !AItem || !VoiceTrackRulesApply())
        return;
    const int32_t margin = PS().VTMargin;
    if (IsVoiceTrackItem(AItem)) {
        MixOutOfVoiceTrack(AMarks, FNextTrack->T.Intro, FNextTrack->GetTrackStartPos(), margin);
        return;
    }
    if (!IsVoiceTrackItem(FNextTrack) || !FCurrentPlaylist)
        return;
    // The voice track sits at curIdx + 1 and the song it talks over at curIdx + 2, so both must
    // exist: in a list of 10 items, index 7 is the last that passes.
    const int32_t curIdx = FCurrentPlaylist->IndexOf(AItem);
    if (curIdx < 0 || curIdx + 2 >= FCurrentPlaylist->Count())
        return;
    const TPlaylistItem* song = FCurrentPlaylist->GetPlaylistItem(curIdx + 2);
    int64_t vtLen = FNextTrack->GetDuration();
    // The playlist may not know the voice track's length yet. If the same file is preloaded, its
    // engine does, and the length goes through a temporary item so that it comes out of
    // GetDuration like the first one.
    if (vtLen < 1 && FPreloaded.E && FPreloaded.Check(FNextTrack->FN)) {
        TPlaylistItem tmp;
        tmp.FN = FNextTrack->FN;
        tmp.T = FPreloaded.T;
        tmp.T.Duration = FPreloaded.E->GetPlaybackLen();
        vtLen = tmp.GetDuration();
    }
    // A positive result means the voice track is too short to cover the intro. The wait is kept in
    // FDelayTrackStart until ApplyVoiceTrackBed uses it.
    if (const int32_t delay =
            MixIntoVoiceTrack(AMarks, AItem->T.Outro, vtLen, song->T.Intro, song->GetTrackStartPos(), margin);
        delay > 0)
        FDelayTrackStart = delay;
}

void TPlayback::ApplyVoiceTrackBed(TMixFadeMarks& AMarks, TPlaybackEngine* AEngine)
{
    if (!VoiceTrackRulesApply())
        return;
    const TPlayerSettings& ps = PS();
    // The setting holds one bed file per line; blank lines are dropped, and one of the rest is
    // drawn at random for this start.
    const QStringList beds = ps.VTBed.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    if (!beds.isEmpty() && AEngine->Bed()) {
        TPlaybackBed* bed = AEngine->Bed();
        bed->FN = beds.at(int(QRandomGenerator::global()->bounded(int(beds.size()))));
        bed->Enabled = true;
        bed->Level = ps.VTBedLevel;
        bed->IsVTBed = true;
    }
    // The delay is used once: it goes to this engine and is zeroed, or the next voice track would
    // start late as well. The flag is taken first because the marks depend on it.
    const bool delayed = FDelayTrackStart > 0;
    VoiceTrackStartMarks(AMarks, delayed);
    if (delayed) {
        AEngine->SetStartDelay(FDelayTrackStart);
        FDelayTrackStart = 0;
    }
}

// Recomputes the playing item's marks from scratch whenever the next item may have changed, so
// nothing of an earlier neighbour stays in them. The order matters: the item's own marks, then the
// voice track adjustment, then the rule of an item that must not be mixed into.
void TPlayback::UpdateCurrentTrackMixFade()
{
    TPlaylistItem* cur = FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr;
    TPlaybackEngine* e = MainStream();
    // The main engine may still be the previous item's while the current one failed to start.
    if (!cur || !e || e->ItemId() != cur->ItemId)
        return;
    TMixFadeMarks m = ItemMixFade(cur, Rule(FCurrentFileType));
    ComputeVoiceTrackMix(m, cur, e);
    if (FNextTrack && !m.VTAdjusted) {
        int idx;
        // When the item follows itself and holds its next track in NextTrackT, the rule is looked
        // up for that track, not for the item's own name.
        if (FNextTrack == FCurrentPlaylist->CurrentTrack() && FNextTrack->NextTrackT)
            idx = RuleIndexOf(FNextTrack->NextTrackT->Filename, FNextTrack->TrackTitle,
                              FNextTrack->NextTrackT->Identifier);
        else
            idx = ItemRuleIndex(FNextTrack);
        const TPlFileType* r = Rule(idx);
        // Only rules from index 2 on can forbid the mix, so the default rule at index 1 never
        // does. The length and cue-out are the engine's own, not those in m.
        if (idx >= 2 && r->DoNotMix)
            MixBeforeUnmixedItem(m, e->GetTimeMark(tmLen), e->GetTimeMark(tmCueOut), r->OverrideMix);
    }
    // The marks belong together, so ProcessTimeMarks runs only after the last one is set. The
    // fade-in and cue-in are not sent from here.
    e->SetTimeMark(tmMix, m.Mix);
    e->SetTimeMark(tmFadeOut, m.FadeOut);
    e->SetTimeMark(tmFadeOutDuration, m.FadeOutDuration);
    e->SetTimeMark(tmCueOut, m.CueOut);
    e->ProcessTimeMarks();
}

double TPlayback::GetMixThreshold(const TPlaylistItem* AItem, const QString& AFile, int ARuleIndex)
{
    return MixDetectThreshold(AFile, AItem ? AItem->T.MixPoint : -1, *Rule(ARuleIndex), ARuleIndex, *Rule(1));
}

// AItem must not be null, and AData->ReplayGain must be filled in before the call, because the
// scanner is built with it. Scanned makes ComputeMixFade take the track length from this scan.
void TPlayback::ScanTrackData(const QString& AFile, const TPlaylistItem* AItem, double AThreshold, TTrackData* AData)
{
    AData->Scanned = true;
    const TPlayerSettings& ps = PS();
    const double level = AItem->T.Level + AItem->Level;
    TTrackScanner scanner(ps.Threshold, ps.ThresholdEnd, AData->ReplayGain, AThreshold, ps.PrescanMP3, level);
    // -1 leaves a point open; points in ms become seconds, so a cue-in of 1500 gives 1.5.
    double startSec = -1, endSec = -1;
    if (AItem->CueIn >= 0)
        startSec = AItem->CueIn / 1000.0;
    if (AItem->T.CueIn >= 0)
        startSec = AItem->T.CueIn / 1000.0;
    // 0 is no cue-out (see ComputeMixFade): it would make the whole file end silence.
    if (AItem->CueOut > 0)
        endSec = AItem->CueOut / 1000.0;
    if (AItem->T.CueOut > 0)
        endSec = AItem->T.CueOut / 1000.0;
    TTrackScanType type;
    if (AThreshold != -1)
        type |= stMix;
    // Silence is looked for only while an end is still open: with the start at 1.5 and the end at
    // -1 it is, with both known it is not.
    if (Prof().CutSilence && (startSec == -1 || endSec == -1))
        type |= stSilence;
    scanner.SetStartSec(startSec);
    scanner.SetEndSec(endSec);
    AData->ScanData = scanner.Scan(AFile, type);
}

// Returns whether a gain was found. For video, line inputs or with the setting off, AData is left
// untouched; a failed lookup writes 0.
bool TPlayback::ReadReplayGain(const TPlaylistEntry& AT, TTrackData* AData)
{
    const TPlayerSettings& ps = PS();
    if (ps.ReplayGainType <= 0 || IsVideoFile(AT.Filename) || IsLineInput(AT.Filename))
        return false;
    double gain = 0;
    const bool found = GetReplayGain(AT, ps.ReplayGainType, ps.ReplayGainPreampRG, ps.ReplayGainPreampNoRG, gain);
    AData->ReplayGain = found ? gain : 0;
    return found;
}

// An empty result means there is nothing to open: a track list has not selected a track yet, and
// EnginePreload then gives up. Date masks are not expanded in URLs.
QString TPlayback::ResolveItemFile(const QString& AText)
{
    if (IsTrackListItem(AText)) {
        if (FTrackList && FTrackList->TrackSelected(AText))
            return FTrackList->GetNextTrack(AText, false, false);
        return {};
    }
    return IsURL(AText) ? AText : ExpandDateMasks(AText, true);
}

void TPlayback::EnginePreload(TPlaybackEngine* AEngine)
{
    const TPlayerSettings& ps = PS();
    if (!ps.Preload || AEngine != MainStream())
        return;
    // A change of the playlist (the item's own length, known once it plays) may have set the next item
    // aside just now: it is chosen again here rather than left unloaded.
    if (!FNextTrack && FEvalNextTrackTimerOn)
        EvalNextTrackTimer();
    if (ps.PreloadNetworkOnly && FNextTrack && !IsURL(FNextTrack->FN))
        return;
    FPreloaded.Reset(true);
    TPlaylistItem* cur = FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr;
    // An item that repeats itself, or that already carries its next track, is not preloaded; the
    // old preload is gone by now.
    if (!FNextTrack || FNextTrack == cur || FNextTrack->NextTrackT)
        return;
    const QString f = ResolveItemFile(FNextTrack->FN);
    if (f.isEmpty())
        return;
    FPreloaded.FN = f;
    FPreloaded.T = FNextTrack->T;
    FPreloaded.T.Filename = f;
    // The gain is read before the scan, which needs it. The rule is chosen by the resolved file
    // name, so a mask or track list entry gets the rule of the file that will play.
    if (IsPlainAudioFile(f)) {
        FPreloaded.TrackData = std::make_unique<TTrackData>();
        ReadReplayGain(FPreloaded.T, FPreloaded.TrackData.get());
        const int idx = RuleIndexOf(f, FNextTrack->TrackTitle, FNextTrack->T.Identifier);
        ScanTrackData(f, FNextTrack, GetMixThreshold(FNextTrack, f, idx), FPreloaded.TrackData.get());
    }
    // The start takes this engine over: a stream connects from here on.
    FPreloaded.E = FStreamManager->NewEngine(f);
    FPreloaded.E->SetItemId(FNextTrack->ItemId);
    FPreloaded.E->InitPlayback();
    if (ps.SendTrackArtwork || (ps.ArtworkExport && !IsSpecialItem(f)))
        FPreloaded.Artwork = std::make_unique<QByteArray>();
    // The buffer writes into the byte array FPreloaded owns, so a picture found while reading the
    // tags stays there after the buffer is gone.
    QBuffer cover(FPreloaded.Artwork.get());
    if (FPreloaded.Artwork)
        cover.open(QIODevice::WriteOnly);
    try {
        // The tags are read into a copy: if reading throws, FPreloaded.T keeps what the playlist
        // knew, and the engine stays preloaded.
        TPlaylistEntry rec = FPreloaded.T;
        FPreloaded.TagReadRes = int(ReadTrackInfo(f, rec, tfWithAddInfo, FPreloaded.Artwork ? &cover : nullptr));
        FPreloaded.T = rec;
    } catch (const std::exception& e) {
        DoReportEvent(QString::fromUtf8(e.what()), 0);
    }
}
