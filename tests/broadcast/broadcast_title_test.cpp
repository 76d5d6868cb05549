// Broadcast titles and artwork: the bytes of a title per server kind, artwork preparation, and
// the updater against real servers: icecast2 (an MP3 mount and its SHOUTcast v1 mount), the
// built-in server and a SHOUTcast v2 distribution point.
#include "broadcast/broadcast_title.h"

#include "broadcast/sv_broadcast.h"
#include "broadcast_fixture.h"
#include "foundation/ansi_codepage.h"
#include "foundation/basetype.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "platform/net/net_http.h"
#include "platform/sound/snd_encode.h"
#include "platform/sound/sound.h"
#include "platform/wnd/wnd.h"
#include "support/test_icecast.h"
#include "support/test_nosoundpull.h"
#include "support/test_streamlistener.h"
#include "support/test_ultravox.h"
#include "support/test_util.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstdio>

#include <cmath>
#include <mutex>

using TestUtil::PumpUntil;

namespace {

const QString kTitle = QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC \xE6\xBC\xA2"); // "Café € 漢"

TEST(CastTitleBytes, EncodingPerServerKindSettingAndFormat)
{
    SetAnsiCodePage(1252);
    const QByteArray ansi("Caf\xE9 \x80 ?");
    const QByteArray utf8 = kTitle.toUtf8();
    struct Case
    {
        int Kind, Encoding, Format;
        QByteArray Expected;
    };
    const Case cases[] = {
        // SHOUTcast v1 and the built-in server: ANSI unless UTF-8 is asked for.
        {0, 0, 0, ansi},
        {0, 1, 0, ansi},
        {0, 2, 0, utf8},
        {0, 0, 1, ansi},
        // Icecast: automatic is UTF-8 for the Ogg formats (Vorbis, FLAC, Opus), ANSI otherwise.
        {1, 0, 0, ansi},
        {1, 0, 1, utf8},
        {1, 0, 4, utf8},
        {1, 0, 5, utf8},
        {1, 0, 2, ansi},
        {1, 1, 1, ansi},
        {1, 2, 0, utf8},
        // SHOUTcast v2: UTF-8 unless ANSI is asked for.
        {2, 0, 0, utf8},
        {2, 1, 0, ansi},
        {2, 2, 0, utf8},
        // A setting out of range counts as automatic.
        {1, 7, 0, ansi},
        {1, -1, 1, utf8},
        {2, 3, 0, utf8},
        {0, 9, 0, ansi},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CastTitleBytes(kTitle, c.Kind, c.Encoding, c.Format).toHex(' '), c.Expected.toHex(' '))
            << c.Kind << " " << c.Encoding << " " << c.Format;
    // Windows Media: UTF-16.
    EXPECT_EQ(CastTitleBytes(QString("A") + QChar(0xE9), 5, 1, 0), QByteArray("A\0\xE9\0", 4));
    SetAnsiCodePage(1251);
    EXPECT_EQ(CastTitleBytes(QString::fromUtf8("\xD0\x96"), 0, 0, 0), QByteArray("\xC6")) << "the configured code page";
    SetAnsiCodePage(1252);
}

QByteArray Encode(const QImage& image, const char* format)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, format);
    return out;
}

QImage Noise(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, rng->generate() | 0xFF000000u);
    return image;
}

