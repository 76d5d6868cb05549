#include "playout/audio_playback_controller.h"

#include "audio/audio_trackscanner.h"
#include "audio/sv_autoamp.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_titles.h"
#include "library/tagedit.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_queue.h"

#include <QBuffer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

constexpr UINT_PTR kNextTrackTimerId = 1;
constexpr UINT_PTR kEvalNextTrackTimerId = 2;

bool ContainsIgnoreCase(const QStringList& AList, const QString& AText)
{
    return std::any_of(AList.begin(), AList.end(),
                       [&](const QString& s) { return s.compare(AText, Qt::CaseInsensitive) == 0; });
}

double TimeOfDaySeconds(TDateTime ADate)
{
    return (ADate - std::floor(ADate)) * 86400.0;
}

// Playable, information loaded, or a URL or pause entry whose text gives its length.
double ItemSeconds(const TPlaylistItem* AItem)
{
    if ((AItem->Playable() && AItem->InfoLoaded) || IsURL(AItem->FN) || IsPauseItem(AItem->FN))
        return AItem->GetDuration() / 1000.0;
    return 0;
}

} // namespace

bool IsPlainAudioFile(const QString& AText)
{
    return !(IsURL(AText) || IsCDTrack(AText) || IsVideoFile(AText) || IsLineInput(AText) || IsPauseItem(AText) ||
             IsDtmfItem(AText) || IsTtsItem(AText) || IsTimeAnnouncementItem(AText) || IsCommand(AText) ||
             IsCommandFile(AText) || IsM3UPlaylist(AText) || IsTeaserItem(AText));
}

// ---------------------------------------------------------------------------
// Small records

void TPlaybackOptions::SetShuffle(bool AValue)
{
    FShuffle = AValue;
    FPlayback->InvalidateNextTrack();
}

void TPlaybackOptions::SetRepeatList(bool AValue)
{
    FRepeatList = AValue;
    FPlayback->InvalidateNextTrack();
}

void TPlaybackOptions::SetBreak(bool AValue)
{
    FBreak = AValue;
    FPlayback->InvalidateNextTrack();
}

void TPlaybackOptions::SetRepeatTrack(bool AValue)
{
    FRepeatTrack = AValue;
    FPlayback->InvalidateNextTrack();
}

bool TPreloadedTrack::Check(const QString& AFile) const
{
    return !FN.isEmpty() && FN.compare(AFile, Qt::CaseInsensitive) == 0 && E;
}

void TPreloadedTrack::Reset(bool AFree)
{
    T = TPlaylistEntry();
    TagReadRes = 0;
    NeedSendTitle = false;
    FN.clear();
    StreamTitle.clear();
    // What a new owner took over is already empty here.
    (void)AFree;
    E.reset();
    TrackData.reset();
    Artwork.reset();
}

// ---------------------------------------------------------------------------
// Life cycle

TPlayback::TPlayback(TSndHandle AMixer, TTrackListBase* ATrackList, TClock AGetCurrentTime)
    : FGetCurrentTime(std::move(AGetCurrentTime)), FTrackList(ATrackList)
{
    if (!FGetCurrentTime)
        FGetCurrentTime = [] { return AdjustedNow(); };
    FStreamManager = std::make_unique<TStreamManager>(AMixer, this);
    FWnd = std::make_unique<TMessageWindow>([this](UINT Msg, WPARAM wParam, LPARAM lParam, bool& handled) {
        return WndProc(Msg, wParam, lParam, handled);
    });
    FTrackData = std::make_unique<TTrackData>();
    FPreloaded.Reset(true);
    FPlaybackQueue = std::make_unique<TPlaybackQueue>();
    FPlaybackQueue->OnChange = [this] { QueueChanged(); };
    FOptions = std::make_unique<TPlaybackOptions>(this);
    FRelayInfo = std::make_unique<TPlaylistItem>();
    FVolSliderStream = std::make_unique<TVolumeSlider>();
    FVolSliderMic = std::make_unique<TVolumeSlider>();
    FVolSliderVT = std::make_unique<TVolumeSlider>();
    FVolSliderCustom = std::make_unique<TVolumeSlider>();
    for (TVolumeSlider* s : {FVolSliderStream.get(), FVolSliderMic.get(), FVolSliderVT.get(), FVolSliderCustom.get()})
        s->OnSliderUpdate = [this](TVolumeSlider* ASlider) { SliderUpdate(ASlider); };
    FSliderUpdateThrd = std::make_unique<TSliderUpdateThread>(
        TVolumeSliderArr{FVolSliderStream.get(), FVolSliderMic.get(), FVolSliderVT.get(), FVolSliderCustom.get()});
}

TPlayback::~TPlayback()
{
    // Ending the slider thread runs the event loop while the thread's last tick waits for the main thread:
    // before that, cut every way an event reaches this object (engine events, this window's messages and
    // timers, the playlists' calls), since its playlists may be gone already.
    for (auto& e : FStreamManager->List())
        e->OnMixEvent = e->OnEndEvent = e->OnOutroEvent = e->OnStartSilenceEnd = e->OnPreloadEvent = nullptr;
    FWnd.reset();
    FPlaybackQueue->OnChange = nullptr;
    for (TPlaylist* pl : PlaylistRegistry())
        if (pl->Playback() == this)
            pl->SetPlayback(nullptr);
    FSliderUpdateThrd.reset();
    for (TVolumeSlider* s : {FVolSliderStream.get(), FVolSliderMic.get(), FVolSliderVT.get(), FVolSliderCustom.get()})
        s->SetUpdateThread(nullptr);
    FPreloaded.Reset(true);
    FStreamManager.reset();
}

void TPlayback::Shutdown()
{
    SetPlaybackShutdown(true);
}

bool TPlayback::IsShutdown()
{
    return IsPlaybackShutdown();
}

// ---------------------------------------------------------------------------
// Settings and rules

TPlayerSettings* TPlayback::PlayerSettings() const
{
    return FPlayerSettings ? FPlayerSettings : PlayerIni();
}

TProfileSettings* TPlayback::ProfileSettings() const
{
    return FProfileSettings ? FProfileSettings : MainProfile();
}

const TPlayerSettings& TPlayback::PS() const
{
    static const TPlayerSettings defaults;
    const TPlayerSettings* ps = PlayerSettings();
    return ps ? *ps : defaults;
}

const TProfileSettings& TPlayback::Prof() const
{
    static const TProfileSettings defaults;
    const TProfileSettings* p = ProfileSettings();
    return p ? *p : defaults;
}

TFileTypesArray* TPlayback::Rules() const
{
    if (FFileTypes)
        return FFileTypes;
    return MainProfile() ? MainProfile()->GetFileTypes() : nullptr;
}

const TPlFileType* TPlayback::Rule(int AIndex) const
{
    static const TPlFileType none;
    const TFileTypesArray* rules = Rules();
    if (rules && AIndex >= 0 && AIndex < rules->Count())
        return rules->GetItem(AIndex);
    return &none;
}

