// Broadcast outputs end to end: a tone pulled in real time on the "No sound" device is the
// broadcast source; outputs cast it to a real icecast2 on loopback, report their connects
// and failures, reconnect, and never hold up the mix.
#include "broadcast/sv_broadcast.h"

#include "broadcast/sv_encoders.h"
#include "broadcast_fixture.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/sv_processflags.h"
#include "platform/net/net_http.h"
#include "platform/sound/snd_encode.h"
#include "platform/sound/sound.h"
#include "platform/wnd/wnd.h"
#include "support/test_icecast.h"
#include "support/test_nosoundpull.h"
#include "support/test_streamlistener.h"
#include "support/test_tone.h"
#include "support/test_util.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using TestUtil::PumpUntil;

namespace {

int ThreadCount()
{
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

class BroadcastTest : public TBroadcastFixture
{
protected:
    void SetUp() override
    {
        Ini.ReconnectImmediatelyFirstTime = true;
        TBroadcastFixture::SetUp();
    }
    bool OnHelperMessage(UINT msg, WPARAM w, LPARAM l) override
    {
        if (msg != WM_SV_ENCODERCONNECTED)
            return false;
        Connected.append({int(w), int(l)});
        return true;
    }
    TBroadcastOutput* Add(const QString& server, int format = 0, const QString& password = "srcpw")
    {
        TBroadcastLock lock;
        auto* o = Ini.BOutputs->Add();
        o->bEnabled = true;
        o->sServer = server;
        o->sPassword = password;
        o->iFormat = format;
        o->iBitrate = 128;
        o->iSampleRate = kRate;
        o->iChannels = 2;
        o->ReconnectMS = 4000;
        o->OverrideInfo = true;
        o->sStreamTitle = "Selvantro Radio";
        o->sStreamGenre = "Tests";
        return o;
    }
    bool Reported(const QString& text)
    {
        std::lock_guard g(Mx);
        return Reports.contains(text);
    }
    int Successes() const
    {
        return int(std::count_if(Connected.begin(), Connected.end(), [](auto c) { return c.second == 0; }));
    }
    bool IsConnected(int index)
    {
        TBroadcastLock lock;
        return Ini.BOutputs->GetItem(index)->ReaderThrd != nullptr;
    }
    void StartIcecast()
    {
        Ice = std::make_unique<TTestIcecast>(Dir.filePath("ice"));
        ASSERT_TRUE(Ice->StartServer());
    }

    QList<std::pair<int, int>> Connected;
    std::unique_ptr<TTestIcecast> Ice;
};

TEST_F(BroadcastTest, AStatisticsOnlyOutputIsMarkedConnectedWithoutNetworkOrThread)
{
    Add("  ");
    int threads = 0;
    for (int round = 0; round < 20; ++round) {
        if (round == 1) { // the library's own threads have started by now, the first set-up thread ended
            TestUtil::Pump(300);
            threads = ThreadCount();
        }
        StartBroadcastOutput(0);
        ASSERT_TRUE(PumpUntil([&] { return IsConnected(0); }));
        TSndChannelInfo info;
        {
            TBroadcastLock lock;
            ASSERT_TRUE(SndChannelGetInfo(Ini.BOutputs->GetItem(0)->MixChan, &info));
            EXPECT_EQ(Ini.BOutputs->GetItem(0)->SplitChan, 0u);
        }
        EXPECT_EQ(info.Freq, 44100);
        EXPECT_EQ(info.Chans, 2);
        StopBroadcastOutput(0);
    }
    TestUtil::Pump(100);
    EXPECT_TRUE(Connected.isEmpty());
    // The set-up threads end by themselves; no feed thread stays behind.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return ThreadCount() <= threads; }, 5000)) << ThreadCount() << " " << threads;
}

TEST_F(BroadcastTest, DisabledOutOfRangeAndMixerChannels)
{
    TBroadcastOutput* off = Add("127.0.0.1:1/x");
    off->bEnabled = false;
    StartBroadcastOutput(0);
    StartBroadcastOutput(7);
    EXPECT_EQ(off->MixChan, 0u);
    EXPECT_EQ(off->hEncoder, 0u);

    const TestUtil::TClosedPort closed; // nobody listens: the connects fail
    const int port = closed.Port();
    for (auto [format, chans] : {std::pair{0, 2}, std::pair{2, 1}}) {
        TBroadcastOutput* o = Add(QString("127.0.0.1:%1/x").arg(port), format);
        o->iChannels = 1;
        // Held from the start on: a refused connect makes the set-up thread free the output's
        // channels and encoder, which it does under this lock, so not before they are read here.
        TBroadcastLock lock;
        StartBroadcastOutput(o->Index());
        TSndChannelInfo info;
        ASSERT_TRUE(SndChannelGetInfo(o->MixChan, &info));
        EXPECT_EQ(info.Chans, chans) << format;
        EXPECT_NE(o->hEncoder, 0u) << format; // the encoder started
    }
}

TEST_F(BroadcastTest, AnOutputOffAirSaysWhetherItConnectsRetriesFailedOrStopped)
{
    const TestUtil::TClosedPort closed;
    const QString refused = QString("127.0.0.1:%1/x.mp3").arg(closed.Port());
    TBroadcastOutput* o = Add(refused);
    o->ReconnectMS = 30000;
    EXPECT_EQ(OutputWaitText(OutputWaitState(*o)), "stopped"); // ticked, never started

    StartBroadcastOutput(o->Index());
    ASSERT_TRUE(PumpUntil([&] { return OutputWaitState(*o).Kind == owRetrying; }, 15000))
        << OutputWaitText(OutputWaitState(*o)).toStdString();
    const TOutputWaitState retry = OutputWaitState(*o);
    EXPECT_GE(retry.RetryInS, 1);
    EXPECT_LE(retry.RetryInS, 30);
    EXPECT_EQ(OutputWaitText(retry), QString("retrying in %1 s: connection refused by %2").arg(retry.RetryInS).arg(refused));
    KillReconnectTimer(o->ID); // nothing retries any more
    EXPECT_EQ(OutputWaitText(OutputWaitState(*o)), "failed: connection refused by " + refused);

    // A server that takes the connection and never answers: connecting until the time-out, and
    // the refusal before is no longer the state.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len), 0);
    {
        TBroadcastLock lock;
        o->sServer = QString("127.0.0.1:%1/x.mp3").arg(ntohs(a.sin_port));
    }
    StartBroadcastOutput(o->Index());
    EXPECT_EQ(OutputWaitText(OutputWaitState(*o)), "connecting");
    StopBroadcastOutput(o->Index());
    ::close(silent);

    // An encoder that cannot start.
    TBroadcastOutput* bad = Add("127.0.0.1:1/x", 9);
    StartBroadcastOutput(bad->Index());
    const TOutputWaitState noEncoder = OutputWaitState(*bad);
    EXPECT_EQ(noEncoder.Kind, owRetrying);
    EXPECT_EQ(noEncoder.Why, "the encoder did not start (error 2)");
}

TEST_F(BroadcastTest, AFailedConnectSaysWhatHappenedAndWhere)
{
    // What the operator reads in the log and the outputs list, not "unable to open the file".
    StartIcecast();
    const TestUtil::TClosedPort closed;
    const QString ice = QString("127.0.0.1:%1").arg(Ice->Port());
    StartBroadcastOutput(Add(ice + "/busy.mp3")->Index()); // the mount's source
    ASSERT_TRUE(PumpUntil([&] { return IsConnected(0); }, 15000));
    const struct
    {
        QString Server;
        TSndCastFailure Kind;
        QString Text;
        bool Frozen; // the server takes the connection and never answers
    } cases[] = {
        {QString("127.0.0.1:%1/x.mp3").arg(closed.Port()), sndCastFailRefused,
         QString("(connection refused by 127.0.0.1:%1/x.mp3)").arg(closed.Port()), false},
        {ice + "/busy.mp3", sndCastFailMountInUse, QString("(mount in use on %1/busy.mp3)").arg(ice), false},
        {ice + "/late.mp3", sndCastFailNoAnswer, QString("(no answer from %1/late.mp3)").arg(ice), true},
    };
    for (const auto& c : cases) {
        Ice->Freeze(c.Frozen);
        TBroadcastOutput* o = Add(c.Server);
        StartBroadcastOutput(o->Index());
        ASSERT_TRUE(PumpUntil([&] { return OutputConnectFailure(o->ID).Kind != sndCastFailNone; }, 15000))
            << c.Server.toStdString();
        const TSndCastFailureInfo f = OutputConnectFailure(o->ID);
        EXPECT_EQ(f.Kind, c.Kind) << f.Detail.toStdString();
        EXPECT_EQ(CastFailureText(f).toStdString(), c.Text.mid(1, c.Text.size() - 2).toStdString());
        EXPECT_TRUE(PumpUntil([&] { return o->ConnectError.endsWith(c.Text); })) << o->ConnectError.toStdString();
        Ice->Freeze(false);
    }
}

TEST_F(BroadcastTest, AnEncoderThatCannotStartIsReportedAndRetried)
{
    TBroadcastOutput* o = Add("127.0.0.1:1/x", 9); // a custom encoder that does not exist
    StartBroadcastOutput(0);
    EXPECT_TRUE(Reported("Cannot start encoder for broadcasting (output 1). Error code: 2"));
    EXPECT_EQ(o->ConnectError, "Cannot start encoder for broadcasting (output 1). Error code: 2");
    EXPECT_NE(o->MixChan, 0u);
    EXPECT_EQ(PendingReconnectDelay(o->ID), 4000);
}

TEST_F(BroadcastTest, Mp3ReachesIcecastAndAWrongPasswordIsReported)
{
    StartIcecast();
    Add(QString("127.0.0.1:%1/radio.mp3").arg(Ice->Port()));
    TBroadcastOutput* bad = Add(QString("127.0.0.1:%1/bad.mp3").arg(Ice->Port()), 0, "wrong");
    StartBroadcastOutput(0);
    StartBroadcastOutput(1);
    // Only the connect is told to the window; the failed output is stopped by broadcast itself.
    ASSERT_TRUE(PumpUntil([&] { return Connected.size() == 1 && OutputConnectFailure(bad->ID).Kind != sndCastFailNone; },
                          15000));
    EXPECT_EQ(Connected.first(), std::pair(0, 0));
    {
        TBroadcastLock lock;
        EXPECT_EQ(bad->MixChan, 0u);
        EXPECT_EQ(bad->hEncoder, 0u);
    }
    const QString error =
        QString("[E2100] Cannot start broadcasting (output 2) Error 2100 (wrong password for 127.0.0.1:%1/bad.mp3)")
            .arg(Ice->Port());
    EXPECT_TRUE(Reported(error));
    EXPECT_EQ(bad->ConnectError, error);
    EXPECT_EQ(OutputConnectFailure(bad->ID).Kind, sndCastFailPassword);
    EXPECT_EQ(OutputConnectFailure(Ini.BOutputs->GetItem(0)->ID).Kind, sndCastFailNone);
    ASSERT_TRUE(PumpUntil([&] { return PendingReconnectDelay(bad->ID) == 4000; }));

    EXPECT_TRUE(IsConnected(0));
    EXPECT_TRUE(TTestIcecast::ListenerHearsTone(Ice->Url("/radio.mp3"), Dir.path()));
    const QByteArray stats = Ice->Stats();
    EXPECT_TRUE(stats.contains("<server_name>Selvantro Radio</server_name>")) << stats.toStdString();
    EXPECT_TRUE(stats.contains("<genre>Tests</genre>"));
}

TEST_F(BroadcastTest, LostServersAndEncodersReconnect)
{
    StartIcecast();
    TBroadcastOutput* o = Add(QString("127.0.0.1:%1/radio.mp3").arg(Ice->Port()));
    o->ReconnectMS = 2500;
    StartBroadcastOutput(0);
    ASSERT_TRUE(PumpUntil([&] { return IsConnected(0) && Successes() == 1; }, 15000));

    // The first loss reconnects after a second.
    Ice->Kill();
    ASSERT_TRUE(PumpUntil([&] { return Reported("Server connection closed (output 1) Restarting..."); }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return PendingReconnectDelay(o->ID) == 1000; }));
    EXPECT_EQ(OutputWaitState(*o).Why, "the server closed the connection");
    ASSERT_TRUE(Ice->StartServer());
    ASSERT_TRUE(PumpUntil([&] { return Successes() >= 2 && IsConnected(0); }, 20000));
    EXPECT_TRUE(TTestIcecast::ListenerHearsTone(Ice->Url("/radio.mp3"), Dir.path()));

    // Lost again within the minute: ReconnectMS.
    {
        std::lock_guard g(Mx);
        Reports.clear();
    }
    Ice->Kill();
    ASSERT_TRUE(PumpUntil([&] { return Reported("Server connection closed (output 1) Restarting..."); }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return PendingReconnectDelay(o->ID) == 2500; }));
    ASSERT_TRUE(Ice->StartServer());
    ASSERT_TRUE(PumpUntil([&] { return Successes() >= 3 && IsConnected(0); }, 20000));

