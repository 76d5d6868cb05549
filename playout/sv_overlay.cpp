/*
 * Runs the overlays of the main window: each one is a page with its frame, a tab and an entry in
 * FWinList that says how far the main playlist is turned down or paused. The entry decides whether
 * an overlay lives. DelFromList and CloseAll only take entries out; UpdateOverlayTabs then deletes
 * the pages, and with them the frames, that have no entry left. So a new frame must have its entry
 * before the next update runs. Page and tab share one index, and page 0 is never deleted by that
 * update.
 */
#include "playout/sv_overlay.h"

#include "audio/audio_main.h"
#include "audio/sv_regularoutput.h"
#include "foundation/basetype_schedule.h"
#include "foundation/com_collections.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "platform/sound/sound.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/fr_overlay.h"
#include "playout/sv_mainplayback.h"

#include <QLayout>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {
TOverlayManager* GManager = nullptr;
} // namespace

TOverlayManager* OverlayManager()
{
    return GManager;
}

TOverlayManager::TOverlayManager(TOverlayPageContainer* AOverlayPageControl, TOverlayTabStrip* AOverlayTabControl)
    : FUpdateTimer(std::make_unique<QTimer>()), FPageControl(AOverlayPageControl), FTabControl(AOverlayTabControl)
{
    // Single shot, and each start() begins the 50 ms again, so a burst of delayed requests ends in
    // one update after the last of them.
    FUpdateTimer->setInterval(50);
    FUpdateTimer->setSingleShot(true);
    QObject::connect(FUpdateTimer.get(), &QTimer::timeout, [this] { UpdateOverlayTabs(); });
    GManager = this;
    SetDuckRequests(this);
}

TOverlayManager::~TOverlayManager()
{
    FUpdateTimer->stop();
    CloseAll();
    FUpdateTimer->stop(); // the closed frames asked for a delayed update
    // Frames still on their pages (the window tears its widgets down after this) must not
    // reach back into a freed manager from their destructors.
    for (const QPointer<TOverlayPlaybackFr>& frame : FFrames)
        if (frame)
            frame->ManagerGone();
    // Freed after CloseAll, so that the overlays playing into the mixer are closed first.
    if (FJinglesMixer)
        SndChannelFree(FJinglesMixer);
    FJinglesMixer = 0;
    // Both registrations are taken back only while they still name this manager; one made later by
    // another manager stays.
    if (DuckRequests() == this)
        SetDuckRequests(nullptr);
    if (GManager == this)
        GManager = nullptr;
}

TOverlayPlaybackFr* TOverlayManager::NewPlaybackWnd(const QString& AFN, const QString& ACaption, int32_t AVolume,
                                                    int32_t AFadeTime, TOverlayStreamType AStreamType, int32_t AIdx,
                                                    const TSchedule* AEvent)
{
    // 1.
    QWidget* page = FPageControl->AddPage();
    auto* frame = new TOverlayPlaybackFr(this, page);
    // Drops the pointers of frames that have died, so the list doesn't grow with every overlay
    // opened.
    std::erase_if(FFrames, [](const QPointer<TOverlayPlaybackFr>& f) { return f.isNull(); });
    FFrames.emplace_back(frame);
    if (page->layout())
        page->layout()->addWidget(frame);
    // 2.
    QString tabName = ExtractFileTitle(AFN);
    // Only a scheduler event can ask for a pause or give the tab its task name. A pausing overlay
    // is entered below with volume 100, so it adds no volume reduction of its own.
    if (AIdx != -1 && AEvent) {
        frame->SetPauseFlag(AEvent->PausePlaylist);
        if (!AEvent->TaskName.isEmpty())
            tabName = AEvent->TaskName;
    }
    // 3.
    FTabControl->AddTab(tabName);
    FTabControl->Repaint();
    FPageControl->Repaint();
    // 4.
    frame->SetRefOverlay(AddToList(frame->PauseFlag() ? 100 : AVolume, frame->PauseFlag(), frame));
    // 5.
    frame->SetTabName(tabName);
    frame->SetFN(AFN);
    frame->SetMute(DuckRelayActive());
    frame->SetSlideTime(AFadeTime);
    frame->SetStreamType(AStreamType);
    frame->Init();
    // 6. The caption and the file title go in as they are: no formatting runs over them.
    QString line = QStringLiteral("[A] ") + ACaption + QLatin1Char(' ') + ExtractFileTitle(AFN);
    if (IsM3UPlaylist(AFN))
        line += QStringLiteral(" - ") + QString::number(frame->Playlist()->Count()) + QStringLiteral(" tracks");
    LogEvent(line, rtScheduler);
    // 7.
    if (AIdx != -1) {
        TPlaylist* pl = MainPlayback() ? MainPlayback()->CurrentPlaylist() : nullptr;
        frame->SetMainPlCurrentTrack(pl ? pl->CurrentTrack() : nullptr);
        // An event with MaxTimeWaitOn is left unstarted here, though its frame and its entry in
        // the list already exist.
        if (!AEvent || !AEvent->MaxTimeWaitOn)
            frame->StartPlayback();
    } else {
        frame->StartPlayback();
    }
    // 8.
    UpdateOverlayTabs();
    // Counted after the update, which may have deleted other pages. The tab index is capped on its
    // own because the strip can hold fewer tabs: with 3 pages and 2 tabs, page 2 and tab 1 are
    // chosen.
    const int last = FPageControl->PageCount() - 1;
    FPageControl->SetActivePageIndex(last);
    FTabControl->SetTabIndex(std::min(last, FTabControl->TabCount() - 1));
    return frame;
}

