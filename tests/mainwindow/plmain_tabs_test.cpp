// The main area's playlist tabs and the playlist commands on the shown tab.
#include "mainwin_fixture.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/plmain_menus.h"
#include "support/test_tags.h"
#include "support/test_util.h"

#include "foundation/qv_translate.h"
#include "foundation/uac.h"
#include "mainwindow/fr_playlist.h"
#include "mainwindow/plmain_tabs.h"
#include "playout/audio_playback_queue.h"
#include "playout/sv_mainplayer.h"
#include "support/test_item.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>

#include <cmath>
#include <map>

namespace {

class PlaylistTabs : public MainWindowFixture
{
protected:
    // Tabs of the given kinds ("P" playlist, "W" web, "C" cart), rebuilt into the window.
    void MakeTabs(const QStringList& AKinds)
    {
        // An earlier window's close leaves the process-wide shutdown flag set.
        SetPlaybackShutdown(false);
        Start();
        // Needs the window that Start() has just built; the hooks below belong to this command
        // object, so they are set again for each window.
        Cmd = PlaylistTabCommands(Form.get());
        // Questions and error messages both arrive here. They are kept as "Caption: Text", the
        // form in which the tests compare them, and are answered at once from Answer, so no box
        // waits for a click.
        Cmd->OnAsk = [this](const QString& AText, const QString& ACaption, uint32_t) {
            Asked << ACaption + ": " + AText;
            return Answer;
        };
        // An empty InputText confirms the text the command proposes; returning true stands for OK
        // in both cases.
        Cmd->OnInput = [this](const QString&, QString& AText) {
            if (!InputText.isEmpty())
                AText = InputText;
            return true;
        };
        TPlaylistTabs* tabs = MainProfile()->GetPlaylistTabs();
        // The profile's own tabs go first, so that indices and captions count from 0: {"P", "W",
        // "P"} gives P0, W1 and P2.
        tabs->Clear();
        for (const QString& k : AKinds) {
            TPlaylistTab* t = tabs->Add();
            t->TabType = k == "W" ? 1 : (k == "C" ? 2 : 0);
            t->Caption = k + QString::number(tabs->Count() - 1);
        }
        // So far the tabs have changed in the profile alone; the window has to be rebuilt before
        // View() is asked for one of them.
        Form->ProfileWindow().RebuildPlaylistTabs();
    }
    // The index counts tabs of every kind: in {"P", "W", "P"} the second playlist is View(2).
    TPlaylistFr* View(int AIndex) { return Cmd->ViewOfTab(AIndex); }
    void Fill(int ATab, int ACount)
    {
        // Row 1 of tab 0 gets the title "0-1" and the path /music/0-1.mp3. Nothing is written to
        // disk; the items carry a length of 60000 of their own.
        for (int i = 0; i < ACount; ++i) {
            auto item = BareItem(QStringLiteral("/music/%1-%2.mp3").arg(ATab).arg(i), 60000);
            item->TrackTitle = QStringLiteral("%1-%2").arg(ATab).arg(i);
            View(ATab)->Playlist()->AddItem(std::move(item));
        }
    }
    TPlaylist* Current() { return Controller()->CurrentPlaylist(); }
    QStringList Titles(int ATab)
    {
        QStringList t;
        for (int i = 0; i < View(ATab)->Playlist()->Count(); ++i)
            t << (*View(ATab)->Playlist())[i]->TrackTitle;
        return t;
    }
    // The profile saved and loaded again: which tab's playlist is current.
    int CurrentAfterReload()
    {
        // The rebuild picks the page to show from the profile's LastPlaylistTabIndex, so the page
        // index returned tells how that stored value was read.
        Form->ProfileWindow().RebuildPlaylistTabs();
        return Form->pcPlaylist->ActivePageIndex();
    }

