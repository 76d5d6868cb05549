// The library search pane on both back ends: fields and sort columns, the status line,
// header sorting, the add commands and their conditions, pre-listen's walk, the row
// loader, folder listings (a search while the listing runs, random switching, the
// refill after a reconnect) and the column chooser. No tag or database call runs on
// the main thread. The pane is rendered to build/screens/.
#include "library/fr_search.h"

#include "foundation/com_settings.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "library/db_sqlite_tracks.h"
#include "library/fr_fileexplorer.h"
#include "library/frm_columns.h"
#include "library/qvtagslist.h"
#include "pane_fixtures.h"
#include "platform/db/mariadb_test_server.h"
#include "support/test_language.h"
#include "tag_fixtures.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QTreeView>

#include <QListWidget>
#include <gtest/gtest.h>

using namespace panetest;

namespace {

TEST(SearchPaneTexts, FieldsChooseTheirSortColumns)
{
    // Title, Artist, Album, Year, Genre, Comment, Duration, Filename, Artist/Title, Intro, BPM.
    const int expected[SearchFieldCount] = {1, 1, 8, 6, 7, 9, 2, 3, 1, 10, 13};
    for (int f = 0; f < SearchFieldCount; ++f)
        EXPECT_EQ(SearchSortColumnOfField(f), expected[f]) << f;
    EXPECT_EQ(SearchSortColumnOfField(-1), -1);
    EXPECT_EQ(SearchSortColumnOfField(SearchFieldCount), -1);
    EXPECT_EQ(SearchOrderByExpression(scFilename), "`T`.`fn`");
    EXPECT_EQ(SearchOrderByExpression(scPrelisten), "");
}

TEST(SearchPaneTexts, DurationAndIntroTexts)
{
    const QString none = QStringLiteral("\u2013\u2013:\u2013\u2013");
    const struct
    {
        int64_t Duration;
        int32_t CueIn, CueOut;
        const char* Text;
    } cases[] = {
        {200000, 0, 0, nullptr},         // cue-out at the start
        {200000, -1, -1, "03:20"},       // no cue points: the length
        {200000, 20000, -1, "03:00"},    // cue-in only
        {200000, -1, 90000, "01:30"},    // cue-out only
        {200000, 90000, 80000, nullptr}, // cue-out before cue-in
        {3725000, -1, -1, "1:02:05"},    // an hour and more
        {0, -1, -1, nullptr},            // unreadable file
    };
    for (const auto& c : cases) {
        TPlaylistEntry t;
        t.Duration = c.Duration;
        t.CueIn = c.CueIn;
        t.CueOut = c.CueOut;
        EXPECT_EQ(SearchDurationText(t), c.Text ? QString::fromLatin1(c.Text) : none) << c.Duration << " " << c.CueIn;
    }
    EXPECT_EQ(SearchIntroOutroText(-1), "");
    EXPECT_EQ(SearchIntroOutroText(0), none);
    EXPECT_EQ(SearchIntroOutroText(7500), "00:07");
}

class SearchPane : public TPaneTest
{
protected:
    void SetUp() override
    {
        TPaneTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(dmSQLite()->LibraryCreate(QStringLiteral("Music"), FLib));
        // Three tagged tones, and one without tags that is named from its file.
        const QStringList meta[] = {
            {"artist=Band", "title=Beta"}, {"artist=Band", "title=alpha"}, {"artist=Other", "title=Gamma"}, {}};
        const QStringList names = {"b.mp3", "c.mp3", "a.mp3", "Nobody - Untitled.mp3"};
        for (int i = 0; i < 4; ++i) {
            const QString fn = FDir.filePath("music/" + names[i]);
            QDir().mkpath(FDir.filePath("music"));
            tagtest::MakeTone(fn, meta[i]);
            TPlaylistEntry t;
            ReadTrackInfo(fn, t, tfWithAddInfo); // enters the track and its cached tags
            const int64_t id = TdmSQLiteTracks(*dmSQLite()).GetTrackId(fn, true);
            ASSERT_TRUE(dmSQLite()->LibraryAddTrack(FLib, id, fn));
            FFiles.append(fn);
        }
    }