TEST(Artwork, TypesBySignatureAndScaling)
{
    // Small pictures go as they are, under the type of their signature.
    QByteArray gif = Encode(Noise(40, 30), "gif");
    if (gif.isEmpty()) // no GIF writer: a GIF header and filler stand for one
        gif = QByteArray("GIF89a") + QByteArray(100, 'x');
    gif.append(QByteArray(100000 - gif.size(), '\0'));
    const struct
    {
        QByteArray Picture;
        int Type;
    } small[] = {{Encode(Noise(20, 20), "jpeg"), 0},
                 {Encode(Noise(20, 20), "png"), 1},
                 {Encode(Noise(20, 20), "bmp"), 2},
                 {gif, 3},
                 {QByteArray("RIFF....WEBPVP8 ") + QByteArray(500, 'x'), 0},
                 {QByteArray("\xFF"), 0}};
    for (const auto& c : small) {
        int type = -1;
        EXPECT_EQ(PrepareArtwork(c.Picture, type), c.Picture);
        EXPECT_EQ(type, c.Type) << c.Picture.left(4).toHex().toStdString();
    }

    // A PNG of 600 000 bytes becomes a 400-pixel PNG.
    QByteArray big = Encode(Noise(300, 300), "png");
    big.append(QByteArray(600000 - big.size(), '\0')); // after IEND: readers ignore it
    int type = -1;
    QImage scaled = QImage::fromData(PrepareArtwork(big, type), "PNG");
    EXPECT_EQ(type, 1);
    EXPECT_EQ(scaled.size(), QSize(400, 400));

    // From 12 MiB on a picture that can be read is still scaled; one that cannot goes empty.
    QByteArray huge = Encode(Noise(800, 200), "jpeg");
    huge.append(QByteArray(13 * 1000 * 1000, '\0'));
    scaled = QImage::fromData(PrepareArtwork(huge, type), "PNG");
    EXPECT_EQ(type, 1);
    EXPECT_EQ(scaled.size(), QSize(400, 400));
    const QByteArray broken = QByteArray("\xFF\xD8\xFF\xE0") + QByteArray(13 * 1000 * 1000, 'z');
    EXPECT_TRUE(PrepareArtwork(broken, type).isEmpty());
    EXPECT_EQ(type, 1);
    // Below 12 MiB an unreadable picture goes as it is, under its own type.
    const QByteArray odd = QByteArray("GIF89a") + QByteArray(600000, 'z');
    EXPECT_EQ(PrepareArtwork(odd, type), odd);
    EXPECT_EQ(type, 3);
}

class TitleTest : public TBroadcastFixture
{
protected:
    void SetUp() override
    {
        SetAnsiCodePage(1252);
        TBroadcastFixture::SetUp();
    }
    void TearDown() override
    {
        StopTitleThread();
        TBroadcastFixture::TearDown();
    }
    TBroadcastOutput* Add(const QString& server, const QString& password = "srcpw", int format = 0)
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
        o->ReconnectMS = 60000;
        return o;
    }
    // Starts every output and waits until all are connected; the reports on failure.
    ::testing::AssertionResult ConnectAll()
    {
        for (int i = 0; i < Ini.BOutputs->Count(); ++i)
            StartBroadcastOutput(i);
        return AllConnected();
    }
    ::testing::AssertionResult AllConnected()
    {
        const bool ok = PumpUntil(
            [&] {
                TBroadcastLock lock;
                for (int i = 0; i < Ini.BOutputs->Count(); ++i)
                    if (!Ini.BOutputs->GetItem(i)->ReaderThrd)
                        return false;
                return true;
            },
            15000);
        if (ok)
            return ::testing::AssertionSuccess();
        std::lock_guard g(Mx);
        return ::testing::AssertionFailure() << qPrintable(Reports.join('\n'));
    }
    QString LastCast(int index)
    {
        TBroadcastLock lock;
        return Ini.BOutputs->GetItem(index)->LastCastTitle;
    }
    // Wakes the updater and waits until a whole round has run after the wake.
    void Round(const QString& title, const TPlaylistEntry* track = nullptr)
    {
        const int before = TitleRoundsDone();
        UpdateBroadcastTitle(title, track);
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return TitleRoundsDone() > before; }, 15000));
    }
    QStringList TakeReports()
    {
        std::lock_guard g(Mx);
        return std::exchange(Reports, {});
    }
};

// The title texts of the SHOUTcast v2 metadata messages a server got.
QList<QByteArray> Sc2TitlesNow(const TTestUltravoxServer& s)
{
    QList<QByteArray> r;
    for (const QByteArray& p : s.Payloads(0x3902)) {
        const qsizetype a = p.indexOf("<TIT2>"), b = p.indexOf("</TIT2>");
        if (a >= 0 && b > a)
            r.append(p.mid(a + 6, b - a - 6));
    }
    return r;
}

// The titles once the server got at least ACount of them (they travel in the stream, after the round).
QList<QByteArray> Sc2Titles(const TTestUltravoxServer& s, int ACount)
{
    TestUtil::WaitUntil([&] { return Sc2TitlesNow(s).size() >= ACount; }, 10000);
    return Sc2TitlesNow(s);
}

// The pictures of one metadata type a server got, each one's pieces joined.
// The pictures of the type that have arrived whole: each piece carries the span and its index.
QList<QByteArray> Sc2Pictures(const TTestUltravoxServer& s, int type)
{
    QList<QByteArray> pictures;
    bool whole = false;
    for (const QByteArray& p : s.Payloads(type)) {
        const int span = uint8_t(p[2]) << 8 | uint8_t(p[3]);
        const int piece = uint8_t(p[4]) << 8 | uint8_t(p[5]);
        if (piece <= 1 || pictures.isEmpty())
            pictures.append(QByteArray());
        pictures.last() += p.mid(6);
        whole = piece >= span;
    }
    if (!whole && !pictures.isEmpty())
        pictures.removeLast(); // still arriving
    return pictures;
}