// --- The duck list ------------------------------------------------------------------------

TOverlayItem* TOverlayManager::AddToList(int APlaylistVol, bool APlaylistPause, TOverlayPlaybackFr* AFrame)
{
    auto item = std::make_unique<TOverlayItem>();
    item->Frame = AFrame;
    item->PlaylistVol = APlaylistVol;
    item->PlaylistPause = APlaylistPause;
    // The list owns the item, and its address stays the same while the vector grows or other items
    // go. The pointer handed out is good until DelFromList or CloseAll removes the item.
    FWinList.push_back(std::move(item));
    return FWinList.back().get();
}

// The item is searched by address and not read before it is found, so a pointer whose item has
// already gone is ignored. Without AUpdateTabs the frame's page stays until the next update.
void TOverlayManager::DelFromList(TOverlayItem* AItem, bool AUpdateTabs)
{
    if (!AItem)
        return;
    const auto it = std::find_if(FWinList.begin(), FWinList.end(), [AItem](const auto& p) { return p.get() == AItem; });
    if (it == FWinList.end())
        return;
    FWinList.erase(it);
    if (AUpdateTabs)
        UpdateOverlayTabs();
}

// The lowest request wins: 40 and 70 give 40, and leaving out the frame that asked for 40 gives
// 70. An empty list gives 100, which is also the upper limit.
int TOverlayManager::GetPlaylistVolume(const TOverlayPlaybackFr* AExclude) const
{
    int vol = 100;
    for (const auto& item : FWinList)
        if (!AExclude || item->Frame != AExclude)
            vol = std::min(vol, item->PlaylistVol);
    return vol;
}

bool TOverlayManager::GetPlaylistPause(const TOverlayPlaybackFr* AExclude) const
{
    return std::any_of(FWinList.begin(), FWinList.end(), [AExclude](const auto& item) {
        return (!AExclude || item->Frame != AExclude) && item->PlaylistPause;
    });
}

// An overlay counts from the moment it is listed under its file name, even when it still waits to
// start.
bool TOverlayManager::CheckIsPlaying(const QString& AFN) const
{
    return std::any_of(FWinList.begin(), FWinList.end(), [&AFN](const auto& item) {
        return item->Frame && item->Frame->FN().compare(AFN, Qt::CaseInsensitive) == 0;
    });
}

void TOverlayManager::CloseAll()
{
    // Runs backwards so that an erase doesn't shift the entries still to be visited.
    for (auto i = FWinList.size(); i-- > 0;) {
        TOverlayItem* item = FWinList[i].get();
        if (item->IsRelay)
            continue;
        // The frame's pointer is cleared before the item is freed, so its destructor finds no dead
        // entry.
        if (item->Frame)
            item->Frame->SetRefOverlay(nullptr);
        FWinList.erase(FWinList.begin() + std::ptrdiff_t(i));
    }
    UpdateOverlayTabs();
}