    void TearDown() override
    {
        F.reset();
        TPaneTest::TearDown();
    }

    void MakePane()
    {
        F = std::make_unique<TSearchFr>();
        F->resize(700, 360);
        F->SetPlayerLink(&Link);
        F->Init(true);
        F->show();
        Settle(); // the library list
        WatchMainThread();
    }

    // Runs the search at once, in place of one that typing or a choice scheduled (run
    // later, that one would clear the rows being read), and waits for its rows and their details.
    void Search()
    {
        F->SearchTimer()->stop();
        F->RunSearch();
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return !F->Searching(); }, 30000));
        Settle();
    }

    // Asks for every row's details, as the view does for the rows it shows, and waits
    // until the loader has read each: until then a row shows its file name.
    QStringList Column(int ACol)
    {
        for (int r = 0; r < F->Model()->rowCount(); ++r)
            F->Model()->index(r, ACol).data();
        EXPECT_TRUE(TestUtil::PumpUntil([&] {
            for (int r = 0; r < F->Model()->rowCount(); ++r)
                if (!F->Model()->Row(r).T)
                    return false;
            return true;
        })) << "rows not read";
        QStringList out;
        for (int r = 0; r < F->Model()->rowCount(); ++r)
            out.append(F->Model()->index(r, ACol).data().toString());
        return out;
    }

    void SelectRows(const QList<int>& ARows)
    {
        F->Tree()->selectionModel()->clearSelection();
        for (int r : ARows)
            F->Tree()->selectionModel()->select(F->Model()->index(r, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Bulk rows without files, straight into the library.
    void AddRows(int ACount)
    {
        ASSERT_TRUE(dmSQLite()->ExecGuarded([&](TDbConnection& c) {
            auto t = c.Prepare(QStringLiteral("INSERT INTO tracks2 (track_id, fn) VALUES (:id, :fn)"));
            auto l = c.Prepare(QStringLiteral("INSERT INTO library_%1 (track_id, fn) VALUES (:id, :fn)").arg(FLib));
            for (int i = 0; i < ACount; ++i) {
                const QString fn = QStringLiteral("/none/%1.mp3").arg(i, 5, 10, QLatin1Char('0'));
                for (auto* st : {t.get(), l.get()}) {
                    st->Bind(QStringLiteral("id"), qint64(100000 + i));
                    st->Bind(QStringLiteral("fn"), fn);
                    st->Exec();
                }
            }
        }));
    }

    int32_t FLib = -1;
    QStringList FFiles;
    TLinkStandIn Link;
    std::unique_ptr<TSearchFr> F;
};

TEST_P(SearchPane, ALibrarySearchShowsRowsWithTheirDetailsSortedAndCounted)
{
    MakePane();
    F->SetLibraryId(FLib);
    EXPECT_EQ(F->SourceButton()->text(), "Music");
    F->ChooseField(1); // artist: sorted by title
    EXPECT_EQ(F->SortColumn(), scTitle);
    F->SetSearchText("band");
    Search();
    EXPECT_EQ(F->TotalTracks(), 2);
    EXPECT_EQ(F->StatusLabel()->text(), "2 tracks");
    EXPECT_EQ(Column(scTitle).join(","), QString("alpha,Beta"));
    EXPECT_EQ(Column(scArtist).join(","), QString("Band,Band"));
    EXPECT_EQ(Column(scDuration).join(","), QString("01:05,01:05")); // the probe's length
    EXPECT_EQ(F->SearchQuery().contains("COLLATE MyNoCase"), !IsMy());
    EXPECT_TRUE(F->SearchQuery().endsWith("ASC LIMIT 1000")) << F->SearchQuery().toStdString();

    // Header clicks: the same column turns the direction, another starts ascending.
    F->SetSearchText("");
    F->HeaderClicked(scTitle);
    Search();
    EXPECT_EQ(F->SearchSortDir(), -1);
    EXPECT_EQ(F->Tree()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_TRUE(F->SearchQuery().endsWith("DESC LIMIT 1000"));
    // The untagged file has no title in the database: it sorts first, and shows the name
    // split from its file name.
    EXPECT_EQ(Column(scTitle).join(","), QString("Gamma,Beta,alpha,Untitled"));
    F->HeaderClicked(scTitle);
    Search();
    EXPECT_EQ(F->SearchSortDir(), 1);
    EXPECT_EQ(Column(scTitle).join(","), QString("Untitled,alpha,Beta,Gamma"));
    EXPECT_EQ(Column(scArtist)[0], "Nobody");
    EXPECT_TRUE(F->Model()->Row(0).NamedFromFile);
    EXPECT_FALSE(F->Model()->Row(1).NamedFromFile);
    F->HeaderClicked(scArtist);
    Search();
    EXPECT_EQ(F->SearchSortDir(), 1);
    EXPECT_EQ(F->SortColumn(), scArtist);
}

// Translation from the language file: the search pane's field menu, column headers,
// own texts, components and source caption, and the explorer's menu.
TEST_P(SearchPane, TextsComeFromTheLanguageFile)
{
    const QString prog = FDir.filePath("prog") + u'/';
    QDir().mkpath(prog + "Lang/En");
    TestUtil::WriteFile(prog + "Lang/En/test.lng", QString::fromUtf8("[FindIndexes]\r\ni1=Überall\r\ni2=Interpret\r\n"
                                                                     "[FindListColumns]\r\nc1=Künstler\r\n"
                                                                     "[SearchFrame]\r\ns5=Titel\r\nbtStop=Halt\r\n"
                                                                     "[Strings]\r\ns71=Alle Bibliotheken\r\n"
                                                                     "[Form1.MenuItems]\r\nRefresh1=Neu laden\r\n")
                                                       .toUtf8());
    TestUtil::TLanguageScope language;
    QStringList english;
    for (int i = 0; i < 6; ++i)
        english << TSearchFr::DisplayText(i);
    language.OnEnd([&, english] {
        // The pane's texts are process-wide, and a key the file lacks keeps the current
        // text: a file of the English texts puts them back.
        QString texts = "[SearchFrame]\r\n";
        for (int i = 0; i < english.size(); ++i)
            texts += QString("s%1=%2\r\n").arg(i).arg(english[i]);
        TestUtil::WriteFile(prog + "Lang/En/english.lng", texts.toUtf8());
        TestUtil::TLanguageScope back;
        back.Install(prog, "english.lng");
        TSearchFr pane;
        pane.SetPlayerLink(&Link);
        pane.Init(false);
        ASSERT_EQ(TSearchFr::DisplayText(5), english[5]);
    });
    language.Install(prog, "test.lng");

    F = std::make_unique<TSearchFr>();
    F->resize(700, 360);
    F->SetPlayerLink(&Link);
    F->Init(false);
    F->show();
    Settle();
    WatchMainThread();
    EXPECT_EQ(F->FieldButton()->text(), "Überall");
    F->ChooseField(1);
    EXPECT_EQ(F->FieldButton()->text(), "Interpret");
    EXPECT_EQ(F->Model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Künstler");
    EXPECT_EQ(F->findChild<QPushButton*>("btStop")->text(), "Halt");
    EXPECT_EQ(F->SourceButton()->text(), "Alle Bibliotheken");
    F->SetLibraryId(FLib);
    F->SetSearchText("band");
    Search();
    EXPECT_EQ(F->StatusLabel()->text(), "2 Titel");

    TFileExplorerFr explorer;
    explorer.Init();
    EXPECT_EQ(explorer.findChild<QAction*>("Refresh1")->text(), "Neu laden");
}

TEST_P(SearchPane, AThousandRowsShowThePlusAndRowsShowTheirFileNameUntilRead)
{
    AddRows(1100);
    MakePane();
    F->SetLibraryId(FLib);
    F->ChooseField(7);
    F->SetSearchText("none");
    F->RunSearch();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !F->Searching(); }, 30000));
    EXPECT_EQ(F->TotalTracks(), SearchResultLimit);
    EXPECT_EQ(F->StatusLabel()->text(), "1000+ tracks");
    // Only the rows in view are read; until then a row shows its file name.
    EXPECT_EQ(F->Model()->index(999, scTitle).data().toString(), "00999.mp3");
    // Named from the file once read.
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return F->Model()->index(999, scArtist).data().toString() == "00999"; }));
    Settle();
    EXPECT_LT(Services.Probes.load(), 200);
}

