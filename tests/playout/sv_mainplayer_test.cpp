/*
 * Drives TPlaybackControl on a real TPlayback over a decode-only mixer, with small recording
 * doubles for the pages, the playlist frames and the services it reports to. A test fills a
 * frame's playlist, calls the control or raises a frame callback, and then reads the statistics
 * text, the recorded events, the program log or the player state. Time for the statistics comes
 * from a member that the tests push forward, so throttling does not depend on real time. The
 * fixture installs process-wide settings, profile and log, and takes them down in a fixed order. A
 * derived fixture repeats tab checks over a real TQVPageControl2.
 */
#include "playout/sv_mainplayer.h"

#include "audio/audio_playback.h"
#include "controls/qvpagecontrol.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_services.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_titles.h"
#include "library/tagedit.h"
#include "library/tagger.h"
#include "platform/sound/sound.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_librarylink.h"
#include "support/test_report.h"
#include "support/test_services.h"
#include "support/test_tags.h"
#include "support/test_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <optional>

#include <algorithm>

namespace {

// Makes a 32-bit float WAV tone. A failed ffmpeg run marks the test as failed but still returns
// the path, so the caller goes on and may fail again on the absent file.
QString MakeA440(const QString& dir, const QString& name, double seconds)
{
    const QString path = dir + "/" + name;
    QString error;
    EXPECT_TRUE(
        TestUtil::Ffmpeg({"-f", "lavfi", "-i", QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
                          "-c:a", "pcm_f32le", path},
                         &error))
        << error.toStdString();
    return path;
}

// Builds an item by hand as if its track info had been read, so no tag reading is needed for sums
// and titles. With both cue points at -1 the lengths in these tests come from the duration alone.
// Ownership moves to the playlist; the returned pointer is borrowed.
TPlaylistItem* AddPlayerItem(TPlaylist& pl, const QString& fn, int64_t durationMs, bool loaded = true)
{
    auto item = std::make_unique<TPlaylistItem>();
    item->FN = fn;
    item->T.Filename = fn;
    item->T.Duration = durationMs;
    item->T.CueIn = item->T.CueOut = -1;
    item->InfoLoaded = loaded;
    item->TrackTitle = QFileInfo(fn).completeBaseName();
    if (IsCommentItem(fn))
        item->Kind = ikComment;
    return pl.AddItem(std::move(item));
}

// A playlist view as far as the control sees it: a playlist, a focus and a selection.
// A widget, so it can also sit in a real page container's page.
class TStandInFrame : public QWidget, public TPlaylistFrameBase
{
public:
    // The interface asks for a mutable playlist from a const method, hence the cast. The frames
    // themselves are created non-const, so writing through the pointer is defined.
    TPlaylist* Playlist() const override { return const_cast<TPlaylist*>(&Pl); }
    int32_t FocusedNode() const override { return Focused; }
    int32_t SelectedCount() const override { return int32_t(Selected.size()); }
    // Visits rows in the order they were selected, not sorted: {3, 0} gives row 3 first. A false
    // from AProc ends the walk, which lets a caller limit how many rows it takes.
    void ForEachSelected(const std::function<bool(int32_t)>& AProc) const override
    {
        for (int32_t n : Selected)
            if (!AProc(n))
                return;
    }
    void ClearSelection() override { Selected.clear(); }
    // Appends without looking for duplicates, so a row selected twice would be listed twice and
    // fail the exact comparisons in the stop tests.
    void SelectNode(int32_t ANode) override { Selected.append(ANode); }
    void FocusNode(int32_t ANode) override { Focused = ANode; }
    void ScrollIntoView(int32_t ANode, bool) override { Scrolled = ANode; }
    // Makes the first selected playable row the current track, but only when the player's current
    // playlist is this one. With no such row the current track stays as it was.
    void SetCurrentTrack() override
    {
        if (!Pl.Playback() || Pl.Playback()->CurrentPlaylist() != &Pl)
            return;
        for (int32_t n : Selected)
            if (NodeItem(n) && NodeItem(n)->Playable()) {
                Pl.SetCurrentTrack(NodeItem(n));
                return;
            }
    }
    void ClickPrelisten() override { ++Prelistens; }
    void ClickCuebench() override { ++Cuebenches; }
    // Replaces the playlist's content with the tracks of a list file. Only a negative result
    // counts as failure, so a list that yields no tracks still returns true.
    bool LoadFromPlaylist(const QString& AFN, int, bool, bool AShuffle, bool) override
    {
        Pl.ClearPlaylist();
        TPlaylistAddParams params;
        params.Shuffle = AShuffle;
        return Pl.InsertTracks(AFN, params) >= 0;
    }