int TPlayback::RuleIndexOf(const QString& AFile, const QString& ATitle, const QString& AIdentifier) const
{
    return GetFileTypeIndex(AFile, ATitle, AIdentifier, 1, Rules());
}

int TPlayback::ItemRuleIndex(const TPlaylistItem* AItem) const
{
    const QString fn = AItem->T.Filename.isEmpty() ? AItem->FN : AItem->T.Filename;
    return RuleIndexOf(fn, AItem->TrackTitle, AItem->T.Identifier);
}

bool TPlayback::IsVoiceTrackItem(const TPlaylistItem* AItem) const
{
    return AItem && (Rule(ItemRuleIndex(AItem))->VoiceTrack || IsVoiceTrack(AItem->FN, AItem));
}

void TPlayback::SetOnGetStreamType(TStreamEngineGetStreamTypeEvent AHandler)
{
    FStreamManager->OnGetStreamType = std::move(AHandler);
}

// ---------------------------------------------------------------------------
// Properties

int32_t TPlayback::CurrentItemId() const
{
    TPlaylistItem* item = FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr;
    return item ? item->ItemId : -1;
}

HWND TPlayback::Wnd() const
{
    return FWnd ? FWnd->Handle() : 0;
}

TPlaylistItem* TPlayback::CurrentTrack() const
{
    if (!FCurrentPlaylist)
        throw std::runtime_error("Playlist not assigned.");
    return FCurrentPlaylist->CurrentTrack();
}

void TPlayback::SetCurrentPlaylist(TPlaylist* APlaylist)
{
    if (!APlaylist)
        throw std::invalid_argument("Null assign to current playlist");
    if (FCurrentPlaylist && FCurrentPlaylist != APlaylist) {
        FCurrentPlaylist->SetCurrentTrack(nullptr);
        FLastStarted.Index = -1;
        InvalidateNextTrack();
    }
    FCurrentPlaylist = APlaylist;
    if (!APlaylist->Playback())
        APlaylist->SetPlayback(this);
    if (OnCurrentPlaylistChange)
        OnCurrentPlaylistChange(this);
}

void TPlayback::ResetPlaylists()
{
    FCurrentPlaylist = nullptr;
    FNextPlaylist = nullptr;
    FNextTrack = nullptr;
}

void TPlayback::ResetRelayInfo()
{
    FRelayInfo = std::make_unique<TPlaylistItem>();
}

int64_t TPlayback::PlaybackPos() const
{
    TPlaybackEngine* e = MainStream();
    return e ? e->GetPlaybackPos() : 0;
}

void TPlayback::SetPlaybackPos(int64_t AValue)
{
    if (TPlaybackEngine* e = MainStream())
        e->SetPlaybackPos(AValue);
}

int32_t TPlayback::PlaybackLen() const
{
    TPlaybackEngine* e = MainStream();
    return e ? e->GetPlaybackLen() : 0;
}

int32_t TPlayback::PlaybackEndPos() const
{
    TPlaybackEngine* e = MainStream();
    return e ? e->GetTimeMark(tmCueOut) : 0;
}

int32_t TPlayback::PlaybackMixPos() const
{
    TPlaybackEngine* e = MainStream();
    return e ? e->GetPlaybackLen() - e->GetTimeMark(tmMix) : 0;
}

TPlaybackState TPlayback::PlaybackState() const
{
    TPlaybackEngine* e = MainStream();
    return e ? e->PlaybackState() : psNone;
}

bool TPlayback::VoicetrackNow() const
{
    TPlaylistItem* cur = FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr;
    return IsVoiceTrackItem(FPrevTrack.Item.get()) || IsVoiceTrackItem(cur) || IsVoiceTrackItem(FNextTrack);
}

void TPlayback::DoReportEvent(const QString& AText, int ALevel)
{
    if (OnReportEvent)
        OnReportEvent(AText, ALevel);
}

void TPlayback::UpdateAutoAmp(const TFXParams& AParams)
{
    for (auto& e : FStreamManager->List()) {
        TAutoAmp* amp = e->AutoAmp();
        if (!amp)
            continue;
        amp->SetPreset(AParams.AutoAmpPreset);
        if (AParams.AutoAmpOn)
            amp->Add();
        else
            amp->Delete();
        amp->Update();
    }
}

void TPlayback::SetStreamGain(double AValue)
{
    FStreamGain = AValue;
    for (auto& e : FStreamManager->List())
        e->Preamp()->SetValue(TPreampValues::Gain, AValue);
}

void TPlayback::SetStreamVolume(double AValue)
{
    FVolSliderStream->Stop();
    FStreamVolume = AValue;
    for (auto& e : FStreamManager->List())
        e->Preamp()->SetValue(TPreampValues::Volume, AValue);
}

void TPlayback::SetStreamMicAtt(double AValue)
{
    FVolSliderMic->Stop();
    FStreamMicAtt = AValue;
    for (auto& e : FStreamManager->List())
        e->Preamp()->SetValue(TPreampValues::Mic, AValue);
}

void TPlayback::SliderUpdate(TVolumeSlider* ASlider)
{
    const double pos = ASlider->Position();
    if (ASlider == FVolSliderStream.get()) {
        for (auto& e : FStreamManager->List())
            e->Preamp()->SetValue(TPreampValues::Volume, pos);
        FStreamVolume = pos;
    } else if (ASlider == FVolSliderMic.get()) {
        for (auto& e : FStreamManager->List())
            e->Preamp()->SetValue(TPreampValues::Mic, pos);
        FStreamMicAtt = pos;
    } else if (ASlider == FVolSliderVT.get()) {
        for (auto& e : FStreamManager->List())
            if (!e->IsVoicetrack())
                e->Preamp()->SetValue(TPreampValues::Gain2, pos);
        FStreamGain2 = pos;
    } else if (ASlider == FVolSliderCustom.get() && OnCustomSlider)
        OnCustomSlider(this, pos);
}

