#include "playout/sv_librarylink.h"

#include "audio/funcs_bass.h"
#include "foundation/qv_utils_thread.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/frm_prelisten.h"
#include "playout/sv_mainplayer.h"

#include <stdexcept>

int32_t TPlaybackControlLink::PlaylistIdx() const
{
    return FControl ? FControl->PlaylistIdx() : -1;
}

bool TPlaybackControlLink::HasPlaylistFrame() const
{
    return FControl && FControl->PlaylistFr();
}

bool TPlaybackControlLink::GetItem(int32_t AIdx, TLibraryPaneItem& AItem) const
{
    AItem = TLibraryPaneItem();
    TPlaylistFrameBase* frame = FControl ? FControl->PlaylistFr() : nullptr;
    if (!frame)
        return false;
    const int32_t node = AIdx == -1 ? frame->FocusedNode() : frame->FindNodeByIndex(AIdx);
    const TPlaylistItem* item = frame->NodeItem(node);
    if (!item)
        return false;
    AItem.FN = item->FN;
    AItem.Playable = item->Playable();
    if (TPlayback* main = FControl->MainPlayback();
        main && main->CurrentPlaylist() && main->CurrentPlaylist()->CurrentTrack() == item) {
        AItem.IsCurrentTrack = true;
        AItem.CurrentTrackFile = item->T.Filename;
    }
    return true;
}

void TPlaybackControlLink::InsertAfterSelected(const QStringList& AFiles)
{
    if (TPlaylistFrameBase* frame = FControl ? FControl->PlaylistFr() : nullptr)
        frame->InsertAfterSelected(AFiles);
}

void TPlaybackControlLink::InsertAtPos(const QStringList& AFiles, int32_t APos)
{
    if (TPlaylistFrameBase* frame = FControl ? FControl->PlaylistFr() : nullptr)
        frame->InsertAtPos(AFiles, APos);
}

void TPlaybackControlLink::ReloadTrackInfo(const QString& AFile)
{
    TPlaylistFrameBase* frame = FControl ? FControl->PlaylistFr() : nullptr;
    TPlaylist* playlist = frame ? frame->Playlist() : nullptr;
    if (!playlist)
        return;
    for (int32_t i = 0; i < playlist->Count(); ++i)
        if (TPlaylistItem* item = playlist->GetPlaylistItem(i); item->FN.compare(AFile, Qt::CaseInsensitive) == 0)
            item->InfoLoaded = false;
    playlist->LoadTrackInfo();
}

TTrackListBase* TPlaybackControlLink::TrackList() const
{
    TPlayback* main = FControl ? FControl->MainPlayback() : nullptr;
    return main ? main->TrackList() : nullptr;
}

void TPlayerLibraryPaneServices::StartPrelisten(const QString& AFileName, IPrelistenTrackEnum* AEnum)
{
    try {
        ::StartPrelisten(AFileName, AEnum);
    } catch (const std::exception& e) {
        ErrorMessageBox(QString::fromUtf8(e.what()));
    }
}

void TPlayerLibraryPaneServices::LaunchCuebench(const QString& AFileName)
{
    if (OnLaunchCuebench)
        OnLaunchCuebench(AFileName);
}

int32_t TPlayerLibraryPaneServices::TrackDuration(const QString& AFileName)
{
    return GetTrackDuration(AFileName);
}

bool TPlayerLibraryPaneServices::PlayingStream(const QString&, TPlayingStreamInfo&)
{
    return false;
}
