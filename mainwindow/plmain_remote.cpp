// The main window's answers to the remote-control handlers' calls that the station core
// passes on: last-track title, shuffle, microphone, the DSP chain's compressor, the profile.
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_transport.h"
#include "mainwindow/plmain_onair.h"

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
    return FBand->lbLastPlayed->Title();
}

QString TForm1::GetPlaylistItemTitle(const TPlaylistItem* AItem, const TPlaylist* APlaylist)
{
    return ::GetPlaylistItemTitle(AItem, APlaylist, FCore->MainPlayback());
}

void TForm1::SaveProfileKeepingScheduleFile()
{
    if (FProfiles)
        FProfiles->SaveProfileAutomatic(soDoNotChangeCurrentFile, true);
}

void TForm1::ToggleShuffle()
{
    // The two buttons end opposite: repeat-list takes the old shuffle state. Their change
    // handler applies them; the mouse-up handler logs the new shuffle state.
    const bool old = FTransport->btShuffle->Down();
    FTransport->btShuffle->SetDown(!old);
    FTransport->btRepeatList->SetDown(old);
    if (FTransport->btShuffle->OnMouseUp)
        FTransport->btShuffle->OnMouseUp(FTransport->btShuffle, Qt::LeftButton, 0, 0);
}

void TForm1::SetMicOn(bool AOn)
{
    // The click flips the button back to AOn, through the same routine as the button
    // (a microphone that fails to start shows off).
    FTransport->MicBtn->SetDown(!AOn);
    MicBtnClick();
}

bool TForm1::MicOn()
{
    return FTransport->MicBtn->Down();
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
