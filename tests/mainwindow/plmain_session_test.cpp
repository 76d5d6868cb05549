// One operator's session on one running main window, started as the program starts it
// with a program folder of the test's own (stand-in companions, the conversion helper,
// two languages): a folder added and copied, two rows converted, the playlist
// generator's tracks, the segue editor's answer for the playing pair, a language
// switch, and a lock that ends with a user of fewer rights.
#include "mainwin_fixture.h"
#include "mainwindow/plmain_viewmenus.h"
#include "mainwindow/plmain_transport.h"

#include "foundation/password_hash.h"
#include "foundation/qv_translate.h"
#include "foundation/sv_mainmessages.h"
#include "foundation/uac.h"
#include "foundation/uac_login.h"
#include "audio/audio_playback.h"
#include "controls/qvtrack.h"
#include "mainwindow/fr_playlist.h"
#include "mainwindow/frm_converter.h"
#include "mainwindow/frm_encprogress.h"
#include "mainwindow/frm_progress.h"
#include "mainwindow/plmain_additems.h"
#include "mainwindow/plmain_hooks.h"
#include "mainwindow/plmain_segue.h"
#include "mainwindow/plmain_tabs.h"
#include "mainwindow/plmain_zones.h"
#include "platform/wnd/wnd.h"
#include "playout/frm_itemeditors.h"
#include "scheduler/sv_scheduler_cmds.h"
#include "support/test_util.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>

namespace {

using TestUtil::PumpUntil;

class OperatorSession : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        Prog = Tmp.path() + "/prog/";
        Rec = Tmp.path() + "/rec";
        const QString bin = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/";
        for (const QString& d : {Prog + "Lang/En", Prog + "Lang/Tt", Rec, Data + "Temp", Data + "Presets"})
            QDir().mkpath(d);
        // The shipped English and a test language.
        TestUtil::WriteFile(Prog + "Lang/En/name", "English\n");
        ASSERT_TRUE(QFile::copy(bin + "Lang/En/lang.ini", Prog + "Lang/En/lang.ini"));
        TestUtil::WriteFile(Prog + "Lang/Tt/name", "Testish\n");
        TestUtil::WriteFile(Prog + "Lang/Tt/lang.ini", "[Form1.Captions]\nUser1=Benutzer\n"
                                                        "[Form1.MenuItems]\nmnTrackInfo=Spurinfo\n"
                                                        "[Log.Columns]\nc2=Ereignis\n");
        // The companions are stand-ins; the conversion helper is the real one.
        Place(bin + "fake_companion", "Brellwick");
        Place(bin + "fake_segue_tool", "blendpad");
        ASSERT_TRUE(QFile::link(bin + "selvantro_helper", Prog + "selvantro_helper"));
        ASSERT_TRUE(QFile::copy(qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + "/resources/Presets/Encoder.prs",
                                Data + "Presets/Encoder.prs"));
        qputenv("FAKE_RECORD_DIR", Rec.toUtf8());
        SetPasswordHashIterations(1000);
        InitUserModule();
        UAC::ReadUsers();
    }
    void TearDown() override
    {
        for (const char* v : {"FAKE_RECORD_DIR", "FAKE_INSERT", "FAKE_TOOL_LOG", "FAKE_TOOL_RECORD"})
            qunsetenv(v);
        SetEditorDialogRunner({});
        TProgressFrm::ShownHook() = {};
        MainWindowFixture::TearDown();
        CoreHooks().CreateZoneWindow = {};
        CoreHooks().CloseZoneWindow = {};
        CoreHooks().LoadZoneStatsPeriods = {};
        CoreHooks().LoadZoneSchedulerViews = {};
        SetPlaylistFolderSearch({});
        SetNotepadLoader({});
        FinalizeUserModule();
        SetLangFileNameOnly(FOldLangFile);
        SetPathSettingsSource(TPathSettingsSource());
        LoadMessagesFrom(QString());
        SetProgramFolder(qEnvironmentVariable("SELVANTRO_BIN_DIR"));
    }
    void Place(const QString& ASource, const QString& AName)
    {
        ASSERT_TRUE(QFile::copy(ASource, Prog + AName));
        QFile::setPermissions(Prog + AName, QFile::permissions(Prog + AName) | QFile::ExeOwner);
    }
    // The start-up as the program runs it: the language file named, the bindings of the
    // zones and of the playlist view's tools, the additional window, stages 1 to 3.
    void StartProgram()
    {
        SetPlaybackShutdown(false);
        FOldLangFile = GetLangFileNameOnly();
        SetLangFileNameOnly("lang.ini");
        TPathSettingsSource source;
        source.LangDir = [] { return SystemIni()->LangDir(); };
        SetPathSettingsSource(source);
        SetProgramFolder(Prog);
        BindZones();
        BindPlaylistViewTools();
        Form = std::make_unique<TForm1>(QStringList{});
        Form->CreatePlayerModule();
        CallHook(CoreHooks().CreateZoneWindow, Form.get());
        Form->resize(1100, 720);
        Form->FormShow();
        ASSERT_TRUE(PumpUntil([&] { return Form->Stage3Done(); }));
    }
    QString Tone(const QString& APath, int AFrequency)
    {
        QDir().mkpath(QFileInfo(APath).path());
        QString error;
        EXPECT_TRUE(
            TestUtil::Ffmpeg({"-f", "lavfi", "-i",
                              QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=30").arg(AFrequency), APath},
                             &error))
            << error.toStdString();
        return APath;
    }
    static QString Codec(const QString& AFile)
    {
        QProcess p;
        p.start("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name", "-of",
                            "default=noprint_wrappers=1:nokey=1", AFile});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    static QStringList Files(TPlaylist* APl)
    {
        QStringList f;
        for (int i = 0; i < APl->Count(); ++i)
            f << APl->GetPlaylistItem(i)->FN;
        return f;
    }
    static void Select(TPlaylistFr* AView, std::initializer_list<int> ARows)
    {
        AView->ClearSelection();
        for (int r : ARows)
            AView->SelectNode(r);
        AView->FocusNode(*ARows.begin());
    }
    QAction* LanguageItem(const QString& ACaption) const
    {
        for (QAction* a : Form->ViewMenus().Language1->actions())
            if (a->text() == ACaption)
                return a;
        return nullptr;
    }

    QString Prog, Rec, FOldLangFile;
};

} // namespace