    // The encoder dies.
    pid_t pid;
    {
        TBroadcastLock lock;
        pid = SndEncodeGetProcess(o->hEncoder);
    }
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(PumpUntil(
        [&] { return Reported("Encoder closed (output 1) - possibly unsupported format. Restarting..."); }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return PendingReconnectDelay(o->ID) == 2500; }));
    ASSERT_TRUE(PumpUntil([&] { return Successes() >= 4 && IsConnected(0); }, 20000));
    EXPECT_TRUE(TTestIcecast::ListenerHearsTone(Ice->Url("/radio.mp3"), Dir.path()));
}

TEST_F(BroadcastTest, ReconnectTimersWithoutEntryOrWithBroadcastingOffStartNothing)
{
    TBroadcastOutput* o = Add("");
    Ini.bEnableBroadcast = false;
    SetReconnectTimer(10, o->ID);
    ASSERT_TRUE(PumpUntil([&] { return PendingReconnectDelay(o->ID) == -1; }));
    TestUtil::Pump(50);
    EXPECT_EQ(o->hEncoder, 0u);

    Ini.bEnableBroadcast = true;
    SetReconnectTimer(30, o->ID);
    KillReconnectTimer(o->ID); // "disconnect": its timer is gone, nothing restarts
    TestUtil::Pump(100);
    EXPECT_EQ(o->hEncoder, 0u);

    SetReconnectTimer(10, o->ID);
    ASSERT_TRUE(PumpUntil([&] { return IsConnected(0); }));
}

