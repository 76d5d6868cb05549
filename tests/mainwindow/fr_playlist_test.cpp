// The playlist view: cell texts, marks, search, sort, selection reporting, the look's
// colours, saving and printing, the row commands, drops and the start-time dialog.

#include "mainwindow/fr_playlist.h"

#include "foundation/ansi_codepage.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/frm_rename.h"
#include "foundation/qv_translate.h"
#include "foundation/sv_filesaver.h"
#include "foundation/sv_report.h"
#include "foundation/uac.h"
#include "library/tagedit.h"
#include "mainwindow/fr_playlist_cells.h"
#include "mainwindow/frm_setstarttime.h"
#include "mainwindow/hslutils.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_queue.h"
#include "playout/frm_itemeditors.h"
#include "playout/sv_utils_m3u_save.h"
#include "support/test_item.h"
#include "support/test_print.h"
#include "support/test_report.h"
#include "support/test_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QCollator>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <random>

namespace {

// The base of the view tests: a view joined to a playback controller, over an empty data folder
// and a fresh profile. Several things it sets are global (data folder, main profile, dialog
// runner, box hook, users), so SetUp and TearDown must put them in place and take them back for
// each test.
class PlaylistView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here keeps the test body from running, so no test writes files
        // without a valid temporary folder.
        ASSERT_TRUE(Tmp.isValid());
        SetPlaybackShutdown(false); // an earlier window's close leaves it set
        PlaylistViewTools() = {};   // and the tools an earlier window offered every view
        // Ends in a slash so that a file name can simply be appended.
        Data = Tmp.path() + "/";
        SetDataFolder(Data);
        SetMainProfile(&Profile);
        Mixer = SndMixerCreate(44100, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
        // The function given to the controller returns the same value on each call, so whatever is
        // worked out from it is the same in every run.
        P = std::make_unique<TPlayback>(Mixer, nullptr, [] { return 46000.5; });
        Fr = std::make_unique<TPlaylistFr>();
        Fr->resize(900, 400);
        // The view is given a plain pointer to the controller, so P has to outlive Fr.
        Fr->Init(P.get());
        SetMessageBoxLogHook(
            [this](const QString& AText, const QString& ACaption, int) { Boxes << ACaption + ": " + AText; });
    }
    // Takes things down against the order of their making: the view holds the controller, and the
    // controller was given the mixer's handle. The users are cleared so that a login in one test
    // does not limit the next.
    void TearDown() override
    {
        SetEditorDialogRunner({});
        SetMessageBoxLogHook({});
        Fr.reset();
        P.reset();
        SndChannelFree(Mixer);
        SetMainProfile(nullptr);
        UAC::Users()->Clear();
    }
    TPlaylist& Pl() { return *Fr->Playlist(); }
    // Appends an item and returns it; the list owns it, so the pointer is good while the item
    // stays in the list.
    TPlaylistItem* Add(const QString& AName, int64_t AMs = 60000)
    {
        // A name with a leading slash, a colon or ".command" is kept as it is, which covers full
        // paths, URLs and commands. The rest are put in the data folder: "a.mp3" becomes Data +
        // "a.mp3" whether or not such a file exists.
        auto item = BareItem(
            AName.startsWith('/') || AName.contains(':') || AName.contains(".command") ? AName : Data + AName, AMs);
        // The title is the name without its folder and last extension, so "short.mp3" gives
        // "short"; the tests tell rows apart by it.
        item->TrackTitle = QFileInfo(AName).completeBaseName();
        return Pl().AddItem(std::move(item));
    }
    // Titles t01 to t10, a minute each. Rows count from 0, so row 2 shows "t03".
    void AddTen()
    {
        for (int i = 1; i <= 10; ++i)
            Add(QStringLiteral("t%1.mp3").arg(i, 2, 10, QChar('0')));
    }
    QString Cell(int ARow, int ACol) const { return PlaylistCellText(*Fr->Playlist(), ARow, ACol, Fr->CellContext()); }
    QStringList Titles()
    {
        QStringList t;
        for (int i = 0; i < Pl().Count(); ++i)
            t << Pl()[i]->TrackTitle;
        return t;
    }
    // The callback returns true to go on with the walk; the rows come back in the order the view
    // hands them out.
    QList<int> Selected() const
    {
        QList<int> rows;
        Fr->ForEachSelected([&](int32_t r) {
            rows << r;
            return true;
        });
        return rows;
    }
    // SelectNode adds to the selection, so it is emptied first and exactly the rows given are
    // selected afterwards.
    void Select(std::initializer_list<int> ARows)
    {
        Fr->ClearSelection();
        for (int r : ARows)
            Fr->SelectNode(r);
    }
    void SaveScreen(QWidget* AWidget, const QString& AName)
    {
        const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
        QDir().mkpath(dir);
        AWidget->show();
        // Lets the show and layout events run first; the picture would otherwise be taken before
        // the widget has its final layout.
        QApplication::processEvents();
        EXPECT_TRUE(AWidget->grab().save(dir + AName + ".png")) << AName.toStdString();
    }

    // Declared first and so destroyed last: the folder is still there while the other members go.
    QTemporaryDir Tmp;
    QString Data;
    TProfileStd Profile;
    uint32_t Mixer = 0;
    std::unique_ptr<TPlayback> P;
    std::unique_ptr<TPlaylistFr> Fr;
    QStringList Boxes;
};

// --- Cells ------------------------------------------------------------------------------------

TEST_F(PlaylistView, CellTextsFollowTheColumnTable)
{
    Add("long.mp3", 3725000);
    Add("short.mp3", 65000);
    Add("none.mp3", 0);
    TPlaylistItem* c = Add("note.comment");
    c->Kind = ikComment;
    for (int i = 0; i < 2; ++i)
        Add(QStringLiteral("q%1.mp3").arg(i));
    // Row 3 is the comment, so q0 is row 4 and shows the number 5. It is queued first and third
    // with row 0 in between, which gives "5 (1, 3)" for it and "1 (2)" for row 0.
    TPlaylistItem* five = Pl()[4];
    P->PlaybackQueue()->Add(&Pl(), five);
    P->PlaybackQueue()->Add(&Pl(), Pl()[0]);
    P->PlaybackQueue()->Add(&Pl(), five);
    // The change in brackets is against the row above: 120 after 115 gives "(+5)" and 115 after
    // 120 gives "(-5)". Row 4 is left without a count, so row 5 shows its 7 alone.
    Pl()[0]->Listeners = 115;
    Pl()[1]->Listeners = 120;
    Pl()[2]->Listeners = 115;
    Pl()[5]->Listeners = 7;
    // A BPM of "-1" must give an empty cell, not the number.
    Pl()[0]->T.BPM = "-1";
    Pl()[1]->T.BPM = "128";
    Pl()[1]->Mix = 3000;

    // Expected texts by row and column. The durations follow from the items added above: 3725000
    // ms is 1:02:05, 65000 ms is 01:05 and a length of 0 is shown as dashes. The comment row keeps
    // its number and titles but has no duration or play count.
    struct Case
    {
        int Row, Col;
        QString Text;
    } cases[] = {
        {0, pcDuration, "1:02:05"},
        {1, pcDuration, "01:05"},
        {2, pcDuration, "\u2013\u2013:\u2013\u2013"},
        {4, pcNumber, "5 (1, 3)"},
        {0, pcNumber, "1 (2)"},
        {1, pcNumber, "2"},
        {0, pcListeners, "115"},
        {1, pcListeners, "120 (+5)"},
        {2, pcListeners, "115 (-5)"},
        {5, pcListeners, "7"}, // the row above has no count
        {0, pcBPM, ""},
        {1, pcBPM, "128"},
        {1, pcCustomMix, "\u25CF"},
        {0, pcCustomMix, ""},
        {3, pcNumber, "4"},
        {3, pcTrackTitle, "note"},
        {3, pcBroadcastTitle, "note"},
        {3, pcDuration, ""},
        {3, pcPlaycount, ""},
        {0, pcStartTime, ""},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Cell(k.Row, k.Col), k.Text) << "row " << k.Row << " column " << k.Col;

    // The cells read the profile when they are asked, so the setting takes effect without the list
    // being loaded again: 1 shows the name and the full path, 2 the name alone.
    Profile.FnPlaylistColType = 1;
    EXPECT_EQ(Cell(1, pcFileName), "short.mp3  (" + Data + "short.mp3)");
    Profile.FnPlaylistColType = 2;
    EXPECT_EQ(Cell(1, pcFileName), "short.mp3");
    P->PlaybackQueue()->Clear();
}

TEST_F(PlaylistView, DuplicatesAreFramedButIdenticalCommandsAreNot)
{
    Add("a.mp3");
    Add("b.mp3");
    Add("A.MP3"); // file names fold case here, as the list's duplicates always did
    Add("stop.command");
    Add("stop.command");
    Fr->SetShowDuplicates(true);
    // Looks at the item's flag and not at the painting, since the flag is what the view sets and
    // clears with the option.
    auto dup = [&](int i) { return Pl()[i]->ItemFlags.testFlag(ifDuplicate); };
    EXPECT_TRUE(dup(0));
    EXPECT_FALSE(dup(1));
    EXPECT_TRUE(dup(2));
    EXPECT_FALSE(dup(3));
    EXPECT_FALSE(dup(4));
    Fr->SetShowDuplicates(false);
    EXPECT_FALSE(dup(0));
}

