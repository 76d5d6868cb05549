#pragma once

// The main window's on-air band: clock block, last, now and next track, counters, intro
// countdown, band modes, seeking and the station logo. Its widgets are children of the
// window, which filters their events and is the context of their connections. Main
// thread only.

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QBoxLayout;
class QHBoxLayout;
class QEvent;
class QLabel;
class QObject;
class QSplitter;
class QTimer;
class QWidget;
class TForm1;
class TLevelMeterSink;
class TNowPlayingBar;
class TNowPlayingPicture;
class TQVProgressBar;

class TOnAirBand
{
public:
    explicit TOnAirBand(TForm1& AForm);
    ~TOnAirBand();

    // Builds the band's widgets into AContent (once, from the window's skeleton).
    void Build(QBoxLayout* AContent);

    void NewTrackUpdate();
    // "Coming up next": the next track's title; empty once the playlist has ended.
    void ShowComingUpNext();
    // The track panel on the playing track (View > "Update the Track Information tab with
    // current track info"), else on the focused row.
    void ShowPlayingTagInfo();
    void NextTrackIntroCountdown();
    void SetNowPlayingTitle(const QString& ATitle);
    void ShowStoppedDisplay();
    void UpdateNowPlayingBarMarks();
    void ShowIntroProgress(int AIntroMs);
    void RefreshCounters();
    // The remaining time blinks during the last AFlashMs + 400 ms of an item whose end lies
    // beyond AExcludeMs (of every item with AExcludeMs 0).
    static bool RemainingTimeFlashes(int64_t ALeftMs, int64_t AEndMs, int AFlashMs, int AExcludeMs);
    void UpdateTimeLabels();
    void UpdateWeatherLine();
    void UpdateTopPanelProportions();
    // The band's clock and counters at the window's scale, their own sizes up to 1280 x 720
    // and growing with the window beyond, half as large again at most; the band's heights
    // follow. Runs when the scale changed or AForce.
    void ApplyBandScale(bool AForce);
    void ApplyTopPanelMode(int AMode);
    int TopPanelMode() const { return FTopPanelMode; }
    void LoadCustomLogo();
    // A mouse button released over the now-playing bar at AX: seek (right), picture mode (middle).
    void NPBarMouseUp(Qt::MouseButton AButton, int AX);
    // The screen-reader summary the bar takes when it gets the focus.
    void NPBarFocusEnter();
    // The bar and meters written by the meter and waveform threads: registered at window
    // show, removed before they are freed.
    void RegisterVisDisplays(bool ARegister);
    bool VisDisplaysRegistered() const { return FNPPicture != nullptr; }
    bool StopTrackWaveform(int ATimeoutMs);
    // Changes the logo (ucLogo) to the picture the dialog seam answers.
    void ChangeLogo();
    // The clock's colour through the colour dialog seam.
    void ClickClockColor();
    // The band's part of the window's event filter: true when the event was taken.
    bool EventFilter(QObject* AWatched, QEvent* AEvent);
    bool IntroCaptured() const { return FIntroCaptured; }
    void ResetIntroCaptured() { FIntroCaptured = false; }
    int TimeLabelRuns() const { return FTimeLabelRuns; }
    int64_t LastTimeLabelsTick() const { return FLastTimeLabelsTick; }
    void SetLastTimeLabelsTick(int64_t ATick) { FLastTimeLabelsTick = ATick; }
    // Seams of the dialogs (tests answer them): a picture file name (empty: cancelled), a
    // colour with the custom colours (false: cancelled).
    std::function<QString()> OnAskPictureFile;
    std::function<bool(QColor& AColor, QStringList& ACustomColors)> OnAskColor;

    // The band's controls.
    QWidget* pnTop = nullptr;
    QWidget* Panel1 = nullptr;
    QWidget* Panel10 = nullptr;
    QWidget* Panel28 = nullptr;
    QSplitter* Panel15 = nullptr;
    QWidget* pnLastTrack = nullptr;
    QWidget* pnNowPlaying = nullptr;
    QWidget* pnNextTrack = nullptr;
    QWidget* Panel12 = nullptr;
    QLabel* Image10 = nullptr;
    QLabel* lbTodayDate = nullptr;
    QLabel* lbNoDatabase = nullptr;
    TNowPlayingBar* NowPlayingBar1 = nullptr;
    QLabel* lbTimeDisplay = nullptr;
    QLabel* lbThisHour = nullptr;
    QLabel* Label11 = nullptr;
    TNowPlayingBar* lbLastPlayed = nullptr;
    QLabel* Label36 = nullptr;
    QLabel* edToEnd2 = nullptr;
    QLabel* lbIntro = nullptr;
    QLabel* EdToEnd = nullptr;
    QLabel* lbAutoIntro = nullptr;
    QLabel* lbRelayStatus = nullptr;
    QLabel* Label21 = nullptr;
    QLabel* lScheduleEventToStart = nullptr;
    TNowPlayingBar* lNextTrack = nullptr;
    TNowPlayingBar* lScheduleEvent = nullptr;
    TNowPlayingBar* NPBar = nullptr;
    TQVProgressBar* pbIntro = nullptr;
    QLabel* Label10 = nullptr; // the gap killer's cut times
    QTimer* TrackEndFlashTmr = nullptr;
    // The relay label's "Stop relaying".
    QAction* mnStopRelaying = nullptr;

private:
    void BuildClock(QHBoxLayout* ABand);
    void BuildSlots(QHBoxLayout* ABand);
    void BuildLastSlot();
    void BuildNowSlot();
    void BuildNextSlot();
    void IntroPosChange();
    void FlashRemainingTime();
    void SetEdToEndOpaque(bool AOpaque);

    TForm1& F;
    bool FIntroCaptured = false;
    int FTopPanelMode = 1; // none applied yet
    double FBandScale = 0;  // of the band's figures, ApplyBandScale; 0: none applied yet
    int FTimeLabelRuns = 0;
    int64_t FLastTimeLabelsTick = 0;
    uint32_t FCounterTicks = 0;
    int FFlashTag = 0;
    std::unique_ptr<TNowPlayingPicture> FNPPicture;
    std::vector<std::unique_ptr<TLevelMeterSink>> FMeterSinks;
};
