// The track-information pane: emptying for non-playable items, the same-file rule,
// saving (the blank artist, labels removed in every storage kind, never into another
// file while a read is held back), video files, track-list items, the cover through the
// real picture helper and the cover view. No tag or database call runs on the main
// thread. The pane and the cover view are rendered to build/screens/.
#include "library/fr_fileinfo.h"

#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "library/frm_coverview.h"
#include "library/qvtagslist.h"
#include "library/sv_helper.h"
#include "pane_fixtures.h"
#include "platform/db/mariadb_test_server.h"
#include "platform/wnd/wnd.h"
#include "support/test_util.h"
#include "tag_fixtures.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>

using namespace panetest;

namespace {

TEST(CoverView, FitsTheWorkArea)
{
    EXPECT_EQ(TCoverViewFrm::FitSize({600, 600}, {1920, 1080}), QSize(600, 600));
    EXPECT_EQ(TCoverViewFrm::FitSize({1000, 2000}, {1920, 1080}), QSize(515, 1030));
    EXPECT_EQ(TCoverViewFrm::FitSize({1080, 1080}, {1920, 1080}), QSize(1080, 1080));
}

// A track list that chooses on a thread of its own, as the player's does.
class TTrackListStandIn : public TTrackListBase
{
public:
    QString GetNextTrack(const QString&, bool, bool) override { return Chosen; }
    QString PeekNextTrack(const QString&) override { return Selected ? Chosen : QString(); }
    bool TrackSelected(const QString&) override { return Selected; }
    void GetNextTrackThrd(HWND AWnd, const QString&, bool, bool) override
    {
        ++Asked;
        Wnd = AWnd;
    }
    void Choose()
    {
        Selected = true;
        PostMessage(Wnd, WM_APP + 0xD6, 0, 0);
    }
    QString Chosen;
    bool Selected = false;
    int Asked = 0;
    HWND Wnd = 0;
};

class InfoPane : public TPaneTest
{
protected:
    void SetUp() override
    {
        TPaneTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        TFileInfoFr::ResetModuleState();
        TGetTagInfoThrd::Running() = 0;
        A = FDir.filePath("a.mp3");
        B = FDir.filePath("b.mp3");
        tagtest::MakeTone(A, {"artist=Alpha", "title=First"});
        tagtest::MakeTone(B, {"artist=Beta", "title=Second"});
        Link.Items = {Item(A), Item(B)};
        Link.Focused = 0;
        F = std::make_unique<TFileInfoFr>();
        F->SetPlayerLink(&Link);
        F->Initialize();
        F->resize(900, 100);
        F->show();
        WatchMainThread();
    }

    void TearDown() override
    {
        if (F) {
            EXPECT_TRUE(TFileInfoFr::WaitWorkersIdle(30000));
            F.reset();
        }
        EXPECT_TRUE(TGetTagInfoThrd::WaitAllDone(30000));
        TCoverViewFrm::CloseCurrent();
        QApplication::processEvents();
        TPaneTest::TearDown();
    }

    static TLibraryPaneItem Item(const QString& AFN, bool APlayable = true)
    {
        TLibraryPaneItem i;
        i.FN = AFN;
        i.Playable = APlayable;
        return i;
    }

    // Focuses playlist row ARow and waits for the pane to show AFile.
    void Show(int ARow, const QString& AFile)
    {
        Link.Focused = ARow;
        F->UpdateTagEdit(false, -1, false);
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return F->ShownFile() == AFile && !F->ReadPending(); }, 20000))
            << F->ShownFile().toStdString();
    }

    TPlaylistEntry ReadBack(const QString& AFile)
    {
        TPlaylistEntry t;
        std::thread([&] { ReadTrackInfo(AFile, t, tfWithAddInfo); }).join();
        return t;
    }

    QString A, B;
    TLinkStandIn Link;
    std::unique_ptr<TFileInfoFr> F;
};

