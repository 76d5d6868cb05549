// The main window as the remote-control handlers see it: controller, last-track title,
// overlays, shuffle, microphone and the DSP chain's compressor; and the server's switch.
#include "mainwindow/plmain.h"

#include "audio/frm_dspmanager.h"
#include "audio/sv_intdsp.h"
#include "controls/nowplayingbar.h"
#include "controls/qvbutton.h"
#include "foundation/com_dspitems.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/sv_paths.h"
#include "mainwindow/dm_player.h"
#include "playout/audio_playback_controller.h"
#include "playout/fr_overlay.h"
#include "playout/sv_overlay.h"
#include "scheduler/sv_scheduler.h"

#include <QDir>
#include <QFileInfo>

QString TForm1::LastPlayedTitle()
{
    return lbLastPlayed->Title();
}

QList<TRemoteOverlayInfo> TForm1::Overlays()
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

void TForm1::RunNowEvent(int32_t AIdx)
{
    FCore->Interpreter().RunNowEvent(AIdx);
}

void TForm1::SaveProfileKeepingScheduleFile()
{
    if (FProfiles)
        FProfiles->SaveProfileAutomatic(soDoNotChangeCurrentFile);
}

bool TForm1::IsFolderInUse(const QString& AFolder)
{
    const QString folder = QDir::cleanPath(QDir(AFolder).absolutePath()) + QLatin1Char('/');
    const auto below = [&](const QString& AFile) {
        return !AFile.isEmpty() && QDir::cleanPath(QDir(AFile).absolutePath()).startsWith(folder);
    };
    const auto enginesUse = [&](TPlayback* APlayback) {
        TStreamManager* m = APlayback ? APlayback->StreamManager() : nullptr;
        for (int i = 0; m && i < m->Count(); ++i)
            if (below(m->GetStream(i)->FN()))
                return true;
        return false;
    };
    if (enginesUse(FCore->MainPlayback()))
        return true;
    // Every live playlist: the tabs, the players, the overlays; the queue's items are theirs.
    for (const TPlaylist* pl : PlaylistRegistry())
        for (int32_t i = 0; i < pl->Count(); ++i) {
            const TPlaylistItem* item = pl->GetPlaylistItem(i);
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

QStringList TForm1::OpenPlaylistFolders() const
{
    QStringList out;
    const TProfileStd* prof = MainProfile();
    if (!prof)
        return out;
    for (const TPlaylistTabs* tabs : {prof->GetPlaylistTabs(), prof->GetZone2Tabs(), prof->GetZone3Tabs()})
        for (int i = 0; tabs && i < tabs->Count(); ++i) {
            const TPlaylistTab* tab = tabs->GetItem(i);
            if (tab->TabType == 0 && !tab->FileName.isEmpty())
                out << QFileInfo(ResolveDataPath(tab->FileName)).absolutePath();
        }
    return out;
}

QString TForm1::GetPlaylistItemTitle(const TPlaylistItem* AItem, const TPlaylist* APlaylist)
{
    return ::GetPlaylistItemTitle(AItem, APlaylist, FCore->MainPlayback());
}

void TForm1::ToggleShuffle()
{
    // The two buttons end opposite: repeat-list takes the old shuffle state. Their change
    // handler applies them; the mouse-up handler logs the new shuffle state.
    const bool old = btShuffle->Down();
    btShuffle->SetDown(!old);
    btRepeatList->SetDown(old);
    if (btShuffle->OnMouseUp)
        btShuffle->OnMouseUp(btShuffle, Qt::LeftButton, 0, 0);
}

void TForm1::SetMicOn(bool AOn)
{
    // The click flips the button back to AOn, through the same routine as the button
    // (a microphone that fails to start shows off).
    MicBtn->SetDown(!AOn);
    MicBtnClick();
}

bool TForm1::MicOn()
{
    return MicBtn->Down();
}

namespace {

// The main chain's second item when it is the built-in compressor.
TDSPItemC* ChainCompressor()
{
    TPlayerIni* ps = PlayerIni();
    TDSPItemsC* chain = ps ? ps->GetDSPList() : nullptr;
    if (!chain || chain->Count() < 2)
        return nullptr;
    TDSPItemC* d = chain->GetItem(1);
    return d->T == TDSPItemC::dspIntegrated && d->IntDSPKind == TDSPItemC::dspCompressor ? d : nullptr;
}

} // namespace

bool TForm1::GetCompressor(TRemoteCompressor& ACompressor)
{
    const TDSPItemC* d = ChainCompressor();
    if (!d)
        return false;
    ACompressor.On = d->State == TDSPItemC::psActive;
    ACompressor.Values = d->Params;
    return true;
}

bool TForm1::SetCompressor(const TRemoteCompressor& ACompressor)
{
    TDSPItemC* d = ChainCompressor();
    if (!d)
        return false;
    const bool wasOn = d->State == TDSPItemC::psActive;
    d->State = ACompressor.On ? TDSPItemC::psActive : TDSPItemC::psOff;
    d->Params = ACompressor.Values;
    if (wasOn == ACompressor.On) {
        if (d->IntDsp)
            d->IntDsp->UpdateDSP();
    } else if (DSPChainFrame) {
        if (ACompressor.On)
            DSPChainFrame->StartDSP(1);
        else
            DSPChainFrame->StopDSP(1);
    } else if (!ACompressor.On && d->IntDsp) {
        // No chain frame: a running processor is stopped here; a start waits for the chain.
        d->IntDsp->SetDSP(false);
        delete d->IntDsp;
        d->IntDsp = nullptr;
    }
    if (DSPChainFrame)
        DSPChainFrame->UpdateDSPListView();
    return true;
}

void TForm1::ApplyRemoteControlSetting()
{
    if (TRemoteServices* remote = RemoteServices())
        remote->EnableRemoteControl(PlayerIni() && PlayerIni()->RemoteEnable);
}
