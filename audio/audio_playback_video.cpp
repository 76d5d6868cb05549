/*
 * Plays a video item by pairing a video channel, which supplies position, length and picture, with
 * its audio channel, which the base engine mixes as FStream. CreateStream obtains both; Play,
 * Pause and Unpause act on the video first and then on the base. A timer running from construction
 * polls for the end, and FreeStream releases the video before the base cleans up.
 */
#include "audio/audio_playback_video.h"

#include "audio/frm_video.h"
#include "audio/sv_video.h"
#include "foundation/com_playerini.h"

namespace {

TVideoSurface* GSurface = nullptr; // null: the video window

} // namespace

const TPlaybackEngineClassInfo TPlaybackEngineVideo::ClassInfo{"TPlaybackEngineVideo",
                                                               ConstructEngine<TPlaybackEngineVideo>};

void TPlaybackEngineVideo::SetSurface(TVideoSurface* ASurface)
{
    // The surface is read in CreateStream, so a change reaches only streams created afterwards.
    GSurface = ASurface;
}

TPlaybackEngineVideo::TPlaybackEngineVideo(const QString& AFN, TSndHandle AMixer) : TPlaybackEngineBass(AFN, AMixer)
{
    FTimer.setInterval(50);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { CheckEnd(); });
    FTimer.start();
}

TPlaybackEngineVideo::~TPlaybackEngineVideo()
{
    FTimer.stop();
    // Called here because a virtual call from the base destructor would no longer reach this
    // class's override.
    FreeStream();
}

bool TPlaybackEngineVideo::CreateStream()
{
    TVideoSurface* surface = GSurface ? GSurface : TVideoWindowFrm::Instance();
    FVideoChan = CreateVideoStream(FFN, SND_STREAM_DECODE, surface, 0);
    if (!FVideoChan)
        return false;
    FStream = GetVideoAudioChannel(FVideoChan);
    FLength = GetPlaybackLen();
    if (GSurface)
        return true;
    TVideoWindowFrm* w = TVideoWindowFrm::Instance();
    const TPlayerIni* ps = PlayerIni(); // the video keys are the program's, not a player's
    // Full screen shows the window even when bShowVideoWindow is off.
    if (ps && (ps->bShowVideoWindow || ps->bVideoGoFullscreen))
        w->show();
    if (ps && ps->bVideoGoFullscreen)
        w->SetFullScreen(true, ps->iVideoMonitorNum);
    if (ps && ps->bVideoWindowAlwaysTop)
        w->SetAlwaysOnTop(true);
    return true;
}

void TPlaybackEngineVideo::Play()
{
    PlayVideo(FVideoChan);
    TPlaybackEngineBass::Play();
    FPlayed = true;
}

void TPlaybackEngineVideo::Pause(int32_t)
{
    PauseVideo(FVideoChan);
    TPlaybackEngineBass::Pause(0);
}

void TPlaybackEngineVideo::Unpause(int32_t)
{
    PlayVideo(FVideoChan);
    TPlaybackEngineBass::Unpause(0);
}

int64_t TPlaybackEngineVideo::GetPlaybackPos()
{
    return std::max<int64_t>(0, GetVideoPosition(FVideoChan));
}

void TPlaybackEngineVideo::SetPlaybackPos(int64_t AValue)
{
    SetVideoPosition(FVideoChan, AValue);
}

int32_t TPlaybackEngineVideo::GetPlaybackLen()
{
    return GetVideoDuration(FVideoChan);
}

void TPlaybackEngineVideo::FreeStream()
{
    if (FVideoChan) {
        FreeVideoStream(FVideoChan);
        FVideoChan = 0;
        FStream = 0; // it was the video stream's, and is gone with it
    }
    TPlaybackEngineBass::FreeStream();
}

int TPlaybackEngineVideo::GetLastErrorCode()
{
    return GetVideoLastError();
}

void TPlaybackEngineVideo::CheckEnd()
{
    if (!FPlayed || FPlaybackState == psEnd)
        return;
    const int state = GetVideoState(FVideoChan);
    // In states 1 and 3 the item goes on until its position reaches the length; any other state
    // ends it wherever it stands.
    if ((state == 1 || state == 3) && GetVideoPosition(FVideoChan) < GetPlaybackLen())
        return;
    // Stopped first, so that no later tick can report the end again.
    FTimer.stop();
    EndSyncProc();
}
