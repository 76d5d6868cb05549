// Profiles and the resume point with large playlists, each against the playlist
// writer and reader alone in the same run:
//  - save and load of a profile with three tabs of 10,000 items (with ".state"),
//    against writing and reading the same three playlists; goal: within 1.2x;
//  - a resume write with an unchanged 50,000-item playlist, against a full save of
//    that playlist; goal: under 1/20.
// Run on demand: bench_profile [items per tab] [rounds].
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils_m3u.h"
#include "mainwindow/dm_player_resume.h"
#include "mainwindow/plmain_profile.h"
#include "playout/audio_playback_playlist.h"
#include "playout/fr_playlisttree.h"
#include "playout/sv_utils_m3u_save.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

void Fill(TPlaylist* APl, int ACount, int ATab)
{
    APl->BeginUpdate();
    for (int i = 0; i < ACount; ++i) {
        auto item = std::make_unique<TPlaylistItem>();
        item->FN = QStringLiteral("/music/Artist %1/Album %2/%3 - Track %4.mp3").arg(i % 300).arg(ATab).arg(i % 97).arg(i);
        item->T.Artist = QStringLiteral("Artist %1").arg(i % 300);
        item->T.Title = QStringLiteral("Track %1").arg(i);
        item->T.Duration = 180000 + i % 60000;
        item->TrackTitle = item->T.Artist + QStringLiteral(" - ") + item->T.Title;
        item->Played = i % 3 == 0;
        APl->AddItem(std::move(item));
    }
    APl->EndUpdate();
}

// A main window of three playlist tabs and nothing else.
class TBenchWindow : public IProfileWindow
{
public:
    std::vector<std::unique_ptr<TPlaylistTreeFr>> Frames;
    HWND MainWindowHandle() override { return 0; }
    void UpdateStatusBar() override {}
    void ResetPlaylists() override {}
    TProfileWindowState WindowState() override
    {
        TProfileWindowState s;
        s.Bounds = QRect(0, 0, 1200, 800);
        s.LeftPanelWidth = 300;
        s.ControlPanelHeight = 400;
        return s;
    }
    void SaveFontsAndColumns(TProfileStd&) override {}
    void SaveZoneWindowPosition() override {}
    void SaveZones(TProfileStd&) override {}
    void RebuildPlaylistTabs() override {}
    void BuildZoneTabs() override {}
    int ZoneTabCount(int) override { return 0; }
    void SelectZoneTab(int, int) override {}
    int PlaylistTabCount() override { return int(Frames.size()); }
    TPlaylistFrameBase* PlaylistTabFrame(int i) override { return Frames[i].get(); }
    void SetTabStartTimer(int, bool) override {}
    void ClearTabFileName(int) override {}
    void ApplyNotes(const TProfileStd&, const QString&) override {}
    void SetGain(int) override {}
    void ApplyMenuChecks(const TProfileMenuChecks&) override {}
    void ApplySchedulerPane(const QStringList&, bool, bool) override {}
    void SetLevelMeter(bool, bool) override {}
    void SetAutoSaveChecked(bool) override {}
    void SetVolume(int) override {}
    void SetInformationVisible(bool) override {}
    void ApplyModeButtons(const bool[4]) override {}
    bool BreakButtonDown() override { return false; }
    void SetSyncManualWithBreakChecked(bool) override {}
    void ApplyLayout(const TProfileStd&) override {}
    bool IsMaximized() override { return false; }
    void SetNormalBounds(const QRect&) override {}
    void Maximize() override {}
    void SetPanelSizes(int, int, int) override {}
    void RestoreWindowPosition() override {}
    void SetNowPlayingView(int) override {}
    void LoadNotepads() override {}
    void AfterProfileLoaded(TProfileStd&) override {}
    void SyncPlaylistQueueMode() override {}
    void SetProfileMenus(const QStringList&) override {}
    void Repaint() override {}
    bool InputProfileName(QString&) override { return false; }
    void SetWindowEnabled(bool) override {}
};

