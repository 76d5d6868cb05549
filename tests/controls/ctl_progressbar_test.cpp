#include "controls/qvprogressbar.h"
#include "ctl_events.h"
#include "support/test_util.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace CtlTest;

namespace {

// A bar on a clock the test moves; ticks are driven by hand.
struct TimedBar
{
    TimedBar()
    {
        Bar.Clock = [this] { return Now; };
        Bar.OnPosChange = [this](TQVProgressBar*) { ++Changes; };
    }
    // Moves the clock in 50 ms ticks, as the timer would, until the run ends or the time is up.
    void Run(int64_t AMs)
    {
        for (int64_t t = 0; t < AMs; t += 50) {
            Now += 50;
            Bar.Tick();
        }
    }
    // Ticks until the run ends; the clock's time at the end.
    int64_t RunToEnd()
    {
        for (int i = 0; i < 100000 && Bar.Running(); ++i) {
            Now += 50;
            Bar.Tick();
        }
        return Now;
    }
    TQVProgressBar Bar;
    int64_t Now = 1000;
    int Changes = 0;
};

} // namespace

TEST(QVProgressBar, PosAndMaxLimits)
{
    TimedBar t;
    TQVProgressBar& b = t.Bar;
    EXPECT_EQ(b.Max(), 1); // 0 at creation, taken as 1
    b.SetMax(100);
    b.SetPos(150);
    EXPECT_EQ(b.Pos(), 100);
    EXPECT_EQ(t.Changes, 1);
    b.SetPos(100);
    EXPECT_EQ(t.Changes, 1); // the same value twice fires once
    b.SetPos(-5);
    EXPECT_EQ(b.Pos(), -5); // no lower limit
    EXPECT_EQ(t.Changes, 2);
    b.SetMax(0);
    EXPECT_EQ(b.Max(), 1);
}

TEST(QVProgressBar, TimedRunsAndPauses)
{
    {
        TimedBar t; // a plain run ends at Max
        t.Bar.SetMax(1000);
        t.Bar.GotoMax();
        EXPECT_TRUE(t.Bar.Running());
        t.Run(500);
        EXPECT_EQ(t.Bar.Pos(), 500);
        EXPECT_EQ(t.RunToEnd(), 1000 + 1000);
        EXPECT_EQ(t.Bar.Pos(), 1000);
    }
    {
        TimedBar t; // a 2000 ms pause ends the run 2000 ms later
        t.Bar.SetMax(1000);
        t.Bar.GotoMax();
        t.Run(300);
        t.Bar.Pause();
        t.Run(2000);
        EXPECT_EQ(t.Bar.Pos(), 300); // ticks do nothing while paused
        t.Bar.Unpause();
        EXPECT_EQ(t.RunToEnd(), 1000 + 1000 + 2000);
    }
    {
        TimedBar t; // two pauses in a row: only the time since the second counts
        t.Bar.SetMax(1000);
        t.Bar.GotoMax();
        t.Bar.Pause();
        t.Now += 700;
        t.Bar.Pause();
        t.Now += 300;
        t.Bar.Unpause();
        EXPECT_EQ(t.RunToEnd(), 1000 + 1000 + 300); // 300 of the 1000 paused ms are made up
    }
    {
        TimedBar t; // Unpause without Pause changes nothing
        t.Bar.SetMax(1000);
        t.Bar.GotoMax();
        t.Run(200);
        t.Bar.Unpause();
        EXPECT_EQ(t.RunToEnd(), 1000 + 1000);
    }
    {
        TimedBar t; // GotoMax during a run starts again from 0, pauses forgotten
        t.Bar.SetMax(1000);
        t.Bar.GotoMax();
        t.Run(600);
        t.Bar.Pause();
        t.Bar.GotoMax();
        t.Run(50);
        EXPECT_EQ(t.Bar.Pos(), 50);
        EXPECT_EQ(t.RunToEnd(), 1600 + 1000);
    }
    {
        TimedBar t; // a Max of 0 (stored as 1) ends a running run
        t.Bar.SetMax(1000);
        t.Bar.GotoMax();
        t.Run(100);
        t.Bar.SetMax(0);
        EXPECT_FALSE(t.Bar.Running());
        const int64_t pos = t.Bar.Pos();
        t.Bar.Tick();
        EXPECT_EQ(t.Bar.Pos(), pos);
    }
}

TEST(QVProgressBar, RealTimerAdvancesTheRun)
{
    TQVProgressBar b;
    int64_t now = 0;
    b.Clock = [&] { return now; };
    b.SetMax(100);
    b.GotoMax();
    now = 100; // the first tick the event loop delivers ends the run
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return !b.Running(); }));
    EXPECT_EQ(b.Pos(), 100);
}

TEST(QVProgressBar, PaintLeavesTheLastColumnAndRowAndNoNegativeFill)
{
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, Qt::magenta);
    parent.setPalette(pal);
    parent.resize(101, 11);
    auto* b = new TQVProgressBar(&parent);
    b->setGeometry(0, 0, 101, 11);
    b->SetFrameSize(1);
    b->SetMax(100);
    b->SetPos(50);
    QImage img = parent.grab().toImage();
    EXPECT_EQ(img.pixelColor(100, 5), QColor(Qt::magenta)); // the last column is the parent's
    EXPECT_EQ(img.pixelColor(50, 10), QColor(Qt::magenta)); // and the last row
    EXPECT_EQ(img.pixelColor(0, 5), QColor(Qt::black));     // the frame
    EXPECT_EQ(img.pixelColor(20, 5), QColor(0, 128, 0));    // the fill: a = 49
    EXPECT_EQ(img.pixelColor(70, 5), QColor(Qt::white));

    b->SetPos(-5); // a negative length: only the back, never a mirrored fill
    img = parent.grab().toImage();
    for (int x = 1; x < 98; ++x)
        ASSERT_EQ(img.pixelColor(x, 5), QColor(Qt::white)) << x;
}

TEST(ControlsRender, ProgressBar)
{
    QWidget w;
    w.setAutoFillBackground(true);
    w.resize(240, 90);
    int y = 8;
    for (int pos : {0, 50, 100}) {
        auto* b = new TQVProgressBar(&w);
        b->setGeometry(10, y, 220, 20);
        b->SetFrameSize(1);
        b->SetMax(100);
        b->SetPos(pos);
        y += 26;
    }
    EXPECT_TRUE(w.grab().save(ScreensDir() + "/controls_progressbar.png"));
}
