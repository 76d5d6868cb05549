// The player data module.
#include "mainwindow/dm_player.h"

#include "audio/sv_autoamp.h"
#include "audio/sv_silencedetector.h"
#include "audio/sv_teaserloader.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "foundation/sv_services.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_titles.h"
#include "foundation/tdatetime.h"
#include "foundation/uac.h"
#include "mainwindow/plmain_core.h"
#include "platform/sys/sys_process.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_mainplayer_frames.h"
#include "playout/sv_playedhistory.h"
#include "playout/sv_relay.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTimer>

#include <csignal>
#include <mutex>

namespace {

// Counted with DeviceStallMs, an output that stops being fed while playing is reopened 10 to 15
// seconds after its last feed: a gap of 10000 ms does not yet count, and the next check can be 5
// seconds away.
constexpr int DeviceCheckMs = 5000;
constexpr int DeviceCheckAfterStallMs = 30000;
constexpr int64_t DeviceStallMs = 10000;
constexpr int EncoderSetTitleMs = 5000;
// The expiry scan looks at roughly this many rows per call, so a long playlist is spread over
// several calls.
constexpr int32_t ScheduleCheckChunk = 7500;
constexpr int64_t StatsErrorIntervalMs = 60000;

// Null stands for no profile or an index outside its rule list. Callers take null as a rule that
// forbids nothing and sets no format of its own.
const TPlFileType* RuleAt(int AIndex)
{
    const TProfileStd* prof = MainProfile();
    if (!prof || AIndex < 0 || AIndex >= prof->FileTypes->Count())
        return nullptr;
    return prof->FileTypes->GetItem(AIndex);
}

} // namespace

// What the silence detector asks of the main player.
class TdmPlayer::TSilencePlayback : public ISilenceDetectorPlayback
{
public:
    // Only the pointer is stored here, because the owner is still being constructed when it makes
    // this object.
    explicit TSilencePlayback(TdmPlayer* AOwner) : FOwner(AOwner) {}
    // Silence is expected, and so not judged, when there is no player, nothing should be playing,
    // a break is on or the current item is a pause. With no current track at all, detection stays
    // on.
    bool SilenceDetectionSuspended() const override
    {
        TPlayback* p = FOwner->FHost.MainPlayback ? FOwner->FHost.MainPlayback() : nullptr;
        if (!p || !p->ExpectedPlaying() || p->Options()->Break())
            return true;
        const TPlaylistItem* cur = p->CurrentPlaylist() ? p->CurrentPlaylist()->CurrentTrack() : nullptr;
        return cur && IsPauseItem(cur->FN);
    }

private:
    TdmPlayer* FOwner;
};

// The timers have no parent and are deleted in the destructor, which also ends the lambdas that
// hold this object. Only the device check starts here. The other two wait for
// SetEncoderTitleUpdateTimer and EnableEncoderSetTitleTimer.
TdmPlayer::TdmPlayer(TPlayerModuleHost AHost)
    : FHost(std::move(AHost)), FSilencePlayback(std::make_unique<TSilencePlayback>(this)),
      FDeviceChecker(new QTimer), FEncoderTitleUpdate(new QTimer),
      FEncoderSetTitle(new QTimer)
{
    FDeviceChecker->setInterval(DeviceCheckMs);
    QObject::connect(FDeviceChecker, &QTimer::timeout, [this] { DeviceCheckerTimer(); });
    FDeviceChecker->start();
    QObject::connect(FEncoderTitleUpdate, &QTimer::timeout, [this] { EncoderTitleUpdateTimer(); });
    FEncoderSetTitle->setInterval(EncoderSetTitleMs);
    QObject::connect(FEncoderSetTitle, &QTimer::timeout, [this] { EncoderSetTitleTimer(); });
}

TdmPlayer::~TdmPlayer()
{
    // The player holds a plain pointer to the detector, so it has to let go before the detector is
    // destroyed. The detector in turn points to FSilencePlayback and therefore goes first.
    if (FSilence)
        if (TPlayback* p = FHost.MainPlayback ? FHost.MainPlayback() : nullptr)
            p->SetSilenceDetector(nullptr);
    FSilence.reset();
    delete FDeviceChecker;
    delete FEncoderTitleUpdate;
    delete FEncoderSetTitle;
}

// The host may supply its own clock. LastOutputFeedTime is subtracted from this value, so both
// must count milliseconds from the same origin.
int64_t TdmPlayer::Tick() const
{
    return FHost.Tick ? FHost.Tick() : TickCount64();
}

