// The event editor, the hours picker, the actions dialog, the command wizard with its
// program picker, and the printed schedule with its window.
#include "sched_pane_support.h"

#include "controls/tbar.h"
#include "foundation/inifiles.h"
#include "foundation/qv_translate.h"
#include "foundation/sv_paths.h"
#include "platform/sys/sys_cmdline.h"
#include "scheduler/frm_event.h"
#include "scheduler/frm_eventactions.h"
#include "scheduler/frm_run.h"
#include "scheduler/frm_schedulewiz.h"
#include "scheduler/frm_tthours.h"
#include "scheduler/sv_scheduler_print.h"
#include "scheduler/sv_sweepers_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimeEdit>
#include <QToolButton>

namespace {

// Tests that drive the scheduler's dialogs without a user: each fills controls, calls the click
// handlers directly and checks the event, row list, command text or page that results. A nested
// dialog goes to the OnDialog hook, which acts as the user and returns the dialog's result; input
// boxes and file choosers have hooks in SchedulerUi(). Message texts collect in Boxes and dialog
// names in Dialogs, so a test sets its hooks before the click that needs them. WizardTest adds a
// helper that walks one wizard from its first page to its command text, and the SchedulePrint
// tests mostly call the text functions without any window.
class EditorTest : public PaneTest
{
protected:
    // An editor on AEvent, shown as the pane shows it (loaded, not on screen).
    std::unique_ptr<TEventFrm> Editor(TSchedule* AEvent, bool AIsNew = false)
    {
        // EditItem and IsNew are set before FormShow, which loads the controls from the event. The
        // editor keeps the caller's pointer, so the event has to outlive the returned editor; the
        // tests declare it first for that reason.
        auto f = std::make_unique<TEventFrm>();
        f->EditItem = AEvent;
        f->IsNew = AIsNew;
        f->FormShow();
        return f;
    }
    // The insertion options that get enabled and disabled as one group. cbAbove is left out
    // because it is the switch that controls them: while it is checked, these seven are disabled.
    QList<QCheckBox*> SevenOptions(TEventFrm& f)
    {
        return {f.rightnow, f.cbQueue, f.cbDelPrev, f.cbClearPlaylist, f.chPlaylistEnd, f.cbShuffle, f.cbDoNotDelete};
    }
};

// Actions are separated by CR LF in FileName. With three of them the editor swaps the single
// action box for edMultipleActns and disables the three buttons beside it, and saving has to give
// back the same text, separators included.
TEST_F(EditorTest, SeveralActionsOpenInMultiActionModeAndSaveUnchanged)
{
    TSchedule e;
    e.FileName = "/m/a.mp3\r\nnext\r\nTTS=0;hello";
    auto f = Editor(&e);
    EXPECT_FALSE(f->edMultipleActns->isHidden());
    EXPECT_TRUE(f->_file->isHidden());
    EXPECT_FALSE(f->BitBtn1->isEnabled());
    EXPECT_FALSE(f->Button4->isEnabled());
    EXPECT_FALSE(f->btEdit->isEnabled());
    // The insertion options stay available here although "next" is among the actions; alone, that
    // command would disable them.
    for (QCheckBox* c : SevenOptions(*f))
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
    EXPECT_TRUE(f->cbAbove->isEnabled());
    f->Button1Click();
    EXPECT_EQ(f->result(), QDialog::Accepted);
    EXPECT_EQ(e.FileName, "/m/a.mp3\r\nnext\r\nTTS=0;hello");
    SaveScreen(f.get(), "event_editor_multi");
}

// Typing an action decides at once which insertion options make sense. One editor serves all the
// cases, so each one also checks the change from the state the previous case left behind.
TEST_F(EditorTest, TheActionKindDecidesTheInsertionOptions)
{
    TSchedule e;
    e.FileName = "/m/a.mp3";
    auto f = Editor(&e);
    struct TCase
    {
        const char* Text;
        bool Plays;
    };
    // "setvol 50" and "next" put nothing into the playlist, so they lose the options. "stop"
    // counts with the playing kinds, as do files, folders and the commands that generate or fetch
    // tracks.
    const TCase cases[] = {
        {"setvol 50", false},
        {"next", false},
        {"stop", true},
        {"/music/a.mp3", true},
        {"getrandomplaylist /m", true},
        {"generate Morning", true},
        {"playrequestedsong 1", true},
        {"getfile \"/m\" /random", true},
    };
    for (const TCase& c : cases) {
        // Checked before the text changes, so that a command which does not play can be seen to
        // clear it. setChecked also works on a box that the previous case left disabled.
        f->cbAbove->setChecked(true);
        f->_file->setEditText(QString::fromLatin1(c.Text));
        EXPECT_EQ(f->cbAbove->isEnabled(), c.Plays) << c.Text;
        if (!c.Plays) {
            EXPECT_FALSE(f->cbAbove->isChecked()) << c.Text;
        }
        // Disabled in both kinds of case, for different reasons: a command that does not play has
        // no use for them, and a playing one still has cbAbove checked.
        for (QCheckBox* o : SevenOptions(*f))
            EXPECT_FALSE(o->isEnabled()) << c.Text << " " << o->objectName().toStdString();
        if (c.Plays) {
            // Over the air keeps them disabled; off the air enables them.
            EXPECT_TRUE(f->cbAbove->isChecked()) << c.Text;
            f->cbAbove->setChecked(false);
            for (QCheckBox* o : SevenOptions(*f))
                EXPECT_TRUE(o->isEnabled()) << c.Text << " " << o->objectName().toStdString();
        }
    }
}

// The event holds three flags that the editor does not allow together. Loading has to settle on
// one of them instead of showing all three, and a later click has to move the choice.
TEST_F(EditorTest, LoadingKeepsTheMutualExclusions)
{
    TSchedule e;
    e.FileName = "/m/a.mp3";
    e.Imm = true;
    e.DelPrev = true;
    e.Enqueue = true;
    // Split over two boxes on loading, 125 = 2 * 60 + 5, and joined again on saving.
    e.MaxTimeWaitSec = 125;
    auto f = Editor(&e);
    // Enqueue wins over Imm and DelPrev when all three are set in the event.
    EXPECT_TRUE(f->cbQueue->isChecked());
    EXPECT_FALSE(f->rightnow->isChecked());
    EXPECT_FALSE(f->cbDelPrev->isChecked());
    EXPECT_EQ(f->uMaxTimeWaitMin->value(), 2);
    EXPECT_EQ(f->uMaxTimeWaitSec->value(), 5);
    // Checking one option clears its rival, and the save then writes both flags: Imm on and
    // Enqueue off.
    f->rightnow->setChecked(true);
    EXPECT_FALSE(f->cbQueue->isChecked());
    f->Button1Click();
    EXPECT_TRUE(e.Imm);
    EXPECT_FALSE(e.Enqueue);
    EXPECT_EQ(e.MaxTimeWaitSec, 125);
}

// The icons warn about a limited repeat that runs past a day of 1440 minutes. An unlimited repeat
// shows neither icon.
TEST_F(EditorTest, RepeatFeedbackIcons)
{
    struct TCase
    {
        int Period, Count;
        bool Limit, Warning, Error;
    };
    // 30 * 48 = 1440 just fits and shows nothing; 30 * 49 = 1470 gives the warning, and 30 * 97 =
    // 2910, more than two days, the error. A period of 1441 is an error even for a single repeat,
    // although its total is below the 1470 that only warns.
    const TCase cases[] = {
        {30, 49, true, true, false},  {30, 97, true, false, true},  {1441, 2, true, false, true},
        {1441, 1, true, false, true}, {30, 48, true, false, false}, {30, 97, false, false, false},
    };
    for (const TCase& c : cases) {
        TSchedule e;
        e.FileName = "/m/a.mp3";
        e.bRepeat = true;
        e.RepeatLimit = c.Limit;
        e.nRepeatPer = c.Period;
        e.nRepeat = c.Count;
        auto f = Editor(&e);
        // The icons are tested with isHidden, not isVisible, because the editor itself is never on
        // screen and isVisible would be false for every child.
        EXPECT_EQ(!f->imgRptWarning->isHidden(), c.Warning) << c.Period << "x" << c.Count;
        EXPECT_EQ(!f->imgRptError->isHidden(), c.Error) << c.Period << "x" << c.Count;
    }
    TSchedule e;
    e.FileName = "x";
    auto f = Editor(&e);
    f->SetIntervalMinutes(90);
    EXPECT_EQ(f->edRepeatPer->value(), 90);
    EXPECT_FALSE(f->lbRepeatFriendly->isHidden());
}

// The picker and the sweepers dialog hand their values to the editor, not to the event. The event
// changes only when Button1Click saves, which the test proves by checking it once before and once
// after.
TEST_F(EditorTest, HoursPickerAndSweepersWriteOnlyOnOk)
{
    TSchedule e;
    e.FileName = "/m/a.mp3";
    e.TimeType = 1;
    e.Hours = QString(23, '1'); // one short: replaced by zeros before the picker opens
    e.Minutes = "5";
    e.Seconds = "10";
    e.FillersSource = "/sweepers";
    e.FillerMaxAmount = 60;
    auto f = Editor(&e);
    QString pickerHours;
    // One hook serves both dialogs: the hours picker is recognised by its type, and anything else
    // must be the sweepers dialog, since these two are the only ones opened below.
    OnDialog = [&](QDialog* ADialog) {
        if (auto* h = qobject_cast<THoursFrm*>(ADialog)) {
            pickerHours = h->GetStringFromControls();
            EXPECT_EQ(h->edMinutes->text(), "5");
            EXPECT_EQ(h->UpDown2->value(), 10);
            // Box numbers are hours, so boxes 0 and 12 become the characters at positions 0 and 12
            // of the saved 24-character string.
            h->CheckBox[0]->setChecked(true);
            h->CheckBox[12]->setChecked(true);
            h->edMinutes->setText("0, 30");
            h->UpDown2->setValue(15);
            h->OKClick();
            return h->result();
        }
        auto* s = static_cast<TFillersFrm*>(ADialog);
        EXPECT_EQ(s->Values().Folder, "/sweepers");
        TFillerOptions v = s->Values();
        v.Folder = "/other";
        v.MaxAmount = 30;
        s->SetValues(v);
        s->accept();
        return s->result();
    };
    f->Button5Click();
    f->btFillersClick();
    // The 23 ones were not padded or partly used; a string of the wrong length is dropped as a
    // whole and the picker starts with no hour checked.
    EXPECT_EQ(pickerHours, QString(24, '0'));
    // reject() closes the editor but does not destroy it or drop the values it holds, so the same
    // editor can save them a few lines later.
    f->reject();
    EXPECT_EQ(e.Hours, QString(23, '1'));
    EXPECT_EQ(e.Minutes, "5");
    EXPECT_EQ(e.FillersSource, "/sweepers");
    EXPECT_EQ(e.FillerMaxAmount, 60);
    f->Button1Click();
    EXPECT_EQ(e.Hours, "100000000000100000000000");
    EXPECT_EQ(e.Minutes, "0, 30");
    EXPECT_EQ(e.Seconds, "15");
    EXPECT_EQ(e.FillersSource, "/other");
    EXPECT_EQ(e.FillerMaxAmount, 30);
}

// Checks the text rule for the minutes field and how the hour boxes are filled from a string.
TEST_F(EditorTest, MinutesListsOfTheHoursPicker)
{
    struct TCase
    {
        const char* Text;
        bool Accepted;
    };
    // Spaces around a comma are accepted. The value 60 is out of range, and an empty list, an
    // empty entry between commas or a word is refused.
    const TCase cases[] = {{"5, 15 ,35", true}, {"10", true}, {"60", false},
                           {"5,,10", false},    {"", false},  {"x", false}};
    for (const TCase& c : cases) {
        // A new picker for each case, because result() would otherwise still hold Accepted from
        // the case before.
        THoursFrm h;
        h.edMinutes->setText(QString::fromLatin1(c.Text));
        Boxes.clear();
        h.OKClick();
        EXPECT_EQ(h.result() == QDialog::Accepted, c.Accepted) << c.Text;
        // A refusal shows exactly one message, and an accepted list shows none.
        EXPECT_EQ(Boxes, c.Accepted ? QStringList() : QStringList{"Error: " + MsgStr(55)}) << c.Text;
    }
    THoursFrm h;
    // A '1' checks its box and a '0' leaves it as it was, so the second call does not clear hour
    // 0. A caller who wants exactly the given hours needs a picker with no box checked yet.
    h.SetControlsFromString("101");
    h.SetControlsFromString("0");
    EXPECT_EQ(h.GetStringFromControls(), "101" + QString(21, '0')); // nothing is unchecked
    // One click on this box checks all 24 hours, including those that were off in the mixed state
    // before it.
    h.CheckBox25->click();
    EXPECT_EQ(h.GetStringFromControls(), QString(24, '1'));
    SaveScreen(&h, "event_hours");
}

// Button7Click accepts the dialog like a normal save but writes the controls into a new event. The
// caller tells the two apart by SaveAsNew and collects the event with TakeNewItem.
TEST_F(EditorTest, SaveAsNewLeavesTheEventAndGivesACopyWithItsOwnId)
{
    TSchedule e;
    e.FileName = "/m/a.mp3";
    e.TaskName = "old";
    auto f = Editor(&e);
    f->edTaskName->setText("new");
    f->Button7Click();
    EXPECT_EQ(f->result(), QDialog::Accepted);
    EXPECT_TRUE(f->SaveAsNew);
    EXPECT_EQ(e.TaskName, "old");
    auto copy = f->TakeNewItem();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->TaskName, "new");
    // The copy must not share the Id of its source, or the two events could not be told apart by
    // it.
    EXPECT_NE(copy->Id, e.Id);
    EXPECT_EQ(copy->Id.size(), 20);
}

