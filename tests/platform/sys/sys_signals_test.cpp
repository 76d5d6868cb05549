// Quit signals end the event loop cleanly, also one sent while the program was starting.
#include "platform/sys/sys_signals.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTimer>
#include <csignal>

TEST(QuitSignals, ASignalSentWhileHeldEndsTheLoopOnceInstalled)
{
    HoldQuitSignals();
    ASSERT_EQ(raise(SIGTERM), 0); // held: without the hold this would end the test process
    InstallQuitSignals();
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    // Installed: a later signal quits again.
    QTimer::singleShot(0, [] { raise(SIGINT); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}