TEST_P(InfoPane, ShowsAnItemAndEmptiesForNonPlayableOnes)
{
    Show(0, A);
    EXPECT_EQ(F->ArtistEdit()->text(), "Alpha");
    EXPECT_EQ(F->TitleEdit()->text(), "First");
    EXPECT_TRUE(F->InfoLabel()->text().startsWith("MP3 ")) << F->InfoLabel()->text().toStdString();
    EXPECT_EQ(F->FileNameField()->toolTip(), A);
    EXPECT_FALSE(F->SaveButton()->isVisible());
    // The same file without Force is not read again; with Force it is.
    const int32_t id = F->TagId();
    F->UpdateTagEdit(false, -1, false);
    EXPECT_EQ(F->TagId(), id);
    F->UpdateTagEdit(true, -1, false);
    EXPECT_EQ(F->TagId(), id + 1);
    TestUtil::PumpUntil([&] { return !F->ReadPending(); });

    Link.Items.append(Item("comment", false));
    Link.Focused = 2;
    F->UpdateTagEdit(false, -1, false);
    EXPECT_FALSE(F->isEnabled());
    EXPECT_EQ(F->ArtistEdit()->text(), "");
    EXPECT_EQ(TFileInfoFr::GetInfoFileName(), "");
    Link.Focused = 5; // no such row
    F->UpdateTagEdit(true, -1, false);
    EXPECT_FALSE(F->isEnabled());
    Show(1, B);
    EXPECT_TRUE(F->isEnabled());
    EXPECT_EQ(F->ArtistEdit()->text(), "Beta");
}

TEST_P(InfoPane, SavingAnEmptiedArtistWritesABlankAndReloadsThePlaylist)
{
    Show(0, A);
    F->ArtistEdit()->setText("");
    emit F->ArtistEdit()->textEdited("");
    EXPECT_TRUE(TFileInfoFr::EditsPending());
    EXPECT_TRUE(F->SaveButton()->isVisible());
    // While edits are pending another item is not shown.
    Link.Focused = 1;
    F->UpdateTagEdit(true, -1, false);
    EXPECT_EQ(F->ShownFile(), A);
    F->SaveClick();
    ASSERT_TRUE(TFileInfoFr::WaitWorkersIdle(30000));
    QApplication::processEvents();
    EXPECT_EQ(ReadBack(A).Artist, " ");
    EXPECT_EQ(ReadBack(A).Title, "First");
    EXPECT_EQ(Link.Reloaded, QStringList({A}));
    EXPECT_FALSE(TFileInfoFr::EditsPending());
    EXPECT_EQ(ReadBack(B).Artist, "Beta");
}

// Focus A, then B while the reader throttle holds B's read back: the fields still hold
// A's values, so they cannot be edited and Save writes nothing; the read follows when
// the throttle allows.
TEST_P(InfoPane, ASaveNeverWritesOneFilesValuesIntoAnother)
{
    Show(0, A);
    TGetTagInfoThrd::Running() = 5;
    TGetTagInfoThrd::LastStart() = TickCount64();
    Link.Focused = 1;
    F->UpdateTagEdit(false, -1, false);
    EXPECT_TRUE(F->ReadPending());
    EXPECT_EQ(F->ArtistEdit()->text(), "Alpha");
    EXPECT_TRUE(F->ArtistEdit()->isReadOnly());
    EXPECT_FALSE(F->SaveButton()->isEnabled());
    emit F->ArtistEdit()->textEdited("Alpha");
    EXPECT_FALSE(TFileInfoFr::EditsPending());
    F->SaveClick();
    ASSERT_TRUE(TFileInfoFr::WaitWorkersIdle(30000));
    EXPECT_EQ(ReadBack(B).Artist, "Beta");
    EXPECT_EQ(ReadBack(A).Artist, "Alpha");
    // The held-back read is retried once the throttle's 2000 ms have passed.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return F->ShownFile() == B && !F->ReadPending(); }, 10000));
    EXPECT_EQ(F->ArtistEdit()->text(), "Beta");
    EXPECT_FALSE(F->ArtistEdit()->isReadOnly());
}

TEST_P(InfoPane, RemovingEveryLabelReadsBackEmpty)
{
    TPlaylistEntry t = ReadBack(A);
    t.TagsList = "Rock\tPop";
    std::thread([&] { WriteTrackInfo(A, t, tfWithAddInfo); }).join();
    ASSERT_EQ(ReadBack(A).TagsList, "Rock\tPop");
    Show(0, A);
    EXPECT_EQ(F->TagsList()->Tags(), QStringList({"Rock", "Pop"}));
    F->TagsList()->ApplyDeletedTags({"Rock", "Pop"});
    EXPECT_TRUE(TFileInfoFr::EditsPending());
    F->SaveClick();
    ASSERT_TRUE(TFileInfoFr::WaitWorkersIdle(30000));
    EXPECT_EQ(ReadBack(A).TagsList, "");
}