TPlaylistItem* TdmPlayer::CurrentItem() const
{
    TPlayback* p = FHost.MainPlayback ? FHost.MainPlayback() : nullptr;
    if (!p || !p->CurrentPlaylist())
        return nullptr;
    return p->CurrentPlaylist()->CurrentTrack();
}

// A title may go out for AItem: its rule (index 2 or above; with AOwnRule also the
// default rule 1) does not forbid it, and it is no generated item, titleless pause or
// voice track.
bool TdmPlayer::ItemSendsTitle(const TPlaylistItem* AItem, bool AOwnRule) const
{
    if (!AItem)
        return false;
    const int rule = AItem->GetFileTypeIndex();
    // With a rule 1 that has DoNotSendTitle set, the playing track (AOwnRule false) may still be
    // announced, but the same item offered as the next track (AOwnRule true) may not.
    if (rule >= (AOwnRule ? 1 : 2))
        if (const TPlFileType* r = RuleAt(rule); r && r->DoNotSendTitle)
            return false;
    if (IsGeneratedItem(AItem->FN))
        return false;
    // A pause with a broadcast title of its own passes this test.
    if (IsPauseItem(AItem->FN) && AItem->BroadcastTitle.isEmpty())
        return false;
    return !IsVoiceTrack(AItem->FN, AItem);
}

bool TdmPlayer::CurrentTrackSendsTitle()
{
    return ItemSendsTitle(CurrentItem(), false);
}

// --- Track events ---------------------------------------------------------------------

void TdmPlayer::AddTrackToPlayedHistory()
{
    TPlaylistItem* item = CurrentItem();
    if (!item || RelayIsActive())
        return;
    // The title stored here is provisional. PublishNowPlaying later finds the entry by its
    // PlaylistItem pointer and replaces the title with the one actually built.
    TPlayedTrack entry;
    entry.T = item->T;
    entry.TS = ::Now();
    entry.TitleSent = CurrentTrackSendsTitle();
    entry.Title = item->BroadcastTitle.isEmpty() ? item->TrackTitle : item->BroadcastTitle;
    entry.PlaylistItem = item;
    const int32_t count = AddPlayedTrack(entry);
    // The history is saved once per hundred entries: a count of 300 posts the message, 301 to 399
    // do not. Posting leaves the save to the window's message handling instead of doing it during
    // the track start.
    if (count % 100 == 0)
        PostMessage(SVWndHandle(), WM_SV_SAVEHISTORY);
}

void TdmPlayer::SendTrackArtwork()
{
    TPlaylistItem* item = CurrentItem();
    if (!item || !ItemSendsTitle(item, false))
        return;
    // No null check is needed: CurrentItem gave an item, which it can do only when MainPlayback is
    // set and returns a player.
    TPlayback* p = FHost.MainPlayback();
    const QByteArray* art = p->CurrentArtwork();
    const TPlayerIni* ps = PlayerIni();
    if (!ps)
        return;
    if (ps->SendTrackArtwork && !RelayIsActive())
        if (TBroadcastServices* b = BroadcastServices())
            b->SetBroadcastArtwork(art);
    if (ps->ArtworkExport)
        if (TRemoteServices* r = RemoteServices()) {
            // The playing artwork is saved during a relay too, while the export artwork below is
            // left alone then.
            r->SavePlayingArtwork(art);
            if (!RelayIsActive())
                r->SetExportArtwork(art);
        }
}

// While a relay is on, flag 1 is passed, so the title is built but neither the outputs nor the
// export are updated for the local track.
void TdmPlayer::PublishCurrentTrack()
{
    if (TPlaylistItem* item = CurrentItem())
        PublishNowPlaying(item, RelayIsActive() ? 1 : 0);
}