class TBenchPlayer : public IResumeTarget
{
public:
    TPlaylistTreeFr Frame;
    TPlaylist* CurrentPlaylist() override { return Frame.Playlist(); }
    void DoPlay() override {}
    void Play() override {}
    void SetPlaybackPos(int64_t) override {}
    int64_t PlaybackPos() override { return 61234; }
    int CurrentPlaylistTabIndex() override { return 0; }
    TPlaylistFrameBase* CurrentPlaylistFrame() override { return &Frame; }
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int items = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    QTemporaryDir tmp;
    const QString data = tmp.path() + "/";
    QDir().mkpath(data + "Profile");
    QDir().mkpath(data + "Presets/Schedule");
    SetDataFolder(data);
    SetProgramFolder(data);
    InitSmallIniPaths();
    auto* system = new TSystemIni;
    SetSystemIni(system);
    SetPlayerIni(new TPlayerIni);
    CreateMainLog();

    // --- Profile save and load against the three playlists alone -----------------------
    TBenchWindow win;
    for (int t = 0; t < 3; ++t)
        win.Frames.push_back(std::make_unique<TPlaylistTreeFr>());
    TProfileController profiles(&win);
    profiles.LoadProfile(QString());
    MainProfile()->PlaylistTabs->Add(); // a third playlist tab
    const QString prf = data + "Profile/Bench.prf";
    std::vector<double> prof, m3u;
    for (int r = 0; r < rounds; ++r) {
        for (int t = 0; t < 3; ++t) {
            win.Frames[t]->Playlist()->ClearPlaylist();
            Fill(win.Frames[t]->Playlist(), items, t);
        }
        // The playlists alone: written with their state, read back into the same frames.
        QElapsedTimer timer;
        timer.start();
        for (int t = 0; t < 3; ++t)
            SavePlaylistM3U(*win.Frames[t]->Playlist(), data + QStringLiteral("alone_%1.m3u").arg(t),
                            spSaveState | spForceUTF8);
        SetPlaylistLoadUTF8();
        for (int t = 0; t < 3; ++t)
            win.Frames[t]->LoadFromPlaylist(data + QStringLiteral("alone_%1.m3u").arg(t), 0, false, false, false);
        ResetPlaylistLoadUTF8();
        m3u.push_back(timer.nsecsElapsed() / 1e6);

        timer.start();
        profiles.SaveProfile(prf, {}, true);
        profiles.LoadProfile(prf);
        prof.push_back(timer.nsecsElapsed() / 1e6);
        if (win.Frames[2]->Playlist()->Count() != items) {
            std::fprintf(stderr, "profile load lost items: %d of %d\n", win.Frames[2]->Playlist()->Count(), items);
            return 1;
        }
    }
    const double profMs = Median(prof), m3uMs = Median(m3u);
    std::printf("profile save+load, 3 x %d items: %.1f ms; the playlists alone: %.1f ms; ratio %.2f (goal <= 1.2)\n",
                items, profMs, m3uMs, profMs / m3uMs);

    // --- A resume write with an unchanged 50,000-item playlist ----------------------------
    system->IsWatchdog = true;
    SetCurrentProfileFileName(prf);
    TBenchPlayer player;
    Fill(player.Frame.Playlist(), 50000, 9);
    player.Frame.Playlist()->SetCurrentTrack(player.Frame.Playlist()->GetPlaylistItem(25000));
    TResumePointWriter writer(&player);
    writer.SetPlaylistResumePoint(false); // the first write saves the playlist
    writer.Flush();
    std::vector<double> resume, flush, full;
    for (int r = 0; r < rounds * 4; ++r) {
        QElapsedTimer timer;
        timer.start();
        writer.SetPlaylistResumePoint(false);
        resume.push_back(timer.nsecsElapsed() / 1e6);
        timer.start();
        writer.Flush(); // the file and its backup, on the writer's thread: not the main thread's time
        flush.push_back(timer.nsecsElapsed() / 1e6);
        timer.start();
        SavePlaylistM3U(*player.Frame.Playlist(), data + "full.m3u", spSaveState | spForceUTF8);
        full.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double resumeMs = Median(resume), fullMs = Median(full);
    std::printf("resume write, unchanged 50000 items: %.2f ms; a full save: %.1f ms; ratio 1/%.0f (goal under 1/20)\n",
                resumeMs, fullMs, fullMs / std::max(resumeMs, 1e-3));
    std::printf("  the resume file and its backup on the writer's thread, flushed to disk: %.1f ms\n", Median(flush));

    FreeMainLog();
    DoneSchedulerModule();
    SetPlayerIni(nullptr);
    SetSystemIni(nullptr);
    const bool ok = profMs / m3uMs <= 1.2 && resumeMs * 20 < fullMs;
    return ok ? 0 : 2;
}