// The label dialog may add labels to the definitions: whatever its outcome, the
// playlist views are asked to reload them.
TEST_P(InfoPane, TheLabelDialogHasThePlaylistViewsReloadTheLabels)
{
    Show(0, A);
    ASSERT_TRUE(F->TagsList()->AddButton()->isVisible());
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->reject();
    });
    F->TagsList()->AddButton()->click();
    EXPECT_EQ(Services.TagListLoads, 1);
}

TEST_P(InfoPane, AVideoFileShowsItsExtensionFirstAndNoFields)
{
    const QString video = FDir.filePath("clip.mp4");
    TestUtil::WriteFile(video, "not a video");
    Link.Items = {Item(video)};
    Show(0, video);
    EXPECT_EQ(F->ArtistEdit()->text(), "");
    EXPECT_TRUE(F->InfoLabel()->text().startsWith("MP4 ")) << F->InfoLabel()->text().toStdString();
}

TEST_P(InfoPane, ATrackListItemShowsDotsUntilTheListHasChosen)
{
    TTrackListStandIn lists;
    lists.Chosen = B;
    Link.Lists = &lists;
    const QString item = "Morning rotation*1"; // a track-list item
    Link.Items = {Item(item)};
    Link.Focused = 0;
    F->UpdateTagEdit(false, -1, false);
    EXPECT_EQ(F->FileNameField()->text(), "...");
    EXPECT_EQ(lists.Asked, 1);
    lists.Choose();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return F->ShownFile() == B && !F->ReadPending(); }, 20000));
    EXPECT_EQ(F->ArtistEdit()->text(), "Beta");
}

INSTANTIATE_TEST_SUITE_P(Db, InfoPane, ::testing::Values(TDbDriver::SQLite, TDbDriver::MySql),
                         mariadb_test::DbDriverName);

// With APE storage the labels live in the file's own APE tag: an emptied list deletes the item.
TEST(InfoPaneApe, RemovingEveryLabelDeletesTheApeItem)
{
    QTemporaryDir dir;
    SetSystemIni(new TSystemIni);
    TTagLibLoader::SetLibraryPath({});
    StartTagLoader();
    TDatabaseParams p;
    p.UsrDir = dir.path() + u'/';
    p.DBPath = dir.filePath("tracks.db");
    InitAdditionalInfoStorage(aiAPE, p);
    SetTagEditorParams(TTagEditorParams::Create({}, false, false));
    SetTrackInfoDatabase(nullptr); // the file alone holds the labels
    TFileInfoFr::ResetModuleState();
    const QString a = dir.filePath("a.mp3");
    tagtest::MakeTone(a, {"artist=Alpha", "title=First"});
    auto read = [&] {
        TPlaylistEntry t;
        std::thread([&] { ReadTrackInfo(a, t, tfWithAddInfo); }).join();
        return t;
    };
    TPlaylistEntry t = read();
    t.TagsList = "Rock";
    TTagEditResult written;
    std::thread([&] { written = WriteTrackInfo(a, t, tfWithAddInfo); }).join();
    ASSERT_EQ(written, trTag | trAdd);
    ASSERT_EQ(read().TagsList, "Rock");
    // Other callers keep the old labels with an empty text, as before.
    t.TagsList.clear();
    std::thread([&] { WriteTrackInfo(a, t, tfWithAddInfo); }).join();
    ASSERT_EQ(read().TagsList, "Rock");
    {
        TLinkStandIn link;
        link.Items = {TLibraryPaneItem{a, true, false, {}}};
        link.Focused = 0;
        TFileInfoFr f;
        f.SetPlayerLink(&link);
        f.show();
        f.UpdateTagEdit(false, -1, false);
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return f.ShownFile() == a; }, 20000));
        f.TagsList()->ApplyDeletedTags({"Rock"});
        f.SaveClick();
        ASSERT_TRUE(TFileInfoFr::WaitWorkersIdle(30000));
    }
    EXPECT_TRUE(TGetTagInfoThrd::WaitAllDone(30000));
    EXPECT_EQ(read().TagsList, "");
    FinalizeTagEdit();
    SetTrackInfoDatabase(nullptr);
    FreeDmSQLite();
    FreeTagLoader();
    SetSystemIni(nullptr);
}

// A track with a 600x600 cover: the real helper scales it into the box; once the helper
// is killed, the next cover leaves the placeholder and no message.
class InfoPaneCover : public InfoPane
{
};