TEST_F(BroadcastTest, AnOutputDeletedWhileItConnectsIsLeftAlone)
{
    // A server that takes the connection and never answers: the set-up thread waits its time-out.
    SndSetConfig(sndConfigNetTimeout, 1500);
    const int port = TestUtil::FreePort();
    QProcess mute;
    mute.start("/usr/bin/python3",
               {"-c", QString("import socket,time\ns=socket.socket();s.setsockopt(socket.SOL_SOCKET,"
                              "socket.SO_REUSEADDR,1);s.bind(('127.0.0.1',%1));s.listen(5)\n"
                              "c=s.accept()\ntime.sleep(30)")
                          .arg(port)});
    ASSERT_TRUE(mute.waitForStarted());
    ASSERT_TRUE(TestUtil::WaitUntil([&] {
        QProcess p;
        p.start("/usr/bin/python3",
                {"-c", QString("import socket;socket.create_connection(('127.0.0.1',%1),1)").arg(port)});
        p.waitForFinished();
        return p.exitCode() == 0;
    }));
    Add(QString("127.0.0.1:%1/x").arg(port));
    TBroadcastOutput* other = Add("");
    StartBroadcastOutput(0);
    {
        TBroadcastLock lock; // as the remote interface deletes an output
        StopBroadcastOutput(0);
        Ini.BOutputs->Delete(0);
    }
    TestUtil::Pump(2500);
    EXPECT_TRUE(Connected.isEmpty());
    EXPECT_TRUE(other->ConnectError.isEmpty());
    EXPECT_EQ(other->hEncoder, 0u);
    mute.kill();
    mute.waitForFinished();
}