// The title comes from the first source that applies: the item's own broadcast title, the format
// of its file type rule, the rotating broadcast format, or the plain track title. ARelay true
// keeps it from the outputs but records it in FLastTitle. ARelay false during a relay does the
// reverse: the outputs get the title, while FLastTitle and the remote cast title stay as they
// were. With no relay and ARelay false, all three are updated.
QString TdmPlayer::BuildBroadcastTitle(TPlaylistItem* AItem, bool ARelay)
{
    if (!AItem)
        return QString();
    TPlayback* p = FHost.MainPlayback ? FHost.MainPlayback() : nullptr;
    TPlaybackEngine* e = p ? p->MainStream() : nullptr;
    const bool relayActive = RelayIsActive();
    const bool netPlaying = e && e->Kind() == pkNetworkStream && e->PlaybackState() == psPlay;
    const TPlFileType* custom = nullptr;
    // A non-null engine implies a non-null player, so p needs no test of its own. Only rules from
    // index 2 up can bring a custom format, and not during a relay.
    if (e && !relayActive && p->CurrentFileType() >= 2)
        if (const TPlFileType* r = RuleAt(p->CurrentFileType()); r && r->CustomTitleFormat)
            custom = r;
    TBroadcastServices* outputs = BroadcastServices();
    QString title;
    if (!AItem->BroadcastTitle.isEmpty()) {
        title = AItem->BroadcastTitle;
    } else if (custom) {
        title = FormatTrackTitle(AItem->T, custom->CustomTitleFormatStr);
    } else if (e && !netPlaying) {
        // Each send of the same track takes the next non-blank line of the format.
        QStringList lines;
        const QString format = PlayerIni() ? PlayerIni()->BroadcastTitleFormat : QString();
        for (const QString& line : format.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))))
            if (!line.trimmed().isEmpty())
                lines << line;
        // An empty or all-blank format still yields one empty line. Without it the index below
        // would be out of range and the modulo would divide by zero.
        if (lines.isEmpty())
            lines << QString();
        // The format can have become shorter since the last send: an index of 2 kept from three
        // lines goes back to 0 when only one line is left.
        if (FTitleRotation < 0 || FTitleRotation >= lines.size())
            FTitleRotation = 0;
        title = relayActive ? AItem->TrackTitle : FormatTrackTitle(AItem->T, lines[FTitleRotation]);
        if (!ARelay && outputs)
            outputs->UpdateBroadcastTitle(title, &AItem->T);
        // With two lines the sends use 0, 1, 0 and so on. Every pass through this branch moves the
        // index on, including the repeats from EncoderTitleUpdateTimer.
        FTitleRotation = (FTitleRotation + 1) % lines.size();
        if (ARelay || !relayActive)
            FLastTitle = title;
        if (!relayActive)
            if (TRemoteServices* r = RemoteServices())
                r->SetCurrentCastTitle(title);
        return title;
    } else {
        // Reached for a network stream that is playing, or when there is no engine. The title is
        // used unformatted, with each en dash turned into a plain hyphen.
        title = AItem->TrackTitle;
        title.replace(QChar(0x2013), QLatin1Char('-'));
    }
    if (!ARelay && outputs)
        outputs->UpdateBroadcastTitle(title, nullptr);
    if (ARelay || !relayActive)
        FLastTitle = title;
    if (!relayActive)
        if (TRemoteServices* r = RemoteServices())
            r->SetCurrentCastTitle(title);
    return title;
}

// AFlags is a bit set: 1 marks a start under a relay and ends the work before the export, 2 skips
// the test whether the current track may send a title. That test looks at the current item, not at
// AItem.
void TdmPlayer::PublishNowPlaying(TPlaylistItem* AItem, int AFlags)
{
    if (!AItem || (!(AFlags & 2) && !CurrentTrackSendsTitle()))
        return;
    // This has to come before the history update, which copies the FLastTitle set here.
    BuildBroadcastTitle(AItem, AFlags & 1);
    {
        TPlayedHistoryWrite history;
        // The newest entry is changed only if it belongs to this item. If the start was not
        // recorded, the entry of an earlier track keeps its title.
        if (!history.List().empty() && history.List().front().PlaylistItem == AItem)
            history.List().front().Title = FLastTitle;
    }
    if (AFlags & 1)
        return;
    // The next item's tags are the track-info loader's to read; until they are in,
    // this start's export waits (NextTrackInfoArrived writes it).
    TPlayback* p = FHost.MainPlayback ? FHost.MainPlayback() : nullptr;
    const TPlaylistItem* next = p ? p->NextTrack() : nullptr;
    if (PlayerIni() && PlayerIni()->IncludeNextTrack && next && !next->InfoLoaded && ItemSendsTitle(next, true)) {
        FExportPending = AItem;
        // The id is kept beside the pointer because the item may be deleted while the export
        // waits, and a new item could then get the same address.
        FExportPendingId = AItem->ItemId;
        return;
    }
    // An export written now makes an earlier waiting one obsolete, so a late NextTrackInfoArrived
    // finds nothing to do.
    FExportPending = nullptr;
    WriteExport(AItem);
}

// Completes an export that PublishNowPlaying put off. The pending pointer is only compared, never
// dereferenced, since its item may be gone; the id is read through the current item.
void TdmPlayer::NextTrackInfoArrived()
{
    TPlaylistItem* item = FExportPending;
    if (!item)
        return;
    FExportPending = nullptr;
    // Only for the start it was kept for: another start has its own export.
    TPlaylistItem* cur = CurrentItem();
    if (cur == item && cur->ItemId == FExportPendingId)
        WriteExport(cur);
}