TEST_F(PlaylistView, MissingFilesAreMarkedAndSkipStartTimes)
{
    TestUtil::WriteFile(Data + "here.mp3", "x");
    Add("here.mp3");
    // The entry starts with 90 seconds. Once the file is found missing its duration becomes 0, so
    // it takes up no time in the start times of the rows behind it.
    Add("gone.mp3", 90000);
    Fr->SetShowNonExistent(true);
    EXPECT_FALSE(Pl()[0]->ItemFlags.testFlag(ifNonExistent));
    EXPECT_TRUE(Pl()[1]->ItemFlags.testFlag(ifNonExistent));
    EXPECT_EQ(Pl()[1]->T.Duration, 0);
    // Switching the option off takes the mark away, although the file is still missing.
    Fr->SetShowNonExistent(false);
    EXPECT_FALSE(Pl()[1]->ItemFlags.testFlag(ifNonExistent));
}

TEST_F(PlaylistView, SearchReportsBothMessagesAndRestarts)
{
    Add("abc one.mp3");
    Add("other.mp3");
    Fr->ShowSearchPane();
    Fr->SearchEdit()->setText("zzz");
    // The argument tells where to search: 0 starts from the top, 2 goes on downwards from the last
    // hit and 1 goes upwards.
    Fr->SearchPlaylist(0);
    EXPECT_EQ(Fr->SearchLabel()->text(), "Not found.");

    Fr->SearchEdit()->setText("abc");
    Fr->SearchPlaylist(0);
    EXPECT_EQ(Fr->SearchPos(), 0);
    EXPECT_EQ(Selected(), QList<int>{0});
    // There is no second match below row 0. The search says so with a message other than "Not
    // found." and sets its position to -1, which is why the next step down finds row 0 again.
    Fr->SearchPlaylist(2);
    EXPECT_EQ(Fr->SearchLabel()->text(), MsgStr(4));
    EXPECT_EQ(Fr->SearchPos(), -1);
    Fr->SearchPlaylist(2); // from the top again
    EXPECT_EQ(Fr->SearchPos(), 0);
    Fr->HideSearchPane();
    // The view itself is never shown in this test, so isVisible would be false in any case;
    // isVisibleTo asks whether the pane would show together with its parent.
    EXPECT_FALSE(Fr->SearchPane()->isVisibleTo(Fr.get()));
    EXPECT_EQ(Fr->SearchPos(), -1);
}

TEST_F(PlaylistView, HeaderSortOnlyWithAllowSortAndReversesOnTheSameColumn)
{
    for (const char* n : {"b.mp3", "C.mp3", "a.mp3"})
        Add(n);
    Profile.AllowSort = false;
    Fr->HeaderClick(pcTrackTitle, Qt::LeftButton);
    // Gives a queued sort the time to run, so that the unchanged order shows the click was refused
    // and not merely late.
    TestUtil::Pump(20);
    EXPECT_EQ(Titles(), (QStringList{"b", "C", "a"}));

    Profile.AllowSort = true;
    Fr->HeaderClick(pcTrackTitle, Qt::LeftButton);
    EXPECT_EQ(Titles(), (QStringList{"b", "C", "a"})) << "the sort runs after the click";
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return Titles() == QStringList{"a", "b", "C"}; }));
    Fr->HeaderClick(pcTrackTitle, Qt::LeftButton);
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return Titles() == QStringList{"C", "b", "a"}; }));
    // Both sorts are undo steps of their own; the click that was refused left none.
    EXPECT_EQ(Pl().UndoCount(), 2);
}

// A sort run directly while a click's sort is queued is not run a second time.
TEST_F(PlaylistView, AQueuedSortAlreadyRunIsNotRunAgain)
{
    Profile.AllowSort = true;
    for (const char* n : {"b.mp3", "C.mp3", "a.mp3"})
        Add(n);
    Fr->HeaderClick(pcTrackTitle, Qt::LeftButton);
    // Runs the sort the click has asked for, ahead of its event. That event is still in the queue
    // and must find nothing left to do.
    Fr->DoSortPlaylist();
    EXPECT_EQ(Titles(), (QStringList{"a", "b", "C"}));
    TestUtil::Pump(20);
    EXPECT_EQ(Titles(), (QStringList{"a", "b", "C"}));
    // A second run would leave a second undo step even where the order came out the same, so the
    // count is checked as well as the titles.
    EXPECT_EQ(Pl().UndoCount(), 1);
}

// The selection and the focus stay on their items through a sort, by text and by number.
TEST_F(PlaylistView, ASortKeepsTheSelectionAndFocusOnTheirItems)
{
    Profile.AllowSort = true;
    const char* names[] = {"b.mp3", "C.mp3", "a.mp3", "d.mp3"};
    // The ratings are 1, 0, 3, 2 for b, C, a, d. Sorting by rating therefore gives C, b, d, a, an
    // order different from the one by title, so that both sorts have to move rows.
    for (int i = 0; i < 4; ++i)
        Add(names[i])->T.Rating = (5 - i) % 4; // 1, 0, 3, 2
    // Items are remembered by pointer because their row numbers change with each sort.
    TPlaylistItem* b = Pl()[0];
    TPlaylistItem* a = Pl()[2];
    Select({0, 3});
    Fr->FocusNode(2);
    const auto selectedTitles = [&] {
        QStringList t;
        for (int r : Selected())
            t << Pl()[r]->TrackTitle;
        return t;
    };
    Fr->HeaderClick(pcTrackTitle, Qt::LeftButton);
    Fr->DoSortPlaylist();
    ASSERT_EQ(Titles(), (QStringList{"a", "b", "C", "d"}));
    EXPECT_EQ(selectedTitles(), (QStringList{"b", "d"}));
    EXPECT_EQ(Pl()[Fr->FocusedNode()], a);
    // A click on another column starts in ascending order again instead of reversing.
    Fr->HeaderClick(pcRating, Qt::LeftButton);
    Fr->DoSortPlaylist();
    ASSERT_EQ(Titles(), (QStringList{"C", "b", "d", "a"}));
    EXPECT_EQ(selectedTitles(), (QStringList{"b", "d"}));
    EXPECT_EQ(Pl()[Fr->FocusedNode()], a);
    EXPECT_EQ(Pl()[1], b);
}

// A long list: the fixture of the worker's sort, with titles that tie.
class LongPlaylistSort : public PlaylistView
{
protected:
    // Long enough that DoSortPlaylist hands the work to a worker and returns with the list
    // unchanged. The result then arrives through the event loop, so the tests wait until
    // SortPending is false.
    static constexpr int N = 6000; // above the count sorted off the main thread
    void SetUp() override
    {
        PlaylistView::SetUp();
        Profile.AllowSort = true;
        // Puts the 6000 insertions into one update instead of having the view follow each of them.
        Pl().BeginUpdate();
        for (int i = 0; i < N; ++i)
            Add(QStringLiteral("%1 t%2.mp3").arg(i).arg((i * 7919) % 1000));
        // Replaces the titles Add made. 7919 and 1000 share no factor, so each of the 1000 titles
        // falls to six of the 6000 rows, and the order of equal titles is put to the test as well.
        for (int i = 0; i < N; ++i)
            Pl()[i]->TrackTitle = QStringLiteral("T%1").arg((i * 7919) % 1000);
        Pl().EndUpdate();
    }
    // A snapshot by pointer: equal snapshots mean the same items in the same order, not just equal
    // contents.
    std::vector<TPlaylistItem*> Items()
    {
        std::vector<TPlaylistItem*> items;
        for (int i = 0; i < Pl().Count(); ++i)
            items.push_back(Pl()[i]);
        return items;
    }
    // The file names in list order (an undo gives back copies of the items).
    QStringList Names()
    {
        QStringList names;
        for (int i = 0; i < Pl().Count(); ++i)
            names << Pl()[i]->FN;
        return names;
    }
    // The items in the order of the sort done on this thread, at once.
    std::vector<TPlaylistItem*> SortedAtOnce(int ADirection)
    {
        // order[i] is the present row of the item that belongs at row i. The list itself is not
        // changed, so this can be worked out before the view's own sort.
        std::vector<size_t> order;
        EXPECT_TRUE(PlaylistTextSortOrder(Pl(), pcTrackTitle, ADirection, order));
        std::vector<TPlaylistItem*> items;
        for (size_t i : order)
            items.push_back(Pl()[int32_t(i)]);
        return items;
    }
};

