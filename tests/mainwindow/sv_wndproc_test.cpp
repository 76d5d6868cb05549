/*
 * Drives the hidden helper window with messages and checks what comes out: log lines, the history
 * file, and the calls and slider moves that reach a fake target. A posted message is handled only
 * when the event loop runs, so those tests pump until the result shows; a sent one is handled
 * before SendMessage returns and is checked at once. The fixture puts the settings, the log and
 * the report window in place before each test and takes them away after it.
 */
#include "mainwindow/sv_wndproc.h"

#include "audio/audio_playback.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "platform/wnd/wnd.h"
#include "playout/sv_playedhistory.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <thread>

namespace {

// Stands in for the main window with a real slider and its update thread, so ducking takes real
// time. The slider's callback copies each position into Attenuation, which is what MicAttenuation
// answers. Slider is declared before Thread because the thread is built with its address and must
// be destroyed first.
class TFakeHelperTarget : public ISVWndProcTarget
{
public:
    TFakeHelperTarget() : Thread(TVolumeSliderArr{&Slider})
    {
        Slider.SetUpdateThread(&Thread);
        Slider.OnSliderUpdate = [this](TVolumeSlider* ASender) { Attenuation = ASender->Position(); };
    }
    ~TFakeHelperTarget() override
    {
        // The thread stops before the slider drops its pointer to it, so no update runs during the
        // change.
        Thread.Stop();
        Slider.SetUpdateThread(nullptr);
    }
    bool MicButtonDown() override { return MicDown; }
    TVolumeSlider* MicSlider() override { return &Slider; }
    double MicAttenuation() override { return Attenuation; }
    TPlaybackState MainPlaybackState() override { return State; }
    void DoStartPlayback(int32_t AIndex, int32_t AFadeMs) override
    {
        Calls << QStringLiteral("DoStartPlayback %1 %2").arg(AIndex).arg(AFadeMs);
    }
    void EnableEncoderSetTitleTimer() override { Calls << QStringLiteral("EnableEncoderSetTitleTimer"); }

    TVolumeSlider Slider;
    TSliderUpdateThread Thread;
    double Attenuation = 0;
    bool MicDown = false;
    TPlaybackState State = psNone;
    QStringList Calls;
};

// Target is declared before Helper, so it outlives the window that holds its address. Helper
// exists before SetUp runs, which lets SetUp pass on its handle.
class SVWndProcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        SetDataFolder(Tmp.path() + QStringLiteral("/"));
        Player = new TPlayerIni;
        SetPlayerIni(Player);
        System = new TSystemIni;
        SetSystemIni(System);
        CreateMainLog();
        // The flag lives outside the fixture and a connection uses it up, so each test sets it
        // anew.
        SetStartPlaybackOnNextConnect(true);
        SetReportWindow(Helper.Wnd());
    }
    void TearDown() override
    {
        // Reports lose their window before the log they end up in is freed.
        SetReportWindow(0);
        FreeMainLog();
        ClearPlayedHistory();
        SetSystemIni(nullptr);
        SetPlayerIni(nullptr);
    }
    QStringList Log() const
    {
        QStringList lines;
        for (const TMainLogEntry& entry : MainLog()->List())
            lines << entry.Kind + QStringLiteral(": ") + entry.Event;
        return lines;
    }

    QTemporaryDir Tmp;
    TPlayerIni* Player = nullptr;
    TSystemIni* System = nullptr;
    TFakeHelperTarget Target;
    TSVWndProc Helper{&Target};
};

} // namespace

TEST_F(SVWndProcTest, HandleIsPublishedWhileTheWindowLives)
{
    HWND wnd = 0;
    {
        TSVWndProc helper;
        wnd = helper.Wnd();
        ASSERT_NE(wnd, 0u);
        EXPECT_EQ(SVWndHandle(), wnd);
        EXPECT_TRUE(IsWindow(wnd));
        EXPECT_EQ(SendMessage(wnd, WM_APP + 0x3FF, 1, 2), 0); // not one of its messages
    }
    // The handle reads 0 although the fixture's own Helper is still alive.
    EXPECT_EQ(SVWndHandle(), 0u);
    EXPECT_FALSE(PostMessage(wnd, WM_SV_SAVEHISTORY));
}

