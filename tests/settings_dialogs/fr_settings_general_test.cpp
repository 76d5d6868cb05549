// The General page: autoexec.ini, the autostart entry, round trips and the start-up options.
#include "settings_fixture.h"

#include "settings_dialogs/frm_startupoptions.h"
#include "settings_dialogs/sd_autoexec.h"
#include "settings_dialogs/sd_autostart.h"

#include "foundation/com_stream.h"
#include "foundation/sv_processflags.h"
#include "support/test_util.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

using GeneralPage = SettingsFixture;

// Checks the General page and what its OK writes: autoexec.ini, the autostart entry and the
// properties of the system, player and profile settings. Tests put settings and files in place
// before Open, since the controls take their values from there, then change controls and press OK
// or cancel. The table test for autoexec.ini calls the load and save functions directly, while the
// others mostly go through the dialog. A file that cannot be written gives a box but does not stop
// OK, and a cancelled dialog leaves everything as it was.
TEST_F(GeneralPage, AutoexecTable)
{
    struct Case
    {
        const char* Before; // null: no file
        bool Start, Resume;
        const char* After;
    };
    // A wanted command that is already there stays in its place, as between a and b; otherwise it
    // is added at the end. An unwanted one is removed at its first match. Line ends come out as CR
    // LF even where the file had only LF.
    const Case cases[] = {
        {nullptr, true, true, "resumeplaylist\r\n"}, // both ticked: only resume
        {nullptr, false, false, ""},
        {"STARTPLAYLIST\r\nvolume 50\r\n", false, false, "volume 50\r\n"}, // capitals count, deleted
        {"a\nstartplaylist\nb\n", true, false, "a\r\nstartplaylist\r\nb\r\n"},
        {"a\r\nb\r\n", false, true, "a\r\nb\r\nresumeplaylist\r\n"},
        {"resumeplaylist\r\nx\r\nresumeplaylist\r\n", false, false, "x\r\nresumeplaylist\r\n"}, // first only
        {"caf\xe9\r\n", true, false, "caf\xe9\r\nstartplaylist\r\n"},                           // ANSI stays ANSI
    };
    for (const Case& c : cases) {
        const QString name = Data + "autoexec.ini";
        // Removes the file of the previous case, so that a null Before really starts without one.
        QFile::remove(name);
        if (c.Before)
            TestUtil::WriteFile(name, c.Before);
        SaveAutoexec(name, {c.Start, c.Resume});
        EXPECT_EQ(TestUtil::ReadFile(name), QByteArray(c.After)) << (c.Before ? c.Before : "(none)");
        const TAutoexecFlags f = LoadAutoexecFlags(name);
        // The flags must agree with the text now in the file, not with what was asked for. In the
        // case with two resume lines one is left, so ResumePlaylist reads true although it was
        // saved as false.
        EXPECT_EQ(f.StartPlaylist, QByteArray(c.After).contains("startplaylist"));
        EXPECT_EQ(f.ResumePlaylist, QByteArray(c.After).contains("resumeplaylist"));
    }
}

TEST_F(GeneralPage, AutoexecThroughTheDialog)
{
    const QString name = Data + "autoexec.ini";
    // Starts with the UTF-8 byte order mark and holds a two-byte letter, so a save in another
    // encoding would change the bytes. The command in mixed case must still tick the box.
    TestUtil::WriteFile(name, "\xEF\xBB\xBF# n\xC3\xA4me\r\nStartPlaylist\r\nother line\r\n");
    Open();
    auto* start = Find<QCheckBox>("chStartPlaylist");
    auto* resume = Find<QCheckBox>("chResumePlayback");
    EXPECT_TRUE(start->isChecked());
    EXPECT_FALSE(resume->isChecked());
    // click() emits clicked() as a mouse does, while setChecked() would only emit toggled().
    resume->click(); // a mouse click unticks the other
    EXPECT_FALSE(start->isChecked());
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_TRUE(ResumePointInUse());
    const QByteArray once = TestUtil::ReadFile(name);
    EXPECT_EQ(once, "\xEF\xBB\xBF# n\xC3\xA4me\r\nother line\r\nresumeplaylist\r\n"); // the BOM's encoding kept
    // Saving again without a change must neither add a line nor move one, however often it is
    // done.
    for (int i = 0; i < 10; ++i) {
        Open();
        ASSERT_TRUE(Dialog->Button1Click());
    }
    EXPECT_EQ(TestUtil::ReadFile(name), once);

    // A file that cannot be replaced (a folder of that name; tests may run as root):
    // the box, and OK goes on.
    QFile::remove(name);
    QDir().mkpath(name + "/x");
    Open();
    Find<QCheckBox>("chStartPlaylist")->click();
    ASSERT_TRUE(Dialog->Button1Click());
    ASSERT_FALSE(Boxes.isEmpty());
    EXPECT_TRUE(Boxes[0].startsWith("Error: Unable to save autoexec.ini: ")) << Boxes[0].toStdString();
    // This save appears in the trace although autoexec.ini failed, which shows that OK ran on.
    EXPECT_TRUE(Trace.contains("save player.ini"));
    EXPECT_TRUE(QFileInfo(name + "/x").isDir());
}

