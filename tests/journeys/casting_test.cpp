// A station casting to a real icecast2: a playlist with every special entry (a tone, speech, a time
// announcement, a pause, DTMF tones, a stream, a teaser of the coming tracks) plays through the
// real program, and a listener timing the mount's bytes finds no pause and the mount up after the
// playlist has ended.
#include "journey_station.h"

#include "support/test_icecast.h"
#include "support/test_streamlistener.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTime>

using namespace Journey;

namespace {

// The longest pause a listener may meet: icecast2 hands a listener the stream in blocks of 4 KiB
// (256 ms at 128 kbit/s), and the mix is pulled in blocks of 100 ms.
constexpr int kGapMs = 400;

class Casting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TDesktop::Get().Ok()) << TDesktop::Get().Error().toStdString();
        ASSERT_TRUE(Station.Ok()) << "the build's installation could not be copied";
        Ice = std::make_unique<TTestIcecast>(Station.Home() + "/ice");
        ASSERT_TRUE(Ice->StartServer());
        RemotePort = TestUtil::FreePort();
    }
    // curl's body of a remote query.
    QString Remote(const QString& AQuery) const
    {
        QProcess c;
        c.start("curl", {"-s", "--max-time", "10",
                         QStringLiteral("http://127.0.0.1:%1/?pass=journey&%2").arg(RemotePort).arg(AQuery)});
        c.waitForFinished(15000);
        return QString::fromUtf8(c.readAllStandardOutput());
    }
    // A stereo sine of ASeconds at APath, made by ffmpeg.
    static QString ToneAt(const QString& APath, double ASeconds, int AFreq)
    {
        QDir().mkpath(QFileInfo(APath).path());
        EXPECT_TRUE(TestUtil::Ffmpeg({"-f", "lavfi", "-i",
                                      QStringLiteral("sine=f=%1:d=%2:r=44100").arg(AFreq).arg(ASeconds), "-ac", "2",
                                      APath}));
        return APath;
    }
    QString Tone(const QString& AName, double ASeconds, int AFreq)
    {
        return ToneAt(Station.Home() + "/Music/" + AName, ASeconds, AFreq);
    }

    TStation Station;
    std::unique_ptr<TTestIcecast> Ice;
    int RemotePort = 0;
};

