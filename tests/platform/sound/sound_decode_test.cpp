// Decoding streams: files made by ffmpeg, read through the read-ahead ring.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "audio_fixtures.h"
#include "platform/sound/snd_decoder.h"
#include "platform/sound/snd_device.h"
#include "sound_test_util.h"

using namespace SoundTest;

namespace {

// The tone files are made once for all tests of the suite, because running ffmpeg for each would
// be slow. The tests treat them as read-only; their frame counts, given here, are the lengths the
// tests expect.
class SoundDecode : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Made before the first tone, since Path() builds its names from it.
        Dir = new QTemporaryDir;
        QString err;
        ASSERT_TRUE(AudioFixtures::MakeTone(Path("tone.wav"), 1000, 44100, 2, 100000, {"-c:a", "pcm_s16le"}, {}, &err))
            << err.toStdString();
        ASSERT_TRUE(AudioFixtures::MakeTone(Path("tone.flac"), 440, 48000, 1, 96000, {}, {}, &err))
            << err.toStdString();
        ASSERT_TRUE(AudioFixtures::MakeTone(Path("tone.mp3"), 1000, 44100, 2, 88200,
                                            {"-c:a", "libmp3lame", "-b:a", "128k"}, {}, &err))
            << err.toStdString();
        ASSERT_TRUE(AudioFixtures::MakeTone(Path("tone.ogg"), 1000, 44100, 2, 44100, {"-c:a", "libvorbis"}, {}, &err))
            << err.toStdString();
    }
    static void TearDownTestSuite() { delete Dir; }
    static QString Path(const QString& name) { return Dir->filePath(name); }

    // Everything the stream gives until its end.
    static std::vector<float> ReadAll(TSndHandle h, int chans)
    {
        std::vector<float> all;
        // Ends at the first empty read, so the channel must have an end: a looping stream, or a
        // mixer made without SND_MIXER_END, would never return.
        for (;;) {
            auto part = Read(h, 10000, chans);
            if (part.empty())
                return all;
            all.insert(all.end(), part.begin(), part.end());
        }
    }
    static QTemporaryDir* Dir;
};
QTemporaryDir* SoundDecode::Dir = nullptr;

// A file's bytes from memory, as a user stream reads them.
struct TBytesSource : TSndByteSource
{
    QByteArray Data;
    int64_t Pos = 0;
    int Read(void* buf, int len) override
    {
        // Clipped to what is left, so at the end this returns 0, which tells the decoder there is
        // no more. Pos cannot pass the size because Seek() refuses such a position and leaves Pos
        // alone.
        int n = int(std::min<int64_t>(len, Data.size() - Pos));
        memcpy(buf, Data.constData() + Pos, size_t(n));
        Pos += n;
        return n;
    }
    int64_t Size() override { return Data.size(); }
    bool Seek(int64_t pos) override { return pos >= 0 && pos <= Data.size() ? (Pos = pos, true) : false; }
};

} // namespace

TEST_F(SoundDecode, LengthInfoAndEveryFrame)
{
    struct
    {
        const char* File;
        int Rate, Chans, CType;
        int64_t Frames;
    } cases[] = {{"tone.wav", 44100, 2, sndCTypeWav, 100000},
                 {"tone.flac", 48000, 1, sndCTypeFlac, 96000},
                 {"tone.mp3", 44100, 2, sndCTypeMp3, 88200}};
    for (auto c : cases) {
        TSndHandle h = SndStreamCreateFile(Path(c.File), 0, 0, SND_STREAM_DECODE | SND_STREAM_PRESCAN);
        ASSERT_NE(h, 0u) << c.File << " " << SndErrorGetCode();
        TSndChannelInfo info;
        ASSERT_TRUE(SndChannelGetInfo(h, &info));
        EXPECT_EQ(info.Freq, c.Rate);
        EXPECT_EQ(info.Chans, c.Chans);
        EXPECT_EQ(info.CType, c.CType) << c.File;
        // Lengths are in bytes of decoded floats and not of the file: tone.wav gives 100000 * 2 *
        // 4 = 800000.
        EXPECT_EQ(SndChannelGetLength(h), c.Frames * c.Chans * 4) << c.File;
        auto all = ReadAll(h, c.Chans);
        EXPECT_EQ(int64_t(all.size()), c.Frames * c.Chans) << c.File;
        // The reader thread's ring holds what the decoder gives, a frame at a time (no read in place).
        int error = 0;
        TSndOpenFlags flags;
        // The same option as the stream above, so both decoders work out the file in the same way
        // before they are compared.
        flags.Prescan = true;
        auto straight = TSndDecoder::OpenFile(Path(c.File), flags, &error);
        ASSERT_TRUE(straight) << error;
        std::vector<float> expected, frame(size_t(c.Chans));
        while (straight->Read(frame.data(), 1) == 1)
            expected.insert(expected.end(), frame.begin(), frame.end());
        // Exact equality: the ring between decoder and reader must neither lose, repeat nor alter
        // a sample.
        EXPECT_EQ(all, expected) << c.File;
        EXPECT_EQ(SndChannelGetPosition(h), c.Frames * c.Chans * 4);
        EXPECT_EQ(SndChannelIsActive(h), sndActiveStopped);
        SndChannelFree(h);
    }
}