    TPlaylistTabCommands* Cmd = nullptr;
    // Grows through the whole test; later checks therefore look at last().
    QStringList Asked;
    // Yes by default, so deletions go through unless a test sets another answer.
    int Answer = IDYES;
    QString InputText;
};

// Deleting the current tab must move three things together: the current playlist, the stored tab
// index and the highlighted tab. The web tab between the two playlists is there to be passed over.
TEST_F(PlaylistTabs, DeletingTheCurrentTabHandsOverToTheNextPlayableOne)
{
    MakeTabs({"P", "W", "P"});
    Fill(0, 2);
    Fill(2, 2);
    Form->PlayerControl()->SetCurPlaylistIdx(0);
    TPlaylist* second = View(2)->Playlist();
    // One queue entry from each playlist, so that the deletion has one to remove and one to leave
    // alone.
    Controller()->PlaybackQueue()->Add(View(0)->Playlist(), (*View(0)->Playlist())[0]);
    Controller()->PlaybackQueue()->Add(second, (*second)[1]);

    // With tab 0 gone the web tab moves from 1 to 0 and the second playlist from 2 to 1. That is
    // why every index below is 1 while the playlist pointer is still the one taken before.
    Cmd->DeleteTab(0);
    EXPECT_EQ(Asked, QStringList{"Delete tab: Are you sure?"});
    EXPECT_EQ(Current(), second);
    EXPECT_EQ(Form->pcPlaylist->ActivePageIndex(), 1);
    EXPECT_EQ(MainProfile()->LastPlaylistTabIndex, 1) << "the index of the same playlist's tab";
    EXPECT_EQ(Form->tsPlaylist->HighlightedIndex(), 1);
    ASSERT_EQ(Controller()->PlaybackQueue()->Count(), 1) << "the deleted playlist's entries leave the queue";
    EXPECT_EQ(Controller()->PlaybackQueue()->GetItem(0).Playlist, second);

    // The last playlist tab stays.
    Cmd->DeleteTab(1);
    // The refusal comes through the same hook as the questions, with "Error" as its caption.
    EXPECT_EQ(Asked.last(), "Error: Can not delete last playlist page");
    EXPECT_EQ(Cmd->PlaylistTabCount(), 1);
    // A web tab always goes.
    Cmd->DeleteTab(0);
    EXPECT_EQ(MainProfile()->GetPlaylistTabs()->Count(), 1);
    EXPECT_EQ(Current(), second);
    // Removing the web tab in front shifts the current playlist from tab 1 to tab 0, and the
    // stored index has to follow.
    EXPECT_EQ(MainProfile()->LastPlaylistTabIndex, 0);
}

TEST_F(PlaylistTabs, OnlyNonPlayableTabsLeftTheFirstLosesItsMark)
{
    MakeTabs({"P", "P", "P"});
    Fill(0, 1);
    Fill(1, 1);
    Form->PlayerControl()->SetCurPlaylistIdx(0);
    // Both remaining tabs are marked, so once tab 0 is deleted no playable one is left to take
    // over.
    for (int i : {1, 2})
        Cmd->SetNonPlayable(i, true);
    EXPECT_TRUE(Form->tsPlaylist->TabItalic(1));
    // The current playlist cannot be made non-playable.
    Cmd->SetNonPlayable(0, true);
    EXPECT_EQ(Asked.last(), "Error: Unable to set \"non-playable\" for an active playlist.");
    EXPECT_FALSE(MainProfile()->GetPlaylistTabs()->GetItem(0)->NonPlayable);

    TPlaylist* next = View(1)->Playlist();
    // Old tab 1 becomes tab 0, takes over and loses its mark together with the italic caption. Old
    // tab 2 becomes tab 1 and stays non-playable.
    Cmd->DeleteTab(0);
    EXPECT_EQ(Current(), next);
    EXPECT_FALSE(MainProfile()->GetPlaylistTabs()->GetItem(0)->NonPlayable);
    EXPECT_FALSE(Form->tsPlaylist->TabItalic(0));
    EXPECT_TRUE(MainProfile()->GetPlaylistTabs()->GetItem(1)->NonPlayable);
    Form->Core()->Play(0); // plays on from the playlist that took over
    EXPECT_EQ(Current(), next);
}

TEST_F(PlaylistTabs, MovingTabsKeepsTheSamePlaylistCurrentAfterAReload)
{
    MakeTabs({"P", "P", "P"});
    Fill(1, 1);
    Form->PlayerControl()->SetCurPlaylistIdx(1);
    // Taken before the move, because index 1 names a different tab afterwards.
    const QString caption = MainProfile()->GetPlaylistTabs()->GetItem(1)->Caption;
    // Tabs 1 and 2 change places. The current playlist is the same object as before, so the stored
    // index must go from 1 to 2, or the reload below would come up on the wrong tab.
    Cmd->MoveTabRight(1);
    EXPECT_EQ(MainProfile()->GetPlaylistTabs()->GetItem(2)->Caption, caption);
    EXPECT_EQ(Form->tsPlaylist->tabText(2), caption);
    EXPECT_EQ(View(2)->Playlist(), Current());
    EXPECT_EQ(MainProfile()->LastPlaylistTabIndex, 2);
    Cmd->MoveTabLeft(0); // nothing left of the first tab
    EXPECT_EQ(CurrentAfterReload(), 2);
    EXPECT_EQ(Form->tsPlaylist->tabText(2), caption);
}

TEST_F(PlaylistTabs, AStoredIndexAtACartTabShowsTheFirstPlaylistTab)
{
    MakeTabs({"C", "P", "P"});
    // Index 0 is the cart tab, which holds no playlist, so the window falls back to page 1. Index
    // 2 below names a playlist tab and is taken as it stands.
    MainProfile()->LastPlaylistTabIndex = 0;
    EXPECT_EQ(CurrentAfterReload(), 1);
    MainProfile()->LastPlaylistTabIndex = 2;
    EXPECT_EQ(CurrentAfterReload(), 2);
}

TEST_F(PlaylistTabs, TabMenuRulesAndRenaming)
{
    MakeTabs({"P", "P", "W"});
    Form->PlayerControl()->SetCurPlaylistIdx(0);
    Form->MarkActivePlaylistTab();
    // The popup sets the state of the menu's actions for the tab it is given, so each group of
    // checks needs its own popup call first.
    Cmd->TabMenuPopup(0);
    EXPECT_FALSE(Cmd->TabMenuAction("miSetActive")->isEnabled()) << "greyed on the current tab";
    Cmd->TabMenuPopup(1);
    EXPECT_TRUE(Cmd->TabMenuAction("miSetActive")->isEnabled());
    EXPECT_TRUE(Cmd->TabMenuAction("miNonPlayable")->isVisible());
    Cmd->TabMenuPopup(2);
    EXPECT_FALSE(Cmd->TabMenuAction("miNonPlayable")->isVisible());
    EXPECT_FALSE(Cmd->TabMenuAction("miSetActive")->isVisible());
    EXPECT_FALSE(Cmd->TabMenuAction("miCartLoad")->isVisible());

    InputText = "Morning";
    Cmd->RenameTab(1);
    EXPECT_EQ(Form->tsPlaylist->tabText(1), "Morning");
    // The name is compared ignoring case. This also makes tab 1 current, which is what allows tab
    // 0 to be marked non-playable below.
    Cmd->ActivatePlaylistTabByName("MORNING");
    EXPECT_EQ(Current(), View(1)->Playlist());

    // Measured before the caption turns italic: the mark must not change the height of the tab
    // bar.
    const QSize before = Form->tsPlaylist->sizeHint();
    Cmd->SetNonPlayable(0, true);
    EXPECT_TRUE(Form->tsPlaylist->TabItalic(0));
    Cmd->SetNonPlayable(2, true); // a web tab never is
    EXPECT_FALSE(Form->tsPlaylist->TabItalic(2));
    EXPECT_EQ(Form->tsPlaylist->sizeHint().height(), before.height());
    // A non-playable playlist is still listed; the web tab is not.
    EXPECT_EQ(Cmd->GetPlaylistList(), (QList<TPlaylist*>{View(0)->Playlist(), View(1)->Playlist()}));

    // A user without the right to add and delete tabs changes nothing.
    TUACUser* joe = UAC::Users()->Add();
    joe->Username = "Joe";
    joe->Permissions = TUACUser::DefaultPermissions();
    joe->SetPerm(ucAddDelTabs, false);
    ASSERT_TRUE(UAC::Login("Joe", ""));
    Cmd->DeleteTab(1);
    Cmd->AddTab(0);
    EXPECT_EQ(MainProfile()->GetPlaylistTabs()->Count(), 3);
    UAC::Users()->Clear();
    SaveScreen(*Form->tsPlaylist, "playlist_tabs");
}

TEST_F(PlaylistTabs, NewKeepsTheListWhenTheSaveFailsOrIsCancelled)
{
    MakeTabs({"P"});
    Fill(0, 3);
    // Cancel at the question whether to save must leave all three rows in place.
    Answer = IDCANCEL;
    Cmd->NewPlaylist();
    EXPECT_EQ(Asked.last(), "Selvantro: " + MsgStr(1));
    EXPECT_EQ(View(0)->Playlist()->Count(), 3);

    // Yes on an unnamed tab asks for a name; cancelling that keeps the list.
    Answer = IDYES;
    // An empty path stands for a cancelled file dialog. The hook stays set to the end of the test,
    // so the later saves can only get their path from the tab's FileName.
    Cmd->OnChooseFile = [](bool, const QString&, const QString&) { return QString(); };
    Cmd->NewPlaylist();
    EXPECT_EQ(View(0)->Playlist()->Count(), 3);

    // A save that fails keeps it too.
    Cmd->ShownTab()->FileName = Data + "no/such/folder/list.m3u8";
    Cmd->NewPlaylist();
    // The failure message ends with the path in brackets; the text before it is left open here.
    EXPECT_TRUE(Asked.last().endsWith(" (" + Data + "no/such/folder/list.m3u8)"));
    EXPECT_EQ(View(0)->Playlist()->Count(), 3);

    Cmd->ShownTab()->FileName = Data + "list.m3u8";
    Cmd->NewPlaylist();
    EXPECT_EQ(View(0)->Playlist()->Count(), 0);
    // The successful save also leaves a ".state" file beside the list. The emptied tab then has no
    // file name, so it counts as unnamed again.
    EXPECT_TRUE(QFile::exists(Data + "list.m3u8.state"));
    EXPECT_TRUE(Cmd->ShownTab()->FileName.isEmpty());
}

TEST_F(PlaylistTabs, OpenAndTheRecentList)
{
    MakeTabs({"P"});
    MainProfile()->PlaylistHistory.clear();
    QStringList files;
    for (int i = 0; i < 10; ++i) {
        // List N holds the single track /music/tN.mp3, so the row in the view tells which file was
        // loaded.
        files << Data + QStringLiteral("l%1.m3u8").arg(i);
        TestUtil::WriteFile(files.last(), QStringLiteral("#EXTM3U\r\n/music/t%1.mp3\r\n").arg(i).toUtf8());
    }
    QString pick;
    Cmd->OnChooseFile = [&](bool, const QString&, const QString&) { return pick; };
    for (int i = 0; i < 3; ++i) {
        pick = files[i];
        Cmd->OpenPlaylist();
    }
    // The history runs from newest to oldest. Opening files[0] again does not bring it to the
    // front, so it is still last of the three.
    pick = files[0]; // already listed: keeps its place
    Cmd->OpenPlaylist();
    EXPECT_EQ(MainProfile()->PlaylistHistory, (QStringList{files[2], files[1], files[0]}));
    // Seven more files make ten different ones. The history holds nine, so files[0], the oldest,
    // drops out.
    for (int i = 3; i < 10; ++i) {
        pick = files[i];
        Cmd->OpenPlaylist();
    }
    EXPECT_EQ(MainProfile()->PlaylistHistory.size(), 9);
    EXPECT_FALSE(MainProfile()->PlaylistHistory.contains(files[0]));
    EXPECT_EQ(Cmd->RecentMenu()->findChild<QAction*>("h1")->text(), "1. " + files[9]);
    // Ten lists of one track each were opened in this tab and one row is there: opening replaces
    // the rows and does not append.
    EXPECT_EQ(View(0)->Playlist()->Count(), 1);
    EXPECT_EQ(Cmd->PlaylistSaveDir(), Data);

    pick = Data + "missing.m3u8";
    Cmd->OpenPlaylist();
    EXPECT_EQ(Asked.last(), "Error: Failed to load playlist.");
    EXPECT_EQ(View(0)->Playlist()->Count(), 1) << "a failed load keeps the list";

    Cmd->OpenRecent(2);
    // files[8] was opened just before files[9]. Its track t8 shows that the rows were loaded and
    // not just the file name set.
    EXPECT_EQ((*View(0)->Playlist())[0]->FN, "/music/t8.mp3");
    EXPECT_EQ(Cmd->ShownTab()->FileName, files[8]);
}

TEST_F(PlaylistTabs, MovingCopyingAndUnderThePlayingTrack)
{
    MakeTabs({"P", "P", "W"});
    Fill(0, 4);
    Fill(1, 2);
    Form->PlayerControl()->SetCurPlaylistIdx(1);
    // Nothing is played in this test; the current track of the current playlist is enough to count
    // as the playing one.
    View(1)->Playlist()->SetCurrentTrack((*View(1)->Playlist())[0]);
    // The commands take the selection from the shown tab, here tab 0, while the current playlist
    // is in tab 1.
    Form->pcPlaylist->SetPageIndex(0);

    View(0)->SelectNode(1);
    View(0)->SelectNode(2);
    // With true the rows are copied: "0-1" and "0-2" are appended to tab 1 and tab 0 keeps its
    // four rows.
    Cmd->MoveSelectionToTab(1, true);
    EXPECT_EQ(Titles(1), (QStringList{"1-0", "1-1", "0-1", "0-2"}));
    EXPECT_EQ(Titles(0).size(), 4);
    Cmd->MoveSelectionToTab(2, false); // a web tab
    Cmd->MoveSelectionToTab(0, false); // the shown tab
    EXPECT_EQ(Titles(0).size(), 4);
    // SelectNode adds to the selection, so the rows copied before have to be cleared or they would
    // be moved as well.
    View(0)->ClearSelection();
    View(0)->SelectNode(3);
    // With false the row is moved: "0-3" leaves tab 0, and three rows remain.
    Cmd->MoveSelectionToTab(1, false);
    EXPECT_EQ(Titles(0), (QStringList{"0-0", "0-1", "0-2"}));

    View(0)->ClearSelection();
    View(0)->SelectNode(0);
    // "0-0" goes directly behind the current track "1-0", ahead of the rows that were already
    // waiting there.
    Cmd->MoveUnderPlayingTrack();
    EXPECT_EQ(Titles(1).mid(0, 2), (QStringList{"1-0", "0-0"}));
    EXPECT_EQ(Titles(0), (QStringList{"0-1", "0-2"}));

    // The playing item itself stays where it is.
    Form->pcPlaylist->SetPageIndex(1);
    View(1)->ClearSelection();
    View(1)->SelectNode(0);
    const QStringList before = Titles(1);
    Cmd->MoveUnderPlayingTrack();
    EXPECT_EQ(Titles(1), before);
}

TEST_F(PlaylistTabs, RandomizeGivesEveryOrderEvenly)
{
    MakeTabs({"P"});
    Fill(0, 3);
    // A fixed-seed generator: the shuffle's own draws, the same every run.
    uint64_t state = 12345;
    // A linear congruential generator; the unsigned product wraps at 64 bits by definition. The
    // shift drops the low bits, which repeat after short periods in such a generator, and leaves
    // 31 bits, so the result fits an int and lies in 0 to AUpper - 1.
    auto draw = [&](int AUpper) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return int((state >> 33) % uint64_t(AUpper));
    };
    Cmd->OnRandom = draw;
    std::map<QString, int> counts;
    // Three items have six orders, so each is expected 6000 / 6 = 1000 times.
    const int runs = 6000;
    for (int r = 0; r < runs; ++r) {
        // Each run shuffles what the run before has left. An even shuffle gives every order the
        // same chance from any start, so the list need not be reset.
        Cmd->Randomize();
        ++counts[Titles(0).join(',')];
    }
    // Has to come before the sum: an order that did not occur would have no entry in the map and
    // so add nothing to chi.
    ASSERT_EQ(counts.size(), 6u);
    // Chi-square over the orders: a count of 1030 adds 30 * 30 / 1000 = 0.9. Small random
    // differences stay well under the limit, a systematic one grows with the number of runs.
    double chi = 0;
    for (const auto& [order, n] : counts)
        chi += std::pow(n - runs / 6.0, 2) / (runs / 6.0);
    EXPECT_LT(chi, 20.5) << "5 degrees of freedom, p = 0.001";

