#pragma once

// The overlay manager: the one list of requests that turn the main playlist down or
// pause it (overlay players, cart-wall buttons, the stream relay), the overlay tabs of
// the main window and the Jingles output's mixer that every jingle overlay plays into.
// Main thread only.

#include "foundation/basetype.h"
#include "platform/sound/snd_handle.h"
#include "playout/sv_duckrequests.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class QTimer;
class QWidget;
class TOverlayPlaybackFr;
class TPlayback;
class TSchedule;

// The main window's overlay page container: pages with hidden tabs, each holding one
// overlay frame as its first child.
class TOverlayPageContainer
{
public:
    virtual ~TOverlayPageContainer() = default;
    virtual int PageCount() const = 0;
    // Appends a page and answers the widget an overlay frame is made on.
    virtual QWidget* AddPage() = 0;
    // Deletes page AIndex with everything on it.
    virtual void DeletePage(int AIndex) = 0;
    virtual int ActivePageIndex() const = 0;
    virtual void SetActivePageIndex(int AIndex) = 0;
    // The first child component of page AIndex; null when none or out of range.
    virtual QObject* PageFirstChild(int AIndex) const = 0;
    virtual void Repaint() = 0;
};

// The overlay tab strip above the pages: one text per page.
class TOverlayTabStrip
{
public:
    virtual ~TOverlayTabStrip() = default;
    virtual int TabCount() const = 0;
    virtual QString TabText(int AIndex) const = 0;
    virtual void AddTab(const QString& AText) = 0;
    virtual void DeleteTab(int AIndex) = 0;
    virtual int TabIndex() const = 0;
    virtual void SetTabIndex(int AIndex) = 0;
    virtual void Repaint() = 0;
};

class TOverlayManager final : public IDuckRequests
{
public:
    // Registers itself as the duck-request list and as the process's overlay manager.
    TOverlayManager(TOverlayPageContainer* AOverlayPageControl, TOverlayTabStrip* AOverlayTabControl);
    // Closes every overlay (the frames are destroyed), frees the Jingles mixer and unregisters.
    ~TOverlayManager() override;
    TOverlayManager(const TOverlayManager&) = delete;
    TOverlayManager& operator=(const TOverlayManager&) = delete;

    // Opens an overlay and answers its frame. AIdx: the scheduler event's index in the event
    // list, or -1. AEvent: that event (null for -1).
    TOverlayPlaybackFr* NewPlaybackWnd(const QString& AFN, const QString& ACaption, int32_t AVolume,
                                       int32_t AFadeTime, TOverlayStreamType AStreamType, int32_t AIdx,
                                       const TSchedule* AEvent = nullptr);

    // --- The duck list ---------------------------------------------------------------------
    TOverlayItem* AddToList(int APlaylistVol, bool APlaylistPause, TOverlayPlaybackFr* AFrame) override;
    void DelFromList(TOverlayItem* AItem, bool AUpdateTabs) override;
    int GetPlaylistVolume(const TOverlayPlaybackFr* AExclude) const override;
    bool GetPlaylistPause(const TOverlayPlaybackFr* AExclude) const;
    // Whether an overlay plays AFN (compared without regard to case).
    bool CheckIsPlaying(const QString& AFN) const;
    // Removes every request but the relay's and closes the frames that lost theirs.
    void CloseAll();
    // Posts a close to every overlay waiting for ADtmf that was not told yet, with one log line each.
    void CloseByDtmf(const QString& ADtmf);
    const std::vector<std::unique_ptr<TOverlayItem>>& List() const { return FWinList; }

    // --- Tabs ------------------------------------------------------------------------------
    void UpdateOverlayTabs() override;
    // UpdateOverlayTabs 50 ms from now.
    void DelayedUpdateOverlayTabs();

    // --- What overlays play on -----------------------------------------------------------------
    // The Jingles output's mixer, opened once for all overlays (0: play into the main mixer).
    // Reopened when the output's settings changed and no overlay plays into the old one.
    TSndHandle JinglesMixer();
    TSndHandle CurrentJinglesMixer() const { return FJinglesMixer; }

    // The main controller that overlays duck and pause: the one set here, else the process's
    // (MainPlaybackController); null: none.
    TPlayback* MainPlayback() const;
    void SetMainPlayback(TPlayback* AValue) { FMainPlayback = AValue; }
    // The program clock of the wait timers (AdjustedNow unless set).
    std::function<TDateTime()> Clock;
    // The scheduler's "getfile" bookkeeping for an M3U playlist an overlay plays; empty: none.
    std::function<void(const QString& AFileName)> MarkGetfileFileUsed;

    TOverlayPageContainer* PageControl() const { return FPageControl; }
    TOverlayTabStrip* TabControl() const { return FTabControl; }

private:
    TOverlayItem* ItemOf(const TOverlayPlaybackFr* AFrame) const;
    QString JinglesSignature() const;

    std::unique_ptr<QTimer> FUpdateTimer;
    // Every frame this manager made and that still lives: told when the manager goes first.
    std::vector<QPointer<TOverlayPlaybackFr>> FFrames;
    TOverlayPageContainer* FPageControl;
    TOverlayTabStrip* FTabControl;
    std::vector<std::unique_ptr<TOverlayItem>> FWinList;
    TPlayback* FMainPlayback = nullptr;
    TSndHandle FJinglesMixer = 0;
    QString FJinglesSignature; // the Jingles output's settings FJinglesMixer was opened with
};

// The process's overlay manager; null while there is none.
TOverlayManager* OverlayManager();