    TPlaylist Pl;
    int32_t Focused = -1;
    QList<int32_t> Selected;
    int32_t Scrolled = -1;
    int Prelistens = 0, Cuebenches = 0;
};

// Pages as a bare list of objects. An index out of range gives a null child, while the active
// index is stored unchecked, so a test can set whatever it needs.
class TStandInPages : public TPlaylistPageContainer
{
public:
    int PageCount() const override { return int(Pages.size()); }
    int ActivePageIndex() const override { return Active; }
    void SetActivePageIndex(int AIndex) override { Active = AIndex; }
    QObject* PageFirstChild(int AIndex) const override
    {
        return AIndex >= 0 && AIndex < Pages.size() ? Pages[AIndex] : nullptr;
    }
    QList<QObject*> Pages;
    int Active = 0;
};

// Keeps notifications in the order they were sent. Its track XML is a null string, which is why
// the tests that read the report file uninstall it first.
class TRecordingRemote : public TRemoteServices
{
public:
    void SendNotification(const QString& AText, TNotificationKind AKind) override { Sent.append({AText, AKind}); }
    QString FormatTrackXml(const TPlaylistEntry&, bool) override { return QString(); }
    QList<QPair<QString, TNotificationKind>> Sent;
};

// Counts what the control asks of the main window.
class TCountingMainWindow : public TNoMainWindow
{
public:
    // Counts only the calls that ask for an empty resume point; calls with false leave the counter
    // alone.
    void SetPlaylistResumePoint(bool AEmpty) override { ResumeEmpty += AEmpty ? 1 : 0; }
    void SendTrackArtwork() override { ++Artwork; }
    void AddTrackToPlayedHistory() override { ++History; }
    void PublishCurrentTrack() override { ++Published; }
    int ResumeEmpty = 0, Artwork = 0, History = 0, Published = 0;
};

// Sets up a player, four tabs and a control bound to them, and records what the control reports
// through its callbacks. Tests change options through Player, Profile and DefaultRule after
// set-up.
class PlayerControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetDataFolder(Dir.path());
        Player = new TPlayerIni;
        SetPlayerIni(Player);
        SetSystemIni(new TSystemIni);
        SetMainProfile(&Profile);
        Profile.GetFileTypes()->Clear();
        Profile.GetPlaylistTabs()->Clear();
        Profile.GetFileTypes()->Add();               // 0: unused
        DefaultRule = Profile.GetFileTypes()->Add(); // 1: the default rule
        CreateMainLog();
        Report.emplace();
        TestUtil::StartApeTagging(Dir.path());
        InstallServices<TRemoteServices>(&Remote);

        Mixer = SndMixerCreate(kRate, 1, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
        // A failed assertion here skips the rest of SetUp and the test body, but TearDown still
        // runs; it then finds P and C null and Frames empty.
        ASSERT_NE(Mixer, 0u);
        P = std::make_unique<TPlayback>(Mixer, nullptr, [] { return 46000.5; });
        // Tabs: 0 and 1 playlists, 2 a non-playable playlist, 3 a notepad.
        for (int type : {0, 0, 0, 7}) {
            TPlaylistTab* tab = Profile.GetPlaylistTabs()->Add();
            tab->TabType = type;
            Frames.push_back(std::make_unique<TStandInFrame>());
            // The playlist is tied to the player before the control sees the frame. TearDown has
            // to undo this by hand, because the player is destroyed before the frames.
            Frames.back()->Pl.SetPlayback(P.get());
            Pages.Pages.append(Frames.back().get());
        }
        Profile.GetPlaylistTabs()->GetItem(2)->NonPlayable = true;

        C = std::make_unique<TPlaybackControl>();
        // The control reads its time through this function, so a test decides by moving Clock
        // whether a statistics step is throttled.
        C->Now = [this] { return Clock; };
        C->SetPageControl(&Pages);
        C->SetMainPlayback(P.get());
        C->OnStatsUpdate = [this](const QString& s) { Stats = s; };
        C->OnPlaybackEvent = [this](TPlaybackControl*, TPlaybackNotifyType t) { Events.push_back(t); };
        C->OnCurPlaylistChange = [this](int32_t i) { CurChanges.push_back(i); };
        // Comes after the pages, the player and the callbacks are set, so the frames are bound to
        // a control that is fully wired.
        for (auto& f : Frames)
            C->InitPage(f.get());
    }
    void TearDown() override
    {
        // A test that ends early on an ASSERT leaves its own main window installed, and that
        // object was a local which no longer exists. It is removed before anything below can call
        // it. The loader factory is likewise cleared here, since the test that sets it does not do
        // so.
        InstallServices<TMainWindowServices>(nullptr);
        SetPlaylistInfoLoaderFactory(nullptr);
        // The control goes first, as it works on the player and the frames, and then the player,
        // while the playlists still exist. Each playlist drops its pointer to the destroyed player
        // before its own destructor runs, and the mixer is freed once the player built on it is
        // gone.
        C.reset();
        P.reset();
        for (auto& f : Frames)
            f->Pl.SetPlayback(nullptr);
        Frames.clear();
        SndChannelFree(Mixer);
        InstallServices<TRemoteServices>(nullptr);
        FreeTagLoader();
        FinalizeTagEdit();
        Report.reset();
        FreeMainLog();
        SetMainProfile(nullptr);
        SetSystemIni(nullptr);
        SetPlayerIni(nullptr);
    }

    // Runs the next statistics step, its throttle having passed.
    QString Step(int64_t advanceMs = 250)
    {
        // The default of 250 ms is enough to pass the throttle, while 10 ms is not. When the
        // control sends no new line, the result is the last one it sent, so an unchanged text can
        // also mean that nothing was computed.
        Clock += advanceMs;
        C->UpdatePlaylistStats();
        return Stats;
    }
    bool Has(TPlaybackNotifyType t) const { return std::find(Events.begin(), Events.end(), t) != Events.end(); }
    QStringList LogEvents() const
    {
        QStringList out;
        for (const TMainLogEntry& e : MainLog()->List())
            out << e.Event;
        return out;
    }
    TStandInFrame& F(int i) { return *Frames[size_t(i)]; }

    QTemporaryDir Dir;
    TPlayerIni* Player = nullptr;
    TProfileStd Profile;
    TPlFileType* DefaultRule = nullptr;
    std::optional<TReportToMainLog> Report;
    TRecordingRemote Remote;
    uint32_t Mixer = 0;
    std::unique_ptr<TPlayback> P;
    std::vector<std::unique_ptr<TStandInFrame>> Frames;
    TStandInPages Pages;
    std::unique_ptr<TPlaybackControl> C;
    int64_t Clock = 1000000;
    QString Stats;
    std::vector<TPlaybackNotifyType> Events;
    std::vector<int32_t> CurChanges;
};

// --- Statistics line -------------------------------------------------------------------------