TEST_F(EditorTest, EmptyActionIsRefusedAndEveryYearHidesTheYear)
{
    TSchedule e;
    e.UseDate = true;
    e.EveryYear = true;
    // The date 6 May 2031 is chosen so that "31" can come only from the year and not from the day
    // or month.
    e.Time = At(2031, 5, 6);
    auto f = Editor(&e);
    EXPECT_FALSE(f->_date->text().contains("31")) << f->_date->text().toStdString();
    EXPECT_TRUE(f->_date->text().contains("**")) << f->_date->text().toStdString();
    f->Button1Click();
    // The refusal leaves the dialog open and the event without an action, so the rest of the test
    // goes on with the same editor.
    EXPECT_NE(f->result(), QDialog::Accepted);
    EXPECT_EQ(Boxes.last(), "Error: " + MsgStr(12));
    EXPECT_EQ(f->EditItem->FileName, "");
    // The year was only hidden in the display, not lost: clearing the box brings back 2031.
    f->EveryYear1->setChecked(false);
    EXPECT_TRUE(f->_date->text().contains("31")) << f->_date->text().toStdString();
}

// Follows the defaults on their whole way: from the controls to the DefaultEvent section of the
// ini file, and from there into the event that the pane offers when a new one is added.
TEST_F(EditorTest, SetDefaultCarriesTheDialogValuesIntoTheNextAdd)
{
    TSchedule e;
    e.FileName = "/m/a.mp3";
    auto f = Editor(&e);
    f->edTaskName->setText("Default name");
    f->tbgain->setValue(77);
    // The hour mode is chosen first, so that the picked hours and minutes belong to a default
    // event of TimeType 1.
    f->rbHours->setChecked(true);
    OnDialog = [&](QDialog* ADialog) {
        auto* h = qobject_cast<THoursFrm*>(ADialog);
        h->CheckBox[6]->setChecked(true);
        h->edMinutes->setText("15");
        h->OKClick();
        return h->result();
    };
    f->Button5Click();
    f->btDefaultClick();
    EXPECT_EQ(e.TaskName, ""); // nothing written into the edited event
    // Read back from disk, which shows that btDefaultClick has already written the file and not
    // just kept the values in memory.
    TMemIniFile ini(GetDefaultEventFileName(), TMemIniFile::ieUtf8);
    EXPECT_TRUE(ini.SectionExists("DefaultEvent"));

    MakePane();
    TSchedule seen;
    // Replaces the hours picker's hook, as the next dialog is the event editor. The offered event
    // is cloned while that dialog is open, and rejecting it ends the add without a save.
    OnDialog = [&](QDialog* ADialog) {
        qobject_cast<TEventFrm*>(ADialog)->EditItem->CloneTo(seen);
        return int(QDialog::Rejected);
    };
    Pane->btsaddClick(1);
    EXPECT_EQ(seen.TaskName, "Default name");
    EXPECT_EQ(seen.MuteLev, 77);
    EXPECT_EQ(seen.TimeType, 1);
    // Hour 6 is the seventh character, because the string starts with hour 0.
    EXPECT_EQ(seen.Hours, "000000100000000000000000");
    EXPECT_EQ(seen.Minutes, "15");
    EXPECT_EQ(seen.FileName, ""); // the action is not part of a new event
}