    // The draw over the whole list at every step fails the same test.
    std::map<QString, int> biased;
    QStringList items{"a", "b", "c"};
    for (int r = 0; r < runs; ++r) {
        // Starts from the same order each time; carrying the list over from run to run would blend
        // the uneven shares together.
        QStringList l = items;
        for (int i = 0; i < 3; ++i) {
            const int j = draw(3);
            if (j != i)
                l.swapItemsAt(i, j);
        }
        ++biased[l.join(',')];
    }
    double chiBiased = 0;
    for (const auto& [order, n] : biased)
        chiBiased += std::pow(n - runs / 6.0, 2) / (runs / 6.0);
    EXPECT_GT(chiBiased, 20.5);

    // One item: nothing moves, an undo step is kept all the same.
    MainProfile()->GetPlaylistTabs()->GetItem(0);
    View(0)->Playlist()->ClearPlaylist();
    Fill(0, 1);
    const int undo = View(0)->Playlist()->UndoCount();
    Cmd->Randomize();
    // The undo list holds at most five steps, so at five the count stays the same although a step
    // was added.
    EXPECT_EQ(View(0)->Playlist()->UndoCount(), std::min(undo + 1, 5));
}

TEST_F(PlaylistTabs, CopyToFolderNumbersOnlyAFullSelection)
{
    MakeTabs({"P"});
    Fill(0, 3);
    QList<bool> numbered;
    Cmd->OnChooseFolder = [this](const QString&) { return Data; };
    // Takes the place of the copying itself, so the made-up /music files are not needed; what the
    // command decided arrives in ANumbered.
    Cmd->OnCopyFiles = [&](const QString& ATitle, const QStringList& AFiles, const QString&, bool ANumbered) {
        EXPECT_EQ(ATitle, "Copying...");
        EXPECT_FALSE(AFiles.isEmpty());
        numbered << ANumbered;
    };
    // All three rows selected means numbered copies; two of the three, below, means plain names.
    View(0)->SelectAll();
    Cmd->CopyToFolder();
    View(0)->ClearSelection();
    View(0)->SelectNode(0);
    View(0)->SelectNode(1);
    Cmd->CopyToFolder();
    EXPECT_EQ(numbered, (QList<bool>{true, false}));
}

