// The station core as the remote-control handlers see it: the main controller, the
// overlays, the folders in use and the server's switch; the window answers the rest
// (titles, shuffle, microphone, the chain's compressor, the profile save).
#include "station/st_core.h"

#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/sv_paths.h"
#include "playout/audio_playback_controller.h"
#include "playout/fr_overlay.h"
#include "playout/sv_overlay.h"
#include "scheduler/sv_scheduler.h"

#include <QDir>
#include <QFileInfo>

// Answers queries and switches of the remote-control handlers from the station core. Calls about
// titles, shuffle, microphone, compressor and profile saving go to FWindow, and without a window
// they give an empty string, false or no action. The overlay list, the folder check and the list
// of playlist folders are worked out here from the live playback objects and the main profile,
// with nothing cached between calls.
QString TStationCore::LastPlayedTitle()
{
    return FWindow ? FWindow->LastPlayedTitle() : QString();
}

QList<TRemoteOverlayInfo> TStationCore::Overlays()
{
    QList<TRemoteOverlayInfo> out;
    TOverlayManager* m = OverlayManager();
    if (!m)
        return out;
    for (const auto& item : m->List()) {
        const TOverlayPlaybackFr* f = item->Frame;
        if (!f)
            continue;
        TRemoteOverlayInfo info;
        info.TabName = f->TabName();
        info.StartedFile = f->FN();
        // An overlay without a playback or a main stream is still listed; its engine fields just
        // keep their defaults, so HasEngine has to be tested before they are read.
        if (TPlayback* pb = f->Playback())
            if (TPlaybackEngine* e = pb->MainStream()) {
                info.HasEngine = true;
                info.EngineFile = e->FN();
                info.EngineEnd = e->GetPlaybackEndPos();
                info.EnginePos = e->GetPlaybackPos();
            }
        out << info;
    }
    return out;
}

QString TStationCore::GetPlaylistItemTitle(const TPlaylistItem* AItem, const TPlaylist* APlaylist)
{
    return FWindow ? FWindow->GetPlaylistItemTitle(AItem, APlaylist) : QString();
}

void TStationCore::ToggleShuffle()
{
    if (FWindow)
        FWindow->ToggleShuffle();
}

void TStationCore::SetMicOn(bool AOn)
{
    if (FWindow)
        FWindow->SetMicOn(AOn);
}

bool TStationCore::MicOn()
{
    return FWindow && FWindow->MicOn();
}

// False also means that there is no window, in which case ACompressor is left as the caller passed
// it.
bool TStationCore::GetCompressor(TRemoteCompressor& ACompressor)
{
    return FWindow && FWindow->GetCompressor(ACompressor);
}

bool TStationCore::SetCompressor(const TRemoteCompressor& ACompressor)
{
    return FWindow && FWindow->SetCompressor(ACompressor);
}

void TStationCore::SaveProfileKeepingScheduleFile()
{
    if (FWindow)
        FWindow->SaveProfileKeepingScheduleFile();
}

bool TStationCore::IsFolderInUse(const QString& AFolder)
{
    // The trailing slash limits the prefix test to whole folder names: "/data/mus" becomes
    // "/data/mus/", which matches "/data/mus/a.mp3" but not "/data/music/a.mp3". Both sides are
    // made absolute and cleaned, so "..", doubled slashes and relative paths compare alike.
    const QString folder = QDir::cleanPath(QDir(AFolder).absolutePath()) + QLatin1Char('/');
    const auto below = [&](const QString& AFile) {
        return !AFile.isEmpty() && QDir::cleanPath(QDir(AFile).absolutePath()).startsWith(folder);
    };
    const auto enginesUse = [&](TPlayback* APlayback) {
        TStreamManager* m = APlayback ? APlayback->StreamManager() : nullptr;
        // A null playback leaves m null, which ends the loop at once and counts as not in use.
        for (int i = 0; m && i < m->Count(); ++i)
            if (below(m->GetStream(i)->FN()))
                return true;
        return false;
    };
    if (enginesUse(FMainPlayback.get()))
        return true;
    // Every live playlist: the tabs, the players, the overlays; the queue's items are theirs.
    for (const TPlaylist* pl : PlaylistRegistry())
        for (int32_t i = 0; i < pl->Count(); ++i) {
            const TPlaylistItem* item = pl->GetPlaylistItem(i);
            // Played items no longer hold the folder through their playlist; one that is still
            // loaded in the main player or an overlay is found by the stream checks instead.
            if (!item->Played && below(item->FN))
                return true;
        }
    if (TOverlayManager* m = OverlayManager())
        for (const auto& item : m->List())
            if (const TOverlayPlaybackFr* f = item->Frame)
                if (below(f->FN()) || enginesUse(f->Playback()))
                    return true;
    return false;
}

QStringList TStationCore::OpenPlaylistFolders()
{
    QStringList out;
    const TProfileStd* prof = MainProfile();
    if (!prof)
        return out;
    for (const TPlaylistTabs* tabs : {prof->GetPlaylistTabs(), prof->GetZone2Tabs(), prof->GetZone3Tabs()})
        for (int i = 0; tabs && i < tabs->Count(); ++i) {
            const TPlaylistTab* tab = tabs->GetItem(i);
            // Gives the folder, not the file: "/data/lists/a.m3u8" yields "/data/lists". Two tabs
            // from one folder add it twice, as duplicates are kept.
            if (tab->TabType == 0 && !tab->FileName.isEmpty())
                out << QFileInfo(ResolveDataPath(tab->FileName)).absolutePath();
        }
    return out;
}

void TStationCore::ApplyRemoteControlSetting()
{
    // With no player settings loaded, remote control is switched off rather than left as it was.
    if (TRemoteServices* remote = RemoteServices())
        remote->EnableRemoteControl(PlayerIni() && PlayerIni()->RemoteEnable);
}