TEST_F(EditorTest, Screens)
{
    TSchedule e;
    e.FileName = "/music/jingles/station id.mp3";
    e.TaskName = "Station ID";
    e.bRepeat = true;
    e.nRepeatPer = 60;
    e.DTMFOn = true;
    e.DTMFString = "123";
    auto f = Editor(&e);
    SaveScreen(f.get(), "event_editor");
}

// The expected text lists the controls in the order Tab visits them, with a trailing slash for the
// inner edit of an editable list. A control added to or moved in the editor has to be put at its
// place here too.
TEST_F(EditorTest, TabGoesThroughTheRowsInOrder)
{
    TSchedule e;
    auto f = Editor(&e);
    // An editable list's edit follows the list; the expiry date's list button follows the time.
    EXPECT_EQ(TestUtil::TabOrder(f.get()).toStdString(),
              "_file _file/ edMultipleActns BitBtn1 Button4 btEdit BitBtn3 edTaskName edGroupName edGroupName/ "
              "chEnabledEvent Label2 _time rbHours Button5 Label1 _date btDate GroupBox1 cb_0 cb_1 cb_2 cb_3 cb_4 cb_5 "
              "cb_6 chWeeks chw1 chw2 chw3 chw4 chw5 cbRepeat edRepeatPer btInterval Label7 edRepeatCnt cbExpires "
              "chDateDel DateDel TimeDel btExpDate chDTMF edDTMF chDTMFOnly chEndDTMF edEndDTMF chDoNotActionWhenStop "
              "rightnow cbQueue cbDelPrev cbClearPlaylist chPlaylistEnd cbShuffle cbDoNotDelete cbAbove tbgain "
              "chPausePlaylist chTaskNameIsTitle chFillers btFillers chMaxTimeWaitOn uMaxTimeWaitMin uMaxTimeWaitSec "
              "cbWaitAction Button6 Button7 btDefault Button3 Button1 Button2");
}

