#pragma once

// The pre-listen window ("Monitor"): plays one file, stream or playlist row on the
// Prelisten output (role 2) through a decoding mixer of its own, away from the air,
// with previous/next through the caller's list walker and an optional mute of the
// main output. At most one window exists. Main thread only: the URL engine's
// notices arrive as messages to the window's own message window.

#include "foundation/basetype.h"
#include "platform/sound/snd_handle.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
class TMessageWindow;
class TPlaybackEngine;

// The main window's pre-listen mute: whether its mute is on, and the toggle that mutes the Main output
// or gives it back its slider's volume.
using TPrelistenMuteState = std::function<bool()>;
using TPrelistenMuteToggle = std::function<void()>;

class TPrelistenFrm : public QWidget
{
    Q_OBJECT
public:
    // Creates the mixer and opens the Prelisten output on it; StartPrelisten shows it.
    TPrelistenFrm(const QString& AFileName, IPrelistenTrackEnum* AEnum);
    ~TPrelistenFrm() override;

    QLabel* lbTrackTitle;
    QProgressBar* pb; // 0..1000; a click seeks
    QLabel* Label3;   // "position / length"
    QSlider* tbVolume; // 0..200
    QLabel* Label1;
    QPushButton* Button1; // Stop
    QPushButton* Button6; // previous (Tag -1)
    QPushButton* Button5; // next (Tag 1)
    QCheckBox* CheckBox1; // "Next track after:"
    QSpinBox* UpDown1;    // the seconds, edit and up-down in one
    QLabel* Label4;
    QCheckBox* chMutePlaylist;
    QTimer* tmrPlayback;
    QTimer* tmrNextTrack;
    QTimer* tmrClose;

    // The handlers, public so tests drive them without waiting.
    void tmrPlaybackTimer();
    void tmrNextTrackTimer();
    void tmrCloseTimer();
    void NavigateClick(int ATag); // previous (-1) or next (1)
    void SeekAt(int AX);          // a mouse press on the bar at AX
    void chMutePlaylistClick();
    // The close sequence; the window is freed later. Again does nothing.
    void CloseWindow();
    // Handles a network stream's notice (WM_SV_STREAMEVENT).
    void StreamNotice(int ACode);

    TPlaybackEngine* Player() const { return FPlayer.get(); }
    TSndHandle PlaybackMixer() const { return FPlaybackMixer; }
    int32_t Idx() const { return FIdx; }
    bool InitDone() const { return FInitDone; }
    bool Closed() const { return FClosed; }
    const QString& FN() const { return FFN; }
    HWND Wnd() const;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void FormShow();
    bool DeviceCheck();
    bool Start();
    void SetCaption(int32_t AIndex);
    void VolumeStep();
    void SetupNextTrackTimer();
    void CloseShortly();
    void DoClose();

    TSndHandle FPlaybackMixer = 0;
    std::unique_ptr<TPlaybackEngine> FPlayer;
    int32_t FIdx = -1;
    bool FInitDone = false;
    bool FClosed = false;
    QString FFN;
    IPrelistenTrackEnum* FEnum = nullptr; // borrowed from the caller while the window lives
    bool FShown = false;
    std::unique_ptr<TMessageWindow> FWnd;
};

// Stores the main window's two mute callbacks (when it is first shown).
void SetPrelistenCallbacks(TPrelistenMuteState AMuteState, TPrelistenMuteToggle AMuteToggle);
// Closes the open window and opens one for AFileName; raises std::runtime_error "Playback is not configured."
// without a main playback controller.
void StartPrelisten(const QString& AFileName, IPrelistenTrackEnum* AEnum = nullptr);
void ClosePrelisten();
// The open window, or null.
TPrelistenFrm* CurrentPrelisten();
// Another role that is in use plays on the Prelisten output's method and device.
bool IsPrelistenDeviceShared();
// The wait before closing at the end of a file: BufSize - 250 ms, clamped to 50..500.
int PrelistenCloseDelay(int ABufSize);
