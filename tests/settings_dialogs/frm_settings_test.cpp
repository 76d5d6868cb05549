// The settings dialog frame: tree, combos, page selection, help, the OK sequence and restart.
#include "settings_fixture.h"

#include "settings_dialogs/fr_settings_general.h"

#include "audio/frm_crossfade.h"
#include "controls/qvpagecontrol.h"
#include "foundation/com_stream.h"
#include "foundation/sv_paths.h"
#include "support/test_services.h"

#include "settings_dialogs/frm_startupoptions.h"
#include "support/test_util.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A page that refuses OK; registered for File Types by the test that needs it.
bool GRefuse = false;
// The page is its own frame, so the dialog's widgets free it as they free the real pages.
class TRefusingPage : public QWidget, public ISettingsPage
{
public:
    // Keeps the dialog so that validation can move its selection. AParent takes ownership through
    // QWidget, so the page needs no destructor of its own.
    TRefusingPage(TfrmSettings* ADialog, QWidget* AParent) : QWidget(AParent), FDialog(ADialog) {}
    QWidget* Widget() override { return this; }
    void LoadPage() override {}
    // The answer comes from a global because a page factory is a plain function and cannot hand
    // the page a per-test setting.
    bool ValidatePage() override
    {
        if (!GRefuse)
            return true;
        // Selecting happens before the refusal, so the user ends up on the node that needs
        // attention. Node 1 is File Types, the slot this page is registered for.
        FDialog->SelectNode(1);
        return false;
    }
    void StorePage() override {}
    QString HelpTopic(int) const override { return "file_types.htm"; }
    TfrmSettings* FDialog;
};
// A free function, since TPageFactoryScope takes a function pointer. Qt parenting, not the caller,
// decides when the returned page is freed.
ISettingsPage* MakeRefusingPage(TfrmSettings* ADialog, QWidget* AParent)
{
    return new TRefusingPage(ADialog, AParent);
}

} // namespace

using SettingsFrame = SettingsFixture;

TEST_F(SettingsFrame, TreeAfterCreation)
{
    Open();
    QTreeWidget* tree = Dialog->TreeView1;
    ASSERT_EQ(tree->topLevelItemCount(), 14); // FX is gone
    const char* texts[] = {"General",   "File Types", "Playback", "Recording", "View", "Silence Detector", "Broadcast",
                           "Log Files", "Video",      "Controls", "DTMF",      "API",  "Scheduler",        "Relay"};
    // Each item stores its page index, which is not its position: index 3 is skipped, so from the
    // fourth item on the two differ by one. Recording sits at position 3 and carries 4.
    const int data[] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(tree->topLevelItem(i)->text(0), texts[i]);
        EXPECT_EQ(tree->topLevelItem(i)->data(0, Qt::UserRole).toInt(), data[i]);
    }
    // Parents are found by tree position here, so View is 4 although its page index is 5.
    EXPECT_EQ(tree->topLevelItem(2)->child(0)->text(0), "Miscellaneous");
    EXPECT_EQ(tree->topLevelItem(2)->child(1)->text(0), "Fading");
    EXPECT_EQ(tree->topLevelItem(4)->child(0)->text(0), "Style");
    EXPECT_EQ(tree->topLevelItem(6)->child(0)->text(0), "Metadata");
}

// Every ampersand is dropped from the caption, the doubled one too. "S&cheduler && Events"
// therefore becomes "Scheduler  Events", with the two blanks that stood around the "&&".
TEST_F(SettingsFrame, SchedulerNodeTakesTheMenuCaption)
{
    QWidget owner;
    auto* act = new QAction("S&cheduler && Events", &owner);
    // The dialog is given only the owner, so the action must be its child and carry this object
    // name before the dialog is created.
    act->setObjectName("mnScheduler");
    // Declared after the owner and so destroyed before it, which keeps the dialog from being
    // deleted a second time as the owner's child.
    std::unique_ptr<TfrmSettings> d(CreateSettingsDialog(&owner));
    EXPECT_EQ(d->TreeView1->topLevelItem(12)->text(0), "Scheduler  Events");
}