TEST_F(OperatorSession, OneWindowFromFolderToLock)
{
    const QString tree = Data + "tree/";
    const QString a = Tone(tree + "A/a.wav", 440), b = Tone(tree + "b.wav", 550), c = Tone(tree + "c.wav", 660);
    TestUtil::WriteFile(tree + "A/notes.txt", "not audio");
    StartProgram();
    TPlaylistTabCommands* tabs = PlaylistTabCommands(Form.get());
    TPlaylistFr* view = tabs->ShownView();
    ASSERT_NE(view, nullptr);
    TPlaylist* pl = view->Playlist();
    int progressWindows = 0;
    TProgressFrm::ShownHook() = [&](TProgressFrm*) { ++progressWindows; };

    // "Add folder": the playable files in listing order, under the progress window.
    TAddItemCommands* add = AddItemCommands(Form.get());
    add->OnChooseFolder = [&] { return tree; };
    add->AddFolder();
    EXPECT_EQ(Files(pl), QStringList({a, b, c}));

    // "Copy to folder..." of every row numbers the copies.
    const QString copies = Data + "copies/";
    QDir().mkpath(copies);
    tabs->OnChooseFolder = [&](const QString&) { return copies; };
    view->SelectAll();
    tabs->CopyToFolder();
    EXPECT_EQ(QDir(copies).entryList(QDir::Files), QStringList({"001. a.wav", "002. b.wav", "003. c.wav"}));
    EXPECT_EQ(QFileInfo(copies + "002. b.wav").size(), QFileInfo(b).size());
    EXPECT_EQ(progressWindows, 2);
    TProgressFrm::ShownHook() = {};

    // Two rows converted to Ogg through the converter dialog and the helper.
    const QString oggs = Data + "ogg/";
    QDir().mkpath(oggs);
    SetEditorDialogRunner([&](QDialog* ADialog) {
        auto* conv = dynamic_cast<TConverterFrm*>(ADialog);
        if (!conv)
            return int(QDialog::Rejected);
        conv->cbcodec->setCurrentIndex(1); // the shipped Ogg preset
        conv->edto->setText(oggs);
        conv->btOKClick();
        return conv->result();
    });
    Select(view, {0, 2});
    view->PlaylistMenuPopup();
    ASSERT_TRUE(view->MenuAction("miConvert")->isEnabled());
    view->MenuAction("miConvert")->trigger();
    QPointer<TProgFrm> encoding = EncodingProgressWindow();
    ASSERT_TRUE(encoding);
    ASSERT_TRUE(PumpUntil([&] { return encoding.isNull(); }, 60000));
    EXPECT_EQ(QDir(oggs).entryList(QDir::Files), QStringList({"a.ogg", "c.ogg"}));
    EXPECT_EQ(Codec(oggs + "c.ogg"), "vorbis");

    // Tools > "Brellwick": its hand-over goes in after the selected row.
    const QString x = Tone(Data + "gen/x.wav", 330), y = Tone(Data + "gen/y.wav", 770);
    TestUtil::WriteFile(Data + "Temp/PGTemp.m3u8", ("\xEF\xBB\xBF#EXTM3U\r\n" + x + "\r\n" + y + "\r\n").toUtf8());
    // Every variable the fakes read is set before the first launch from a worker thread:
    // the environment must not change while another thread starts a program.
    qputenv("FAKE_INSERT", "0,3");
    qputenv("FAKE_TOOL_LOG", (Data + "segue").toUtf8());
    qputenv("FAKE_TOOL_RECORD", (Data + "record").toUtf8());
    Select(view, {0});
    Form->findChild<QAction*>("mnBrellwick")->trigger();
    ASSERT_TRUE(PumpUntil([&] { return pl->Count() == 5; }));
    EXPECT_EQ(Files(pl), QStringList({a, x, y, b, c}));

    // The generated pair plays; the segue editor's answer reaches the playing engine and
    // the row after it.
    Form->DoStartPlayback(1, 0);
    ASSERT_TRUE(PumpUntil([&] {
        return Controller()->MainStream() && Controller()->MainStream()->PlaybackState() == psPlay &&
               pl->CurrentTrack() == (*pl)[1];
    }));
    TSegueResult r;
    r.Count = 2;
    r.FileName = {x.toUpper(), y, QString()}; // names compare ignoring case
    r.CueOut = {15000, 19000, 0};
    r.Mix = {14000, 0, 0};
    r.CueIn = {0, 1200, 0};
    r.Level = {-3.0f, 0.0f, 0.0f};
    TestUtil::WriteFile(Data + "record", EncodeSegueResult(r));
    Select(view, {1});
    view->PlaylistMenuPopup();
    ASSERT_TRUE(view->MenuAction("miSegue")->isEnabled());
    view->MenuAction("miSegue")->trigger();
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(Data + "segue.answer"); }));
    EXPECT_EQ(TestUtil::ReadFile(Data + "segue.answer"), "1");
    const QStringList segueArgs = QString::fromUtf8(TestUtil::ReadFile(Data + "segue")).split('\n');
    EXPECT_EQ(segueArgs.value(0), "-fn0=" + x);
    EXPECT_EQ(segueArgs.value(1), "-fn1=" + y);
    TPlaybackEngine* e = Controller()->MainStream();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetTimeMark(tmCueOut), 15000);
    EXPECT_DOUBLE_EQ(e->Preamp()->GetValue(TPreampValues::SegueLevel), -3.0);
    EXPECT_EQ((*pl)[1]->CueOut, 15000);
    EXPECT_EQ((*pl)[1]->CueIn, -1) << "a cue-in of 0 is no mark";
    EXPECT_EQ((*pl)[2]->CueOut, 19000);
    EXPECT_EQ((*pl)[2]->CueIn, 1200);
    EXPECT_EQ((*pl)[0]->CueOut, -1) << "rows outside the pair keep their marks";

    // View > "Language": the test language translates the menus and the log's columns and
    // is written to system.ini.
    QAction* testish = LanguageItem("Testish");
    ASSERT_NE(testish, nullptr);
    testish->trigger();
    EXPECT_TRUE(testish->isChecked());
    EXPECT_EQ(Form->ViewMenus().mnTrackInfo->text(), "Spurinfo");
    EXPECT_EQ(Form->ViewMenus().User2->title(), "Benutzer");
    EXPECT_EQ(Form->ViewMenus().ReportColumnCaption(2), "Ereignis");
    EXPECT_EQ(SystemIni()->LangDir(), "Tt");
    EXPECT_TRUE(TestUtil::ReadFile(Data + "system.ini").contains("LangDir = 'Tt'"));

    // WM_SV_LOCK, then a log-in of the user without the playback right: the volume slider
    // locks, and the User menu names the user in the new language.
    ASSERT_FALSE(Form->Transport().tbVol->LockPos());
    TUACUser* guest = UAC::Users()->Add();
    guest->Username = "Guest";
    guest->SetPassword("pw");
    guest->Permissions = TUACUser::DefaultPermissions();
    guest->SetPerm(ucPlayback, false);
    bool loggedIn = false;
    Form->ViewMenus().OnLoginDialog = [&](TUACLogin* ADialog) {
        EXPECT_TRUE(Form->ViewMenus().LockOpen());
        ADialog->cbUser->setCurrentText("Guest");
        ADialog->edPassword->setText("pw");
        ADialog->btLogin->click();
        loggedIn = true;
        // A refused log-in would hold the lock for good: end the test's wait instead.
        EXPECT_FALSE(ADialog->isVisible()) << Boxes.join('\n').toStdString();
        if (ADialog->isVisible())
            ADialog->done(QDialog::Rejected);
    };
    PostMessage(Form->MessageWindow(), WM_SV_LOCK);
    ASSERT_TRUE(PumpUntil([&] { return loggedIn && !Form->ViewMenus().LockOpen(); }));
    EXPECT_EQ(UAC::CurrentUser()->Username, "Guest");
    EXPECT_TRUE(Form->Transport().tbVol->LockPos());
    EXPECT_EQ(Form->ViewMenus().User2->title(), "Benutzer [Guest]");
    EXPECT_EQ(Controller()->MainStream()->PlaybackState(), psPlay) << "the session went on playing";
    Form->Core()->DoStop(msNone, 0);
}