// ---------------------------------------------------------------------------
// Transport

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
    // Taken now: only the start EngineMix asked for joins on the mix point, never a second one.
    const TPlaybackJoinPoint join = std::exchange(FMixJoin, {});
    if (AFadeLen >= 0)
        FadeOutAll(AFadeLen);
    if (AManual)
        FDelayTrackStart = 0;
    FStopFlag = false;
    FExpectedPlaying = true;
    SetNextTrackTimer(false);
    if (FCurrentPlaylist)
        FCurrentPlaylist->ClearScheduledTracks(stPlayed);
    if (FLastStarted.Playlist && IsPlaylistRegistered(FLastStarted.Playlist))
        FLastStarted.Playlist->RemovePlayedTrack();

    FPrevTrack.Assign(FLastStarted);
    TPlaylistItem* item = FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr;
    FLastStarted.Update(FCurrentPlaylist, item, FCurrentPlaylist ? FCurrentPlaylist->CurrentTrackIndex() : -1);
    FRandomTrack.Index = -1;
    InvalidateNextTrack();
    FCurrentArtwork.reset();

    if (!FCurrentPlaylist || !item) {
        if (OnStop)
            OnStop(this, false);
        return;
    }

    // The expansion asks whether the entry was queued: that is known only before it leaves the queue.
    FExpandWasQueued = FPlaybackQueue->Queued(FCurrentPlaylist, item);
    FPlaybackQueue->Delete(FCurrentPlaylist, item);
    FCurrentPlaylist->ResetSchedulerExpires(-1);
    QString text = item->FN;
    const int res = ExpandEntry(text);
    TPlaylistItem* marked = FCurrentPlaylist->CurrentTrack();
    const bool wasPlayed = marked && marked->Played;
    if (FMarkAsPlayed && marked)
        marked->Played = true;
    if (res == 1) {
        if (OnStop)
            OnStop(this, false);
        return;
    }
    if (res == 2) {
        FWnd->Post(WM_SV_ADVANCE, 2);
        return;
    }
    item = FCurrentPlaylist->CurrentTrack();
    if (!item)
        throw std::runtime_error("CurrentTrack is not assigned (#1).");
    const int32_t index = FCurrentPlaylist->CurrentTrackIndex();

    QString file = text;
    if (!IsURL(file))
        file = ExpandDateMasks(file, true);
    if (IsTrackListItem(item->FN)) {
        file = FTrackList ? FTrackList->GetNextTrack(item->FN, true, false) : QString();
        if (file.isEmpty()) {
            FWnd->Post(WM_SV_ADVANCE, 0);
            return;
        }
    }

    const TPlayerSettings& ps = PS();
    if (ps.SendTrackArtwork || (ps.ArtworkExport && !IsSpecialItem(item->FN)))
        FCurrentArtwork = std::make_unique<QByteArray>();

    int tagRes = 0;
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
            TPlaylistEntry rec = item->T;
            tagRes = int(ReadTrackInfo(file, rec, tfWithAddInfo, FCurrentArtwork ? &cover : nullptr));
            item->T = rec;
        } catch (const std::exception& e) {
            DoReportEvent(QString::fromUtf8(e.what()), 0);
        }
    }

    TPlaylistEntry t = item->T;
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

    // A start raises OnBeforePlay (where the program log writes the played line) only once its
    // engine plays: an item that failed to start must not be logged as played.
    if (!msg.isEmpty() && OnBeforePlay)
        OnBeforePlay(this, true);
    if (msg.isEmpty()) {
        // An item whose engine did not start was not played: no mark and no statistics.
        if (!StartTrack(file, FCurrentFileType, tagRes & trAdd, AManual ? TPlaybackJoinPoint{} : join) && marked &&
            IsPlaylistRegistered(FCurrentPlaylist) && FCurrentPlaylist->IndexOf(marked) >= 0)
            marked->Played = wasPlayed;
    } else {
        DoReportEvent(msg, 1);
        FWnd->Post(WM_SV_ADVANCE, 1);
    }
}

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

bool TPlayback::StartTrack(const QString& AFile, int ARuleIndex, bool AAddStats, const TPlaybackJoinPoint& AJoin)
{
    FMixEventRepeatState = -1;
    FMixEventBreakState = -1;
    TPlaylistItem* item = FCurrentPlaylist->CurrentTrack();
    const TPlFileType* r = Rule(ARuleIndex);

    // The stream manager takes no engine from outside, so a preloaded one only lends
    // its tags, scan and title; the engine itself is made afresh.
    bool preloaded = false;
    std::unique_ptr<TTrackData> preloadedData;
    QString preloadedTitle;
    bool preloadedNeedTitle = false;
    if (FPreloaded.Check(AFile)) {
        preloaded = FPreloaded.TrackData != nullptr;
        preloadedData = std::move(FPreloaded.TrackData);
        preloadedTitle = FPreloaded.StreamTitle;
        preloadedNeedTitle = FPreloaded.NeedSendTitle;
    }
    FPreloaded.Reset(true);

    TPlaybackEngine* e = FStreamManager->NewStream(AFile);
    if (e->ErrorCode() != 0) {
        const int code = int(e->ErrorCode());
        DoReportEvent(QStringLiteral("Unable to play! Error code %1 (%2).").arg(code).arg(GetAudioErrorText(code)), 0);
        FWnd->Post(WM_SV_ADVANCE, 0);
        return false;
    }

    e->SetEntry(item->T);
    item->T.Duration = e->GetPlaybackLen();
    FTrackData = preloadedData ? std::move(preloadedData) : std::make_unique<TTrackData>();
    if (IsPlainAudioFile(AFile)) {
        e->SetHasReplayGain(ReadReplayGain(item->T, FTrackData.get()));
        if (!preloaded)
            ScanTrackData(AFile, item, GetMixThreshold(item, AFile, ARuleIndex), FTrackData.get());
    }

    TMixFadeMarks m;
    ComputeMixFade(item, r, m);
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

    e->Preamp()->SetValue(TPreampValues::ReplayGain, FTrackData->ReplayGain);
    e->Preamp()->SetValue(TPreampValues::TagLevel, item->T.Level);
    e->Preamp()->SetValue(TPreampValues::SegueLevel, item->Level);
    e->Preamp()->SetValue(TPreampValues::FileType, r->Amp);
    if (TPlaybackBed* bed = e->Bed(); bed && !bed->IsVTBed) {
        bed->Enabled = r->UseBed;
        bed->FN = r->BedFilename;
        bed->Level = r->BedLevel;
    }

    BindEngine(e);
    if (OnPlayerCreated)
        OnPlayerCreated(this, e);

    try {
        e->SetStartJoin(AJoin);
        e->Play();
    } catch (const EAudioException& ex) {
        DoReportEvent(QStringLiteral("Unable to play: ") + ex.Message(), 0);
        FWnd->Post(WM_SV_ADVANCE, 0);
        FStreamManager->UpdateVTLevels();
        return false;
    } catch (const std::exception& ex) {
        DoReportEvent(QStringLiteral("Unable to play: ") + QString::fromUtf8(ex.what()), 0);
        FWnd->Post(WM_SV_ADVANCE, 0);
        FStreamManager->UpdateVTLevels();
        return false;
    }

    if (OnBeforePlay)
        OnBeforePlay(this, false);
    if (AAddStats)
        ApplyPlayStatistics(item, AFile);
    FStreamManager->UpdateVTLevels();
    if (FLastStarted.Item)
        FLastStarted.Item->T = item->T;
    UpdateStartTime(nullptr, -1, true);
    if (OnAfterPlay)
        OnAfterPlay(this);

    if (e->Kind() == pkNetworkStream && preloadedNeedTitle) {
        item->TrackTitle = preloadedTitle;
        if (OnPlayingTitleUpdate)
            OnPlayingTitleUpdate(this);
    }
    return true;
}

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
    FMixEventRepeatState = FOptions->RepeatTrack() ? 1 : 0;
    FMixEventBreakState = FOptions->Break() ? 1 : 0;
    const int64_t now = TickCount64();
    if (now - FPrevMixEventTS < 1000)
        ++FNextTrackCount;
    else
        FNextTrackCount = 0;
    if (FNextTrackCount < 3) {
        FPrevMixEventTS = now;
        if (!AEngine || AEngine == MainStream()) {
            if (FOptions->Break())
                FExpectedPlaying = false;
            else {
                // The next item starts on the main engine's mix point when that still offers one: also
                // when it comes here again from the timer, after entries that started nothing.
                struct TClear
                {
                    TPlaybackJoinPoint& J;
                    ~TClear() { J = {}; }
                } clear{FMixJoin};
                FMixJoin = AEngine ? AEngine->JoinPoint() : TPlaybackJoinPoint{};
                PlayNext();
            }
        }
    } else if (!FOptions->Break())
        FWnd->Post(WM_SV_ADVANCE, 0); // too many starts in a row: wait on the 50 ms timer
}