// Waits until the server got ACount pictures of the type (they travel in the stream, after the
// round); the last one.
QByteArray Sc2Picture(const TTestUltravoxServer& s, int type, int count = 1)
{
    TestUtil::WaitUntil([&] { return Sc2Pictures(s, type).size() >= count; }, 10000);
    return Sc2Pictures(s, type).value(count - 1);
}

TEST_F(TitleTest, Shoutcast2TitlesArtworkToEveryOutputAndTheLogoOncePerStart)
{
    TTestUltravoxServer s1, s2;
    Add(QString("127.0.0.1:%1,1").arg(s1.Port), "dj:sc2pass");
    TBroadcastOutput* ansi = Add(QString("127.0.0.1:%1,1").arg(s2.Port), "dj:sc2pass");
    ansi->iEncoding = 1;
    const QByteArray logo = Encode(Noise(64, 64), "png");
    TestUtil::WriteFile(Dir.filePath("logo.png"), logo);
    Ini.StationLogo = Dir.filePath("logo.png");
    ASSERT_TRUE(ConnectAll());

    QByteArray gif = QByteArray("GIF89a") + QByteArray(100000, 'g');
    SetBroadcastArtwork(&gif);
    Round(kTitle);
    EXPECT_EQ(Sc2Titles(s1, 1), QList<QByteArray>{kTitle.toUtf8()});
    EXPECT_EQ(Sc2Titles(s2, 1), QList<QByteArray>{AnsiEncode(kTitle)});
    for (const TTestUltravoxServer* s : {&s1, &s2}) {
        EXPECT_EQ(Sc2Picture(*s, 0x4103), gif) << "the artwork reaches every SHOUTcast v2 output";
        EXPECT_EQ(Sc2Picture(*s, 0x4001), logo);
    }
    EXPECT_EQ(LastCast(0), kTitle);
    EXPECT_EQ(LastCast(1), kTitle);

    // The same title again sends nothing; a new one goes with the new artwork, without the logo.
    Round(kTitle);
    const QByteArray unknown = QByteArray("RIFF") + QByteArray(3000, 'r');
    SetBroadcastArtwork(&unknown);
    Round("Next");
    for (const TTestUltravoxServer* s : {&s1, &s2}) {
        EXPECT_EQ(Sc2Titles(*s, 2).mid(1), QList<QByteArray>{"Next"}) << "the same title was not sent again";
        EXPECT_EQ(Sc2Picture(*s, 0x4100), unknown) << "announced as JPEG";
        EXPECT_EQ(Sc2Pictures(*s, 0x4001).size(), 1) << "the logo once per start";
    }
    // A restarted output gets the logo again, the other one does not.
    StartBroadcastOutput(1);
    ASSERT_TRUE(AllConnected());
    ASSERT_TRUE(PumpUntil([&] { return s2.Logins() == 2; }));
    Round("Third");
    EXPECT_EQ(Sc2Picture(s2, 0x4001, 2), logo);
    EXPECT_EQ(Sc2Pictures(s1, 0x4001).size(), 1);
    EXPECT_TRUE(TakeReports().filter("Title update").isEmpty());
}