TEST_P(SearchPane, ExactlyAThousandRowsShowThePlus)
{
    AddRows(1000);
    MakePane();
    F->SetLibraryId(FLib);
    F->ChooseField(7);
    F->SetSearchText("none");
    Search();
    EXPECT_EQ(F->TotalTracks(), 1000);
    EXPECT_EQ(F->StatusLabel()->text(), "1000+ tracks");
}

TEST_P(SearchPane, AddCommandsNeedThePermissionAPlaylistAndTheFocus)
{
    MakePane();
    F->SetLibraryId(FLib);
    Search();
    ASSERT_EQ(F->TotalTracks(), 4);
    F->Tree()->setFocus();
    SelectRows({0, 2, 3});
    F->AddFirstSelected(); // double-click: the first selected only
    ASSERT_EQ(Link.Inserted.size(), 1);
    EXPECT_EQ(Link.Inserted[0].first, -2);
    EXPECT_EQ(Link.Inserted[0].second.size(), 1);
    EXPECT_EQ(Link.Inserted[0].second[0], F->Model()->Row(0).FN);

    QKeyEvent ins(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
    QApplication::sendEvent(F->Tree(), &ins);
    QKeyEvent minus(QEvent::KeyPress, Qt::Key_Minus, Qt::KeypadModifier);
    QApplication::sendEvent(F->Tree(), &minus);
    ASSERT_EQ(Link.Inserted.size(), 3);
    EXPECT_EQ(Link.Inserted[1].first, -2);
    EXPECT_EQ(Link.Inserted[1].second.size(), 3);
    EXPECT_EQ(Link.Inserted[2].first, -1);
    EXPECT_EQ(Link.Inserted[2].second, Link.Inserted[1].second);

    // No current playlist.
    Link.Idx = -1;
    F->AddSelected(false);
    F->AddFirstSelected();
    EXPECT_EQ(Link.Inserted.size(), 3);
    Link.Idx = 0;
    // The focus elsewhere.
    QLineEdit other(F.get());
    other.show();
    other.setFocus();
    F->AddSelected(true);
    EXPECT_EQ(Link.Inserted.size(), 3);
    F->Tree()->setFocus();
    // No permission: refused with the message.
    LoginWithout(ucEditPlaylist);
    Boxes.clear();
    F->AddSelected(false);
    F->AddFirstSelected();
    EXPECT_EQ(Link.Inserted.size(), 3);
    EXPECT_EQ(Boxes.size(), 2) << Boxes.join('\n').toStdString();
    FinalizeUserModule();
}

TEST_P(SearchPane, PrelistenWalksTheRowsAndEndsPastTheLast)
{
    MakePane();
    F->SetLibraryId(FLib);
    Search();
    ASSERT_EQ(F->TotalTracks(), 4);
    SelectRows({});
    EXPECT_EQ(F->PrelistenGetInitialIndex(), -1);
    SelectRows({2, 1});
    F->PrelistenSelected();
    ASSERT_EQ(Services.Prelistened, QStringList({F->Model()->Row(1).FN}));
    ASSERT_EQ(Services.Enum, F.get());
    IPrelistenTrackEnum* e = Services.Enum;
    EXPECT_EQ(e->PrelistenGetInitialIndex(), 1);
    EXPECT_EQ(e->PrelistenGetNextTrack(2), F->Model()->Row(2).FN);
    EXPECT_EQ(F->PrelistenGetInitialIndex(), 2); // the row became the only selected one
    EXPECT_EQ(F->Tree()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(e->PrelistenGetNextTrack(1), F->Model()->Row(1).FN);
    EXPECT_EQ(e->PrelistenGetNextTrack(4), "");
    EXPECT_EQ(e->PrelistenGetNextTrack(-1), "");
    F->CuebenchSelected();
    EXPECT_EQ(Services.Cuebench, QStringList({F->Model()->Row(1).FN}));
}

TEST_P(SearchPane, RestoredValuesOutOfRangeAreIgnored)
{
    MakePane();
    F->SetFieldIdx(11);
    EXPECT_EQ(F->FieldIdx(), -1);
    EXPECT_EQ(F->FieldButton()->text(), "Select field");
    F->SetFieldIdx(-5);
    EXPECT_EQ(F->FieldIdx(), -1);
    F->SetSortColumn(14);
    EXPECT_EQ(F->SortColumn(), -1);
    F->SetLibraryId(FLib + 100);
    EXPECT_EQ(F->LibraryId(), -1);
    EXPECT_EQ(F->SourceButton()->text(), "Select...");
    Search(); // no field, no sort, no library: nothing, and no failure
    EXPECT_EQ(F->TotalTracks(), 0);
    EXPECT_EQ(F->StatusLabel()->text(), "0 tracks");
    // A restore before the library list has arrived waits for it.
    F.reset();
    F = std::make_unique<TSearchFr>();
    F->SetLibraryId(FLib);
    F->Init(true);
    Settle();
    EXPECT_EQ(F->LibraryId(), FLib);
    EXPECT_EQ(F->SourceButton()->text(), "Music");
}

TEST_P(SearchPane, TheSourceMenuListsLibrariesAndAll)
{
    MakePane();
    QMenu* m = F->SourceMenu();
    QStringList texts;
    for (QAction* a : m->actions())
        texts.append(a->text());
    EXPECT_EQ(texts, QStringList({"(All)", "", "Music", "", "Folder..."}));
    m->actions()[0]->trigger();
    EXPECT_EQ(F->LibraryId(), -2);
    EXPECT_EQ(F->SourceButton()->text(), "(All)");
    Search();
    EXPECT_EQ(F->TotalTracks(), 4);
    // The label filter: only tracks carrying the label; its delete button clears it.
    F->TagsList()->SetTagsString("Rock");
    Search();
    EXPECT_EQ(F->TotalTracks(), 0);
    F->TagsList()->DelButtonClick();
    EXPECT_TRUE(F->SearchTimer()->isActive());
    EXPECT_EQ(F->TagsList()->TagsString(), "");
    Search();
    EXPECT_EQ(F->TotalTracks(), 4);
}

TEST_P(SearchPane, TheColumnChooserShowsAndHidesColumns)
{
    ASSERT_TRUE(dmSQLite()->ExecGuarded([&](TDbConnection& c) {
        c.ExecSQL(QStringLiteral("UPDATE tracks2 SET tagslist = 'Morning\tRock' WHERE fn NOT LIKE '%Nobody%'"));
    }));
    TestUtil::WriteFile(FDir.filePath("tagslist.lst"), "[Morning]\r\nColor=255\r\n\r\n[Rock]\r\nColor=16711680\r\n");
    MakePane();
    F->TagsList()->SetTagsFN(FDir.filePath("tagslist.lst"));
    F->SetLibraryId(FLib);
    F->TagsList()->SetTagsString("Rock\tMorning");
    Search();
    EXPECT_EQ(F->TotalTracks(), 3);
    SaveScreen(F.get(), QStringLiteral("search_pane_%1").arg(IsMy() ? "mariadb" : "sqlite"));
    TColumnsFrm frm(F->Tree(), F.get());
    ASSERT_EQ(frm.lbColumns->count(), SearchColumnCount);
    EXPECT_EQ(frm.lbColumns->item(scFilename)->checkState(), Qt::Unchecked);
    EXPECT_EQ(frm.lbColumns->item(scArtist)->checkState(), Qt::Checked);
    if (!IsMy())
        SaveScreen(&frm, "search_columns");
    frm.lbColumns->item(scFilename)->setCheckState(Qt::Checked);
    frm.lbColumns->item(scBPM)->setCheckState(Qt::Unchecked);
    frm.reject();
    EXPECT_TRUE(F->Tree()->header()->isSectionHidden(scFilename));
    frm.accept();
    EXPECT_FALSE(F->Tree()->header()->isSectionHidden(scFilename));
    EXPECT_TRUE(F->Tree()->header()->isSectionHidden(scBPM));
}

// --- Folders ---------------------------------------------------------------------

TEST_P(SearchPane, AFolderIsListedIntoTheTableAndSearched)
{
    MakePane();
    F->ChooseField(0);
    F->ChooseFolder(FDir.filePath("music"));
    EXPECT_EQ(F->SourceButton()->text(), "Folder: music");
    EXPECT_EQ(F->SourceButton()->toolTip(), FDir.filePath("music"));
    // The field's choice scheduled a search of its own: it too has run when the rows are read.
    ASSERT_TRUE(TestUtil::PumpUntil(
        [&] { return !F->SearchTimer()->isActive() && !F->Listing() && !F->Searching() && F->TotalTracks() == 4; },
        30000))
        << F->StatusLabel()->text().toStdString();
    Settle();
    EXPECT_EQ(Column(scTitle).join(","), QString("Untitled,alpha,Beta,Gamma"));
    EXPECT_EQ(F->TempConnectId(), dmSQLite()->ConnectId());
    F->SetSearchText("amm");
    Search();
    EXPECT_EQ(Column(scTitle).join(","), QString("Gamma"));

    // A new file drops the listing, also while a search of it is under way (held here
    // at the database): its end leaves the listing dropped. The next search lists the
    // folder again. (The search the typing scheduled is not wanted: it would list the
    // folder again as soon as the listing drops.)
    F->findChild<QTimer*>("tmrSearch")->stop();
    ASSERT_TRUE(dmSQLite()->LockCS());
    F->RunSearch();
    tagtest::MakeTone(FDir.filePath("music/d.mp3"), {"artist=New", "title=Delta"});
    const bool dropped = TestUtil::PumpUntil([&] { return F->TempConnectId() == -1; }, 10000);
    dmSQLite()->UnlockCS();
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !F->Searching(); }, 30000));
    EXPECT_EQ(F->TempConnectId(), -1);
    F->SetSearchText("");
    F->RunSearch();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !F->Listing() && !F->Searching() && F->TotalTracks() == 5; }, 30000));
}

