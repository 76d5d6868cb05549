// Screen-reader mode: buttons without a caption read their hint, on every page however
// late it is made, and the microphone's DSP window opens plug-ins in their text form.
#include "settings_fixture.h"

#include "settings_dialogs/frm_micdsp.h"

#include "audio/frm_dspmanager.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTabBar>

namespace {

using ScreenReader = SettingsFixture;

// Buttons of AOwner that a screen reader would read as nothing (the scroll arrows of the
// hidden tab bars are no controls of ours).
QStringList Unreadable(const QWidget* AOwner)
{
    QStringList r;
    for (const QAbstractButton* b : AOwner->findChildren<QAbstractButton*>())
        if (b->text().trimmed().isEmpty() && !qobject_cast<const QTabBar*>(b->parent()))
            r << b->objectName() + " (" + b->metaObject()->className() + ")";
    return r;
}

// A page with a hinted button without caption, in the unused slot of the FX page.
class THintPage : public QWidget, public ISettingsPage
{
public:
    THintPage(TfrmSettings*, QWidget* AParent) : QWidget(AParent), Button(new QPushButton(this))
    {
        Button->setObjectName("btnHinted");
        Button->setToolTip("Add a track");
    }
    QWidget* Widget() override { return this; }
    void LoadPage() override {}
    void StorePage() override {}
    QString HelpTopic(int) const override { return "fx.htm"; }
    QPushButton* Button;
};
ISettingsPage* MakeHintPage(TfrmSettings* ADialog, QWidget* AParent)
{
    return new THintPage(ADialog, AParent);
}

} // namespace

TEST_F(ScreenReader, ButtonsWithoutCaptionReadTheirHintOnEveryPage)
{
    {
        const TPageFactoryScope hints(3, -1, &MakeHintPage);
        struct TCase
        {
            bool Mode;
            bool MadeBeforeShow;
            const char* Caption;
        };
        for (const TCase c : {TCase{true, false, "Add a track"}, {true, true, "Add a track"}, {false, false, ""}}) {
            SystemIni()->ScreenReaderMode = c.Mode;
            Dialog.reset(CreateSettingsDialog(nullptr));
            if (c.MadeBeforeShow)
                Dialog->Page(3);
            Dialog->FormShow();
            auto* page = static_cast<THintPage*>(Dialog->Page(3)); // else made after show
            EXPECT_EQ(page->Button->text(), c.Caption) << c.Mode << c.MadeBeforeShow;
        }
    }

    // Every button of every page has something to read in the mode.
    SystemIni()->ScreenReaderMode = true;
    Open(0);
    Dialog->MakeAllPages();
    EXPECT_EQ(Unreadable(Dialog.get()), QStringList());
}

TEST_F(ScreenReader, MicDSPWindowUsesTheTextFormOnlyWithBothSwitches)
{
    struct TCase
    {
        bool Mode, TextUI, Expected;
    };
    for (const TCase c : {TCase{false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}}) {
        SystemIni()->ScreenReaderMode = c.Mode;
        SystemIni()->ScreenReaderVSTTextUI = c.TextUI;
        SettingsDialogHooks().ExecDialog = [](QDialog*) { return int(QDialog::Accepted); };
        ShowMicDSPDialog();
        EXPECT_EQ(MicDSPForm()->DSPManager->VSTUseTextUI, c.Expected) << c.Mode << c.TextUI;
        EXPECT_EQ(Unreadable(MicDSPForm()), QStringList());
    }
    FreeMicDSPForm();
}