TEST_F(BroadcastTest, AnOutputRestartedWhileItConnectsKeepsItsNewConnection)
{
    StartIcecast();
    // The first start reaches a server that takes the connection and never answers.
    int mutePort = 0;
    const int mute = TestUtil::ListenLoopback(&mutePort);
    ASSERT_GE(mute, 0);
    TBroadcastOutput* o = Add(QString("127.0.0.1:%1/x").arg(mutePort));
    const int idle = ThreadCount();
    StartBroadcastOutput(0);
    pollfd pfd{mute, POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, 10000), 1);
    const int stalled = ::accept(mute, nullptr, nullptr);
    ASSERT_GE(stalled, 0);

    // Restarted on the real server while the first set-up thread still waits.
    {
        TBroadcastLock lock;
        StopBroadcastOutput(0);
        o->sServer = QString("127.0.0.1:%1/radio.mp3").arg(Ice->Port());
        StartBroadcastOutput(0);
    }
    ASSERT_TRUE(PumpUntil([&] { return IsConnected(0) && Successes() == 1; }, 15000));
    TSndHandle live;
    {
        TBroadcastLock lock;
        live = o->hEncoder;
    }
    const int running = ThreadCount();
    ASSERT_GT(running, idle);

    // The first set-up ends now, failing; it must leave the new connection alone.
    ::close(stalled);
    ::close(mute);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return ThreadCount() < running; }, 10000));
    EXPECT_TRUE(TTestIcecast::ListenerHearsTone(Ice->Url("/radio.mp3"), Dir.path()));
    TestUtil::Pump(100);
    {
        TBroadcastLock lock;
        EXPECT_EQ(o->hEncoder, live);
        EXPECT_TRUE(o->ConnectError.isEmpty()) << o->ConnectError.toStdString();
    }
    EXPECT_TRUE(IsConnected(0));
    EXPECT_EQ(Connected, (QList<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(PendingReconnectDelay(o->ID), -1);
}

} // namespace