// Collects the current track and, if IncludeNextTrack is set, its neighbours. The entries are
// copies, so filling in missing names or hiding an address does not alter the playlist items.
void TdmPlayer::WriteExport(TPlaylistItem* AItem)
{
    TRemoteServices* remote = RemoteServices();
    if (!remote)
        return;
    const TPlayerIni* ps = PlayerIni();
    const QString hideUrl = ps ? ps->StrStreamHideURL : QString();
    const bool hideStreamUrl = MainProfile() && MainProfile()->HideStreamURL;

    TPlaylistEntry cur = AItem->T;
    cur.Duration = AItem->GetDuration();
    // Only when both artist and title are blank are they derived: from the track title for a URL,
    // from the file name otherwise. A URL without a track title shows the configured replacement
    // text.
    if (cur.Artist.trimmed().isEmpty() && cur.Title.trimmed().isEmpty()) {
        if (IsURL(AItem->FN)) {
            if (!AItem->TrackTitle.isEmpty())
                SplitArtistTitleFromFileName(AItem->TrackTitle, cur.Artist, cur.Title);
            else
                cur.Title = hideUrl;
            if (hideStreamUrl)
                cur.Filename = hideUrl;
        } else {
            SplitArtistTitleFromFileName(AItem->FN, cur.Artist, cur.Title);
        }
    }

    TPlayback* p = FHost.MainPlayback ? FHost.MainPlayback() : nullptr;
    TPlaylistEntry next, prev;
    bool hasNext = false, hasPrev = false;
    if (ps && ps->IncludeNextTrack && p) {
        // The next track is exported under the same title rules as a playing one, and not at all
        // during a relay, when local tracks are not what is heard.
        const TPlaylistItem* n = p->NextTrack();
        if (n && !RelayIsActive() && ItemSendsTitle(n, true)) {
            next = n->T;
            next.Identifier = n->BroadcastTitle.isEmpty() ? n->TrackTitle : n->BroadcastTitle;
            next.Duration = n->GetDuration();
            if (IsURL(n->FN) && hideStreamUrl)
                next.Filename = hideUrl;
            hasNext = true;
        }
        TPlaylist* pl = p->CurrentPlaylist();
        const int idx = pl ? pl->IndexOf(AItem) : -1;
        // The previous track is the row above in the playlist, not necessarily the one heard
        // before. Row 0 has none above it, and -1 stands for no playlist.
        if (idx > 0) {
            const TPlaylistItem* pr = pl->GetPlaylistItem(idx - 1);
            prev = pr->T;
            prev.Identifier = pr->BroadcastTitle.isEmpty() ? pr->TrackTitle : pr->BroadcastTitle;
            prev.Duration = pr->GetDuration();
            hasPrev = true;
        }
    }
    // A null pointer tells the exporter that there is no such neighbour. The entries are locals,
    // so the pointers hold only until this call returns.
    remote->ExportNowPlaying(&cur, hasNext ? &next : nullptr, hasPrev ? &prev : nullptr);
}

// --- Timers -----------------------------------------------------------------------------

void TdmPlayer::SetEncoderTitleUpdateTimer()
{
    const TPlayerIni* ps = PlayerIni();
    FEncoderTitleUpdate->stop();
    if (!ps)
        return;
    FEncoderTitleUpdate->setInterval(ps->BroadcastTitleUpdatePeriod * 1000);
    if (ps->BroadcastTitleUpdateType == 1)
        FEncoderTitleUpdate->start();
}

void TdmPlayer::EncoderTitleUpdateTimer()
{
    TPlayback* p = FHost.MainPlayback ? FHost.MainPlayback() : nullptr;
    if (RelayIsActive()) {
        // False is passed although a relay is on, because the relay's own title does belong on the
        // outputs.
        if (p && p->RelayInfo())
            BuildBroadcastTitle(p->RelayInfo(), false);
    } else if (CurrentTrackSendsTitle()) {
        BuildBroadcastTitle(CurrentItem(), false);
    }
}

// Starting a running timer restarts its countdown, so several calls in a row lead to a single
// resend, 5 seconds after the last one.
void TdmPlayer::EnableEncoderSetTitleTimer()
{
    FEncoderSetTitle->start();
}

// Stops itself first and so fires once per start. It sends the title the broadcast services
// already hold, together with its track data if there is any, and builds nothing new.
void TdmPlayer::EncoderSetTitleTimer()
{
    FEncoderSetTitle->stop();
    TBroadcastServices* b = BroadcastServices();
    if (!b)
        return;
    TPlaylistEntry track;
    const bool hasTrack = b->GetBroadcastTitleTrack(track);
    b->UpdateBroadcastTitle(b->GetBroadcastTitle(), hasTrack ? &track : nullptr);
}