void TOverlayManager::CloseByDtmf(const QString& ADtmf)
{
    for (const auto& item : FWinList) {
        if (!item->Frame || item->IsRelay || item->WMCloseSent)
            continue;
        if (item->Frame->DtmfOut().compare(ADtmf, Qt::CaseInsensitive) != 0)
            continue;
        item->WMCloseSent = true;
        // The close is posted instead of done here, because removing an entry would change
        // FWinList under this loop. WMCloseSent keeps a repeated tone from posting again
        // meanwhile.
        PostMessage(item->Frame->Handle(), WM_SV_CLOSEOVERLAY);
        LogEvent(QStringLiteral("Event stopped by DTMF [%1]").arg(ADtmf), rtScheduler);
    }
}

TOverlayItem* TOverlayManager::ItemOf(const TOverlayPlaybackFr* AFrame) const
{
    for (const auto& item : FWinList)
        if (item->Frame == AFrame)
            return item.get();
    return nullptr;
}

// --- Tabs ------------------------------------------------------------------------------------

void TOverlayManager::UpdateOverlayTabs()
{
    int active = FPageControl->ActivePageIndex();
    bool deleted = false;
    // From the last page down, so a deletion doesn't move the pages still to be checked.
    for (int i = FPageControl->PageCount() - 1; i >= 1; --i) {
        auto* frame = dynamic_cast<TOverlayPlaybackFr*>(FPageControl->PageFirstChild(i));
        if (!frame)
            continue;
        if (ItemOf(frame)) {
            frame->SetMute(DuckRelayActive());
            continue;
        }
        FPageControl->DeletePage(i);
        if (i < FTabControl->TabCount())
            FTabControl->DeleteTab(i);
        // Keeps the same page in front. With page 3 active, deleting 4 changes nothing and
        // deleting 2 makes it page 2. When the active page itself goes, page 0 is shown.
        if (i == active)
            active = 0;
        else if (i < active)
            --active;
        deleted = true;
    }
    if (deleted) {
        FPageControl->SetActivePageIndex(active);
        FTabControl->SetTabIndex(active);
        FTabControl->Repaint();
    }
}

void TOverlayManager::DelayedUpdateOverlayTabs()
{
    FUpdateTimer->start();
}

// --- The Jingles mixer -------------------------------------------------------------------------

QString TOverlayManager::JinglesSignature() const
{
    // Joins the output's settings into one text, so a single comparison in JinglesMixer notices a
    // change in any of them.
    const TSystemIni* ini = SystemIni();
    if (!ini || ini->GetOutputDevice()->Count() <= orJingles)
        return QString();
    const TOutputDevice* d = ini->GetOutputDevice()->GetItem(orJingles);
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(d->DeviceID)
        .arg(d->Method)
        .arg(d->SampleFreq)
        .arg(d->BufSize)
        .arg(int(d->DevType))
        .arg(d->Speakers);
}

TPlayback* TOverlayManager::MainPlayback() const
{
    return FMainPlayback ? FMainPlayback : MainPlaybackController();
}

TSndHandle TOverlayManager::JinglesMixer()
{
    const QString signature = JinglesSignature();
    if (FJinglesMixer && signature != FJinglesSignature) {
        // While this holds, the stored signature stays the old one, so each later call checks
        // again until the last overlay has left the old mixer.
        const bool inUse = std::any_of(FWinList.begin(), FWinList.end(), [this](const auto& item) {
            return item->Frame && item->Frame->PlaybackMixer() == FJinglesMixer;
        });
        // Overlays still playing into the old mixer keep it until they end.
        if (inUse)
            return FJinglesMixer;
        SndChannelFree(FJinglesMixer);
        FJinglesMixer = 0;
    }
    OpenRegularOutput(FJinglesMixer, 0, orJingles);
    FJinglesSignature = signature;
    return FJinglesMixer;
}
