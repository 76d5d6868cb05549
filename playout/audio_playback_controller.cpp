// TPlayback: life cycle, settings and properties; the small records beside it.

#include "playout/audio_playback_controller.h"

#include "audio/sv_autoamp.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_utils.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_queue.h"
#include "foundation/sv_utils_items.h"

#include <stdexcept>
#include <utility>

// Builds and tears down the playback controller, finds the settings and file-type rules in force,
// answers questions about the current item and main engine, and spreads gain values over the
// engines. Volume changes arrive either through a setter or from a slider through SliderUpdate;
// both write the value to the listed engines and keep it in a member that the host interface reads
// out. Changing an option or switching playlists drops the next item chosen in advance. Getters
// tolerate a missing playlist, engine or profile by returning a neutral value, except
// CurrentTrack, which throws. Teardown depends on its order: event sources first, then the slider
// thread, then the engines.
bool IsPlainAudioFile(const QString& AText)
{
    // Decides by elimination: text that matches none of these tests counts as plain audio, with no
    // check here that the file exists.
    return !(IsURL(AText) || IsCDTrack(AText) || IsVideoFile(AText) || IsLineInput(AText) || IsPauseItem(AText) ||
             IsDtmfItem(AText) || IsTtsItem(AText) || IsTimeAnnouncementItem(AText) || IsCommand(AText) ||
             IsCommandFile(AText) || IsM3UPlaylist(AText) || IsTeaserItem(AText));
}

// ---------------------------------------------------------------------------
// Small records

void TPlaybackOptions::SetShuffle(bool AValue)
{
    FShuffle = AValue;
    // The next item was chosen under the old setting, so it is dropped, even when the value did
    // not change.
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
    // A matching name is not enough: the engine must still be here, and an empty FN matches
    // nothing, not even an empty AFile.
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
    // With this fallback CurrentTime can call the clock without testing it.
    if (!FGetCurrentTime)
        FGetCurrentTime = [] { return AdjustedNow(); };
    FStreamManager = std::make_unique<TStreamManager>(AMixer, this);
    // The window belongs to the constructing thread, so that thread must run the Qt event loop or
    // WndProc gets no posted messages or timers.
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
    // All four sliders share one handler, which tells them apart by pointer. It is set before the
    // thread object receives them.
    for (TVolumeSlider* s : {FVolSliderStream.get(), FVolSliderMic.get(), FVolSliderVT.get(), FVolSliderCustom.get()})
        s->OnSliderUpdate = [this](TVolumeSlider* ASlider) { SliderUpdate(ASlider); };
    // The thread holds raw pointers to the sliders, so it has to end before they are destroyed.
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
    // Goes through the registry instead of FCurrentPlaylist, which may point at a playlist that no
    // longer exists.
    for (TPlaylist* pl : PlaylistRegistry())
        if (pl->Playback() == this)
            pl->SetPlayback(nullptr);
    FSliderUpdateThrd.reset();
    // The sliders outlive the thread until the members are destroyed, so their pointers to it are
    // cleared.
    for (TVolumeSlider* s : {FVolSliderStream.get(), FVolSliderMic.get(), FVolSliderVT.get(), FVolSliderCustom.get()})
        s->SetUpdateThread(nullptr);
    FPreloaded.Reset(true);
    // Freed by hand because member order would destroy it after the sliders, options and queue,
    // which are declared later and which the engines' host interface hands out.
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
    // Settings given to this controller win over the program-wide ones. The result can still be
    // null; PS() covers that case.
    return FPlayerSettings ? FPlayerSettings : PlayerIni();
}

TProfileSettings* TPlayback::ProfileSettings() const
{
    return FProfileSettings ? FProfileSettings : MainProfile();
}

const TPlayerSettings& TPlayback::PS() const
{
    // Shared default settings keep the returned reference valid when neither source has any.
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
    // Rules set on this controller come first, then the main profile's; a profile given through
    // SetProfileSettings is not consulted here.
    if (FFileTypes)
        return FFileTypes;
    return MainProfile() ? MainProfile()->GetFileTypes() : nullptr;
}