void TdmPlayer::DeviceCheckerTimer()
{
    TPlayback* p = FHost.MainPlayback ? FHost.MainPlayback() : nullptr;
    // Without active playback the output is not expected to be fed, so an old feed time means
    // nothing.
    if (!p || p->PlaybackState() != psPlay || !FHost.LastOutputFeedTime)
        return;
    if (Tick() - FHost.LastOutputFeedTime() <= DeviceStallMs)
        return;
    LogEvent(QStringLiteral("Main device appears to be stalled. Reinitializing."), rtError);
    // Set before the attempt, so that a failure, which returns early, leaves 30 seconds until the
    // next try. Only a successful restart brings back the 5 second checks.
    FDeviceChecker->setInterval(DeviceCheckAfterStallMs);
    const int error = FHost.ReinitMainOutput ? FHost.ReinitMainOutput() : 0;
    if (error != 0) {
        LogEvent(QStringLiteral("Unable to reinit main device, error %1").arg(error), rtError);
        return;
    }
    LogEvent(QStringLiteral("Main device started successfully."), rtNone);
    if (FHost.RestoreMainOutputVolume)
        FHost.RestoreMainOutputVolume();
    FDeviceChecker->setInterval(DeviceCheckMs);
}

int TdmPlayer::DeviceCheckerInterval() const
{
    return FDeviceChecker->interval();
}

// --- Player set-up -------------------------------------------------------------------------

void TdmPlayer::ApplySilenceDetectorSettings()
{
    TPlayback* p = FHost.MainPlayback ? FHost.MainPlayback() : nullptr;
    const TProfileStd* prof = MainProfile();
    if (!p || !prof)
        return;
    if (!prof->QOn) {
        // Detach before destroying, as the player would otherwise keep a dangling pointer.
        p->SetSilenceDetector(nullptr);
        FSilence.reset();
        return;
    }
    if (!FSilence) {
        FSilence = std::make_unique<TSilenceDetector>(FHost.MainMixer ? FHost.MainMixer() : 0, FSilencePlayback.get());
        // The host's handler is looked up when silence is reported, not when the detector is made.
        FSilence->OnSilence = [this](TSilenceDetector* ASender) {
            if (FHost.OnSilence)
                FHost.OnSilence(ASender);
        };
    }
    FSilence->SetDuration(prof->QInterval * 1000);
    FSilence->SetThreshold(AmplitudeToDb(prof->QThreshold, 1.0));
    // Handed over last, so the player never gets a new detector without its duration and
    // threshold.
    p->SetSilenceDetector(FSilence.get());
}

void TdmPlayer::DoUpdateAutoAmp()
{
    TPlayback* p = FHost.MainPlayback ? FHost.MainPlayback() : nullptr;
    if (!p)
        return;
    p->UpdateAutoAmp(CurrentFXParams());
    if (FHost.ApplyAutoAmpToAuxPlayers)
        FHost.ApplyAutoAmpToAuxPlayers();
}

void TdmPlayer::SyncPlaylistQueueMode()
{
    if (!FHost.PlaylistTabCount || !FHost.PlaylistTabFrame || !FHost.TabQueueMode)
        return;
    const int n = FHost.PlaylistTabCount();
    // The same index i selects both the tab's frame and its queue mode. A tab without a frame or
    // playlist is passed over.
    for (int i = 0; i < n; ++i)
        if (TPlaylistFrameBase* f = FHost.PlaylistTabFrame(i); f && f->Playlist())
            f->Playlist()->SetQueueMode(FHost.TabQueueMode(i));
}