// 100,000 empty files: the status counts up while the listing runs, a search then
// finds the rows entered so far, and switching sources at random moments never
// deadlocks and never shows a result of an earlier source.
TEST_P(SearchPane, ABigListingCountsUpAndSurvivesRandomSwitching)
{
    const QString big = FDir.filePath("big");
    QDir().mkpath(big);
    for (int i = 0; i < 100000; ++i) {
        QFile f(QStringLiteral("%1/Artist %2 - Title.mp3").arg(big).arg(i, 5, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    Services.DurationMs = 0;
    MakePane();
    F->ChooseField(7);
    F->ChooseFolder(big);
    ASSERT_TRUE(F->Listing());
    QStringList seen;
    ASSERT_TRUE(TestUtil::PumpUntil(
        [&] {
            const QString s = F->StatusLabel()->text();
            if (seen.isEmpty() || seen.last() != s)
                seen.append(s);
            return F->ListingFound() > 300 && seen.size() >= 3;
        },
        60000));
    EXPECT_TRUE(seen.last().startsWith("Reading folder... ")) << seen.last().toStdString();
    // A search while the listing runs: the rows entered so far.
    F->SetSearchText("Artist");
    F->RunSearch();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !F->Searching(); }, 30000));
    EXPECT_GT(F->TotalTracks(), 0);
    EXPECT_TRUE(F->Listing());
    EXPECT_EQ(F->Model()->Row(0).FN.left(big.size()), big);
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return F->StatusLabel()->text().startsWith("Reading folder... "); }))
        << F->StatusLabel()->text().toStdString();
    SaveScreen(F.get(), QStringLiteral("search_pane_listing_%1").arg(IsMy() ? "mariadb" : "sqlite"));

    // Random switching: folders, the library, all libraries.
    QRandomGenerator rnd(29);
    const QString music = FDir.filePath("music");
    for (int i = 0; i < 200; ++i) {
        switch (rnd.bounded(4)) {
        case 0:
            F->ChooseFolder(big);
            break;
        case 1:
            F->ChooseFolder(music);
            break;
        case 2:
            F->ChooseLibrary(FLib);
            break;
        default:
            F->ChooseAllLibraries();
            F->RunSearch();
            break;
        }
        TestUtil::Pump(rnd.bounded(30));
    }
    // The last source wins: the music folder, with exactly its files.
    F->SetSearchText("");
    F->ChooseFolder(music);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !F->Listing() && !F->Searching() && F->TotalTracks() > 0; }, 60000));
    Settle();
    QStringList files;
    for (int r = 0; r < F->Model()->rowCount(); ++r)
        files.append(F->Model()->Row(r).FN);
    std::sort(files.begin(), files.end());
    QStringList expected = FFiles;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
    F.reset();
}