TEST_F(PlayerControlTest, TotalOf2000ItemsIsSummedInThreeBatchesEachDurationOnce)
{
    // Items 0, 750 and 1500 last 8 s and the others 1 s, so the sum is 1997 + 3 x 8 = 2021 s, or
    // 33:41. An item counted twice where two batches meet would add 8 s, and a skipped one would
    // take 8 s away.
    TPlaylist& pl = F(0).Pl;
    for (int i = 0; i < 2000; ++i)
        AddPlayerItem(pl, QString("/m/%1.mp3").arg(i), 1000 + (i == 0 || i == 750 || i == 1500 ? 7000 : 0));
    pl.InfoLoadTrackUpdated(-1); // loaded
    // Drops what was summed so far, so that the steps below are counted from the first batch.
    C->ResetStatsData();

    EXPECT_EQ(Step(), "Tracks: 2000 [...]");
    EXPECT_EQ(Step(10), "Tracks: 2000 [...]") << "throttled: the line stays, nothing is summed";
    EXPECT_EQ(Step(), "Tracks: 2000 [...]");
    // 2000 s plus 3 x 7 s: the items on which the batches meet are counted once, item 0 included.
    EXPECT_EQ(Step(), "Tracks: 2000 [33:41]");
    EXPECT_EQ(pl.InfoLoadState(), lsDone);
    EXPECT_EQ(Step(), "Tracks: 2000 [33:41]") << "once done, the line is kept";
}

// A loader that never reports: the test reports for it.
class TIdleLoader : public TPlaylistInfoLoader
{
public:
    // Does nothing on start, so the playlist stays in the loading state until the test reports
    // progress or stops it.
    void Start() override {}
    // The factory creates the loader with new and keeps no pointer; the object ends its own life
    // here and must not be used afterwards.
    void StopAndRelease() override { delete this; }
};

TEST_F(PlayerControlTest, WhileLoadingTheLineShowsTheShareLoadedRoundedHalfToEven)
{
    // Must be set before LoadTrackInfo asks for a loader. Loading does not begin within that call,
    // so the test runs the event loop until the state changes.
    SetPlaylistInfoLoaderFactory([](TPlaylist*, TTrackListBase*) { return new TIdleLoader; });
    TPlaylist& pl = F(0).Pl;
    for (int i = 0; i < 8; ++i)
        AddPlayerItem(pl, QString("/m/%1.mp3").arg(i), 1000, false);
    pl.LoadTrackInfo();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return pl.InfoLoadState() == lsLoading; }));
    EXPECT_EQ(Step(), "Tracks: 8 [...0%]");
    // The reported index is divided by the 8 items: 1/8 is 12.5 and gives 12, 3/8 is 37.5 and
    // gives 38, 7/8 is 87.5 and gives 88. Rounding halves up would show 13 in the first case.
    const std::pair<int, const char*> cases[] = {{1, "12"}, {3, "38"}, {7, "88"}};
    for (const auto& [idx, pct] : cases) {
        pl.InfoLoadTrackUpdated(idx);
        EXPECT_EQ(Step(), QString("Tracks: 8 [...%1%]").arg(pct)) << idx;
    }
    // The idle loader never finishes by itself; stopping makes the playlist let go of it while
    // both still exist.
    pl.StopInfoLoad();
}

TEST_F(PlayerControlTest, UnknownDurationsAndUnloadedItemsMarkTheTotal)
{
    TPlaylist& pl = F(0).Pl;
    // The known lengths of 60 s and 30 s make 01:30; the middle item adds no time, only the plus
    // sign. Being unloaded as well, it also keeps the state at lsNeedUpdate after the sum is done.
    AddPlayerItem(pl, "/m/a.mp3", 60000);
    TPlaylistItem* b = AddPlayerItem(pl, "/m/b.mp3", 0, false);
    b->T.CueIn = 5000; // an end before the start: not determined
    AddPlayerItem(pl, "/m/c.mp3", 30000);
    pl.SetInfoLoadStateNeedUpdate(); // state was done: the view asks for an update
    ASSERT_EQ(pl.InfoLoadState(), lsNeedUpdate);
    EXPECT_EQ(Step(), "Tracks: 3 [01:30+]");
    EXPECT_EQ(pl.InfoLoadState(), lsNeedUpdate) << "an item was not loaded yet";
    // The selection's sum leaves the unknown length out too.
    F(0).Selected = {0, 1};
    EXPECT_EQ(Step(), "Tracks: 3 [01:30+]  |  2 [01:00+]");
}

TEST_F(PlayerControlTest, SelectionSumsMixedDurationsButNotTheLastItem)
{
    // A rule with a 2.5 s mix shortens a 10 s track to 7.5 s, because the next track starts over
    // its end. The last item has no follower and keeps its full 10 s.
    DefaultRule->IsMix = true;
    DefaultRule->Mix = 2.5f;
    TPlaylist& pl = F(0).Pl;
    for (int i = 0; i < 4; ++i)
        AddPlayerItem(pl, QString("/m/%1.mp3").arg(i), 10000);
    pl.InfoLoadTrackUpdated(-1);
    C->ResetStatsData();
    // Row 3 is whole and row 0 is mixed: 10 + 7.5 = 17.5 s, shown as 00:17, so the fraction is cut
    // off and not rounded. The order of the selected rows has no influence.
    F(0).Selected = {3, 0};
    // Three mixed items and the last one whole: 3 x 7.5 s + 10 s.
    EXPECT_EQ(Step(), "Tracks: 4 [00:32]  |  2 [00:17]");
    // With a single row selected, the line carries no selection part.
    F(0).Selected = {1};
    EXPECT_EQ(Step(), "Tracks: 4 [00:32]");

    // The profile keeps short tracks unmixed.
    Profile.DoNotCrossfadeShortTracks = true;
    // The limit is in seconds while durations are in milliseconds: 10000 ms is below 11 s, so the
    // track counts as short and loses nothing.
    Profile.ShortTrackDuration = 11;
    EXPECT_EQ(C->GetItemDuration(pl.GetPlaylistItem(0), true), 10000);

    // A track no longer than its mix is played whole, whatever the profile says.
    Profile.DoNotCrossfadeShortTracks = false;
    // The mix now equals the length of the track; subtracting it would leave 0 ms.
    DefaultRule->Mix = 10;
    EXPECT_EQ(C->GetItemDuration(pl.GetPlaylistItem(0), true), 10000);
}