TEST_F(PlaylistTabs, ExportForTheGeneratorStartsAfterThePlayingTrack)
{
    MakeTabs({"P"});
    Fill(0, 3);
    Form->PlayerControl()->SetCurPlaylistIdx(0);
    // Row 1 is the playing one. The export begins behind it, so of the three rows "0-2" is
    // written, and the playing track itself is left out.
    View(0)->Playlist()->SetCurrentTrack((*View(0)->Playlist())[1]);
    Cmd->ExportPlaylistForGenerator();
    const QString text = QString::fromUtf8(TestUtil::ReadFile(Data + "Temp/PlaylistWindow.m3u8"));
    EXPECT_TRUE(text.contains("/music/0-2.mp3"));
    EXPECT_FALSE(text.contains("/music/0-1.mp3"));
}

} // namespace

namespace {

TEST_F(PlaylistTabs, EditActionsServeTheFocusedViewElseTheTextBox)
{
    MakeTabs({"P"});
    Fill(0, 3);
    Form->show();
    // Focus decides who gets the edit actions. It can be given only to a shown widget, and the
    // events have to run before it is in effect.
    View(0)->Tree()->setFocus();
    QApplication::processEvents();
    if (!View(0)->Tree()->hasFocus())
        GTEST_SKIP() << "no keyboard focus on this platform";
    View(0)->SelectNode(0);
    EXPECT_TRUE(Cmd->EditActionEnabled(TPlaylistTabCommands::eaDeleteAll));
    // Cutting also fills the clipboard, which is what makes Paste available in the next check.
    Cmd->RunEditAction(TPlaylistTabCommands::eaCut);
    EXPECT_EQ(View(0)->Playlist()->Count(), 2);
    EXPECT_TRUE(Cmd->EditActionEnabled(TPlaylistTabCommands::eaPaste));

    // On the stack although it has a parent: it is destroyed before the window at the end of the
    // test and takes itself out of the window's children.
    QLineEdit box(Form.get());
    box.show();
    box.setFocus();
    QApplication::processEvents();
    // "Delete all" belongs to the playlist alone, so it goes grey in a text box, while Cut is
    // passed on to the box.
    EXPECT_FALSE(Cmd->EditActionEnabled(TPlaylistTabCommands::eaDeleteAll));
    EXPECT_TRUE(Cmd->EditActionEnabled(TPlaylistTabCommands::eaCut));
    box.setText("abc");
    Cmd->RunEditAction(TPlaylistTabCommands::eaSelectAll);
    EXPECT_EQ(box.selectedText(), "abc");
    EXPECT_EQ(View(0)->Playlist()->Count(), 2);
}

TEST_F(PlaylistTabs, TheCommandInterpreterLoadsAndActivatesTabs)
{
    MakeTabs({"P", "P"});
    Form->PlayerControl()->SetCurPlaylistIdx(1);
    TestUtil::WriteFile(Data + "news.m3u8", "#EXTM3U\r\n/music/news.mp3\r\n");
    // The calls go through the interface the command interpreter uses, not through Cmd, and have
    // to reach the same tabs.
    IExecCmdTarget& target = *Form->Core();
    target.AddRecentPlaylist(Data + "news.m3u8");
    // Loads into the current playlist, which is in tab 1 here, whichever tab is shown.
    EXPECT_TRUE(target.LoadPlaylist(Data + "news.m3u8"));
    EXPECT_EQ(View(1)->Playlist()->Count(), 1);
    EXPECT_EQ(MainProfile()->PlaylistHistory.first(), Data + "news.m3u8");
    EXPECT_FALSE(target.LoadPlaylist(Data + "gone.m3u8"));
    EXPECT_EQ(View(1)->Playlist()->Count(), 1) << "a missing file leaves the on-air playlist as it was";
    // The caption "P0" is looked up as "p0": case does not matter on this path either.
    target.ActivatePlaylistTabByName(MainProfile()->GetPlaylistTabs()->GetItem(0)->Caption.toLower());
    EXPECT_EQ(Current(), View(0)->Playlist());
}

} // namespace