// The helper's restart rule counts from its launch: a frozen clock keeps a killed
// helper from being started again within the test.
int64_t FrozenClock()
{
    return 1000000;
}

TEST_P(InfoPaneCover, TheHelperScalesTheCoverAndAKilledHelperLeavesThePlaceholder)
{
    const QString png = FDir.filePath("cover.png");
    QImage cover(600, 600, QImage::Format_RGB32);
    cover.fill(QColor(200, 40, 40));
    for (int y = 0; y < 600; ++y)
        for (int x = 300; x < 600; ++x)
            cover.setPixelColor(x, y, QColor(40, 40, 200));
    ASSERT_TRUE(cover.save(png));
    const QString withCover = FDir.filePath("covered.mp3");
    QString error;
    ASSERT_TRUE(TestUtil::Ffmpeg({"-i", A, "-i", png, "-map", "0", "-map", "1", "-c", "copy", "-id3v2_version", "3",
                                  "-metadata", "artist=Pictured", "-metadata", "title=With Cover", "-metadata:s:v",
                                  "comment=Cover (front)", withCover},
                                 &error))
        << error.toStdString();
    F->Helper()->SetClock(&FrozenClock);
    TPlaylistEntry labels = ReadBack(withCover);
    labels.TagsList = "Morning\tRock";
    labels.PlayCount = 7;
    labels.BPM = "120";
    labels.DateLastPlayed = "2026-12-01 10:00:00";
    labels.LastPlayedHistory = "2026-12-01 10:00:00\r\n2026-11-30 09:00:00";
    std::thread([&] { WriteTrackInfo(withCover, labels, tfWithAddInfo); }).join();
    TestUtil::WriteFile(FDir.filePath("tagslist.lst"), "[Morning]\r\nColor=255\r\n\r\n[Rock]\r\nColor=16711680\r\n");
    F->TagsList()->SetTagsFN(FDir.filePath("tagslist.lst"));
    Link.Items = {Item(withCover), Item(B)};
    Show(0, withCover);
    EXPECT_FALSE(F->CoverBytes().isEmpty());
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !F->ScaledCover().isNull(); }, 20000)) << "no scaled cover";
    EXPECT_LE(F->ScaledCover().width(), F->CoverBox()->width());
    EXPECT_LE(F->ScaledCover().height(), F->CoverBox()->height());
    EXPECT_TRUE(F->InfoLabel()->toolTip().contains("2026-11-30")) << F->InfoLabel()->toolTip().toStdString();
    SaveScreen(F.get(), QStringLiteral("track_info_pane_%1").arg(IsMy() ? "mariadb" : "sqlite"));

    // The cover view, and a click within 300 ms of its close.
    F->CoverClick();
    ASSERT_NE(TCoverViewFrm::Current(), nullptr);
    EXPECT_EQ(TCoverViewFrm::Current()->size(), QSize(600, 600));
    if (!IsMy())
        SaveScreen(TCoverViewFrm::Current(), "cover_view");
    QElapsedTimer sinceClose; // started first: an upper bound of the time since the close
    sinceClose.start();
    TCoverViewFrm::CloseCurrent();
    ASSERT_EQ(TCoverViewFrm::Current(), nullptr);
    F->CoverClick();
    if (sinceClose.elapsed() < 300) { // unless a busy machine held the click up that long
        EXPECT_EQ(TCoverViewFrm::Current(), nullptr);
    }
    TCoverViewFrm::CloseCurrent();
    TestUtil::Pump(350);
    F->CoverClick();
    EXPECT_NE(TCoverViewFrm::Current(), nullptr);
    TCoverViewFrm::CloseCurrent();

    // The helper is killed: the next cover keeps the placeholder, without a message.
    const pid_t pid = F->Helper()->ProcessHandle();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    TestUtil::PumpUntil([&] { return !QFile::exists(QStringLiteral("/proc/%1/status").arg(pid)); }, 5000);
    Link.Items = {Item(B), Item(withCover)};
    Show(0, B);
    Boxes.clear();
    Link.Focused = 1;
    F->UpdateTagEdit(true, -1, false);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return F->ShownFile() == withCover && !F->ReadPending(); }, 20000));
    ASSERT_TRUE(TFileInfoFr::WaitWorkersIdle(30000));
    TestUtil::Pump(300);
    EXPECT_TRUE(F->ScaledCover().isNull());
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Db, InfoPaneCover, ::testing::Values(TDbDriver::SQLite), mariadb_test::DbDriverName);

} // namespace
