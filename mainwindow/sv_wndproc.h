#pragma once

// The hidden helper window: the main thread's mailbox for worker threads, sound
// library callbacks and a few main-thread routines, which hand it small jobs
// without waiting for the main window. Its handle is the report window of the
// program log and the player data module's FSVWndHandle. Main thread only.

#include "platform/wnd/wnd_types.h"

#include <cstdint>

class TVolumeSlider;
enum TPlaybackState : int;

// The parts of the main window and the main player the helper window acts on.
class ISVWndProcTarget
{
public:
    virtual ~ISVWndProcTarget() = default;
    virtual bool MicButtonDown() = 0;
    // The main controller's microphone slider (null without one) and the music's
    // present microphone attenuation, which that slider moves.
    virtual TVolumeSlider* MicSlider() = 0;
    virtual double MicAttenuation() = 0;
    virtual TPlaybackState MainPlaybackState() = 0;
    virtual void DoStartPlayback(int32_t AIndex, int32_t AFadeMs) = 0;
    // The player data module's one-shot timer that sends the title once a connection settles.
    virtual void EnableEncoderSetTitleTimer() = 0;
};

class TSVWndProc
{
public:
    // ATarget may come later (SetTarget); until then only the log and history messages act.
    explicit TSVWndProc(ISVWndProcTarget* ATarget = nullptr);
    ~TSVWndProc();
    TSVWndProc(const TSVWndProc&) = delete;
    TSVWndProc& operator=(const TSVWndProc&) = delete;

    HWND Wnd() const { return FWnd; }
    void SetTarget(ISVWndProcTarget* ATarget) { FTarget = ATarget; }

    void AllocateWindow();
    void ReleaseWindow();
    LRESULT WndProc(UINT AMsg, WPARAM wParam, LPARAM lParam, bool& AHandled);

private:
    void SetWnd(HWND AWnd);
    void EncoderConnected(WPARAM wParam);
    void MicDucking(WPARAM wParam);

    HWND FWnd = 0;
    ISVWndProcTarget* FTarget;
};

// True at start: the next reported encoder connection may start playback. Every
// connection report clears it; switching broadcasting off with the tool button sets it.
bool StartPlaybackOnNextConnect();
void SetStartPlaybackOnNextConnect(bool AValue);
