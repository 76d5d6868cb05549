// The meter thread's spectrum hand-over reaching the in-house now-playing bar, and
// the level hand-over reaching the level meter, through their display adapters.
#include "audio/sv_visdisplay_controls.h"
#include "audio/thrd_vis.h"
#include "support/test_util.h"

#include <QWindow>

#include <gtest/gtest.h>

TEST(VisDisplayControls, SpectrumAndLevelsReachTheControls)
{
    TNowPlayingBar bar;
    bar.resize(400, 40);
    bar.SetVisMode(visSpectrum);
    bar.show();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return bar.windowHandle() && bar.windowHandle()->isExposed(); }));
    bar.repaint();
    TNowPlayingBarPicture picture(&bar);
    const int rebuilds = bar.RebuildCount();
    const float data[4] = {0.01f, -0.02f, 9.0f, 0.0f};
    TVisTimer::DeliverSpectrum(data, 4, &picture, nullptr);
    EXPECT_EQ(bar.RebuildCount(), rebuilds + 1) << "marked stale and repainted at once";
    EXPECT_EQ(bar.FFT, (std::vector<float>{0.01f, 0.02f, 5.0f, 0.0f}));
    EXPECT_EQ(bar.FFTPeaks[0], int(39 * 0.01f * 20));
    EXPECT_EQ(bar.FFTPeaks[2], 38) << "capped at H - 2";

    TQVLevelGraph2 meter;
    TLevelGraphMeter sink(&meter);
    sink.SetLevels(0.25f, 1.5f);
    EXPECT_EQ(meter.LevelL(), 0.25f);
    EXPECT_EQ(meter.LevelR(), 1.5f);
}
