// The column choosers, the debug window with Ctrl+F4 and an engine playing, the visual
// style names and the about window, with their pictures.

#include "controls/frm_columnchooser.h"
#include "mainwin_fixture.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/fr_playlist.h"
#include "mainwindow/frm_about.h"
#include "mainwindow/frm_debug.h"
#include "mainwindow/frm_playlistcolumns.h"
#include "mainwindow/frm_reportcolumns.h"
#include "mainwindow/plmain_segue.h"
#include "mainwindow/plmain_tabs.h"
#include "mainwindow/sv_styles.h"
#include "playout/frm_itemeditors.h"
#include "playout/sv_mainplayer.h"
#include "support/test_item.h"
#include "support/test_util.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleFactory>
#include <QTextBrowser>
#include <QTreeView>

namespace {

using TestUtil::PumpUntil;

// The events are run between show and grab so that layout and painting are done before the picture
// is taken. A picture that cannot be saved fails the test but does not stop it.
void SaveShown(QWidget& AWidget, const QString& AName)
{
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
    QDir().mkpath(dir);
    AWidget.show();
    QApplication::processEvents();
    EXPECT_TRUE(AWidget.grab().save(dir + AName + ".png")) << AName.toStdString();
}

// Turns the chooser's list into short text for comparing: a ticked Time becomes "Time+" and an
// unticked one "Time-".
QStringList Entries(const TColumnChooserFrm& AFrm)
{
    QStringList s;
    for (int i = 0; i < AFrm.lbColumns->count(); ++i)
        s << AFrm.lbColumns->item(i)->text() + (AFrm.lbColumns->item(i)->checkState() == Qt::Checked ? "+" : "-");
    return s;
}

class ColumnChoosers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Model.setHorizontalHeaderLabels({"Time", "Event", "Title", "Result"});
        Model.appendRow(
            {new QStandardItem("12:00"), new QStandardItem("Play"), new QStandardItem("x"), new QStandardItem("OK")});
        // The model is set before the column is hidden, since the header has no sections until
        // then. Title, column 2, starts hidden and so must appear unticked.
        Tree.setModel(&Model);
        Tree.header()->setSectionsMovable(true);
        Tree.setColumnHidden(2, true);
    }
    // The runner is shared by all choosers, so it goes back to empty for the tests that follow.
    void TearDown() override { SetColumnChooserRunner({}); }
    QStandardItemModel Model;
    QTreeView Tree;
};

} // namespace

// Entries follow the columns' indexes, not where the user dragged them.
TEST_F(ColumnChoosers, EntriesAreListedByColumnIndex)
{
    // Positions here are the visible ones. The first move gives Result, Time, Event, Title and the
    // second gives Result, Event, Time, Title, so a chooser reading the visible order would list
    // them differently.
    Tree.header()->moveSection(3, 0);
    Tree.header()->moveSection(2, 1);
    TReportColumnsFrm frm(&Tree);
    EXPECT_EQ(frm.windowTitle(), "Select scheduler columns");
    EXPECT_EQ(Entries(frm), QStringList({"Time+", "Event+", "Title-", "Result+"}));
    SaveShown(frm, "report_columns");
}

TEST_F(ColumnChoosers, OkAppliesTheTicksAndCancelChangesNothing)
{
    // The runner takes the place of the dialog's own modal loop: it changes the ticks, clicks a
    // button and returns the result. Both runs make the same changes, so the button alone decides
    // whether they reach the tree.
    SetColumnChooserRunner([](TColumnChooserFrm* AFrm) {
        AFrm->lbColumns->item(0)->setCheckState(Qt::Unchecked);
        AFrm->lbColumns->item(2)->setCheckState(Qt::Checked);
        AFrm->btCancel->click();
        return AFrm->result();
    });
    TReportColumnsFrm::ShowForm(&Tree);
    EXPECT_FALSE(Tree.isColumnHidden(0));
    EXPECT_TRUE(Tree.isColumnHidden(2));
    SetColumnChooserRunner([](TColumnChooserFrm* AFrm) {
        AFrm->lbColumns->item(0)->setCheckState(Qt::Unchecked);
        AFrm->lbColumns->item(2)->setCheckState(Qt::Checked);
        AFrm->btOK->click();
        return AFrm->result();
    });
    TReportColumnsFrm::ShowForm(&Tree);
    EXPECT_TRUE(Tree.isColumnHidden(0));
    EXPECT_FALSE(Tree.isColumnHidden(2));
}