TEST_F(GeneralPage, AutostartTable)
{
    const QString folder = Config + "/autostart/";
    // Nothing follows the underscore, because this test has no uid.ini; a UID would stand there.
    const QString entry = folder + "Selvantro_.desktop";
    EXPECT_EQ(AutostartEntryName(), entry);
    const QString bare = QuoteDesktopExecArg(Program + "selvantro");
    QDir().mkpath(folder);
    // Three neighbours for the clean-up: an entry that runs the program without arguments, one
    // with an argument of its own, and a file that is no desktop entry. Only the first may be
    // removed.
    TestUtil::WriteFile(folder + "old.desktop", ("[Desktop Entry]\nExec=" + bare + "\n").toUtf8());
    TestUtil::WriteFile(folder + "other.desktop", ("[Desktop Entry]\nExec=" + bare + " --other\n").toUtf8());
    TestUtil::WriteFile(folder + "notes.txt", "x");

    // Ticked, with the delay that "Startup Options" writes in the same OK.
    Open();
    EXPECT_FALSE(Find<QCheckBox>("chAutostart")->isChecked());
    Find<QCheckBox>("chAutostart")->setChecked(true);
    // Set in the other window before OK. The entry must be built from this new value and not from
    // the delay stored earlier, hence --delay=7 below.
    Dialog->StartupOptions()->edDelay->setValue(7);
    ASSERT_TRUE(Dialog->Button1Click());
    const QString text = QString::fromUtf8(TestUtil::ReadFile(entry));
    // The line breaks on both sides make sure that the whole line matches, with nothing after the
    // delay.
    EXPECT_TRUE(text.contains("\nExec=\"" + Program + "selvantro\" --delay=7\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nPath=" + Program + "\n"));
    EXPECT_FALSE(QFile::exists(folder + "old.desktop")); // the bare form goes
    EXPECT_TRUE(QFile::exists(folder + "other.desktop"));
    EXPECT_TRUE(QFile::exists(folder + "notes.txt"));

    // Shown ticked; unticked deletes it; unticked with none touches nothing.
    Open();
    // The tick comes from the entry written by the OK before.
    EXPECT_TRUE(Find<QCheckBox>("chAutostart")->isChecked());
    Find<QCheckBox>("chAutostart")->setChecked(false);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_FALSE(QFile::exists(entry));
    // An empty result means there is nothing to report: a missing entry is no error when autostart
    // is off.
    EXPECT_EQ(ApplyAutostart(false, 0), "");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({"notes.txt", "other.desktop"}));
    EXPECT_TRUE(Boxes.isEmpty());

    // A folder that cannot be made (a file of that name; tests may run as root): the
    // box, and OK goes on.
    QDir(folder).removeRecursively();
    TestUtil::WriteFile(Config + "/autostart", "not a folder");
    Open();
    Find<QCheckBox>("chAutostart")->setChecked(true);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(TestUtil::ReadFile(Config + "/autostart"), "not a folder");
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Error: Error setting autostart entry: ")) << Boxes[0].toStdString();
    // The trace shows that the settings were saved after the failure.
    EXPECT_TRUE(Trace.contains("save system.ini"));
}

TEST_F(GeneralPage, AutostartEntryCarriesTheInstanceUid)
{
    TestUtil::WriteFile(Program + "uid.ini", "[Settings]\nUID=abc\n");
    EXPECT_EQ(AutostartEntryName(), Config + "/autostart/Selvantro_abc.desktop");
    // Inside the double quotes the dollar sign and the quote get a backslash, while the blank
    // needs only the quotes around it.
    EXPECT_EQ(QuoteDesktopExecArg("/a b/$x\"y"), "\"/a b/\\$x\\\"y\"");
}

