// A station casting to a real icecast2: a playlist with every special entry (a tone, speech, a time
// announcement, a pause, DTMF tones, a command, a stream, a teaser of the coming tracks, a track
// with a voice-over and one with an auto-intro) plays through the real program beside a jingle
// overlay that the command closes, and a listener timing the mount's bytes finds no pause, the
// overlays heard, and the mount up after the playlist has ended.
#include "journey_station.h"

#include "support/test_icecast.h"
#include "support/test_streamlistener.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTime>

#include <sched.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Journey;

namespace {

// The mount's stream: 128 kbit/s MP3.
constexpr double kBytesPerSecond = 16000;
// The real time the stream may lose anywhere: its lag behind the wall clock is taken at its lowest
// within 2 s, as icecast2 forwards the stream in blocks of 1400 bytes (88 ms), the mix is pulled in
// blocks of 100 ms, and a loaded machine delivers late at times and catches up.
constexpr int kLostMs = 100;
constexpr int kLagWindowMs = 2000;
// The longest pause between two deliveries: a feed that stops for longer has stopped, even when
// it catches up afterwards; shorter ones are the scheduling of a loaded machine (the encoder is a
// process of its own), made up at once.
constexpr int kGapMs = 1000;

// The APEv2 tag (items and footer, no header) of text items, as a track's extra information is kept.
QByteArray ApeTag(const QList<std::pair<QByteArray, QByteArray>>& AItems)
{
    const auto le32 = [](qsizetype AValue) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((AValue >> (8 * i)) & 0xff);
        return b;
    };
    QByteArray items;
    for (const auto& [key, value] : AItems)
        items += le32(value.size()) + le32(0) + key + '\0' + value;
    return items + "APETAGEX" + le32(2000) + le32(items.size() + 32) + le32(AItems.size()) + le32(0) +
           QByteArray(8, '\0');
}