TEST_F(TitleTest, CustomFormatPerOutputAndTheRememberedTrack)
{
    TTestUltravoxServer s1, s2;
    TBroadcastOutput* custom = Add(QString("127.0.0.1:%1,1").arg(s1.Port), "dj:sc2pass");
    custom->bUseCustomTitleFormat = true;
    custom->sCustomTitleFormat = "%title by %artist";
    Add(QString("127.0.0.1:%1,1").arg(s2.Port), "dj:sc2pass");
    ASSERT_TRUE(ConnectAll());

    TPlaylistEntry track;
    track.Artist = "Band";
    track.Title = "Song";
    track.BPM = "120";
    Round("Band - Song", &track);
    EXPECT_EQ(Sc2Titles(s1, 1).last(), "Song by Band");
    EXPECT_EQ(Sc2Titles(s2, 1).last(), "Band - Song");
    TPlaylistEntry got;
    ASSERT_TRUE(GetBroadcastTitleTrack(got));
    EXPECT_EQ(got.Title, "Song");
    EXPECT_EQ(got.BPM, "120");
    EXPECT_EQ(GetBroadcastTitle(), "Band - Song");

    // Without a track both get the text, and the remembered track is none.
    Round("Station jingle");
    EXPECT_EQ(Sc2Titles(s1, 2).last(), "Station jingle");
    EXPECT_EQ(Sc2Titles(s2, 2).last(), "Station jingle");
    EXPECT_FALSE(GetBroadcastTitleTrack(got));
    // The periodic re-send: the remembered "no track" is re-sent as a title without a track.
    const bool hasTrack = GetBroadcastTitleTrack(got);
    Round(GetBroadcastTitle(), hasTrack ? &got : nullptr);
    {
        TBroadcastLock lock;
        EXPECT_EQ(custom->NewTitle, "Station jingle");
    }
    Round("Last", &track);
    EXPECT_EQ(Sc2Titles(s1, 3), (QList<QByteArray>{"Song by Band", "Station jingle", "Song by Band"}))
        << "the unchanged title was not sent again";
}

// The Icy-MetaData titles a listener of an icecast2 mount receives.
// AReceived: the head and what followed it.
QList<QByteArray> IcyTitles(const QByteArray& AReceived)
{
    const qsizetype end = AReceived.indexOf("\r\n\r\n");
    if (end < 0)
        return {};
    const QByteArray head = AReceived.left(end + 4);
    const qsizetype at = head.toLower().indexOf("icy-metaint:");
    if (at < 0)
        return {};
    const int metaint = head.mid(at + 12, head.indexOf('\r', at) - at - 12).trimmed().toInt();
    QList<QByteArray> r;
    for (const QByteArray& b : TestUtil::SplitIcy(AReceived.mid(end + 4), metaint).Blocks)
        r.append(TestUtil::IcyTitle(b));
    return r;
}

TEST_F(TitleTest, IcecastMountsAndTheBuiltInServerShowTheTitle)
{
    TTestIcecast ice(Dir.filePath("ice"));
    ASSERT_TRUE(ice.StartServer()) << ice.ErrorLog().toStdString();
    Add(QString("127.0.0.1:%1/radio.mp3").arg(ice.Port()));
    TBroadcastOutput* v1 = Add(QString("127.0.0.1:%1").arg(ice.Port()));
    v1->iEncoding = 2;
    const int port = TestUtil::FreePort();
    Add(QString("[IA]:%1").arg(port));
    ASSERT_TRUE(ConnectAll());

    TTestStreamListener::TOptions meta;
    meta.Request = "GET /radio.mp3 HTTP/1.0\r\nIcy-MetaData: 1\r\n\r\n";
    TTestStreamListener iceListener(ice.Port(), meta);
    meta.Request.clear();
    meta.Meta = true;
    TTestStreamListener ownListener(port, meta);
    ASSERT_TRUE(iceListener.WaitFor([](const QByteArray& r, bool) { return r.contains("\r\n\r\n"); }));
    ASSERT_TRUE(ownListener.WaitFor([](const QByteArray& r, bool) { return r.contains("\r\n\r\n"); }));

    Round(kTitle);
    EXPECT_TRUE(TakeReports().filter("Title update").isEmpty());
    const QByteArray ansi = AnsiEncode(kTitle);
    auto titled = [](const QByteArray& r, bool) { return !IcyTitles(r).isEmpty(); };
    ASSERT_TRUE(iceListener.WaitFor(titled, 30000));
    // icecast2 hands an MP3 mount's title bytes on unchanged, and its statistics read them as Latin-1.
    EXPECT_EQ(IcyTitles(iceListener.Received()).last(), ansi);
    ASSERT_TRUE(ownListener.WaitFor(titled, 30000));
    EXPECT_EQ(IcyTitles(ownListener.Received()).last(), ansi);
    const QByteArray stats = ice.Stats();
    EXPECT_TRUE(stats.contains("<title>Caf&#xE9; &#x80; ?</title>")) << stats.toStdString();
    EXPECT_TRUE(stats.contains("<title>Caf&#xC3;&#xA9; &#xE2;&#x82;&#xAC; &#xE6;&#xBC;&#xA2;</title>"))
        << "the v1 mount got the UTF-8 bytes it was set to";
}

