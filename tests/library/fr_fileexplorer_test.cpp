// The file-explorer pane: its filter, adding files (never folders, never with Shift or
// Ctrl, only with a playlist and the permission), opening folders, pre-listen without
// an enumerator, and the root for a missing folder. Rendered to build/screens/.
#include "library/fr_fileexplorer.h"
#include "library/fr_fileexplorer_model.h"

#include "foundation/sv_utils.h"
#include "pane_fixtures.h"

#include <QKeyEvent>
#include <QListView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace panetest;

namespace {

class Explorer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        for (const char* n :
             {"song.mp3", "clip.flac", "list.m3u", "list8.m3u8", "line.in", "notes.txt", "short.lnk", "image.png"})
            TestUtil::WriteFile(Dir.filePath(n), "x");
        QDir().mkpath(Dir.filePath("sub.mp3")); // a folder named like a track
        InstallServices<TLibraryPaneServices>(&Services);
        F.SetPlayerLink(&Link);
        F.Init();
        F.resize(320, 400);
        F.show();
        F.SetFolder(Dir.path());
        // Seven rows are the parent entry, five accepted files and the folder sub.mp3; the txt,
        // lnk and png files are filtered out.
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return Listed().size() >= 7; }, 10000))
            << Listed().join(' ').toStdString();
    }
    // The services object is a member of the fixture, so the registered pointer is cleared before
    // that object is destroyed.
    void TearDown() override { InstallServices<TLibraryPaneServices>(nullptr); }

    QStringList Listed() const
    {
        QStringList names;
        const QModelIndex root = F.List()->rootIndex();
        for (int r = 0; r < F.Model()->rowCount(root); ++r)
            names.append(F.Model()->index(r, 0, root).data().toString());
        // Sorted here, so the comparison does not depend on the order of the rows; the
        // large-folder test checks that order.
        names.sort();
        return names;
    }

    void Key(int AKey, Qt::KeyboardModifiers AMods)
    {
        QKeyEvent e(QEvent::KeyPress, AKey, AMods);
        // sendEvent delivers the key before it returns, so the effect can be checked on the next
        // line.
        QApplication::sendEvent(F.List(), &e);
    }

    QTemporaryDir Dir;
    TLinkStandIn Link;
    TServicesStandIn Services;
    TFileExplorerFr F;
};

TEST_F(Explorer, ListsPlayableFilesPlaylistsAndLineInputsWithTheParent)
{
    EXPECT_EQ(Listed(), QStringList({"..", "clip.flac", "line.in", "list.m3u", "list8.m3u8", "song.mp3", "sub.mp3"}));
    EXPECT_TRUE(TFileExplorerFr::NameFilters().startsWith("*." + PlayableExtensions().first()));
    // The playable extensions come first, and these three patterns close the list.
    EXPECT_EQ(TFileExplorerFr::NameFilters().mid(TFileExplorerFr::NameFilters().size() - 3),
              QStringList({"*.m3u", "*.m3u8", "*.in"}));
    SaveScreen(&F, "file_explorer_pane");
}

