// The teaser loader on test-made tracks: each file one constant level, so that the
// pulled mix shows which piece plays when; hook points kept as extra information.
#include "audio/sv_engines.h"
#include "audio/sv_teaserloader.h"
#include "audio_fixtures.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_utils_items.h"
#include "library/db_sqlite.h"
#include "library/tagedit.h"
#include "library/tagger.h"
#include "platform/sound/sound.h"
#include "playback_test_util.h"
#include "support/test_tags.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <condition_variable>

using namespace PlaybackTest;

namespace {

// Every test gets a data folder, ini objects and tag storage of its own. The usual path is: Track
// makes files of known level, Entry builds the teaser's text, CreateTeaserStream starts the
// loader, PlayOut pulls the finished mix, and Plateaus or LogLines turns the result into something
// to compare.
class TeaserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SetDataFolder(Dir.path() + "/");
        SetSystemIni(new TSystemIni);
        Player = new TPlayerIni;
        // A 30 ms fade-in is shorter than the 50 ms Plateaus asks for, so no step of the ramp
        // shows up as a level. Without a fade-out a piece keeps its level to its end, which makes
        // overlaps plain sums.
        Player->VOFadeIn = 30;
        Player->VOFadeOut = 0;
        Player->VOMix = 0;
        // The limit concerns the hook tracks: start, transition and end files of 0.5 s are still
        // played.
        Player->VOExcludeShort = 1000;
        Player->TeaserLog = true;
        SetPlayerIni(Player);
        TestUtil::StartApeTagging(Dir.path());
        SetTagEditorParams(TTagEditorParams::Create({}, false, false));
    }
    void TearDown() override
    {
        // The hook of a test captures that test's local variables, so it must not stay set after
        // the test.
        TTeaserLoader::BeforeQueueHook() = nullptr;
        // Loaders use the ini objects, the tags and the log, so all of them have to be gone before
        // those are freed below.
        ASSERT_TRUE(TestUtil::PumpUntil([] { return TeaserLoaderCount() == 0; }));
        FlushTeaserLog(); // its writer reads the data folder, which the next test moves
        FinalizeTagEdit();
        FreeDmSQLite();
        FreeTagLoader();
        SetPlayerIni(nullptr);
        SetSystemIni(nullptr);
    }
    // A 48 kHz stereo file of one level; with hook points when hookOut > 0.
    QString Track(const QString& name, double level, double seconds, int hookIn = 0, int hookOut = 0)
    {
        const QString path = Dir.filePath(name);
        QString err;
        EXPECT_TRUE(TestUtil::Ffmpeg({"-f", "lavfi", "-i",
                                              QString("aevalsrc=exprs=%1|%1:s=48000:d=%2").arg(level).arg(seconds),
                                              "-c:a", "pcm_f32le", path},
                                             &err))
            << err.toStdString();
        // Only hookOut is looked at, so reversed points such as 1500 and 500 are written as given.
        // With hookOut 0 nothing is written and the file has no stored information.
        if (hookOut > 0) {
            TPlaylistEntry e;
            e.HookIn = hookIn;
            e.HookOut = hookOut;
            EXPECT_EQ(WriteTrackInfo(path, e, tfAddInfoOnly), TTagEditResult(trAdd));
        }
        return path;
    }
    // A negative autoHook switches the search off while keeping its length, so by default only
    // stored hook points count. Type "P" takes the tracks from the upcoming files, "F" from a
    // folder or playlist.
    static QString Entry(const QString& s, const QString& t, const QString& e, int cnt, int autoHook = -8000,
                         const QString& type = "P", int ahead = 10)
    {
        TTeaser q;
        q.S = s, q.T = t, q.E = e, q.TrackSrcType = type, q.TrackAhead = ahead, q.Cnt = cnt, q.AutoHook = autoHook;
        return FormatTeaserItem(q);
    }
    // Pulls the teaser mixer to its end once the loader has prepared every piece.
    static std::vector<float> PlayOut(TSndHandle mixer)
    {
        // The mixer does not wait for its loader. Pulling before everything is prepared would make
        // the output depend on how fast the files were read.
        EXPECT_TRUE(TestUtil::PumpUntil([&] { return TeaserPrepared(mixer); }));
        // Blocks of 4800 frames, 100 ms each; the 2000 rounds below limit a mix that never ends to
        // 200 s.
        std::vector<float> out, block(4800 * 2);
        for (int guard = 0; guard < 2000; ++guard) {
            const int got = SndChannelGetData(mixer, block.data(), uint32_t(block.size() * 4) | SND_DATA_FLOAT);
            if (got <= 0)
                break;
            // got counts bytes, so a quarter of it is the number of floats; the last block may be
            // shorter than the buffer.
            out.insert(out.end(), block.begin(), block.begin() + got / 4);
        }
        return out;
    }
    // The levels the output holds for at least 50 ms, in order, in hundredths.
    static std::vector<int> Plateaus(const std::vector<float>& out)
    {
        // Only the left channel is read. run counts equal frames in a row, and a level is stored
        // at the moment run reaches 2400, so once per stretch however long it lasts. A level that
        // returns after a shorter disturbance is not stored twice. Silence of 50 ms would appear
        // as 0, so an expected list without 0 also shows that there was no such gap.
        std::vector<int> levels;
        int cur = -1;
        size_t run = 0;
        for (size_t i = 0; i < out.size(); i += 2) {
            const int v = int(std::lround(out[i] * 100));
            run = v == cur ? run + 1 : 1;
            cur = v;
            if (run == 2400 && (levels.empty() || levels.back() != v))
                levels.push_back(v);
        }
        return levels;
    }
    QStringList LogLines()
    {
        // Lines are written by a separate writer; without the flush the last ones could be absent
        // from the file.
        FlushTeaserLog();
        QFile f(Dir.filePath("Log/teaser.log"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList lines;
        // Blank lines are dropped, and of the others the part after the first "] " is kept, so
        // that tests can compare whole messages without the prefix.
        for (const QByteArray& l : f.readAll().split('\n'))
            if (!l.trimmed().isEmpty())
                lines << QString::fromUtf8(l.trimmed()).section("] ", 1);
        return lines;
    }

    QTemporaryDir Dir;
    TPlayerIni* Player = nullptr;
};

TEST_F(TeaserTest, PiecesPlayInOrderEachAtThePreviousMixPoint)
{
    // Each piece has its own level and every sum that can occur differs from its neighbours, so
    // the order of levels tells which pieces sound alone and which together.
    const QString s = Track("start.wav", 0.1, 1), t = Track("trans.wav", 0.05, 0.5), e = Track("end.wav", 0.4, 0.5);
    const QString a = Track("a.wav", 0.2, 3, 500, 1500), b = Track("b.wav", 0.3, 3, 1000, 1600);
    // With a mix of 200 the overlaps are sums: 10+20=30 between start and first hook, 20+5=25,
    // 5+30=35 and 30+40=70. The transition lasts 500 ms and overlaps 200 ms at each side, which
    // leaves 100 ms alone, enough for its own plateau of 5.
    struct
    {
        int Cnt, Mix;
        std::vector<int> Expect;
    } cases[] = {
        {2, 0, {10, 20, 5, 30, 40}},
        {1, 0, {10, 20, 40}}, // no transition
        // A mix point 200 ms before each end: the next piece sounds beside the last 200 ms of the one before.
        {2, 200, {10, 30, 20, 25, 5, 35, 30, 70, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Cnt << " " << c.Mix);
        // Has to be set before the stream is created, since the loader prepares the pieces with
        // it.
        Player->VOMix = c.Mix;
        const TSndHandle mixer =
            CreateTeaserStream(Entry(s, t, e, c.Cnt), SND_SAMPLE_FLOAT | SND_STREAM_DECODE, a + "\n" + b);
        ASSERT_NE(mixer, 0u) << GetTeaserLastError();
        EXPECT_EQ(GetTeaserLastError(), 0);
        const std::vector<float> out = PlayOut(mixer);
        std::string trace;
        // A level every 4800 floats, which is 2400 frames or 50 ms; shown only when the comparison
        // fails.
        for (size_t i = 0; i < out.size(); i += 4800)
            trace += std::to_string(std::lround(out[i] * 100)) + " ";
        EXPECT_EQ(Plateaus(out), c.Expect) << trace;
        SndStreamFree(mixer);
    }
}

TEST_F(TeaserTest, HooksLongerThan20999MsAreRejected)
{
    const QString e = Track("end.wav", 0.4, 0.5);
    // The two tracks lie on either side of the limit: 26000 - 5000 = 21000 ms is refused, 25999 -
    // 5000 = 20999 ms is taken.
    const QString bad = Track("bad.wav", 0.2, 27, 5000, 26000), good = Track("good.wav", 0.3, 27, 5000, 25999);
    const TSndHandle mixer =
        CreateTeaserStream(Entry("", "", e, 1), SND_SAMPLE_FLOAT | SND_STREAM_DECODE, bad + "\n" + good);
    ASSERT_NE(mixer, 0u);
    // Nothing is pulled here: the messages looked for are written while the pieces are prepared.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return TeaserPrepared(mixer); }));
    SndStreamFree(mixer);
    const QStringList log = LogLines();
    EXPECT_EQ(log.filter("TL-BadHook").size(), 1);
    EXPECT_TRUE(log.contains("TL-BadHook: " + bad)) << log.join("\n").toStdString();
    // The refused track does not use up the single hook asked for; the good one still gets its
    // place.
    EXPECT_EQ(log.filter("TL-M").size(), 1);
}

TEST_F(TeaserTest, ThirtyRejectionsTurnTheRemainingStepsIntoTransitions)
{
    const QString t = Track("trans.wav", 0.05, 0.3), e = Track("end.wav", 0.4, 0.3);
    // At 2 s it is longer than the 1000 ms minimum, so the order of its points is what gets it
    // refused.
    const QString bad = Track("bad.wav", 0.2, 2, 1500, 500); // reversed
    QStringList upcoming;
    for (int i = 0; i < 40; ++i)
        upcoming << bad;
    // Three hooks would normally take steps 1, 3 and 5 with transitions at 2 and 4, and the end at
    // 6. With no usable hook, steps 1, 3 and 5 become transitions too.
    const TSndHandle mixer =
        CreateTeaserStream(Entry("", t, e, 3), SND_SAMPLE_FLOAT | SND_STREAM_DECODE, upcoming.join("\n"));
    ASSERT_NE(mixer, 0u);
    const std::vector<float> out = PlayOut(mixer);
    SndStreamFree(mixer);
    const QStringList log = LogLines();
    // Forty tracks are listed, but the attempts end at thirty, which keeps a list of bad tracks
    // from occupying the loader endlessly.
    EXPECT_EQ(log.filter("TL-BadHook").size(), 30);
    // Steps 1 to 5 are transitions, step 6 the end, 0.3 s each, one after the other from 0.1 s on.
    EXPECT_EQ(log.filter(QRegularExpression("^TL-[TME]$")), QStringList({"TL-T", "TL-T", "TL-T", "TL-T", "TL-T", "TL-E"}));
    // Two floats per frame at 48000 frames a second; the expected length is 0.1 + 1.8 = 1.9 s.
    EXPECT_NEAR(double(out.size()) / 2 / 48000, 0.1 + 6 * 0.3, 0.05);
}

TEST_F(TeaserTest, ErrorsAndPlayStateWithoutPieces)
{
    const uint32_t flags = SND_SAMPLE_FLOAT | SND_STREAM_DECODE;
    // Text that is no complete teaser entry gives no stream, and the reason is left in
    // GetTeaserLastError.
    EXPECT_EQ(CreateTeaserStream("TEASER=a|b|c", flags, {}), 0u);
    EXPECT_EQ(GetTeaserLastError(), 901);
    // Three hooks are asked for, but only two upcoming files are named.
    EXPECT_EQ(CreateTeaserStream(Entry("", "", "", 3), flags, "one.wav\ntwo.wav"), 0u);
    EXPECT_EQ(GetTeaserLastError(), 902);

    // Both start at a value the call does not give, so the checks below show that it really wrote
    // them.
    int64_t pos = -5, end = -5;
    EXPECT_FALSE(GetTeaserPlayState(12345, pos, end));
    // Nothing to prepare: no start, hook, transition or end file.
    const TSndHandle mixer = CreateTeaserStream(Entry("", "", "", 1, -8000, "F"), flags, {});
    ASSERT_NE(mixer, 0u);
    // The play state is not available right after creation, so the call is repeated while events
    // run until it succeeds.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return GetTeaserPlayState(mixer, pos, end); }));
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(end, 0);
    SndStreamFree(mixer);
}

TEST_F(TeaserTest, ALateLoaderStallsNothingAndItsPieceJoinsWhenReady)
{
    const QString a = Track("a.wav", 0.2, 3, 500, 1500);
    std::mutex lock;
    std::condition_variable cond;
    bool release = false;
    // Holds the loader just before it queues a piece. This must happen on a thread other than the
    // test's, as the test itself sets release later on.
    TTeaserLoader::BeforeQueueHook() = [&](int) {
        std::unique_lock l(lock);
        cond.wait(l, [&] { return release; });
    };
    const uint32_t flags = SND_SAMPLE_FLOAT | SND_STREAM_DECODE;
    // A mixer on top of the teaser, as a player would have it; NONSTOP keeps it delivering
    // whatever its sources do.
    const TSndHandle main = SndMixerCreate(48000, 2, flags | SND_MIXER_NONSTOP);
    const TSndHandle teaser = CreateTeaserStream(Entry("", "", "", 1), flags, a);
    ASSERT_NE(teaser, 0u);
    // A second source with a constant 0.01 that never ends. If a waiting teaser held up the mix,
    // this level would be missing from a block.
    const TSndHandle other = SndStreamCreateProc(
        48000, 2, flags,
        [](TSndHandle, float* buffer, uint32_t bytes, void*) -> uint32_t {
            std::fill(buffer, buffer + bytes / 4, 0.01f);
            return bytes;
        },
        nullptr);
    ASSERT_TRUE(SndMixerAddChannel(main, teaser, SND_MIXER_CHAN_AUTOFREE));
    ASSERT_TRUE(SndMixerAddChannel(main, other, SND_MIXER_CHAN_AUTOFREE));

    // 50 ms blocks: the other source sounds in every one while the loader is held, past the start piece's mix
    // point (0.1 s), and the hook joins once the loader is let go at 0.5 s, within the teaser's wait.
    std::vector<float> block(2400 * 2);
    int joinedAt = -1;
    for (int n = 0; n < 40 && joinedAt < 0; ++n) {
        // Ten blocks of 50 ms have been pulled, so the loader is let go after 0.5 s of output. The
        // flag is set under the lock, so the waiting side cannot miss the change.
        if (n == 10) {
            std::lock_guard l(lock);
            release = true;
            cond.notify_all();
        }
        // Each block must come back full, also while the loader is being held.
        ASSERT_EQ(SndChannelGetData(main, block.data(), uint32_t(block.size() * 4) | SND_DATA_FLOAT),
                  int(block.size() * 4));
        // The teaser can only add to the other source, so the last sample is at least 0.01; the
        // small margin allows for float rounding.
        EXPECT_GE(block.back(), 0.01f - 1e-4f) << n;
        // After the release the real time the loader needs is waited out here, between blocks.
        // When the hook joins is then a matter of output pulled, not of the machine's speed.
        if (n >= 10)
            TestUtil::PumpUntil([&] { return TeaserPrepared(teaser); }, 2000);
        // 0.21 is the hook's 0.2 on top of the other source's 0.01, so the hook is sounding at
        // full level.
        if (std::fabs(block.back() - 0.21f) < 1e-3f)
            joinedAt = n;
    }
    // Not before block 10, since until then the loader was still held.
    EXPECT_GE(joinedAt, 10);
    EXPECT_LT(joinedAt, 30); // 1.5 s
    const QStringList log = LogLines();
    EXPECT_TRUE(log.contains("TL-HandOver")) << log.join("\n").toStdString();
    SndStreamFree(main);
}

TEST_F(TeaserTest, TheEngineMixesTmMixBeforeTheTeasersEnd)
{
    const QString e = Track("end.wav", 0.4, 0.5);
    const QString a = Track("a.wav", 0.2, 3, 500, 1500), b = Track("b.wav", 0.3, 3, 500, 1500);
    // A playlist of three whose coming index is 1, so "current" at index 0 must not turn up among
    // the upcoming files.
    struct THost : TTestHost
    {
        std::vector<TItemInfo> PlaylistItems() const override
        {
            return {{"current", 1}, {A, 1}, {B, 1}};
        }
        int32_t ComingIndex() const override { return 1; }
        QString A, B;
    } h;
    h.A = a, h.B = b;
    // The second argument adds to the coming track: 1 gives A and B, 0 gives A alone.
    EXPECT_EQ(TPlaybackEngineTeaser::UpcomingFiles(&h, 1, false), a + "\n" + b);
    EXPECT_EQ(TPlaybackEngineTeaser::UpcomingFiles(&h, 0, false), a);

    TPulledMixer m(2);
    TPlaybackEngineTeaser eng(Entry("", "", e, 1), m.Handle());
    eng.SetPlayback(&h);
    // -1 stands for "has not happened"; the loop below runs until endAt gets a position.
    int64_t mixAt = -1, endAt = -1;
    eng.OnMixEvent = [&](TPlaybackEngine*) { mixAt = m.PosMs(); };
    eng.OnEndEvent = [&](TPlaybackEngine*) { endAt = m.PosMs(); };
    eng.InitPlayback();
    ASSERT_NE(eng.PlaybackState(), psEnd) << eng.ErrorCode();
    eng.SetTimeMark(tmFadeIn, -1);
    // Asks for the mix event 400 ms before the teaser's end. The marks are set before Play so that
    // they hold from the first block.
    eng.SetTimeMark(tmMix, 400);
    eng.SetTimeMark(tmFadeOut, -1000);
    eng.Play();
    // Paced near real time: the engine learns where the teaser stands from its timers.
    for (int n = 0; n < 60 && endAt < 0; ++n) {
        m.Block();
        TestUtil::Pump(100);
    }
    // Both events must have come before their distance means anything; with -1 left in either, the
    // difference below would be nonsense.
    ASSERT_GE(endAt, 0);
    ASSERT_GE(mixAt, 0);
    // The distance may lie between 190 and 610 ms, because both positions are taken when a timer
    // reports them and not at the exact sample.
    EXPECT_NEAR(double(endAt - mixAt), 400, 210);
}

TEST_F(TeaserTest, AutoHookFindsTheLoudSectionAndANegativeOneKeepsTheRecordsPoints)
{
    // 10 s: the candidates' range is exactly one 8 s window, from a tenth of the sound on, where it is loud.
    const QString track = MakeExpr(Dir.path(), "auto.wav", "if(between(t,1,9),0.8,0.1)", 10);
    // All cases use the same file, and each writes its own points first, so no case depends on
    // what the one before left behind.
    struct
    {
        int AutoHook, HookIn, HookOut;
        double LoudSec;
    } cases[] = {
        {8000, -1, -1, 8.0},    // no hook points: found
        {-8000, 5000, 6000, 1.0}, // off: the record's points
        {8000, 5000, 6000, 1.0},  // on, but the record has its points
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.AutoHook);
        TPlaylistEntry e;
        e.HookIn = c.HookIn;
        e.HookOut = c.HookOut;
        ASSERT_EQ(WriteTrackInfo(track, e, tfAddInfoOnly), TTagEditResult(trAdd));
        const TSndHandle mixer =
            CreateTeaserStream(Entry("", "", "", 1, c.AutoHook), SND_SAMPLE_FLOAT | SND_STREAM_DECODE, track);
        ASSERT_NE(mixer, 0u);
        const std::vector<float> out = PlayOut(mixer);
        SndStreamFree(mixer);
        size_t loud = 0;
        // Counts frames within 0.01 of the loud level. The 30 ms fade-in falls outside, about 0.03
        // s in all, and the tolerance of 0.05 s covers it.
        for (size_t i = 0; i < out.size(); i += 2)
            loud += std::fabs(out[i] - 0.8f) < 0.01f;
        EXPECT_NEAR(double(loud) / 48000, c.LoudSec, 0.05);
    }
}

TEST_F(TeaserTest, AutoHooksServeTracksWithoutStoredPointsAndEveryLeftOutTrackIsLogged)
{
    // Tracks as a station has them: no stored information, WAV, MP3 and FLAC, loud in their middle:
    // over the whole stretch the random candidates of a 3 s hook are drawn from (1 s to 9 s of 10 s),
    // so that every draw gives a loud hook (the choice among them is the test above).
    Player->VOExcludeShort = 5000;
    Player->VOExcludeLong = 60000;
    const QString e = Track("end.wav", 0.4, 0.5);
    const QString loud = "if(between(t,1,9),0.8,0.1)";
    const QString wav = MakeExpr(Dir.path(), "plain.wav", loud, 10);
    const QString empty = MakeExpr(Dir.path(), "empty.wav", loud, 10); // stored points of 0 and 0
    TPlaylistEntry zero;
    // Points of 0 and 0 leave no hook between them, so they have to count as none and the track
    // must still get an automatic hook.
    zero.HookIn = zero.HookOut = 0;
    ASSERT_EQ(WriteTrackInfo(empty, zero, tfAddInfoOnly), TTagEditResult(trAdd));
    QStringList upcoming = {wav, empty};
    // The same sound in a lossy and a lossless codec, converted without writing any track
    // information.
    for (const QString ext : {"mp3", "flac"}) {
        const QString path = Dir.filePath("plain." + ext);
        ASSERT_TRUE(TestUtil::Ffmpeg({"-i", wav, "-ac", "2", path}));
        upcoming << path;
    }
    const QString shortOne = Track("short.wav", 0.2, 2);
    // 8 s long, so its length is accepted and only its points are wrong. Unlike a track without
    // points it is not rescued by the automatic search.
    const QString reversed = Track("reversed.wav", 0.2, 8, 1500, 500);
    const QString missing = Dir.filePath("gone.wav");
    // These come before the good tracks in the list, so the loader has to pass over all three to
    // find its four hooks.
    const QStringList leftOut = {shortOne, reversed, missing};
    const TSndHandle mixer = CreateTeaserStream(Entry("", "", e, 4, 3000), SND_SAMPLE_FLOAT | SND_STREAM_DECODE,
                                                (leftOut + upcoming).join("\n"));
    ASSERT_NE(mixer, 0u) << GetTeaserLastError();
    const std::vector<float> out = PlayOut(mixer);
    SndStreamFree(mixer);
    size_t loudFrames = 0;
    // 0.5 lies between the end piece at 0.4 and the loud part at 0.8, with room for the deviations
    // of the lossy codec.
    for (size_t i = 0; i < out.size(); i += 2)
        loudFrames += out[i] > 0.5f;
    EXPECT_NEAR(double(loudFrames) / 48000, 4 * 3.0, 0.4) << "four hooks of 3 s from the loud part";

    const QStringList log = LogLines();
    // The reversed track is reported twice, once as TL-BadHook and once among the three TL-Skip
    // lines that give reasons.
    EXPECT_EQ(log.filter("TL-BadHook").size(), 1) << log.join("\n").toStdString();
    EXPECT_EQ(log.filter("TL-Skip").size(), 3) << log.join("\n").toStdString();
    EXPECT_TRUE(log.contains("TL-Skip: " + shortOne + " (2000 ms long; tracks between 5000 and 60000 ms are taken)"))
        << log.join("\n").toStdString();
    EXPECT_TRUE(log.contains("TL-Skip: " + missing + " (no such file)"));
    EXPECT_TRUE(log.contains("TL-Skip: " + reversed + " (hook in at 1500 ms is not before hook out at 500 ms)"));
}

// Records what the teaser asks of the track lists and answers with the files it was given.
class TListRecorder : public TTrackListBase
{
public:
    // The request carries options after a "*", as in "folder*9"; only the part before it is the
    // key into Files. An unknown name gives an empty string, meaning no track. The lock lets
    // another thread call this while the test owns the object.
    QString GetNextTrack(const QString& FN, bool Del, bool NoMsg) override
    {
        std::lock_guard l(Lock);
        Calls << QString("get %1 %2 %3").arg(FN).arg(Del).arg(NoMsg);
        return Files.value(FN.section('*', 0, 0));
    }
    QString PeekNextTrack(const QString& FN) override { return FN; }
    bool TrackSelected(const QString&) override { return false; }
    void GetNextTrackThrd(HWND, const QString&, bool, bool) override {}
    void PurgeTrackList(const QString& FN) override
    {
        std::lock_guard l(Lock);
        Calls << "purge " + FN;
    }
    std::mutex Lock;
    QStringList Calls;
    QMap<QString, QString> Files;
};

TEST_F(TeaserTest, FoldersAndPlaylistsAreReadThroughTrackLists)
{
    const QString folder = Dir.filePath("sweepers"), list = Dir.filePath("hooks.m3u");
    ASSERT_TRUE(QDir().mkpath(folder));
    TListRecorder tl;
    tl.Files[folder] = Track("start.wav", 0.1, 0.5);
    tl.Files[list] = Track("a.wav", 0.2, 3, 500, 1500);
    TTeaser q;
    // The end names a file that does not exist, so the mix has no end piece. The "*" after the
    // transition folder asks for its subfolders as well.
    q.S = folder, q.T = folder + "*", q.E = Dir.filePath("none.wav"), q.TrackSrcType = "F", q.TrackSrc = list;
    // Both shuffle flags are off, so any random order seen in the calls does not come from them.
    q.Cnt = 1, q.AutoHook = -8000, q.Shuffle = false, q.ShuffleTransition = false;
    const TSndHandle mixer = CreateTeaserStream(FormatTeaserItem(q), SND_SAMPLE_FLOAT | SND_STREAM_DECODE, {}, &tl);
    ASSERT_NE(mixer, 0u);
    const std::vector<float> out = PlayOut(mixer);
    SndStreamFree(mixer);
    // One hook means no transition, and there is no end file: what remains is the start at 10 and
    // the hook at 20.
    EXPECT_EQ(Plateaus(out), (std::vector<int>{10, 20}));
    // Start and end always at random, the transition and the tracks as their flags say; "*": subfolders.
    EXPECT_EQ(tl.Calls, QStringList({"purge " + folder + "*9", "purge " + folder + "*C", "purge " + list + "*8",
                                     "get " + folder + "*9 1 1", "get " + list + "*8 1 1"}));
}

TEST(TeaserText, DisplayText)
{
    // The display text begins with StrTeaser from the player's ini, so an ini object has to be set
    // even though no teaser is played.
    auto* ini = new TPlayerIni;
    ini->StrTeaser = "Teaser:";
    SetPlayerIni(ini);
    TTeaser q;
    q.TrackSrcType = "P", q.Cnt = 3, q.TrackAhead = 5, q.Shuffle = true, q.AutoHook = 8000;
    // For upcoming tracks the count is shown with the number looked ahead, 3/5, and the hook
    // length of 8000 ms in whole seconds.
    EXPECT_EQ(TeaserDisplayText(q), "Teaser: upcoming 3/5T shuffle AutoHook 8s");
    q.TrackSrcType = "F", q.Shuffle = false, q.AutoHook = -8000;
    // A folder shows only its count, not the tracks ahead. With the automatic hook off its text is
    // left out, but the space before it stays and is part of the expected string.
    EXPECT_EQ(TeaserDisplayText(q), "Teaser: folder 3T order ");
    SetPlayerIni(nullptr);
}

} // namespace