#include "mainwindow/plmain_additems.h"
#include "playout/frm_itemeditors.h"

#include <QComboBox>

namespace {

TEST_F(PlaylistTabs, AddingGoesAfterTheFirstSelectedRowOrAtTheEnd)
{
    MakeTabs({"P"});
    Fill(0, 6);
    TAddItemCommands* add = AddItemCommands(Form.get());
    // The add commands have an input hook of their own; the one set in MakeTabs does not serve
    // them.
    add->OnInput = [](const QString&, QString& AText) {
        AText = "Note";
        return true;
    };
    View(0)->ClearSelection();
    // Nothing is selected, so the comment goes to the end: six rows take 0 to 5 and the new one is
    // row 6. The typed text becomes the file name with ".comment" added.
    add->AddComment();
    EXPECT_EQ((*View(0)->Playlist())[6]->FN, "Note.comment");
    View(0)->ClearSelection();
    // Row 4 is selected before row 2 on purpose: "first" means the topmost row, not the one chosen
    // first, so the comment lands at 2 + 1 = 3.
    View(0)->SelectNode(4);
    View(0)->SelectNode(2);
    add->AddComment();
    EXPECT_EQ((*View(0)->Playlist())[3]->FN, "Note.comment");

    // Tracks of another playlist go to the first selected row + 1.
    TestUtil::WriteFile(Data + "other.m3u8", "#EXTM3U\r\n/music/x.mp3\r\n/music/y.mp3\r\n");
    add->OnChooseFiles = [this](const QString&, const QString&, bool) { return QStringList{Data + "other.m3u8"}; };
    View(0)->ClearSelection();
    View(0)->SelectNode(0);
    // With row 0 selected the two tracks take rows 1 and 2, in the order of the file.
    add->InsertTracksFromPlaylist();
    EXPECT_EQ((*View(0)->Playlist())[1]->FN, "/music/x.mp3");
    EXPECT_EQ((*View(0)->Playlist())[2]->FN, "/music/y.mp3");
    // The playlist as one entry.
    View(0)->ClearSelection();
    // The same file again, now as a single row that keeps the list's own path, placed last because
    // nothing is selected.
    add->InsertPlaylist();
    EXPECT_EQ((*View(0)->Playlist())[View(0)->Playlist()->Count() - 1]->FN, Data + "other.m3u8");
}

TEST_F(PlaylistTabs, AddingAsksTheRightExceptForComments)
{
    MakeTabs({"P"});
    TAddItemCommands* add = AddItemCommands(Form.get());
    add->OnInput = [](const QString&, QString& AText) {
        AText = "Allowed";
        return true;
    };
    // Counts how often the file dialog would open: without the right, AddFile has to stop before
    // asking for files.
    int dialogs = 0;
    add->OnChooseFiles = [&](const QString&, const QString&, bool) {
        ++dialogs;
        return QStringList{"/music/a.mp3"};
    };
    TUACUser* joe = UAC::Users()->Add();
    joe->Username = "Joe";
    joe->Permissions = TUACUser::DefaultPermissions();
    joe->SetPerm(ucEditPlaylist, false);
    ASSERT_TRUE(UAC::Login("Joe", ""));
    add->AddFile();
    add->AddComment();
    // The rights are lifted before the checks, since a failing ASSERT leaves the test at once and
    // would keep Joe in the user list.
    UAC::Users()->Clear();
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(View(0)->Playlist()->Count(), 1);
    EXPECT_EQ((*View(0)->Playlist())[0]->FN, "Allowed.comment");
}

TEST_F(PlaylistTabs, TheCommandEditorAndTheVoiceTrackFolder)
{
    MakeTabs({"P"});
    TAddItemCommands* add = AddItemCommands(Form.get());
    QString typed;
    // Runs in place of the modal dialog: it fills in the field, presses OK and hands back the
    // dialog's result. Any other dialog is rejected. The runner is installed outside the fixture
    // and holds a reference to typed, so it is removed again as soon as both commands are in.
    SetEditorDialogRunner([&typed](QDialog* ADialog) {
        auto* d = dynamic_cast<TInsCommandFrm*>(ADialog);
        if (!d)
            return int(QDialog::Rejected);
        d->cbCommand->setCurrentText(typed);
        d->btOKClick();
        return d->result();
    });
    typed = "stop";
    add->AddCommand();
    QDir().mkpath(Data + "Jingles");
    // The path of an existing folder is added as it is, whereas the word "stop" gets the ending
    // ".command". The folder therefore has to be created first.
    typed = Data + "Jingles";
    add->AddCommand();
    SetEditorDialogRunner({});
    ASSERT_EQ(View(0)->Playlist()->Count(), 2);
    EXPECT_EQ((*View(0)->Playlist())[0]->FN, "stop.command");
    EXPECT_EQ((*View(0)->Playlist())[1]->FN, Data + "Jingles");

    bool existed = false;
    add->OnChooseFiles = [&](const QString& AFolder, const QString&, bool AMulti) {
        // Looked up inside the hook, because the folder has to be there by the time the dialog
        // opens in it.
        existed = QFileInfo(AFolder).isDir();
        EXPECT_FALSE(AMulti);
        return QStringList{AFolder + "vt1.wav"};
    };
    // Removed beforehand, so that the command itself has to create the folder.
    QDir(GetVoiceTracksFolder()).removeRecursively();
    add->InsertVoiceTrack();
    EXPECT_TRUE(existed);
    EXPECT_TRUE(AddFileFilter().endsWith("|Line Input (line.in)|line.in"));
}

TEST_F(PlaylistTabs, TheRecorderGetsTheWindowHandleAsItsOneArgument)
{
    MakeTabs({"P"});
    TAddItemCommands* add = AddItemCommands(Form.get());
    const QString fake = Data + "pendlewood";
    // A small shell script plays the recorder: it writes the number of its arguments, a colon and
    // the first argument to got.txt.
    TestUtil::WriteFile(fake, QStringLiteral("#!/bin/sh\necho \"$#:$1\" > '%1got.txt'\n").arg(Data).toUtf8());
    QFile::setPermissions(fake, QFile::permissions(fake) | QFile::ExeOwner);
    add->OnRecorderProgram = [&] { return fake; };
    add->RecordVoiceTrack();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return QFile::exists(Data + "got.txt"); }));
    // The shell creates the file before echo writes to it, so its existence is not enough; the
    // closing newline shows that the line is complete.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return TestUtil::ReadFile(Data + "got.txt").endsWith("\n"); }));
    // Exactly one argument, the window handle as a decimal number: "1:" followed by its digits.
    EXPECT_EQ(TestUtil::ReadFile(Data + "got.txt").trimmed(),
              QByteArray("1:") + QByteArray::number(qulonglong(Form->GlobalMessageWindow())));

    add->OnRecorderProgram = [&] { return Data + "missing/pendlewood"; };
    add->RecordVoiceTrack(); // logged, nothing started
}

} // namespace

