// The companion programs beside the main window: the launchers with stand-in programs,
// the tracks they hand over, the reload after Cuebench, and the jingle slots.
#include "mainwin_fixture.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/plmain_viewmenus.h"
#include "mainwindow/plmain_toolbar.h"
#include "mainwindow/plmain_menus.h"

#include "audio/audio_playback.h"
#include "foundation/password_hash.h"
#include "foundation/qv_translate.h"
#include "foundation/sv_mainmessages.h"
#include "foundation/uac.h"
#include "library/tagedit.h"
#include "mainwindow/fr_playlist.h"
#include "mainwindow/plmain_tabs.h"
#include "platform/wnd/wnd.h"
#include "playout/sv_mainplayer.h"
#include "support/test_item.h"
#include "support/test_tags.h"
#include "support/test_util.h"

#include <QFile>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace {

class Companions : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        Prog = Tmp.path() + "/prog/";
        Rec = Tmp.path() + "/rec";
        QDir().mkpath(Prog);
        QDir().mkpath(Rec);
        QDir().mkpath(Data + "Temp");
        // The companions record in Rec, beside their folder: no environment is changed while
        // a launch may be reading it on its own thread.
    }
    void TearDown() override
    {
        // The base fixture goes first, so the user module is still there while it is torn down.
        // The finalizing call also runs after tests that never used LoginWithout.
        MainWindowFixture::TearDown();
        FinalizeUserModule();
    }
    void Install(const QStringList& ANames)
    {
        for (const QString& n : ANames) {
            ASSERT_TRUE(QFile::copy(qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/fake_companion", Prog + n));
            // The execute bit matters: the launcher reports a file without it as not installed.
            QFile::setPermissions(Prog + n, QFile::permissions(Prog + n) | QFile::ExeOwner);
        }
    }
    // Gives the recorded command line, one entry per line with the program's path first. If
    // nothing is recorded before PumpUntil gives up, the list is empty and the caller's comparison
    // fails.
    QStringList Recorded(const QString& AName)
    {
        const QString file = Rec + "/" + AName + ".args";
        // The file can exist before its content is written, so the size is checked as well.
        if (!TestUtil::PumpUntil([&] { return QFile::exists(file) && QFileInfo(file).size() > 0; }))
            return {};
        return QString::fromUtf8(TestUtil::ReadFile(file)).split('\n');
    }
    // One playlist tab, shown, holding the given items.
    TPlaylistFr* OneTab(const QStringList& AFiles)
    {
        SetPlaybackShutdown(false);
        Start();
        TPlaylistTabs* tabs = MainProfile()->GetPlaylistTabs();
        tabs->Clear();
        // Two tabs are made although only the first is filled and returned; P1 stays empty for a
        // test that needs a second playlist.
        for (int i = 0; i < 2; ++i) {
            TPlaylistTab* t = tabs->Add();
            t->Caption = QString("P%1").arg(i);
        }
        // The tabs were added to the profile, not to the window, so the window has to rebuild its
        // pages before ViewOfTab is asked for one.
        Form->ProfileWindow().RebuildPlaylistTabs();
        Form->pcPlaylist->SetActivePageIndex(0);
        TPlaylistFr* view = PlaylistTabCommands(Form.get())->ViewOfTab(0);
        for (const QString& f : AFiles)
            view->Playlist()->AddItem(BareItem(f, 60000));
        return view;
    }
    static QStringList Files(TPlaylist* APl)
    {
        QStringList f;
        for (int i = 0; i < APl->Count(); ++i)
            f << APl->GetPlaylistItem(i)->GetFilename();
        return f;
    }
    // Writes a UTF-8 playlist with a byte order mark, the #EXTM3U line and CRLF line ends. The
    // name must fit the message that follows: PGTemp.m3u8 is read for wParam 0 and MLTemp.m3u8 for
    // wParam 1.
    void HandOver(const QString& AName, const QStringList& AFiles)
    {
        TestUtil::WriteFile(Data + "Temp/" + AName, "\xEF\xBB\xBF#EXTM3U\r\n" + AFiles.join("\r\n").toUtf8() + "\r\n");
    }
    // ffmpeg picks the format from the extension of AName. A failure is reported through EXPECT,
    // and the path is returned all the same.
    QString Tone(const QString& AName, double ASeconds)
    {
        const QString path = Tmp.path() + "/" + AName;
        QString error;
        EXPECT_TRUE(TestUtil::Ffmpeg(
            {"-f", "lavfi", "-i", QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(ASeconds), path},
            &error))
            << error.toStdString();
        return path;
    }
    // The user gets the default permissions minus APerm, so a refusal afterwards can be put down
    // to that one right. Call it after the steps that need the right.
    static void LoginWithout(TUACPerm APerm)
    {
        SetPasswordHashIterations(1000);
        InitUserModule();
        UAC::ReadUsers();
        TUACUser* u = UAC::Users()->Add();
        u->Username = "Guest";
        u->SetPassword("pw");
        u->Permissions = TUACUser::DefaultPermissions();
        // This has to follow the assignment of the defaults, which would set the right again.
        u->SetPerm(APerm, false);
        ASSERT_TRUE(UAC::Login("Guest", "pw"));
    }
    // Copies just the event texts; without a main log the list is empty.
    QStringList Log() const
    {
        QStringList l;
        if (const TMainLog* log = MainLog())
            for (const TMainLogEntry& e : log->List())
                l << e.Event;
        return l;
    }

    QString Prog;
    QString Rec;
};

TEST_F(Companions, EachProgramGetsItsArgumentList)
{
    Start();
    Install({"Brellwick", "Glimmerd", "Tarnquill", "Osmerand"});
    SetProgramFolder(Prog);
    // The companions receive the window handle as a decimal number.
    const QString handle = QString::number(Form->GlobalMessageWindow());
    const QString profile = GetCurrentProfileFileName();
    ASSERT_NE(Form->GlobalMessageWindow(), 0u);
    // The menu items and the tool buttons start them.
    Form->findChild<QAction*>("mnBrellwick")->trigger();
    Form->findChild<QAction*>("mnGlimmerd")->trigger();
    Form->ToolBar().tbCompanion[TMainToolBar::cpTarnquill]->click();
    Form->ToolBar().tbCompanion[TMainToolBar::cpOsmerand]->click();
    // The switch for the handle is spelled differently for each program, and Tarnquill gets its
    // profile before the handle. A change to one launcher must not be carried over to the others.
    EXPECT_EQ(Recorded("Brellwick"), QStringList({Prog + "Brellwick", "-plwnd=" + handle}));
    EXPECT_EQ(Recorded("Glimmerd"), QStringList({Prog + "Glimmerd", "-playerwnd=" + handle, "-profile=" + profile}));
    EXPECT_EQ(Recorded("Tarnquill"), QStringList({Prog + "Tarnquill", "-profile=" + profile, "--handle=" + handle}));
    EXPECT_EQ(Recorded("Osmerand"), QStringList({Prog + "Osmerand", "-player=" + handle}));
    EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(Companions, MissingProgramsAndRefusalsAreShown)
{
    Start();
    TestUtil::WriteFile(Prog + "Osmerand", "#!/bin/sh\n"); // present but not executable
    SetProgramFolder(Prog);
    Form->ToolBar().LaunchCompanion(TMainToolBar::cpTarnquill);
    Form->ToolBar().LaunchCompanion(TMainToolBar::cpOsmerand);
    const QString tarnquill = "Tarnquill is not installed (" + Prog + "Tarnquill).";
    const QString osmerand = "Osmerand is not installed (" + Prog + "Osmerand).";
    // The two boxes are awaited together and in no fixed order, because the launches need not
    // finish in the order they were started.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Boxes.contains(tarnquill) && Boxes.contains(osmerand); }));
    EXPECT_TRUE(Log().contains(tarnquill));

    // Without the right: the refusal, and nothing starts.
    Install({"Brellwick"});
    // Brellwick is installed by now, so a missing program cannot be the cause of the box that
    // follows.
    LoginWithout(ucPlGen);
    Boxes.clear();
    Form->ToolBar().LaunchCompanion(TMainToolBar::cpBrellwick);
    // That something does not happen cannot be waited for, so the test pumps for a fixed time
    // before it looks for the record file.
    TestUtil::Pump(300);
    EXPECT_EQ(Boxes, QStringList{MsgStr(28)});
    EXPECT_FALSE(QFile::exists(Rec + "/Brellwick.args"));
}

TEST_F(Companions, HandedOverTracksGoWhereTheMessageSays)
{
    TPlaylistFr* view = OneTab({"/m/0.mp3", "/m/1.mp3", "/m/2.mp3"});
    TPlaylist* pl = view->Playlist();
    ASSERT_EQ(Form->PlayerControl()->PlaylistIdx(), 0);
    const QStringList handed{Tmp.path() + "/a.mp3", Tmp.path() + "/b.mp3"};
    HandOver("PGTemp.m3u8", handed);
    // wParam picks the handover file and lParam the place. SendMessage returns after the message
    // is handled, so the checks can follow without pumping.
    auto send = [&](WPARAM w, LPARAM l) { SendMessage(Form->MessageWindow(), WM_SV_INSERTTRACKS, w, l); };

    // lParam 2 with nothing playing: at the end.
    send(0, 2);
    EXPECT_EQ(Files(pl).mid(3), handed);
    // lParam 3 without a selection: at the end, and nothing selected.
    view->ClearSelection();
    send(0, 3);
    // 3 original rows and twice 2 inserted ones make 7, so the newest pair starts at index 5.
    EXPECT_EQ(pl->Count(), 7);
    EXPECT_EQ(Files(pl).mid(5), handed);
    EXPECT_EQ(view->SelectedCount(), 0);
    // lParam 3 with row 0 selected: after it, the last inserted row selected and focused.
    view->SelectNode(view->FindNodeByIndex(0));
    send(0, 3);
    // The pair now fills rows 1 and 2, which is why the focus is expected on the item at index 2.
    EXPECT_EQ(Files(pl).mid(1, 2), handed);
    EXPECT_EQ(view->SelectedCount(), 1);
    EXPECT_EQ(view->NodeItem(view->FocusedNode()), pl->GetPlaylistItem(2));
    // lParam 2 after the current track.
    pl->SetCurrentTrack(pl->GetPlaylistItem(0));
    const int before = pl->Count();
    HandOver("MLTemp.m3u8", {handed[0]});
    send(1, 2);
    EXPECT_EQ(pl->Count(), before + 1);
    EXPECT_EQ(pl->GetPlaylistItem(1)->GetFilename(), handed[0]);

    // wParam 7 names no file: ignored with a log line.
    send(7, 0);
    EXPECT_EQ(pl->Count(), before + 1);
    EXPECT_TRUE(Log().join('\n').contains("unknown file number 7"));
    // lParam 4 with the file missing keeps the list; with an empty one empties it.
    QFile::remove(Data + "Temp/PGTemp.m3u8");
    send(0, 4);
    EXPECT_EQ(pl->Count(), before + 1);
    EXPECT_TRUE(Log().join('\n').contains("playlist kept"));
    TestUtil::WriteFile(Data + "Temp/PGTemp.m3u8", "");
    send(0, 4);
    EXPECT_EQ(pl->Count(), 0);

    // Without ucEditPlaylist: the refusal, nothing inserted.
    HandOver("PGTemp.m3u8", handed);
    LoginWithout(ucEditPlaylist);
    Boxes.clear();
    // The list is empty and the handover file is valid, so a single inserted track would show in
    // the count.
    send(0, 1);
    EXPECT_EQ(pl->Count(), 0);
    EXPECT_EQ(Boxes, QStringList{MsgStr(28)});
}

TEST_F(Companions, PlaylistGeneratorInsertsAfterTheSelection)
{
    TPlaylistFr* view = OneTab({"/m/0.mp3", "/m/1.mp3"});
    Install({"Brellwick"});
    SetProgramFolder(Prog);
    const QStringList handed{Tmp.path() + "/a.mp3", Tmp.path() + "/b.mp3"};
    HandOver("PGTemp.m3u8", handed);
    // The outcome checked below is the one that wParam 0 and lParam 3 give: both tracks after the
    // selected row.
    TestUtil::WriteFile(Tmp.path() + "/insert", "0,3");
    // The row is selected before the launch, because the message arrives from another process at a
    // time the test does not control.
    view->SelectNode(view->FindNodeByIndex(0));
    Form->findChild<QAction*>("mnBrellwick")->trigger();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return view->Playlist()->Count() == 4; }));
    EXPECT_EQ(Files(view->Playlist()), QStringList({"/m/0.mp3", handed[0], handed[1], "/m/1.mp3"}));
    EXPECT_EQ(view->NodeItem(view->FocusedNode()), view->Playlist()->GetPlaylistItem(2));
}

