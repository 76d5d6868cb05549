#pragma once

// The fixture of a suite of journeys that follow each other on one station: made for the
// suite with a folder of music in its home, ended with it, on a desktop of AWidth x AHeight
// (a suite whose size differs from the desktop this process started first is skipped:
// CTest runs each suite in a process of its own).
#include "journey_station.h"

#include <gtest/gtest.h>

namespace Journey {

template <int ATracks, int ASeconds, int AWidth = 1920, int AHeight = 1080>
class TStationSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TDesktop::Get(QSize(AWidth, AHeight));
        Station = new TStation;
        Music = MakeMusicFolder(Station->Home() + QStringLiteral("/Music"), ATracks, ASeconds);
    }
    static void TearDownTestSuite()
    {
        delete Station;
        Station = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(Desk().Ok()) << Desk().Error().toStdString();
        if (Desk().ScreenSize() != QSize(AWidth, AHeight))
            GTEST_SKIP() << "this suite's desktop is " << AWidth << "x" << AHeight << ": run it alone";
        ASSERT_TRUE(Station->Ok()) << "the build's installation could not be copied";
        ASSERT_FALSE(Music.isEmpty());
    }

    static TDesktop& Desk() { return TDesktop::Get(); }
    static TElement Main() { return OpenMain(*Station); }

    static inline TStation* Station = nullptr;
    static inline QString Music;
};

} // namespace Journey