TEST_F(SettingsFrame, ItemSelPicksPageSubPageAndTitle)
{
    struct Case
    {
        int Page, Sub;
        const char* Title;
        const char* Help;
    };
    // The row number is the node number, counted down the tree with children included: 14 top
    // items and 4 children give 0 to 17. Node 4, for example, is page 2 with sub-page 2. A
    // sub-page of -1 marks a page without sub-pages, while a parent node such as Playback shows
    // sub-page 0.
    const Case cases[18] = {
        {0, -1, "General", "general.htm"},
        {1, -1, "File Types", "file_types.htm"},
        {2, 0, "Playback", "playback.htm"},
        {2, 1, "Playback - Miscellaneous", "playback.htm"},
        {2, 2, "Playback - Fading", "playback.htm"},
        {4, -1, "Recording", "microphone___line-in.htm"},
        {5, 0, "View", "view.htm"},
        {5, 1, "View - Style", "view.htm"},
        {6, -1, "Silence Detector", "silence_detector.htm"},
        {7, 0, "Broadcast", "broadcast.htm"},
        {7, 1, "Broadcast - Metadata", "metadata.htm"},
        {8, -1, "Log Files", "log_files___reports.htm"},
        {9, -1, "Video", "video.htm"},
        {10, -1, "Controls", "controls.htm"},
        {11, -1, "DTMF", "dtmf.htm"},
        {12, -1, "API", "remote_control_api.htm"},
        {13, -1, "Scheduler", "schedule_settings.htm"},
        {14, -1, "Relay", "relay.htm"},
    };
    for (int i = 0; i < 18; ++i) {
        Open(i);
        EXPECT_EQ(Dialog->SelectedNode(), i);
        EXPECT_EQ(Dialog->CurrentPageIndex(), cases[i].Page) << i;
        EXPECT_EQ(Dialog->CurrentSubPage(), cases[i].Sub) << i;
        EXPECT_EQ(Dialog->TitleText(), cases[i].Title) << i;
        EXPECT_EQ(Dialog->CurrentHelpTopic(), cases[i].Help) << i;
    }
    // One past the last node and one below the first. Neither may select a neighbour: the
    // selection stays empty while a page is still visible.
    for (int bad : {18, -1}) {
        Open(bad);
        EXPECT_EQ(Dialog->SelectedNode(), -1);
        EXPECT_EQ(Dialog->CurrentPageIndex(), 0); // General stays
    }
}

TEST_F(SettingsFrame, CombosFromTheLanguageFile)
{
    // Without a language file: rebuilt combos read "-", replaced ones keep their items.
    Open();
    auto* close = Find<QComboBox>("cbClose");
    auto* storage = Find<QComboBox>("cbAddInfoStorage");
    ASSERT_EQ(close->count(), 2);
    EXPECT_EQ(close->itemText(0), "-");
    EXPECT_EQ(close->itemText(1), "-");
    EXPECT_EQ(storage->itemText(2), "Database (MySQL)");

    QDir().mkpath(Program + "Lang/En");
    // The digit in a key is the item index. Each combo gets one translated item and lacks the
    // others, so a missing key can be seen to give "-" in cbClose but the built-in text in
    // cbAddInfoStorage.
    TestUtil::WriteFile(Program + "Lang/En/lang.ini", "[Settings.Other]\ncl0=Hide\nai1=Base SQLite\n");
    Open();
    // Both pointers are looked up again because they belong to the dialog as it was before the
    // second Open.
    close = Find<QComboBox>("cbClose");
    storage = Find<QComboBox>("cbAddInfoStorage");
    EXPECT_EQ(close->itemText(0), "Hide");
    EXPECT_EQ(close->itemText(1), "-");
    EXPECT_EQ(storage->itemText(0), "File tag (APEv2)");
    EXPECT_EQ(storage->itemText(1), "Base SQLite");
}

TEST_F(SettingsFrame, ShippedLanguageFileNamesEveryRebuiltItem)
{
    // Reads the real resource file from the source tree, so the environment variable has to be
    // set, or the ASSERT below ends the test. The copy goes where the dialog looks for its
    // language file.
    QFile f(QString(qEnvironmentVariable("SELVANTRO_SOURCE_DIR")) + "/resources/Lang/En/lang.ini");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QDir().mkpath(Program + "Lang/En");
    TestUtil::WriteFile(Program + "Lang/En/lang.ini", f.readAll());
    Open();
    for (QComboBox* cb : Dialog->findChildren<QComboBox*>())
        for (int i = 0; i < cb->count(); ++i)
            EXPECT_NE(cb->itemText(i), "-") << cb->objectName().toStdString() << i;
    EXPECT_EQ(Find<QComboBox>("cbVolumeType")->itemText(1), "Logarithmic");
}

