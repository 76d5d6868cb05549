// The settings pages of recording, view, style, silence detector, video and controls are
// opened through the main window only by a user with the settings right.
#include "mainwin_fixture.h"
#include "mainwindow/plmain_timers.h"

#include "foundation/sv_services.h"
#include "foundation/uac.h"

namespace {

class TRecordingDialog : public TSettingsDialogsServices
{
public:
    TSettingsDialogResult ShowSettingsDialog(int32_t ACatIdx, QWidget*) override
    {
        Opened << ACatIdx;
        return {};
    }
    QList<int> Opened;
};

class SettingsPagesRight : public MainWindowFixture
{
protected:
    void TearDown() override
    {
        InstallServices<TSettingsDialogsServices>(nullptr);
        UAC::Users()->Clear();
        MainWindowFixture::TearDown();
    }
};

} // namespace

TEST_F(SettingsPagesRight, OnlyWithTheSettingsRight)
{
    Start();
    Form->Timers().maintimer->stop();
    Form->Timers().ScheduleEventFlash->stop();
    TRecordingDialog dialog;
    InstallServices<TSettingsDialogsServices>(&dialog);
    const QList<int> nodes{5, 6, 7, 8, 12, 13}; // recording, view, style, silence detector, video, controls
    for (bool right : {true, false}) {
        UAC::Users()->Clear();
        TUACUser* joe = UAC::Users()->Add();
        joe->Username = "Joe";
        joe->Permissions = TUACUser::DefaultPermissions();
        joe->SetPerm(ucSettings, right);
        ASSERT_TRUE(UAC::Login("Joe", ""));
        dialog.Opened.clear();
        Boxes.clear();
        for (int node : nodes)
            Form->OpenSettingsWindow(node);
        EXPECT_EQ(dialog.Opened, right ? nodes : QList<int>{}) << right;
        EXPECT_EQ(Boxes.size(), right ? 0 : nodes.size()) << "each refusal is shown";
    }
}