TEST_F(GeneralPage, RoundTrips)
{
    // Stored goes into the property before opening, Shown is what the control must display, Typed
    // is entered, and Written is what the property must hold after OK. They differ in kind for
    // "Lg": true shows as index 1, and index 0 is written as false.
    struct Row
    {
        QObject* Obj;
        const char* Prop;
        const char* Control;
        QVariant Stored, Shown, Typed, Written;
    };
    TSystemIni* sys = SystemIni();
    TPlayerIni* ps = PlayerIni();
    TProfileStd* prof = Profile.get();
    // Typed differs from Shown in each row, so a control that is not connected to its property
    // fails at least one of the two comparisons.
    const Row rows[] = {
        {prof, "Taskbar_btn", "chTaskbarBtn", true, true, false, false},
        {prof, "AllowSort", "chAllowSort", true, true, false, false},
        {sys, "IsWatchdog", "chWatchdog", false, false, true, true},
        {ps, "AskOnExit", "chAskOnExit", true, true, false, false},
        {prof, "AllowScheduleSort", "chAllowScheduleSort", false, false, true, true},
        // A folder of the data folder shows as its full path, with "/".
        {ps, "VoiceTracksFolder", "edVoiceTracksFolder", "\\VT\\", GetDataFolder() + "VT/", "/srv/vt", "/srv/vt"},
        {prof, "RememberPlaylistFilenames", "chRememberPlaylistFilenames", false, false, true, true},
        {ps, "StoreScheduledTracks", "chStoreScheduledTracks", true, true, false, false},
        {prof, "AutoRemoveStop", "chAutoRemoveStop", false, false, true, true},
        {sys, "Lg", "cbVolumeType", true, 1, 0, false},
        {prof, "CloseBtn", "cbClose", 1, 1, 0, 0},
        {sys, "Priority", "cbPriority", 2, 2, 0, 0},
    };
    for (const Row& r : rows)
        r.Obj->setProperty(r.Prop, r.Stored);
    Open();
    for (const Row& r : rows) {
        QWidget* w = Dialog->findChild<QWidget*>(r.Control);
        ASSERT_TRUE(w) << r.Control;
        // The kind of control decides how Shown and Typed are read. Each control is compared just
        // before it is changed, so a change made for one row must not alter the controls of later
        // rows.
        if (auto* c = qobject_cast<QCheckBox*>(w)) {
            EXPECT_EQ(c->isChecked(), r.Shown.toBool()) << r.Control;
            c->setChecked(r.Typed.toBool());
        } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
            EXPECT_EQ(cb->currentIndex(), r.Shown.toInt()) << r.Control;
            cb->setCurrentIndex(r.Typed.toInt());
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            EXPECT_EQ(e->text(), r.Shown.toString()) << r.Control;
            e->setText(r.Typed.toString());
        }
    }
    ASSERT_TRUE(Dialog->Button1Click());
    for (const Row& r : rows)
        EXPECT_EQ(r.Obj->property(r.Prop), r.Written) << r.Prop;
    // OK does more than store: the new values are also passed on, here each as 0.
    EXPECT_TRUE(Trace.contains("taskbar 0"));
    EXPECT_TRUE(Trace.contains("curve 0"));
    EXPECT_TRUE(Trace.contains("priority 0"));

    // Storage: aiNotSet shows as item 0 and is stored as aiAPE.
    sys->SetAdditionalInfoStorage(TSystemIni::aiNotSet);
    Open();
    EXPECT_EQ(Find<QComboBox>("cbAddInfoStorage")->currentIndex(), 0);
    // With item 0 chosen the database settings cannot be opened.
    EXPECT_FALSE(Find<QPushButton>("btnMySqlSettings")->isEnabled());
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(sys->GetAdditionalInfoStorage(), TSystemIni::aiAPE);
}

TEST_F(GeneralPage, OkWithNothingChangedKeepsEverything)
{
    // OK turns aiNotSet into aiAPE, which would count as a change here, so the test starts from
    // aiAPE.
    SystemIni()->SetAdditionalInfoStorage(TSystemIni::aiAPE);
    const QByteArray sys = ComponentToText(SystemIni());
    const QByteArray ps = ComponentToText(PlayerIni());
    const QByteArray prof = ComponentToText(Profile.get());
    Open();
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(ComponentToText(SystemIni()), sys);
    EXPECT_EQ(ComponentToText(PlayerIni()), ps);
    EXPECT_EQ(ComponentToText(Profile.get()), prof);
    // With nothing changed there is no reason to ask for a restart.
    EXPECT_FALSE(Trace.contains("AskRestart"));
}