TEST_F(LongPlaylistSort, TheWorkersOrderIsTheSortsAndTheSelectionFocusAndCurrentTrackFollow)
{
    // Two entries of one file (apart once sorted) keep their duplicate marks through the sort.
    Pl()[1]->FN = Pl()[2]->FN;
    // Rows 1 and 2 now share a file name but have the titles T919 and T838, so the sort has to
    // separate them. The marks are set before the sort and must travel with the items.
    Fr->SetShowDuplicates(true);
    const std::vector<TPlaylistItem*> before = Items();
    const QStringList names = Names();
    // Worked out before the click, while the list still has the old order that decides between
    // equal titles.
    const std::vector<TPlaylistItem*> expected = SortedAtOnce(1);
    Select({3, 4, 100});
    Fr->FocusNode(100);
    Pl().SetCurrentTrack(before[50]);
    Fr->HeaderClick(pcTrackTitle, Qt::LeftButton);
    Fr->DoSortPlaylist();
    // Shows that the long way was taken; a sort done at once would leave nothing pending and the
    // checks below would miss the worker.
    EXPECT_TRUE(Fr->SortPending());
    EXPECT_EQ(Items(), before) << "the list is unchanged until the order is back";
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !Fr->SortPending(); }));
    ASSERT_EQ(Items(), expected);
    QList<const TPlaylistItem*> selected;
    for (int r : Selected())
        selected << Pl()[r];
    // The selected rows come in the new list order, which says nothing about the order in which
    // they were chosen. Both lists are therefore sorted by pointer and compared as sets.
    std::sort(selected.begin(), selected.end());
    QList<const TPlaylistItem*> wanted{before[3], before[4], before[100]};
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(selected, wanted);
    EXPECT_EQ(Pl()[Fr->FocusedNode()], before[100]);
    EXPECT_EQ(Pl().CurrentTrack(), before[50]);
    // The index must have been brought up to date too, and not only the pointer: the current track
    // now stands in another row.
    EXPECT_EQ(Pl()[Pl().CurrentTrackIndex()], before[50]);
    int marked = 0;
    for (int i = 0; i < Pl().Count(); ++i)
        marked += Pl()[i]->ItemFlags.testFlag(ifDuplicate) ? 1 : 0;
    // Exactly the pair is marked: the sort neither loses a mark nor adds one.
    EXPECT_EQ(marked, 2);
    EXPECT_TRUE(before[1]->ItemFlags.testFlag(ifDuplicate));
    EXPECT_TRUE(before[2]->ItemFlags.testFlag(ifDuplicate));
    // The header keeps a selection of its own, empty: its paint never walks the rows'.
    QItemSelectionModel* headerSelection = Fr->Tree()->header()->selectionModel();
    EXPECT_NE(headerSelection, Fr->Tree()->selectionModel());
    EXPECT_FALSE(headerSelection && headerSelection->hasSelection());

    // Undo gives back the order before the sort, the same items; the other direction is the other order.
    EXPECT_EQ(Pl().UndoCount(), 1);
    Fr->Undo();
    EXPECT_EQ(Names(), names);
    // Names and pointers are both compared: undoing a reorder has to bring back the same objects
    // in their old places.
    EXPECT_EQ(Items(), before);
    // Worked out anew from the restored list, since equal titles keep their list order in this
    // direction too; the ascending result read backwards would have the ties the wrong way round.
    const std::vector<TPlaylistItem*> descending = SortedAtOnce(-1);
    Fr->HeaderClick(pcTrackTitle, Qt::LeftButton);
    Fr->DoSortPlaylist();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !Fr->SortPending(); }));
    EXPECT_EQ(Items(), descending);
}

// Edits made while the worker sorts are kept: the order found for the old list is not put
// over them; the list is sorted again as it is now.
TEST_F(LongPlaylistSort, EditsMadeWhileTheSortIsOnItsWayAreKept)
{
    Fr->HeaderClick(pcTrackTitle, Qt::LeftButton);
    Fr->DoSortPlaylist();
    // The edits below only test something while the worker is still busy, so the test stops here
    // if the sort is already over.
    ASSERT_TRUE(Fr->SortPending());
    const QString gone = Pl()[0]->FN;
    // The list shrinks, a title changes, a rating changes, a row is added and a row moves, so the
    // order on its way no longer fits the list in length or in content. One row goes and one
    // comes, so the count ends at N again.
    Pl().DelTrack(0);
    Pl()[7]->TrackTitle = QStringLiteral("zzz last");
    TPlaylistItem* rated = Pl()[8];
    rated->T.Rating = 9;
    Add("inserted.mp3")->TrackTitle = QStringLiteral("a first");
    Pl().Move(Pl().Count() - 1, 20);
    // The order after the edits and before any sort; the undo at the end has to lead back to
    // exactly this.
    const QStringList edited = Names();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !Fr->SortPending(); }));

    ASSERT_EQ(Pl().Count(), N);
    EXPECT_EQ(Pl()[0]->TrackTitle, "a first");
    EXPECT_EQ(Pl()[N - 1]->TrackTitle, "zzz last");
    EXPECT_EQ(rated->T.Rating, 9);
    // The order was asked for while the deleted item was still in the list; putting that order in
    // place must not bring the item back.
    for (int i = 0; i < N; ++i)
        ASSERT_NE(Pl()[i]->FN, gone);
    std::vector<size_t> order;
    ASSERT_TRUE(PlaylistTextSortOrder(Pl(), pcTrackTitle, 1, order));
    // Sorting a list that is already in order gives each row its own number. A swapped pair of
    // equal titles could not be told from the titles alone, but the sort's result and the undo
    // below keep the edited list in view.
    for (size_t i = 0; i < order.size(); ++i)
        ASSERT_EQ(order[i], i) << "sorted as the list is now, ties in their order";
    Fr->Undo();
    EXPECT_EQ(Names(), edited) << "undo gives back the edited list";

    // A view that goes while its sort is on the way drops the answer.
    Fr->DoSortPlaylist();
    // Destroys the view while the worker may still be running. Pumping afterwards lets a late
    // answer arrive, which must then reach nothing; the fixture's own reset of Fr finds it empty.
    Fr.reset();
    TestUtil::Pump(300);
}

// A long list's missing-file marks: entries that are no files are never marked.
TEST_F(PlaylistView, ALongListsMissingFileCheckSkipsEntriesThatAreNoFiles)
{
    TestUtil::WriteFile(Data + "here.mp3", "x");
    Pl().BeginUpdate();
    // Row 0 is a stream and row 1 a real file, so the missing ones fill the rows 2 to 6001.
    Add("http://example.invalid/live");
    Add("here.mp3");
    for (int i = 0; i < 6000; ++i)
        Add(QStringLiteral("missing %1.mp3").arg(i));
    Pl().EndUpdate();
    Fr->SetShowNonExistent(true);
    // The check runs off the main thread on a list this long, so the first missing row is waited
    // for; the last row is then looked at without a further wait.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Pl()[2]->ItemFlags.testFlag(ifNonExistent); }));
    EXPECT_TRUE(Pl()[6001]->ItemFlags.testFlag(ifNonExistent));
    EXPECT_FALSE(Pl()[0]->ItemFlags.testFlag(ifNonExistent)) << "a stream";
    EXPECT_FALSE(Pl()[1]->ItemFlags.testFlag(ifNonExistent));
}

// The key-order sort gives exactly the comparer sort's order: case and accents, equal
// titles in their old order, both directions, on a list long enough for the threads.
TEST(PlaylistTextSort, KeyOrderMatchesTheComparerSort)
{
    const QStringList words{"alpha",    "Alpha",   "\u00e9cole",         "ecole", "Zulu", "zulu",
                            "10 Bands", "9 Lives", "\u00c5ngstr\u00f6m", "",      "b",    "B"};
    // Both lists are filled by the same rule but hold separate items, so rows are compared by file
    // name, which is different for each i.
    const auto fill = [&](TPlaylist& APl) {
        for (int i = 0; i < 5000; ++i) {
            auto item = BareItem(QStringLiteral("/music/%1.mp3").arg(i), 1000);
            // Twelve words over 5000 items give long runs of equal titles. Each third item gets a
            // tail, so that some titles are beginnings of others.
            item->TrackTitle = words[(i * 7919) % words.size()] + (i % 3 ? QString() : QStringLiteral(" x"));
            APl.AddItem(std::move(item));
        }
    };
    for (int direction : {1, -1}) {
        TPlaylist byKeys, byComparer;
        fill(byKeys);
        fill(byComparer);
        std::vector<size_t> order;
        ASSERT_TRUE(PlaylistTextSortOrder(byKeys, pcTrackTitle, direction, order));
        // The key sort only returns an order; ApplyOrder puts it in place and makes the one undo
        // step counted below.
        byKeys.ApplyOrder(order);
        byComparer.SortList(pcTrackTitle, direction, MakePlaylistComparer(byComparer, pcTrackTitle));
        ASSERT_EQ(byKeys.Count(), byComparer.Count());
        for (int i = 0; i < byKeys.Count(); ++i)
            ASSERT_EQ(byKeys[i]->FN, byComparer[i]->FN) << "row " << i << " direction " << direction;
        EXPECT_EQ(byKeys.UndoCount(), 1);
    }
    TPlaylist pl;
    fill(pl);
    std::vector<size_t> order;
    // Only text columns can be sorted by keys. For others the function returns false, and the
    // caller has to use the comparer.
    EXPECT_FALSE(PlaylistTextSortOrder(pl, pcRating, 1, order)) << "a number column";
    // An order of the right length that names row 0 for each place. Using it would repeat one item
    // and lose the others, so ApplyOrder must leave both the list and the undo steps alone.
    std::vector<size_t> twice(size_t(pl.Count()), 0);
    pl.ApplyOrder(twice);
    EXPECT_EQ(pl.UndoCount(), 0) << "not a permutation: nothing changes";
    EXPECT_EQ(pl[1]->FN, "/music/1.mp3");
}