void TPlayback::EngineEnd(TPlaybackEngine* AEngine)
{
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
            if (FMixEventBreakState == 0)
                FExpectedPlaying = false;
            if (FCurrentPlaylist && FCurrentPlaylist->RemovePlayedTrack())
                FLastStarted.Index -= 1;
            SetEvalNextTrackTimer(false);
            if (OnStop)
                OnStop(this, true);
        }
        if ((FOptions->RepeatTrack() && FMixEventRepeatState == 0) || (!FOptions->Break() && FMixEventBreakState == 1))
            PlayNext();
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

void TPlayback::Stop(int32_t AFadeOut)
{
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
    FDelayTrackStart = 0;
    FadeOutAll(std::max(0, AFadeLen));
    const bool repeat = FOptions->RepeatTrack();
    FOptions->SetRepeatTrack(false);
    EvaluateNextTrack();
    FOptions->FRepeatTrack = repeat;
    PlayNext();
}

void TPlayback::Prev(int32_t AFadeLen)
{
    FDelayTrackStart = 0;
    FadeOutAll(std::max(0, AFadeLen));
    if (!FCurrentPlaylist)
        return;
    const int32_t idx = FCurrentPlaylist->CurrentTrackIndex();
    if (idx < 1)
        return;
    int32_t probe = 0;
    const int32_t prev = FindPlayable(FCurrentPlaylist, idx, probe, -1);
    if (prev < 0)
        return;
    FCurrentPlaylist->SetCurrentTrack(FCurrentPlaylist->GetPlaylistItem(prev));
    InvalidateNextTrack();
    Play(-1, false);
}

// ---------------------------------------------------------------------------
// Next item

void TPlayback::InvalidateNextTrack()
{
    if (!FCurrentPlaylist)
        return;
    FNextTrack = nullptr;
    SetEvalNextTrackTimer(true);
}

void TPlayback::EvalNextTrackTimer()
{
    SetEvalNextTrackTimer(false);
    if (FInEvalNextTrackTimer)
        return;
    FInEvalNextTrackTimer = true;
    try {
        if (!FNextTrack)
            EvaluateNextTrack();
    } catch (...) {
        FInEvalNextTrackTimer = false;
        throw;
    }
    FInEvalNextTrackTimer = false;
}

void TPlayback::EvaluateNextTrack()
{
    SetEvalNextTrackTimer(false);
    FNextTrack = nullptr;
    if (!FOptions->Break())
        ChooseNextTrack(FNextTrack, FNextPlaylist);
    else
        FNextPlaylist = nullptr;
    TPlaylistItem* cur = FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr;
    if (FNextTrack && FNextTrack != cur)
        FNextTrack->T.Filename = FNextTrack->FN;
    if (FNextTrack && IsTrackListItem(FNextTrack->FN) && FTrackList) {
        if (FNextTrack != cur)
            FNextTrack->TrackTitle.clear();
        FTrackList->GetNextTrackThrd(Wnd(), FNextTrack->FN, false, true);
    } else
        NextTrackUpdated();
}

void TPlayback::NextTrackUpdated()
{
    UpdateCurrentTrackMixFade();
    if (OnNextTrackUpdate)
        OnNextTrackUpdate(this);
}

int32_t TPlayback::FindPlayable(TPlaylist* APlaylist, int32_t AStart, int32_t& AProbe, int32_t AStep)
{
    AProbe = AStart;
    for (;;) {
        AProbe += AStep;
        if (AProbe < 0 || AProbe >= APlaylist->Count())
            return -1;
        if (APlaylist->GetPlaylistItem(AProbe)->Playable())
            return AProbe;
    }
}

void TPlayback::ChooseNextTrack(TPlaylistItem*& AItem, TPlaylist*& APlaylist)
{
    APlaylist = FCurrentPlaylist;
    AItem = nullptr;
    FPlaybackQueue->Cleanup();
    if (FPlaybackQueue->ActiveQueue()) {
        const TPlaybackQueueItem q = FPlaybackQueue->Get(false);
        APlaylist = q.Playlist;
        AItem = q.Item;
        return;
    }
    TPlaylist* pl = FCurrentPlaylist;
    if (!pl)
        return;
    int32_t a = pl->CurrentTrackIndex();
    int32_t probe = 0;
    const int32_t inOrder = FindPlayable(pl, a, probe, 1);
    const bool nextScheduled = inOrder >= 0 && pl->GetPlaylistItem(inOrder)->Scheduled;
    if (a == -1) {
        a = FLastStarted.Index == -2 ? -1 : FLastStarted.Index;
        if (a >= 0 && !FOptions->RepeatTrack())
            a -= 1;
    }
    TPlaylistItem* cur = pl->CurrentTrack();
    const bool repeat = FOptions->RepeatTrack() && !(cur && IsCommandFile(cur->FN));
    probe = a;
    if (!repeat || a == -1)
        a = FindPlayable(pl, a, probe, 1);
    if (FOptions->RepeatList() && probe >= pl->Count())
        a = 0;
    if (FOptions->Shuffle() && !repeat && !FOptions->RepeatList() && pl->Count() > 0 && !nextScheduled) {
        a = GetNextRandomTrack();
        FRandomTrack.Index = a;
    }
    if (a >= 0 && a < pl->Count()) {
        AItem = pl->GetPlaylistItem(a);
        FRandomTrack.ItemId = AItem->ItemId;
    }
}