TEST_F(Companions, CuebenchEditsMarkEveryCopyAndReplaceOnlyThePlayingOne)
{
    TestUtil::StartApeTagging(Tmp.path());
    const QString song = Tone("song.mp3", 20);
    TPlaylistEntry extra;
    extra.CueIn = 1500;
    extra.Level = -3;
    // The tag has to be in the file before playback starts; it is what the reload is expected to
    // find.
    ASSERT_EQ(WriteTrackInfo(song, extra, 2), TTagEditResult(trAdd));
    TPlaylistFr* first = OneTab({song, "/m/other.mp3"});
    TPlaylistFr* second = PlaylistTabCommands(Form.get())->ViewOfTab(1);
    second->Playlist()->AddItem(BareItem(song, 20000));
    Form->PlayerControl()->SetCurPlaylistIdx(0);
    Form->DoStartPlayback(0, 0);
    TPlaylistItem* playing = first->Playlist()->GetPlaylistItem(0);
    // All three conditions are needed: a stream alone does not show that this item of this
    // playlist is the one playing.
    ASSERT_TRUE(TestUtil::PumpUntil([&] {
        return Controller()->MainStream() && Controller()->CurrentPlaylist() == first->Playlist() &&
               first->Playlist()->CurrentTrack() == playing;
    }));
    // Every flag is set to true first, so one found false afterwards was cleared by the message.
    for (TPlaylistFr* v : {first, second})
        for (int i = 0; i < v->Playlist()->Count(); ++i)
            v->Playlist()->GetPlaylistItem(i)->InfoLoaded = true;
    TPlaylistItem* copy = second->Playlist()->GetPlaylistItem(0);
    // The tag holds 1500, so -1 works as a mark: an item still showing it has not had its record
    // read again.
    copy->T.CueIn = -1;
    playing->T.CueIn = -1;

    int taken = 0;
    Form->ToolBar().OnTakeCuebenchEditedFiles = [&] {
        ++taken;
        return QStringList{QFileInfo(song).path() + "/SONG.MP3"}; // letter case ignored
    };
    // Sent, not posted: the checks run before the playlists' reload timers can.
    SendMessage(Form->MessageWindow(), WM_SV_CUEBENCHDONE);
    ASSERT_EQ(taken, 1);
    EXPECT_FALSE(playing->InfoLoaded);
    EXPECT_FALSE(copy->InfoLoaded);
    EXPECT_TRUE(first->Playlist()->GetPlaylistItem(1)->InfoLoaded) << "another file";
    EXPECT_EQ(playing->T.CueIn, 1500) << "the playing item's record is read again at once";
    EXPECT_EQ(copy->T.CueIn, -1) << "a copy waits for its playlist's reload";
    // The level from the tag also reaches the stream that is already playing, not just the item's
    // record.
    EXPECT_DOUBLE_EQ(Controller()->MainStream()->Preamp()->GetValue(TPreampValues::TagLevel), -3.0);
    Form->Core()->DoStop(msNone, 0);
}

