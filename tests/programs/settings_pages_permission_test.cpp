// The broadcast, metadata, DTMF, remote control, scheduler and relay pages are reached from
// the main window only by a user with the settings right.
#include "mainwindow/mainwin_fixture.h"
#include "mainwindow/plmain_timers.h"

#include "foundation/password_hash.h"
#include "foundation/uac.h"
#include "settings_dialogs/fr_settings_broadcast.h"
#include "settings_dialogs/fr_settings_dtmf_remote_scheduler_relay.h"
#include "settings_dialogs/frm_settings.h"

#include <QApplication>
#include <QTimer>

namespace {

class SettingsPagePermissions : public MainWindowFixture
{
protected:
    void TearDown() override
    {
        UninstallSettingsDialogsServices();
        FinalizeUserModule();
        MainWindowFixture::TearDown();
    }
    void AddUser(const QString& AName, TUACUser::TUACPerms APerms)
    {
        TUACUser* u = UAC::Users()->Add();
        u->Username = AName;
        u->SetPassword("pw");
        u->Permissions = APerms;
    }
    // Opens the settings from the main window on node ANode; what the dialog showed, or
    // "none" when no dialog came.
    QString Reach(int ANode)
    {
        QString seen = "none";
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = dynamic_cast<TfrmSettings*>(QApplication::activeModalWidget());
            if (!d)
                return;
            ISettingsPage* p = d->Page(d->CurrentPageIndex(), d->CurrentSubPage());
            seen = QString("%1/%2 %3").arg(d->CurrentPageIndex()).arg(d->CurrentSubPage()).arg(p ? p->HelpTopic(0) : "-");
            d->reject();
        });
        poll.start();
        Form->OpenSettingsWindow(ANode);
        return seen;
    }
};

} // namespace

TEST_F(SettingsPagePermissions, OnlyTheSettingsRightReachesThePages)
{
    Start();
    Form->Timers().maintimer->stop();
    InstallSettingsDialogsServices();
    SetPasswordHashIterations(1000);
    InitUserModule();
    UAC::ReadUsers();
    AddUser("Ops", TUACUser::ucSettings);
    AddUser("Guest", TUACUser::ucPlayback | TUACUser::ucScheduler);
    const std::pair<int, QString> pages[] = {{9, "7/0 broadcast.htm"},          {10, "7/1 metadata.htm"},
                                             {14, "11/-1 dtmf.htm"},            {15, "12/-1 remote_control_api.htm"},
                                             {16, "13/-1 schedule_settings.htm"}, {17, "14/-1 relay.htm"}};
    ASSERT_TRUE(UAC::Login("Ops", "pw"));
    for (const auto& [node, seen] : pages)
        EXPECT_EQ(Reach(node), seen) << node;
    ASSERT_TRUE(UAC::Login("Guest", "pw"));
    const int boxes = Boxes.size();
    for (const auto& [node, seen] : pages)
        EXPECT_EQ(Reach(node), "none") << node;
    EXPECT_EQ(Boxes.size(), boxes + 6); // each refusal is shown
}