// Log lines from a worker thread reach the program log on the main thread, with the kind of their level.
TEST_F(SVWndProcTest, LogLinesFromAWorkerReachTheLog)
{
    std::thread worker([] {
        // The line break is dropped and the space kept, giving "Disk full" on one line.
        ReportPlayback(QStringLiteral("Disk\r\n full"), 0);
        ReportPlayback(QStringLiteral("Track started"), 1);
        ReportPlayback(QStringLiteral("Settings saved"), 2);
        ReportPlayback(QStringLiteral("Plain line"), 3);
        ReportPlayback(QStringLiteral("Never shown"), 4);
        ReportPlayback(QStringLiteral("Last"), 2);
    });
    worker.join();
    // Six lines are sent and five expected, as level 4 is dropped. The extra 50 ms gives a wrongly
    // kept sixth line time to appear.
    ASSERT_TRUE(TestUtil::PumpUntil([this] { return Log().size() >= 5; }));
    TestUtil::Pump(50);
    EXPECT_EQ(Log(), QStringList({"error: Disk full", "playback: Track started", "system: Settings saved",
                                  ": Plain line", "system: Last"}));
}

TEST_F(SVWndProcTest, SaveHistoryWritesTheHistoryFile)
{
    TPlayedTrack track;
    track.Title = QStringLiteral("Song");
    track.TS = 46000;
    AddPlayedTrack(track);
    // Without this check a file already there would end the wait below at once and prove nothing.
    ASSERT_FALSE(QFile::exists(GetPlayedHistoryFileName()));
    std::thread worker([this] { PostMessage(Helper.Wnd(), WM_SV_SAVEHISTORY); });
    worker.join();
    EXPECT_TRUE(TestUtil::PumpUntil([] { return QFile::exists(GetPlayedHistoryFileName()); }));
}

TEST_F(SVWndProcTest, MicDuckingActsOnlyWhileTheMicButtonIsDown)
{
    System->MicMusicVol = -15;
    System->MicMusicFadeOut = 0; // at once
    System->MicMusicFade = 300;

    PostMessage(Helper.Wnd(), WM_SV_MICDUCKING, 1);
    // Nothing is expected to happen, so there is no condition to wait for, only a fixed time in
    // which a wrong move would show.
    TestUtil::Pump(200);
    EXPECT_EQ(Target.Attenuation, 0);
    EXPECT_FALSE(Target.Slider.Active());

    Target.MicDown = true;
    PostMessage(Helper.Wnd(), WM_SV_MICDUCKING, 1);
    EXPECT_TRUE(TestUtil::PumpUntil([this] { return Target.Attenuation == -15; }));

    // Any other value releases, over MicMusicFade.
    PostMessage(Helper.Wnd(), WM_SV_MICDUCKING, 0);
    // A value strictly between -15 and 0 proves that the music fades back and does not jump.
    EXPECT_TRUE(TestUtil::PumpUntil([this] { return Target.Attenuation > -15 && Target.Attenuation < 0; }));
    EXPECT_TRUE(TestUtil::PumpUntil([this] { return Target.Attenuation == 0; }));
}

TEST_F(SVWndProcTest, FirstConnectionStartsPlaybackOnce)
{
    Player->StartPlaybackOnConnect = true;
    // The first parameter counts outputs from 0 and the log counts from 1, so 0 is logged as
    // output 1.
    PostMessage(Helper.Wnd(), WM_SV_ENCODERCONNECTED, 0, 0);
    PostMessage(Helper.Wnd(), WM_SV_ENCODERCONNECTED, 1, 0); // a second connection does not start again
    TestUtil::PumpUntil([this] { return Log().size() >= 2; });
    EXPECT_EQ(Log(), QStringList({"broadcast: Connected to server! (output 1) ",
                                  "broadcast: Connected to server! (output 2) "}));
    // Both connections enable the title timer, but only the first finds the flag set and starts
    // playback.
    EXPECT_EQ(Target.Calls,
              QStringList({"EnableEncoderSetTitleTimer", "DoStartPlayback 0 0", "EnableEncoderSetTitleTimer"}));
    EXPECT_FALSE(StartPlaybackOnNextConnect());

    // A paused player is left alone, and the chance is used up.
    Target.Calls.clear();
    SetStartPlaybackOnNextConnect(true);
    Target.State = psPause;
    SendMessage(Helper.Wnd(), WM_SV_ENCODERCONNECTED, 0, 0);
    EXPECT_EQ(Target.Calls, QStringList({"EnableEncoderSetTitleTimer"}));
    EXPECT_FALSE(StartPlaybackOnNextConnect());

    // Ended counts as stopped.
    Target.Calls.clear();
    Target.State = psEnd;
    // The paused connection above cleared the flag, so it must be set again for psEnd to be what
    // decides.
    SetStartPlaybackOnNextConnect(true);
    SendMessage(Helper.Wnd(), WM_SV_ENCODERCONNECTED, 0, 0);
    EXPECT_EQ(Target.Calls, QStringList({"EnableEncoderSetTitleTimer", "DoStartPlayback 0 0"}));
}