// ---------------------------------------------------------------------------
// Actions dialog

TEST_F(EditorTest, ActionRowsFromTextAndBack)
{
    TEventActionsFrm a;
    // Blank lines are dropped when text is split into rows. CR LF, a lone CR and a lone LF all end
    // a row, while joining uses CR LF in every case.
    a.SetRowsFromText("first\r\n\r\nthird");
    EXPECT_EQ(a.Rows(), (QStringList{"first", "third"}));
    a.SetRowsFromText("a\rb\nc");
    EXPECT_EQ(a.Rows(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(a.ActionText(), "a\r\nb\r\nc");

    // A blank second row: one line left, so the editor goes back to single-action mode.
    TSchedule e;
    e.FileName = "x\r\ny";
    auto f = Editor(&e);
    OnDialog = [&](QDialog* ADialog) {
        auto* d = static_cast<TEventActionsFrm*>(ADialog);
        EXPECT_EQ(d->Rows(), (QStringList{"x", "y"}));
        d->lActions2->item(0)->setText("  /m/only.mp3");
        d->lActions2->item(1)->setText("   ");
        // A row of spaces becomes an empty line, but the spaces in front of the first action are
        // kept at this stage. It is the editor that trims them when it takes the text over.
        EXPECT_EQ(d->ActionText(), "  /m/only.mp3\r\n");
        d->accept();
        return d->result();
    };
    f->BitBtn3Click();
    // TmpFilename holds the text only while there are several actions. With one left it is emptied
    // and the action goes back into the normal box.
    EXPECT_TRUE(f->TmpFilename.isEmpty());
    EXPECT_FALSE(f->_file->isHidden());
    EXPECT_EQ(f->_file->currentText(), "/m/only.mp3");
}

TEST_F(EditorTest, ActionRowsMoveToTheRowTheyAreDroppedOn)
{
    struct TCase
    {
        int From, To;
        QStringList Rows;
    };
    // The target is the position the row has after the move: from 0 to 2 puts X last, from 2 to 0
    // puts Z first. A target of -1, meaning no row under the drop, moves it to the end, and a drop
    // on itself changes nothing.
    const TCase cases[] = {
        {0, 2, {"Y", "Z", "X"}}, {2, 0, {"Z", "X", "Y"}}, {0, -1, {"Y", "Z", "X"}}, {1, 1, {"X", "Y", "Z"}}};
    for (const TCase& c : cases) {
        TEventActionsFrm a;
        a.SetRowsFromText("X\r\nY\r\nZ");
        a.lActions2->setCurrentRow(c.From);
        a.MoveSelectedTo(c.To);
        EXPECT_EQ(a.Rows(), c.Rows) << c.From << "->" << c.To;
    }
}

// Uses four ways of adding rows one after the other on a single dialog, so the final list also
// proves that each new row goes to the end.
TEST_F(EditorTest, ActionRowsAddedByCommandCommentWizardAndFiles)
{
    TEventActionsFrm a;
    OnDialog = [&](QDialog* ADialog) {
        if (auto* c = qobject_cast<TInsCommandFrm*>(ADialog)) {
            c->cbCommand->setEditText("next");
            c->btOKClick();
            return c->result();
        }
        auto* w = qobject_cast<TScheduleWizFrm*>(ADialog);
        EXPECT_FALSE(w->RadioButton9->isEnabled());
        EXPECT_FALSE(w->ComboBox1->isEnabled());
        // Takes the wizard's action page and picks "next", which ends the wizard on the second
        // NextClick.
        w->RadioButton5->setChecked(true);
        w->NextClick();
        w->RadioButton7->setChecked(true);
        w->NextClick();
        return w->result();
    };
    a.CommandClick();
    // The input box starts empty, and the comment is stored as the typed text plus ".comment", the
    // ending that marks such a row.
    SchedulerUi().InputQuery = [](const QString& ACaption, const QString&, QString& AText) {
        EXPECT_EQ(ACaption, "Comment text");
        EXPECT_EQ(AText, "");
        AText = "news at nine";
        return true;
    };
    a.CommentClick();
    a.WizardClick();
    // The chooser is asked for several files at once, and each file returned becomes a row of its
    // own.
    SchedulerUi().OpenFiles = [](QWidget*, const QString&, const QString&, bool AMulti) {
        EXPECT_TRUE(AMulti);
        return QStringList{"/m/1.mp3", "/m/2.mp3"};
    };
    a.AddTracksClick();
    EXPECT_EQ(a.Rows(), (QStringList{"next", "news at nine.comment", "next", "/m/1.mp3", "/m/2.mp3"}));
    SaveScreen(&a, "event_actions");
}

TEST_F(EditorTest, EditingARowUsesTheEntryEditorOrTheInputBoxAndDeleteAsks)
{
    TEventActionsFrm a;
    a.SetRowsFromText("TTS=0;hello\r\n/m/a.mp3");
    int inputs = 0;
    SchedulerUi().InputQuery = [&](const QString& ACaption, const QString&, QString& AText) {
        EXPECT_EQ(ACaption, "Edit");
        ++inputs;
        AText = "/m/b.mp3";
        return true;
    };
    // Cancels the entry editor, so the TTS row has to stay as it was.
    OnDialog = [&](QDialog* ADialog) { return int(QDialog::Rejected); };
    a.lActions2->setCurrentRow(0);
    a.EditClick();
    // The kind of row decides the editor: "TTS=0;hello" opens its own dialog and no input box,
    // while the plain path below uses the input box and no further dialog.
    EXPECT_EQ(Dialogs, QStringList{"AddTTSFrm"});
    EXPECT_EQ(inputs, 0);
    a.lActions2->setCurrentRow(1);
    a.EditClick();
    EXPECT_EQ(inputs, 1);
    EXPECT_EQ(a.Rows(), (QStringList{"TTS=0;hello", "/m/b.mp3"}));
    // Clears the selection but not the current row, which shows that Delete goes by the selection:
    // it shows one message and removes nothing.
    a.lActions2->clearSelection();
    Boxes.clear();
    a.DeleteClick();
    EXPECT_EQ(Boxes.size(), 1);
    EXPECT_EQ(a.Rows().size(), 2);
    a.lActions2->setCurrentRow(0);
    a.DeleteClick();
    EXPECT_EQ(a.Rows(), QStringList{"/m/b.mp3"});
}

// ---------------------------------------------------------------------------
// Wizard

class WizardTest : public EditorTest
{
protected:
    // Chooses on page 0, then runs AOnPage on the page reached (if any) and presses Next.
    QString Run(QRadioButton* (*AChoice)(TScheduleWizFrm&), std::function<void(TScheduleWizFrm&)> AOnPage = {})
    {
        // A new wizard for each call, so no choice carries over. AChoice is a plain function
        // pointer and takes only lambdas without captures, while AOnPage may capture.
        TScheduleWizFrm w;
        AChoice(w)->setChecked(true);
        w.NextClick();
        if (AOnPage) {
            AOnPage(w);
            w.NextClick();
        }
        // A wizard that has not finished gives a marker with its page number instead of a command,
        // so a failed comparison shows where it stopped.
        return w.result() == QDialog::Accepted ? w.Res : QStringLiteral("<open on page %1>").arg(w.Page());
    }
};

TEST_F(WizardTest, EveryChoiceGivesItsCommandText)
{
    // The folder exists but holds no templates, which the last case relies on: its command is
    // "generate " with nothing after the space.
    QDir().mkpath(Data + "Presets/Brellgen");
    struct TCase
    {
        const char* Name;
        // Called only in the loop at the end, so each wizard runs under its own case name.
        std::function<QString()> Run;
        QString Expected;
    };
    const TCase cases[] = {
        {"volume",
         [&] {
             return Run([](TScheduleWizFrm& w) { return w.RadioButton5; },
                        [](TScheduleWizFrm& w) {
                            // Selected only to be overridden: changing either number selects
                            // RadioButton8 by itself, both times. The two numbers then form the
                            // command in order, 80 and 2000 giving "setvol 80 2000".
                            w.RadioButton6->setChecked(true);
                            w.UpDown1->setValue(80);
                            EXPECT_TRUE(w.RadioButton8->isChecked());
                            w.RadioButton7->setChecked(true);
                            w.UpDown2->setValue(2000);
                            EXPECT_TRUE(w.RadioButton8->isChecked());
                        });
         },
         "setvol 80 2000"},
        {"encoder source",
         [&] {
             // No radio button is set on this page, so choosing an entry in the list has to select
             // the matching action as well. The index goes into the command as it is.
             return Run([](TScheduleWizFrm& w) { return w.RadioButton5; },
                        [](TScheduleWizFrm& w) { w.cbEncSrc->setCurrentIndex(2); });
         },
         "setencodersource 2"},
        {"backup",
         [&] {
             return Run([](TScheduleWizFrm& w) { return w.RadioButton5; },
                        [](TScheduleWizFrm& w) {
                            w.rbSettingsBackup->setChecked(true);
                            w.edBackupFN->setText("/b/x.zip");
                        });
         },
         "createbackup /b/x.zip"},
        {"stop overlays",
         [&] {
             return Run([](TScheduleWizFrm& w) { return w.RadioButton5; },
                        [](TScheduleWizFrm& w) { w.rbStopAllOverlays->setChecked(true); });
         },
         "stopoverlays"},
        {"get file oldest with delete",
         [&] {
             return Run([](TScheduleWizFrm& w) { return w.RadioButton3; },
                        [](TScheduleWizFrm& w) {
                            // Enables the method list, which the next lines use. Index 2 gives
                            // /oldest, the folder is put in quotes, and the check box adds /delete
                            // at the end.
                            w.rbGetFile->setChecked(true);
                            EXPECT_TRUE(w.cbGetFileMethod->isEnabled());
                            w.edGetFileFolder->setText("/music/ids");
                            w.cbGetFileMethod->setCurrentIndex(2);
                            w.chGetFileDelete->setChecked(true);
                        });
         },
         "getfile \"/music/ids\" /oldest /delete"},
        {"get file newest",
         [&] {
             return Run([](TScheduleWizFrm& w) { return w.RadioButton3; },
                        [](TScheduleWizFrm& w) {
                            // With no folder entered the quotes stay, so the method is still the
                            // second argument.
                            w.rbGetFile->setChecked(true);
                            w.cbGetFileMethod->setCurrentIndex(1);
                        });
         },
         "getfile \"\" /newest"},
        {"download podcast",
         [&] {
             return Run([](TScheduleWizFrm& w) { return w.RadioButton16; },
                        [](TScheduleWizFrm& w) {
                            w.chDownloadPodcast->setChecked(true);
                            w.edDownloadUrl->setText("http://pod.example/feed");
                            w.edDownloadSave->setText("/dl");
                        });
         },
         "download podcast http://pod.example/feed /dl"},
        {"download plain",
         [&] {
             // Without a save folder the command ends after the address, with no trailing space.
             return Run([](TScheduleWizFrm& w) { return w.RadioButton16; },
                        [](TScheduleWizFrm& w) { w.edDownloadUrl->setText("http://x/a.mp3"); });
         },
         "download http://x/a.mp3"},
        {"relay start",
         [&] {
             // Starting is the preset on the relay page, so the address alone is enough; stopping
             // needs its own button and takes no address.
             return Run([](TScheduleWizFrm& w) { return w.rbWizRelay; },
                        [](TScheduleWizFrm& w) { w.edRelayURL->setText("http://relay/"); });
         },
         "relaystart http://relay/"},
        {"relay stop",
         [&] {
             return Run([](TScheduleWizFrm& w) { return w.rbWizRelay; },
                        [](TScheduleWizFrm& w) { w.rbRelayStop->setChecked(true); });
         },
         "relaystop"},
        {"generate, no templates",
         [&] {
             return Run([](TScheduleWizFrm& w) { return w.RadioButton9; },
                        [](TScheduleWizFrm& w) { w.FillTemplateList(); });
         },
         "generate "},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.Run(), c.Expected) << c.Name;
}

TEST_F(WizardTest, GenerationWithTemplatesAndSaveToFileQuotesEachArgument)
{
    QDir().mkpath(Data + "Presets/Brellgen");
    // One name contains quotes and spaces to strain the argument quoting, and one has another
    // extension and must not be listed. Quotes in a file name need a file system that allows them,
    // which Windows does not.
    for (const char* n : {"Morning.genprs", "Eve \"x\" -y.genprs", "other.txt"}) {
        QFile f(Data + "Presets/Brellgen/" + n);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TScheduleWizFrm w;
    w.FillTemplateList();
    // Two entries without their extension, in name order: "Eve..." at index 0 and "Morning" at
    // index 1.
    ASSERT_EQ(w.ComboBox1->count(), 2);
    EXPECT_EQ(w.ComboBox1->itemText(1), "Morning");
    w.ComboBox1->setCurrentIndex(1);
    EXPECT_EQ(w.GenerateResult(), "generate Morning");
    w.chGenOnly->setChecked(true);
    EXPECT_TRUE(w.edGenFilename->isEnabled());
    // The "[pro] " in front is a label, not part of the path, and is removed before the path goes
    // into the -out argument.
    w.edGenFilename->setText("[pro] /out/list.m3u8");
    EXPECT_EQ(w.GenerateResult(), "run Brellwick.exe \"-preset=Morning\" \"-out=/out/list.m3u8\"");
    w.ComboBox1->setCurrentIndex(0);
    const QString cmd = w.GenerateResult();
    // Splits the command again instead of comparing its exact escapes. What counts is that the
    // program receives the two arguments unchanged, inner quotes included.
    const QStringList args = SplitCommandLineArguments(cmd.mid(QStringLiteral("run Brellwick.exe ").size()));
    EXPECT_EQ(args, (QStringList{"-preset=Eve \"x\" -y", "-out=/out/list.m3u8"})) << cmd.toStdString();
    // The generator link: a clear message when the program is not there.
    EXPECT_FALSE(w.StartGenerator());
    EXPECT_TRUE(Boxes.last().contains("Brellwick.exe")) << Boxes.last().toStdString();
}

// Some choices open a dialog of their own. Accepting it finishes the wizard with a command, and
// cancelling leaves the wizard open on the page it was on.
TEST_F(WizardTest, SubDialogsFinishOrKeepThePage)
{
    // Line input 2, 1 min 30 s.
    OnDialog = [&](QDialog* ADialog) {
        auto* l = qobject_cast<TFrmAddLineIn*>(ADialog);
        EXPECT_TRUE(l->edTitle->isHidden());
        // The list index counts from 0 and the command from 1, so index 1 gives line2. The length
        // is written in seconds: 1 * 60 + 30 = 90.
        l->cbInput->setCurrentIndex(1);
        l->seMinutes->setValue(1);
        l->seSeconds->setValue(30);
        l->btOKClick();
        return l->result();
    };
    EXPECT_EQ(Run([](TScheduleWizFrm& w) { return w.RadioButton11; }), "line2.in #90");
    // A program.
    OnDialog = [&](QDialog* ADialog) {
        auto* r = qobject_cast<TFrmRun*>(ADialog);
        r->Edit1->setText("/usr/bin/backup-tool --now ");
        SaveScreen(r, "wizard_program");
        r->accept();
        return r->result();
    };
    // The typed command line is taken over as it stands, with its trailing space.
    EXPECT_EQ(Run([](TScheduleWizFrm& w) { return w.RadioButton12; }), "run /usr/bin/backup-tool --now ");
    // A folder.
    SchedulerUi().BrowseFolder = [](QString& AFolder) {
        AFolder = "/music/rock";
        return true;
    };
    // The same folder gives two results: one choice puts a command in front of it, the other uses
    // the bare path.
    EXPECT_EQ(Run([](TScheduleWizFrm& w) { return w.RadioButton4; }), "getrandomplaylist /music/rock");
    EXPECT_EQ(Run([](TScheduleWizFrm& w) { return w.RadioButton10; }), "/music/rock");
    // A cancelled file dialog on page 0 stays there.
    EXPECT_EQ(Run([](TScheduleWizFrm& w) { return w.RadioButton1; }), "<open on page 0>");
    // A cancelled teaser on page 2 stays there with "< Prev" on.
    OnDialog = [&](QDialog*) { return int(QDialog::Rejected); };
    TScheduleWizFrm w;
    w.RadioButton13->setChecked(true);
    w.NextClick();
    // This choice leads to page 2 with the teaser already selected, so the next NextClick opens
    // its dialog.
    EXPECT_EQ(w.Page(), 2);
    EXPECT_TRUE(w.rbTeaser->isChecked());
    w.NextClick();
    EXPECT_EQ(w.Page(), 2);
    EXPECT_TRUE(w.Button1->isEnabled());
    EXPECT_NE(w.result(), QDialog::Accepted);
    w.PrevClick();
    EXPECT_EQ(w.Page(), 0);
    EXPECT_FALSE(w.Button1->isEnabled());
}

TEST_F(WizardTest, GetFileMethodTextsComeFromTheLanguageFile)
{
    const QString oldName = GetLangFileNameOnly();
    // Set before GetLangFileName is used, because the full path is built from this name.
    SetLangFileNameOnly("lang.ini");
    QDir().mkpath(QFileInfo(GetLangFileName()).absolutePath());
    {
        // The inner scope closes the ini file before the wizard reads it.
        TMemIniFile ini(GetLangFileName(), TMemIniFile::ieUtf8);
        ini.WriteString("ScheduleWizard.Captions", "GetFile1", "Latest");
        ini.UpdateFile();
    }
    TScheduleWizFrm w;
    // The name is shared by the whole program, so it is put back for later tests. This can be done
    // here because the wizard has already read its texts while it was being built.
    SetLangFileNameOnly(oldName);
    // Index 0 has no entry in the file and keeps its built-in text; only index 1 is replaced, and
    // the selected index stays 0.
    EXPECT_EQ(w.cbGetFileMethod->itemText(0), "Random");
    EXPECT_EQ(w.cbGetFileMethod->itemText(1), "Latest");
    EXPECT_EQ(w.cbGetFileMethod->currentIndex(), 0);
}

TEST_F(WizardTest, Screens)
{
    TScheduleWizFrm w;
    SaveScreen(&w, "wizard_start");
    w.RadioButton5->setChecked(true);
    w.NextClick();
    SaveScreen(&w, "wizard_actions");
    // Back to the first page, since the kind of action can be chosen only there.
    w.PrevClick();
    w.RadioButton3->setChecked(true);
    w.NextClick();
    w.rbGetFile->setChecked(true);
    SaveScreen(&w, "wizard_onetrack");
}

// ---------------------------------------------------------------------------
// Printing

TEST(SchedulePrint, ItemPlaceholders)
{
    const TSchedulerTextContext ctx = TestContext(true);
    struct TCase
    {
        const char* Name;
        std::function<void(TSchedule&)> Set;
        QString Item;
        QString Expected;
    };
    // Square brackets around a placeholder make empty results and stray spaces visible: "[ Mon
    // Fri]" has a space before each day, and an unlimited repeat ends with one. Days are stored
    // from Sunday, so "0100010" means positions 1 and 5, Monday and Friday. Dates are printed with
    // the day first.
    const TCase cases[] = {
        {"hour mode",
         [](TSchedule& e) {
             e.TimeType = 1;
             // Ones at positions 0 and 12 of the 24 characters, printed as "0, 12".
             e.Hours = "1" + QString(11, '0') + "1" + QString(11, '0');
             e.Minutes = "0";
             e.Seconds = "30";
         },
         "%time", "Hours: 0, 12<br />Minutes: 0<br />Seconds: 30"},
        {"time", [](TSchedule& e) { e.Time = EncodeDateTime(2026, 1, 1, 14, 0, 5, 0); }, "%time", "2:00:05 PM"},
        {"repeats", [](TSchedule& e) { e.bRepeat = e.RepeatLimit = true, e.nRepeatPer = 15, e.nRepeat = 4; },
         "[%repeats]", "[Every 15 min 4 times]"},
        {"repeats, no limit", [](TSchedule& e) { e.bRepeat = true, e.nRepeatPer = 15; }, "[%repeats]",
         "[Every 15 min ]"},
        {"repeats, hour mode", [](TSchedule& e) { e.bRepeat = true, e.TimeType = 1; }, "[%repeats]", "[]"},
        {"weekdays Monday first", [](TSchedule& e) { e.Days.SetText("0100010"); }, "[%weekdays]", "[ Mon Fri]"},
        {"weekdays all", [](TSchedule&) {}, "%weekdays", "All"},
        {"weekdays unused", [](TSchedule& e) { e.UseDaysOfWeek = false; }, "[%weekdays]", "[]"},
        {"no date", [](TSchedule&) {}, "[%date]", "[]"},
        {"date", [](TSchedule& e) { e.UseDate = true, e.Time = EncodeDate(2026, 2, 3); }, "%date", "03/02/2026"},
        {"hostile names",
         [](TSchedule& e) {
             // Inserted values are escaped for HTML and are not searched for placeholders again,
             // so "%date" in the task name and "%name" in the file name stay as plain text.
             e.TaskName = "<script>alert(1)</script> & %date";
             e.FileName = "%name\r\n/m/a&b.mp3";
         },
         "<td>%name</td><td>%filename</td>",
         "<td>&lt;script&gt;alert(1)&lt;/script&gt; &amp; %date</td><td>%name\r\n/m/a&amp;b.mp3</td>"},
        {"hostile hour texts",
         [](TSchedule& e) {
             e.TimeType = 1;
             // With no hour set, the list is empty and the line ends right after "Hours:".
             e.Hours = QString(24, '0');
             e.Minutes = "<b>";
             e.Seconds = "%name";
         },
         "%time", "Hours:<br />Minutes: &lt;b&gt;<br />Seconds: %name"},
        {"trimmed", [](TSchedule& e) { e.TaskName = "x"; }, "\r\n  <p>%name</p> \t\r\n", "<p>x</p>"},
    };
    for (const TCase& c : cases) {
        TSchedule e;
        c.Set(e);
        EXPECT_EQ(FillScheduleItem(c.Item, e, ctx), c.Expected) << c.Name;
    }
}

TEST(SchedulePrint, PageWithAndWithoutMarkers)
{
    TSchedule a, b;
    a.TaskName = "A";
    b.TaskName = "B";
    // The part between the markers is the item template, repeated for each event. The markers
    // disappear, while the text outside them stays, line breaks included.
    const QString t = "<table>\r\n<!--EVENTITEMSTART-->\r\n<tr><td>%name</td></tr>\r\n<!--EVENTITEMEND-->\r\n</table>";
    EXPECT_EQ(BuildSchedulePage(t, {&a, &b}, TestContext()),
              "<table>\r\n\r\n<tr><td>A</td></tr>\r\n<tr><td>B</td></tr>\r\n\r\n</table>");
    // A page without markers has no item part, so it comes back unchanged and even its %name is
    // not filled.
    EXPECT_EQ(BuildSchedulePage("<p>%name</p>", {&a}, TestContext()), "<p>%name</p>");
    // The encoding is taken from the bytes: a UTF-8 mark is removed, a lone E9 is not valid UTF-8
    // and is read as Windows-1252, and FF FE means UTF-16 with the low byte first. All three give
    // the same letter.
    EXPECT_EQ(ReadTemplateText(QByteArray("\xEF\xBB\xBF\xC3\xA9")), QString::fromUtf8("\xC3\xA9"));
    EXPECT_EQ(ReadTemplateText(QByteArray("\xE9")), QString::fromUtf8("\xC3\xA9")); // ANSI 1252
    // The length is given because the last byte is zero, and without it QByteArray would stop
    // there.
    EXPECT_EQ(ReadTemplateText(QByteArray("\xFF\xFE\xE9\x00", 4)), QString::fromUtf8("\xC3\xA9"));
}

// Runs the whole print path: template file, page on disk, window, PDF and saved copy. It starts
// without a template, where PrintSchedule must fail with a message.
TEST_F(EditorTest, PrintWritesThePageShowsItAndPrintsToPdf)
{
    EXPECT_FALSE(PrintSchedule(TestContext()));
    EXPECT_EQ(Boxes.last(), "Error: Template file not found!");

    QDir().mkpath(Data + "Templates");
    // The template comes from the program folder, named by the environment variable, so the test
    // needs that variable set. The assertion below stops the run if the copy did not work.
    QFile::copy(qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/Templates/PrintScheduler.htm",
                GetPrintTemplateFileName());
    ASSERT_TRUE(QFile::exists(GetPrintTemplateFileName()));
    TSchedule* a = Named("Morning <show>", {}, "/music/morning.m3u8");
    a->Time = At(2026, 12, 14, 6);
    TSchedule* b = Named("Hourly", {}, "next");
    b->TimeType = 1;
    // Six zeros, twelve ones and six zeros stand for the hours 6 to 17.
    b->Hours = QString(6, '0') + QString(12, '1') + QString(6, '0');
    b->Minutes = "0";
    b->Seconds = "0";
    b->EnabledEvent = false; // printed whatever a pane's filter shows
    QString shownHtml;
    OnDialog = [&](QDialog* ADialog) {
        auto* p = static_cast<TPrintFrm*>(ADialog);
        // The hook takes the place of showing the window, so the page has to be loaded by hand
        // before it is read, printed or saved.
        p->FormShow();
        shownHtml = p->WB->toPlainText();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(Data + "out.pdf");
        p->PrintTo(&printer);
        EXPECT_TRUE(p->SavePageTo(Data + "copy.html"));
        // A folder that does not exist makes the save fail with false and a message. It is the
        // last message of the test and is checked near the end.
        EXPECT_FALSE(p->SavePageTo(Data + "no/such/dir/copy.html"));
        SaveScreen(p, "print_window");
        return int(QDialog::Rejected);
    };
    // True although the window was closed with Rejected: the result tells that the page was made,
    // not how the window was left.
    EXPECT_TRUE(PrintSchedule(TestContext()));
    EXPECT_EQ(Dialogs.last(), "PrintFrm");
    QFile out(GetPrintOutputFileName());
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains("<td>Morning &lt;show&gt;</td>"));
    EXPECT_TRUE(bytes.contains("Hours: 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17<br />Minutes: 0"));
    // With each CR LF pair removed, a line feed that is left would have stood alone.
    EXPECT_FALSE(QString::fromUtf8(bytes).remove("\r\n").contains('\n')); // CR LF throughout
    EXPECT_LT(bytes.indexOf("Morning"), bytes.indexOf("Hourly"));
    // The window is read as plain text, so the name shows its angle brackets again, while the file
    // holds them escaped.
    EXPECT_TRUE(shownHtml.contains("Morning <show>"));
    QFile pdf(Data + "out.pdf");
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    EXPECT_EQ(Boxes.last(), "Error: Unable to save file.");
    QFile copy(Data + "copy.html");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The saved copy has to match the page file byte for byte, including the mark at its start and
    // the line ends.
    EXPECT_EQ(copy.readAll(), bytes);
}

} // namespace