// Handles scheduled items that have waited past their expiry time, one chunk of the current
// playlist per call. Expired items are deleted or, for the first one that asks for it, started.
// Calls that arrive while one is running return at once.
void TdmPlayer::SchedulerCheckQueue()
{
    TPlayback* p = FHost.MainPlayback ? FHost.MainPlayback() : nullptr;
    if (!p || FInCheckQueueTimer)
        return;
    FInCheckQueueTimer = true;
    // Clears the guard on every way out, early returns and exceptions included. A flag left set
    // would block all later checks.
    struct TClear
    {
        bool& F;
        ~TClear() { F = false; }
    } clear{FInCheckQueueTimer};

    TPlaylist* pl = p->CurrentPlaylist();
    if (!pl)
        return;
    pl->CheckHasUnplayedScheduledTracks();
    // Leaving here keeps FScheduleCheckPos where it was.
    if (!pl->ScheduleCheckData().HasExpirationTracks)
        return;
    const int32_t count = pl->Count();
    int32_t start = std::max(FScheduleCheckPos, 0);
    // With 10000 rows the first call covers rows 0 to 7500 and the second 7500 to 9999, after
    // which the position returns to 0.
    FScheduleCheckPos = start + ScheduleCheckChunk;
    if (FScheduleCheckPos >= count)
        FScheduleCheckPos = 0;
    const int32_t end = std::min(start + ScheduleCheckChunk, count - 1);
    const TDateTime now = AdjustedNow();
    // An Expires of 0 means the item never expires.
    const auto expired = [&](const TPlaylistItem* AItem) { return AItem->Expires != 0 && now > AItem->Expires; };
    // If the chunk's first row has expired, rows above it may have too, so the scan goes back to
    // the top and reaches as far as the same end. An expired row nearer the top is then dealt with
    // first.
    if (start < count && expired(pl->GetPlaylistItem(start)))
        start = 0;

    bool deleted = false;
    int32_t startIndex = -1;
    pl->BeginUpdate();
    int32_t last = end;
    for (int32_t i = start; i <= last && i < pl->Count();) {
        TPlaylistItem* item = pl->GetPlaylistItem(i);
        if (!expired(item)) {
            ++i;
            continue;
        }
        if (item->ExpireAction == 0) {
            // Deleting moves the following rows up by one, so i stays and the last row drops by
            // one. If rows 3 and 4 have both expired, the old row 4 is tested next as row 3.
            pl->DelTrack(i);
            deleted = true;
            --last;
            continue;
        }
        pl->ResetSchedulerExpires(i);
        // Any action other than 0 starts the item and ends the scan. The index already allows for
        // deletions: with rows 0 and 1 deleted, an old row 2 is started as row 0.
        startIndex = i;
        break;
    }
    pl->EndUpdate(!deleted);
    // Playback starts after EndUpdate, once the playlist is no longer in its update block.
    if (startIndex >= 0) {
        if (FHost.DoStartPlayback)
            FHost.DoStartPlayback(startIndex, MainProfile() ? MainProfile()->NextTrackFadeOut : 0);
        LogEvent(QStringLiteral("Starting event playback according to the \"maximum time wait\" option."),
                 rtScheduler);
    }
    if (deleted)
        LogEvent(QStringLiteral("Deleting event from the playlist according to the \"maximum time wait\" option."),
                 rtScheduler);
}

// --- Tray ----------------------------------------------------------------------------------

void TdmPlayer::SetTrayIcon()
{
    // Offscreen and some desktops have no tray: then there is none, without a word.
    if (FTray || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    FTray = std::make_unique<QSystemTrayIcon>(QApplication::windowIcon());
    // QSystemTrayIcon does not take ownership of its context menu, so the module has to keep the
    // menu itself.
    FTrayMenu = std::make_unique<QMenu>();
    QAction* show = FTrayMenu->addAction(QStringLiteral("Selvantro"));
    FTrayMenu->setDefaultAction(show);
    QObject::connect(show, &QAction::triggered, [this] {
        if (FHost.RestoreMainWindow)
            FHost.RestoreMainWindow();
    });
    FTrayMenu->addSeparator();
    QObject::connect(FTrayMenu->addAction(QStringLiteral("Exit")), &QAction::triggered, [this] { TrayExitClick(); });
    FTray->setContextMenu(FTrayMenu.get());
    QObject::connect(FTray.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
        // Trigger is a plain click on the icon; other activations, such as the one for the context
        // menu, do not restore the window.
        if (r == QSystemTrayIcon::Trigger && FHost.RestoreMainWindow)
            FHost.RestoreMainWindow();
    });
    FTray->setToolTip(QStringLiteral("Selvantro"));
    FTray->show();
}

void TdmPlayer::UpdateTrayHint(const QString& ATrackTitle)
{
    const QString title = ATrackTitle.trimmed();
    // Both texts go into one arg call. With chained calls, a "%2" inside a track title would be
    // taken for a placeholder. A title "A - B" in profile "Main" gives "A - B (Main)".
    QString hint = QStringLiteral("%1 (%2)")
                       .arg(title.isEmpty() ? QStringLiteral("Selvantro") : title,
                            ExtractFileTitle(GetCurrentProfileFileName()));
    const TPlayerIni* ps = PlayerIni();
    if (ps && ps->bEnableBroadcast) {
        TBroadcastServices* b = BroadcastServices();
        hint += QStringLiteral(" (%1: %2 %3: %4)")
                    .arg(MsgStr(39))
                    .arg(b ? b->GetTotalListeners() : 0)
                    .arg(MsgStr(40))
                    .arg(b ? b->GetPeakListeners() : 0);
    }
    if (ps && !ps->UserTrayText.isEmpty())
        hint = QStringLiteral("%1 %2").arg(ps->UserTrayText, hint);
    // The text is kept even when there is no tray icon to show it.
    FTrayHint = hint;
    if (FTray)
        FTray->setToolTip(hint);
}