const TPlFileType* TPlayback::Rule(int AIndex) const
{
    // An index outside the list gives this default rule, never null, so callers can read fields
    // directly. With 3 rules, both -1 and 3 end up here.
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
    // The entry's own file name takes precedence; FN serves only while that is empty.
    const QString fn = AItem->T.Filename.isEmpty() ? AItem->FN : AItem->T.Filename;
    return RuleIndexOf(fn, AItem->TrackTitle, AItem->T.Identifier);
}

bool TPlayback::IsVoiceTrackItem(const TPlaylistItem* AItem) const
{
    // Null answers false, so callers may pass a missing item. Otherwise either the matching rule
    // or the item itself can make it a voice track.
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

std::vector<TPlaybackHost::TItemInfo> TPlayback::PlaylistItems() const
{
    std::vector<TItemInfo> items;
    if (!FCurrentPlaylist)
        return items;
    items.reserve(size_t(FCurrentPlaylist->Count()));
    for (int32_t i = 0; i < FCurrentPlaylist->Count(); ++i) {
        const TPlaylistItem* item = FCurrentPlaylist->GetPlaylistItem(i);
        items.push_back({item->FN, item->GetFileTypeIndex()});
    }
    return items;
}

int32_t TPlayback::ComingIndex() const
{
    if (!FCurrentPlaylist)
        return -1;
    // The item after the current one: current index 4 gives 5. On the last item the result equals
    // Count(), so check it before using it as an index.
    if (const TPlaylistItem* cur = FCurrentPlaylist->CurrentTrack())
        return FCurrentPlaylist->IndexOf(cur) + 1;
    // Without a current item the last started index is returned as it stands, not plus one.
    return FLastStarted.Index < 0 ? -1 : FLastStarted.Index;
}

HWND TPlayback::Wnd() const
{
    return FWnd ? FWnd->Handle() : 0;
}

TPlaylistItem* TPlayback::CurrentTrack() const
{
    if (!FCurrentPlaylist)
        throw std::runtime_error("Playlist not assigned.");
    // Can still be null: the playlist is there but has no current item.
    return FCurrentPlaylist->CurrentTrack();
}

void TPlayback::SetCurrentPlaylist(TPlaylist* APlaylist)
{
    if (!APlaylist)
        throw std::invalid_argument("Null assign to current playlist");
    // Only a real switch clears the old playlist's current item, the last index, which counted in
    // that list, and the chosen next item. This runs while FCurrentPlaylist still names the old
    // list.
    if (FCurrentPlaylist && FCurrentPlaylist != APlaylist) {
        FCurrentPlaylist->SetCurrentTrack(nullptr);
        FLastStarted.Index = -1;
        InvalidateNextTrack();
    }
    FCurrentPlaylist = APlaylist;
    // A playlist already tied to another controller keeps that tie.
    if (!APlaylist->Playback())
        APlaylist->SetPlayback(this);
    if (OnCurrentPlaylistChange)
        OnCurrentPlaylistChange(this);
}

void TPlayback::ResetPlaylists()
{
    // Only forgets the pointers: the playlists are not touched and no change event fires.
    FCurrentPlaylist = nullptr;
    FNextPlaylist = nullptr;
    FNextTrack = nullptr;
}

void TPlayback::ResetRelayInfo()
{
    // Frees the previous item, so pointers obtained from RelayInfo() earlier become invalid.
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
    // The distance from the mix mark to the end, not a position: length 200000 with the mark at
    // 195000 gives 5000.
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
    // The previous and next items count too, so the answer is already true before a voice track
    // starts and stays true just after it.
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
        // The preset is stored even when the effect is being switched off.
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
    // Stops a running slide first; its next step would otherwise overwrite the new value through
    // SliderUpdate.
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
    // Writes to the engines directly, because SetStreamVolume and SetStreamMicAtt stop their
    // slider and would end the slide at its first step.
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