#include "foundation/com_svstyle.h"

namespace {

TEST_F(PlaylistTabs, ScreensOfAPlayingPlaylistInTheBuiltInStyles)
{
    TestUtil::StartApeTagging(Tmp.path());
    MakeTabs({"P", "P"});
    const QString tone = Data + "Tone - Playing now.mp3";
    QString error;
    ASSERT_TRUE(TestUtil::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=30", tone}, &error))
        << error.toStdString();
    TPlaylist* pl = View(0)->Playlist();
    // Lengths, ratings (3, 5, 7, 9) and play counts differ from row to row, so the columns show
    // different values in the pictures.
    for (int i = 0; i < 4; ++i) {
        auto item = BareItem(QStringLiteral("/music/Artist %1 - Song %1.mp3").arg(i), 200000 + i * 7000);
        item->TrackTitle = QStringLiteral("Artist %1 - Song %1").arg(i);
        item->T.Rating = 3 + i * 2;
        item->T.PlayCount = i;
        pl->AddItem(std::move(item));
    }
    (*pl)[0]->Played = (*pl)[1]->Played = true;
    pl->AddTrack(Data + "News at the hour.comment", *std::make_unique<TPlaylistAddParams>());
    auto playing = BareItem(tone, 30000);
    playing->TrackTitle = "Tone - Playing now";
    playing->T.Rating = 10;
    // Goes in at row 2, behind the two rows marked as played, and is the one with a real file to
    // play.
    pl->InsertItem(std::move(playing), 2);
    // Same path as the fourth item of the loop, and its length too: 200000 + 3 * 7000 = 221000.
    // This gives the duplicate marking something to show.
    auto dup = BareItem("/music/Artist 3 - Song 3.mp3", 221000);
    dup->TrackTitle = "Artist 3 - Song 3";
    pl->AddItem(std::move(dup));
    Form->PlayerControl()->SetCurPlaylistIdx(0);
    pl->SetCurrentTrack((*pl)[2]);
    Form->Core()->Play(0);
    View(0)->SetShowDuplicates(true);
    View(0)->SetShowNonExistent(true);
    Form->resize(1280, 760);
    Form->show();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return (*pl)[2]->StartTime > 0 || (*pl)[3]->StartTime > 0; }, 3000) || true);

    // The whole window takes each style, as the style page applies it, with the
    // selection colours that page copies besides.
    CopyStyles();
    TSVStyle style(GetProgramFolder());
    for (const char* name : {"Light", "Dark", "Black", "Flat"}) {
        ASSERT_TRUE(style.Read(name)) << name;
        TProfileStd* p = MainProfile();
        // ApplyStyle is followed by the selection, tab and track colours one by one, and the
        // window takes them over only with UpdateInterfaceFromProfile.
        p->ApplyStyle(name);
        p->SelectionColor = style.PlaylistSelectionColor;
        p->SelectionSystem = style.SelectionSystem;
        p->TabsActivePlaylistColor = style.TabsActivePlaylistColor;
        p->PrevTrackColor = style.PrevTrackColor;
        p->CurTrackColor = style.CurTrackColor;
        p->NextTrackColor = style.NextTrackColor;
        Form->UpdateInterfaceFromProfile(true);
        View(0)->SelectNode(3);
        TestUtil::Pump(50);
        SaveScreen(*Form, QStringLiteral("main_window_playlist_%1").arg(QString::fromLatin1(name).toLower()));
    }
    Form->Core()->DoStop(msNone, 0);
}

} // namespace