namespace {

// RMS of 16-bit stereo PCM in windows of AWindowMs.
std::vector<double> Rms(const QByteArray& pcm, int AWindowMs)
{
    const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
    const qsizetype n = pcm.size() / 2, win = kRate * 2 * AWindowMs / 1000;
    std::vector<double> out;
    for (qsizetype at = 0; at + win <= n; at += win) {
        double sum = 0;
        for (qsizetype i = at; i < at + win; i++)
            sum += double(s[i]) * s[i];
        out.push_back(std::sqrt(sum / double(win)) / 32768.0);
    }
    return out;
}

TEST_F(BroadcastTest, TheIntroPlaysFirstAndTheSourceFadesInOverOneSecond)
{
    StartIcecast();
    const QString intro = Dir.filePath("intro.wav");
    QString error;
    ASSERT_TRUE(TestUtil::Ffmpeg(
        {"-f", "lavfi", "-i", "aevalsrc=0.1*sin(2*PI*440*t)|0.1*sin(2*PI*440*t):d=5:s=44100", intro}, &error))
        << error.toStdString();
    Ini.PlayIntro = true;
    Ini.IntroFile = intro;
    // The encoder's input, as it gets it: a custom encoder that keeps a copy.
    const QString input = Dir.filePath("input.raw");
    auto* custom = Ini.CustomEncoders->Add();
    custom->CommandLine = "tee " + input;
    custom->ContentType = "audio/mpeg";
    Add(QString("127.0.0.1:%1/intro").arg(Ice->Port()), 7);
    StartBroadcastOutput(0);
    ASSERT_TRUE(PumpUntil([&] { return Successes() == 1; }, 15000));
    ASSERT_TRUE(PumpUntil([&] { return QFileInfo(input).size() > 8 * kRate * 4; }, 20000));
    StopBroadcastOutput(0);
    const std::vector<double> rms = Rms(TestUtil::ReadFile(input), 100);
    // The intro begins where the encoder's input begins (give or take a block).
    if (qEnvironmentVariableIsSet("INTRO_DEBUG"))
        for (size_t i = 0; i < rms.size(); i++)
            fprintf(stderr, "%zu %.3f\n", i, rms[i]);
    size_t start = 0;
    while (start < rms.size() && rms[start] < 0.05)
        start++;
    ASSERT_LT(start, 3u);
    for (size_t i = 0; i < start + 48; i++)
        ASSERT_LT(rms[i], 0.08) << i << ": nothing of the source before the intro has played";
    auto at = [&](double s) { return rms.at(start + size_t(s * 10)); };
    for (double s = 0.2; s < 4.8; s += 0.5)
        EXPECT_NEAR(at(s), 0.0707, 0.01) << s; // the intro alone: a 0.1 tone
    EXPECT_NEAR(at(5.45), 0.354 * 0.5, 0.06);  // half-way up the fade: 0.5 of a 0.5 tone
    for (double s = 6.2; s < 7.5; s += 0.3)
        EXPECT_NEAR(at(s), 0.354, 0.02) << s;
}

TEST_F(BroadcastTest, BuiltInServerAacPlusAndWindowsMediaOutputsTakeTheirOwnPaths)
{
    // "[I" outputs start the built-in server from the set-up thread; a listener hears the output's encoder.
    const int port = TestUtil::FreePort();
    Add(QString("[IA]:%1:2").arg(port));
    // Windows Media cannot be built here: the add-on is missing.
    Add("WMA=8080;10");
    StartBroadcastOutput(0);
    StartBroadcastOutput(1);
    ASSERT_TRUE(PumpUntil(
        [&] {
            return Connected.size() == 1 &&
                   Reported("[E44] Cannot start broadcasting (output 2) Error 44 (codec is not available/supported)");
        },
        15000));
    EXPECT_TRUE(Reported("Unable to start encoder: WMA library is not loaded."));
    {
        TBroadcastLock lock;
        EXPECT_EQ(Ini.BOutputs->GetItem(0)->ConnectError, "");
    }
    EXPECT_TRUE(IsConnected(0));
    TTestStreamListener listener(port);
    EXPECT_TRUE(listener.WaitFor([](const QByteArray& r, bool) { return r.size() > 4096; }));
    EXPECT_TRUE(listener.Head().startsWith("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n"))
        << listener.Head().toStdString();
    if (!FfmpegHasEncoder(EncoderFolder(), "libfdk_aac")) {
        TBroadcastOutput* aacp = Add(QString("127.0.0.1:%1/x").arg(TestUtil::FreePort()), 3);
        StartBroadcastOutput(aacp->Index());
        EXPECT_TRUE(PumpUntil(
            [&] {
                return Reported("AAC+ needs ffmpeg's libfdk_aac encoder, which the installed ffmpeg lacks; HE-AAC "
                                "cannot be encoded (output 3)");
            },
            15000));
    }
}

TEST_F(BroadcastTest, AFrozenServerNeverHoldsUpTheMix)
{
    StartIcecast();
    TBroadcastOutput* o = Add(QString("127.0.0.1:%1/radio.mp3").arg(Ice->Port()));
    StartBroadcastOutput(0);
    ASSERT_TRUE(PumpUntil([&] { return Successes() == 1 && IsConnected(0); }, 15000));
    TSndHandle enc;
    {
        TBroadcastLock lock;
        enc = o->hEncoder;
    }
    QElapsedTimer wall;
    wall.start();
    const int64_t pulled0 = Pull.PulledMs(), out0 = SndEncodeGetCount(enc, sndEncodeCountOut);
    Ice->Freeze(true);
    TestUtil::Pump(8000);
    // The drain kept pulling in real time and the encoder kept encoding all along.
    EXPECT_GT(Pull.PulledMs() - pulled0, wall.elapsed() / 2); // a busy machine may slow it, the server not
    EXPECT_GT(SndEncodeGetCount(enc, sndEncodeCountOut) - out0, 6 * 16000);
    Ice->Freeze(false);
    // Back, or reconnected after the server dropped the stalled source: the tone again.
    EXPECT_TRUE(PumpUntil(
        [&] { return IsConnected(0) && TTestIcecast::ListenerHearsTone(Ice->Url("/radio.mp3"), Dir.path()); }, 30000));
}

} // namespace