int32_t TPlayback::GetNextRandomTrack()
{
    TPlaylist* pl = FCurrentPlaylist;
    if (!pl)
        return -1;
    const int32_t count = pl->Count();
    if (FRandomTrack.Index >= 0 && FRandomTrack.Index < count &&
        pl->GetPlaylistItem(FRandomTrack.Index)->ItemId == FRandomTrack.ItemId)
        return FRandomTrack.Index;
    if (count == 0)
        return -1;
    const TDateTime now = FGetCurrentTime();
    const QString artist = FLastStarted.Item ? FLastStarted.Item->T.Artist : QString();
    int32_t n = std::min(count * 2 / 3, 100);
    if (n <= 2)
        n = count;
    std::vector<TRandomTrack> samples;
    auto* rnd = QRandomGenerator::global();
    for (int draws = 0; draws < 2 * n + 1 && int32_t(samples.size()) < n; ++draws) {
        const int32_t idx = int32_t(rnd->bounded(count));
        const TPlaylistItem* item = pl->GetPlaylistItem(idx);
        if (!item->Playable())
            continue;
        const double age = now - item->LastPlayed;
        float score = (age < 1.0 && age >= 0) ? float(age * 1440.0) : 1440.0f;
        if (!artist.isEmpty() && artist.compare(item->T.Artist, Qt::CaseInsensitive) == 0)
            score /= 2;
        samples.push_back({idx, score});
    }
    if (samples.empty())
        return -1;
    std::sort(samples.begin(), samples.end(),
              [](const TRandomTrack& l, const TRandomTrack& r) { return l.Score > r.Score; });
    const int k = std::min<int>(int(samples.size()) / 2, 20);
    const int pos = k > 0 ? int(rnd->bounded(k)) : 0;
    const int32_t pick = samples[size_t(pos)].Idx;
    return pl->GetPlaylistItem(pick)->Playable() ? pick : -1;
}

void TPlayback::PlayNext()
{
    if (!FNextTrack)
        EvaluateNextTrack();
    AdvanceToNext();
    Play(-1, false);
}

void TPlayback::AdvanceToNext()
{
    if (FNextPlaylist && FNextPlaylist != FCurrentPlaylist) {
        if (FCurrentPlaylist)
            FCurrentPlaylist->SetCurrentTrack(nullptr);
        FLastStarted.Index = -1;
        FCurrentPlaylist = FNextPlaylist;
        if (!FCurrentPlaylist->Playback())
            FCurrentPlaylist->SetPlayback(this);
        if (OnCurrentPlaylistChange)
            OnCurrentPlaylistChange(this);
    }
    if (FCurrentPlaylist)
        FCurrentPlaylist->SetCurrentTrack(FNextTrack);
    InvalidateNextTrack();
}

// ---------------------------------------------------------------------------
// Planned start times

void TPlayback::ResetStartTime(TPlaylist* APlaylist, bool AResetAll)
{
    TPlaylist* pl = APlaylist ? APlaylist : FCurrentPlaylist;
    if (!pl)
        return;
    for (int32_t i = 0; i < pl->Count(); ++i) {
        TPlaylistItem* item = pl->GetPlaylistItem(i);
        if (AResetAll || !item->KeepStartTime)
            item->StartTime = -1.0;
    }
    pl->DoPlaylistUpdated();
}

void TPlayback::UpdateStartTime(TPlaylist* APlaylist, int32_t AStart, bool AUpdateCurrent)
{
    TPlaylist* pl = APlaylist ? APlaylist : FCurrentPlaylist;
    if (!pl)
        return;
    if (AStart == -1)
        AStart = pl->CurrentTrackIndex();
    const int32_t count = pl->Count();
    const bool playingHere = pl == FCurrentPlaylist && pl->CurrentTrack();
    if (AStart < 0 || AStart >= count || (FOptions->Shuffle() && playingHere))
        return;
    const int32_t last = std::min(AStart + PS().CountStartTimeFor, count - 1);
    TPlaylistItem* start = pl->GetPlaylistItem(AStart);
    TDateTime base = FGetCurrentTime();
    if (start->TempStartTime != -1.0 && start != pl->CurrentTrack())
        base = start->TempStartTime;
    double t = TimeOfDaySeconds(base);
    ResetStartTime(pl, false);
    if (AUpdateCurrent) {
        start->StartTime = t / 86400.0;
        start->KeepStartTime = true;
    }
    double d = ItemSeconds(start);
    if (playingHere)
        t -= PlaybackPos() / 1000.0;
    const TProfileSettings& prof = Prof();
    for (int32_t i = AStart + 1; i <= last; ++i) {
        const TPlaylistItem* p = pl->GetPlaylistItem(i - 1);
        if (p->T.MixPoint >= 0)
            d -= p->T.MixPoint / 1000.0;
        else {
            const TPlFileType* r = Rule(ItemRuleIndex(p));
            if (r->IsMix && (!prof.DoNotCrossfadeShortTracks || p->T.Duration > prof.ShortTrackDuration * 1000))
                d -= r->Mix;
        }
        t += std::max(d, 0.0) + 0.0565;
        TPlaylistItem* item = pl->GetPlaylistItem(i);
        item->StartTime = t / 86400.0;
        item->KeepStartTime = false;
        d = ItemSeconds(item);
    }
    pl->DoPlaylistUpdated();
}

// ---------------------------------------------------------------------------
// Mix and fade

void TPlayback::ComputeMixFade(const TPlaylistItem* AItem, const TPlFileType* ARule, TMixFadeMarks& AMarks)
{
    if (!FTrackData)
        return;
    const TPlFileType* r = ARule ? ARule : Rule(1);
    const QString& fn = AItem->FN;
    const TPlaylistEntry& t = AItem->T;
    TMixFadeMarks& m = AMarks;
    if ((IsSpecialItem(fn) || IsVideoFile(fn)) && MainStream())
        m.CueOut = m.Len = MainStream()->GetPlaybackLen();
    m.StartFadeOutOnMix = false;
    m.VTAdjusted = false;
    const TTrackScanData& sd = FTrackData->ScanData;
    if (FTrackData->Scanned)
        m.Len = SecToMs(sd.length_sec);

    m.CueIn = sd.start_sec < 0 ? 0 : SecToMs(sd.start_sec);
    if (t.CueIn >= 0)
        m.CueIn = t.CueIn;
    if (AItem->CueIn >= 0)
        m.CueIn = AItem->CueIn;
    // A cue-out of 0 is "none", as the engines read it (a reset record holds 0).
    m.CueOut = sd.end_sec < 0 ? m.Len : m.Len - SecToMs(sd.end_sec);
    if (t.CueOut > 0)
        m.CueOut = t.CueOut;
    if (AItem->CueOut > 0)
        m.CueOut = AItem->CueOut;

    const int32_t tail = m.Len - m.CueOut;
    m.FadeIn = r->IsFadeIn ? SecToMs(r->FadeIn) : 0;
    m.Mix = r->IsMix ? tail + SecToMs(r->Mix) : -1;
    m.FadeOut = r->IsFadeOut ? tail + SecToMs(r->FadeOut) : -1;
    if (sd.DetectedMixPoint != -1 && m.Mix != -1)
        m.Mix = std::max<int32_t>(m.Mix, int32_t(sd.DetectedMixPoint));
    if (m.Mix == -1)
        m.Mix = 0;
    int32_t w = 0;
    if (r->StartFadeoutOnMix && m.FadeOut != -1) {
        w = m.FadeOut;
        m.FadeOut = m.Mix;
        m.StartFadeOutOnMix = true;
    }
    const TProfileSettings& prof = Prof();
    if (prof.DoNotCrossfadeShortTracks && t.Duration < int64_t(prof.ShortTrackDuration) * 1000 && !IsTeaserItem(fn)) {
        m.Mix = 0;
        m.FadeOut = 0;
        m.FadeIn = 0;
    }
    if (IsDtmfItem(fn) || IsPauseItem(fn)) {
        m.FadeOut = 0;
        m.FadeIn = 0;
    }
    if (t.FadeIn != -1)
        m.FadeIn = t.FadeIn - m.CueIn;
    if (t.FadeOut != -1) {
        m.FadeOut = t.FadeOut;
        m.StartFadeOutOnMix = false;
    }
    if (t.MixPoint != -1)
        m.Mix = t.MixPoint;
    if (AItem->FadeIn != -1)
        m.FadeIn = AItem->FadeIn - m.CueIn;
    if (AItem->FadeOut != -1) {
        m.FadeOut = AItem->FadeOut;
        m.StartFadeOutOnMix = false;
    }
    if (AItem->Mix != -1)
        m.Mix = AItem->Mix;
    if (AItem->FadeInFixed != -1)
        m.FadeIn = AItem->FadeInFixed;
    if (AItem->FadeOutFixed != -1) {
        m.FadeOut = m.Len + AItem->FadeOutFixed - m.CueOut;
        m.StartFadeOutOnMix = false;
    }
    if (IsCDTrack(fn) || IsVideoFile(fn) || IsCommandFile(fn))
        m.Mix = 0;
    if (m.StartFadeOutOnMix && (AItem->Mix != -1 || t.MixPoint != -1))
        m.FadeOut = m.Mix;
    m.FadeOutDuration = m.StartFadeOutOnMix ? w - tail : m.FadeOut + m.CueOut - m.Len;
}