void TdmPlayer::TrayExitClick()
{
    // Leaving through the tray menu needs the close permission, and nothing happens without it.
    if (!UAC::HasPerm(ucClose, true))
        return;
    if (FHost.CloseMainWindow)
        FHost.CloseMainWindow(2);
}

void TdmPlayer::CloseMainFormWithoutAsking()
{
    if (FHost.CloseMainWindow)
        FHost.CloseMainWindow(1);
}

// --- The main player as the resume point's target -----------------------------------------

TPlaylist* TdmPlayer::CurrentPlaylist()
{
    TPlayback* p = FHost.MainPlayback ? FHost.MainPlayback() : nullptr;
    return p ? p->CurrentPlaylist() : nullptr;
}

void TdmPlayer::DoPlay()
{
    TPlaylist* pl = CurrentPlaylist();
    // Starts through the host, whereas Play goes straight to the player. A negative track index,
    // meaning no current track, becomes 0, the first row.
    if (pl && FHost.DoStartPlayback)
        FHost.DoStartPlayback(std::max(pl->CurrentTrackIndex(), 0), 0);
}

void TdmPlayer::Play()
{
    if (TPlayback* p = FHost.MainPlayback ? FHost.MainPlayback() : nullptr)
        p->Play(0, false);
}

void TdmPlayer::SetPlaybackPos(int64_t AMs)
{
    if (TPlayback* p = FHost.MainPlayback ? FHost.MainPlayback() : nullptr)
        p->SetPlaybackPos(AMs);
}

// Reads 0 while no player or no main stream exists.
int64_t TdmPlayer::PlaybackPos()
{
    TPlayback* p = FHost.MainPlayback ? FHost.MainPlayback() : nullptr;
    return p && p->MainStream() ? p->PlaybackPos() : 0;
}

// Finds the tab by comparing playlist pointers; -1 means that no tab shows the current playlist or
// that the host gave no access to the tabs.
int TdmPlayer::CurrentPlaylistTabIndex()
{
    TPlaylist* pl = CurrentPlaylist();
    if (!pl || !FHost.PlaylistTabCount || !FHost.PlaylistTabFrame)
        return -1;
    const int n = FHost.PlaylistTabCount();
    for (int i = 0; i < n; ++i)
        if (TPlaylistFrameBase* f = FHost.PlaylistTabFrame(i); f && f->Playlist() == pl)
            return i;
    return -1;
}

TPlaylistFrameBase* TdmPlayer::CurrentPlaylistFrame()
{
    const int i = CurrentPlaylistTabIndex();
    // An index of 0 or more proves that PlaylistTabFrame is set, because the search returns -1
    // without it.
    return i >= 0 ? FHost.PlaylistTabFrame(i) : nullptr;
}

// --- Helpers --------------------------------------------------------------------------------