INSTANTIATE_TEST_SUITE_P(Db, SearchPane, ::testing::Values(TDbDriver::SQLite, TDbDriver::MySql),
                         mariadb_test::DbDriverName);

// The server goes and comes back between two folder searches: the table is refilled
// under the new connection and the search gives the same rows.
TEST(SearchPanePrivateMariaDb, AReconnectRefillsTheTemporaryTable)
{
    mariadb_test::TPrivateServer server;
    ASSERT_GT(server.Port(), 0) << server.Error().toStdString();
    QTemporaryDir dir;
    SetSystemIni(new TSystemIni);
    TTagLibLoader::SetLibraryPath({});
    StartTagLoader();
    TDatabaseParams p;
    p.UsrDir = dir.path() + u'/';
    p.Host = QStringLiteral("127.0.0.1:%1").arg(server.Port());
    p.User = mariadb_test::User;
    p.Pass = mariadb_test::Password;
    p.Database = QStringLiteral("tracks");
    InitAdditionalInfoStorage(aiMySQL, p);
    ASSERT_TRUE(dmSQLite()->PingResult());
    dmSQLite()->SetPingInterval(300);
    TServicesStandIn services;
    InstallServices<TLibraryPaneServices>(&services);
    for (const char* n : {"x.mp3", "y.mp3", "z.mp3"})
        TestUtil::WriteFile(dir.filePath(QStringLiteral("f/") + n), {});
    {
        TSearchFr f;
        f.Init(true);
        f.ChooseField(7);
        f.ChooseFolder(dir.filePath("f"));
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return !f.Listing() && !f.Searching() && f.TotalTracks() == 3; }, 30000));
        const int32_t first = f.TempConnectId();
        EXPECT_EQ(first, dmSQLite()->ConnectId());

        ASSERT_TRUE(server.Stop());
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return !dmSQLite()->PingResult(); }, 30000));
        ASSERT_TRUE(server.Restart());
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return dmSQLite()->PingResult(); }, 60000));
        ASSERT_NE(dmSQLite()->ConnectId(), first);
        f.RunSearch();
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return !f.Searching(); }, 30000));
        EXPECT_EQ(f.TotalTracks(), 3);
        EXPECT_EQ(f.TempConnectId(), dmSQLite()->ConnectId());
    }
    WaitSearchListingsStopped(30000);
    SearchDbWorker().WaitIdle(30000);
    SearchRowLoader().WaitIdle(30000);
    InstallServices<TLibraryPaneServices>(nullptr);
    FinalizeTagEdit();
    SetTrackInfoDatabase(nullptr);
    FreeDmSQLite();
    FreeTagLoader();
    SetSystemIni(nullptr);
}

} // namespace
