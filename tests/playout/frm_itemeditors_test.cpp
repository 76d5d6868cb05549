// The special-item editors, filled and accepted as the user would, without exec():
// one table of inputs and results, the checks that keep a dialog open, the dispatcher,
// the URL history, the teaser presets and the scheduler hand-over; every dialog is
// rendered to build/screens/.
#include "playout/frm_itemeditors.h"

#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/frm_rename.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/frm_teaser.h"
#include "playout/sv_schedulerservices.h"
#include "support/test_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The picture, then the editor hidden again for the next one.
void SaveEditorScreen(QWidget* AWidget, const QString& AName)
{
    TestUtil::SaveScreen(AWidget, AName);
    AWidget->hide();
}

// Takes the scheduler's place: commands handed over are only recorded, and the wizard always
// answers with the same command. It lives in the test that installs it, and TearDown withdraws the
// pointer.
class TSchedulerStandIn : public TSchedulerServices
{
public:
    void AddEventWithCommand(const QString& ACommand) override { Commands << ACommand; }
    bool ShowScheduleWizard(QString& ARes) override
    {
        ARes = "getrandomplaylist /music/lists";
        return true;
    }
    QStringList Commands;
};

// The editors reach the profile, the player settings, the data folder and the message boxes
// through globals, so the fixture puts its own in place and clears them afterwards. Messages are
// collected in Boxes as "caption: text", which lets a test check a refusal without a box waiting
// for a click.
class ItemEditors : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The data folder lies inside the temporary folder, so whatever an editor writes can be
        // found by walking Dir.
        SetDataFolder(Dir.path() + "/data/");
        QDir().mkpath(Dir.path() + "/data");
        SetMainProfile(&Prof);
        SetPlayerIni(new TPlayerIni);
        SetMessageBoxLogHook(
            [this](const QString& AText, const QString& ACaption, int) { Boxes << ACaption + ": " + AText; });
    }
    void TearDown() override
    {
        // The dialog runner and the message hook capture the fixture, so both must be gone before
        // it is destroyed.
        SetEditorDialogRunner({});
        InstallServices<TSchedulerServices>(nullptr);
        SetMessageBoxLogHook({});
        SetPlayerIni(nullptr);
        SetMainProfile(nullptr);
        SetDataFolder({});
    }
    // The next dialog the Edit functions run is handed to AFill, which fills and accepts it (or not).
    void OnDialog(std::function<void(QDialog*)> AFill)
    {
        // The runner stays installed until it is replaced, so it serves every later dialog too. It
        // returns the dialog's own result, so a fill that neither accepts nor rejects does not
        // count as accepted.
        SetEditorDialogRunner([this, AFill](QDialog* ADialog) {
            Shown << ADialog->windowTitle();
            AFill(ADialog);
            return ADialog->result();
        });
    }

    QTemporaryDir Dir;
    TProfileStd Prof;
    QStringList Boxes;
    QStringList Shown;
};