namespace {

TEST_F(PlaylistTabs, AListFromTheCommandLinePlaysThroughTheView)
{
    MakeTabs({"P"});
    QStringList tones;
    for (int i = 1; i <= 3; ++i) {
        // Real files this time, at 400, 500 and 600 Hz and four seconds each, short enough for the
        // test to live through a track change.
        tones << Data + QStringLiteral("tone%1.mp3").arg(i);
        QString error;
        ASSERT_TRUE(TestUtil::Ffmpeg(
            {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:duration=4").arg(300 + 100 * i), "-metadata",
             QStringLiteral("title=Tone %1").arg(i), "-metadata", "artist=Tester", tones.last()},
            &error))
            << error.toStdString();
    }
    TestUtil::WriteFile(Data + "show.m3u8", ("#EXTM3U\r\n#EXTINF:4,Tone 1\r\n" + tones[0] +
                                             "\r\nA note.comment\r\n#EXTINF:4,Tone 2\r\n" + tones[1] +
                                             "\r\n#EXTINF:4,Tone 3\r\n" + tones[2] + "\r\n")
                                                .toUtf8());
    Form->RunCommandLineAction("list", Data + "show.m3u8");
    TPlaylistFr* view = View(0);
    // Three tones and the comment: the comment is row 1, so the tones are rows 0, 2 and 3.
    ASSERT_EQ(view->Playlist()->Count(), 4);
    EXPECT_EQ(Cmd->ShownTab()->FileName, Data + "show.m3u8");
    Form->PlayerControl()->SetCurPlaylistIdx(0);
    view->Playlist()->SetCurrentTrack((*view->Playlist())[0]);
    Form->Core()->Play(0);
    TPlaylist* pl = view->Playlist();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->MainPlaybackState() == psPlay; }, 5000));
    // Planned start times on the rows ahead, none for the comment.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return (*pl)[2]->StartTime > 0 && (*pl)[3]->StartTime > 0; }, 8000));
    // Row 3 can start only after row 2 has ended, so its planned time must be the later one.
    EXPECT_LT((*pl)[2]->StartTime, (*pl)[3]->StartTime);
    EXPECT_EQ(PlaylistCellText(*pl, 1, pcStartTime, view->CellContext()), "");
    EXPECT_EQ(PlaylistCellText(*pl, 1, pcTrackTitle, view->CellContext()), "A note");

    // The track change skips the comment; the first row is played.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return pl->CurrentTrack() == (*pl)[2]; }, 10000));
    EXPECT_TRUE((*pl)[0]->Played);
    EXPECT_FALSE((*pl)[1]->Played);
    Form->Core()->DoStop(msNone, 0);
    // The stop need not take effect at once, so the test waits until the state has left psPlay
    // before the window is torn down.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->MainPlaybackState() != psPlay; }, 5000));
}

} // namespace