// The sliced sort gives the order of one stable sort over the whole list's keys: an
// empty list, one item, ties, non-ASCII titles, lengths on both sides of the threads'
// threshold and not divisible by their count, both directions, and titles changed
// between two sorts.
TEST(PlaylistTextSort, SlicesGiveTheOrderOfOneStableSort)
{
    // The words come in pairs that case folding may or may not make equal, such as the two forms
    // of the sharp s or of sigma, beside letters that take two UTF-16 units and an empty title.
    const QStringList words{"alpha",
                            "Alpha",
                            "\u00e9cole",
                            "ecole",
                            "Zulu",
                            "",
                            "\u0130stanbul",
                            "istanbul",
                            "Stra\u00dfe",
                            "strasse",
                            "\u03bf\u03b4\u03bf\u03c2",
                            "\u039f\u0394\u039f\u03a3",
                            "\U00010400",
                            "\U00010428",
                            "\u00c5ngstr\u00f6m",
                            "10",
                            "9",
                            "b",
                            "\u017fun",
                            "sun",
                            "\u212a",
                            "k",
                            "\u1e9e",
                            "\u00df",
                            "\u01c5"};
    // The plain form of the sort: one key per title, made from the case-folded text, and one
    // stable sort over all of them on this thread.
    const auto reference = [](const TPlaylist& APl, int ADirection) {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<QCollatorSortKey> keys;
        for (int i = 0; i < APl.Count(); ++i)
            keys.push_back(collator.sortKey(APl[i]->TrackTitle.toCaseFolded()));
        std::vector<size_t> order(keys.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            // The sign is taken first and then turned by the direction. Equal keys stay 0 in both
            // directions, so ties keep their list order when sorting downwards too; reversing an
            // ascending result would turn them round.
            const int c = keys[a].compare(keys[b]);
            return (c < 0 ? -1 : (c > 0 ? 1 : 0)) * ADirection < 0;
        });
        return order;
    };
    std::mt19937 rng(39);
    // 0 and 1 have nothing to compare, 4095 to 4097 lie around the threshold, and 10003 does not
    // divide evenly into slices.
    for (int n : {0, 1, 2, 4095, 4096, 4097, 10003}) {
        TPlaylist pl;
        for (int i = 0; i < n; ++i) {
            auto item = BareItem(QStringLiteral("/music/%1.mp3").arg(i), 1000);
            item->TrackTitle = words[rng() % words.size()];
            pl.AddItem(std::move(item));
        }
        for (int round = 0; round < 2; ++round) {
            // The order is compared and not applied, so both directions start from the same
            // unsorted list.
            for (int direction : {1, -1}) {
                std::vector<size_t> order;
                ASSERT_TRUE(PlaylistTextSortOrder(pl, pcTrackTitle, direction, order));
                ASSERT_EQ(order, reference(pl, direction))
                    << n << " items, direction " << direction << ", round " << round;
            }
            // Texts and nothing else change between the rounds, so the second round fails if
            // anything kept from the first one's titles is used again.
            for (int i = 0; i < n; i += 3) // texts change before the second round
                pl[i]->TrackTitle = words[rng() % words.size()] + QStringLiteral(" x");
        }
    }
}

// The search's matcher answers as the lower-cased search text would, for characters
// whose lower-case form has another length (İ), folds that toLower does not make (ſ, ς,
// ß), letters beyond the basic plane, and matches across the title, name and duration.
TEST(PlaylistSearchMatcher, AnswersAsTheLowerCasedSearchText)
{
    // The durations cover zero, a negative length, values just under a full second and a full
    // minute, and lengths of one, ten and a hundred hours, because the time's text is part of what
    // is searched.
    const struct
    {
        const char* Title;
        const char* FN;
        int64_t Ms;
    } items[] = {
        {"", "", 0},
        {"a", "b", 60000},
        {"Artist 000123 - Title", "/music/Artist 000123 - Title.mp3", 65000},
        {"\u0130stanbul", "/m/\u0130ZM\u0130R.mp3", 3725000},
        {"Stra\u00dfe", "/m/STRASSE.mp3", 999},
        {"\u039f\u0394\u039f\u03a3", "/m/\u03c3\u03bf\u03c6\u03bf\u03c2.mp3", -1},
        {"Kelvin \u212a", "/m/\u017fong.mp3", 36000000},
        {"\U00010400 Deseret", "/m/\U00010428.mp3", 59999},
        {"\u01c5 Dz", "/m/\u01c8.mp3", 1},
        {"\u00c4rzte", "/m/\u00c5NGSTR\u00d6M", 600000},
        {"Track 1", "/m/x 12", 72000},
        {"Long", "/m/long 100", 360000000},
    };
    // Several needles cross from one part of the text into the next. The item "a", "b" of 60000 ms
    // is searched as "ab01:00", so "b01:00" must be found. For the name ending in "x 12" at 01:12,
    // "x 1201:1" is a hit and "x 1201:13" is not.
    const char* needles[] = {"",
                             "a",
                             "ab",
                             "b01:00",
                             "01:00",
                             "00",
                             ":",
                             "\u2013",
                             "\u2013\u2013:\u2013\u2013",
                             "i",
                             "i\u0307",
                             "\u0130",
                             "\u0131",
                             "istanbul",
                             "izm",
                             "\u00df",
                             "ss",
                             "strasse",
                             "\u03c3",
                             "\u03c2",
                             "\u03bf\u03b4\u03bf\u03c3",
                             "\u03a3\u039f\u03a6",
                             "k",
                             "kelvin k",
                             "s",
                             "\u017f",
                             "\U00010428",
                             "\U00010400",
                             "\u01c6",
                             "\u01f3",
                             "\u00e4rzte",
                             "\u00e5ngstr\u00f6m",
                             "title.mp3",
                             "title.mp301:05",
                             "no such text",
                             "x 1201:1",
                             "x 1201:13",
                             "1201:12",
                             "12",
                             "100100:00:00",
                             "g 100100:0",
                             "0:00:0",
                             "ng 10",
                             "10:00",
                             "00:59"};
    int found = 0;
    for (const char* n : needles) {
        // The needle is lower-cased before it reaches the matcher, and the plain search below uses
        // the same string.
        const QString needle = QString::fromUtf8(n).toLower();
        // One matcher serves all the items of a needle, so anything it keeps from one item must
        // not affect the next.
        TPlaylistSearchMatcher matcher(needle);
        for (const auto& i : items) {
            auto item = BareItem(QString::fromUtf8(i.FN), i.Ms);
            item->TrackTitle = QString::fromUtf8(i.Title);
            // The expected answer comes from building the whole search text and looking for the
            // needle in it; the matcher has to agree, misses included.
            const bool expected = PlaylistSearchText(*item).contains(needle);
            EXPECT_EQ(matcher.Matches(*item), expected)
                << "needle \"" << n << "\" in \"" << i.Title << "\" \"" << i.FN << '"';
            found += expected;
        }
    }
    // If the expected answers were all false, a matcher that never finds anything would pass; this
    // makes sure that there are real hits.
    EXPECT_GT(found, 40) << "the table finds something";
}

// Stepping a search down and up gives the rows a plain pass over the lower-cased search
// texts gives, also after items' titles, names and lengths change between two searches.
TEST_F(PlaylistView, SearchStepsThroughTheRowsOfAPlainPass)
{
    for (const char* name : {"Alpha.mp3", "\u0130stanbul.mp3", "stra\u00dfe.mp3", "STRASSE.mp3",
                             "\u03bf\u03b4\u03bf\u03c2.mp3", "alphabet.mp3", "\U00010400.mp3", "beta.mp3"})
        Add(QString::fromUtf8(name), 125000);
    Add("gamma.mp3", 0);
    // The rows whose search text holds the lower-cased needle, turned round for a search upwards.
    const auto plain = [&](const QString& ANeedle, bool AUp) {
        QList<int> rows;
        for (int i = 0; i < Pl().Count(); ++i)
            if (PlaylistSearchText(*Pl()[i]).contains(ANeedle.toLower()))
                rows << i;
        if (AUp)
            std::reverse(rows.begin(), rows.end());
        return rows;
    };
    const auto stepped = [&](const QString& ANeedle, bool AUp) {
        Fr->SearchEdit()->setText(ANeedle);
        QList<int> rows;
        Fr->SearchPlaylist(0);
        // An upward run has to begin at the last hit. The search from the top has left the
        // position on the first one, so hiding the pane sets it back to -1 and the step up then
        // starts from the end.
        if (AUp) {
            Fr->HideSearchPane();
            Fr->SearchPlaylist(1);
        }
        // The position turns -1 after the last hit. The bound on the number of rows ends the loop
        // if that never happens; the list is then too long and the comparison fails.
        while (Fr->SearchPos() != -1 && rows.size() <= Pl().Count()) {
            rows << Fr->SearchPos();
            Fr->SearchPlaylist(AUp ? 1 : 2);
        }
        return rows;
    };
    const auto check = [&](const char* AWhen) {
        // "mp302" runs from the file name into the duration 02:05. "3:05" is found nowhere in the
        // first round and in one row after the changes, when a length has become 185000 ms.
        for (const char* n : {"alpha", "ALPHA", "i\u0307", "\u0130", "\u00df", "ss", "\u03c3", "\u03c2", "\U00010428",
                              "2:05", "3:05", "\u2013", "mp302", ".mp3", "zzz"}) {
            const QString needle = QString::fromUtf8(n);
            EXPECT_EQ(stepped(needle, false), plain(needle, false)) << AWhen << " down: " << n;
            EXPECT_EQ(stepped(needle, true), plain(needle, true)) << AWhen << " up: " << n;
        }
    };
    Fr->ShowSearchPane();
    check("first");
    // Changes each of the three parts of the search text: titles, a file name and a duration. The
    // first round has already searched these items, so a text remembered from then would give
    // wrong rows now.
    Pl()[0]->TrackTitle = "Omega";
    Pl()[3]->FN = Data + "SS2.mp3";
    Pl()[7]->T.Duration = 185000;
    Pl()[8]->TrackTitle = QString::fromUtf8("\u0130\u00df");
    check("after the changes");
}

