// Handles and errors, push and procedure streams, syncs, attributes and the DSP order.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <thread>

#include "platform/sound/snd_core.h"
#include "sound_test_util.h"
#include "support/test_util.h"

using namespace SoundTest;

namespace {

using TestUtil::WaitUntil;

} // namespace

TEST(SoundCore, StaleHandlesFailWithHandleError)
{
    // SND_STREAM_DECODE makes a channel that the caller pulls with SndChannelGetData().
    TSndHandle h = SndStreamCreatePush(44100, 2, SND_STREAM_DECODE);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(SndChannelFree(h));
    float buf[16];
    float v;
    TSndChannelInfo info;
    // Every kind of call on a freed handle fails cleanly.
    EXPECT_FALSE(SndChannelFree(h));
    EXPECT_EQ(SndErrorGetCode(), sndErrHandle);
    EXPECT_EQ(SndChannelGetData(h, buf, sizeof buf), -1);
    EXPECT_EQ(SndErrorGetCode(), sndErrHandle);
    EXPECT_FALSE(SndChannelGetInfo(h, &info));
    EXPECT_FALSE(SndChannelSetAttribute(h, sndAttribVol, 0.5f));
    EXPECT_FALSE(SndChannelGetAttribute(h, sndAttribVol, &v));
    EXPECT_EQ(SndChannelSetSync(
                  h, SND_SYNC_END, 0, [](TSndHandle, TSndHandle, uint32_t, void*) {}, nullptr),
              0u);
    EXPECT_EQ(SndErrorGetCode(), sndErrHandle);
    EXPECT_EQ(SndStreamPutData(h, buf, sizeof buf), -1);
    EXPECT_EQ(SndChannelGetPosition(h), -1);
    // Both the mixer and the source are stale here, and the call must still report a handle error.
    EXPECT_FALSE(SndMixerAddChannel(h, h, 0));
    EXPECT_EQ(SndErrorGetCode(), sndErrHandle);
    EXPECT_FALSE(SndFXSetParameters(h, buf));
    EXPECT_EQ(SndErrorGetCode(), sndErrHandle);
    // 0 is what the creating calls return on failure, so using an unchecked result must fail in
    // the same way as a freed handle.
    EXPECT_EQ(SndChannelGetData(0, buf, sizeof buf), -1);
    EXPECT_EQ(SndErrorGetCode(), sndErrHandle);
}

TEST(SoundCore, LastErrorBelongsToTheCallingThread)
{
    EXPECT_FALSE(SndChannelFree(0x7FFFFFF0));
    ASSERT_EQ(SndErrorGetCode(), sndErrHandle);
    // The successful call in the other thread sees its own sndOk. The handle error left in this
    // thread must survive it, which the check after the join proves.
    std::thread([] {
        TSndHandle h = SndStreamCreatePush(44100, 1, SND_STREAM_DECODE);
        EXPECT_EQ(SndErrorGetCode(), sndOk);
        SndChannelFree(h);
    }).join();
    EXPECT_EQ(SndErrorGetCode(), sndErrHandle);
}

TEST(SoundCore, BadFormatsAreRefused)
{
    struct
    {
        int Rate, Chans, Error;
    } cases[] = {{0, 2, sndErrFreq}, {44100, 0, sndErrFormat}, {44100, 99, sndErrFormat}, {-5, 2, sndErrFreq}};
    // Streams and mixers must agree on each case: a rate of 0 or below gives sndErrFreq, and 0 or
    // 99 channels give sndErrFormat.
    for (auto c : cases) {
        EXPECT_EQ(SndStreamCreatePush(c.Rate, c.Chans, SND_STREAM_DECODE), 0u);
        EXPECT_EQ(SndErrorGetCode(), c.Error) << c.Rate << " " << c.Chans;
        EXPECT_EQ(SndMixerCreate(c.Rate, c.Chans, SND_STREAM_DECODE), 0u);
        EXPECT_EQ(SndErrorGetCode(), c.Error);
    }
}