// How long a tone of AFreq sounds in mono 44.1 kHz samples, in 100 ms windows whose level at that
// frequency reaches AMin (a full-scale sine reads 1), and the level of every window.
struct THeard
{
    int Ms = 0;
    QList<double> Levels;
};
THeard Heard(const std::vector<float>& ASamples, double AFreq, double AMin = 0.03)
{
    constexpr size_t n = 4410;
    THeard h;
    const double w = 2 * M_PI * AFreq / 44100, c = 2 * std::cos(w);
    for (size_t at = 0; at + n <= ASamples.size(); at += n) {
        double s1 = 0, s2 = 0; // Goertzel
        for (size_t i = 0; i < n; ++i) {
            const double s0 = ASamples[at + i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double level = 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / n;
        h.Levels << level;
        if (level >= AMin)
            h.Ms += 100;
    }
    return h;
}

// Every thread of process APid first-in, first-out at the priority of the station's audio
// threads where the system allows it; the threads it makes later inherit it.
void RaiseToRealTime(pid_t APid)
{
    sched_param param{};
    param.sched_priority = 10;
    for (const QString& tid :
         QDir(QStringLiteral("/proc/%1/task").arg(APid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        sched_setscheduler(pid_t(tid.toInt()), SCHED_FIFO, &param);
}

double Median(QList<double> AValues)
{
    if (AValues.isEmpty())
        return 0;
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}

class Casting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TDesktop::Get().Ok()) << TDesktop::Get().Error().toStdString();
        ASSERT_TRUE(Station.Ok()) << "the build's installation could not be copied";
        Ice = std::make_unique<TTestIcecast>(Station.Home() + "/ice");
        ASSERT_TRUE(Ice->StartServer());
        // The server is a link of the chain the listener times: where the system allows it, it
        // ranks with the station's audio threads, above the test's other programs.
        RaiseToRealTime(pid_t(Ice->ServerPid()));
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

    // The listener's MP3 bytes decoded to mono 44.1 kHz samples.
    std::vector<float> Decoded(const QByteArray& AMp3) const
    {
        const QString mp3 = Station.Home() + "/heard.mp3", raw = Station.Home() + "/heard.raw";
        TestUtil::WriteFile(mp3, AMp3);
        EXPECT_TRUE(TestUtil::Ffmpeg({"-i", mp3, "-f", "f32le", "-ac", "1", "-ar", "44100", raw}));
        const QByteArray bytes = TestUtil::ReadFile(raw);
        std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
        return samples;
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

    // The overlays sound at frequencies of their own, above the DTMF pairs. A track with a voice-over
    // 1 s in, kept in its extra information; an auto-intro rule of the profile that matches only
    // "introduced", the first track it meets after the start; a jingle, longer than the playlist,
    // that the command entry closes.
    const QString voiceOver = Tone("vo.wav", 2, 2500), voiced = Tone("voiced.wav", 4, 1400);
    const QByteArray info = ApeTag({{"VoiceIns", "1000"}, {"VoiceInsParams", voiceOver.toUtf8() + "|0|100"}});
    ASSERT_EQ(::setxattr(QFile::encodeName(voiced).constData(), "user.selvantroinfo", info.constData(),
                         size_t(info.size()), 0),
              0);
    const QString intro = Tone("intro.wav", 2, 3100), introduced = Tone("introduced.wav", 4, 1500);
    const QString jingle = Tone("jingle.wav", 90, 3700);
    TestUtil::WriteFile(Station.Folder() + "Profile/Default.prf",
                        QStringLiteral("object TProfileStd\r\n"
                                       "  AutoJingles = <\r\n"
                                       "    item\r\n"
                                       "      Enabled = True\r\n"
                                       "      Name = 'Intro'\r\n"
                                       "      Path = '%1'\r\n"
                                       "      Probability = 100\r\n"
                                       "      Condition = True\r\n"
                                       "      CondField = cfPath\r\n"
                                       "      CondRule = crEnds\r\n"
                                       "      CondText = 'introduced'\r\n"
                                       "      PosType = ptStartAt\r\n"
                                       "      PosValue = 500\r\n"
                                       "      PosSpecial = psNone\r\n"
                                       "    end>\r\n"
                                       "  AutoJinglesEnabled = True\r\n"
                                       "  Jingles = <\r\n"
                                       "    item\r\n"
                                       "      Value = '%2'\r\n"
                                       "    end>\r\n"
                                       "end\r\n")
                            .arg(intro, jingle)
                            .toUtf8());

    const QStringList entries = {
        Tone("first.wav", 3, 500),
        "stopoverlays.command",
        "TTS=+0;Good morning, this is the casting journey.",
        "saytime=" + times,
        "pause #2",
        "DTMF=159#",
        Ice->Url("/live.mp3") + " #4",
        "TEASER=" + Tone("start.wav", 1, 800) + "|" + Tone("between.wav", 0.5, 900) + "|" + Tone("end.wav", 1, 1000) +
            "|P|2||2|S|2000|S",
        Tone("coming1.wav", 6, 1200),
        Tone("coming2.flac", 6, 1300),
        voiced,
        introduced,
    };
    TestUtil::WriteFile(Station.Folder() + "Profile/Default_0.m3u", ("#EXTM3U\n" + entries.join("\n") + "\n").toUtf8());
    // The "No sound" device with the other outputs unused, so that jingles play into the main mix and
    // go on air; the extra information of tracks is read from their APE tags.
    QByteArray sys = "object TSystemIni\r\n"
                     "  AdditionalInfoStorage = aiAPE\r\n"
                     "  OutputDevice = <\r\n"
                     "    item\r\n"
                     "      Method = 0\r\n"
                     "      DeviceID = ':decode'\r\n"
                     "    end";
    for (int i = 1; i < 7; ++i)
        sys += "\r\n    item\r\n      Method = -1\r\n      DevType = odNotUsed\r\n    end";
    TestUtil::WriteFile(Station.Folder() + "system.ini", sys + ">\r\nend\r\n");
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
                                       "  MusicAttForVT = -12\r\n"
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

    // The operator starts the first jingle above the stopped playlist.
    const TElement main = Station.MainWindow();
    ASSERT_TRUE(main);
    const TElement jingleButton = main.Find(QStringLiteral("push button"), QStringLiteral("1"));
    ASSERT_TRUE(jingleButton) << main.Dump().toStdString();
    jingleButton.Click();
    ASSERT_TRUE(
        desk.WaitUntil([&] { return Remote("action=playbackinfo").contains("playing_file=\"" + jingle); }, 20000))
        << Remote("action=playbackinfo").toStdString();

    if (!Remote("action=playbackinfo").contains("state=\"play\"")) {
        EXPECT_EQ(Remote("cmd=play"), "OK");
    }
    ASSERT_TRUE(desk.WaitUntil([&] { return Remote("action=playbackinfo").contains("state=\"play\""); }, 20000));
    // The command entry closes the jingle.
    EXPECT_TRUE(desk.WaitUntil([&] { return Station.ProgramLog().join('\n').contains("Command: stopoverlays"); },
                               60000));
    EXPECT_TRUE(desk.WaitUntil([&] { return !Remote("action=playbackinfo").contains("<Overlay "); }, 10000))
        << Remote("action=playbackinfo").toStdString();
    // Through to the end of the playlist.
    ASSERT_TRUE(desk.WaitUntil([&] { return !Remote("action=playbackinfo").contains("state=\"play\""); }, 120000))
        << Remote("action=playbackinfo").toStdString();
    const int64_t ended = listener->ElapsedMs();
    desk.WaitUntil([&] { return listener->ElapsedMs() > ended + 5000; }, 10000);

    const QString log = Station.ProgramLog().join('\n');
    EXPECT_FALSE(listener->Ended()) << log.toStdString();
    EXPECT_LT(listener->LostTimeMs(from, kBytesPerSecond, kLagWindowMs), kLostMs) << log.toStdString();
    int64_t gapEnd = 0;
    const int64_t gap = listener->LongestGapMs(from, INT64_MAX, &gapEnd);
    EXPECT_LT(gap, kGapMs)
        << "the gap ended at "
        << QDateTime::currentDateTime().addMSecs(gapEnd - listener->ElapsedMs()).toString("HH:mm:ss.zzz").toStdString()
        << "\n"
        << log.toStdString();
    EXPECT_FALSE(log.contains("Server connection closed")) << log.toStdString();
    EXPECT_FALSE(log.contains("Unable to play")) << log.toStdString();
    for (const QString& e : entries)
        if (!e.endsWith(".command")) {
            EXPECT_TRUE(log.contains(e)) << e.toStdString();
        }
    EXPECT_TRUE(log.contains("Inserting auto-intro \"\"Intro\"\" (intro.wav)")) << log.toStdString();
    // The teaser took its hooks from the coming tracks.
    const QString teaser = QString::fromUtf8(TestUtil::ReadFile(Station.Folder() + "Log/teaser.log"));
    EXPECT_EQ(teaser.count("TL-M"), 2) << teaser.toStdString();
    EXPECT_FALSE(teaser.contains("TL-BadHook")) << teaser.toStdString();

    // What the listener heard: the voice-over whole over the ducked track, the auto-intro, and the
    // jingle until the command closed it.
    const std::vector<float> heard = Decoded(listener->Body());
    const THeard vo = Heard(heard, 2500), music = Heard(heard, 1400);
    EXPECT_GE(vo.Ms, 1500);
    QList<double> under, alone;
    for (qsizetype i = 0; i < std::min(vo.Levels.size(), music.Levels.size()); ++i)
        if (music.Levels[i] >= 0.01)
            (vo.Levels[i] >= 0.03 ? under : alone) << music.Levels[i];
    EXPECT_LT(Median(under), Median(alone) / 2) << under.size() << " windows under the voice-over";
    EXPECT_GE(Heard(heard, 3100).Ms, 1200);
    const int jingleMs = Heard(heard, 3700).Ms;
    EXPECT_GE(jingleMs, 1000);
    EXPECT_LT(jingleMs, 40000) << "played on after the command";
    Station.Kill();
}

} // namespace