namespace {

// The reconnect soak: icecast2 killed and started again, twice in the suite and
// SOAK_CYCLES times when scripts/cast-reconnect-soak runs it; every cycle the output must
// report the loss, connect again and be heard.
TEST_F(BroadcastTest, ReconnectSoak)
{
    const int cycles =
        qEnvironmentVariableIntValue("SOAK_CYCLES") > 0 ? qEnvironmentVariableIntValue("SOAK_CYCLES") : 2;
    StartIcecast();
    TBroadcastOutput* o = Add(QString("127.0.0.1:%1/radio.mp3").arg(Ice->Port()));
    o->ReconnectMS = 1000;
    StartBroadcastOutput(0);
    ASSERT_TRUE(PumpUntil([&] { return Successes() == 1 && IsConnected(0); }, 15000));
    auto losses = [&] {
        std::lock_guard g(Mx);
        return int(Reports.count("Server connection closed (output 1) Restarting..."));
    };
    int heard = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        const int before = Successes(), lost = losses();
        Ice->Kill();
        ASSERT_TRUE(PumpUntil([&] { return losses() > lost; }, 15000)) << "cycle " << cycle;
        ASSERT_TRUE(Ice->StartServer()) << "cycle " << cycle;
        ASSERT_TRUE(PumpUntil([&] { return Successes() > before && IsConnected(0); }, 30000)) << "cycle " << cycle;
        heard += TTestIcecast::ListenerHearsTone(Ice->Url("/radio.mp3"), Dir.path()) ? 1 : 0;
    }
    int failed = 0;
    {
        std::lock_guard g(Mx);
        for (const QString& r : Reports)
            failed += r.contains("Cannot start broadcasting (output 1)") ? 1 : 0;
    }
    printf("soak: %d cycles, %d losses reported, %d connects, %d failed connects, tone heard after %d\n", cycles,
           losses(), Successes(), failed, heard);
    EXPECT_EQ(heard, cycles);
}

} // namespace