TEST_F(ItemEditors, EachDialogGivesTheEntryOfItsKind)
{
    struct TCase
    {
        const char* Name;
        std::function<QString()> Run;
        QString Expected;
    };
    const QString data = GetDataFolder().endsWith('/') ? GetDataFolder() : GetDataFolder() + '/';
    // Each case builds its dialog, fills it, presses OK and returns the entry, so a new editor
    // needs only one more row.
    const TCase cases[] = {
        {"URL podcast 1 h 2 min 3 s",
         [] {
             TStringQryFrm f;
             f.cbURL->setEditText("http://radio.example/feed.xml");
             f.chPodcast->setChecked(true);
             // 1 h 2 min 3 s become 3600 + 120 + 3 = 3723 seconds after the "#".
             f.seHours->setValue(1), f.seMinutes->setValue(2), f.seSeconds->setValue(3);
             f.btOKClick();
             // A dialog that refused the input shows up as "<open>" in the failure text and not as
             // an empty entry.
             return f.result() == QDialog::Accepted ? f.Entry : QString("<open>");
         },
         "http://radio.example/feed.xml podcast #3723"},
        {"URL stream, endless",
         [] {
             TStringQryFrm f;
             f.cbURL->setEditText("http://radio.example/live #600");
             // The text typed above has already set 10 minutes from "#600", so the minutes must be
             // cleared after it to give "#0".
             f.seMinutes->setValue(0);
             f.btOKClick();
             return f.Entry;
         },
         "http://radio.example/live #0"},
        {"speed 5",
         [] {
             TAddTTSFrm f;
             // The speeds in the list start at -9, so the index is the speed plus 9: speed 5 is
             // row 14, and -3 below is row 6.
             f.cbSpeed->setCurrentIndex(5 + 9);
             // All three kinds of line break are removed and no space takes their place, which is
             // why the words run together in the entry.
             f.mmText->setPlainText("Good\nmorning\r\nand\rwelcome");
             f.btOKClick();
             return f.Entry;
         },
         "TTS=+5;Goodmorningandwelcome"},
        {"speed -3",
         [] {
             TAddTTSFrm f;
             f.cbSpeed->setCurrentIndex(-3 + 9);
             f.mmText->setPlainText("Hi");
             f.btOKClick();
             return f.Entry;
         },
         "TTS=-3;Hi"},
        {"Random + recurse + ignore",
         [] {
             TfrmAddTrackList f;
             f.edPath->setText("/music/pop");
             f.rbRandom->setChecked(true);
             f.chRecurse->setChecked(true);
             // The part after "*" is a hexadecimal sum of options: random 1, recurse 4 and ignore
             // rules 8 make 13, written D.
             f.chIgnoreRules->setChecked(true);
             f.btOKClick();
             return f.Entry;
         },
         "/music/pop*D"},
        {"Series + recurse",
         [] {
             TfrmAddTrackList f;
             f.edPath->setText("/music/series.m3u");
             // A series counts 16 and brings the 8 for ignoring the rules with it, though the box
             // is not ticked here. With recurse that makes 16 + 8 + 4 = 28, or 1C.
             f.rbSeries->setChecked(true);
             f.chRecurse->setChecked(true);
             f.btOKClick();
             return f.Entry;
         },
         "/music/series.m3u*1C"},
        {"In order",
         [] {
             TfrmAddTrackList f;
             f.edPath->setText("/music/a");
             // Playing in order has no value of its own, so without other options the sum is 0.
             f.rbInOrder->setChecked(true);
             f.btOKClick();
             return f.Entry;
         },
         "/music/a*0"},
        {"line input 2, 1 min 5 s",
         [] {
             TFrmAddLineIn f;
             // The list counts from 0 and the file names from 1, so index 1 gives line2.in. The
             // duration is 60 + 5 = 65 seconds.
             f.cbInput->setCurrentIndex(1);
             f.seMinutes->setValue(1), f.seSeconds->setValue(5);
             f.btOKClick();
             return f.Entry;
         },
         data + "line2.in #65"},
        {"DTMF",
         [] {
             TDTMFGenFrm f;
             f.edSequence->setText("12#*");
             f.btOKClick();
             return f.Entry;
         },
         "DTMF=12#*"},
        {"pause",
         [] {
             TTimedPauseFrm f;
             f.seSeconds->setValue(12);
             f.btOKClick();
             return f.Entry;
         },
         "pause #12"},
        {"say time",
         [] {
             TAddSayTimeFrm f;
             f.edFolder->setText("/voices/time");
             f.btOKClick();
             return f.Entry;
         },
         "saytime=/voices/time"},
        {"command",
         [] {
             TInsCommandFrm f;
             // Text recognised as a command gets the ending ".command"; the next case shows that a
             // file path is left as typed.
             f.cbCommand->setEditText("scheduler off");
             f.btOKClick();
             return f.Entry;
         },
         "scheduler off.command"},
        {"not a command",
         [] {
             TInsCommandFrm f;
             f.cbCommand->setEditText("/music/not-a-command.mp3");
             f.btOKClick();
             return f.Entry;
         },
         "/music/not-a-command.mp3"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.Run(), c.Expected) << c.Name;
    // This value was left by the say-time case above, so the check must follow the loop.
    EXPECT_EQ(Prof.LastTimeFolder, "/voices/time") << "the time folder is remembered";
}

TEST_F(ItemEditors, OldEntriesFillTheFields)
{
    TTimedPauseFrm pause;
    pause.FillFrom("pause #45", "Break");
    EXPECT_EQ(pause.seSeconds->value(), 45);
    EXPECT_EQ(pause.edTitle->text(), "Break");

    TStringQryFrm url;
    url.FillFrom("http://a.example/x podcast #3723", "News");
    EXPECT_EQ(url.cbURL->currentText(), "http://a.example/x");
    EXPECT_TRUE(url.chPodcast->isChecked());
    // Packs the three fields into one number: 1 * 10000 + 2 * 100 + 3 is 10203, so a value in the
    // wrong field shows at once.
    EXPECT_EQ(url.seHours->value() * 10000 + url.seMinutes->value() * 100 + url.seSeconds->value(), 10203);
    // Typing a duration into the URL sets the minutes.
    url.cbURL->setEditText("http://a.example/y #300");
    EXPECT_EQ(url.seMinutes->value(), 5);

    TfrmAddTrackList list;
    // 1C is 28, that is 16 for the series, 8 for ignoring the rules and 4 for recursing.
    list.FillFrom("/music/s*1C");
    EXPECT_TRUE(list.rbSeries->isChecked());
    EXPECT_TRUE(list.chRecurse->isChecked());
    EXPECT_TRUE(list.chIgnoreRules->isChecked());
    EXPECT_FALSE(list.chIgnoreRules->isEnabled()) << "a series ignores the rules, always";
    EXPECT_FALSE(list.btCreateEvent->isHidden());
    // The same dialog is filled again on purpose: the state of the series before must not linger.
    // 4 is recurse alone, which leaves the order at "in order".
    list.FillFrom("/music/o*4");
    EXPECT_TRUE(list.rbInOrder->isChecked());
    EXPECT_TRUE(list.btCreateEvent->isHidden()) << "only for a series";

    TAddTTSFrm tts;
    tts.FillFrom("TTS=+7;Hello");
    // The entry always carries a sign, but the list shows positive speeds without one.
    EXPECT_EQ(tts.cbSpeed->currentText(), "7");
    EXPECT_EQ(tts.mmText->toPlainText(), "Hello");

    TDTMFGenFrm dtmf;
    // The sequence is text and not a number, so its leading zero must survive.
    dtmf.FillFrom("DTMF=0815");
    EXPECT_EQ(dtmf.edSequence->text(), "0815");
}

TEST_F(ItemEditors, RequiredFieldsKeepTheDialogOpen)
{
    TStringQryFrm url;
    url.btOKClick();
    EXPECT_NE(url.result(), QDialog::Accepted);
    TfrmAddTrackList list;
    list.btOKClick();
    EXPECT_NE(list.result(), QDialog::Accepted);
    // Each refusal gives exactly one message, in the order of the clicks.
    EXPECT_EQ(Boxes, QStringList({"Error: URL required.", "Error: Please select playlist/folder."}));
}

TEST_F(ItemEditors, TheUrlHistoryKeepsTwentyEntriesNewestFirst)
{
    QString history;
    // New entries go in front and the list is cut at twenty, so after 25 of them s25 is first and
    // s6 last; s1 to s5 have dropped out.
    for (int i = 1; i <= 25; ++i)
        history = AddToURLHistory(history, QString("http://s%1.example/ #0").arg(i));
    QStringList lines = history.split("\r\n");
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(lines.first(), "http://s25.example/ #0");
    EXPECT_EQ(lines.last(), "http://s6.example/ #0");
    // s10 is still in the list, so it moves to the front: the size stays at 20 and no second copy
    // appears.
    history = AddToURLHistory(history, "http://s10.example/ #0");
    lines = history.split("\r\n");
    EXPECT_EQ(lines.size(), 20);
    EXPECT_EQ(lines.first(), "http://s10.example/ #0");
    EXPECT_EQ(lines.count("http://s10.example/ #0"), 1);

    // The box lists each address once, without its duration.
    TStringQryFrm f;
    // The first two entries differ only in their duration; once that is stripped they are the same
    // address, and the second is dropped.
    f.SetHistory("http://a.example/ #60\r\nhttp://a.example/ #0\r\nhttp://b.example/");
    QStringList items;
    for (int i = 0; i < f.cbURL->count(); ++i)
        items << f.cbURL->itemText(i);
    EXPECT_EQ(items, QStringList({"http://a.example/", "http://b.example/"}));
}

TEST_F(ItemEditors, EditSpecialItemOpensTheMatchingEditor)
{
    QString entry, title;
    // The result is 0 for an entry that is no special item, 1 for a special item that was left as
    // it was, and 2 for one that was edited. With the last argument true the entry is only
    // recognised and no dialog opens.
    EXPECT_EQ(EditSpecialItem("/music/song.mp3", "", entry, title, false, false), 0);
    EXPECT_EQ(EditSpecialItem("pause #45", "T", entry, title, false, true), 1) << "test only";
    EXPECT_TRUE(Shown.isEmpty());

    int shownSeconds = -1;
    OnDialog([&](QDialog* d) {
        auto* f = qobject_cast<TTimedPauseFrm*>(d);
        // A failed ASSERT leaves only this lambda. The dialog then stays unaccepted, and the check
        // for 2 below fails as well.
        ASSERT_TRUE(f);
        shownSeconds = f->seSeconds->value();
        f->seSeconds->setValue(50);
        f->edTitle->setText("Longer break");
        f->btOKClick();
    });
    EXPECT_EQ(EditSpecialItem("pause #45", "Break", entry, title, false, false), 2);
    EXPECT_EQ(shownSeconds, 45);
    EXPECT_EQ(entry, "pause #50");
    EXPECT_EQ(title, "Longer break");

    // A URL edited goes into the profile's history.
    Prof.UrlHistory = "http://old.example/ #0";
    OnDialog([](QDialog* d) {
        auto* f = qobject_cast<TStringQryFrm*>(d);
        ASSERT_TRUE(f);
        // Only the seconds change, from 0 to 30; the address comes from the entry being edited.
        f->seSeconds->setValue(30);
        f->btOKClick();
    });
    EXPECT_EQ(EditSpecialItem("http://new.example/ #0", "", entry, title, true, false), 2);
    EXPECT_EQ(entry, "http://new.example/ #30");
    // The history takes the edited entry with its new duration, not the one passed in.
    EXPECT_EQ(Prof.UrlHistory, "http://new.example/ #30\r\nhttp://old.example/ #0");

    // A comment in the one-line input dialog.
    OnDialog([](QDialog* d) {
        auto* f = qobject_cast<TRenameFrm*>(d);
        ASSERT_TRUE(f);
        // The ending ".comment" is hidden from the user and put back on accepting. This dialog has
        // no field for the title, so the title comes back as it was given.
        EXPECT_EQ(f->edString->text(), "Show starts");
        f->edString->setText("Show begins");
        f->accept();
    });
    EXPECT_EQ(EditSpecialItem("Show starts.comment", "Kept", entry, title, false, false), 2);
    EXPECT_EQ(entry, "Show begins.comment");
    EXPECT_EQ(title, "Kept");

    // Cancelled: 1, the outs untouched.
    OnDialog([](QDialog* d) { d->reject(); });
    // A known value, so that a write to it after a cancelled dialog would show.
    entry = "unchanged";
    EXPECT_EQ(EditSpecialItem("DTMF=12", "", entry, title, false, false), 1);
    EXPECT_EQ(entry, "unchanged");
    EXPECT_EQ(Shown.last(), "DTMF Tone Generator");
    // The rejecting runner from above is still installed, so these two calls only show which
    // editor opens for the entry.
    EXPECT_EQ(EditSpecialItem("TTS=+0;x", "", entry, title, false, false), 1);
    EXPECT_EQ(Shown.last(), "Text-to-Speech");
    EXPECT_EQ(EditSpecialItem("/music/x*1", "", entry, title, false, false), 1);
    EXPECT_EQ(Shown.last(), "Add Track List");
}

TEST_F(ItemEditors, CreateEventAndTheWizardReachTheScheduler)
{
    // Opened for an event: the series command is the result.
    TfrmAddTrackList forEvent;
    forEvent.ForEvent = true;
    forEvent.edPath->setText("/music/series");
    forEvent.rbSeries->setChecked(true);
    forEvent.btCreateEventClick();
    EXPECT_EQ(forEvent.result(), QDialog::Accepted);
    // 18 is hexadecimal for 16 + 8: a series, which ignores the rules, without recursing.
    EXPECT_EQ(forEvent.Entry, "series advance /music/series*18");

    // From the playlist: the scheduler gets it for a new event.
    TSchedulerStandIn scheduler;
    TfrmAddTrackList plain;
    plain.edPath->setText("/music/series");
    plain.rbSeries->setChecked(true);
    // Clicked before a scheduler is installed, so the click must do nothing; the same dialog hands
    // the command over once there is one.
    plain.btCreateEventClick();
    EXPECT_EQ(scheduler.Commands, QStringList()) << "nothing installed yet: nothing to hand to";
    InstallServices<TSchedulerServices>(&scheduler);
    plain.btCreateEventClick();
    EXPECT_EQ(scheduler.Commands, QStringList({"series advance /music/series*18"}));

    // The wizard fills the command box once it is there.
    InstallServices<TSchedulerServices>(nullptr);
    TInsCommandFrm cmd;
    cmd.btWizardClick();
    // Without a scheduler there is no wizard to ask, and the box keeps the command it started
    // with.
    EXPECT_EQ(cmd.cbCommand->currentText(), "stop");
    InstallServices<TSchedulerServices>(&scheduler);
    cmd.btWizardClick();
    EXPECT_EQ(cmd.cbCommand->currentText(), "getrandomplaylist /music/lists");
    cmd.btOKClick();
    EXPECT_EQ(cmd.Entry, "getrandomplaylist /music/lists.command");
}

TEST_F(ItemEditors, TeaserEntriesSurviveParseFormAndResult)
{
    // The three entries differ in which of the ten fields are empty, in the "*" after the source
    // folder and in the sign of the hook time, so a field lost or shifted on the way through the
    // form changes the result.
    const QString entries[] = {
        "TEASER=/j/start.mp3|/j/trans|/j/end.m3u|P|10||4|R|5000|R",
        "TEASER=/j/s.mp3|||F|3|/music/pop*|6|S|-2000|S",
        "TEASER=|/j/t.mp3||F|0|/lists/a.m3u|2|R|0|S",
    };
    for (const QString& e : entries) {
        TTeaserFrm f;
        ASSERT_TRUE(f.FillFrom(e)) << e.toStdString();
        f.btOKClick();
        EXPECT_EQ(f.Entry, e);
    }
    // Every accepted teaser overwrites this value, so the entry of the last round remains.
    EXPECT_EQ(Prof.TeaserLast, entries[2]) << "the last result is the profile's last teaser";

    TTeaserFrm fresh;
    // The profile already holds a last teaser here, yet a new form starts from its defaults and
    // not from that one.
    EXPECT_EQ(fresh.CurrentEntry(), "TEASER=|||P|10||4|R|-5000|R") << "the form's defaults";
    TTeaserFrm sub;
    sub.FillFrom(entries[1]);
    // The "*" after the source becomes the subfolder box and leaves the path. In -2000 the minus
    // sign means that the automatic hook is off, and the 2000 ms are shown as 2 seconds.
    EXPECT_TRUE(sub.chSubfolders->isChecked());
    EXPECT_EQ(sub.edSource->text(), "/music/pop");
    EXPECT_FALSE(sub.chAutoHook->isChecked());
    EXPECT_EQ(sub.seHookDuration->value(), 2);

    // A "|" in a path would shift the later fields: refused, the dialog stays open.
    TTeaserFrm bad;
    bad.edTransition->setText("/j/a|b.mp3");
    bad.btOKClick();
    EXPECT_NE(bad.result(), QDialog::Accepted);
    // One box in all also shows that the three accepted teasers above gave no message.
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Error: ")) << Boxes[0].toStdString();
}

TEST_F(ItemEditors, TeaserPresetsStayInTheirFolder)
{
    TTeaserFrm f;
    f.FillFrom("TEASER=/j/s.mp3|||P|8||3|R|4000|S");
    // The colon and the question mark are dropped from the file name, so the preset becomes
    // "Morning show.prs".
    ASSERT_TRUE(f.SavePreset("Morning: show?"));
    const QString folder = TTeaserFrm::PresetFolder();
    EXPECT_TRUE(QFile::exists(folder + "Morning show.prs"));

    // "/" is stripped and what still holds ".." is refused: nothing is written outside the folder.
    EXPECT_FALSE(f.SavePreset("../../escape"));
    // Here nothing is left to refuse once the slash is gone: the preset is saved as "subname".
    EXPECT_TRUE(f.SavePreset("sub/name"));
    EXPECT_FALSE(f.SavePreset(".."));
    EXPECT_FALSE(f.SavePreset("a..b"));
    QStringList written;
    // Walks the whole temporary folder and not just the preset folder, so a file written beside it
    // would be found. The iterator promises no order, hence the sort before comparing.
    for (QDirIterator it(Dir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        written << QDir(Dir.path()).relativeFilePath(it.next());
    written.sort();
    EXPECT_EQ(written, QStringList({"data/Presets/Teasers/Morning show.prs", "data/Presets/Teasers/subname.prs"}))
        << written.join(' ').toStdString();

    // Loading fills the form from the UTF-8 file; the menus list the presets.
    TTeaserFrm g;
    ASSERT_TRUE(g.LoadPreset(folder + "Morning show.prs"));
    EXPECT_EQ(g.CurrentEntry(), "TEASER=/j/s.mp3|||P|8||3|R|4000|S");
    QStringList names;
    for (QAction* a : g.miLoad->actions())
        names << a->text();
    EXPECT_TRUE(names.contains("Morning show")) << names.join(',').toStdString();
    EXPECT_FALSE(g.LoadPreset(folder + "missing.prs"));
    EXPECT_TRUE(Boxes.last().startsWith("Error: Unable to load preset: ")) << Boxes.last().toStdString();
}

TEST_F(ItemEditors, TeaserSettingsStoreMilliseconds)
{
    // Set before the form is created, because the form takes its values from the settings at that
    // point; 1200 ms show as 1.2 seconds.
    PlayerIni()->VOMix = 1200;
    TTeaserSettingsFrm f;
    EXPECT_DOUBLE_EQ(f.seMix->value(), 1.2);
    f.seFadeIn->setValue(0.5);
    // Settings hold whole milliseconds, so the 0.4 ms beyond 2000 is lost.
    f.seFadeOut->setValue(2.0004);
    f.seExShort->setValue(10);
    f.seExLong->setValue(600.25);
    f.chExFileTypes->setChecked(true);
    f.btOKClick();
    const TPlayerIni* ps = PlayerIni();
    EXPECT_EQ(ps->VOFadeIn, 500);
    // The mix was not touched in the form, so it must come back from seconds to the same 1200 ms.
    EXPECT_EQ(ps->VOMix, 1200);
    EXPECT_EQ(ps->VOFadeOut, 2000);
    EXPECT_EQ(ps->VOExcludeShort, 10000);
    EXPECT_EQ(ps->VOExcludeLong, 600250);
    EXPECT_TRUE(ps->VOExFileTypes);
}

TEST_F(ItemEditors, EveryDialogRenders)
{
    // The pictures are meant to be looked at; nothing is compared here. Most dialogs are filled
    // from an entry first, so that their fields show realistic contents.
    TStringQryFrm url;
    url.SetHistory("http://radio.example/live #0\r\nhttp://other.example/stream");
    url.FillFrom("http://radio.example/live podcast #3723", "Morning news");
    SaveEditorScreen(&url, "editor_url");
    TfrmAddTrackList list;
    list.FillFrom("/music/series*1C");
    SaveEditorScreen(&list, "editor_tracklist");
    TFrmAddLineIn line;
    SaveEditorScreen(&line, "editor_linein");
    TAddTTSFrm tts;
    tts.FillFrom("TTS=+2;Good morning, this is Selvantro radio.");
    SaveEditorScreen(&tts, "editor_tts");
    TAddSayTimeFrm say;
    SaveEditorScreen(&say, "editor_saytime");
    TTeaserFrm teaser;
    teaser.FillFrom("TEASER=/jingles/start.mp3|/jingles/whoosh|/jingles/end.mp3|F|10|/music/pop*|4|R|5000|R");
    SaveEditorScreen(&teaser, "editor_teaser");
    TTeaserSettingsFrm settings;
    SaveEditorScreen(&settings, "editor_teaser_settings");
    TDTMFGenFrm dtmf;
    dtmf.FillFrom("DTMF=123#");
    SaveEditorScreen(&dtmf, "editor_dtmf");
    TTimedPauseFrm pause;
    pause.FillFrom("pause #45", "Short break");
    SaveEditorScreen(&pause, "editor_pause");
    TInsCommandFrm cmd;
    SaveEditorScreen(&cmd, "editor_command");
}

} // namespace