// The playlist view's "Columns...": the choice, then the main column, then the change event.
TEST(PlaylistColumns, TheViewsMainColumnFollowsTheChoice)
{
    // This is what provides the ColumnEditor called below; the assertion before its first use
    // checks that it is there.
    BindPlaylistViewTools();
    TPlaylistFr fr;
    fr.resize(800, 300);
    int changes = 0;
    fr.OnColumnsChange = [&](TPlaylistFrameBase*) { ++changes; };
    QTreeView* tree = fr.Tree();
    const int n = tree->model()->columnCount();
    // Columns 0 and 1 are hidden and the rest shown, so the state before the choice differs from
    // both outcomes tested.
    for (int c = 0; c < n; ++c)
        tree->setColumnHidden(c, c < 2);
    // Unticking every column hides them all, and column 0 carries the tree.
    SetColumnChooserRunner([&](TColumnChooserFrm* AFrm) {
        EXPECT_EQ(AFrm->windowTitle(), "Select playlist columns");
        EXPECT_EQ(AFrm->lbColumns->count(), n);
        for (int c = 0; c < AFrm->lbColumns->count(); ++c)
            AFrm->lbColumns->item(c)->setCheckState(Qt::Unchecked);
        AFrm->accept();
        return AFrm->result();
    });
    ASSERT_TRUE(PlaylistViewTools().ColumnEditor);
    EXPECT_TRUE(PlaylistViewTools().ColumnEditor(&fr));
    for (int c = 0; c < n; ++c)
        EXPECT_TRUE(tree->isColumnHidden(c)) << c;
    // With no visible column left to carry the tree, its position falls back to column 0.
    EXPECT_EQ(tree->treePosition(), 0);
    // Ticking one column makes it the main one.
    SetColumnChooserRunner([&](TColumnChooserFrm* AFrm) {
        // All ticks are off from the run before, so column 3 becomes the one visible column and
        // must carry the tree.
        AFrm->lbColumns->item(3)->setCheckState(Qt::Checked);
        AFrm->accept();
        return AFrm->result();
    });
    EXPECT_TRUE(PlaylistViewTools().ColumnEditor(&fr));
    EXPECT_EQ(tree->treePosition(), 3);
    SetColumnChooserRunner({});
    TPlaylistColumnsFrm frm(tree);
    SaveShown(frm, "playlist_columns");
}

// --- Styles and the about window -----------------------------------------------------------------

TEST(VisualStyles, UnknownNamesInAnyCaseFallBackToTheDesktopStyle)
{
    // Kept from before any change, since the last check needs the style the program started with.
    const QString desktop = QApplication::style()->name();
    // Qt may have a style called windows of its own, yet in any spelling the name must come back
    // as "Windows", the same as an unknown or empty one.
    for (const char* name : {"", "NoSuchStyle", "nosuchstyle", "NOSUCHSTYLE", "windows", "WINDOWS"})
        EXPECT_EQ(ValidStyleName(QString::fromLatin1(name)), "Windows") << name;
    EXPECT_EQ(ValidStyleName("fusion"), "fusion");
    QString name = "FUSION";
    // The name is passed by reference and may be corrected. A known style keeps the caller's
    // spelling, so "FUSION" stays as it is although Qt reports its own name for the style.
    EXPECT_TRUE(SetVisualStyle(name));
    EXPECT_EQ(name, "FUSION");
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_EQ(ActiveVisualStyle(), "FUSION");
    // "Windows" is the desktop's style, never Qt's style of that name.
    name = "Nope";
    // An unknown name is not a failure: the call still returns true, rewrites the name to
    // "Windows" and brings the desktop style back.
    EXPECT_TRUE(SetVisualStyle(name));
    EXPECT_EQ(name, "Windows");
    EXPECT_EQ(QApplication::style()->name(), desktop);
}

TEST(AboutWindow, NamesTheProgramItsVersionAndTheLibraries)
{
    TAboutFrm frm;
    EXPECT_EQ(frm.lbName->text(), "Selvantro");
    EXPECT_TRUE(frm.lbVersion->text().contains(QRegularExpression("\\d+\\.\\d+\\.\\d+\\.\\d+")));
    const QString libs = frm.tbLibraries->toPlainText();
    for (const char* lib : {"Qt ", "FFmpeg ", "PortAudio ", "TagLib ", "SQLite ", "libcurl ", "OpenSSL "})
        EXPECT_TRUE(libs.contains(QString::fromLatin1(lib))) << lib;
    // The number must be that of the Qt library in use at run time, which qVersion gives.
    EXPECT_TRUE(libs.contains(QString::fromLatin1(qVersion())));
    SaveShown(frm, "about");
    // From the menu: modal, owned by the main window, freed when closed.
    QWidget owner;
    int seen = 0;
    SetEditorDialogRunner([&](QDialog* ADialog) {
        // Adds 1 when the dialog is both owned by the window and modal, so the later check for 1
        // also proves that it was run once.
        seen += ADialog->parent() == &owner && ADialog->isModal();
        return int(QDialog::Rejected);
    });
    ShowAboutWindow(&owner);
    SetEditorDialogRunner({});
    EXPECT_EQ(seen, 1);
    // The owner is still alive here, so an empty list means that closing freed the dialog and did
    // not leave it to the owner's destructor.
    EXPECT_TRUE(owner.findChildren<TAboutFrm*>().isEmpty());
}