bool TPlayback::VoiceTrackRulesApply() const
{
    if (FOptions->Shuffle() || FOptions->RepeatTrack() || FPlaybackQueue->ActiveQueue())
        return false;
    const TPlaylistItem* cur = FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr;
    return !cur || (cur->FadeIn == -1 && cur->FadeOut == -1 && cur->Mix == -1);
}

void TPlayback::ComputeVoiceTrackMix(TMixFadeMarks& AMarks, const TPlaylistItem* AItem, TPlaybackEngine*)
{
    if (!FNextTrack || !AItem || !VoiceTrackRulesApply())
        return;
    TMixFadeMarks& m = AMarks;
    const int32_t margin = PS().VTMargin;
    if (IsVoiceTrackItem(AItem)) {
        m.VTAdjusted = true;
        const int32_t s = FNextTrack->GetTrackStartPos();
        if (FNextTrack->T.Intro >= 0)
            m.Mix = std::max(0, FNextTrack->T.Intro - s - margin);
        m.FadeOut = 150;
        m.FadeOutDuration = 150;
        return;
    }
    if (!IsVoiceTrackItem(FNextTrack) || !FCurrentPlaylist)
        return;
    const int32_t curIdx = FCurrentPlaylist->IndexOf(AItem);
    if (curIdx < 0 || curIdx + 2 >= FCurrentPlaylist->Count())
        return;
    const TPlaylistItem* song = FCurrentPlaylist->GetPlaylistItem(curIdx + 2);
    m.VTAdjusted = true;
    const int32_t old = m.Mix;
    const int32_t a = std::max(0, song->T.Intro - song->GetTrackStartPos() - margin);
    const int32_t outro = std::max(0, AItem->T.Outro);
    const bool noOutro = AItem->T.Outro == -1;
    int64_t b = FNextTrack->GetDuration();
    if (b < 1 && FPreloaded.E && FPreloaded.Check(FNextTrack->FN)) {
        TPlaylistItem tmp;
        tmp.FN = FNextTrack->FN;
        tmp.T = FPreloaded.T;
        tmp.T.Duration = FPreloaded.E->GetPlaybackLen();
        b = tmp.GetDuration();
    }
    m.Mix = int32_t(m.Len + b - m.CueOut - a);
    if (outro >= m.Mix) {
        if (m.Mix < old && (old < outro || noOutro))
            m.Mix = old;
    } else
        m.Mix = noOutro ? old : outro;
    if (b < a) {
        FDelayTrackStart = int32_t(a - b);
        m.Mix = old;
    }
}

void TPlayback::ApplyVoiceTrackBed(TMixFadeMarks& AMarks, TPlaybackEngine* AEngine)
{
    if (!VoiceTrackRulesApply())
        return;
    const TPlayerSettings& ps = PS();
    const QStringList beds = ps.VTBed.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    if (!beds.isEmpty() && AEngine->Bed()) {
        TPlaybackBed* bed = AEngine->Bed();
        bed->FN = beds.at(int(QRandomGenerator::global()->bounded(int(beds.size()))));
        bed->Enabled = true;
        bed->Level = ps.VTBedLevel;
        bed->IsVTBed = true;
    }
    AMarks.FadeIn = 150;
    AMarks.Mix = 0;
    AMarks.FadeOut = 0;
    if (FDelayTrackStart > 0) {
        AEngine->SetStartDelay(FDelayTrackStart);
        FDelayTrackStart = 0;
        AMarks.Mix = AMarks.Len;
    }
}

void TPlayback::UpdateCurrentTrackMixFade()
{
    TPlaylistItem* cur = FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr;
    TPlaybackEngine* e = MainStream();
    // The main engine may still be the previous item's while the current one failed to start.
    if (!cur || !e || e->ItemId() != cur->ItemId)
        return;
    TMixFadeMarks m;
    ComputeMixFade(cur, Rule(FCurrentFileType), m);
    ComputeVoiceTrackMix(m, cur, e);
    if (FNextTrack && !m.VTAdjusted) {
        int idx;
        if (FNextTrack == FCurrentPlaylist->CurrentTrack() && FNextTrack->NextTrackT)
            idx = RuleIndexOf(FNextTrack->NextTrackT->Filename, FNextTrack->TrackTitle,
                              FNextTrack->NextTrackT->Identifier);
        else
            idx = ItemRuleIndex(FNextTrack);
        const TPlFileType* r = Rule(idx);
        if (idx >= 2 && r->DoNotMix) {
            m.Mix = e->GetTimeMark(tmLen) + SecToMs(r->OverrideMix) - e->GetTimeMark(tmCueOut);
            if (m.StartFadeOutOnMix) {
                m.FadeOut = m.Mix;
                m.FadeOutDuration = m.FadeOut + m.CueOut - m.Len;
            }
        }
    }
    e->SetTimeMark(tmMix, m.Mix);
    e->SetTimeMark(tmFadeOut, m.FadeOut);
    e->SetTimeMark(tmFadeOutDuration, m.FadeOutDuration);
    e->SetTimeMark(tmCueOut, m.CueOut);
    e->ProcessTimeMarks();
}