TEST_F(PlaylistView, ABurstOfSelectionChangesIsReportedOnce)
{
    AddTen();
    int reports = 0;
    Fr->OnSelectionChange = [&](TPlaylistFrameBase*) { ++reports; };
    for (int r = 0; r < 10; ++r)
        Fr->SelectNode(r);
    // Nothing is reported during the calls themselves. The report follows from the event loop, and
    // the pump after the first one gives a second report the time to turn up if there were one.
    EXPECT_EQ(reports, 0);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return reports > 0; }, 2000));
    TestUtil::Pump(80);
    EXPECT_EQ(reports, 1);

    // While paused, a change of the selection is not reported at all, not even late.
    Fr->SetPauseSelChange(true);
    Fr->ClearSelection();
    TestUtil::Pump(80);
    EXPECT_EQ(reports, 1);
}

TEST_F(PlaylistView, SelectionIsCountedAndWalkedInPlaylistOrder)
{
    AddTen();
    // Selected out of order on purpose: the walk must give 2, 3, 7, 9, the order of the list and
    // not that of the calls.
    Select({7, 2, 3, 9});
    EXPECT_EQ(Fr->SelectedCount(), 4);
    EXPECT_EQ(Selected(), (QList<int>{2, 3, 7, 9}));
    Fr->SelectAll();
    EXPECT_EQ(Fr->SelectedCount(), 10);
}

TEST(PlaylistViewColours, HslRoundTripsAndLightnessIsClampedToWhite)
{
    // Black, white and a grey have no hue of their own, so the way back must also work where hue
    // and saturation carry nothing.
    for (TColor c : {TColor(0x000000), TColor(0xFFFFFF), TColor(0x3366CC), TColor(0x10E0A0), TColor(0x808080)}) {
        const THSL h = RGBToHSL(c);
        EXPECT_EQ(HSLToRGB(h.H, h.S, h.L), c) << std::hex << c;
    }
    // A light selection colour (lightness above 0.8) raised by 0.2 becomes white, not wrapped.
    const TColor light = 0xF0E0D8;
    // The lightness is halfway between the largest and the smallest channel: (240 + 216) / 510 is
    // about 0.89. Raised by 0.2 it passes 1, which is the case wanted here. The darker colour
    // below starts at about 0.31 and stays well short of white.
    ASSERT_GT(RGBToHSL(light).L, 0.8);
    EXPECT_EQ(LightenColor(light, 0.2), TColor(0xFFFFFF));
    EXPECT_NE(LightenColor(0x804020, 0.2), TColor(0xFFFFFF));
}

TEST(PlaylistViewColours, RatingStarsFillHalfAStarPerPointOrPrintTheNumber)
{
    QFont font;
    // A size in pixels, so that the widths do not depend on the screen's resolution.
    font.setPixelSize(12);
    const int width = RatingStarsWidth(font);
    const int star = width / 5;
    QImage img(width + 10, 24, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The painter lives in a block of its own so that it has ended before the image is read.
        QPainter p(&img);
        PaintRatingStars(p, QRect(0, 0, width + 10, 24), 7, font, Qt::black);
    }
    // A rating of 7 is three and a half stars: the middle of the first star must be filled and the
    // middle of the fifth must have the grey of an empty one.
    EXPECT_EQ(img.pixelColor(star / 2, 12), QColor(Qt::black)) << "first star filled";
    EXPECT_EQ(img.pixelColor(star * 4 + star / 2, 12), QColor(180, 180, 180)) << "fifth star empty";

    // Five pixels too narrow for five stars, so the number is drawn instead: no pixel may have the
    // stars' grey, and some must be dark from the digit.
    QImage narrow(width - 5, 24, QImage::Format_RGB32);
    narrow.fill(Qt::white);
    {
        QPainter p(&narrow);
        PaintRatingStars(p, narrow.rect(), 7, font, Qt::black);
    }
    bool grey = false, dark = false;
    for (int x = 0; x < narrow.width(); ++x)
        for (int y = 0; y < narrow.height(); ++y) {
            grey |= narrow.pixelColor(x, y) == QColor(180, 180, 180);
            dark |= narrow.pixelColor(x, y).lightness() < 100;
        }
    EXPECT_FALSE(grey);
    EXPECT_TRUE(dark) << "the number 7 is printed";
}

// --- Saving and printing ----------------------------------------------------------------------

TEST_F(PlaylistView, SavingFallsBackToUtf8AndReportsFailures)
{
    Add("Zoë.mp3");
    // An .m3u is written in the Windows code page while all names fit into it, and then has no
    // byte order mark.
    ASSERT_TRUE(Fr->SavePlaylistFile(Data + "fits.m3u", 0));
    EXPECT_FALSE(TestUtil::ReadFile(Data + "fits.m3u").startsWith("\xEF\xBB\xBF")) << "ë is in Windows-1252";

    // This one name changes the whole file to UTF-8 with its mark, so that the name is kept rather
    // than replaced by question marks.
    Add("Őrség.mp3"); // not in Windows-1252
    ASSERT_TRUE(Fr->SavePlaylistFile(Data + "wide.m3u", 0));
    const QByteArray wide = TestUtil::ReadFile(Data + "wide.m3u");
    EXPECT_TRUE(wide.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(QString::fromUtf8(wide).contains(QStringLiteral("Őrség.mp3")));

    // The folder does not exist. When the list cannot be written, the state file that goes with it
    // must not appear either.
    EXPECT_FALSE(Fr->SavePlaylistFile(Data + "missing/list.m3u8", spSaveState));
    EXPECT_FALSE(QFile::exists(Data + "missing/list.m3u8.state"));
}

// The timers' saves: a failed background write is reported as a failed save at once is.
TEST_F(PlaylistView, ABackgroundSaveReportsAFailedWriteAsASaveAtOnceDoes)
{
    Add("a.mp3");
    TReportLog log;
    // The save at once gives the wording to compare with; it returns false and leaves one line in
    // the log.
    EXPECT_FALSE(Fr->SavePlaylistFile(Data + "missing/now.m3u8", spSaveState | spForceUTF8));
    ASSERT_EQ(log.Lines.size(), 1);
    // Taken out of the log, so that the line found later can only come from the background save.
    const QString now = log.Lines.takeFirst();
    EXPECT_TRUE(now.startsWith("Error saving playlist [EStreamError] ")) << now.toStdString();

    Fr->SavePlaylistFileInBackground(Data + "missing/later.m3u8", spSaveState | spForceUTF8);
    // Waits for the writing itself. The report of the failure comes through the event loop
    // afterwards, so the log is pumped for and not read straight away.
    PlaylistFileSaver().Flush();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !log.Lines.isEmpty(); }));
    // The two messages may differ in the file name alone.
    EXPECT_EQ(log.Lines.value(0), QString(now).replace("now.m3u8", "later.m3u8"));
    EXPECT_FALSE(QFile::exists(Data + "missing/later.m3u8.state"));

    // A writable folder: the list is there once the saver is done.
    Fr->SavePlaylistFileInBackground(Data + "later.m3u8", spSaveState | spForceUTF8);
    PlaylistFileSaver().Flush();
    EXPECT_TRUE(TestUtil::ReadFile(Data + "later.m3u8").contains("a.mp3"));
    EXPECT_TRUE(QFile::exists(Data + "later.m3u8.state"));
}

TEST_F(PlaylistView, ASavedPlaylistReadBackKeepsItsMarks)
{
    for (const char* n : {"a.mp3", "b.mp3", "c.mp3"})
        Add(n);
    // Three different marks on three items, so that a mark put on the wrong row when reading back
    // would show.
    Pl()[0]->Played = true;
    Pl()[1]->Scheduled = true;
    Pl()[2]->CueIn = 1500;
    ASSERT_TRUE(Fr->SavePlaylistFile(Data + "list.m3u8", spSaveState | spUseCommonPath));
    // A second view without a controller reads the file, so nothing can be left over from the view
    // that saved it.
    TPlaylistFr other;
    // The flags ask for the played and scheduled marks; the cue point has none here and must come
    // back all the same.
    ASSERT_TRUE(other.LoadFromPlaylist(Data + "list.m3u8", lfLoadPlayed | lfLoadScheduled, false, false, false));
    ASSERT_EQ(other.Playlist()->Count(), 3);
    EXPECT_TRUE((*other.Playlist())[0]->Played);
    EXPECT_TRUE((*other.Playlist())[1]->Scheduled);
    EXPECT_EQ((*other.Playlist())[2]->CueIn, 1500);
    // The list was saved with a common path, yet the entry has to have its full name again.
    EXPECT_EQ((*other.Playlist())[2]->FN, Data + "c.mp3");
}

