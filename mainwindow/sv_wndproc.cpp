/*
 * Turns messages sent to a hidden window into short jobs. AllocateWindow ties the window to
 * WndProc, which picks the job by message: log lines and history go straight to their own modules,
 * while encoder connections and microphone ducking act through the target, which may be null. A
 * file-level flag, shared with outside callers, decides whether a connection may start playback.
 */
#include "mainwindow/sv_wndproc.h"

#include "audio/audio_playback.h"
#include "foundation/com_playerini.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "platform/wnd/wnd.h"
#include "playout/sv_playedhistory.h"

#include <exception>

namespace {
bool GStartPlaybackOnNextConnect = true;
} // namespace

bool StartPlaybackOnNextConnect()
{
    return GStartPlaybackOnNextConnect;
}

void SetStartPlaybackOnNextConnect(bool AValue)
{
    GStartPlaybackOnNextConnect = AValue;
}

TSVWndProc::TSVWndProc(ISVWndProcTarget* ATarget) : FTarget(ATarget)
{
    AllocateWindow();
}

TSVWndProc::~TSVWndProc()
{
    ReleaseWindow();
}

// Keeps FWnd and the published handle equal; ReleaseWindow passes 0 to withdraw both.
void TSVWndProc::SetWnd(HWND AWnd)
{
    FWnd = AWnd;
    SetSVWndHandle(AWnd);
}

void TSVWndProc::AllocateWindow()
{
    // A second call keeps the existing window and only publishes its handle again.
    if (FWnd == 0)
        FWnd = AllocateHWnd([this](UINT AMsg, WPARAM wParam, LPARAM lParam, bool& AHandled) {
            return WndProc(AMsg, wParam, lParam, AHandled);
        });
    SetWnd(FWnd);
}

void TSVWndProc::ReleaseWindow()
{
    if (FWnd == 0)
        return;
    DeallocateHWnd(FWnd);
    SetWnd(0);
}

LRESULT TSVWndProc::WndProc(UINT AMsg, WPARAM wParam, LPARAM lParam, bool& AHandled)
{
    // Nothing may leave a message handler as an exception: it is logged instead.
    try {
        switch (AMsg) {
        case WM_SV_ENCODERCONNECTED:
            EncoderConnected(wParam);
            return 0;
        case WM_SV_LOGLINE:
            HandleLogLineMessage(wParam, lParam);
            return 0;
        case WM_SV_SAVEHISTORY:
            SavePlayedHistory();
            return 0;
        case WM_SV_MICDUCKING:
            MicDucking(wParam);
            return 0;
        default:
            // Tells the caller that the message was not dealt with here.
            AHandled = false;
            return 0;
        }
    } catch (const std::exception& e) {
        LogEvent(QString::fromUtf8(e.what()), rtError);
    }
    return 0;
}

void TSVWndProc::EncoderConnected(WPARAM wParam)
{
    const int32_t output = int32_t(wParam);
    // Outputs count from 0 but are logged from 1: wParam 0 reads "output 1".
    LogEvent(QStringLiteral("Connected to server! (output %1) ").arg(output + 1), rtBroadcast);
    if (FTarget) {
        FTarget->EnableEncoderSetTitleTimer();
        const TPlayerIni* ini = PlayerIni();
        if (ini && ini->StartPlaybackOnConnect && StartPlaybackOnNextConnect()) {
            const TPlaybackState state = FTarget->MainPlaybackState();
            // Only an idle or finished player is started, so a connection never restarts a running
            // track.
            if (state == psNone || state == psEnd)
                FTarget->DoStartPlayback(0, 0);
        }
    }
    // Cleared even if nothing was started, so a reconnect does not start playback by itself.
    SetStartPlaybackOnNextConnect(false);
}

void TSVWndProc::MicDucking(WPARAM wParam)
{
    if (!FTarget || !FTarget->MicButtonDown())
        return;
    TVolumeSlider* slider = FTarget->MicSlider();
    const TSystemIni* sys = SystemIni();
    if (!slider || !sys)
        return;
    // 1 slides towards MicMusicVol, any other value back to 0, each with its own fade setting.
    if (wParam == 1)
        slider->StartSlider(sys->MicMusicFadeOut, sys->MicMusicVol, FTarget->MicAttenuation());
    else
        slider->StartSlider(sys->MicMusicFade, 0, FTarget->MicAttenuation());
}
