// The two microphone buttons and their push-to-talk surfaces, with and without the centre
// level panel, on the shown window.
#include "mainwin_fixture.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_viewmenus.h"
#include "mainwindow/plmain_transport.h"

#include "controls/qvbutton.h"

#include <QLabel>
#include <QMouseEvent>

namespace {

// Puts the real main window on screen and checks which microphone button and push-to-talk surface
// it offers, and what using them does to the microphone. A test calls Show first, because the form
// exists only after Start, then writes the input and the push-to-talk setting straight into the
// settings objects and has the form refresh its display. One test walks a table of setting
// combinations; the other replaces the start and stop callbacks with recorders and operates the
// buttons.
class MicPanel : public MainWindowFixture
{
protected:
    void Show()
    {
        Start();
        // Both timers stop before the window is shown, so their jobs cannot change the buttons
        // while the tests pump events.
        Form->Timers().maintimer->stop();
        Form->Timers().ScheduleEventFlash->stop();
        Form->resize(1300, 760);
        Form->show();
        TestUtil::Pump(50);
    }
    static void SetMicInput(bool AConfigured)
    {
        TSystemIni* sys = SystemIni();
        // GetItem(0) needs an entry, so an empty input list gets one first. Method -1 stands for
        // no input: the table rows that use it expect all four widgets hidden.
        if (sys->GetInputs()->Count() == 0)
            sys->GetInputs()->Add();
        sys->GetInputs()->GetItem(0)->Method = AConfigured ? 0 : -1;
    }
    // isVisibleTo also looks at the parents between the widget and the form, so a button that is
    // not hidden itself still counts as hidden while its panel is.
    bool Shown(QWidget* AWidget) const { return AWidget->isVisibleTo(Form.get()); }
    static void Mouse(QWidget* AWidget, QEvent::Type AType)
    {
        const QPointF at(4, 4);
        // The last button argument is the state after the event, as Qt defines it: left held on a
        // press, none on a release. sendEvent delivers at once, so a check can follow directly.
        QMouseEvent e(AType, at, AWidget->mapToGlobal(at), Qt::LeftButton,
                      AType == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(AWidget, &e);
    }
};

TEST_F(MicPanel, ButtonsAndPushToTalkFollowTheInputTheSettingAndTheCentrePanel)
{
    Show();
    // The rows run in order on one form, so each also tests the change from the row before it.
    // With input, push to talk and centre all true, only MicBtn2 and lbPTT2 may show.
    const struct
    {
        bool Configured, Ptt, Centre;
        bool Mic1, Mic2, Ptt1, Ptt2;
    } table[] = {
        {false, false, false, false, false, false, false},
        {true, false, false, true, false, false, false}, // the centre button waits in its hidden panel
        {true, true, false, true, false, true, false},
        {true, true, true, false, true, false, true}, // the centre panel takes the microphone over
        {true, false, true, false, true, false, false},
        {false, true, true, false, false, false, false},
        {true, true, false, true, false, true, false}, // and gives it back
    };
    for (const auto& c : table) {
        SetMicInput(c.Configured);
        MainProfile()->MicPushToTalk = c.Ptt;
        Form->ClickCenterPanel(c.Centre);
        Form->UpdateMicButtonDisplay();
        const QString at = QString("input %1, push to talk %2, centre %3").arg(c.Configured).arg(c.Ptt).arg(c.Centre);
        EXPECT_EQ(Shown(Form->Transport().MicBtn), c.Mic1) << at.toStdString();
        EXPECT_EQ(Shown(Form->Transport().MicBtn2), c.Mic2) << at.toStdString();
        EXPECT_EQ(Shown(Form->Transport().lbPTT1), c.Ptt1) << at.toStdString();
        EXPECT_EQ(Shown(Form->Transport().lbPTT2), c.Ptt2) << at.toStdString();
    }
}

TEST_F(MicPanel, TheCentreButtonSwitchesTheMicrophoneAndShowsItRed)
{
    Show();
    SetMicInput(true);
    MainProfile()->MicPushToTalk = false;
    QStringList mic;
    // Returning true reports that the microphone opened, which lets the button stay down.
    Form->Transport().OnMicStart = [&] {
        mic << "on";
        return true;
    };
    Form->Transport().OnMicStop = [&] { mic << "off"; };
    // The control panel's button first.
    Form->UpdateMicButtonDisplay();
    Form->Transport().MicBtn->Click();
    ASSERT_TRUE(Form->Transport().MicBtn->Down());
    TestUtil::Pump(50);
    SaveScreen(*Form, "main_window_mic_on");
    Form->Transport().MicBtn->Click();
    // Drops the entries made by the control panel's button, so the list checked below holds only
    // what the centre button causes.
    mic.clear();

    Form->ClickCenterPanel(true);
    ASSERT_TRUE(Shown(Form->Transport().MicBtn2));
    EXPECT_EQ(Form->Transport().MicBtn2->StateColor(), QColor(0xF7, 0xF7, 0xF7));

    Form->Transport().MicBtn2->Click();
    // One click on the centre button must put both buttons down, since they stand for the same
    // microphone.
    EXPECT_TRUE(Form->Transport().MicBtn->Down());
    EXPECT_TRUE(Form->Transport().MicBtn2->Down());
    EXPECT_EQ(Form->Transport().MicBtn2->StateColor(), QColor(0xFF, 0x35, 0x35)) << "on air: red";
    TestUtil::Pump(50);
    SaveScreen(*Form, "main_window_center_level_mic");
    Form->Transport().MicBtn2->Click();
    EXPECT_FALSE(Form->Transport().MicBtn->Down());
    EXPECT_EQ(mic, (QStringList{"on", "off"}));

    // Push to talk on the centre button: the press opens, the release closes, the panel's
    // resize keeps the surface over its button.
    MainProfile()->MicPushToTalk = true;
    Form->UpdateMicButtonDisplay();
    ASSERT_TRUE(Shown(Form->Transport().lbPTT2));
    // The extra 20 pixels force a resize. geometry() is relative to the surface's parent and
    // rect() starts at 0,0, so the two are equal only when the surface covers the whole button;
    // the wait gives the event loop time to lay it out.
    Form->ViewMenus().pnlCenterLevel->setFixedWidth(Form->ViewMenus().pnlCenterLevel->width() + 20);
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return Form->Transport().lbPTT2->geometry() == Form->Transport().MicBtn2->rect(); }));
    Mouse(Form->Transport().lbPTT2, QEvent::MouseButtonPress);
    EXPECT_TRUE(Form->Transport().MicBtn2->Down());
    Mouse(Form->Transport().lbPTT2, QEvent::MouseButtonRelease);
    EXPECT_FALSE(Form->Transport().MicBtn2->Down());
    // The first pair comes from the two clicks, the second from the press and the release.
    EXPECT_EQ(mic, (QStringList{"on", "off", "on", "off"}));
}

} // namespace