TEST_F(PlaylistView, AFailedLoadKeepsThePlaylist)
{
    AddTen();
    EXPECT_FALSE(Fr->LoadFromPlaylist(Data + "nothere.m3u8", 0, true, false, false));
    // The list is replaced only once the new one has been read, so a file that is not there leaves
    // the ten rows.
    EXPECT_EQ(Pl().Count(), 10);
}

TEST_F(PlaylistView, ThePrintPageFillsTheTemplateAndEscapesValues)
{
    TPlaylistItem* a = Add("a.mp3");
    // These characters mean something in HTML. They must arrive on the page escaped, or a title
    // could break the table.
    a->TrackTitle = "<b>&\"";
    a->T.Artist = "Tom & Jerry";
    TPlaylistItem* c = Add("hello.comment");
    c->Kind = ikComment;
    // The part between the two markers is repeated for each row, and the text around it appears
    // once.
    const QString page = Fr->BuildPrintPage("<h>head</h>\n<!--PLAYLISTITEMSTART-->\n"
                                            "<tr>%index|%tracktitle|%artist|%starttime|%lastplayed</tr>\n"
                                            "<!--PLAYLISTITEMEND-->\n<f>foot</f>");
    // The rows follow one another without a line break; the one before the footer is the break
    // behind the template's end marker. Start time and last played are empty for these items, so
    // nothing stands after their bars.
    EXPECT_EQ(page.toStdString(), "<h>head</h>\n"
                                  "<tr>1|&lt;b&gt;&amp;&quot;|Tom &amp; Jerry||</tr>"
                                  "<tr>2|hello|hello||</tr>" // the artist macro falls back to the file name
                                  "\n<f>foot</f>");
    // Without markers the page is the template once, nothing repeated.
    EXPECT_EQ(Fr->BuildPrintPage("plain").toStdString(), "plain");

    // The data folder of the test has no print template, so one box is shown and nothing is
    // printed.
    Fr->PrintPlaylist();
    EXPECT_EQ(Boxes, QStringList{"Error: Template file not found!"});
}

// --- Edit operations ---------------------------------------------------------------------------

TEST_F(PlaylistView, CutAndPasteKeepOrderAndPositions)
{
    AddTen();
    // Rows 1 and 4 are t02 and t05, which do not touch, so the clipboard has to keep their order
    // without the rows between.
    Select({1, 4});
    Fr->Cut();
    EXPECT_EQ(Pl().Count(), 8);
    // The clipboard is reached through the class and not through one view, so views can share it.
    ASSERT_EQ(TPlaylistFr::PlaylistClipboardCount(), 2);
    EXPECT_EQ(TPlaylistFr::PlaylistClipboardItem(0)->TrackTitle, "t02");
    EXPECT_EQ(TPlaylistFr::PlaylistClipboardItem(1)->TrackTitle, "t05");
    // The selection lands on the row where the first cut one was, which now holds t03.
    EXPECT_EQ(Selected(), QList<int>{1});
    EXPECT_EQ(Fr->FocusedNode(), 1);
    EXPECT_EQ(Pl()[1]->TrackTitle, "t03");

    // After the cut, row 2 is t04. Pasting puts the two items behind it, ahead of t06.
    Select({2}); // row 3 of eight
    Fr->Paste();
    EXPECT_EQ(Titles().mid(2, 4), (QStringList{"t04", "t02", "t05", "t06"}));
    Select({Pl().Count() - 1});
    Fr->Paste();
    EXPECT_EQ(Titles().mid(10), (QStringList{"t02", "t05"}));
    // With nothing selected the items go to the end. The clipboard is not used up by pasting:
    // three pastes of two on top of eight rows make 14.
    Fr->ClearSelection();
    Fr->Paste();
    EXPECT_EQ(Pl().Count(), 14);
    EXPECT_EQ(Titles().last(), "t05");
}

TEST_F(PlaylistView, DeletingEveryRowClearsInOneUndoStep)
{
    AddTen();
    Fr->SelectAll();
    Fr->DeleteSelected();
    EXPECT_EQ(Pl().Count(), 0);
    // Removing ten rows must cost a single undo step, so one Undo brings them all back.
    EXPECT_EQ(Pl().UndoCount(), 1);
    Fr->Undo();
    EXPECT_EQ(Pl().Count(), 10);
}