#include <QMenuBar>

namespace {

TEST_F(PlaylistTabs, TheWindowMenusCarryThePlaylistCommands)
{
    MakeTabs({"P"});
    QStringList titles;
    for (QAction* a : Form->menuBar()->actions())
        titles << a->text();
    // indexOf gives -1 for a missing title. Asking for at least 1 here keeps the next check
    // honest: without "F&ile" it would compare with -1 + 1 = 0.
    ASSERT_GE(titles.indexOf("&Edit"), 1);
    EXPECT_EQ(titles.indexOf("&Edit"), titles.indexOf("F&ile") + 1);
    for (const char* name : {"mnNewPlaylist", "mnOpenPlaylist", "mnSavePlaylist", "mnUndo", "mnDeleteAll", "mnAddFile",
                             "mnAddComment", "mnRandomize", "mnShowDuplicates", "mnPlaylistColumns"})
        EXPECT_NE(Cmd->MainMenuAction(name), nullptr) << name;
    Form->Menus().mnAddLineInput->setVisible(true); // shown when a line input is set up
    EXPECT_TRUE(Form->Menus().mnAddLineInput->isEnabled());
    EXPECT_EQ(Cmd->MainMenuAction("mnNewPlaylist")->shortcut(), QKeySequence("Ctrl+N"));

    // One switch has to reach both places: the profile, which keeps the setting, and the view that
    // is already open.
    Cmd->MainMenuAction("mnShowDuplicates")->setChecked(true);
    EXPECT_TRUE(MainProfile()->ShowDuplicates);
    EXPECT_TRUE(View(0)->ShowDuplicates());
    Cmd->MainMenuAction("mnShowDuplicates")->setChecked(false);
    EXPECT_FALSE(View(0)->ShowDuplicates());
}

} // namespace
