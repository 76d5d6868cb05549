// The watchdog with its real periods, heard by a listener of a real icecast2: how long a hang
// and a crash keep the station off the air, and what plays when it is back.
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "program_e2e_fixture.h"
#include "support/test_icecast.h"
#include "support/test_streamlistener.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {

class WatchdogOnAir : public CoreE2E
{
protected:
    void SetUp() override
    {
        CoreE2E::SetUp();
        // Tracks long enough to play through both faults; the first resumes.
        QByteArray m3u = "#EXTM3U\n";
        for (int i = 1; i <= 3; ++i)
            m3u += ProgramRun::MakeTone(Tmp.path(), 10 + i, "mp3", 90).toUtf8() + "\n";
        TestUtil::WriteFile(Prog + "Profile/Default_0.m3u", m3u);
        Ice = std::make_unique<TTestIcecast>(Tmp.path() + "/ice");
        ASSERT_TRUE(Ice->StartServer());
        Port = Ice->Port();
        SetDataFolder(Prog);
        TPlayerIni ini;
        ini.Read();
        ini.bEnableBroadcast = true;
        ini.ReconnectImmediatelyFirstTime = true;
        TBroadcastOutput* o = ini.GetBOutputs()->Add();
        o->bEnabled = true;
        o->sServer = QStringLiteral("127.0.0.1:%1/live.mp3").arg(Ice->Port());
        o->sPassword = "srcpw";
        o->iBitrate = 128;
        o->iSampleRate = 44100;
        o->iChannels = 2;
        o->ReconnectMS = 1000;
        ini.Save();
    }
    void TearDown() override
    {
        CoreE2E::TearDown();
        Ice.reset();
    }
    static std::unique_ptr<TTestStreamListener> Listen()
    {
        TTestStreamListener::TOptions o;
        o.Request = "GET /live.mp3 HTTP/1.0\r\nHost: localhost\r\nUser-Agent: selvantro-test\r\n\r\n";
        return std::make_unique<TTestStreamListener>(Port, o);
    }
    static bool Hears(const TTestStreamListener& AListener)
    {
        return AListener.Head().startsWith("HTTP/1.0 200") && AListener.Body().size() >= 4096;
    }
    // From a fault at AFault: the server ends the listener that heard the station when it
    // drops the old source; new listeners (so that no burst of the old source counts) until
    // one hears the station again. The milliseconds from AFault to then; -1 when never.
    static qint64 MsToSoundAgain(std::unique_ptr<TTestStreamListener>& AEar, const QElapsedTimer& AFault)
    {
        const auto sleep = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
        const auto late = [&] { return AFault.elapsed() > 150000; };
        while (!AEar->Ended() && !late())
            sleep();
        while (!late()) {
            AEar = Listen();
            while (!AEar->Ended() && !Hears(*AEar) && !late())
                sleep();
            if (Hears(*AEar))
                return AFault.elapsed();
            sleep();
        }
        return -1;
    }

    std::unique_ptr<TTestIcecast> Ice;
    static inline int Port = 0;
};

} // namespace

TEST_F(WatchdogOnAir, AHangAndACrashCostThePollPeriodsAndAStart)
{
    // The product's periods: a ping every 1.5 s, 21 misses, 20 s of grace after a restart.
    const pid_t pid = Start({}, "");
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return AllDone(); }, kStartMs));
    std::unique_ptr<TTestStreamListener> ear;
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            if (!ear || ear->Ended())
                ear = Listen();
            return Hears(*ear);
        },
        30000))
        << Ice->ErrorLog().toStdString();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !ResumeFile().isEmpty(); }));
    std::this_thread::sleep_for(std::chrono::seconds(3));

    // A hang: 21 pings at 1.5 s (31.5 s), then a start.
    QElapsedTimer fault;
    ::kill(pid, SIGSTOP);
    fault.start();
    const QString playing = ResumeFile();
    const qint64 hang = MsToSoundAgain(ear, fault);
    const pid_t now = WaitForRestart(pid);
    std::printf("[ on air ] hang to sound again: %.1f s (the periods: 31.5 s)\n", hang / 1000.0);
    RecordProperty("HangToSoundMs", int(hang));
    ASSERT_GT(hang, 0) << Ice->ErrorLog().toStdString();
    EXPECT_GE(hang, 30000); // not before the 21st miss
    EXPECT_LT(hang, 31500 + TestUtil::Scaled(12000)); // the periods, then a start
    // The same track goes on, not the playlist's first.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return QFileInfo(Prog + "Profile/resumeplayback.ini").exists(); }));
    EXPECT_EQ(ResumeFile(), playing);

    // A crash inside the grace after that restart: restarted at the next poll.
    fault.restart();
    ::kill(now, SIGKILL);
    const qint64 crash = MsToSoundAgain(ear, fault);
    std::printf("[ on air ] crash to sound again: %.1f s (the next poll: 1.5 s)\n", crash / 1000.0);
    RecordProperty("CrashToSoundMs", int(crash));
    ASSERT_GT(crash, 0) << Ice->ErrorLog().toStdString();
    EXPECT_LT(crash, 1500 + TestUtil::Scaled(12000)); // the next poll, then a start
    EXPECT_NE(WaitForRestart(now), 0);
}