TEST_F(Companions, LogMenuHandsItsFileToCuebench)
{
    Start();
    QAction* cuebench = Form->findChild<QAction*>("mnReportCuebench");
    QAction* columns = Form->findChild<QAction*>("mnReportColumns");
    ASSERT_TRUE(cuebench && columns);
    LogEvent("played", rtPlayback, "/music/song.mp3");
    QAbstractItemView* log = Form->lvReport;
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return log->model() && log->model()->rowCount() > 0; }));
    // The last row is the entry logged above; the menu item takes its file from the selected row.
    log->selectionModel()->select(log->model()->index(log->model()->rowCount() - 1, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QStringList launched;
    // The hooks stand in for the real launch and the column chooser, so nothing is started and no
    // dialog opens.
    Form->ToolBar().OnLaunchCuebench = [&](const QString& AFile) { launched << AFile; };
    int chooser = 0;
    Form->ViewMenus().OnShowReportColumns = [&] { ++chooser; };
    cuebench->trigger();
    columns->trigger();
    EXPECT_EQ(launched, QStringList{"/music/song.mp3"});
    EXPECT_EQ(chooser, 1);

    LoginWithout(ucEditPlaylist);
    cuebench->trigger();
    // The size stays 1 from the first trigger, so the refused one launched nothing.
    EXPECT_EQ(launched.size(), 1);
    EXPECT_EQ(Boxes, QStringList{MsgStr(28)});
}

TEST_F(Companions, JingleSlots)
{
    // Seconds are cut, not rounded: 59900 ms gives 00:59. From 3600000 ms an hours part appears
    // without a leading zero, and a length of 0 gives dashes.
    const struct
    {
        int64_t Ms;
        const char* Text;
    } durations[] = {{59900, "00:59"}, {3600000, "1:00:00"}, {0, "\u2013\u2013:\u2013\u2013"}, {61000, "01:01"},
                     {36000000 + 5000, "10:00:05"}};
    for (const auto& d : durations)
        EXPECT_EQ(TMainToolBar::JingleDurationText(d.Ms), QString::fromUtf8(d.Text)) << d.Ms;

    const QString bell = Tone("bell.wav", 1.5);
    Start();
    TStringArr* jingles = MainProfile()->GetJingles();
    // The profile may hold fewer than ten slots. All ten are then emptied, so its own jingles
    // cannot affect the checks.
    while (jingles->Count() < 10)
        jingles->Add();
    for (int i = 0; i < 10; ++i)
        jingles->GetItem(i)->Value.clear();
    Form->ToolBar().CheckJingles();
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(Form->ToolBar().JingleButtonShown(i));
    jingles->GetItem(0)->Value = bell;
    jingles->GetItem(1)->Value = Tmp.path() + "/gone.wav";
    jingles->GetItem(9)->Value = bell;
    Form->ToolBar().CheckJingles();
    EXPECT_TRUE(Form->ToolBar().JingleButtonShown(0));
    EXPECT_FALSE(Form->ToolBar().JingleButtonShown(1)) << "a missing file hides its button";
    EXPECT_FALSE(Form->Menus().jin[1]->isEnabled());
    // The tenth slot, index 9, is labelled with the digit 0.
    EXPECT_TRUE(Form->Menus().jin[9]->text().startsWith("0 "));
    EXPECT_EQ(Form->Menus().jin[9]->text(), "0 " + bell);
    EXPECT_EQ(Form->ToolBar().tbj[1]->toolTip(), QString::fromUtf8("Jingle: gone (\u2013\u2013:\u2013\u2013)"));
    EXPECT_EQ(Form->ToolBar().tbj[2]->toolTip(), "");
    // The duration arrives from the worker and fills the hint then.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->ToolBar().PendingJingleProbes() == 0; }));
    // The tone lasts 1.5 seconds, which is cut to 00:01.
    EXPECT_EQ(Form->ToolBar().tbj[0]->toolTip(), "Jingle: bell (00:01)");
    EXPECT_EQ(Form->Menus().jin[0]->toolTip(), "Jingle: bell (00:01)");
    EXPECT_EQ(Form->ToolBar().tbj[9]->toolTip(), "Jingle: bell (00:01)");
    Form->show();
    TestUtil::Pump(100);
    SaveScreen(*Form, "main_window_toolbar");
}

} // namespace