double TPlayback::GetMixThreshold(const TPlaylistItem* AItem, const QString& AFile, int ARuleIndex)
{
    if (IsTeaserItem(AFile) || IsLineInput(AFile) || IsM3UPlaylist(AFile) || IsURL(AFile) || IsVideoFile(AFile) ||
        IsPodcastItem(AFile) || IsPauseItem(AFile) || IsCDTrack(AFile) || IsDtmfItem(AFile) || IsTtsItem(AFile) ||
        IsTimeAnnouncementItem(AFile))
        return -1;
    const TPlFileType* r = Rule(ARuleIndex);
    const TPlFileType* def = Rule(1);
    double th = -1;
    if (r->IsMix && r->MixPointDetect)
        th = r->MixPointThreshold;
    else if (def->IsMix && def->MixPointDetect)
        th = def->MixPointThreshold;
    if (r->IsMix && !r->MixPointDetect && ARuleIndex != 1)
        th = -1;
    if (AItem && AItem->T.MixPoint != -1)
        th = -1;
    return th;
}

void TPlayback::ScanTrackData(const QString& AFile, const TPlaylistItem* AItem, double AThreshold, TTrackData* AData)
{
    AData->Scanned = true;
    const TPlayerSettings& ps = PS();
    const double level = AItem->T.Level + AItem->Level;
    TTrackScanner scanner(ps.Threshold, ps.ThresholdEnd, AData->ReplayGain, AThreshold, ps.PrescanMP3, level);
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
    if (Prof().CutSilence && (startSec == -1 || endSec == -1))
        type |= stSilence;
    scanner.SetStartSec(startSec);
    scanner.SetEndSec(endSec);
    AData->ScanData = scanner.Scan(AFile, type);
}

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
    if (ps.PreloadNetworkOnly && FNextTrack && !IsURL(FNextTrack->FN))
        return;
    FPreloaded.Reset(true);
    TPlaylistItem* cur = FCurrentPlaylist ? FCurrentPlaylist->CurrentTrack() : nullptr;
    if (!FNextTrack || FNextTrack == cur || FNextTrack->NextTrackT)
        return;
    const QString f = ResolveItemFile(FNextTrack->FN);
    if (f.isEmpty())
        return;
    FPreloaded.FN = f;
    FPreloaded.T = FNextTrack->T;
    FPreloaded.T.Filename = f;
    if (IsPlainAudioFile(f)) {
        FPreloaded.TrackData = std::make_unique<TTrackData>();
        ReadReplayGain(FPreloaded.T, FPreloaded.TrackData.get());
        const int idx = RuleIndexOf(f, FNextTrack->TrackTitle, FNextTrack->T.Identifier);
        ScanTrackData(f, FNextTrack, GetMixThreshold(FNextTrack, f, idx), FPreloaded.TrackData.get());
    }
    // An engine opened here could not be handed to the stream manager at the start,
    // so it is only made to learn the item's length; the start makes its own.
    FPreloaded.E = FStreamManager->NewEngine(f);
    FPreloaded.E->SetItemId(FNextTrack->ItemId);
    if (!IsURL(f))
        FPreloaded.E->InitPlayback();
    if (ps.SendTrackArtwork || (ps.ArtworkExport && !IsSpecialItem(f)))
        FPreloaded.Artwork = std::make_unique<QByteArray>();
    QBuffer cover(FPreloaded.Artwork.get());
    if (FPreloaded.Artwork)
        cover.open(QIODevice::WriteOnly);
    try {
        TPlaylistEntry rec = FPreloaded.T;
        FPreloaded.TagReadRes = int(ReadTrackInfo(f, rec, tfWithAddInfo, FPreloaded.Artwork ? &cover : nullptr));
        FPreloaded.T = rec;
    } catch (const std::exception& e) {
        DoReportEvent(QString::fromUtf8(e.what()), 0);
    }
}

// ---------------------------------------------------------------------------
// Expansion of playlist, folder and command entries

int TPlayback::ExpandEntry(QString& AText)
{
    int r = 0;
    const bool wasQueued = FExpandWasQueued;
    FExpandWasQueued = false;
    TPlaylist* pl = FCurrentPlaylist;
    if (!pl)
        return 1;
    for (int pass = 0; pass < 2; ++pass) {
        TPlaylistItem* cur = pl->CurrentTrack();
        if (!cur)
            return 1;
        QString s = cur->FN;
        if (pass == 1 && !AText.isEmpty())
            s = AText;
        int expansions = 0;
        while ((IsM3UPlaylist(s) && !IsURL(s)) || QFileInfo(s).isDir()) {
            if (FExternalProcs.GetFileAllowDelete)
                FExternalProcs.GetFileAllowDelete(s);
            const int32_t i = pl->CurrentTrackIndex();
            const bool first = pass == 0 && expansions == 0;
            const bool queued = FPlaybackQueue->Queued(pl, pl->CurrentTrack()) || (first && wasQueued);
            const bool isFolder = QFileInfo(s).isDir();
            TPlaylistAddParams params;
            params.BroadcastTitle = pl->CurrentTrack()->BroadcastTitle;
            params.Scheduled = pl->CurrentTrack()->Scheduled;
            params.IsFolder = isFolder;
            params.Position = i;
            pl->DelTrack(i);
            DoReportEvent(
                (isFolder ? QStringLiteral("Inserting from folder: ") : QStringLiteral("Inserting playlist: ")) + s, 2);
            const int32_t n = pl->InsertTracks(s, params);
            DoReportEvent(QStringLiteral("Inserted %1 tracks.").arg(n), 2);
            if (!QFileInfo::exists(s))
                DoReportEvent(QStringLiteral("Playlist/folder does not exist: %1").arg(s), 0);
            if (queued && n != 0 && (FPlaybackQueue->Count() > 0 || (first && wasQueued))) {
                for (int32_t j = i + 1; j <= i + n - 1; ++j) {
                    if (j < 0 || j >= pl->Count())
                        return r;
                    FPlaybackQueue->Add(pl, pl->GetPlaylistItem(j));
                }
            }
            if (n == 0) {
                if (i == pl->Count() || (i - 1 >= 0 && i - 1 < pl->Count())) {
                    // The next choice takes the item standing after the last started index; one
                    // before the entry's place would play the item before the entry again.
                    FLastStarted.Index = i;
                    return 2;
                }
                return 1;
            }
            if (i < 0 || i >= pl->Count()) {
                pl->SetCurrentTrack(nullptr);
                return 1;
            }
            TPlaylistItem* item = pl->GetPlaylistItem(i);
            pl->SetCurrentTrack(item);
            AText = s = item->FN;
            if (++expansions >= 10) {
                DoReportEvent(QStringLiteral("Possible circular playlist reference detected."), 0);
                return 2;
            }
        }

        cur = pl->CurrentTrack();
        if (!cur || !IsCommandFile(cur->FN) || !FExternalProcs.ExecCmd)
            break;
        const QString c = cur->FN.left(cur->FN.size() - 8);
        const int id = ClassifyCommand(c);
        if (id == cmdNone)
            continue;
        DoReportEvent(QStringLiteral("Command: ") + c, 3);
        if (id == cmdStop && Prof().AutoRemoveStop)
            pl->DelTrack(pl->IndexOf(cur));
        const TScheduleCmdRes res = FExternalProcs.ExecCmd(c, -1);
        if (!res.ErrMsg.isEmpty())
            DoReportEvent(res.ErrMsg, 0);
        if (id == cmdStop || id == cmdFadeOut)
            return 1;
        if (id == cmdGetRandomPlaylist || id == cmdPlayRequestedSong || id == cmdGetFile) {
            AText = res.StrRes;
            if (IsM3UPlaylist(AText)) {
                if (pl->CurrentTrack()) {
                    r = 0;
                    continue; // the second pass puts the playlist in the command's place
                }
                return 1;
            }
            return 0;
        }
        return 2;
    }
    return r;
}