QString GetPlaylistItemTitle(const TPlaylistItem* AItem, const TPlaylist* APlaylist, TPlayback* APlayback)
{
    if (!AItem)
        return QString();
    const TPlayerIni* ps = PlayerIni();
    const QString strTrackList = ps ? ps->StrTrackList : QString();
    QString title = AItem->TrackTitle;
    if (IsTrackListItem(AItem->FN)) {
        // A track list item shows its track title only while it is playing or is the chosen next
        // track. Otherwise its source name and options are shown.
        const bool isCurrent = APlayback && APlayback->CurrentPlaylist() == APlaylist &&
                               APlaylist && const_cast<TPlaylist*>(APlaylist)->CurrentTrack() == AItem;
        const bool isChosenNext = APlayback && AItem->NextTrackT && APlayback->NextTrack() == AItem;
        if (isCurrent || isChosenNext)
            return strTrackList + QLatin1Char(' ') + title;
        const int flags = GetTrackListFlags(AItem->FN);
        // Flags of 13 (1 + 4 + 8) give "random, subfolders, ignore repeats". Each part adds its
        // own separator, and the chop below removes the last one.
        QString opts = (flags & 1) ? QStringLiteral("random, ") : QStringLiteral("in order, ");
        if (flags & 4)
            opts += QStringLiteral("subfolders, ");
        if (flags & 8)
            opts += QStringLiteral("ignore repeats, ");
        if (flags & 16)
            opts += QStringLiteral("series, ");
        opts.chop(2);
        return QStringLiteral("%1 %2 (%3)")
            .arg(strTrackList, QFileInfo(GetTrackListSource(AItem->FN)).fileName(), opts.trimmed());
    }
    // A playlist address on the network is treated like a stream and keeps its title. Only a local
    // M3U file gets the playlist prefix at the end.
    if (!IsM3UPlaylist(AItem->FN) || IsURL(AItem->FN)) {
        TTeaser teaser;
        if (ParseTeaserItem(AItem->FN, teaser))
            return TeaserDisplayText(teaser);
        // The eight characters cut off are ".command", so "news.command" is shown as "(Command)
        // news".
        if (AItem->FN.endsWith(QLatin1String(".command"), Qt::CaseInsensitive))
            return QStringLiteral("(Command) ") + QFileInfo(AItem->FN).fileName().chopped(8);
        return title;
    }
    return (ps ? ps->StrPlaylist : QString()) + QLatin1Char(' ') + title;
}

namespace {
std::mutex GStatsErrorLock;
// A separate flag is needed because a last time of 0 could be a real clock value: without it, a
// first error within the first minute of the clock would be dropped.
bool GStatsErrorLogged = false; // guarded by GStatsErrorLock
int64_t GLastStatsError = 0;    // guarded by GStatsErrorLock
} // namespace

// Lets through at most one report per minute. After an error at 0 ms, one at 59999 is dropped and
// one at 60000 is logged. Dropped errors do not move the time, so a steady stream still gets
// reported.
void StatsDatabaseErrorHandlerAt(const QString& AText, int64_t ANow)
{
    {
        std::lock_guard lock(GStatsErrorLock);
        if (GStatsErrorLogged && ANow - GLastStatsError < StatsErrorIntervalMs)
            return;
        GStatsErrorLogged = true;
        GLastStatsError = ANow;
    }
    try {
        // Reported outside the lock, so that slow logging does not hold up other callers and an
        // error raised while reporting cannot deadlock on it.
        ReportError(QStringLiteral("Stats database error: ") + AText);
    } catch (const std::exception&) {
        // No log window yet: the error is dropped.
    }
}

void StatsDatabaseErrorHandler(const QString& AText)
{
    StatsDatabaseErrorHandlerAt(AText, TickCount64());
}

// Ends the process only if its executable is one of the two guard programs in this program's
// folder. True means that the signal was sent, not that the process has ended. A refusal is
// logged, except for a pid of 0, which stands for no watchdog.
bool TerminateWatchdog(int64_t APid)
{
    if (APid == 0)
        return false;
    const auto refuse = [APid](const QString& AWhy) {
        LogEvent(QStringLiteral("Watchdog process %1 not ended: %2").arg(APid).arg(AWhy), rtError);
        return false;
    };
    // For kill, a negative number addresses a process group or every process it may signal, and 1
    // is the system's first process.
    if (APid <= 1)
        return refuse(QStringLiteral("not a watchdog process id"));
    // The pid may have been reused by another program since the watchdog started:
    // only this program folder's guard is ended.
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(APid)).symLinkTarget();
    if (exe.isEmpty())
        return refuse(QStringLiteral("no such process"));
    const QString folder = GetProgramFolder();
    bool guard = false;
    for (const char* name : {"selvantro_guard", "selvantro_guard_c"}) {
        // The link under /proc names the real file, so our path is resolved to its canonical form
        // before comparing. A guard that is not installed gives an empty path and cannot match.
        // The folder is expected to end with a slash, as the name is appended directly.
        const QString ours = QFileInfo(folder + QLatin1String(name)).canonicalFilePath();
        guard = guard || (!ours.isEmpty() && ours == exe);
    }
    if (!guard)
        return refuse(QStringLiteral("the process is %1").arg(exe));
    return ::kill(pid_t(APid), SIGTERM) == 0;
}

bool TPlayerModuleServices::TerminateWatchdog()
{
    const int32_t pid = WatchdogProcessId();
    // The leading colons choose the free function, since the member of the same name would hide
    // it. A pid of 1 or less is turned away here without a log entry.
    if (pid <= 1 || !::TerminateWatchdog(pid))
        return false;
    // Gone before the caller goes on, so it cannot restart anything after that.
    WaitForProcessEnd(pid_t(pid), 2000);
    return true;
}