// Each step of OK leaves an entry in Trace, and the whole list is compared. The order matters:
// pages are stored before the ini files are saved, and devices are initialised only after both
// saves.
TEST_F(SettingsFrame, OkSequenceOrder)
{
    PlayerIni()->StartupDelay = 3;
    Profile->Taskbar_btn = false;
    SystemIni()->SetPriority(0);
    Open();
    // Changed in the startup window only. The value 7 replaces the stored 3 when OK reaches the
    // "startup options" step.
    Dialog->StartupOptions()->findChild<QSpinBox*>("edDelay")->setValue(7);
    // Role 0 is listed twice and role 2 is made to fail. The trace must show init 0, init 2, the
    // error box and init 0 again, so repeats are kept and a failure does not stop the roles after
    // it.
    Dialog->RestartDevicesIdx = {0, 2, 0};
    FailRole = 2;
    // Has to follow Open, because the dialog compares with the state it noted when shown. Set
    // earlier, there would be no difference.
    NoReal = true; // differs from the state at show
    RestartAnswer = IDNO;
    ASSERT_TRUE(Dialog->Button1Click());
    const QStringList expected = {"storage",          "autoexec",        "taskbar 0",
                                  "taskbar",          "startup options", "autostart",
                                  "curve 0",          "priority 0",      "general",
                                  "pages stored",     "save system.ini", "save player.ini",
                                  "init 0",           "init 2",          "box Error",
                                  "init 0",           "volume",          "report -1",
                                  "UpdateMixerFlags", "AskRestart",      "box Restart required"};
    // Joined into one string so that a failure prints both complete sequences.
    EXPECT_EQ(Trace.join(", ").toStdString(), expected.join(", ").toStdString());
    EXPECT_EQ(Boxes.value(0), "Error: Unable to reinit ASIO device: device gone");
    EXPECT_EQ(PlayerIni()->StartupDelay, 7);
    EXPECT_FALSE(Dialog->Result().RestartRequested);
}

// The counterpart of the test above: with no device role queued and nothing changed, the volume
// step and the restart question are both left out.
TEST_F(SettingsFrame, NoDeviceRestartsWithoutConfirmedDialogs)
{
    Open();
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_FALSE(Trace.contains("volume"));
    EXPECT_FALSE(Trace.contains("AskRestart"));
}

TEST_F(SettingsFrame, RefusedValidationWritesNothing)
{
    // Must be in place before Open, since the dialog creates its pages through the registered
    // factory.
    const TPageFactoryScope refusing(1, -1, &MakeRefusingPage);
    GRefuse = true;
    Open(1);
    Dialog->SelectNode(0); // the refusing page was seen, and another one is shown
    // Taken after Open, so that anything loading itself may change is not counted as written by
    // OK.
    const QByteArray before = ComponentToText(PlayerIni());
    // A pending change that a successful OK would write. Without it, unchanged settings would
    // prove little.
    Dialog->StartupOptions()->findChild<QSpinBox*>("edDelay")->setValue(9);
    EXPECT_FALSE(Dialog->Button1Click());
    // Reset before the checks because the flag is global and would otherwise reach later tests.
    GRefuse = false;
    // An empty trace shows that validation runs before the very first step of the sequence,
    // "storage".
    EXPECT_TRUE(Trace.isEmpty()) << Trace.join(", ").toStdString();
    EXPECT_EQ(ComponentToText(PlayerIni()), before);
    // The selection was on 0 when OK was pressed, so 1 can only come from the page's own
    // ValidatePage.
    EXPECT_EQ(Dialog->SelectedNode(), 1);
    EXPECT_FALSE(QFile::exists(Data + "autoexec.ini"));
}

TEST_F(SettingsFrame, RestartFlags)
{
    // Loading alone raises nothing, even with a stored MySQL choice and the watchdog on.
    SystemIni()->SetAdditionalInfoStorage(TSystemIni::aiMySQL);
    SystemIni()->IsWatchdog = true;
    Open();
    EXPECT_FALSE(Dialog->NeedRestart);
    EXPECT_EQ(Find<QComboBox>("cbAddInfoStorage")->currentIndex(), 2);

    // The watchdog box clicked twice still asks.
    auto* wd = Find<QCheckBox>("chWatchdog");
    // Two clicks bring the box back to its stored state, yet the flag stays up. It records that
    // the box was touched and does not compare values, which is why IsWatchdog is still true after
    // OK.
    wd->click();
    wd->click();
    EXPECT_TRUE(Dialog->NeedRestart);
    RestartAnswer = IDNO;
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_TRUE(Trace.contains("box Restart required"));
    EXPECT_TRUE(Trace.contains("save player.ini")); // answering No closes with everything saved
    EXPECT_TRUE(SystemIni()->IsWatchdog);

    // The storage combo.
    Open();
    // Goes from index 2 to 1. A change made by code counts like one made by the user, so loading
    // must fill the combo without raising the flag.
    Find<QComboBox>("cbAddInfoStorage")->setCurrentIndex(1);
    EXPECT_TRUE(Dialog->NeedRestart);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(SystemIni()->GetAdditionalInfoStorage(), TSystemIni::aiSQLite);
}