TEST_F(Casting, EverySpecialEntryPlaysToAListenerWithoutAPauseAndTheMountOutlivesThePlaylist)
{
    // The stream entry's own mount, fed in real time.
    const QString live = Tone("live.mp3", 30, 440);
    ASSERT_TRUE(Ice->StartFeed(live, "/live.mp3"));

    // A time announcement folder for this hour and the next minutes.
    const QString times = Station.Home() + "/Times";
    QDir().mkpath(times);
    const QTime now = QTime::currentTime();
    for (int h : {now.hour(), (now.hour() + 1) % 24}) {
        const QString hh = QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0'));
        ToneAt(times + "/h" + hh + ".wav", 0.6, 600);
        ToneAt(times + "/h" + hh + "o.wav", 0.6, 650);
    }
    for (int k = 0; k < 5; ++k)
        ToneAt(times + QStringLiteral("/m%1.wav").arg((now.minute() + k) % 60, 2, 10, QLatin1Char('0')), 0.6, 700);

    const QStringList entries = {
        Tone("first.wav", 3, 500),
        "TTS=+0;Good morning, this is the casting journey.",
        "saytime=" + times,
        "pause #2",
        "DTMF=159#",
        Ice->Url("/live.mp3") + " #4",
        "TEASER=" + Tone("start.wav", 1, 800) + "|" + Tone("between.wav", 0.5, 900) + "|" + Tone("end.wav", 1, 1000) +
            "|P|2||2|S|2000|S",
        Tone("coming1.wav", 6, 1200),
        Tone("coming2.flac", 6, 1300),
    };
    TestUtil::WriteFile(Station.Folder() + "Profile/Default_0.m3u", ("#EXTM3U\n" + entries.join("\n") + "\n").toUtf8());
    TestUtil::WriteFile(Station.Folder() + "system.ini", TestUtil::NoSoundSystemIni());
    TestUtil::WriteFile(Station.Folder() + "player.ini",
                        QStringLiteral("object TPlayerIni\r\n"
                                       "  bEnableBroadcast = True\r\n"
                                       "  BOutputs = <\r\n"
                                       "    item\r\n"
                                       "      bEnabled = True\r\n"
                                       "      sServer = '127.0.0.1:%1/radio.mp3'\r\n"
                                       "      sPassword = 'srcpw'\r\n"
                                       "      iFormat = 0\r\n"
                                       "      iBitrate = 128\r\n"
                                       "      iSampleRate = 44100\r\n"
                                       "      iChannels = 2\r\n"
                                       "      ReconnectMS = 2000\r\n"
                                       "    end>\r\n"
                                       "  VOExcludeShort = 2000\r\n"
                                       "  TeaserLog = True\r\n"
                                       "  RemoteEnable = True\r\n"
                                       "  RemotePort = %2\r\n"
                                       "  RemotePassword = 'journey'\r\n"
                                       "end\r\n")
                            .arg(Ice->Port())
                            .arg(RemotePort)
                            .toUtf8());

    ASSERT_TRUE(Station.Start());
    TDesktop& desk = TDesktop::Get();
    ASSERT_TRUE(desk.WaitUntil([&] { return Remote("action=status").contains("<Player"); }, 60000))
        << Station.Output().toStdString();
    // The mount is up before anything plays, and stays up.
    TTestStreamListener::TOptions o;
    o.Request = "GET /radio.mp3 HTTP/1.0\r\nHost: localhost\r\n\r\n";
    std::unique_ptr<TTestStreamListener> listener;
    ASSERT_TRUE(desk.WaitUntil(
        [&] {
            listener = std::make_unique<TTestStreamListener>(Ice->Port(), o);
            return listener->WaitFor([](const QByteArray& r, bool) { return r.size() > 16384; }, 3000) &&
                   listener->Head().startsWith("HTTP/1.0 200");
        },
        30000));
    const int64_t from = listener->ElapsedMs();

    if (!Remote("action=playbackinfo").contains("state=\"play\""))
        EXPECT_EQ(Remote("cmd=play"), "OK");
    ASSERT_TRUE(desk.WaitUntil([&] { return Remote("action=playbackinfo").contains("state=\"play\""); }, 20000));
    // Through to the end of the playlist.
    ASSERT_TRUE(desk.WaitUntil([&] { return !Remote("action=playbackinfo").contains("state=\"play\""); }, 120000))
        << Remote("action=playbackinfo").toStdString();
    const int64_t ended = listener->ElapsedMs();
    desk.WaitUntil([&] { return listener->ElapsedMs() > ended + 5000; }, 10000);

    const QString log = Station.ProgramLog().join('\n');
    EXPECT_FALSE(listener->Ended()) << log.toStdString();
    EXPECT_LT(listener->LongestGapMs(from), kGapMs) << log.toStdString();
    EXPECT_FALSE(log.contains("Server connection closed")) << log.toStdString();
    EXPECT_FALSE(log.contains("Unable to play")) << log.toStdString();
    for (const QString& e : entries)
        EXPECT_TRUE(log.contains(e)) << e.toStdString();
    // The teaser took its hooks from the coming tracks.
    const QString teaser = QString::fromUtf8(TestUtil::ReadFile(Station.Folder() + "Log/teaser.log"));
    EXPECT_EQ(teaser.count("TL-M"), 2) << teaser.toStdString();
    EXPECT_FALSE(teaser.contains("TL-BadHook")) << teaser.toStdString();
    Station.Kill();
}

} // namespace