// A one-row edit moves the view's rows (no reset): every row shows its item, the
// command's selection holds, and undo puts back the very items.
TEST_F(PlaylistView, RowEditsInsertAndRemoveRowsInPlace)
{
    AddTen();
    Fr->show();
    int resets = 0;
    // A reset would make the view throw away its selection and scroll position, so the test counts
    // resets across the two edits and their undos and expects none.
    QObject::connect(Fr->Model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    // Pointers are kept, because the undo has to return the same objects and not equal copies.
    std::vector<const TPlaylistItem*> start;
    for (int i = 0; i < Pl().Count(); ++i)
        start.push_back(Pl()[i]);
    // Compares what the model hands to the view with the text worked out from the list for each
    // row. A row inserted or removed at the wrong place would leave the two out of step.
    const auto rowsShowTheirItems = [&] {
        EXPECT_EQ(Fr->Model()->rowCount(), Pl().Count());
        for (int r = 0; r < Pl().Count(); ++r)
            ASSERT_EQ(Fr->Model()->data(Fr->Model()->index(r, pcTrackTitle), Qt::DisplayRole).toString(),
                      Cell(r, pcTrackTitle))
                << r;
    };
    Select({1, 4});
    Fr->FocusNode(4);
    Fr->DeleteSelected();
    EXPECT_EQ(Titles().mid(0, 5), (QStringList{"t01", "t03", "t04", "t06", "t07"}));
    EXPECT_EQ(Selected(), QList<int>{1}) << "the row after the first deleted one, alone";
    EXPECT_EQ(Fr->FocusedNode(), 1);
    rowsShowTheirItems();
    Select({3});
    Fr->InsertAfterSelected(Data + "new.mp3", QString());
    EXPECT_EQ(Titles().mid(3, 3), (QStringList{"t06", "new", "t07"}));
    EXPECT_EQ(Selected(), QList<int>{4}) << "the inserted row alone";
    rowsShowTheirItems();
    // Two steps: the first takes the inserted row away and the second puts the two deleted ones
    // back.
    Fr->Undo();
    Fr->Undo();
    std::vector<const TPlaylistItem*> back;
    for (int i = 0; i < Pl().Count(); ++i)
        back.push_back(Pl()[i]);
    EXPECT_TRUE(back == start);
    rowsShowTheirItems();
    EXPECT_EQ(resets, 0);
}

// The start times after an edit are those a walk of the whole list gives, whether the
// edit was looked at alone or not.
TEST_F(PlaylistView, StartTimesAfterAnEditEqualAWholeWalk)
{
    AddTen();
    Fr->UpdateStartTimes();
    // The kept-time flag is recorded with the time, since a wrong flag would only show in a later
    // walk.
    const auto times = [&] {
        std::vector<std::pair<TDateTime, bool>> t;
        for (int i = 0; i < Pl().Count(); ++i)
            t.emplace_back(Pl()[i]->StartTime, Pl()[i]->KeepStartTime);
        return t;
    };
    // The edits build on one another. The item with the chosen time goes in at row 4, the deletion
    // of row 0 moves it to row 3, and the edit after that deletes row 3, so the order of the table
    // matters.
    const struct
    {
        const char* Name;
        std::function<void()> Edit;
    } edits[] = {
        {"delete a row", [&] { Select({5}); Fr->DeleteSelected(); }},
        {"insert a row", [&] { Select({2}); Fr->InsertAfterSelected(Data + "n.mp3", QString()); }},
        {"insert an item with a chosen time",
         [&] {
             // A chosen time restarts the clock for the rows behind it, so an edit before this row
             // and one behind it affect different parts of the list.
             auto item = BareItem(Data + "chosen.mp3", 60000);
             item->TempStartTime = EncodeTime(1, 0, 0, 0);
             Pl().InsertItem(std::move(item), 4);
         }},
        {"delete before the chosen time", [&] { Select({0}); Fr->DeleteSelected(); }},
        {"the chosen row deleted", [&] { Select({3}); Fr->DeleteSelected(); }},
        {"planned by the controller, then a row deleted",
         [&] {
             P->UpdateStartTime(&Pl(), 1, true);
             Select({6});
             Fr->DeleteSelected();
         }},
        {"undo", [&] { Fr->Undo(); }},
    };
    for (const auto& e : edits) {
        e.Edit();
        // Taken before the full walk is asked for, so these are the times as the edit alone left
        // them.
        const auto got = times();
        // Marks the start times as out of date, so that the next update goes over the whole list
        // instead of only the part an edit touched.
        Pl().StartTimesTouched(); // a whole walk
        Fr->UpdateStartTimes();
        EXPECT_EQ(got, times()) << e.Name;
    }
}

TEST_F(PlaylistView, RefusedPermissionChangesNothing)
{
    AddTen();
    TUACUser* joe = UAC::Users()->Add();
    joe->Username = "Joe";
    joe->Permissions = TUACUser::DefaultPermissions();
    // Joe has the usual rights except editing, so a refusal below can only come from that one.
    joe->SetPerm(ucEditPlaylist, false);
    ASSERT_TRUE(UAC::Login("Joe", ""));
    Select({0});
    Fr->Cut();
    Fr->DeleteSelected();
    Fr->AddStopCommand();
    EXPECT_EQ(Pl().Count(), 10);
    // One box for each of the three commands: a refusal is told to the user and not passed over in
    // silence.
    EXPECT_EQ(Boxes.size(), 3);
    EXPECT_FALSE(Fr->HandleDrop(nullptr, nullptr, QPoint(5, 5)));
}

TEST_F(PlaylistView, ABlockDragMovesTogetherAndNeverPastTheEnds)
{
    AddTen();
    Select({1, 2});
    // Dragging from row 2 to row 0 shifts the block by -2, which would put row 1 at -1. The whole
    // move is refused instead of being cut short.
    EXPECT_FALSE(Fr->DragRelocate(2, 0)) << "row 1 would fall before the first row";
    EXPECT_EQ(Titles().first(), "t01");
    // From row 2 to row 5 is a shift of +3, so the rows 1 and 2 become 4 and 5 and the selection
    // goes with them.
    EXPECT_TRUE(Fr->DragRelocate(2, 5));
    EXPECT_EQ(Titles().mid(0, 6), (QStringList{"t01", "t04", "t05", "t06", "t02", "t03"}));
    EXPECT_EQ(Selected(), (QList<int>{4, 5}));
}

TEST_F(PlaylistView, DropsInsertWhatEachSourceGives)
{
    AddTen();
    TestUtil::WriteFile(Data + "folder/x1.mp3", "x");
    TestUtil::WriteFile(Data + "folder/x2.mp3", "x");
    QStringList searched;
    // Stands in for the folder search and notes which folders were asked for. It refers to a local
    // variable, so it has to be taken out again at the end of the test.
    SetPlaylistFolderSearch([&](const QString& AFolder, const QString&) {
        searched << AFolder;
        return QStringList{AFolder + "/x1.mp3", AFolder + "/x2.mp3"};
    });

    // From the desktop: a folder before a file, in drop order; other files skipped.
    QMimeData shell;
    shell.setUrls({QUrl::fromLocalFile(Data + "folder"), QUrl::fromLocalFile(Data + "readme.txt"),
                   QUrl::fromLocalFile(Data + "after.mp3")});
    // The middle of the third row; what is dropped there goes in before it, so t03 ends up behind
    // the new items.
    const QPoint row3 = Fr->Tree()->visualRect(Fr->Model()->index(2, 0)).center();
    Fr->show();
    ASSERT_TRUE(Fr->HandleDrop(&shell, nullptr, row3));
    EXPECT_EQ(searched, QStringList{Data + "folder"});
    EXPECT_EQ(Titles().mid(2, 4), (QStringList{"x1", "x2", "after", "t03"}));

    // A cart button's command word gains ".command"; appended when dropped below the rows.
    QMimeData cart;
    cart.setData(KCartEntryMime, "stop");
    // The point lies far below the last row, so there is no row to insert before and the command
    // is appended.
    ASSERT_TRUE(Fr->HandleDrop(&cart, nullptr, QPoint(5, 5000)));
    EXPECT_EQ(Pl()[Pl().Count() - 1]->FN, "stop.command");

    // Another playlist view: its selected rows' files.
    TPlaylistFr other;
    other.Playlist()->AddItem(BareItem("/music/o1.mp3", 1000));
    other.Playlist()->AddItem(BareItem("/music/o2.mp3", 1000));
    other.SelectAll();
    // No drag data is given: for another playlist view the source widget alone is enough to find
    // the files.
    EXPECT_EQ(Fr->DropFiles(nullptr, other.Tree()), (QStringList{"/music/o1.mp3", "/music/o2.mp3"}));

    // The library search list gives its selected results as URLs.
    TVirtualTreeSearch search;
    QMimeData found;
    found.setUrls({QUrl::fromLocalFile("/music/s.mp3")});
    EXPECT_EQ(Fr->DropFiles(&found, &search), QStringList{"/music/s.mp3"});

    // The log list: the first selected entry's file.
    TVirtualTreeLog log;
    QStandardItemModel logModel(3, 1);
    // Row 0 gets no file name and is not selected; the files are in the rows 1 and 2.
    logModel.setData(logModel.index(1, 0), "/music/l1.mp3", KLogFileNameRole);
    logModel.setData(logModel.index(2, 0), "/music/l2.mp3", KLogFileNameRole);
    log.setModel(&logModel);
    log.setSelectionMode(QAbstractItemView::MultiSelection);
    // Row 2 is selected before row 1, yet the expected file is that of row 1: "first" means the
    // topmost row and not the one chosen first.
    log.selectionModel()->select(logModel.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    log.selectionModel()->select(logModel.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(Fr->DropFiles(nullptr, &log), QStringList{"/music/l1.mp3"});
    // Takes out the search set above, whose list of folders ends with this test.
    SetPlaylistFolderSearch({});
}

TEST_F(PlaylistView, RatingSkipsAnUnchosenTrackListAndRenameMovesOrRefuses)
{
    TestUtil::WriteFile(Data + "a.mp3", "x");
    TestUtil::WriteFile(Data + "taken.mp3", "x");
    Add("a.mp3");
    Add("lists/*01"); // a track list nothing has chosen from
    TDatabaseParams db;
    db.UsrDir = Data;
    db.DBPath = Data + "tracks.db";
    // The storage is opened in the test's own folder, so ratings go to a database that disappears
    // with it.
    InitAdditionalInfoStorage(aiSQLite, db);
    // Set to true by hand, so that the flag turning false shows which row was written and has to
    // be read again.
    Pl()[0]->InfoLoaded = Pl()[1]->InfoLoaded = true;
    Fr->SelectAll();
    Fr->SetRatingSelected(7); // writes the extra information; the list row is skipped
    EXPECT_FALSE(Pl()[0]->InfoLoaded);
    EXPECT_TRUE(Pl()[1]->InfoLoaded);
    TPlaylistEntry stored;
    // Asks the storage itself, so the check does not depend on what the list's entry says.
    ReadTrackInfo(Data + "a.mp3", stored, tfAddInfoOnly);
    EXPECT_EQ(stored.Rating, 7);
    // Ends the storage before the temporary folder that holds its file is removed.
    FinalizeTagEdit();

    // Renaming onto an existing file is refused; onto a free name it moves.
    auto answer = [](const QString& AText) {
        // RenameFile waits in its dialog, so the answer must be queued before the call. The timer
        // then fires inside the dialog's own event loop, fills in the name and accepts.
        QTimer::singleShot(0, [AText] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* f = qobject_cast<TRenameFrm*>(w); f && f->isVisible()) {
                    f->edString->setText(AText);
                    f->accept();
                }
        });
    };
    Select({0});
    answer(Data + "taken.mp3");
    Fr->RenameFile();
    // The target exists. The entry has to keep its old name along with the file, or the list would
    // point at the wrong track.
    EXPECT_EQ(Boxes.last(), "Error: Unable to rename file.");
    EXPECT_EQ(Pl()[0]->FN, Data + "a.mp3");
    answer(Data + "b.mp3");
    Fr->RenameFile();
    EXPECT_EQ(Pl()[0]->FN, Data + "b.mp3");
    EXPECT_TRUE(QFile::exists(Data + "b.mp3"));
    EXPECT_FALSE(QFile::exists(Data + "a.mp3"));

    // A file that no longer exists: only the entry's text changes.
    Add("vanished.mp3");
    // The third row, behind a.mp3 and the track list. Its file was never made, so there is nothing
    // to move on the disk.
    Select({2});
    answer(Data + "renamed.mp3");
    Fr->RenameFile();
    EXPECT_EQ(Pl()[2]->FN, Data + "renamed.mp3");
    // The title becomes the text as it was typed, path included.
    EXPECT_EQ(Pl()[2]->TrackTitle, Data + "renamed.mp3");
    EXPECT_FALSE(QFile::exists(Data + "renamed.mp3"));
}

TEST_F(PlaylistView, MenuStateFollowsTheFocusedRow)
{
    Add("a.mp3");
    Add("list.m3u");
    Fr->ClearSelection();
    // The menu's state is worked out when it is about to open, so this call is needed after each
    // change before an action is looked at.
    Fr->PlaylistMenuPopup();
    EXPECT_FALSE(Fr->MenuAction("miPrelisten")->isEnabled());
    EXPECT_FALSE(Fr->MenuAction("miQueueAdd")->isEnabled());
    EXPECT_FALSE(Fr->MenuAction("miRename")->isEnabled());

    Fr->SelectIndex(1, true);
    Fr->PlaylistMenuPopup();
    // Row 1 is a playlist file, and for such an entry the command that expands it is offered.
    EXPECT_TRUE(Fr->MenuAction("miExpand")->isVisible());
    EXPECT_TRUE(Fr->MenuAction("miQueueAdd")->isEnabled());
    EXPECT_FALSE(Fr->MenuAction("miQueueRemove")->isVisible());
    EXPECT_FALSE(Fr->MenuAction("miCuebench")->isEnabled()) << "greyed until the tool is installed";

    // Queueing the row makes the removal command appear at the next opening of the menu; before
    // that it was hidden.
    Fr->AddToQueue();
    Fr->PlaylistMenuPopup();
    EXPECT_TRUE(Fr->MenuAction("miQueueRemove")->isVisible());
    Fr->RemoveFromQueue();
    EXPECT_EQ(P->PlaybackQueue()->Count(), 0);

    Fr->SelectIndex(0, true);
    Fr->AddStopCommand();
    // The command went in behind the selected row 0, ahead of the list file.
    EXPECT_EQ(Pl()[1]->FN, "stop.command");
    SaveScreen(Fr.get(), "playlist_view_menu_base");
    Fr->PlaylistMenuPopup();
    // popup returns at once, whereas exec would wait for a choice; the picture can therefore be
    // taken while the menu is open.
    Fr->PopupMenu()->popup(Fr->mapToGlobal(QPoint(60, 60)));
    QApplication::processEvents();
    SaveScreen(Fr->PopupMenu(), "playlist_row_menu");
    Fr->PopupMenu()->hide();
}

// --- Start time -------------------------------------------------------------------------------------

TEST(PlaylistStartTime, FirstUseProposesTheNextFullHour)
{
    const TDateTime day = EncodeDate(2026, 12, 14);
    EXPECT_DOUBLE_EQ(NextFullHour(day + EncodeTime(14, 20, 0, 0)), day + EncodeTime(15, 0, 0, 0));
    // The hour after 23:40 is midnight, given as hour 0 of the same date and not moved to the next
    // day.
    EXPECT_DOUBLE_EQ(NextFullHour(day + EncodeTime(23, 40, 0, 0)), day);
}

TEST_F(PlaylistView, StartTimeDialogSetsTimesAndCancelKeepsThem)
{
    AddTen();
    // Zero means that no time has been chosen yet, so the dialog has to come up with a proposal of
    // its own.
    SetLastChosenStartTime(0);
    QTime shown;
    auto runner = [&](QTime ATime, bool AOk) {
        // The inner function is called later, when the dialog is run, so time and answer are
        // copied into it. It records the time the dialog came up with before it overwrites it.
        SetEditorDialogRunner([&shown, ATime, AOk](QDialog* ADialog) {
            auto* d = static_cast<TfrmSetStartTime*>(ADialog);
            shown = d->dtpTime->time();
            d->dtpTime->setTime(ATime);
            d->cbContinuous->setChecked(false);
            return AOk ? QDialog::Accepted : QDialog::Rejected;
        });
    };
    Select({2});
    runner(QTime(0, 0, 0), true);
    Fr->CalculateStartTime();
    EXPECT_EQ(shown.minute(), 0) << "a full hour proposed";
    // Midnight would be the value 0, the same as "none chosen". It is therefore stored 2 ms later,
    // and as such it still shows as 00:00:00 in the dialog.
    EXPECT_DOUBLE_EQ(LastChosenStartTime(), EncodeTime(0, 0, 0, 2));
    EXPECT_DOUBLE_EQ(Pl()[2]->TempStartTime, EncodeTime(0, 0, 0, 2));
    const TDateTime planned = Pl()[3]->StartTime;
    // The row behind the chosen one has got a time: the plan went on down the list.
    EXPECT_GT(planned, 0);
    EXPECT_FALSE(Fr->StartTimeTimer()->isActive());

    runner(QTime(9, 0, 0), false);
    // The dialog is set to nine o'clock and then cancelled; neither the item's times nor the
    // proposal may take anything from it.
    Fr->CalculateStartTime();
    EXPECT_EQ(shown.toString("HH:mm:ss"), "00:00:00") << "the last chosen time is shown again";
    EXPECT_DOUBLE_EQ(Pl()[3]->StartTime, planned);
}

TEST_F(PlaylistView, ScreensOfTheViewAndTheStartTimeDialog)
{
    // The rows are made to show as much as possible in one picture: ratings from 0 to 10, play
    // counts, a comment, a duplicate of row 1, a played and a current track, missing files and a
    // search hit. Only the saving of the pictures is checked here.
    for (int i = 0; i < 6; ++i) {
        TPlaylistItem* item = Add(QStringLiteral("Artist %1 - Title %1.mp3").arg(i), 185000 + i * 1000);
        item->T.Rating = i * 2;
        item->T.PlayCount = i;
    }
    TPlaylistItem* c = Add("A comment row.comment");
    c->Kind = ikComment;
    Add("Artist 1 - Title 1.mp3");
    Pl()[0]->Played = true;
    Pl().SetCurrentTrack(Pl()[1]);
    Fr->SetShowDuplicates(true);
    Fr->SetShowNonExistent(true);
    Fr->ShowSearchPane();
    Fr->SearchEdit()->setText("title 3");
    Fr->SearchPlaylist(0);
    SaveScreen(Fr.get(), "playlist_view");

    TfrmSetStartTime dlg;
    SaveScreen(&dlg, "start_time_dialog");
}

} // namespace

