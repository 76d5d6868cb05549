// The current playlist's mark on the main area's strip and the column layout copied to
// every playlist view.
#include "mainwin_fixture.h"
#include "mainwindow/plmain_profilewindow.h"

TEST_F(MainWindowFixture, TheStripMarksTheTabOfTheCurrentPlaylist)
{
    Start();
    const int first = Form->ProfileWindow().PlaylistTabCount();
    TStandInFrame* a = AddStandInTab("A");
    AddStandInTab("Web", true);
    TStandInFrame* b = AddStandInTab("B");
    Controller()->SetCurrentPlaylist(b->Playlist());
    Form->MarkActivePlaylistTab();
    EXPECT_EQ(Form->tsPlaylist->HighlightedIndex(), first + 2);
    Controller()->SetCurrentPlaylist(a->Playlist());
    Form->MarkActivePlaylistTab();
    EXPECT_EQ(Form->tsPlaylist->HighlightedIndex(), first);

    // A playlist that no tab shows leaves the mark where it was.
    TPlaylist elsewhere;
    elsewhere.SetPlayback(Controller());
    Controller()->SetCurrentPlaylist(&elsewhere);
    Form->MarkActivePlaylistTab();
    EXPECT_EQ(Form->tsPlaylist->HighlightedIndex(), first);
    Controller()->SetCurrentPlaylist(a->Playlist());
    elsewhere.SetPlayback(nullptr);

    // The mark follows its tab when a tab before it goes.
    Form->tsPlaylist->removeTab(0);
    EXPECT_EQ(Form->tsPlaylist->HighlightedIndex(), first - 1);
}

TEST_F(MainWindowFixture, ColumnsGoToEveryOtherPlaylistView)
{
    Start();
    TStandInFrame* a = AddStandInTab("A");
    AddStandInTab("Web", true);
    TStandInFrame* b = AddStandInTab("B");
    TStandInFrame* c = AddStandInTab("C");
    a->Widths = {10, 20, 30};
    c->Widths = {1, 2}; // another column count: keeps its own
    Form->CopyColumnsToAllPlaylists(a);
    EXPECT_EQ(b->Widths, (QList<int>{10, 20, 30}));
    EXPECT_EQ(c->Widths, (QList<int>{1, 2}));
    EXPECT_FALSE(a->Calls.contains("RestoreColumns"));
    EXPECT_TRUE(c->Calls.contains("RestoreColumns"));
    Form->CopyColumnsToAllPlaylists(nullptr); // nothing to copy from
}