// --- Debug window ------------------------------------------------------------------------------

class DebugWindow : public MainWindowFixture
{
protected:
    // The debug window holds a pointer to the playback controller, so it is closed and its pending
    // deletion carried out before the base class takes down the main window.
    void TearDown() override
    {
        CloseDebugWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainWindowFixture::TearDown();
    }
    // Sends the whole keystroke to the main window. A deletion by deleteLater waits for the event
    // loop, which does not run here, so it is carried out by hand; without that a closed window
    // would still exist when the test looks.
    void CtrlF4()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F4, Qt::ControlModifier);
        QApplication::sendEvent(Form.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F4, Qt::ControlModifier);
        QApplication::sendEvent(Form.get(), &release);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(DebugWindow, CtrlF4OpensClosesAndOpensAFreshWindow)
{
    SetPlaybackShutdown(false);
    Start();
    CtrlF4();
    // QPointer turns null once the window is destroyed, which the check after the second keystroke
    // relies on. The leading colons pick the global function, as the plain name means the fixture
    // class here.
    QPointer<TfrmDebug> first = ::DebugWindow();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->FPlayback, Controller());
    EXPECT_EQ(first->parent(), Form.get());
    CtrlF4();
    EXPECT_EQ(::DebugWindow(), nullptr);
    EXPECT_TRUE(first.isNull()) << "a closed window frees itself";
    CtrlF4();
    ASSERT_NE(::DebugWindow(), nullptr);
    // Keys typed in it are swallowed.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    // A plain QWidget ignores a key it does not use, so an accepted event shows that the window
    // took it.
    QApplication::sendEvent(::DebugWindow(), &key);
    EXPECT_TRUE(key.isAccepted());
}

TEST_F(DebugWindow, ShowsThePlayingEngine)
{
    SetPlaybackShutdown(false);
    Start();
    // The tone lasts 20 s so that the track is still playing while the window is opened, filled
    // and read.
    const QString tone = Data + "tone.wav";
    QString error;
    ASSERT_TRUE(
        TestUtil::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=20", tone}, &error))
        << error.toStdString();
    TPlaylistFrameBase* fr = Form->ProfileWindow().PlaylistTabFrame(0);
    ASSERT_NE(fr, nullptr);
    // The track goes in through a one-line playlist file, and the count after it must be 1 before
    // playback can start at entry 0.
    TestUtil::WriteFile(Data + "one.m3u", (tone + "\n").toUtf8());
    TPlaylistAddParams params;
    fr->Playlist()->InsertTracks(Data + "one.m3u", params);
    ASSERT_EQ(fr->Playlist()->Count(), 1);
    Form->DoStartPlayback(0, 0);
    // Playback does not start at once, so events are pumped until the manager holds one stream and
    // the main stream plays. Opened earlier, the window might not yet show the "(Play)" expected
    // below.
    ASSERT_TRUE(PumpUntil([&] {
        return Controller()->StreamManager()->Count() == 1 && Controller()->MainStream()->PlaybackState() == psPlay;
    }));
    Form->ToggleDebugWindow();
    TfrmDebug* w = ::DebugWindow();
    ASSERT_NE(w, nullptr);
    // The labels are filled some time after the window opens. Waiting for the CPU text gives the
    // first refresh time to happen before the others are read.
    ASSERT_TRUE(PumpUntil([&] { return w->Label28->text().startsWith("CPU = "); }));
    const QString text = w->lbStreams->text();
    // The first line gives the number of streams, then each stream has a line with its index,
    // state and file, followed by its details; the lines are parted by CR LF.
    EXPECT_TRUE(text.startsWith("N = 1\r\nS0: (Play) " + tone + "\r\nFI: ")) << text.toStdString();
    EXPECT_TRUE(text.contains("OverlayPV: ")) << text.toStdString();
    EXPECT_TRUE(text.contains("CurFT: ")) << text.toStdString();
    EXPECT_TRUE(w->Label15->text().startsWith("H = "));
    // mid(4) skips the four characters of "H = ", so "H = 12" would give 12. Text that is not a
    // number converts to 0 and fails the check.
    EXPECT_GT(w->Label15->text().mid(4).toInt(), 0);
    EXPECT_TRUE(w->Label26->text().startsWith("T = "));
    EXPECT_TRUE(w->Label27->text().startsWith("DTMF = "));
    EXPECT_TRUE(w->Label16->text().startsWith("URL = "));
    EXPECT_TRUE(w->Label28->text().endsWith("%"));
    SaveShown(*w, "debug_window");
}