TEST_F(SettingsFrame, RestartNeedsTheGuardProgram)
{
    Open();
    Find<QCheckBox>("chWatchdog")->click();
    RestartAnswer = IDYES;
    // OK succeeds even though the restart cannot happen: only the restart is given up.
    ASSERT_TRUE(Dialog->Button1Click());
    // The first box is the restart question, answered Yes, and the second reports that the guard
    // program is not usable.
    ASSERT_EQ(Boxes.size(), 2);
    EXPECT_TRUE(Boxes[1].startsWith("Error: Unable to restart Selvantro: ")) << Boxes[1].toStdString();
    EXPECT_FALSE(Dialog->Result().RestartRequested);

    // A guard that is there but not executable is refused too; an executable one is taken.
    TestUtil::WriteFile(Program + "selvantro_guard", "#!/bin/sh\n");
    EXPECT_FALSE(CheckGuardProgram().isEmpty());
    QFile::setPermissions(Program + "selvantro_guard", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(CheckGuardProgram().isEmpty());
    Open();
    Find<QCheckBox>("chWatchdog")->click();
    ASSERT_TRUE(Dialog->Button1Click());
    // The test calls the button handler directly and then accepts the dialog itself before reading
    // the result.
    Dialog->accept();
    EXPECT_TRUE(Dialog->Result().RestartRequested);
    // The guard gets the process id of the running program as its third entry.
    const QStringList args = GuardRestartArguments();
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args[0], Program + "selvantro_guard");
    EXPECT_EQ(args[1], "--restart");
    EXPECT_EQ(args[2], QString::number(QCoreApplication::applicationPid()));
}

TEST_F(SettingsFrame, ServiceOpensOnTheNodeAndReportsCancel)
{
    InstallSettingsDialogsServices();
    ASSERT_TRUE(SettingsDialogsServices());
    // Queued before the dialog opens because ShowSettingsDialog blocks in its modal loop. The
    // lambda runs inside that loop, and its reject is what lets the call return with Ok false.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        auto* f = static_cast<TfrmSettings*>(d);
        EXPECT_EQ(f->SelectedNode(), 5);
        f->reject();
    });
    const TSettingsDialogResult r = SettingsDialogsServices()->ShowSettingsDialog(5, nullptr);
    EXPECT_FALSE(r.Ok);
    UninstallSettingsDialogsServices();
}

TEST_F(SettingsFrame, CrossfadeEditTypesOpensNodeOneThroughTheMainWindow)
{
    // Overrides just the one call under test and inherits the rest from TNoMainWindow.
    struct TWindow : TNoMainWindow
    {
        QList<int> Opened;
        void OpenSettingsWindow(int32_t ACatIdx) override { Opened << ACatIdx; }
    } window;
    InstallServices<TMainWindowServices>(&window);
    InstallSettingsDialogsServices();
    ASSERT_TRUE(CrossfadeEditTypesCallback);
    CrossfadeEditTypesCallback();
    UninstallSettingsDialogsServices();
    // The window is a local object, so its registration has to go before the function ends.
    InstallServices<TMainWindowServices>(nullptr);
    EXPECT_EQ(window.Opened, QList<int>({1}));
    // Uninstalling must also clear the callback, or the crossfade window could still call into
    // removed services.
    EXPECT_FALSE(CrossfadeEditTypesCallback);
}

TEST(SettingsPriority, IdleNormalAndHighReadBack)
{
    // No fixture here: the hooks are reset so that the call below changes the priority of the test
    // process for real.
    ResetSettingsDialogHooks();
    const int before = getpriority(PRIO_PROCESS, 0);
    const bool privileged = geteuid() == 0;
    // Combo item and expected nice value: 0 gives 19, 1 gives 0 and 2 gives -10. As the first step
    // goes to 19, both later ones lower the value and are checked only when running as root.
    for (auto [item, nice] : {std::pair{0, 19}, std::pair{1, 0}, std::pair{2, -10}}) {
        errno = 0;
        SettingsDialogHooks().SetProcessPriority(item);
        if (nice < 19 && !privileged)
            continue; // lowering the nice value needs CAP_SYS_NICE: logged, and the process runs on
        EXPECT_EQ(getpriority(PRIO_PROCESS, 0), nice) << item;
    }
    // Going back down from 19 needs the same privilege, so the old value is restored only where
    // that can work.
    if (privileged)
        setpriority(PRIO_PROCESS, 0, before);
}