TEST_F(TitleTest, AFailedSendIsWarnedAndRetriedOnTheNextRound)
{
    TTestIcecast ice(Dir.filePath("ice"));
    ASSERT_TRUE(ice.StartServer()) << ice.ErrorLog().toStdString();
    Add(QString("127.0.0.1:%1/radio.mp3").arg(ice.Port()));
    ASSERT_TRUE(ConnectAll());
    SndSetConfig(sndConfigNetTimeout, 1000);
    ice.Freeze(true);
    Round("Frozen");
    ice.Freeze(false);
    const QStringList reports = TakeReports();
    ASSERT_EQ(reports.filter("Title update").size(), 1) << qPrintable(reports.join('\n'));
    EXPECT_TRUE(reports.filter("Title update")[0].endsWith("Warning! Title update failed (Output 1)"));
    EXPECT_TRUE(reports.filter("Title update")[0].startsWith("[W"));
    EXPECT_EQ(LastCast(0), "");
    SndSetConfig(sndConfigNetTimeout, 3000);
    // The next round (the re-send) tries again.
    Round(GetBroadcastTitle());
    EXPECT_EQ(LastCast(0), "Frozen");
    // icecast2 applies an MP3 mount's title with the next block of the stream.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return ice.Stats().contains("<title>Frozen</title>"); }, 10000))
        << ice.Stats().toStdString();
}

TEST_F(TitleTest, AReconnectedOutputCarriesThePresentTitleAtOnce)
{
    // An MP3 mount takes its title from the source's metadata request, an Ogg one from the
    // stream's comments: after the server's restart both carry the title again as soon as the
    // outputs are back on air, not at the next track.
    SndSetConfig(sndConfigNetTimeout, 15000);
    Ini.ReconnectImmediatelyFirstTime = true;
    TTestIcecast ice(Dir.filePath("ice"));
    ASSERT_TRUE(ice.StartServer()) << ice.ErrorLog().toStdString();
    Add(QString("127.0.0.1:%1/r.mp3").arg(ice.Port()));
    Add(QString("127.0.0.1:%1/v.ogg").arg(ice.Port()), "srcpw", 1);
    ASSERT_TRUE(ConnectAll());
    Round("On air");
    const auto titled = [&] { return ice.Stats().count("<title>On air</title>") == 2; };
    ASSERT_TRUE(TestUtil::WaitUntil(titled, 30000)) << ice.Stats().toStdString();

    ice.Kill();
    ASSERT_TRUE(PumpUntil([&] {
        TBroadcastLock lock;
        return !Ini.BOutputs->GetItem(0)->ReaderThrd && !Ini.BOutputs->GetItem(1)->ReaderThrd;
    }, 15000));
    ASSERT_TRUE(ice.StartServer()) << ice.ErrorLog().toStdString();
    ASSERT_TRUE(AllConnected());
    QElapsedTimer back;
    back.start();
    EXPECT_TRUE(PumpUntil(titled, 30000)) << ice.Stats().toStdString();
    std::printf("[ on air ] the title %.1f s after the reconnect\n", back.elapsed() / 1000.0);
}

TEST_F(TitleTest, StopTitleThreadEndsTheUpdaterAndALaterTitleStartsANewOne)
{
    TTestUltravoxServer s;
    Add(QString("127.0.0.1:%1,1").arg(s.Port), "dj:sc2pass");
    ASSERT_TRUE(ConnectAll());
    Round("One");
    StopTitleThread();
    const int rounds = TitleRoundsDone();
    Round("Two");
    EXPECT_GT(TitleRoundsDone(), rounds);
    EXPECT_EQ(Sc2Titles(s, 2), (QList<QByteArray>{"One", "Two"}));
    // Broadcasting off: the round ends at the snapshot.
    Ini.bEnableBroadcast = false;
    Round("Three");
    Ini.bEnableBroadcast = true;
    Round("Four");
    EXPECT_EQ(Sc2Titles(s, 3), (QList<QByteArray>{"One", "Two", "Four"}));
}

} // namespace