TEST_F(SoundDecode, OggCommentsArrivingWhileItIsReadDoNotBlockTheReader)
{
    TSndHandle h = SndStreamCreateFile(Path("tone.ogg"), 0, 0, SND_STREAM_DECODE | SND_STREAM_PRESCAN);
    ASSERT_NE(h, 0u);
    // Static because the procedure has no captures, and set to 0 on its own line so that a
    // repeated run of the test starts afresh.
    static std::atomic<int> changes;
    changes = 0;
    SndChannelSetSync(
        h, SND_SYNC_OGG_CHANGE | SND_SYNC_MIXTIME, 0, [](TSndHandle, TSndHandle, uint32_t, void*) { changes++; },
        nullptr);
    // Finishing this loop is the main check: a reader blocked by the comments would never reach
    // the end.
    auto all = ReadAll(h, 2);
    EXPECT_EQ(int64_t(all.size()) * 4, SndChannelGetLength(h)); // ffmpeg's Vorbis encoder trims a little
    EXPECT_GT(all.size(), 2u * 43000);
    EXPECT_LE(changes, 1);
    SndChannelFree(h);
}

TEST_F(SoundDecode, SeekingIsSampleAccurate)
{
    for (const char* file : {"tone.wav", "tone.mp3"}) {
        TSndHandle h = SndStreamCreateFile(Path(file), 0, 0, SND_STREAM_DECODE | SND_STREAM_PRESCAN);
        ASSERT_NE(h, 0u);
        // The undisturbed decode is the reference. It also leaves the stream at its end, so the
        // first seek has to bring an ended stream back to life.
        auto all = ReadAll(h, 2);
        for (int64_t frame : {int64_t(0), int64_t(12345), int64_t(70001)}) {
            // A position is in bytes, and a stereo float frame has 8.
            ASSERT_TRUE(SndChannelSetPosition(h, frame * 8)) << file << " " << frame;
            EXPECT_EQ(SndChannelGetPosition(h), frame * 8);
            auto part = Read(h, 500, 2);
            ASSERT_EQ(part.size(), 1000u);
            // The step is odd, so left and right samples are checked in turn.
            for (size_t i = 0; i < part.size(); i += 97)
                ASSERT_NEAR(part[i], all[size_t(frame) * 2 + i], 1e-6) << file << " " << frame << " " << i;
        }
        // 800 bytes, or 100 stereo frames, past the end: refused with a position error and not
        // moved to the end.
        EXPECT_FALSE(SndChannelSetPosition(h, int64_t(all.size()) * 4 + 800));
        EXPECT_EQ(SndErrorGetCode(), sndErrPosition);
        SndChannelFree(h);
    }
}