TEST_F(Explorer, AddsFilesButNeverFoldersNorWithModifiers)
{
    ASSERT_TRUE(F.SelectEntry("song.mp3"));
    Key(Qt::Key_Insert, Qt::ShiftModifier);
    Key(Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_TRUE(Link.Inserted.isEmpty());
    Key(Qt::Key_Insert, Qt::NoModifier);
    ASSERT_EQ(Link.Inserted.size(), 1);
    EXPECT_EQ(Link.Inserted[0].second, QStringList({Dir.filePath("song.mp3")}));
    F.DoubleClick();
    // One insert came from the key and one from the double-click.
    EXPECT_EQ(Link.Inserted.size(), 2);
    F.Prelisten();
    EXPECT_EQ(Services.Prelistened, QStringList({Dir.filePath("song.mp3")}));
    EXPECT_EQ(Services.Enum, nullptr);
    // No current playlist: nothing.
    Link.Idx = -1;
    F.AddToPlaylist();
    EXPECT_EQ(Link.Inserted.size(), 2);
    Link.Idx = 0;
    // A folder is never added; double-click opens it.
    ASSERT_TRUE(F.SelectEntry("sub.mp3"));
    F.AddToPlaylist();
    EXPECT_EQ(Link.Inserted.size(), 2);
    F.DoubleClick();
    EXPECT_EQ(F.Folder(), Dir.filePath("sub.mp3"));
    EXPECT_EQ(Link.Inserted.size(), 2);
}

TEST_F(Explorer, AddingNeedsThePermission)
{
    SetSystemIni(new TSystemIni);
    SetPasswordHashIterations(1000);
    InitUserModule();
    UAC::ReadUsers();
    TUACUser* guest = UAC::Users()->Add();
    guest->Username = "Guest";
    guest->SetPassword("pw");
    // Guest gets a default permission set, and the login below makes the refusal apply to the
    // pane.
    guest->Permissions = TUACPerms();
    ASSERT_TRUE(UAC::Login("Guest", "pw"));
    QStringList boxes;
    SetMessageBoxLogHook([&](const QString& Text, const QString&, int) { boxes << Text; });
    ASSERT_TRUE(F.SelectEntry("song.mp3"));
    F.AddToPlaylist();
    EXPECT_TRUE(Link.Inserted.isEmpty());
    // The refusal shows exactly one message.
    EXPECT_EQ(boxes.size(), 1);
    // The hook holds a reference to the local list, so it is removed before that list goes out of
    // scope.
    SetMessageBoxLogHook({});
    FinalizeUserModule();
    SetSystemIni(nullptr);
}

TEST_F(Explorer, AMissingOrEmptyFolderShowsTheRoot)
{
    F.SetFolder(Dir.filePath("gone"));
    EXPECT_EQ(F.Folder(), "/");
    // Moving to a real folder first means the next check cannot pass merely because the root was
    // still shown.
    F.SetFolder(Dir.filePath("sub.mp3"));
    EXPECT_EQ(F.Folder(), Dir.filePath("sub.mp3"));
    F.SetFolder("");
    EXPECT_EQ(F.Folder(), "/");
    F.SetFolder(Dir.filePath("song.mp3")); // a file is no folder
    EXPECT_EQ(F.Folder(), "/");
}

// A folder larger than a slice arrives in order, folders first, in natural order; a file added
// later shows once the folder has been listed again.
TEST_F(Explorer, ALargeFolderArrivesInSlicesAndChangesShow)
{
    // Fifty files more than one slice holds, so the listing cannot arrive in a single insert.
    const int n = TFolderListModel::SliceRows + 50;
    // Written from the highest number down, so creation order cannot pass for sorted order.
    for (int i = n; i > 0; --i)
        TestUtil::WriteFile(Dir.filePath(QString("big/t%1.mp3").arg(i)), {});
    QDir().mkpath(Dir.filePath("big/z folder"));
    TestUtil::WriteFile(Dir.filePath("big/skip.txt"), {});
    int inserts = 0;
    QObject::connect(F.Model(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    F.SetFolder(Dir.filePath("big"));
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !F.Model()->Loading(); }, 20000));
    EXPECT_GE(inserts, 2);
    // The n tracks plus the parent entry and "z folder"; skip.txt is filtered out.
    ASSERT_EQ(F.Model()->rowCount(), n + 2);
    const auto name = [&](int ARow) { return F.Model()->index(ARow).data().toString(); };
    EXPECT_EQ(name(0), "..");
    EXPECT_EQ(name(1), "z folder");
    EXPECT_EQ(name(2), "t1.mp3");
    // Plain text order would put t10.mp3 before t2.mp3.
    EXPECT_EQ(name(3), "t2.mp3");
    // Two rows precede the tracks, so track k stands in row k + 1 and the last one in row n + 1.
    EXPECT_EQ(name(n + 1), QString("t%1.mp3").arg(n));

    TestUtil::WriteFile(Dir.filePath("big/new.mp3"), {});
    // SelectEntry fails until the new listing contains the file, so polling it both waits and
    // selects.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return F.SelectEntry("new.mp3"); }, 10000));
    EXPECT_EQ(F.SelectedFile(), Dir.filePath("big/new.mp3"));

    // A change on disk keeps the selection, though the listing starts afresh; a selected
    // file that is gone leaves nothing selected.
    const auto relisted = [&](const QString& AName, bool AListed) {
        // Waiting for the end of loading matters for the removal case: a name absent from a
        // half-filled listing does not prove that the file is gone.
        return TestUtil::PumpUntil([&] { return !F.Model()->Loading() && (F.Model()->RowOf(AName) >= 0) == AListed; },
                                   10000);
    };
    // This track sorts last, so after a fresh start its row comes back only with a later slice.
    ASSERT_TRUE(F.SelectEntry(QString("t%1.mp3").arg(n)));
    // The new name sorts before the tracks and moves them down a row, so the selection has to
    // follow the file and not the row number.
    TestUtil::WriteFile(Dir.filePath("big/a.mp3"), {});
    ASSERT_TRUE(relisted("a.mp3", true));
    EXPECT_EQ(F.SelectedFile(), Dir.filePath(QString("big/t%1.mp3").arg(n)));
    QFile::remove(Dir.filePath(QString("big/t%1.mp3").arg(n)));
    ASSERT_TRUE(relisted(QString("t%1.mp3").arg(n), false));
    EXPECT_EQ(F.SelectedFile(), "");
}

} // namespace