namespace {

// The tone's phase in every 10 ms window (441 samples, ten whole periods at 44.1 kHz: a steady
// tone keeps one phase) and the window's level.
struct TWindow
{
    double Phase, Rms;
};
std::vector<TWindow> ToneWindows(const QByteArray& AOgg, const QString& ADir)
{
    const QString file = ADir + "/capture.ogg";
    TestUtil::WriteFile(file, AOgg);
    QProcess d;
    d.start("ffmpeg", {"-v", "quiet", "-i", file, "-ac", "1", "-ar", "44100", "-f", "f32le", "-"});
    d.waitForFinished(60000);
    const QByteArray pcm = d.readAllStandardOutput();
    const auto* f = reinterpret_cast<const float*>(pcm.constData());
    const qsizetype n = pcm.size() / 4;
    std::vector<TWindow> w;
    for (qsizetype at = 0; at + 441 <= n; at += 441) {
        double re = 0, im = 0, sq = 0;
        for (int i = 0; i < 441; ++i) {
            const double v = f[at + i];
            re += v * std::cos(2 * M_PI * 1000 * i / 44100.0);
            im -= v * std::sin(2 * M_PI * 1000 * i / 44100.0);
            sq += v * v;
        }
        w.push_back({std::atan2(im, re), std::sqrt(sq / 441)});
    }
    return w;
}

// The titles in both streams' comments, icecast2's Vorbis title, and a continuous tone across the join.
TEST_F(TitleTest, OggTitlesTravelInTheStreamAsChainedLogicalStreams)
{
    // Vorbis codes the steady tone in a few kbit/s and oggenc writes its pipe in 4 KiB blocks: the
    // stream's first pages (which the cast waits for) and every later block take seconds.
    SndSetConfig(sndConfigNetTimeout, 15000);
    TTestIcecast ice(Dir.filePath("ice"));
    ASSERT_TRUE(ice.StartServer()) << ice.ErrorLog().toStdString();
    Add(QString("127.0.0.1:%1/v.ogg").arg(ice.Port()), "srcpw", 1);
    Add(QString("127.0.0.1:%1/o.opus").arg(ice.Port()), "srcpw", 5)->iSampleRate = 48000;
    ASSERT_TRUE(ConnectAll());
    TTestStreamListener::TOptions get;
    get.Request = "GET /v.ogg HTTP/1.0\r\n\r\n";
    TTestStreamListener vorbis(ice.Port(), get);
    get.Request = "GET /o.opus HTTP/1.0\r\n\r\n";
    TTestStreamListener opus(ice.Port(), get);
    // Some of the first stream before the change.
    ASSERT_TRUE(vorbis.WaitFor([](const QByteArray& r, bool) { return r.size() > 8000; }, 30000))
        << vorbis.Received().size() << " " << ice.Stats().toStdString();

    Round(QString::fromUtf8("Caf\xC3\xA9 - Neuer Titel"));
    const QByteArray comment = QString::fromUtf8("TITLE=Caf\xC3\xA9 - Neuer Titel").toUtf8();
    const QByteArray opusTitle = QString::fromUtf8("title=Caf\xC3\xA9 - Neuer Titel").toUtf8();
    ASSERT_TRUE(vorbis.WaitFor([&](const QByteArray& r, bool) { return r.contains(comment); }, 30000));
    ASSERT_TRUE(
        opus.WaitFor([&](const QByteArray& r, bool) { return r.toLower().contains(opusTitle.toLower()); }, 30000));
    EXPECT_TRUE(TakeReports().filter("Title update").isEmpty());
    // icecast2 shows the Vorbis stream's new title (its statistics publish no Opus titles).
    EXPECT_TRUE(
        TestUtil::WaitUntil([&] { return ice.Stats().contains("<title>Caf&#xE9; - Neuer Titel</title>"); }, 10000))
        << ice.Stats().toStdString();
    // More of the second stream, then the audio across the join.
    const qsizetype at = vorbis.Received().size();
    ASSERT_TRUE(vorbis.WaitFor([&](const QByteArray& r, bool) { return r.size() > at + 8000; }, 30000));
    const std::vector<TWindow> w = ToneWindows(vorbis.Body(), Dir.path());
    ASSERT_GT(w.size(), size_t(200));
    double quietest = 1e9, jump = 0;
    for (size_t i = 20; i + 20 < w.size(); ++i) {
        quietest = std::min(quietest, w[i].Rms);
        double d = std::fabs(w[i].Phase - w[i - 1].Phase);
        jump = std::max(jump, std::min(d, 2 * M_PI - d));
    }
    // A shift of the tone's phase between windows is a gap or an overlap of that many samples (modulo 1 ms).
    const double samples = jump / (2 * M_PI) * 44.1;
    std::printf("Ogg title join: quietest 10 ms window %.3f, largest phase step %.1f samples\n", quietest, samples);
    EXPECT_GT(quietest, 0.2) << "no silence at the join (the tone is 0.35 RMS)";
}

} // namespace