TEST_F(PlayerControlTest, SelectionWalkStopsAfter10001Rows)
{
    // With 1 s per row the sums are also row counts: 10002 s is 2:46:42, and the 10001 rows that
    // the walk takes give 2:46:41.
    TPlaylist& pl = F(0).Pl;
    for (int i = 0; i < 10002; ++i) {
        AddPlayerItem(pl, QString("/m/%1.mp3").arg(i), 1000);
        F(0).Selected.append(i);
    }
    pl.InfoLoadTrackUpdated(-1);
    C->ResetStatsData();
    // The list total needs the most steps here. Its batches meet at every 750th item, and 13 x 750
    // = 9750 falls short of 10002, so the fourteenth step completes it.
    for (int i = 0; i < 14; ++i)
        Step();
    // The line shows all selected rows, the sum only the first 10001, marked.
    EXPECT_EQ(Stats, "Tracks: 10002 [2:46:42]  |  10002 [2:46:41+]");
}

TEST_F(PlayerControlTest, ALargeSelectionIsSummedInSlicesAndAnOldSumShowsOnlyForItsRows)
{
    TPlaylist& pl = F(0).Pl;
    for (int i = 0; i < 2500; ++i)
        AddPlayerItem(pl, QString("/m/%1.mp3").arg(i), 1000);
    pl.InfoLoadTrackUpdated(-1);
    C->ResetStatsData();
    // Four steps finish the list total before any row is selected, so the steps that follow show
    // the progress of the selection walk alone.
    for (int i = 0; i < 4; ++i)
        Step();
    const std::string total = Stats.toStdString();
    ASSERT_EQ(total, "Tracks: 2500 [41:40]");
    const auto step = [&] { return Step().toStdString(); };
    for (int i = 0; i < 2500; ++i)
        F(0).Selected.append(i);
    const std::string line = total + "  |  2500 [41:40]";
    // A braced list is evaluated from left to right, so the three entries are three steps in
    // sequence. 2500 rows at a thousand a step need the third one to finish.
    const std::vector<std::string> steps = {step(), step(), step()};
    EXPECT_EQ(steps, std::vector<std::string>({total, total, line})) << "a thousand rows a step";
    // The next walk over the same rows keeps the sum shown meanwhile.
    EXPECT_EQ(step(), line);

    // Other rows: the old sum is not theirs. The event loop finishes the walk by itself.
    F(0).Selected.removeLast();
    EXPECT_EQ(step(), total);
    // Clock stands still in this loop, so the new line can come only from work the control has
    // queued itself. The deadline keeps a walk that never finishes from hanging the test.
    QElapsedTimer deadline;
    deadline.start();
    while (Stats.toStdString() == total && deadline.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(Stats.toStdString(), total + "  |  2499 [41:39]");

    // A change of the list midway starts the walk afresh over the list as it is now.
    F(0).Selected.append(2499);
    // Walks only the first thousand rows, which include row 10. Had the walk simply gone on after
    // the change, it would have kept that row's old 1 s and shown 41:40; started afresh it gives
    // 2499 + 61 = 2560 s, or 42:40.
    step();
    pl.GetPlaylistItem(10)->T.Duration = 61000; // in the slice walked already
    pl.Exchange(0, 1);                          // a change with the same rows selected
    for (int i = 0; i < 4; ++i)
        step();
    EXPECT_EQ(Stats.toStdString(), total + "  |  2500 [42:40]");
}

TEST_F(PlayerControlTest, SwitchingTabsStartsTheSumAfreshAndOtherTabsShowNoLine)
{
    for (int i = 0; i < 3; ++i)
        AddPlayerItem(F(0).Pl, QString("/m/a%1.mp3").arg(i), 60000);
    AddPlayerItem(F(1).Pl, "/m/b.mp3", 5000);
    F(0).Pl.InfoLoadTrackUpdated(-1);
    F(1).Pl.InfoLoadTrackUpdated(-1);
    EXPECT_EQ(Step(), "Tracks: 3 [03:00]");
    Pages.Active = 1;
    EXPECT_EQ(Step(), "Tracks: 1 [00:05]");
    // The page of the notepad tab holds a playlist frame here too, so the empty line has to come
    // from the tab's type in the profile and not from an absent frame.
    Pages.Active = 3;
    EXPECT_EQ(Step(), "");
}

// --- Tabs --------------------------------------------------------------------------------------

TEST_F(PlayerControlTest, OnlyPlayablePlaylistTabsBecomeCurrent)
{
    C->SetCurPlaylistIdx(1);
    EXPECT_EQ(P->CurrentPlaylist(), &F(1).Pl);
    EXPECT_EQ(C->CurPlaylistIdx(), 1);
    EXPECT_EQ(Profile.LastPlaylistTabIndex, 1);
    EXPECT_EQ(CurChanges, std::vector<int32_t>({1}));
    // One index for each ground of refusal: a tab marked non-playable, a notepad, one past the
    // last tab, and a negative number.
    for (int bad : {2, 3, 4, -1}) {
        C->SetCurPlaylistIdx(bad);
        EXPECT_EQ(C->CurPlaylistIdx(), 1) << bad;
    }
    EXPECT_EQ(CurChanges.size(), 1u) << "no event for a refused tab";
    Pages.Active = 3;
    EXPECT_EQ(C->PlaylistIdx(), -1);
    EXPECT_EQ(C->PlaylistFr(), nullptr);

    // A page whose first child is no playlist frame is an error, not a silent cast.
    QObject other;
    Pages.Pages[0] = &other;
    EXPECT_THROW(C->GetPlaylistFrByIdx(0), std::runtime_error);
}

TEST_F(PlayerControlTest, DoubleClickFunctions)
{
    AddPlayerItem(F(1).Pl, "/m/a.mp3", 1000);
    // The player's current playlist is on tab 1 while tab 0 is shown, so a double click on tab 0
    // falls in a playlist that is not the current one.
    C->SetCurPlaylistIdx(1);
    Pages.Active = 0;
    Profile.PlaylistDoubleClickFunction = 3; // another tab's tree: pre-listen
    // Calls the handler that InitPage bound to the frame, in place of a real click on the tree.
    F(0).OnTreeDblClick(&F(0));
    EXPECT_EQ(F(0).Prelistens, 1);
    Profile.PlaylistDoubleClickFunction = 4;
    F(0).OnTreeDblClick(&F(0));
    EXPECT_EQ(F(0).Cuebenches, 1);
    Pages.Active = 2; // non-playable: play does nothing
    Profile.PlaylistDoubleClickFunction = 1;
    F(2).OnTreeDblClick(&F(2));
    EXPECT_EQ(P->CurrentPlaylist(), &F(1).Pl);
    EXPECT_FALSE(Has(plnPlay));
}

// --- Commands and their notifications --------------------------------------------------------

TEST_F(PlayerControlTest, PlayPauseNextAndStopRaiseTheirEventsAndLog)
{
    // With both fades at zero, pause and stop take effect at once, and the state can be checked
    // right after the call.
    Profile.StopFadeDuration = 0;
    Player->PauseFadeOut = 0;
    TPlaylist& pl = F(0).Pl;
    AddPlayerItem(pl, FormatCommentItem("news"), 0);
    for (int i = 0; i < 3; ++i)
        AddPlayerItem(pl, MakeA440(Dir.path(), QString("t%1.wav").arg(i), 5), 5000);
    C->SetCurPlaylistIdx(0);

    F(0).Focused = 0; // a comment: nothing starts
    // plnPlay announces the command and is raised even though a comment cannot be played;
    // plnAfterPlay, checked further down, goes with a real start.
    C->DoPlay();
    EXPECT_TRUE(Has(plnPlay));
    EXPECT_EQ(P->PlaybackState(), psNone);

    Events.clear();
    F(0).Focused = 1;
    C->DoPlay();
    EXPECT_EQ(Events.front(), plnPlay);
    EXPECT_TRUE(Has(plnAfterPlay));
    ASSERT_EQ(P->PlaybackState(), psPlay);
    EXPECT_EQ(pl.CurrentTrackIndex(), 1);

    Events.clear();
    C->DoPause(-1);
    // The same call toggles: the first one pauses, the second resumes. Comparing the whole event
    // list also proves that no play or stop event slips in.
    EXPECT_EQ(Events, std::vector<TPlaybackNotifyType>({plnPause}));
    EXPECT_EQ(P->PlaybackState(), psPause);
    Events.clear();
    C->DoPause(-1);
    EXPECT_EQ(Events, std::vector<TPlaybackNotifyType>({plnUnpause}));
    EXPECT_EQ(P->PlaybackState(), psPlay);

    Events.clear();
    C->DoNextTrack();
    EXPECT_EQ(Events.front(), plnPlay);
    EXPECT_TRUE(Has(plnAfterPlay));
    EXPECT_EQ(pl.CurrentTrackIndex(), 2);

    // Stopped while playing: the selection moves to the row after the playing one.
    Events.clear();
    C->DoStop(msWhenPlaying, -1);
    EXPECT_TRUE(Has(plnStop));
    EXPECT_FALSE(Has(plnBreak));
    EXPECT_EQ(F(0).Selected, QList<int32_t>({3}));
    EXPECT_EQ(F(0).Focused, 3);
    // Stopped again: no second "Stop" line, and the selection stays.
    C->DoStop(msWhenPlaying, -1);
    EXPECT_EQ(F(0).Selected, QList<int32_t>({3}));

    const QStringList log = LogEvents();
    EXPECT_EQ(log.count("Pause"), 1);
    EXPECT_EQ(log.count("Unpause"), 1);
    EXPECT_EQ(log.count("Stop"), 1);
}

TEST_F(PlayerControlTest, StopAlwaysSelectsTheLastStartedIndexWhenThePlayingItemWasRemoved)
{
    TPlaylist& pl = F(0).Pl;
    for (int i = 0; i < 3; ++i)
        AddPlayerItem(pl, MakeA440(Dir.path(), QString("t%1.wav").arg(i), 3), 3000);
    C->SetCurPlaylistIdx(0);
    C->DoStartPlayback(1, 0);
    ASSERT_EQ(P->PlaybackState(), psPlay);
    // The playing item is gone, so the row can no longer be found through it. The control falls
    // back on the index it started, 1, where the former third item now sits.
    pl.DelTrack(1);
    C->DoStop(msAlways, 0);
    EXPECT_EQ(F(0).Selected, QList<int32_t>({1}));
}

// --- Program log line before play -----------------------------------------------------------------

TEST_F(PlayerControlTest, LogLineBeforePlayCarriesNumberFileAndReportRecord)
{
    Player->MakeReport = true;
    Player->StoreTrackInfoInReport = true;
    Player->ShowTrackNumberInReport = true;
    // Leaving the track out of the report does not drop the record; it shows as SKIPREPORT set to
    // True in the text checked below.
    DefaultRule->IncludeInReport = false;
    TPlaylist& pl = F(0).Pl;
    AddPlayerItem(pl, MakeA440(Dir.path(), "first.wav", 2), 2000);
    // The item is given no artist, so the report's ARTIST and TITLE have to come from the file
    // name, split at the dash.
    const QString song = MakeA440(Dir.path(), "The Band - Our Song.wav", 2);
    TPlaylistItem* item = AddPlayerItem(pl, song, 2000);
    InstallServices<TRemoteServices>(nullptr); // the report's own track element
    C->SetCurPlaylistIdx(0);
    C->DoStartPlayback(1, 0);

    const TMainLogEntry& e = MainLog()->List().last();
    ASSERT_FALSE(item->TrackTitle.isEmpty());
    // The number in brackets counts from one: the item at index 1 is shown as 2.
    EXPECT_EQ(e.Event, "[2]  " + item->TrackTitle);
    EXPECT_EQ(e.Kind, "") << "a played item";
    EXPECT_EQ(e.Filename, song);

    // The report file is not finished when the call that logs returns, so the test has to wait
    // before it opens the file.
    ASSERT_TRUE(MainLog()->WaitReportWritten(20000));
    QFile f(TMainLog::ReportFileName(AdjustedNow()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringDecoder d(QStringConverter::Utf16LE);
    // The file is UTF-16 little endian; the first two bytes are the byte order mark and are
    // skipped before decoding. Quotes inside the record are doubled, hence the doubled quotes in
    // the expected texts.
    const QString report = d.decode(f.readAll().mid(2));
    EXPECT_TRUE(report.contains("SKIPREPORT=\"\"True\"\"")) << report.toStdString();
    EXPECT_TRUE(report.contains("ARTIST=\"\"The Band\"\" TITLE=\"\"Our Song\"\"")) << report.toStdString();
    EXPECT_TRUE(report.contains("DURATION=\"\"00:02\"\"")) << report.toStdString();
}

TEST_F(PlayerControlTest, TheReportRecordOfASpecialEntryNamesNoArtist)
{
    // The entry's text is no artist: the record carries what the playlist shows as its title.
    Player->MakeReport = true;
    Player->StoreTrackInfoInReport = true;
    TPlaylist& pl = F(0).Pl;
    const QStringList entries = {"DTMF=12", "pause #1"};
    QStringList shown;
    for (const QString& fn : entries)
        AddPlayerItem(pl, fn, 1000);
    InstallServices<TRemoteServices>(nullptr);
    C->SetCurPlaylistIdx(0);
    for (int i = 0; i < 2; ++i) {
        C->DoStartPlayback(i, 0);
        // The title is taken after the start, so the report is compared with what the playlist
        // shows at that point and not with the text set when the item was added.
        shown << pl.GetPlaylistItem(i)->TrackTitle;
    }

    ASSERT_TRUE(MainLog()->WaitReportWritten(20000));
    QFile f(TMainLog::ReportFileName(AdjustedNow()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringDecoder d(QStringConverter::Utf16LE);
    const QString report = d.decode(f.readAll().mid(2));
    for (const QString& title : shown) {
        EXPECT_FALSE(title.isEmpty());
        EXPECT_TRUE(report.contains("ARTIST=\"\"\"\" TITLE=\"\"" + title + "\"\"")) << report.toStdString();
    }
}

TEST_F(PlayerControlTest, NowPlayingWaitsForTheNextTrackAndNextSongNamesIt)
{
    // A local object, so it has to be uninstalled before the test returns; TearDown covers an
    // early exit.
    TCountingMainWindow mw;
    InstallServices<TMainWindowServices>(&mw);
    TPlaylist& pl = F(0).Pl;
    AddPlayerItem(pl, MakeA440(Dir.path(), "a.wav", 3), 3000);
    TPlaylistItem* next = AddPlayerItem(pl, MakeA440(Dir.path(), "b.wav", 3), 3000);
    next->TrackTitle = "Coming Up";
    C->SetCurPlaylistIdx(0);
    C->DoStartPlayback(0, 0);
    // History is written at once, while publishing the current track is held back until the title
    // of the next one is known. The pending state is visible through NeedToSendCurrentTrackInfo,
    // and the event loop has to run to clear it.
    EXPECT_EQ(mw.History, 1);
    EXPECT_EQ(mw.Published, 0) << "the next track is not known yet";
    EXPECT_TRUE(C->NeedToSendCurrentTrackInfo());
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return mw.Published > 0; }));
    EXPECT_EQ(mw.Published, 1);
    EXPECT_EQ(mw.Artwork, 1);
    EXPECT_FALSE(C->NeedToSendCurrentTrackInfo());
    EXPECT_EQ(C->NextTrackTitle(), "Coming Up");
    // The macro gets an empty record and still gives the title, so it takes the name from the
    // control and not from its arguments.
    EXPECT_EQ(ExpandTitleMacros("next: %nextsong", TPlaylistEntry(), 0), "next: Coming Up");

    C->DoStop(msNone, 0);
    EXPECT_EQ(mw.ResumeEmpty, 1);
    InstallServices<TMainWindowServices>(nullptr);
}

// --- Silence actions ------------------------------------------------------------------------------

TEST_F(PlayerControlTest, SilenceActionsRestartOrSkip)
{
    // The cases run one after another on the same control, so each begins by putting the player
    // into its own starting state.
    TPlaylist& pl = F(0).Pl;
    for (int i = 0; i < 3; ++i)
        AddPlayerItem(pl, MakeA440(Dir.path(), QString("t%1.wav").arg(i), 5), 5000);
    C->SetCurPlaylistIdx(0);
    struct Case
    {
        // Action 1 moves on: from 0 to 1, and from the last track, 2, round to 0. When stopped, it
        // starts at 0. Action 2 goes back to the first track, from 1 to 0. Action 0 leaves track 1
        // playing.
        int action, playing, expected; // playing -1: stopped
    } cases[] = {{1, 0, 1}, {1, 2, 0}, {1, -1, 0}, {2, 1, 0}, {0, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "action " << c.action << " playing " << c.playing);
        if (c.playing >= 0)
            C->DoStartPlayback(c.playing, 0);
        else
            C->DoStop(msNone, 0);
        Profile.QAction = c.action;
        Remote.Sent.clear();
        C->OnSilence(nullptr);
        EXPECT_EQ(pl.CurrentTrackIndex(), c.expected);
        // The notification goes out once per silence whatever the action, including action 0,
        // which changes nothing in playback.
        ASSERT_EQ(Remote.Sent.size(), 1);
        EXPECT_EQ(Remote.Sent[0].first, QString("[silence detector]: action %1").arg(c.action));
        EXPECT_EQ(Remote.Sent[0].second, nkSilence);
    }
}

TEST_F(PlayerControlTest, SilenceOnAnEmptyPlaylistLoadsTheAuxListWhateverTheAction)
{
    const QString list = Dir.filePath("aux.m3u");
    QFile m3u(list);
    ASSERT_TRUE(m3u.open(QIODevice::WriteOnly));
    for (int i = 0; i < 3; ++i)
        m3u.write((MakeA440(Dir.path(), QString("aux%1.wav").arg(i), 5) + "\n").toUtf8());
    m3u.close();
    // Action 1 would go to the next track, but an empty playlist has none. The list file is loaded
    // in its place and its first track started.
    Profile.QAction = 1;
    Profile.QLoadAuxWhenEmpty = true;
    Profile.QList = list;
    C->SetCurPlaylistIdx(0);
    C->OnSilence(nullptr);
    EXPECT_EQ(F(0).Pl.Count(), 3);
    EXPECT_EQ(F(0).Pl.CurrentTrackIndex(), 0);
    EXPECT_EQ(P->PlaybackState(), psPlay);
    const QStringList log = LogEvents();
    EXPECT_TRUE(log.contains("[silence detector]: action 1"));
    const qsizetype loaded = log.indexOf("[silence detector]: loaded 3 tracks");
    // An index of -1 would make the access below invalid, so the test must stop here if the line
    // is absent.
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(MainLog()->List()[loaded].Kind, "system");
}

// --- Engine choice -----------------------------------------------------------------------------------

TEST_F(PlayerControlTest, SpecialEntriesGetTheirEnginesWhileTheControlLives)
{
    // Engine classes are compared by address alone, so these need only a name; their second member
    // stays null and no engine is ever created from them. They are static because the slots keep
    // pointers to them.
    static const TPlaybackEngineClassInfo teaser{"teaser", nullptr}, tts{"tts", nullptr}, line{"line", nullptr},
        timeAnn{"timeann", nullptr}, video{"video", nullptr};
    PlaybackEngineTeaserClass() = &teaser;
    PlaybackEngineTTSClass() = &tts;
    PlaybackEngineLineInClass() = &line;
    PlaybackEngineTimeAnnClass() = &timeAnn;
    PlaybackEngineVideoClass() = &video;
    TStreamManager* sm = P->StreamManager();
    // The engine that a plain audio file gets, taken as the reference for entries that no special
    // slot claims.
    const TPlaybackEngineClass file = sm->GetEngineClass("/m/a.mp3");

    struct Case
    {
        const char* entry;
        bool enableVideo;
        TPlaybackEngineClass expected;
    } cases[] = {
        {"TEASER=tts=not a tts", false, &teaser},
        {"tts=+0Hello", false, &tts},
        {"/data/LINE2.IN", false, &line},
        {"saytime=/voices/", false, &timeAnn},
        {"/v/clip.mp4", true, &video},
        {"/v/clip.mp4", false, file},
        {"/m/a.mp3", true, file},
    };
    // Entries built by the program's own formatter have to be recognised too, not only the
    // hand-written spelling in the table.
    const std::string lineEntry = FormatLineInputItem("/data/", 1, 30).toStdString();
    EXPECT_EQ(sm->GetEngineClass(QString::fromStdString(lineEntry)), &line) << lineEntry;
    for (const Case& c : cases) {
        SystemIni()->EnableVideo = c.enableVideo;
        EXPECT_EQ(sm->GetEngineClass(c.entry), c.expected) << c.entry;
    }
    PlaybackEngineTTSClass() = nullptr;
    EXPECT_EQ(sm->GetEngineClass("tts=+0Hello"), file) << "an engine not present keeps the default";

    // Destroys the control early while the stream manager lives on; the reset in TearDown then
    // finds nothing left to do.
    C.reset();
    PlaybackEngineTeaserClass() = nullptr;
    PlaybackEngineLineInClass() = nullptr;
    PlaybackEngineTimeAnnClass() = nullptr;
    PlaybackEngineVideoClass() = nullptr;
    // The slot is filled again on purpose: with an empty slot the default engine would be chosen
    // anyway, and the check would prove nothing about unbinding.
    PlaybackEngineTTSClass() = &tts;
    EXPECT_EQ(sm->GetEngineClass("tts=+0Hello"), file) << "the control unbinds itself";
    PlaybackEngineTTSClass() = nullptr;
    EXPECT_FALSE(F(0).OnTreeDblClick) << "frame bindings are cleared";
}

} // namespace

// --- Over the controls' page container ------------------------------------------------------

// The same tabs, each frame the first child of a TQVPageControl2 page in place of the stand-in.
class PlayerControlOverPages : public PlayerControlTest
{
protected:
    void SetUp() override
    {
        PlayerControlTest::SetUp();
        Container.resize(300, 200);
        // Each frame now has a Qt parent, though Frames still owns it. TearDown deletes the frames
        // first, and a deleted QObject removes itself from its parent, so the container, destroyed
        // later, does not delete them a second time.
        for (auto& f : Frames)
            f->setParent(Container.AddTab());
        Container.OnChange = [this](TQVPageControl2*) { ++Changes; };
        // OnChange is already set, so this selection counts as the first change; the test's own
        // switch to tab 1 then makes it 2.
        Container.SetPageIndex(0);
        C->SetPageControl(&Container);
    }
    TQVPageControl2 Container;
    int Changes = 0;
};

TEST_F(PlayerControlOverPages, TabsSwitchAndBecomeCurrentThroughTheContainer)
{
    for (int i = 0; i < 3; ++i)
        AddPlayerItem(F(0).Pl, QString("/m/a%1.mp3").arg(i), 60000);
    AddPlayerItem(F(1).Pl, "/m/b.mp3", 5000);
    F(0).Pl.InfoLoadTrackUpdated(-1);
    F(1).Pl.InfoLoadTrackUpdated(-1);
    EXPECT_EQ(Step(), "Tracks: 3 [03:00]");
    EXPECT_EQ(C->PlaylistFr(), &F(0));

    C->SetPlaylistIdx(1); // the control activates the page through the container
    EXPECT_EQ(Container.ActivePageIndex(), 1);
    // The container is never shown, so isVisible would be false for both pages. isVisibleTo asks
    // whether a page would be seen if the container were.
    EXPECT_TRUE(Container.GetPage(1)->isVisibleTo(&Container));
    EXPECT_FALSE(Container.GetPage(0)->isVisibleTo(&Container));
    EXPECT_EQ(Changes, 2);
    EXPECT_EQ(Step(), "Tracks: 1 [00:05]");

    C->SetCurPlaylistIdx(1);
    EXPECT_EQ(P->CurrentPlaylist(), &F(1).Pl);
    EXPECT_EQ(C->CurPlaylistIdx(), 1);
    int32_t index = -1;
    // Finds the frame that holds a given playlist and hands back its tab index through the second
    // argument, which starts at -1 so that a result left unset would show.
    EXPECT_EQ(C->GetPlaylistFrByPlaylist(&F(1).Pl, index), &F(1));
    EXPECT_EQ(index, 1);

    Container.SetPageIndex(3); // the notepad tab
    EXPECT_EQ(Step(), "");
    EXPECT_EQ(C->PlaylistFr(), nullptr);
    C->SetCurPlaylistIdx(2); // non-playable: refused
    EXPECT_EQ(C->CurPlaylistIdx(), 1);
}

TEST_F(PlayerControlOverPages, DeletingTheActivePageLeavesNoActiveTab)
{
    Container.SetPageIndex(3);
    // Takes the frame out of Frames, since the page's deletion would otherwise also delete a
    // widget that a unique_ptr owns. The emptied entry is popped as well, because TearDown goes
    // through Frames without checking for null.
    std::unique_ptr<TStandInFrame> frame = std::move(Frames.back());
    Frames.pop_back();
    frame->setParent(nullptr); // the frame outlives its page here; the container frees the page
    Container.DeleteTab(3);
    // Deleting the active page does not activate a neighbour. Until a page is chosen again, the
    // control reports no playlist index and no frame.
    EXPECT_EQ(Container.ActivePageIndex(), -1);
    EXPECT_EQ(C->PlaylistIdx(), -1);
    EXPECT_EQ(C->PlaylistFr(), nullptr);
    Container.SetPageIndex(1);
    EXPECT_EQ(C->PlaylistFr(), &F(1));
    // The frame is destroyed at the end of this test while the player still lives, and the loop in
    // TearDown no longer reaches it, so its playlist is detached here.
    frame->Pl.SetPlayback(nullptr);
}

// --- The library panes' link ---------------------------------------------------------------

TEST_F(PlayerControlTest, TheLibraryPanesReachTheActiveFrameThroughTheLink)
{
    AddPlayerItem(F(1).Pl, "/m/a.mp3", 1000);
    AddPlayerItem(F(1).Pl, "note", 0);
    // The plain text is not in the form that marks a comment entry, so the kind is set by hand to
    // get a row that cannot be played.
    F(1).Pl.GetPlaylistItem(1)->Kind = ikComment;
    C->SetCurPlaylistIdx(1);
    Pages.Active = 1;
    TPlaybackControlLink link(C.get());
    EXPECT_EQ(link.PlaylistIdx(), C->PlaylistIdx());
    EXPECT_TRUE(link.HasPlaylistFrame());
    EXPECT_EQ(link.TrackList(), nullptr);
    TLibraryPaneItem item;
    F(1).Focused = 0;
    // An index of -1 stands for the focused row, here 0. Other indices name rows directly, and one
    // past the end gives false.
    ASSERT_TRUE(link.GetItem(-1, item));
    EXPECT_EQ(item.FN, "/m/a.mp3");
    EXPECT_TRUE(item.Playable);
    EXPECT_FALSE(item.IsCurrentTrack);
    ASSERT_TRUE(link.GetItem(1, item));
    EXPECT_FALSE(item.Playable);
    EXPECT_FALSE(link.GetItem(7, item));

    const QString b = MakeA440(Dir.path(), "b.wav", 0.2), c = MakeA440(Dir.path(), "c.wav", 0.2);
    F(1).Selected = {0};
    // The first insert goes behind row 0, which puts b at 1 and pushes the note to 2; position -1
    // appends, so c lands at 3.
    link.InsertAfterSelected({b});
    link.InsertAtPos({c}, -1);
    ASSERT_EQ(F(1).Pl.Count(), 4);
    EXPECT_EQ(F(1).Pl.GetPlaylistItem(1)->FN, b);
    EXPECT_EQ(F(1).Pl.GetPlaylistItem(3)->FN, c);
    // Both flags are set by hand, so that the reload can be seen to clear only the one of the
    // named file.
    F(1).Pl.GetPlaylistItem(1)->InfoLoaded = true;
    F(1).Pl.GetPlaylistItem(3)->InfoLoaded = true;
    link.ReloadTrackInfo(b.toUpper()); // names compare ignoring case
    EXPECT_FALSE(F(1).Pl.GetPlaylistItem(1)->InfoLoaded);
    EXPECT_TRUE(F(1).Pl.GetPlaylistItem(3)->InfoLoaded);

    // A link without a control answers with neutral values, so a pane can ask it before a player
    // exists.
    TPlaybackControlLink none(nullptr);
    EXPECT_EQ(none.PlaylistIdx(), -1);
    EXPECT_FALSE(none.HasPlaylistFrame());
    EXPECT_FALSE(none.GetItem(-1, item));
}