TEST_F(GeneralPage, StartupOptionsLiveWithTheDialog)
{
    PlayerIni()->StartupDelay = 4;
    PlayerIni()->StartMinimized = false;
    Open();
    TStartupOptionsFrm* so = Dialog->StartupOptions();
    EXPECT_EQ(so->edDelay->value(), 4);
    EXPECT_EQ(so->edDelay->maximum(), 100);
    so->edDelay->setValue(20);
    so->chStartMinimized->setChecked(true);
    // The dialog keeps one such window for its lifetime, so closing and reopening it does not lose
    // what was typed.
    EXPECT_EQ(Dialog->StartupOptions(), so); // reopening shows the values edited so far
    EXPECT_EQ(so->edDelay->value(), 20);
    Dialog->reject(); // cancelled: nothing reaches the settings
    EXPECT_EQ(PlayerIni()->StartupDelay, 4);
    EXPECT_FALSE(PlayerIni()->StartMinimized);

    // A new dialog starts from the stored settings again, so both values are entered once more
    // before OK.
    Open();
    Dialog->StartupOptions()->edDelay->setValue(20);
    Dialog->StartupOptions()->chStartMinimized->setChecked(true);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(PlayerIni()->StartupDelay, 20);
    EXPECT_TRUE(PlayerIni()->StartMinimized);
}

TEST_F(GeneralPage, CancelWritesNothing)
{
    const QString folder = Config + "/autostart/";
    TestUtil::WriteFile(Data + "autoexec.ini", "x\r\n");
    PlayerIni()->Threshold = 0.5; // no clamp at show: the settings serialise as before
    PlayerIni()->ThresholdEnd = 0.5;
    const QByteArray sys = ComponentToText(SystemIni());
    const QByteArray ps = ComponentToText(PlayerIni());
    const QByteArray prof = ComponentToText(Profile.get());
    // Controls that store without waiting for OK are left out below, since cancelling does not
    // undo them.
    const auto atOnce = &IsAtOnceControl;
    // Each round opens a new dialog at another node, changes its controls and cancels. The
    // comparisons come after the loop, so a write in any round is caught.
    for (int node = 0; node < 18; ++node) {
        Open(node);
        for (QCheckBox* c : Dialog->findChildren<QCheckBox*>())
            if (!atOnce(c))
                c->click();
        for (QComboBox* c : Dialog->findChildren<QComboBox*>())
            if (!atOnce(c))
                c->setCurrentIndex(c->count() - 1);
        for (QAbstractSpinBox* c : Dialog->findChildren<QAbstractSpinBox*>())
            c->stepBy(3);
        for (QLineEdit* c : Dialog->findChildren<QLineEdit*>())
            if (!qobject_cast<QAbstractSpinBox*>(c->parent()) && !qobject_cast<QComboBox*>(c->parent()) && !atOnce(c))
                c->setText("/elsewhere");
        Dialog->StartupOptions()->edDelay->setValue(50);
        Dialog->reject();
    }
    EXPECT_EQ(ComponentToText(SystemIni()), sys);
    EXPECT_EQ(ComponentToText(PlayerIni()), ps);
    EXPECT_EQ(ComponentToText(Profile.get()), prof);
    EXPECT_EQ(TestUtil::ReadFile(Data + "autoexec.ini"), "x\r\n");
    // The autostart box was clicked too, yet not even the folder may be created.
    EXPECT_FALSE(QDir(folder).exists());
    // Equal settings are not enough: no save and no other traced action may have run at all.
    EXPECT_TRUE(Trace.isEmpty());
}

TEST_F(GeneralPage, Screens)
{
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
    // QPixmap::save() does not create folders and returns false if the target is missing.
    QDir().mkpath(dir);
    QFile lang(QString(qEnvironmentVariable("SELVANTRO_SOURCE_DIR")) + "/resources/Lang/En/lang.ini");
    // Stops the test here, because reading from a file that did not open would put an empty
    // language file in place.
    ASSERT_TRUE(lang.open(QIODevice::ReadOnly));
    QDir().mkpath(Program + "Lang/En");
    // Copied before the dialog opens, so that its texts are at hand when the pictures are taken.
    TestUtil::WriteFile(Program + "Lang/En/lang.ini", lang.readAll());
    Open(0);
    Dialog->resize(820, 600);
    Dialog->show();
    EXPECT_TRUE(Dialog->grab().save(dir + "settings_general.png"));
    TStartupOptionsFrm* so = Dialog->StartupOptions();
    so->show();
    EXPECT_TRUE(so->grab().save(dir + "startup_options.png"));
    so->hide();
    Dialog->hide();
}