// ---------------------------------------------------------------------------
// Window, timers and notices

void TPlayback::SetNextTrackTimer(bool AOn)
{
    FNextTrackTimerOn = AOn;
    if (!FWnd)
        return;
    if (AOn)
        SetTimer(FWnd->Handle(), kNextTrackTimerId, 50);
    else
        KillTimer(FWnd->Handle(), kNextTrackTimerId);
}

void TPlayback::SetEvalNextTrackTimer(bool AOn)
{
    FEvalNextTrackTimerOn = AOn;
    if (!FWnd)
        return;
    if (AOn)
        SetTimer(FWnd->Handle(), kEvalNextTrackTimerId, 100);
    else
        KillTimer(FWnd->Handle(), kEvalNextTrackTimerId);
}

void TPlayback::NextTrackTimer()
{
    SetNextTrackTimer(false);
    if (FInNextTrackTimer)
        return;
    FInNextTrackTimer = true;
    try {
        FStreamManager->CleanupStreams();
        if (!FStopFlag)
            EngineMix(MainStream());
    } catch (...) {
        FInNextTrackTimer = false;
        throw;
    }
    FInNextTrackTimer = false;
}

LRESULT TPlayback::WndProc(UINT Msg, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // Nothing may leave a message handler as an exception: it is logged instead.
    try {
        switch (Msg) {
        case WM_SV_ADVANCE:
            if (wParam == 1) {
                FPrevMixEventTS = 0;
                NextTrackTimer();
            } else if (wParam == 2) {
                FPrevMixEventTS = 0;
                SetNextTrackTimer(true);
            } else
                SetNextTrackTimer(true);
            break;
        case WM_SV_NEXTTRACKRESOLVED:
            if (FNextPlaylist && FNextTrack) {
                FNextTrack->InfoLoaded = false;
                FNextPlaylist->LoadTrackInfo();
            } else
                NextTrackUpdated();
            break;
        case WM_SV_STREAMEVENT:
            HandleNetStreamMessage(int32_t(wParam), int32_t(lParam));
            break;
        case WM_TIMER:
            if (wParam == kNextTrackTimerId)
                NextTrackTimer();
            else if (wParam == kEvalNextTrackTimerId)
                EvalNextTrackTimer();
            else
                handled = false;
            break;
        default:
            handled = false;
        }
    } catch (const std::exception& e) {
        DoReportEvent(QString::fromUtf8(e.what()), 0);
    }
    return 0;
}

void TPlayback::HandleNetStreamMessage(int32_t ACode, int32_t AItemId)
{
    if (FSilenceDetector)
        FSilenceDetector->Reset();
    TPlaybackEngine* e = nullptr;
    for (auto& x : FStreamManager->List())
        if (x->ItemId() == AItemId && x->Kind() == pkNetworkStream && x.get() != FPreloaded.E.get()) {
            e = x.get();
            break;
        }
    if (!e && FPreloaded.E && FPreloaded.E->ItemId() == AItemId && FPreloaded.E->Kind() == pkNetworkStream)
        e = FPreloaded.E.get();
    auto* net = dynamic_cast<INetStreamEngineInfo*>(e);
    TPlaylistItem* item = FCurrentPlaylist ? FCurrentPlaylist->GetItemById(AItemId) : nullptr;
    const TProfileSettings& prof = Prof();

    switch (ACode) {
    case 0:
        if (net && net->HasNetStream() && item) {
            const QString status = net->NetStatus();
            const QString a = QStringLiteral("[%1]").arg(status);
            const QString b = prof.HideStreamURL ? PS().StrStreamHideURL : StripItemDuration(item->FN);
            item->TrackTitle = status.isEmpty() ? b : a + u' ' + b;
            FCurrentPlaylist->DoPlaylistUpdated();
        }
        break;
    case 1:
        if (e) {
            if (net)
                net->StartStreamChecker();
            const bool preloadedHere =
                FPreloaded.E && FPreloaded.E->Kind() == pkNetworkStream && FPreloaded.E->ItemId() == AItemId;
            if (!preloadedHere)
                e->FadeIn();
            if (OnNetStreamReady)
                OnNetStreamReady(this);
        }
        break;
    case 3:
        if (item && net && net->HasNetStream()) {
            const QString song = net->NetSongTitle();
            const QString name = net->NetStreamName();
            QString title = song;
            if (prof.IncludeStreamNameInTitle)
                title = song.trimmed().isEmpty() ? name : QStringLiteral("%1 (%2)").arg(song, name);
            const bool isPreloaded = e == FPreloaded.E.get();
            if ((item == FCurrentPlaylist->CurrentTrack() || isPreloaded) && !item->BroadcastTitle.isEmpty())
                title = item->BroadcastTitle;
            item->TrackTitle = title;
            if (isPreloaded) {
                FPreloaded.StreamTitle = title;
                FPreloaded.NeedSendTitle = true;
            }
            FCurrentPlaylist->DoPlaylistUpdated();
            if (e == MainStream() && OnPlayingTitleUpdate)
                OnPlayingTitleUpdate(this);
        }
        break;
    case 4:
        if (net && net->HasNetStream()) {
            const int code = net->NetErrorCode();
            DoReportEvent(QStringLiteral("Unable to play! Error code %1 (%2).").arg(code).arg(GetAudioErrorText(code)),
                          0);
        }
        break;
    default:
        break;
    }
}

void TPlayback::QueueChanged()
{
    InvalidateNextTrack();
    QList<TPlaylist*> done;
    for (int32_t i = 0; i < FPlaybackQueue->Count(); ++i) {
        TPlaylist* pl = FPlaybackQueue->GetItem(i).Playlist;
        if (pl && !done.contains(pl) && IsPlaylistRegistered(pl)) {
            done.append(pl);
            pl->DoPlaylistUpdated();
        }
    }
    if (OnPlaybackQueueChange)
        OnPlaybackQueueChange();
}

void TPlayback::PlaylistChanged(TPlaylist* APlaylist)
{
    if (APlaylist == FCurrentPlaylist || APlaylist == FNextPlaylist)
        InvalidateNextTrack();
    if (OnPlaylistChange)
        OnPlaylistChange(this, APlaylist);
}