TEST(SoundCore, PushStreamQueuesEndsAndClears)
{
    TSndHandle h = SndStreamCreatePush(48000, 2, SND_STREAM_DECODE);
    // More than one internal block, to cross block boundaries.
    std::vector<float> data(2 * 40000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = float(i);
    EXPECT_EQ(SndStreamPutData(h, data.data(), uint32_t(data.size() * 4)), int64_t(data.size() * 4));
    // Putting no bytes adds nothing and returns how many are queued, which the test uses as a
    // query.
    EXPECT_EQ(SndStreamPutData(h, nullptr, 0), int64_t(data.size() * 4));
    EXPECT_EQ(SndChannelIsActive(h), sndActivePlaying);

    auto got = Read(h, 30000, 2);
    ASSERT_EQ(got.size(), 60000u);
    EXPECT_EQ(got[0], 0.f);
    EXPECT_EQ(got[59999], 59999.f);
    // 80000 samples less the 60000 read leave 20000, at 4 bytes each.
    EXPECT_EQ(SndStreamPutData(h, nullptr, 0), int64_t(20000 * 4));

    // Nothing more queued and no end yet: it stalls without ending.
    got = Read(h, 30000, 2);
    EXPECT_EQ(got.size(), 20000u);
    EXPECT_EQ(got.back(), 79999.f);
    EXPECT_EQ(Read(h, 100, 2).size(), 0u);
    EXPECT_EQ(SndChannelIsActive(h), sndActiveStalled);

    // Clearing by seeking to 0, then the end flag ends it after its data.
    EXPECT_EQ(SndStreamPutData(h, data.data(), 400), 400);
    // Drops the 400 bytes just queued, as the query on the next line shows.
    EXPECT_TRUE(SndChannelSetPosition(h, 0));
    EXPECT_EQ(SndStreamPutData(h, nullptr, 0), 0);
    EXPECT_FALSE(SndChannelSetPosition(h, 800));
    EXPECT_EQ(SndErrorGetCode(), sndErrPosition);
    // The end flag is combined with the length, but the result is the length alone: 80 bytes, or
    // 20 samples for the read that follows.
    EXPECT_EQ(SndStreamPutData(h, data.data(), 80 | SND_STREAMPROC_END), 80);
    EXPECT_EQ(Read(h, 100, 2).size(), 20u);
    float buf[4];
    // With the last data read, an ended stream gives -1 and sndErrEnded, whereas the stalled one
    // above gave no data and no end.
    EXPECT_EQ(SndChannelGetData(h, buf, sizeof buf), -1);
    EXPECT_EQ(SndErrorGetCode(), sndErrEnded);
    EXPECT_EQ(SndChannelIsActive(h), sndActiveStopped);
    EXPECT_EQ(SndStreamPutData(h, data.data(), 8), -1);
    EXPECT_EQ(SndErrorGetCode(), sndErrEnded);
    SndChannelFree(h);
}

TEST(SoundCore, PutDataOnOtherStreamsIsRefused)
{
    // A stream that makes its own data has no queue to put into.
    TSndHandle h = Const(44100, 1, 1);
    float v = 0;
    EXPECT_EQ(SndStreamPutData(h, &v, 4), -1);
    EXPECT_EQ(SndErrorGetCode(), sndErrNotAvail);
    SndChannelFree(h);
}

TEST(SoundCore, ProcedureStreamEndsWhereItsProcedureSays)
{
    TSndHandle h = Ramp(44100, 1, 1000);
    std::atomic<int> ends{0};
    // Mix-time, so the procedure runs inside Read() and the count can be checked straight after
    // it, with no waiting.
    SndChannelSetSync(
        h, SND_SYNC_END | SND_SYNC_MIXTIME, 0,
        [](TSndHandle, TSndHandle, uint32_t, void* u) { ++*static_cast<std::atomic<int>*>(u); }, &ends);
    auto got = Read(h, 600, 1);
    EXPECT_EQ(got.size(), 600u);
    EXPECT_EQ(ends, 0);
    got = Read(h, 600, 1);
    // 1000 frames in all, less the 600 already read. The end must fire in this read and not in the
    // one before.
    ASSERT_EQ(got.size(), 400u);
    EXPECT_EQ(got.back(), 999.f);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(SndChannelGetPosition(h), 1000 * 4);
    SndChannelFree(h);
}

TEST(SoundCore, SecondsAndBytesConvertInTheChannelsFormat)
{
    TSndHandle h = SndStreamCreatePush(48000, 2, SND_STREAM_DECODE);
    // A frame is 2 channels of 4 bytes, so a second at 48000 Hz is 48000 * 8 bytes.
    EXPECT_EQ(SndChannelSeconds2Bytes(h, 1.0), 48000 * 8);
    EXPECT_EQ(SndChannelSeconds2Bytes(h, 0.5), 24000 * 8);
    EXPECT_DOUBLE_EQ(SndChannelBytes2Seconds(h, 96000 * 8), 2.0);
    EXPECT_DOUBLE_EQ(SndChannelBytes2Seconds(h, 8 * 480 + 3), 0.01); // a partial frame does not count
    SndChannelFree(h);
}

namespace {
// What one sync saw. The fields written by the callback are atomic because a deferred sync runs on
// another thread; Caller is plain and must be set before the sync is added if OtherThread is to
// mean something.
struct TSyncLog
{
    std::atomic<int> Count{0};
    std::atomic<uint32_t> Data{0};
    std::atomic<TSndHandle> Channel{0};
    std::atomic<bool> OtherThread{false};
    std::thread::id Caller;
};
void LogSync(TSndHandle, TSndHandle ch, uint32_t data, void* user)
{
    auto* l = static_cast<TSyncLog*>(user);
    l->Data = data;
    l->Channel = ch;
    l->OtherThread = std::this_thread::get_id() != l->Caller;
    // Raised last, so a test that waits for the count finds the other fields already filled in.
    ++l->Count;
}
} // namespace

TEST(SoundCore, PositionSyncsFireOnceAtTheirPositionAndRemovedOnesNever)
{
    TSndHandle h = Ramp(44100, 1);
    TSyncLog mixTime, deferred, removed, repeated;
    mixTime.Caller = deferred.Caller = std::this_thread::get_id();
    // Sync positions are in bytes: frame 300 of a mono float stream is byte 1200.
    SndChannelSetSync(h, SND_SYNC_POS | SND_SYNC_MIXTIME | SND_SYNC_ONETIME, 300 * 4, LogSync, &mixTime);
    // Without SND_SYNC_MIXTIME the call is handed to another thread, which is why the test waits
    // for it further down.
    SndChannelSetSync(h, SND_SYNC_POS | SND_SYNC_ONETIME, 500 * 4, LogSync, &deferred);
    TSndHandle r = SndChannelSetSync(h, SND_SYNC_POS | SND_SYNC_MIXTIME, 200 * 4, LogSync, &removed);
    SndChannelSetSync(h, SND_SYNC_POS | SND_SYNC_MIXTIME, 100 * 4, LogSync, &repeated);
    EXPECT_TRUE(SndChannelRemoveSync(h, r));
    EXPECT_FALSE(SndChannelRemoveSync(h, 12345));

    Read(h, 299, 1);
    EXPECT_EQ(mixTime.Count, 0);
    Read(h, 1, 1); // position 300 is reached at the end of this read
    EXPECT_EQ(mixTime.Count, 1);
    EXPECT_EQ(mixTime.Data, 300u * 4);
    EXPECT_EQ(mixTime.Channel, h);
    EXPECT_FALSE(mixTime.OtherThread); // mix-time: on the reading thread
    Read(h, 1000, 1);
    EXPECT_TRUE(WaitUntil([&] { return deferred.Count == 1; }));
    EXPECT_TRUE(deferred.OtherThread); // deferred: on the sync thread
    EXPECT_EQ(deferred.Data, 500u * 4);

    // Seeking back re-arms a lasting sync; one-time syncs are gone.
    EXPECT_EQ(repeated.Count, 1);
    // A push stream can be cleared by a seek to 0 and filled again. Its sync counts into the same
    // log: one from h, one before the seek and one after it make 3.
    TSndHandle push = SndStreamCreatePush(44100, 1, SND_STREAM_DECODE);
    SndChannelSetSync(push, SND_SYNC_POS | SND_SYNC_MIXTIME, 2 * 4, LogSync, &repeated);
    std::vector<float> z(4);
    SndStreamPutData(push, z.data(), 16);
    Read(push, 4, 1);
    SndChannelSetPosition(push, 0);
    SndStreamPutData(push, z.data(), 16);
    Read(push, 4, 1);
    EXPECT_EQ(repeated.Count, 3);
    EXPECT_EQ(mixTime.Count, 1);
    // A removed or one-time sync that fired wrongly might do so late, so it is given time before
    // the counts are checked.
    QThread::msleep(50);
    EXPECT_EQ(removed.Count, 0);
    EXPECT_EQ(deferred.Count, 1);
    SndChannelFree(h);
    SndChannelFree(push);
}

TEST(SoundCore, FreeSyncFiresWhenTheChannelIsFreed)
{
    TSndHandle h = SndStreamCreatePush(44100, 1, SND_STREAM_DECODE);
    TSyncLog log;
    SndChannelSetSync(h, SND_SYNC_FREE | SND_SYNC_MIXTIME, 0, LogSync, &log);
    SndChannelFree(h);
    // Mix-time again: the procedure has run by the time SndChannelFree() returns, so the log on
    // the stack is still there when it is used.
    EXPECT_EQ(log.Count, 1);
    EXPECT_EQ(log.Channel, h);
}

TEST(SoundCore, UnknownSyncTypesAndAttributesAreRefused)
{
    TSndHandle h = Const(44100, 1, 1);
    // An unknown type and a missing procedure are told apart by their errors, sndErrIllType and
    // sndErrIllParam.
    EXPECT_EQ(SndChannelSetSync(h, 99, 0, LogSync, nullptr), 0u);
    EXPECT_EQ(SndErrorGetCode(), sndErrIllType);
    EXPECT_EQ(SndChannelSetSync(h, SND_SYNC_POS, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(SndErrorGetCode(), sndErrIllParam);
    EXPECT_FALSE(SndChannelSetAttribute(h, 77, 1));
    EXPECT_EQ(SndErrorGetCode(), sndErrIllType);
    EXPECT_FALSE(SndChannelSetAttribute(h, sndAttribVol, -1));
    EXPECT_EQ(SndErrorGetCode(), sndErrIllParam);
    SndChannelFree(h);
}

namespace {
struct TOrder
{
    std::vector<int> Calls;
};
// One function per number, so a single TOrder records which procedures ran and in what order.
template <int Id> void Mark(TSndHandle, TSndHandle, float*, int, void* user)
{
    static_cast<TOrder*>(user)->Calls.push_back(Id);
}
} // namespace

TEST(SoundCore, DspAndEffectsRunInOnePriorityOrder)
{
    // A dummy stream runs its chain over the caller's buffer in place.
    TSndHandle d = SndStreamCreateDummy(44100, 2, SND_STREAM_DECODE);
    TOrder order;
    SndChannelSetDSP(d, Mark<0>, &order, 0);
    SndChannelSetDSP(d, Mark<2>, &order, 2);
    SndChannelSetDSP(d, Mark<1000>, &order, 1000);
    TSndHandle later = SndChannelSetDSP(d, Mark<3>, &order, 2); // equal priority: after the earlier one
    SndChannelSetDSP(d, Mark<49>, &order, 49);
    // An effect between them: the volume at priority 1 halves what the priority-0 procedure sees.
    TSndHandle fx = SndChannelSetFX(d, sndFxVolume, 1);
    TSndFxVolume vol;
    vol.fVolume = 0.5f;
    ASSERT_TRUE(SndFXSetParameters(fx, &vol));
    // Static because a lambda passed as a plain function pointer cannot capture a local.
    static float seen;
    SndChannelSetDSP(
        d, [](TSndHandle, TSndHandle, float* buf, int, void*) { seen = buf[0]; }, nullptr, 0);

    float buf[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(SndChannelGetData(d, buf, sizeof buf), int(sizeof buf));
    // The effect leaves no mark here; its place shows in seen, which the last procedure reads as
    // 0.5.
    EXPECT_EQ(order.Calls, (std::vector<int>{1000, 49, 2, 3, 0}));
    EXPECT_FLOAT_EQ(seen, 0.5f);
    EXPECT_FLOAT_EQ(buf[7], 0.5f);

    order.Calls.clear();
    EXPECT_TRUE(SndChannelRemoveDSP(d, later));
    EXPECT_FALSE(SndChannelRemoveDSP(d, later));
    EXPECT_FALSE(SndChannelRemoveDSP(d, fx)); // an effect is not a DSP procedure
    EXPECT_TRUE(SndChannelRemoveFX(d, fx));
    SndChannelGetData(d, buf, sizeof buf);
    EXPECT_EQ(order.Calls, (std::vector<int>{1000, 49, 2, 0}));
    // The buffer still holds the first pass's result. Had the effect stayed in the chain, a second
    // halving would give 0.25.
    EXPECT_FLOAT_EQ(buf[0], 0.5f);
    SndChannelFree(d);
}

TEST(SoundCore, TapReceivesProcessedDataAndDropsWhenFull)
{
    TSndHandle h = Const(44100, 2, 0.25f);
    // The ring holds 100 frames of 8 bytes (stereo floats).
    TSndHandle tap = SndChannelSetTap(h, 100 * 8);
    ASSERT_NE(tap, 0u);
    Read(h, 60, 2);
    std::vector<float> out(400);
    // 400 samples are asked for, but the 60 frames in the ring are what comes back.
    EXPECT_EQ(SndTapRead(tap, out.data(), 400 * 4), 60 * 8);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    // The constant source gives its second channel with the opposite sign, so swapped channels
    // would show.
    EXPECT_FLOAT_EQ(out[1], -0.25f);
    Read(h, 150, 2); // more than the ring holds: the rest is dropped, the reading goes on
    EXPECT_EQ(SndTapRead(tap, out.data(), 400 * 4), 100 * 8);
    // 150 frames into an empty ring of 100: the first 100 are kept and 50 are counted as dropped.
    EXPECT_EQ(SndTapDropped(tap), 50 * 8);
    EXPECT_TRUE(SndTapFree(tap));
    EXPECT_EQ(SndTapRead(tap, out.data(), 16), -1);
    EXPECT_EQ(SndErrorGetCode(), sndErrHandle);
    SndChannelFree(h);
}

TEST(SoundCore, OptionsAreKeptAndCheckedWhereTheyHaveARange)
{
    EXPECT_TRUE(SndSetConfig(sndConfigSrcQuality, 4));
    EXPECT_EQ(SndGetConfig(sndConfigSrcQuality), 4);
    // A value out of range must be refused without touching the one in force, which the read below
    // confirms.
    EXPECT_FALSE(SndSetConfig(sndConfigSrcQuality, 9));
    EXPECT_EQ(SndErrorGetCode(), sndErrIllParam);
    EXPECT_EQ(SndGetConfig(sndConfigSrcQuality), 4);
    // Left at 2 for the tests that follow, since the option holds for the whole library.
    SndSetConfig(sndConfigSrcQuality, 2);
    EXPECT_TRUE(SndSetConfigStr(sndConfigNetAgent, "Selvantro"));
    EXPECT_EQ(SndGetConfigStr(sndConfigNetAgent), "Selvantro");
}

// A freed ring's buffer serves the next ring of its size (its pages already mapped), which starts empty and
// carries data across its wrap as a fresh one does.
TEST(SoundCore, RingBufferOfAFreedRingServesTheNextOneEmpty)
{
    constexpr size_t kCap = 12345, kMirror = 7;
    std::vector<float> in(10000), out(in.size());
    for (size_t i = 0; i < in.size(); i++)
        in[i] = float(i);
    const float* pages = nullptr;
    {
        snd::TSndRing a;
        a.Resize(kCap, kMirror);
        ASSERT_EQ(a.Write(in.data(), in.size()), in.size());
        // Kept as an address to compare with; the memory is not read through it once the ring is
        // gone.
        pages = a.Peek(0, 0);
    }
    // Held by the pool, not by the allocator: a block of the same size allocated now gets other memory.
    std::unique_ptr<float[]> between(new float[kCap + 1 + kMirror]);
    EXPECT_NE(between.get(), pages);
    // Asks for the same two sizes as the first ring, so the pool can hand it the same block.
    // Available() must be 0 although the old data passed through that memory.
    snd::TSndRing b;
    b.Resize(kCap, kMirror);
    EXPECT_EQ(b.Peek(0, 0), pages);
    EXPECT_EQ(b.Available(), 0u);
    // 10,000 in and out twice: the second pass wraps.
    for (int pass = 0; pass < 2; pass++) {
        // The second pass starts 10,000 floats in, so it meets the end of the buffer after about
        // 2,345 more and continues at its start.
        ASSERT_EQ(b.Write(in.data(), in.size()), in.size());
        ASSERT_EQ(b.Read(out.data(), out.size()), out.size());
        EXPECT_EQ(out, in) << "pass " << pass;
    }
}
