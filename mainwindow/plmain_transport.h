#pragma once

// The main window's transport panel: the transport and mode buttons, main and monitor
// volume, gain, microphone, level meters, the broadcast and archive switches. Its widgets
// are children of the window, which filters their events and is the context of their
// connections. Main thread only.

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QToolButton;
class TForm1;
class TQVButton;
class TQVButton2;
class TQVLevelGraph2;
class TQVTrack;
class TTBar;

class TTransportPanel
{
public:
    explicit TTransportPanel(TForm1& AForm);

    // Builds the gain row, volume, microphone and switches into the control panel (once,
    // from the window's skeleton, after the transport buttons).
    void Build();

    // The gain label (every 50 ms) and the automatic-gain label (every second tick).
    void UpdateGainLabel();
    void UpdateAutoGainLabel();
    void ApplyPlaybackModeButtons();
    // The transport buttons' clicks, each asking its permission.
    void ClickPlay();
    void ClickPause();
    void ClickStop();
    void DblClickStop();
    void ClickNextTrack();
    void ClickPrevTrack();
    // A left click on a mode button: it releases its partner (repeat/break, shuffle/repeat list).
    void ModeButtonClick(TQVButton* AButton);
    // The main volume from the slider (AUser: the operator moved it, which stops a ramp).
    void tbVolPosChange(bool AUser = true);
    static int VolumePercent(int APosition) { return (APosition + 1) / 10; }
    static int VolumeHintValue(int APosition); // Round(p / 10), half to even
    bool Muting() const { return FMuting; }
    void SetMuting(bool AMuting) { FMuting = AMuting; }
    bool GetPrelistenMute() const { return FPrelistenMute; }
    void TogglePrelistenMainMute();
    void SlideMainVol(int AToValue, int ATimeMs);
    void SetVolumeSliderPos(double AValue);
    bool CenterPanelShown() const; // View > "MIC and VU meter in the center"
    // A push-to-talk picture pressed (true) or released.
    void PushToTalk(bool APressed);
    void ClickStreamArchive();
    void RelayTitleChanged(const QString& ATitle);
    void RelayStateChanged(int AState);
    void SetLevelMeterType(bool ARMS);
    // Output volumes the window set, by output index (what the audio engine was given).
    int OutputVolume(int AOutput) const { return FOutputVolumes.value(AOutput, -1); }
    void SetOutputVolume(int AOutput, int AVolume);
    void SwitchOutput(int AIndex, bool AStart); // through OnBroadcastOutput when set

    // Seams the tests answer: the microphone's start and stop (TMicrophone unless set), an
    // output started or stopped by the broadcast switch, the archive dialog (OK: true).
    std::function<bool()> OnMicStart;
    std::function<void()> OnMicStop;
    std::function<void(int AIndex, bool AStart)> OnBroadcastOutput;
    std::function<bool()> OnArchiveDialog;

    TQVTrack* tbVol = nullptr;
    TQVLevelGraph2* LevelMeterL = nullptr;
    TQVLevelGraph2* LevelMeterR = nullptr;
    TQVButton* btPlay = nullptr;
    TQVButton* btStop = nullptr;
    TQVButton* btNext = nullptr;
    TQVButton* btPause = nullptr;
    TQVButton* btShuffle = nullptr;
    TQVButton* btRepeat = nullptr;
    TQVButton* btBreak = nullptr;
    TQVButton* btRepeatList = nullptr;
    TQVButton2* MicBtn = nullptr;
    TQVButton* btMute = nullptr;
    QToolButton* tbBroadcastOn = nullptr;
    QLabel* lbOnAir = nullptr; // "ON AIR" beside the switch, red while an output is live
    QToolButton* btPrevTrackTool = nullptr;
    TQVButton* btPrevTrack = nullptr;
    TQVButton2* MicBtn2 = nullptr;
    QLabel* lbPTT1 = nullptr;
    QLabel* lbPTT2 = nullptr;
    QLabel* imgVolume = nullptr;
    QLabel* pnVolHint = nullptr;
    QToolButton* tbStreamArchive = nullptr;
    QMenu* mBreak = nullptr;
    QMenu* mRepeat = nullptr;
    QAction* brOneTrack = nullptr;
    QAction* miSyncManualBreak = nullptr;
    QAction* miPeak = nullptr;
    QAction* miRMS = nullptr;
    TTBar* Gain = nullptr;
    QLabel* lbcmgain = nullptr;
    QLabel* Label14 = nullptr;

private:
    void BuildGainRow();
    void BuildModeButtons();
    void BuildModeMenus();
    void BuildVolume();
    void BuildMicButtons();
    void BuildSwitches();
    void BuildMetersAndTimers();
    TForm1& F;
    bool FMuting = false;
    bool FPrelistenMute = false;
    bool FUserVolume = true; // false while SetVolumeSliderPos moves the slider
    int64_t FLastBreakPopup = 0;
    QHash<int, int> FOutputVolumes;
};
