// The scheduler pane: cell texts, group colours, sorting, filter and groups, search,
// switches, and the pane's commands against a fake host.
#include "sched_pane_support.h"

#include "controls/qvvirtualtrees.h"
#include "foundation/inifiles.h"
#include "foundation/qv_utils_forms.h"
#include "scheduler/frm_event.h"
#include "scheduler/frm_schedulercolumns.h"
#include "scheduler/frm_schedulewiz.h"
#include "scheduler/sv_scheduler_services.h"
#include "scheduler/sv_scheduler_views.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>

namespace {

// The en dash that fills the place of a day on which the event does not run.
const QString Dash = QStringLiteral("\u2013");

// Builds the expected week texts: Dashes(3) + "[W]" + Dashes(3) stands for seven days with the
// fourth one marked.
QString Dashes(int n)
{
    return QString(n, Dash.at(0));
}

// Cell texts come from the event, the column and the context alone, so no pane is built here. Each
// case starts from a fresh event and sets just the fields its rule depends on.
TEST(SchedulerCellTexts, EachColumnFollowsItsRule)
{
    struct TCase
    {
        const char* Name;
        std::function<void(TSchedule&)> Set;
        int Column;
        bool Clock24h;
        QString Expected;
    };
    // Rules worth knowing before a change: the DTMF star is added to a run-in text but never to an
    // empty one; a date counts only with UseDate, even when Time holds one; a DTMF-only event
    // shows its DTMF string in place of the time; the music level needs the overlay flag; several
    // actions, held as lines of FileName, are joined with " | ".
    const TCase cases[] = {
        {"run in", [](TSchedule& e) { e.TimeToStart = "00:05:00"; }, scRunIn, false, "00:05:00"},
        {"run in, DTMF only", [](TSchedule& e) { e.TimeToStart = "00:05:00", e.DTMFOn = e.DTMFOnly = true; }, scRunIn,
         false, "00:05:00*"},
        {"run in, DTMF only, empty", [](TSchedule& e) { e.DTMFOn = e.DTMFOnly = true; }, scRunIn, false, ""},
        {"date unused", [](TSchedule& e) { e.Time = EncodeDate(2026, 3, 4); }, scDate, false, ""},
        {"date", [](TSchedule& e) { e.UseDate = true, e.Time = EncodeDate(2026, 3, 4); }, scDate, false, "04/03/2026"},
        {"date every year", [](TSchedule& e) { e.UseDate = e.EveryYear = true, e.Time = EncodeDate(2026, 3, 4); },
         scDate, false, "04/03/****"},
        {"time, locale", [](TSchedule& e) { e.Time = EncodeDateTime(2026, 3, 4, 14, 5, 9, 0); }, scTime, false,
         "2:05:09 PM"},
        {"time, 24 h", [](TSchedule& e) { e.Time = EncodeDateTime(2026, 3, 4, 14, 5, 9, 0); }, scTime, true,
         "14:05:09"},
        {"time, hour mode", [](TSchedule& e) { e.TimeType = 1; }, scTime, false, ""},
        {"time, DTMF only", [](TSchedule& e) { e.DTMFOn = e.DTMFOnly = true, e.DTMFString = "12#"; }, scTime, false,
         "12#"},
        {"no wait", [](TSchedule& e) { e.Imm = true; }, scNoWait, false, "\u25CF"},
        {"several actions", [](TSchedule& e) { e.FileName = "a\r\nb"; }, scAction, false, "multiple: a | b"},
        {"command", [](TSchedule& e) { e.FileName = "next"; }, scAction, false, "next"},
        {"overlay", [](TSchedule& e) { e.Above = true; }, scOverlay, false, "\u25CF"},
        {"music level, overlay", [](TSchedule& e) { e.Above = true, e.MuteLev = 30; }, scMusicLevel, false, "30"},
        {"music level, no overlay", [](TSchedule& e) { e.MuteLev = 30; }, scMusicLevel, false, ""},
        {"next run", [](TSchedule& e) { e.NextRunStr = "10:00:00*"; }, scNextRun, false, "10:00:00*"},
    };
    for (const TCase& c : cases) {
        TSchedule e;
        c.Set(e);
        TSchedulerTextContext ctx = TestContext();
        ctx.Clock24h = c.Clock24h;
        EXPECT_EQ(SchedulerCellText(e, c.Column, ctx), c.Expected) << c.Name;
    }
    // The locale names the days and months of its formats.
    TSchedule e;
    e.UseDate = true;
    e.Time = EncodeDate(2026, 3, 4);
    TSchedulerTextContext ctx = TestContext();
    // 4 March 2026 is a Wednesday, so "ddd" must give the German "Mi." and not an English day
    // name.
    ctx.Locale = QLocale(QLocale::German, QLocale::Germany);
    ctx.ShortDateFormat = "ddd dd.MM.yy";
    EXPECT_EQ(SchedulerCellText(e, scDate, ctx), "Mi. 04.03.26");
    e.EveryYear = true;
    // The stars replace the year digit for digit: two for "yy" here, four for the four-digit year
    // in the case "date every year".
    EXPECT_EQ(SchedulerCellText(e, scDate, ctx), "Mi. 04.03.**");
}

TEST(SchedulerCellTexts, WeekDays)
{
    struct TCase
    {
        const char* Name;
        // Seven flags starting with Sunday, whatever day the display starts with. "1000001" is
        // Sunday and Saturday: shown Sunday first the letters stand at both ends, shown Monday
        // first they stand together at the end.
        const char* Days;
        bool UseDays;
        TDateTime Date; // 0: no date
        bool MondayFirst;
        QString Expected;
    };
    // With a date and no week days the flags in Days do not count: the day of the date stands
    // alone in brackets, and a date before the test's today, Monday 14 December 2026, gives an
    // empty text. With neither days nor date every letter shows, even for "0000000".
    const TCase cases[] = {
        {"all days", "1111111", true, 0, false, "SMTWTFS"},
        {"Monday first, weekend", "1000001", true, 0, true, Dashes(5) + "SS"},
        {"Sunday first, weekend", "1000001", true, 0, false, "S" + Dashes(5) + "S"},
        {"no week days, no date: all letters", "0000000", false, 0, false, "SMTWTFS"},
        {"future Wednesday", "1111111", false, EncodeDate(2026, 12, 16), false, Dashes(3) + "[W]" + Dashes(3)},
        {"future Wednesday, Monday first", "1111111", false, EncodeDate(2026, 12, 16), true,
         Dashes(3) + "[W]" + Dashes(3)},
        {"today", "1111111", false, EncodeDate(2026, 12, 14), false, Dashes(1) + "[M]" + Dashes(5)},
        {"passed", "1111111", false, EncodeDate(2026, 12, 13), false, ""},
    };
    for (const TCase& c : cases) {
        TSchedule e;
        e.Days.SetText(QString::fromLatin1(c.Days));
        e.UseDaysOfWeek = c.UseDays;
        e.UseDate = c.Date != 0;
        e.Time = c.Date;
        EXPECT_EQ(SchedulerWeekDaysText(e, TestContext(c.MondayFirst)), c.Expected) << c.Name;
    }
}

// A group name can end in a colour in three forms: a name after "#", hexadecimal after "##", or
// decimal after "#". 16711680 is 0xFF0000, which is blue because a TColor keeps red in its lowest
// byte.
TEST(SchedulerCellTexts, GroupColourSuffix)
{
    struct TCase
    {
        const char* Name;
        TColor Colour;
        const char* Shown;
    };
    const TCase cases[] = {
        {"Morning [#Red]", 0x0000FF, "Morning "}, {"News [##0000FF]", 0x0000FF, "News "},
        {"Blue [#16711680]", 0xFF0000, "Blue "},  {"Plain", clNone, "Plain"},
        {"Odd [#NoSuchColour]", clNone, "Odd "},  {"Bad [##XYZ]", clNone, "Bad "},
    };
    for (const TCase& c : cases) {
        QString shown;
        EXPECT_EQ(GroupSuffixColor(QString::fromLatin1(c.Name), &shown), c.Colour) << c.Name;
        // The suffix is cut off even when its colour cannot be read, and the blank in front of it
        // stays, so "Odd [#NoSuchColour]" becomes "Odd " with a blank at the end.
        EXPECT_EQ(shown, QString::fromLatin1(c.Shown)) << c.Name;
    }
}

// ---------------------------------------------------------------------------

TEST_F(PaneTest, GroupRowsShowTheNameBoldInTheSuffixColourWhileEventsKeepTheFullName)
{
    TSchedule* a = Named("a", "Morning [#Red]");
    Named("b");
    MakePane();
    const QModelIndex g = GroupRow("Morning [#Red]");
    ASSERT_TRUE(g.isValid());
    // The column that carries the tree can change, so it is asked for instead of assumed. The
    // group's name belongs in that column, and the next check takes some other column, which must
    // be empty.
    const int main = Pane->Tree()->treePosition();
    EXPECT_EQ(Pane->Model->data(g.siblingAtColumn(main), Qt::DisplayRole).toString(), "Morning ");
    EXPECT_EQ(Pane->Model->data(g.siblingAtColumn(scAction == main ? scName : scAction), Qt::DisplayRole).toString(),
              "");
    EXPECT_TRUE(Pane->Model->data(g, Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(Pane->Model->data(g, Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(a->GroupName, "Morning [#Red]");
    // TreeNames puts a group row in brackets with its full name, so the suffix appears here
    // although the row itself displays "Morning ".
    EXPECT_EQ(TreeNames(), (QStringList{"[Morning [#Red]]", "a", "b"}));
}

TEST_F(PaneTest, ColoursFollowTheSwitchFlashingAndTheEnabledFlag)
{
    TSchedule* e = Named("e");
    // A TColor is blue, green, red from the high byte down: 0x00FFFF becomes QColor(255, 255, 0)
    // and 0x000080 becomes QColor(128, 0, 0). Swapping the bytes would turn the row cyan.
    e->BackColor = 0x00FFFF; // yellow
    e->FontColor = 0x000080; // dark red
    MakePane();
    SchedulerState().SetSchedulerOn(cbChecked);
    auto* node = Pane->Model->NodeOf(RowOf(e));
    EXPECT_EQ(Pane->Model->RowColor(node, false), QColor(255, 255, 0));
    EXPECT_EQ(Pane->Model->TextColor(node, false), QColor(128, 0, 0));
    SetSchedulerFlashColor(0x0000FF);
    e->Flashing = true;
    // While an event flashes, the flash colour takes the place of its own BackColor. On a selected
    // row it goes to the text instead.
    EXPECT_EQ(Pane->Model->RowColor(node, false), QColor(255, 0, 0));
    EXPECT_EQ(Pane->Model->TextColor(node, true), QColor(255, 0, 0)); // selected: the text flashes
    // The flash colour is not part of the pane, so it has to be put back here or it would carry
    // over into the tests that follow.
    SetSchedulerFlashColor(clWindow);
    e->Flashing = false;
    e->EnabledEvent = false;
    EXPECT_EQ(Pane->Model->TextColor(node, false), QColor(Qt::gray));
    e->EnabledEvent = true;
    SchedulerState().SetSchedulerOn(cbUnchecked);
    // With the scheduler off the row gives an invalid colour, meaning no background of its own,
    // and the text is grey although the event is enabled again.
    EXPECT_FALSE(Pane->Model->RowColor(node, false).isValid());
    EXPECT_EQ(Pane->Model->TextColor(node, false), QColor(Qt::gray));
}

// Sorts by each of the ten columns in both directions. The values are chosen so that the columns
// disagree with one another, which makes a sort by the wrong column visible.
TEST_F(PaneTest, SortingByEachColumnKeepsDisabledEventsLastAndGroupsByName)
{
    Profile.AllowScheduleSort = true;
    TSchedule* a = Named("b-name", {}, "/m/c.mp3");
    TSchedule* b = Named("a-name", {}, "/m/a.mp3");
    TSchedule* c = Named("c-name", {}, "/m/b.mp3");
    TSchedule* off = Named("0-off", {}, "/m/0.mp3");
    // This event has the lowest run-in time, the earliest date and time, and the first name and
    // file. A plain sort would put it at the top, so finding it last shows that disabled events
    // are set apart before values are compared.
    off->EnabledEvent = false;
    Named("x", "zeta");
    Named("y", "Alpha");
    // Names in the cases below: a is "b-name", b is "a-name", c is "c-name".
    a->IntTimeToStart = 0.2, b->IntTimeToStart = 0.1, c->IntTimeToStart = 0.3, off->IntTimeToStart = 0.05;
    // Date and time of day pull in different directions: by date the order is c, a, b, by time of
    // day it is b, a, c. Comparing the whole value in the Time column would fail.
    a->Time = At(2026, 1, 2, 8), b->Time = At(2026, 1, 3, 7), c->Time = At(2026, 1, 1, 9),
    off->Time = At(2025, 1, 1, 1);
    a->Imm = true;
    // b has no overlay and so sorts before any level; then come c with 5 and a with 10.
    a->Above = true, a->MuteLev = 10, c->Above = true, c->MuteLev = 5;
    // The flags sort as texts: a with "0000001" comes before c with "0100000" and b with
    // "1000000", although b is the event that runs on Sunday.
    a->Days.SetText("0000001"), b->Days.SetText("1000000"), c->Days.SetText("0100000");
    MakePane();
    struct TCase
    {
        int Column;
        QStringList Ascending; // event rows of the top level, then the groups
    };
    const TCase cases[] = {
        {scRunIn, {"a-name", "b-name", "c-name", "0-off"}},    {scNextRun, {"a-name", "b-name", "c-name", "0-off"}},
        {scDate, {"c-name", "b-name", "a-name", "0-off"}},     {scTime, {"a-name", "b-name", "c-name", "0-off"}},
        {scNoWait, {"a-name", "c-name", "b-name", "0-off"}}, // ties in list order
        {scOverlay, {"a-name", "b-name", "c-name", "0-off"}},  {scMusicLevel, {"a-name", "c-name", "b-name", "0-off"}},
        {scWeekDays, {"b-name", "c-name", "a-name", "0-off"}}, {scAction, {"a-name", "c-name", "b-name", "0-off"}},
        {scName, {"a-name", "b-name", "c-name", "0-off"}},
    };
    for (const TCase& tc : cases) {
        Pane->SetSort(tc.Column, false);
        // SetSort chooses the column and direction, and this call brings the list into that order;
        // the tree is read after both.
        Pane->DoSortScheduleList();
        QStringList asc = TreeNames().mid(0, 4);
        EXPECT_EQ(asc, tc.Ascending) << "column " << tc.Column;
        // The first four rows are the events without a group. The groups follow, by name, though
        // "zeta" was added first, and they keep that order when the events are sorted downward.
        EXPECT_EQ(TreeNames().mid(4), (QStringList{"[Alpha]", "y", "[zeta]", "x"})) << tc.Column;
        Pane->SetSort(tc.Column, true);
        Pane->DoSortScheduleList();
        QStringList desc = TreeNames().mid(0, 4);
        // For the downward sort just the place of the disabled event is fixed. The order of the
        // other three is left open, since columns with ties need not give the exact reverse.
        EXPECT_EQ(desc.last(), "0-off") << "column " << tc.Column;
        EXPECT_EQ(TreeNames().mid(4), (QStringList{"[Alpha]", "y", "[zeta]", "x"})) << tc.Column;
    }
}

TEST_F(PaneTest, HeaderClicksGoAscendingDescendingUnsorted)
{
    Profile.AllowScheduleSort = true;
    TSchedule* a = Named("a");
    TSchedule* b = Named("b");
    TSchedule* off = Named("off");
    off->EnabledEvent = false;
    a->IntTimeToStart = 0.5, b->IntTimeToStart = 0.1;
    MakePane();
    Pane->EventListHeaderClick(scRunIn);
    EXPECT_EQ(Pane->SortColumn(), scRunIn);
    EXPECT_FALSE(Pane->SortDescending());
    EXPECT_EQ(TreeNames(), (QStringList{"b", "a", "off"}));
    Pane->EventListHeaderClick(scRunIn);
    EXPECT_TRUE(Pane->SortDescending());
    EXPECT_EQ(TreeNames(), (QStringList{"a", "b", "off"}));
    Pane->EventListHeaderClick(scRunIn);
    // -1 means unsorted. The list order happens to look the same as the descending one just
    // before, so this check is what tells the third click from the second.
    EXPECT_EQ(Pane->SortColumn(), -1);
    EXPECT_EQ(TreeNames(), (QStringList{"a", "b", "off"})); // the list order
    // Without the profile's permission a click on another column only cycles.
    Profile.AllowScheduleSort = false;
    Pane->EventListHeaderClick(scName);
    EXPECT_EQ(Pane->SortColumn(), -1);
}

TEST_F(PaneTest, FilterBarGroupsAndCollapsedGroups)
{
    TSchedule* mon = Named("mon");
    mon->Days.SetText("0100000");
    TSchedule* sun = Named("sun", "G");
    sun->Days.SetText("1000000");
    TSchedule* off = Named("off");
    off->EnabledEvent = false;
    MakePane();
    // Unsorted, a group row stands where its first event stands in the list, so "[G]" comes
    // between "mon" and "off" and not after them.
    EXPECT_EQ(TreeNames(), (QStringList{"mon", "[G]", "sun", "off"}));
    Pane->Filter1Click(true);
    EXPECT_TRUE(Pane->FilterBarVisible());
    EXPECT_TRUE(Pane->cb_all->font().bold());
    EXPECT_EQ(Pane->cb_day[1]->text(), "Mo");
    // In Qt setChecked does not send the clicked signal, so the handler is called by hand on the
    // next line, here and for the other boxes of the bar.
    Pane->cb_day[1]->setChecked(false);
    Pane->DayBoxClick();
    EXPECT_FALSE(Pane->cb_all->isChecked());
    // Monday is off, so "mon" goes. "off" stays, because a disabled event is hidden by the enabled
    // box and not by the day boxes.
    EXPECT_EQ(TreeNames(), (QStringList{"[G]", "sun", "off"}));
    Pane->chFilterEnabled->setChecked(true);
    UpdateSchedulerFrames(true);
    EXPECT_EQ(TreeNames(), (QStringList{"[G]", "sun"}));
    Pane->cb_all->setChecked(true);
    Pane->cb_allClick();
    EXPECT_TRUE(Pane->cb_day[1]->isChecked());
    Pane->Filter1Click(false);
    // The enabled box is still ticked at this point, yet "off" is back: a hidden filter bar
    // filters nothing.
    EXPECT_EQ(TreeNames(), (QStringList{"mon", "[G]", "sun", "off"}));

    // Collapsing remembers the group; the rebuild collapses it again; a gone group is forgotten.
    Pane->Tree()->collapse(GroupRow("G"));
    EXPECT_EQ(Pane->MinimizedGroups, QStringList{"G"});
    UpdateSchedulerFrames(false);
    EXPECT_FALSE(Pane->Tree()->isExpanded(GroupRow("G")));
    Pane->MinimizedGroups << "Gone";
    UpdateSchedulerFrames(false);
    EXPECT_EQ(Pane->MinimizedGroups, QStringList{"G"});

    // Without group rows the members move to the top level in list order.
    Pane->Showgroups1Click(false);
    EXPECT_EQ(TreeNames(), (QStringList{"mon", "sun", "off"}));
}

TEST_F(PaneTest, SearchFindsTheFirstRowGoingDownAndSaysWhenNothingIsLeft)
{
    Named("Morning news");
    Named("Jingle");
    Named("Evening news");
    MakePane();
    // The case of the letters does not matter. Every search starts from the row found last, so the
    // same text finds "Morning news", then "Evening news", and the third time nothing, which
    // brings up the message.
    ASSERT_TRUE(Pane->FindNext("NEWS", true));
    EXPECT_EQ(Pane->SelectedNodes().first()->TaskName, "Morning news");
    ASSERT_TRUE(Pane->FindNext("news", true));
    EXPECT_EQ(Pane->SelectedNodes().first()->TaskName, "Evening news");
    EXPECT_FALSE(Pane->FindNext("news", true));
    EXPECT_EQ(Boxes.last(), "Search: No more items found.");
    // Upward from the last found row, and a new text starts over.
    ASSERT_TRUE(Pane->FindNext("jingle", true));
    // Above "Jingle" there is just "Morning news", so the upward search ends without a hit.
    EXPECT_FALSE(Pane->FindNext("jingle", false));
    // The find dialog's "Find next" runs the same search, from a fresh position.
    Pane->Find1Click();
    ASSERT_TRUE(Pane->FindDialog);
    Pane->FindText->setText("evening");
    // This takes the first push button found in the dialog, so "Find next" has to stay the first
    // one, or the lookup here must become more exact.
    Pane->FindDialog->findChild<QPushButton*>()->click();
    EXPECT_EQ(Pane->SelectedNodes().first()->TaskName, "Evening news");
    Pane->FindDialog->hide();
}

TEST_F(PaneTest, APushFromTheStateIsNotAClickButAClickSetsTheState)
{
    MakePane();
    SchedulerState().SetSchedulerOn(cbChecked);
    // The numbers differ from Qt's: cbChecked is 1 and cbGrayed 2, while Qt::PartiallyChecked is 1
    // and Qt::Checked 2. The pane has to translate by name, since a plain cast would swap on and
    // suspended.
    EXPECT_EQ(Pane->cbSchedule->checkState(), Qt::Checked);
    SchedulerState().SetSchedulerOn(cbGrayed);
    EXPECT_EQ(Pane->cbSchedule->checkState(), Qt::PartiallyChecked);
    // The push set the box, and that change must not come back as a user's choice. Had it done so,
    // the state would have moved on from grayed.
    EXPECT_EQ(SchedulerState().SchedulerOn(), cbGrayed);
    // A real click takes the box through Qt's three-state order: from partially checked to
    // checked, and with the next click to unchecked.
    Pane->cbSchedule->click();
    EXPECT_EQ(SchedulerState().SchedulerOn(), cbChecked);
    Pane->cbSchedule->click();
    EXPECT_EQ(SchedulerState().SchedulerOn(), cbUnchecked);
    SchedulerState().SetManualVisible(true);
    Pane->chManual->click();
    EXPECT_TRUE(SchedulerState().Manual());
    SchedulerState().SetSkipNextRun(true);
    EXPECT_TRUE(Profile.SkipNextRunChecked); // the push stores the profile setting
    EXPECT_FALSE(SchedulerState().Updating());
}

TEST_F(PaneTest, TranslationNeedsExactlyTenColumns)
{
    MakePane();
    EXPECT_NO_THROW(Pane->TranslateColumns());
    // A model one column short stands in for a list that no longer matches the ten column names.
    // The pane must report this with an exception instead of giving names to the wrong columns.
    QStandardItemModel nine(0, 9);
    Pane->Tree()->setModel(&nine);
    try {
        Pane->TranslateColumns();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Scheduler list column name read error.");
    }
    // The pane outlives the local model, so its tree gets its own model back before that one is
    // destroyed.
    Pane->Tree()->setModel(Pane->Model);
}

// Editing needs exactly one selected event, while deleting also works for several events and for a
// group row alone. A group row cannot be started.
TEST_F(PaneTest, SelectionFeedbackAndTheMenuOfAGroupRow)
{
    TSchedule* a = Named("a", "G");
    TSchedule* b = Named("b");
    MakePane();
    EXPECT_FALSE(Pane->btsedit->isEnabled());
    Select({b});
    EXPECT_TRUE(Pane->btsedit->isEnabled());
    EXPECT_TRUE(Pane->btsstart->isEnabled());
    EXPECT_TRUE(Pane->Duplicate1->isEnabled());
    Select({a, b});
    EXPECT_FALSE(Pane->btsedit->isEnabled());
    EXPECT_TRUE(Pane->btsdel->isEnabled());
    Select({}, {"G"});
    EXPECT_FALSE(Pane->btsstart->isEnabled());
    EXPECT_TRUE(Pane->btsdel->isEnabled());
    EXPECT_EQ(Pane->ContextMenuFor(GroupRow("G")), Pane->pmSdlistGroup);
    EXPECT_EQ(Pane->ContextMenuFor(RowOf(b)), Pane->PopupMenu2);
    // An invalid index stands for the empty area below the rows, which shares its menu with the
    // event rows.
    EXPECT_EQ(Pane->ContextMenuFor({}), Pane->PopupMenu2);
}

// ---------------------------------------------------------------------------
// Commands

TEST_F(PaneTest, AddWithoutADefaultFileGivesAnEventOfTodayWithAnEmptyAction)
{
    Profile.AutoSavePrf = true;
    MakePane();
    // This value and the "?" below cannot come from the editor in this test, so the later checks
    // also prove that the dialog handler ran.
    TDateTime shownTime = -1;
    QString shownFile = "?";
    // The handler takes the place of the user: it receives the dialog, calls FormShow by hand,
    // fills in the fields, presses a button through its method and returns the result that the
    // pane then acts on.
    OnDialog = [&](QDialog* ADialog) {
        auto* f = qobject_cast<TEventFrm*>(ADialog);
        f->FormShow();
        EXPECT_TRUE(f->Button6->isHidden()); // no "Delete Event" for a new event
        shownTime = f->EditItem->Time;
        shownFile = f->_file->currentText();
        f->_file->setEditText("/music/jingle.mp3");
        f->Button1Click();
        return f->result();
    };
    // The argument chooses the command: 1 adds a new event, 3 duplicates the selected one and 0
    // edits it. All three go through the same editor.
    Pane->btsaddClick(1);
    EXPECT_EQ(shownTime, At(2026, 12, 14));
    EXPECT_EQ(shownFile, "");
    ASSERT_EQ(SchedulerEvents().Count(), 1);
    TSchedule* e = SchedulerEvents()[0];
    EXPECT_EQ(e->FileName, "/music/jingle.mp3");
    EXPECT_TRUE(e->StartFlag);
    EXPECT_EQ(e->StartTime, Clock);
    EXPECT_EQ(e->IntTimeToStart, 2147483647.0);
    // One accepted dialog gives one save, because AutoSavePrf is on.
    EXPECT_EQ(Host.Saves, 1);
    EXPECT_EQ(TreeNames().size(), 1);
}

TEST_F(PaneTest, AddReadsTheDefaultEventAndReportsADamagedOne)
{
    MakePane();
    QDir().mkpath(Data + "Presets");
    {
        // The file object lives in its own block, and UpdateFile writes it to disk before the pane
        // reads the defaults.
        TMemIniFile ini(GetDefaultEventFileName(), TMemIniFile::ieUtf8);
        ini.WriteString("DefaultEvent", "TaskName", "From default");
        ini.WriteString("DefaultEvent", "FileName", "/old.mp3");
        ini.WriteInteger("DefaultEvent", "MuteLev", 33);
        ini.UpdateFile();
    }
    TSchedule seen;
    OnDialog = [&](QDialog* ADialog) {
        auto* f = qobject_cast<TEventFrm*>(ADialog);
        // Copied while the dialog is still open, because the checks run after btsaddClick has
        // returned and must not touch the editor's own item.
        f->EditItem->CloneTo(seen);
        return int(QDialog::Rejected);
    };
    Pane->btsaddClick(1);
    EXPECT_EQ(seen.TaskName, "From default");
    EXPECT_EQ(seen.MuteLev, 33);
    // The default file names "/old.mp3", but a new event must not begin with an action taken from
    // the defaults; its name and music level do come from there.
    EXPECT_EQ(seen.FileName, "");
    EXPECT_EQ(SchedulerEvents().Count(), 0); // cancelled: nothing added
    // A default file that cannot be read: the message, and the editor still opens.
    QFile::remove(GetDefaultEventFileName());
    // A folder where the file should be makes the read fail for any user, even one whom file
    // permissions would not stop. The file has to be removed first, or the folder could not be
    // made.
    QDir().mkpath(GetDefaultEventFileName());
    Dialogs.clear();
    Pane->btsaddClick(1);
    EXPECT_EQ(Dialogs, QStringList{"EventFrm"});
    ASSERT_FALSE(Boxes.isEmpty());
    EXPECT_TRUE(Boxes.last().startsWith("Error: Error loading default option set for event: "))
        << Boxes.last().toStdString();
}

TEST_F(PaneTest, DuplicateOfAnEventThatRanTodayIsNotMarkedStarted)
{
    TSchedule* ran = Named("ran");
    ran->MuteLev = 12;
    // These run-time marks belong to the event that ran. Copied along, they would make the
    // duplicate look as if it had already been started today.
    ran->StartFlag = true;
    ran->StartTime = At(2026, 12, 14, 9);
    ran->WasStartedLast = true;
    ran->Cooldown = 0.5;
    ran->StartedByDtmf = true;
    MakePane();
    Select({ran});
    TSchedule seen;
    OnDialog = [&](QDialog* ADialog) {
        auto* f = qobject_cast<TEventFrm*>(ADialog);
        // Read before FormShow, so the values are those the pane gave the editor and not something
        // the form changed.
        seen.StartFlag = f->EditItem->StartFlag;
        seen.StartTime = f->EditItem->StartTime;
        seen.WasStartedLast = f->EditItem->WasStartedLast;
        seen.Cooldown = f->EditItem->Cooldown;
        seen.StartedByDtmf = f->EditItem->StartedByDtmf;
        seen.MuteLev = f->EditItem->MuteLev;
        f->FormShow();
        f->Button1Click();
        return f->result();
    };
    Pane->btsaddClick(3);
    EXPECT_FALSE(seen.StartFlag);
    EXPECT_EQ(seen.StartTime, 0);
    EXPECT_FALSE(seen.WasStartedLast);
    EXPECT_EQ(seen.Cooldown, 0);
    EXPECT_FALSE(seen.StartedByDtmf);
    EXPECT_EQ(seen.MuteLev, 12);
    ASSERT_EQ(SchedulerEvents().Count(), 2);
    // The duplicate needs an Id of its own, while its name and its settings, such as the music
    // level, are those of the original.
    EXPECT_NE(SchedulerEvents()[1]->Id, ran->Id);
    EXPECT_EQ(SchedulerEvents()[1]->TaskName, "ran");
}

TEST_F(PaneTest, CancelAfterDeleteEventDeletesOtherwiseNothingChanges)
{
    TSchedule* a = Named("a");
    Named("b");
    MakePane();
    Select({a});
    OnDialog = [&](QDialog* ADialog) {
        auto* f = qobject_cast<TEventFrm*>(ADialog);
        f->FormShow();
        // The editor works on EditItem, so the new text is gone after a rejected dialog and the
        // list still holds "a".
        f->edTaskName->setText("changed");
        f->reject();
        return f->result();
    };
    Pane->btsaddClick(0);
    EXPECT_EQ(ListNames(), (QStringList{"a", "b"}));
    Select({a});
    OnDialog = [&](QDialog* ADialog) {
        auto* f = qobject_cast<TEventFrm*>(ADialog);
        f->FormShow();
        EXPECT_FALSE(f->Button6->isHidden());
        // No second step follows in the handler: this button alone must end the editor in a way
        // that makes the pane remove the event from both list and tree.
        f->Button6Click();
        return f->result();
    };
    Pane->btsaddClick(0);
    EXPECT_EQ(ListNames(), QStringList{"b"});
    EXPECT_EQ(TreeNames(), QStringList{"b"});
}

TEST_F(PaneTest, DeleteAsksWithTheShortenedNameAndDeletesTheSelection)
{
    Player->DeleteEventShowName = true;
    Profile.AutoSavePrf = true;
    // Twenty-five letters, A to Y. The question shows the first twenty, up to T, followed by three
    // dots.
    TSchedule* a = Named("ABCDEFGHIJKLMNOPQRSTUVWXY");
    TSchedule* b = Named("b", "G");
    Named("c");
    MakePane();
    Select({a});
    Pane->btsdelClick();
    EXPECT_EQ(Boxes.last(), "Delete event(s): Are you sure? (Event: ABCDEFGHIJKLMNOPQRST...)");
    EXPECT_EQ(ListNames(), (QStringList{"b", "c"}));
    // The event and its own group row are selected together, so b is reached in two ways. It must
    // be deleted once: a second attempt would end in an error box, and the last box is still the
    // question, now without a name.
    Select({b}, {"G"});
    Pane->btsdelClick();
    EXPECT_EQ(Boxes.last(), "Delete event(s): Are you sure?");
    EXPECT_EQ(ListNames(), QStringList{"c"});
    EXPECT_EQ(TreeNames(), QStringList{"c"});
    EXPECT_EQ(Host.Saves, 2);
}

TEST_F(PaneTest, DeleteGoesOnPastAnEventThatIsGoneAndRebuilds)
{
    Profile.AutoSavePrf = true;
    TSchedule* a = Named("a");
    TSchedule* b = Named("b");
    Named("c");
    MakePane();
    Select({a, b});
    // The first selected event leaves the list behind the pane's back (a command did it);
    // the pane's tree still shows it until the rebuild.
    auto gone = SchedulerEvents().Extract(0);
    Pane->btsdelClick();
    EXPECT_EQ(ListNames(), QStringList{"c"});
    EXPECT_EQ(TreeNames(), QStringList{"c"});
    EXPECT_EQ(Host.Saves, 1);
    // The missing event is reported, but the loop goes on to b, and the save and the rebuild still
    // happen once.
    EXPECT_EQ(Boxes.last(), "Error: Deleting non existing scheduled event.");
}

TEST_F(PaneTest, RenameGroupIsExactAndAnEmptyNameUngroups)
{
    Named("x", "A");
    Named("y", "a");
    Named("z", "A");
    MakePane();
    EXPECT_EQ(TreeNames(), (QStringList{"[A]", "x", "y", "z"})); // one group row for both spellings
    Select({}, {"A"});
    QString shownText;
    // Takes the place of the input box: AText comes in with the present group name and goes out as
    // the answer, and true stands for OK. An empty answer takes the events out of the group.
    SchedulerUi().InputQuery = [&](const QString& ACaption, const QString& APrompt, QString& AText) {
        EXPECT_EQ(ACaption, "Group");
        EXPECT_EQ(APrompt, "New group name:");
        shownText = AText;
        AText.clear();
        return true;
    };
    Pane->Renamegroup1Click();
    EXPECT_EQ(shownText, "A");
    EXPECT_EQ(SchedulerEvents()[0]->GroupName, "");
    // The tree puts "A" and "a" under one row without regard to case, but the rename compares
    // exactly, so y keeps its group.
    EXPECT_EQ(SchedulerEvents()[1]->GroupName, "a");
    EXPECT_EQ(SchedulerEvents()[2]->GroupName, "");
}

TEST_F(PaneTest, EnableAndDisableAGroupOrTheSelectedEvents)
{
    TSchedule* x = Named("x", "G");
    TSchedule* y = Named("y", "G");
    TSchedule* z = Named("z");
    MakePane();
    Select({}, {"G"});
    // Neither x nor y is selected; the selected group row stands for its members, and z outside it
    // stays enabled.
    Pane->EnableGroupClick(false);
    EXPECT_FALSE(x->EnabledEvent);
    EXPECT_FALSE(y->EnabledEvent);
    EXPECT_TRUE(z->EnabledEvent);
    Select({x, z});
    Pane->EnableEventsClick(true);
    // Here the selection itself counts: x is switched on, while y, in the same group but not
    // selected, stays off.
    EXPECT_TRUE(x->EnabledEvent);
    EXPECT_FALSE(y->EnabledEvent);
    Pane->EnableEventsClick(false);
    EXPECT_FALSE(z->EnabledEvent);
}

TEST_F(PaneTest, DragPlacesEventsBeforeTheTargetAndADropOnAGroupKeepsTheOrder)
{
    struct TCase
    {
        const char* Name;
        QStringList Events; // name or name:group, in list order
        QStringList Dragged;
        QString Target;
        QStringList Order;
        QString Group;
    };
    // Dropped on an event, the dragged ones land right before it, in reversed order, and take over
    // its group: T1 and T2 dropped on N2 give N1, T2, T1, N2, all in News. Dropped on a group row,
    // an event changes its group and keeps its place in the list.
    const TCase cases[] = {
        {"two top-level events onto an event of News, from above",
         {"T1", "T2", "N1:News", "N2:News"},
         {"T1", "T2"},
         "N2",
         {"N1", "T2", "T1", "N2"},
         "News"},
        {"from below", {"N1:News", "N2:News", "T1", "T2"}, {"T1", "T2"}, "N1", {"T2", "T1", "N1", "N2"}, "News"},
        {"onto a top-level event", {"A", "B", "C"}, {"C"}, "A", {"C", "A", "B"}, ""},
        {"onto the group row", {"T1", "N1:News", "T2"}, {"T2"}, "[News]", {"T1", "N1", "T2"}, "News"},
    };
    for (const TCase& c : cases) {
        ClearEvents(false);
        // The pane of the previous case goes away before the new events are added, so MakePane
        // builds its tree from this case alone.
        Pane.reset();
        QHash<QString, TSchedule*> byName;
        for (const QString& spec : c.Events)
            byName[spec.section(':', 0, 0)] = Named(spec.section(':', 0, 0), spec.section(':', 1));
        MakePane();
        QList<TSchedule*> dragged;
        for (const QString& n : c.Dragged)
            dragged << byName[n];
        Select(dragged);
        // A target in square brackets names a group row, and the brackets are cut off for the
        // lookup; any other target is an event.
        const QModelIndex target =
            c.Target.startsWith('[') ? GroupRow(c.Target.mid(1, c.Target.size() - 2)) : RowOf(byName[c.Target]);
        Pane->DropOn(target);
        QApplication::processEvents(); // the posted rebuild
        EXPECT_EQ(ListNames(), c.Order) << c.Name;
        for (TSchedule* e : dragged)
            EXPECT_EQ(e->GroupName, c.Group) << c.Name;
    }
}

TEST_F(PaneTest, RunNowHandsTheHostTheEventIndexAndARefusedRightChangesNothing)
{
    Named("a");
    TSchedule* b = Named("b");
    TSchedule* g = Named("g", "G");
    MakePane();
    Select({b});
    Pane->RunNowClick();
    // The host gets the position in the list, 1 for the second event, not an Id.
    EXPECT_EQ(Host.RunNow, QList<int32_t>{1});
    Select({}, {"G"});
    Pane->RunNowClick();
    // A group row alone starts nothing, so the record still holds the single run from before.
    EXPECT_EQ(Host.RunNow, QList<int32_t>{1});

    LogInWithoutRights();
    Boxes.clear();
    Select({b});
    Pane->RunNowClick();
    Pane->btsdelClick();
    Pane->btsaddClick(1);
    Select({g});
    // Without the right the drop must leave both the order and the group of g alone, which is why
    // g starts out in a group and the target has none.
    Pane->DropOn(RowOf(b));
    QApplication::processEvents();
    EXPECT_EQ(Host.RunNow, QList<int32_t>{1});
    EXPECT_EQ(ListNames(), (QStringList{"a", "b", "g"}));
    EXPECT_EQ(g->GroupName, "G");
    EXPECT_TRUE(Dialogs.isEmpty());
    EXPECT_EQ(Boxes.size(), 3) << Boxes.join('\n').toStdString(); // the drop asks silently
}

TEST_F(PaneTest, AddMessagePerformsAddAndTheEditorTakesThePendingText)
{
    MakePane();
    SetPendingEventFileName("next");
    QString shown;
    OnDialog = [&](QDialog* ADialog) {
        auto* f = qobject_cast<TEventFrm*>(ADialog);
        f->FormShow();
        shown = f->_file->currentText();
        return int(QDialog::Rejected);
    };
    // The message is only queued here. The add command, and with it the dialog handler, runs
    // inside processEvents on the next line.
    PostMessage(Pane->Handle(), WM_APP + 1);
    QApplication::processEvents();
    EXPECT_EQ(shown, "next");
    // The text is used once. Left in place, it would turn up again in the next event that someone
    // adds.
    EXPECT_TRUE(PendingEventFileName().isEmpty());
}

TEST_F(PaneTest, FileCommandsLoadImportSaveAndClear)
{
    Named("a");
    Named("b", "G");
    MakePane();
    // One name has the extension and the other has not: the pane adds ".sdl" to "sel", as the
    // check after the second save shows.
    const QString all = Data + "all.sdl", sel = Data + "sel";
    SchedulerUi().SaveFile = [&](QWidget*, const QString& AFolder, const QString& AFilter, const QString& ADefExt) {
        EXPECT_EQ(AFolder, Pane->ScheduleFolder);
        EXPECT_EQ(AFilter, "Schedule (*.sdl)|*.sdl");
        EXPECT_EQ(ADefExt, "sdl");
        return all;
    };
    Pane->Save1Click();
    SchedulerUi().SaveFile = [&](QWidget*, const QString&, const QString&, const QString&) { return sel; };
    // The event and its group are both selected, but b goes into the file once; the import at the
    // end would otherwise add it twice.
    Select({SchedulerEvents()[1]}, {"G"});
    Pane->Saveselected1Click();
    EXPECT_TRUE(QFile::exists(sel + ".sdl"));
    Pane->Clear1Click();
    EXPECT_EQ(Boxes.last(), "Clear list: Are you sure?");
    EXPECT_EQ(SchedulerEvents().Count(), 0);
    SchedulerUi().OpenFiles = [&](QWidget*, const QString&, const QString&, bool) { return QStringList{all}; };
    Pane->Load1Click();
    EXPECT_EQ(ListNames(), (QStringList{"a", "b"}));
    SchedulerUi().OpenFiles = [&](QWidget*, const QString&, const QString&, bool) { return QStringList{sel + ".sdl"}; };
    Pane->Import1Click();
    // Import adds to the list that is there, so b now stands in it twice.
    EXPECT_EQ(ListNames(), (QStringList{"a", "b", "b"}));
}

TEST_F(PaneTest, ColumnChooserOkAppliesCancelChangesNothing)
{
    MakePane();
    QHeaderView* h = Pane->Tree()->header();
    OnDialog = [&](QDialog* ADialog) {
        auto* f = static_cast<TSchedulerColumnsFrm*>(ADialog);
        EXPECT_EQ(f->CL->count(), 10);
        EXPECT_EQ(f->CL->item(scWeekDays)->text(), "Week days");
        // The chooser lists the columns by their own numbers, so the column constants also serve
        // as row numbers in it.
        f->CL->item(scWeekDays)->setCheckState(Qt::Unchecked);
        f->CL->item(scRunIn)->setCheckState(Qt::Unchecked);
        SaveScreen(f, "scheduler_columns");
        // Two boxes were unticked before this, so the loop below shows that cancelling throws the
        // changes away.
        f->reject();
        return f->result();
    };
    Pane->Columns2Click();
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(h->isSectionHidden(i)) << i;
    OnDialog = [&](QDialog* ADialog) {
        auto* f = static_cast<TSchedulerColumnsFrm*>(ADialog);
        f->CL->item(scWeekDays)->setCheckState(Qt::Unchecked);
        f->CL->item(scRunIn)->setCheckState(Qt::Unchecked);
        f->Button1Click();
        return f->result();
    };
    Pane->Columns2Click();
    EXPECT_TRUE(h->isSectionHidden(scWeekDays));
    EXPECT_TRUE(h->isSectionHidden(scRunIn));
    EXPECT_FALSE(h->isSectionHidden(scTime));
    // The first visible column (Time, display position 1) now carries the tree.
    EXPECT_EQ(Pane->Tree()->treePosition(), scTime);
}

TEST_F(PaneTest, BottomBarButtonsShareTheWidth)
{
    MakePane();
    Pane->resize(200, 300);
    Pane->show();
    // The pane is shown and the events are handled first, because the bar has its real width only
    // after the layout has run.
    QApplication::processEvents();
    Pane->LayoutBottomBar();
    // A button gets a quarter of the bar less 12, but at most 75. For a bar 200 wide at scale 1
    // that is 188 / 4 = 47, and the fourth button starts at 5 + 3 * (47 + 5) = 161.
    const int w = std::min(ScaleForPPI(75), (Pane->pnSchedulerBottom->width() - ScaleForPPI(12)) / 4);
    EXPECT_EQ(Pane->btsadd->width(), w);
    EXPECT_EQ(Pane->bts_listedit->x(), ScaleForPPI(5) + 3 * (w + ScaleForPPI(5)));
    Pane->hide();
}

// Makes a picture for the eye and checks nothing itself. The events bring together the ways a row
// can look: in a coloured group, flashing, with its own background, disabled, and with a date in
// place of week days.
TEST_F(PaneTest, Screen)
{
    Profile.AllowScheduleSort = true;
    TSchedule* a = Named("Morning show", "Morning [#Red]", "/music/morning.m3u8");
    a->Time = At(2026, 12, 14, 6), a->TimeToStart = "19:30:00";
    TSchedule* b = Named("Top of the hour", "Morning [#Red]", "next");
    b->bRepeat = true, b->Time = At(2026, 12, 14, 7), b->TimeToStart = "00:00:09", b->Flashing = true;
    TSchedule* c = Named("Jingle", {}, "/music/jingle.mp3");
    c->Above = true, c->MuteLev = 40, c->BackColor = 0xE0FFE0, c->Imm = true, c->Time = At(2026, 12, 14, 12);
    TSchedule* d = Named("Weekend", "News [##FF0000]", "/music/a.mp3\r\nsaytime=/voice");
    d->Days.SetText("1000001"), d->EnabledEvent = false;
    TSchedule* f = Named("New year", {}, "stop");
    f->UseDate = true, f->UseDaysOfWeek = false, f->Time = At(2026, 12, 31, 23, 59, 50);
    MakePane();
    Pane->Init();
    // Set after Init, so that this is the context the picture is drawn with.
    Pane->Model->Context = TestContext();
    SetSchedulerFlashColor(0x0000FF);
    SchedulerState().SetSchedulerOn(cbChecked);
    Pane->Filter1Click(true);
    Select({c});
    Pane->resize(1000, 300);
    SaveScreen(Pane.get(), "scheduler_pane");
    SetSchedulerFlashColor(clWindow);
}

} // namespace

namespace {

TEST_F(PaneTest, ServicesOfTheItemEditorsOpenTheEditorAndTheWizard)
{
    InstallSchedulerServices();
    QString shown;
    // One handler serves both dialogs of this test, and the cast tells the wizard from the event
    // editor.
    OnDialog = [&](QDialog* ADialog) {
        if (auto* w = qobject_cast<TScheduleWizFrm*>(ADialog)) {
            EXPECT_FALSE(w->RadioButton9->isEnabled());
            w->RadioButton5->setChecked(true);
            // The first step leaves the page with the chosen action and the second finishes the
            // wizard, whose answer is then the command "stop".
            w->NextClick();
            w->NextClick(); // "Stop playback"
            return w->result();
        }
        auto* f = qobject_cast<TEventFrm*>(ADialog);
        f->FormShow();
        shown = f->_file->currentText();
        f->Button1Click();
        return f->result();
    };
    SchedulerServices()->AddEventWithCommand("next"); // no pane yet: nothing
    EXPECT_TRUE(Dialogs.isEmpty());
    MakePane();
    SchedulerServices()->AddEventWithCommand("next");
    EXPECT_EQ(shown, "next");
    ASSERT_EQ(SchedulerEvents().Count(), 1);
    EXPECT_EQ(SchedulerEvents()[0]->FileName, "next");
    QString res;
    // The answer comes back through res, and true means that the wizard was finished and not
    // cancelled.
    EXPECT_TRUE(ShowScheduleWizard(res));
    EXPECT_EQ(res, "stop");
    UninstallSchedulerServices();
}

} // namespace

namespace {

TEST_F(PaneTest, EditWritesOnOkOnlyIntoAnEventStillInTheList)
{
    TSchedule* a = Named("a");
    a->StartFlag = true;
    a->WasStartedLast = true;
    MakePane();
    Select({a});
    OnDialog = [&](QDialog* ADialog) {
        auto* f = qobject_cast<TEventFrm*>(ADialog);
        f->FormShow();
        f->edTaskName->setText("edited");
        f->Button1Click();
        return f->result();
    };
    Pane->btsaddClick(0);
    EXPECT_EQ(a->TaskName, "edited");
    EXPECT_FALSE(a->StartFlag);     // cleared by the save
    EXPECT_TRUE(a->WasStartedLast); // run-time: left alone
    EXPECT_EQ(SchedulerEvents().Count(), 1);

    // A command takes the event out of the list while the dialog is open.
    Select({a});
    std::unique_ptr<TSchedule> gone;
    OnDialog = [&](QDialog* ADialog) {
        auto* f = qobject_cast<TEventFrm*>(ADialog);
        f->FormShow();
        f->edTaskName->setText("too late");
        // The views let go of their nodes before the event leaves the list, so no tree row is left
        // pointing at it.
        ClearSchedulerViews();
        // Held outside the handler, so the event is still alive when the pane handles OK, and its
        // name can be checked afterwards.
        gone = SchedulerEvents().Extract(0);
        f->Button1Click();
        return f->result();
    };
    Pane->btsaddClick(0);
    ASSERT_TRUE(gone);
    // OK was pressed, but the event was no longer in the list, so "too late" is not written and
    // the event does not come back into the list.
    EXPECT_EQ(gone->TaskName, "edited");
    EXPECT_EQ(SchedulerEvents().Count(), 0);
}

} // namespace

namespace {

TEST_F(PaneTest, RowHeightIsSharedByEveryPaneAndDayBoxesFollowTheWeekStart)
{
    Named("a");
    MakePane();
    TFakePaneHost otherHost;
    TSchedulerFr other(&otherHost);
    other.resize(600, 300);
    // The height is static: set once through the class, it must reach the pane that exists already
    // and the second one as well.
    TSchedulerFr::SetItemHeight(31);
    EXPECT_EQ(TSchedulerFr::ItemHeight(), 31);
    for (TSchedulerFr* p : {Pane.get(), &other}) {
        p->show();
        QApplication::processEvents();
        EXPECT_EQ(p->Tree()->visualRect(p->Model->index(0, 0)).height(), 31);
        p->hide();
    }
    // Put back to 0, since a static value would stay set for the tests that run later.
    TSchedulerFr::SetItemHeight(0);

    // Has to be set before the filter bar is shown, because showing the bar is the step that puts
    // the day boxes in order here.
    Pane->Model->Context.MondayFirst = true;
    Pane->Filter1Click(true);
    auto* layout = static_cast<QHBoxLayout*>(Pane->Panel26->layout());
    QStringList order;
    // Layout entries without a widget, such as spacing, give null and are left out of the order.
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* w = layout->itemAt(i)->widget())
            order << w->objectName();
    // The number in a box's name is its day, with Sunday as 0. A week that starts on Monday
    // therefore moves cb_0 behind cb_6, while the names and numbers stay as they are.
    EXPECT_EQ(order,
              (QStringList{"cb_all", "cb_1", "cb_2", "cb_3", "cb_4", "cb_5", "cb_6", "cb_0", "chFilterEnabled"}));
}

} // namespace
