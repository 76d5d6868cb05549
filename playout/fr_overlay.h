#pragma once

// An overlay player: a file, folder or playlist played on top of the main playlist
// (a jingle, or a scheduler event that plays above it), in a tab of the overlay area,
// with its own playlist and controller. It ducks or pauses the main playlist through
// the overlay manager's list and brings it back when it ends. Main thread only.
//
// Also the overlay area's widgets: the page container and the tab strip.

#include "foundation/basetype.h"
#include "platform/sound/snd_handle.h"
#include "playout/sv_overlay.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QWidget>

#include <memory>

class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class QTreeView;
class TMessageWindow;
class TOverlayListModel;
class TPlayback;
class TPlaybackEngine;
class TPlaylist;
class TPlaylistItem;

constexpr UINT WM_SV_CLOSEOVERLAY = WM_APP + 0x01;

class TOverlayPlaybackFr : public QWidget
{
public:
    // Makes the playlist; the manager is the one the frame registers its request with.
    TOverlayPlaybackFr(TOverlayManager* AManager, QWidget* AOwner);
    // The manager is being destroyed before this frame: the frame no longer reaches it.
    void ManagerGone() { FManager = nullptr; }
    // The stop step, then the controller and the playlist go.
    ~TOverlayPlaybackFr() override;

    void Init();
    void StartPlayback();
    // The stop step: "Stop", WM_SV_CLOSEOVERLAY and destruction; runs once.
    void StopStep();

    TPlayback* Playback() const { return FPlayback.get(); }
    TPlaylist* Playlist() const { return FPlaylist.get(); }
    HWND Handle() const;
    TSndHandle PlaybackMixer() const { return FPlaybackMixer; }
    bool PauseFlag() const { return FPauseFlag; }
    void SetPauseFlag(bool AValue) { FPauseFlag = AValue; }
    const QString& FN() const { return FFN; }
    void SetFN(const QString& AValue) { FFN = AValue; }
    TOverlayStreamType StreamType() const { return FStreamType; }
    void SetStreamType(TOverlayStreamType AValue) { FStreamType = AValue; }
    int32_t SlideTime() const { return FSlideTime; }
    void SetSlideTime(int32_t AValue) { FSlideTime = AValue; }
    const QString& DtmfOut() const { return FDtmfOut; }
    void SetDtmfOut(const QString& AValue) { FDtmfOut = AValue; }
    TDateTime Expires() const { return FExpires; }
    void SetExpires(TDateTime AValue) { FExpires = AValue; }
    int32_t ExpireAction() const { return FExpireAction; }
    void SetExpireAction(int32_t AValue) { FExpireAction = AValue; }
    bool Mute() const { return FMute; }
    void SetMute(bool AValue); // applies the gain
    TOverlayItem* RefOverlay() const { return FRefOverlay; }
    void SetRefOverlay(TOverlayItem* AValue) { FRefOverlay = AValue; }
    const QString& TabName() const { return FTabName; }
    void SetTabName(const QString& AValue) { FTabName = AValue; }
    const TPlaylistItem* MainPlCurrentTrack() const { return FCurrentTrack; }
    void SetMainPlCurrentTrack(const TPlaylistItem* AValue) { FCurrentTrack = AValue; }
    bool PlaybackEndFlag() const { return FPlaybackEndFlag; }

    // The timers' steps (tests call them on their own clock).
    void PlaybackTimer();
    void DoneTimer();
    void WaitTimer();
    void StartWaitTimer();
    QTimer* tmrPlayback;
    QTimer* tmrDone;
    QTimer* tmrWait;

    // Controls.
    QTreeView* ListView2;
    QSlider* tbVolume;
    QPushButton* Button1;
    QProgressBar* pb;
    void tbVolumeChange(int APosition);
    void pbMouseDown(int AX);

private:
    void BeforePlay(TPlayback* ASender);
    void PlayerCreated(TPlaybackEngine* AEngine);
    void DuckMain(bool AStreamTest);
    void RestoreMain(const TOverlayPlaybackFr* AExclude);
    void StartAfterWait();
    void RefreshList();
    TPlayback* Main() const;

    TOverlayManager* FManager;
    std::unique_ptr<TPlayback> FPlayback;
    std::unique_ptr<TPlaylist> FPlaylist;
    TSndHandle FPlaybackMixer = 0;
    bool FPlaybackEndFlag = false;
    bool FPauseFlag = false;
    QString FFN;
    TOverlayStreamType FStreamType = stJingle;
    int32_t FSlideTime = 0;
    QString FDtmfOut;
    TDateTime FExpires = 0;
    int32_t FExpireAction = 0;
    bool FMute = false;
    TOverlayItem* FRefOverlay = nullptr;
    QString FTabName;
    const TPlaylistItem* FCurrentTrack = nullptr;
    bool FStopped = false;
    TOverlayListModel* FModel = nullptr;
    std::unique_ptr<TMessageWindow> FWnd;
};

// The overlay area's page container: a stacked widget whose pages hold one frame each.
class TOverlayPages : public QStackedWidget, public TOverlayPageContainer
{
public:
    explicit TOverlayPages(QWidget* AParent = nullptr) : QStackedWidget(AParent) {}
    int PageCount() const override { return count(); }
    QWidget* AddPage() override;
    void DeletePage(int AIndex) override;
    int ActivePageIndex() const override { return currentIndex(); }
    void SetActivePageIndex(int AIndex) override { setCurrentIndex(AIndex); }
    QObject* PageFirstChild(int AIndex) const override;
    void Repaint() override { update(); }
};

// Choosing a tab of ABar shows the page of the same index in APages (none: nothing).
void LinkOverlayPages(QTabBar* ABar, TOverlayPages* APages);

// A tab bar of kind TBar as the overlay area's tab strip; choosing a tab shows its page.
template <class TBar>
class TOverlayTabBar : public TBar, public TOverlayTabStrip
{
public:
    explicit TOverlayTabBar(TOverlayPages* APages, QWidget* AParent = nullptr) : TBar(AParent)
    {
        LinkOverlayPages(this, APages);
    }
    int TabCount() const override { return this->count(); }
    QString TabText(int AIndex) const override { return this->tabText(AIndex); }
    void AddTab(const QString& AText) override { this->addTab(AText); }
    void DeleteTab(int AIndex) override { this->removeTab(AIndex); }
    int TabIndex() const override { return this->currentIndex(); }
    void SetTabIndex(int AIndex) override { this->setCurrentIndex(AIndex); }
    void Repaint() override { this->update(); }
};

using TOverlayTabs = TOverlayTabBar<QTabBar>;
