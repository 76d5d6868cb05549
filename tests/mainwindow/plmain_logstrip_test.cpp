// The log and overlay strip under the work zones: the log's own tab, a tab per running
// overlay player, and a close button that stops the player rather than closing its tab.
#include "mainwin_fixture.h"
#include "mainwindow/plmain_timers.h"

#include "controls/qvvirtualtrees.h"
#include "mainwindow/plmain_logstrip.h"
#include "playout/fr_overlay.h"
#include "support/test_util.h"

#include <QAbstractButton>
#include <QStyle>

namespace {

class LogStrip : public MainWindowFixture
{
protected:
    QAbstractButton* CloseButton(int AIndex) const
    {
        TLogTabStrip* strip = Form->LogStrip();
        const auto side =
            QTabBar::ButtonPosition(strip->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, strip));
        return qobject_cast<QAbstractButton*>(strip->tabButton(AIndex, side));
    }
    bool Shown(QWidget* AWidget) const { return AWidget->isVisibleTo(Form.get()); }
};

TEST_F(LogStrip, AnOverlayGetsATabThatItsCloseButtonStopsAndTheLogComesBack)
{
    Start();
    Form->Timers().maintimer->stop();
    Form->resize(1300, 760);
    Form->show();
    TLogTabStrip* strip = Form->LogStrip();
    ASSERT_EQ(strip->count(), 1);
    EXPECT_EQ(strip->tabText(0), "Log");
    EXPECT_EQ(CloseButton(0), nullptr) << "the log's tab cannot be closed";
    EXPECT_TRUE(Shown(Form->lvReport));
    EXPECT_FALSE(Shown(Form->OverlayPages()));

    const QString jingle = Tmp.path() + "/Station ID.wav";
    QString error;
    ASSERT_TRUE(
        TestUtil::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=660:sample_rate=44100:duration=30", jingle}, &error))
        << error.toStdString();
    TStringArr* jingles = MainProfile()->GetJingles();
    while (jingles->Count() < 10)
        jingles->Add();
    jingles->GetItem(0)->Value = jingle;
    Form->PlayJingle(0);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return strip->count() == 2; }));
    EXPECT_EQ(strip->tabText(1), "Station ID");
    EXPECT_EQ(Form->OverlayCount(), 1);
    // The new overlay shows in place of the log.
    EXPECT_EQ(strip->currentIndex(), 1);
    EXPECT_FALSE(Shown(Form->lvReport));
    EXPECT_TRUE(Shown(Form->OverlayPages()));
    EXPECT_NE(dynamic_cast<TOverlayPlaybackFr*>(Form->OverlayPages()->PageFirstChild(1)), nullptr);
    TestUtil::Pump(100);
    SaveScreen(*Form, "main_window_overlay");

    strip->setCurrentIndex(0);
    EXPECT_TRUE(Shown(Form->lvReport));
    EXPECT_FALSE(Shown(Form->OverlayPages()));
    Form->LogStripCloseTab(0); // never closes anything
    EXPECT_EQ(strip->count(), 2);

    // Closing stops the player; the tab goes when the overlay has ended.
    ASSERT_NE(CloseButton(1), nullptr);
    CloseButton(1)->click();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return strip->count() == 1; }));
    EXPECT_EQ(Form->OverlayCount(), 0);
    EXPECT_EQ(Form->OverlayPages()->PageCount(), 1);
    EXPECT_TRUE(Shown(Form->lvReport));
}

} // namespace