TEST_F(SoundDecode, BadFilesGiveClearErrors)
{
    // The name says MP3 but the content does not, so opening has to judge by the bytes.
    QFile text(Path("notes.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not audio at all, only words\n");
    text.close();
    EXPECT_EQ(SndStreamCreateFile(Path("missing.wav"), 0, 0, SND_STREAM_DECODE), 0u);
    EXPECT_EQ(SndErrorGetCode(), sndErrFileOpen);
    EXPECT_EQ(SndStreamCreateFile(Path("notes.mp3"), 0, 0, SND_STREAM_DECODE), 0u);
    // Which error a file without audio gives is left open here; what counts is that it is not
    // reported as success.
    EXPECT_NE(SndErrorGetCode(), sndOk);
    // A URL given as a file name is a (missing) file, never a download.
    EXPECT_EQ(SndStreamCreateFile("http://127.0.0.1:9/x.mp3", 0, 0, SND_STREAM_DECODE), 0u);
    EXPECT_EQ(SndErrorGetCode(), sndErrFileOpen);
    // A negative offset is a bad argument and is told apart from a file that cannot be opened.
    EXPECT_EQ(SndStreamCreateFile(Path("tone.wav"), -1, 0, SND_STREAM_DECODE), 0u);
    EXPECT_EQ(SndErrorGetCode(), sndErrIllParam);
}

TEST_F(SoundDecode, MonoLoopAndUserStreams)
{
    TSndHandle mono = SndStreamCreateFile(Path("tone.wav"), 0, 0, SND_STREAM_DECODE | SND_SAMPLE_MONO);
    TSndChannelInfo info;
    SndChannelGetInfo(mono, &info);
    EXPECT_EQ(info.Chans, 1);
    SndChannelFree(mono);

    TSndHandle loop = SndStreamCreateFile(Path("tone.flac"), 0, 0, SND_STREAM_DECODE | SND_SAMPLE_LOOP);
    size_t total = 0;
    // 250000 frames go round the 96000-frame file twice and into a third pass. The exact total
    // shows that a read across the join is not cut short.
    for (int i = 0; i < 25; i++)
        total += Read(loop, 10000, 1).size();
    EXPECT_EQ(total, 250000u); // beyond its 96000 frames
    SndChannelFree(loop);

    auto src = std::make_unique<TBytesSource>();
    QFile f(Path("tone.flac"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    src->Data = f.readAll();
    // The stream takes ownership of the source, so src must not be used after this line.
    TSndHandle user = SndStreamCreateUser(std::move(src), SND_STREAM_DECODE);
    ASSERT_NE(user, 0u) << SndErrorGetCode();
    EXPECT_EQ(ReadAll(user, 1).size(), 96000u);
    SndChannelFree(user);
}

TEST_F(SoundDecode, FileStreamInAMixerEndsAndIsFreed)
{
    TSndHandle m = SndMixerCreate(48000, 2, SND_STREAM_DECODE | SND_MIXER_END);
    TSndHandle s = SndStreamCreateFile(Path("tone.flac"), 0, 0, SND_STREAM_DECODE);
    static std::atomic<int> ends;
    ends = 0;
    SndChannelSetSync(
        s, SND_SYNC_END | SND_SYNC_ONETIME, 0, [](TSndHandle, TSndHandle, uint32_t, void*) { ends++; }, nullptr);
    // With SND_MIXER_CHAN_AUTOFREE the mixer frees the stream at its end, so the test frees only
    // the mixer.
    SndMixerAddChannel(m, s, SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE);
    auto all = ReadAll(m, 2);
    EXPECT_GE(all.size(), 2u * 96000);
    // The mixer may fill its last block with silence, hence a margin of 4096 frames rather than an
    // exact length.
    EXPECT_LT(all.size(), 2u * (96000 + 4096));
    EXPECT_NEAR(AudioFixtures::ZeroCrossingFrequency(all, 2, 1, 48000, 0, 90000), 440, 1);
    // This sync is deferred to another thread, so the test waits for it, at most 500 * 5 ms = 2.5
    // seconds.
    for (int i = 0; i < 500 && ends == 0; i++)
        QThread::msleep(5);
    EXPECT_EQ(ends, 1);
    SndChannelFree(m);
}

TEST_F(SoundDecode, SeekingAResampledSourceDropsWhatTheResamplerHeld)
{
    TSndHandle m = SndMixerCreate(44100, 1, SND_STREAM_DECODE);
    TSndHandle s = SndStreamCreateFile(Path("tone.flac"), 0, 0, SND_STREAM_DECODE); // 48 kHz
    SndMixerAddChannel(m, s, SND_MIXER_CHAN_NORAMPIN);
    // Fills the resampler with frames from the start of the file, which the seek must throw away.
    Read(m, 1000, 1);
    ASSERT_TRUE(SndChannelSetPosition(s, 50000 * 4));
    Read(m, 441, 1);
    // 441 frames at 44.1 kHz are 10 ms, or 480 frames of the 48 kHz source. Frames still held from
    // before the seek would shift the position; 4 frames are allowed for what the resampler reads
    // ahead or rounds.
    EXPECT_NEAR(double(SndMixerChannelGetPosition(s)) / 4, 50000 + 480, 4);
    SndChannelFree(m);
    SndChannelFree(s);
}

// Read as fast as the read-ahead fills: a loop gives the file again and again, and a mix of files is
// their plain sum, to the bit.
TEST_F(SoundDecode, FastReadsAndMixesGiveExactlyTheDecodedFrames)
{
    // Decodes a whole file without stream, ring or mixer, as the reference. When the file cannot
    // be opened it reports that and gives an empty list.
    auto straight = [](const QString& file) {
        int error = 0;
        auto d = TSndDecoder::OpenFile(file, TSndOpenFlags(), &error);
        EXPECT_TRUE(d) << error;
        std::vector<float> all, part(size_t(4096) * (d ? d->Info().Channels : 1));
        for (int n; d && (n = d->Read(part.data(), 4096)) > 0;)
            all.insert(all.end(), part.begin(), part.begin() + n * d->Info().Channels);
        return all;
    };

    const std::vector<float> once = straight(Path("tone.flac")); // mono
    TSndHandle loop = SndStreamCreateFile(Path("tone.flac"), 0, 0, SND_STREAM_DECODE | SND_SAMPLE_LOOP);
    std::vector<float> looped;
    while (looped.size() < 250000)
        for (float v : Read(loop, 7919, 1))
            looped.push_back(v);
    SndChannelFree(loop);
    ASSERT_EQ(once.size(), 96000u);
    for (size_t i = 0; i < looped.size(); i++)
        ASSERT_EQ(looped[i], once[i % once.size()]) << i;

    const char* files[] = {"tone.wav", "tone.mp3", "tone.ogg"}; // 44.1 kHz stereo
    TSndHandle m = SndMixerCreate(44100, 2, SND_STREAM_DECODE | SND_MIXER_END);
    std::vector<float> sum;
    for (const char* f : files) {
        const std::vector<float> one = straight(Path(f));
        // Grows to the longest file and pads with zeros, so the shorter ones count as silence
        // after their end.
        sum.resize(std::max(sum.size(), one.size()), 0.f);
        // Added in the same order as the streams join the mixer: float sums depend on the order,
        // and the comparison below is exact.
        for (size_t i = 0; i < one.size(); i++)
            sum[i] += one[i];
        TSndHandle s = SndStreamCreateFile(Path(f), 0, 0, SND_STREAM_DECODE);
        ASSERT_NE(s, 0u) << f;
        // Without SND_MIXER_CHAN_NORAMPIN a fade at the start could change the first frames. Rate
        // and channels match the mixer's, so no conversion alters them either.
        ASSERT_TRUE(SndMixerAddChannel(m, s, SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE));
    }
    const std::vector<float> mixed = ReadAll(m, 2);
    SndChannelFree(m);
    ASSERT_GE(mixed.size(), sum.size());
    for (size_t i = 0; i < mixed.size(); i++)
        ASSERT_EQ(mixed[i], i < sum.size() ? sum[i] : 0.f) << i; // a last block is filled with silence
}

// A mixer reads a decoding stream where its ring holds it. A mix-time sync of a later source that seeks
// it back, while this block's frames of it are still unsummed, a DSP that changes its data, and its ring's
// wrap all keep its frames exact: the mix is the file halved, from the start again after the seek.
TEST_F(SoundDecode, AMixedStreamSoughtInTheMiddleOfABlockGoesOnWithExactFrames)
{
    int error = 0;
    auto d = TSndDecoder::OpenFile(Path("tone.wav"), TSndOpenFlags(), &error);
    ASSERT_TRUE(d) << error;
    std::vector<float> file(size_t(100000) * 2);
    ASSERT_EQ(d->Read(file.data(), 100000), 100000);

    TSndHandle m = SndMixerCreate(44100, 2, SND_STREAM_DECODE);
    TSndHandle a = SndStreamCreateFile(Path("tone.wav"), 0, 0, SND_STREAM_DECODE);
    TSndHandle b = SndStreamCreateFile(Path("tone.ogg"), 0, 0, SND_STREAM_DECODE); // silent, read after a
    ASSERT_TRUE(a && b);
    // Volume 0 keeps b out of the sum, while it is still read and still reaches its end.
    SndChannelSetAttribute(b, sndAttribVol, 0);
    SndChannelSetDSP(
        a,
        [](TSndHandle, TSndHandle, float* buf, int bytes, void*) {
            for (int i = 0; i < bytes / 4; i++)
                buf[i] *= 0.5f;
        },
        nullptr, 0);
    static std::atomic<int> seeks;
    seeks = 0;
    // The procedure below cannot capture, so the handle to seek is passed in a static.
    static TSndHandle seekA;
    seekA = a;
    SndChannelSetSync( // b's end, a second in: inside a block
        b, SND_SYNC_END | SND_SYNC_MIXTIME, 0,
        [](TSndHandle, TSndHandle, uint32_t, void*) {
            SndChannelSetPosition(seekA, 0);
            seeks++;
        },
        nullptr);
    // Added before b, so in the block where b ends, a's frames have already been taken when the
    // sync seeks a back to 0.
    ASSERT_TRUE(SndMixerAddChannel(m, a, SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE));
    ASSERT_TRUE(SndMixerAddChannel(m, b, SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE));
    std::vector<float> mixed;
    // About 44000 frames come before the seek and some 96000 after it, which stays below the
    // file's 100000: a does not end within the loop.
    while (mixed.size() < size_t(140000) * 2) { // past the end of a's one-second ring three times
        const auto part = Read(m, 3000, 2);
        ASSERT_EQ(part.size(), 6000u);
        mixed.insert(mixed.end(), part.begin(), part.end());
    }
    SndChannelFree(m);
    // Frame by frame: the next of the file, or (once, after the seek) its first.
    int restarts = 0;
    for (size_t f = 0, at = 0; f < mixed.size() / 2; f++, at++) {
        auto is = [&](size_t k) {
            return mixed[2 * f] == file[2 * k] * 0.5f && mixed[2 * f + 1] == file[2 * k + 1] * 0.5f;
        };
        // A frame that is not the expected one but is the file's first counts as the restart, and
        // at goes on from there. Any other mismatch fails the assertion below.
        if (!is(at) && is(0))
            at = 0, restarts++;
        ASSERT_TRUE(is(at)) << "frame " << f << " of the mix, " << at << " of the file";
    }
    EXPECT_EQ(seeks.load(), 1);
    // Exactly one restart, matching the one seek: frames of the old position mixed in after it
    // would fail the loop above.
    EXPECT_EQ(restarts, 1);
}

// A seek waits for the stream's source (a slow disk, a network); a mixer pulled in real time goes on meanwhile.
TEST_F(SoundDecode, AMixerPulledInRealTimeGoesOnWhileOneOfItsStreamsSeeksSlowly)
{
    // The file from memory; a seek waits while the test holds it.
    struct TGated : TBytesSource
    {
        std::mutex Mx;
        std::condition_variable Cv;
        bool Hold = false, Held = false;
        bool Seek(int64_t pos) override
        {
            std::unique_lock lk(Mx);
            // Held tells the test that a seek is now inside this call. While Hold is false a seek
            // passes straight through, so the seeks made when the stream is opened are not
            // delayed.
            Held = Hold;
            Cv.notify_all();
            // Waiting gives up the lock, without which WaitHeld() and Release() could not get in.
            Cv.wait(lk, [&] { return !Hold; });
            return TBytesSource::Seek(pos);
        }
        bool WaitHeld()
        {
            std::unique_lock lk(Mx);
            return Cv.wait_for(lk, std::chrono::seconds(5), [&] { return Held; });
        }
        void Release()
        {
            std::lock_guard lk(Mx);
            Hold = false;
            Cv.notify_all();
        }
    };
    QFile f(Path("tone.flac"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    // Mono 48 kHz into a stereo mixer: read through the conversion, and resampled into a 44.1 kHz one.
    for (int rate : {48000, 44100}) {
        SCOPED_TRACE(rate);
        auto owned = std::make_unique<TGated>();
        // A plain pointer to the source the stream will own, valid as long as that stream lives;
        // it is last used before SndChannelFree(s).
        TGated* src = owned.get();
        src->Data = data;
        // SND_MIXER_NONSTOP keeps the mixer giving blocks even when its source has nothing, so a
        // pause in Blocks means the mixing itself was held up.
        TSndHandle m = SndMixerCreate(rate, 2, SND_STREAM_DECODE | SND_MIXER_NONSTOP);
        TSndHandle s = SndStreamCreateUser(std::move(owned), SND_STREAM_DECODE);
        ASSERT_NE(s, 0u) << SndErrorGetCode();
        ASSERT_TRUE(SndMixerAddChannel(m, s, SND_MIXER_CHAN_NORAMPIN));
        struct TPull
        {
            TSndHandle Mixer;
            std::atomic<int> Blocks{0};
            static void Render(void* user, float* out, int frames)
            {
                auto* p = static_cast<TPull*>(user);
                // A stereo float frame has 8 bytes. The count below is raised after the call, so
                // it tells of finished blocks.
                SndChannelGetData(p->Mixer, out, uint32_t(frames * 8) | SND_DATA_FLOAT);
                p->Blocks++;
            }
        } pull{m};
        auto out = TSndOutput::OpenNoSound(rate, 2, 10, &TPull::Render, &pull);
        ASSERT_TRUE(out && out->Start());
        auto waitBlocks = [&](int n) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (pull.Blocks < n && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return pull.Blocks >= n;
        };
        // The mixing must be under way before the seek is held, otherwise a slow start could look
        // like a stop.
        ASSERT_TRUE(waitBlocks(3));

        {
            // Armed only now, since opening and the first reads may seek too and would have been
            // caught.
            std::lock_guard lk(src->Mx);
            src->Hold = true;
            src->Held = false;
        }
        std::atomic<bool> sought{false};
        // In a thread of its own because the call does not return until Release(). The target is
        // frame 24000, half a second into the mono file.
        std::thread seeker([&] { sought = SndChannelSetPosition(s, 24000 * 4); });
        const bool held = src->WaitHeld();
        const int before = pull.Blocks;
        // Ten more blocks while the seek is certainly still held.
        const bool wentOn = held && waitBlocks(before + 10);
        // Released and joined before any check: leaving the test with the thread still running
        // would end the whole program.
        src->Release();
        seeker.join();
        EXPECT_TRUE(held);
        EXPECT_TRUE(wentOn) << "the mixing waited for the seek: " << pull.Blocks - before << " blocks";
        EXPECT_TRUE(sought);
        EXPECT_TRUE(waitBlocks(pull.Blocks + 3)); // and after it
        // The output goes first, so that its thread no longer renders from the mixer, or into
        // pull, once they are gone.
        out.reset();
        SndChannelFree(m);
        SndChannelFree(s);
    }
}

// The real-time mixing never waits for a reader: it is its reads that wake a reader asleep on a full ring. Over
// more than two ring lengths (the ring holds a second), every frame comes in order with no gap of silence.
TEST_F(SoundDecode, AStreamPulledInRealTimeIsRefilledAllThrough)
{
    // The same file read without a mixer or an output is the reference for what must arrive.
    TSndHandle direct = SndStreamCreateFile(Path("tone.wav"), 0, 0, SND_STREAM_DECODE);
    const std::vector<float> want = ReadAll(direct, 2);
    SndChannelFree(direct);
    ASSERT_EQ(want.size(), size_t(100000) * 2);

    TSndHandle m = SndMixerCreate(44100, 2, SND_STREAM_DECODE | SND_MIXER_END);
    TSndHandle s = SndStreamCreateFile(Path("tone.wav"), 0, 0, SND_STREAM_DECODE);
    ASSERT_NE(s, 0u) << SndErrorGetCode();
    ASSERT_TRUE(SndMixerAddChannel(m, s, SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE));
    struct TPull
    {
        TSndHandle Mixer;
        size_t Want;
        std::vector<float> Got; // the render thread's until Ended
        std::atomic<bool> Ended{false};
        static void Render(void* user, float* out, int frames)
        {
            auto* p = static_cast<TPull*>(user);
            const int bytes = frames * 8;
            // Once ended, the mixer is not read again and Got is not touched, so the test may look
            // at it.
            const int got = p->Ended ? 0 : SndChannelGetData(p->Mixer, out, uint32_t(bytes) | SND_DATA_FLOAT);
            if (got > 0)
                p->Got.insert(p->Got.end(), out, out + got / 4);
            // Short also while the stream has nothing yet (a stall in real time gives what there is).
            if (got < 0 || (got < bytes && p->Got.size() >= p->Want))
                p->Ended = true;
        }
    } pull{m, want.size(), {}, {false}};
    auto out = TSndOutput::OpenNoSound(44100, 2, 10, &TPull::Render, &pull);
    ASSERT_TRUE(out && out->Start());
    // The file lasts 100000 / 44100, about 2.3 seconds, and is pulled at that pace; 15 seconds is
    // only a guard against hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!pull.Ended && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Stops the rendering before Got is read below, because a plain vector has no protection of
    // its own.
    out.reset();
    ASSERT_TRUE(pull.Ended);
    SndChannelFree(m);

    // Before the reader's first block the mixing may give silence; from the tone's first sound on, all of it.
    auto firstSound = [](const std::vector<float>& v) {
        // Rounded down to an even index, so it points to the left sample of a frame even when the
        // right one is the first that is not 0.
        return size_t(std::find_if(v.begin(), v.end(), [](float x) { return x != 0.f; }) - v.begin()) / 2 * 2;
    };
    const size_t w0 = firstSound(want), g0 = firstSound(pull.Got);
    ASSERT_LT(w0, want.size());
    ASSERT_GE(g0, w0);
    // Keeps as many samples before the first sound as the file has, and cuts the silence the
    // mixing gave earlier: with w0 = 2 and g0 = 102 the copy starts at sample 100.
    const std::vector<float> got(pull.Got.begin() + long(g0 - w0), pull.Got.end());
    // A gap of silence makes the result longer than the file, and the message turns the difference
    // into frames (two samples each).
    ASSERT_EQ(got.size(), want.size()) << "frames of silence between: " << (long(got.size()) - long(want.size())) / 2;
    EXPECT_TRUE(got == want);
}

TEST_F(SoundDecode, FreeingWhileTheReaderRunsDoesNotHang)
{
    for (int i = 0; i < 20; i++) {
        TSndHandle h = SndStreamCreateFile(Path("tone.mp3"), 0, 0, SND_STREAM_DECODE);
        // Reads very little, so the reader thread is likely still filling the ring when the
        // channel is freed. Repeated 20 times because the outcome depends on timing.
        Read(h, 100, 2);
        EXPECT_TRUE(SndChannelFree(h));
    }
}

TEST_F(SoundDecode, FilePositionsOfALocalFile)
{
    TSndHandle h = SndStreamCreateFile(Path("tone.wav"), 0, 0, SND_STREAM_DECODE);
    // The end is the size of the file on disk, header included, unlike SndChannelGetLength(),
    // which counts decoded bytes.
    EXPECT_EQ(SndStreamGetFilePosition(h, sndFilePosEnd), QFileInfo(Path("tone.wav")).size());
    EXPECT_EQ(SndStreamGetFilePosition(h, sndFilePosStart), 0);
    // An unknown kind of position and a stream without a file both give -1, but with different
    // errors.
    EXPECT_EQ(SndStreamGetFilePosition(h, 99), -1);
    EXPECT_EQ(SndErrorGetCode(), sndErrIllParam);
    TSndHandle push = SndStreamCreatePush(44100, 1, SND_STREAM_DECODE);
    EXPECT_EQ(SndStreamGetFilePosition(push, sndFilePosCurrent), -1);
    EXPECT_EQ(SndErrorGetCode(), sndErrNotFile);
    SndChannelFree(h);
    SndChannelFree(push);
}
