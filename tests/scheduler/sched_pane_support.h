/*
 * Gives tests a fixture that drives a real scheduler pane and records its effects on the outside
 * in plain members. A test adds events, calls MakePane, selects rows or triggers actions, then
 * checks Host, Boxes and Dialogs, or compares the tree's order with the event list's. MakePane has
 * to run before the selection and row helpers, which use Pane unchecked. SetUp installs global
 * hooks that write into the fixture, and TearDown removes them again.
 */
#pragma once

// Surroundings of the scheduler pane and dialog tests: a fake host, a text context
// with fixed formats and a fixed today, the modal-dialog runner and standard dialogs
// answered by the test, the message boxes recorded, and screens saved.

#include "foundation/password_hash.h"
#include "foundation/uac.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/frm_itemeditors.h"
#include "scheduler/fr_scheduler.h"
#include "scheduler/sv_scheduler_ui.h"
#include "scheduler/sv_scheduler_views.h"
#include "scheduler_test_support.h"
#include "support/test_util.h"

#include "controls/qvvirtualtrees.h"

#include <QApplication>
#include <QDir>
#include <QItemSelectionModel>

#include <functional>
#include <memory>

class TFakePaneHost : public ISchedulerPaneHost
{
public:
    // Keeps the indexes in call order and starts nothing, so a test can check both which events
    // were requested and how often.
    void RunNowEvent(int32_t AIdx) override { RunNow << AIdx; }
    void SaveProfile() override { ++Saves; }
    QWidget* DialogParent() override { return nullptr; }
    void UpdateTimeLabels() override { ++TimeLabels; }
    QList<int32_t> RunNow;
    int Saves = 0;
    int TimeLabels = 0;
};

// Formats of an English locale, the week from Sunday, today Monday 2026-12-14.
inline TSchedulerTextContext TestContext(bool AMondayFirst = false)
{
    TSchedulerTextContext c;
    c.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    c.LongTimeFormat = QStringLiteral("h:mm:ss AP");
    c.DayLetters = QStringLiteral("SMTWTFS");
    c.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    c.MondayFirst = AMondayFirst;
    c.Clock24h = false;
    // Matches the date given to Clock in PaneTest::SetUp; change the two together, or displayed
    // dates and scheduling disagree about today.
    c.Today = [] { return EncodeDate(2026, 12, 14); };
    return c;
}

using TestUtil::SaveScreen;

class PaneTest : public SchedulerTest
{
protected:
    void SetUp() override
    {
        SchedulerTest::SetUp();
        Clock = At(2026, 12, 14, 10, 30);
        SetMessageBoxLogHook([this](const QString& AText, const QString& ACaption, int) {
            Boxes << ACaption + QStringLiteral(": ") + AText;
        });
        // The dialog's name is logged before the decision, so unanswered dialogs show up in
        // Dialogs too. With OnDialog unset the dialog counts as cancelled; calling the empty
        // std::function would throw.
        SetEditorDialogRunner([this](QDialog* ADialog) {
            Dialogs << ADialog->objectName();
            if (!OnDialog)
                return int(QDialog::Rejected);
            return OnDialog(ADialog);
        });
    }
    void TearDown() override
    {
        // The pane goes first, while the hooks are still in place. The hooks must then be cleared
        // because their lambdas capture this fixture, which is about to be destroyed.
        Pane.reset();
        SetEditorDialogRunner({});
        SchedulerUi() = TSchedulerUiHooks();
        SetMessageBoxLogHook({});
        FinalizeUserModule();
        SchedulerTest::TearDown();
    }
    // The fixture keeps ownership: the returned pointer dies at the next MakePane or in TearDown.
    // The context is set before the refresh, so that anything formatted there uses the fixed
    // formats.
    TSchedulerFr* MakePane()
    {
        Pane = std::make_unique<TSchedulerFr>(&Host);
        Pane->Model->Context = TestContext();
        Pane->resize(900, 360);
        UpdateSchedulerFrames(false);
        return Pane.get();
    }
    // Selects the rows of these events (and group rows by name), in tree order.
    void Select(const QList<TSchedule*>& AEvents, const QStringList& AGroups = {})
    {
        QItemSelectionModel* sel = Pane->Tree()->selectionModel();
        sel->clearSelection();
        // Events match by pointer and groups by name, so a task sharing a group's name isn't
        // picked up. An event without a row is skipped silently.
        for (auto* n : Pane->Model->AllNodes())
            if ((n->Event && AEvents.contains(n->Event)) || (!n->Event && AGroups.contains(n->GroupName)))
                sel->select(Pane->Model->IndexOf(n), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QModelIndex RowOf(TSchedule* AEvent) { return Pane->Model->IndexOfEvent(AEvent); }
    QModelIndex GroupRow(const QString& AName)
    {
        for (auto* n : Pane->Model->AllNodes())
            if (!n->Event && n->GroupName == AName)
                return Pane->Model->IndexOf(n);
        // An invalid index means that no group row has this name.
        return {};
    }
    // The rows' names (task names; groups as "[name]") in tree order.
    QStringList TreeNames()
    {
        QStringList out;
        for (auto* n : Pane->Model->AllNodes())
            out << (n->Event ? n->Event->TaskName : QStringLiteral("[") + n->GroupName + QStringLiteral("]"));
        return out;
    }
    QStringList ListNames()
    {
        QStringList out;
        for (int32_t i = 0; i < SchedulerEvents().Count(); ++i)
            out << SchedulerEvents()[i]->TaskName;
        return out;
    }
    // Name and group are assigned after AddEvent, and nothing here refreshes a pane afterwards, so
    // call this before MakePane or refresh explicitly.
    TSchedule* Named(const QString& AName, const QString& AGroup = {},
                     const QString& AFile = QStringLiteral("/m/a.mp3"))
    {
        TSchedule* e = AddEvent(AFile);
        e->TaskName = AName;
        e->GroupName = AGroup;
        return e;
    }
    // A user without any right, logged in.
    void LogInWithoutRights()
    {
        // Set before SetPassword so that hashing stays quick in tests.
        SetPasswordHashIterations(1000);
        InitUserModule();
        UAC::ReadUsers();
        TUACUser* guest = UAC::Users()->Add();
        guest->Username = QStringLiteral("Guest");
        guest->SetPassword(QStringLiteral("pw"));
        guest->Permissions = TUACPerms();
        // On failure ASSERT_TRUE leaves only this function, which must therefore return void; the
        // calling test carries on.
        ASSERT_TRUE(UAC::Login(QStringLiteral("Guest"), QStringLiteral("pw")));
    }

    // Declared before Pane, which holds its address, so it is destroyed after it.
    TFakePaneHost Host;
    std::unique_ptr<TSchedulerFr> Pane;
    QStringList Boxes;
    QStringList Dialogs;
    std::function<int(QDialog*)> OnDialog;
};