namespace {

TEST_F(PlaylistView, ALargeFileLoadsOffTheMainThreadWithItsMarks)
{
    const int n = 6000; // above the size read off the main thread and the count checked there
    TestUtil::WriteFile(Data + "here.mp3", "x");
    // Row 10 is the only one with a file on the disk. The long names are there to bring the saved
    // list over the size checked below.
    for (int i = 0; i < n; ++i)
        Add(i == 10 ? QStringLiteral("here.mp3")
                    : QStringLiteral("a rather long file name for the list, number %1.mp3").arg(i));
    Pl()[5]->Played = true;
    Pl()[n - 1]->CueIn = 700;
    ASSERT_TRUE(Fr->SavePlaylistFile(Data + "big.m3u8", spSaveState));
    // Makes sure that the file is large enough for the path this test is about; a shorter list
    // would pass without using it.
    ASSERT_GT(QFileInfo(Data + "big.m3u8").size(), 256 * 1024);

    TPlaylistFr other;
    // Asked for before loading, so the missing files must already be marked when LoadFromPlaylist
    // returns. The checks below do not wait for events.
    other.SetShowNonExistent(true);
    ASSERT_TRUE(other.LoadFromPlaylist(Data + "big.m3u8", lfLoadPlayed, false, false, false));
    ASSERT_EQ(other.Playlist()->Count(), n);
    EXPECT_TRUE((*other.Playlist())[5]->Played);
    EXPECT_EQ((*other.Playlist())[n - 1]->CueIn, 700);
    EXPECT_TRUE((*other.Playlist())[0]->ItemFlags.testFlag(ifNonExistent));
    EXPECT_FALSE((*other.Playlist())[10]->ItemFlags.testFlag(ifNonExistent));
    EXPECT_EQ(other.Model()->rowCount(), n);

    // The marks of a long list are checked off the main thread and arrive later.
    other.SetShowNonExistent(false);
    EXPECT_FALSE((*other.Playlist())[0]->ItemFlags.testFlag(ifNonExistent));
    other.SetShowNonExistent(true);
    // This time the list is already loaded and the option is what changes, so the marks come
    // through the event loop and have to be waited for.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return (*other.Playlist())[0]->ItemFlags.testFlag(ifNonExistent); }));
    EXPECT_FALSE((*other.Playlist())[10]->ItemFlags.testFlag(ifNonExistent));

    // A large file that cannot be read, or is no text, leaves the list.
    TestUtil::WriteFile(Data + "binary-big.m3u", QByteArray(300 * 1024, '\0') + "\nx.mp3\n");
    for (const char* name : {"missing-big.m3u8", "binary-big.m3u"}) {
        EXPECT_FALSE(other.LoadFromPlaylist(Data + name, 0, false, false, false)) << name;
        // The 6000 rows loaded before are still there: a failed load does not empty the list
        // first.
        EXPECT_EQ(other.Playlist()->Count(), n) << name;
    }
}

} // namespace

namespace {

TEST_F(PlaylistView, TheTagsColumnPaintsLabelsInTheirColours)
{
    // The colour number has red in its lowest byte, so 255 is pure red.
    TestUtil::WriteFile(Data + "tagslist.lst", "[Rock]\r\nColor=255\r\n");
    TPlaylistFr::LoadTrackTagList();
    TPlaylistItem* item = Add("a.mp3");
    item->T.TagsList = "Rock";
    // Only two columns stay, so the tags are within the small window without scrolling.
    for (int c = 0; c < PlaylistColumnCount; ++c)
        Fr->SetColumnVisible(c, c == pcNumber || c == pcTags);
    Fr->resize(400, 200);
    Fr->show();
    QApplication::processEvents();
    const QImage img = Fr->Tree()->viewport()->grab().toImage();
    bool red = false;
    // Looks for one clearly red pixel in the top 30 lines, where the first row is. The limits
    // leave room for smoothed edges, and both loops stop at the first hit.
    for (int x = 0; x < img.width() && !red; ++x)
        for (int y = 0; y < 30 && !red; ++y)
            red = img.pixelColor(x, y).red() > 180 && img.pixelColor(x, y).green() < 70 &&
                  img.pixelColor(x, y).blue() < 70;
    EXPECT_TRUE(red);
}

} // namespace
