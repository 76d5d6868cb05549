// Recording inputs without a device: signatures, sharing, and the errors a
// channel request reports; the snapshot the capture callback reads.

#include "audio/qvinput.h"
#include "audio_engine_test_util.h"

#include <chrono>
#include <thread>

using namespace EngineTest;

namespace {

using InputSettings = TEngineSettings;

TEST_F(InputSettings, SignatureJoinsTheSettingsInFixedWidth)
{
    TInputDevice* d = In(1);
    d->Method = 2;
    d->Chan1 = 3;
    d->Chan2 = -1;
    d->Stereo = true;
    d->KeepAlive = true;
    // Chan1, Chan2, device index (-1: no such device), Method, Stereo, EventDriven, KeepAlive.
    EXPECT_EQ(InputDeviceSignature(1), "       3      -1      -1       2       1       0       1");
    // A setting that does not exist reads as "no device".
    EXPECT_EQ(InputDeviceSignature(9), InputDeviceSignature(-1));
    EXPECT_EQ(InputDeviceSignature(9), "       0       0      -1      -1       0       0       0");
}

TEST_F(InputSettings, InputsWithEqualSettingsShareASource)
{
    In(0)->KeepAlive = false; // the microphone's default, which would set it apart
    MakeAudio();
    Audio->InitInputs(); // all three unused: one signature
    EXPECT_EQ(InputSourceCount(), 1);
    EXPECT_EQ(Audio->GetMic(0)->Input, Audio->GetLine(1)->Input);
    In(2)->Chan1 = 5;
    Audio->InitLine(1, 2);
    EXPECT_EQ(InputSourceCount(), 2);
    EXPECT_NE(Audio->GetLine(0)->Input, Audio->GetLine(1)->Input);
    Audio->FreeMic(0);
    EXPECT_EQ(InputSourceCount(), 2); // line 0 still uses the first
    Audio.reset();
    EXPECT_EQ(InputSourceCount(), 0);
}

TEST_F(InputSettings, ChannelRequestsReportDeviceErrors)
{
    QStringList reports;
    SetErrorReportCallback([&](const QString& text) { reports << text; });
    MakeAudio();
    Audio->InitInputs();
    In(1)->Method = 0;
    In(1)->DeviceID = "no such recorder"; // not among the (empty) device list
    Audio->InitLine(0, 1);

    EXPECT_EQ(Audio->GetMic(0)->CreateChan(SND_STREAM_DECODE), 0u);
    EXPECT_EQ(Audio->GetLine(0)->CreateDummyChan(SND_STREAM_DECODE), 0u);
    ASSERT_EQ(reports.size(), 2);
    for (const QString& r : reports)
        EXPECT_TRUE(r.startsWith("Input device error: No input device selected: ")) << r.toStdString();
    EXPECT_FALSE(Audio->GetMic(0)->Input->DeviceInitialized());
    EXPECT_EQ(Audio->GetMic(0)->Input->ChannelCount(), 0);

    // Without anyone to report to, the request fails loudly rather than silently.
    SetErrorReportCallback(nullptr);
    EXPECT_THROW(Audio->GetMic(0)->CreateChan(SND_STREAM_DECODE), std::logic_error);
}

// A published value that marks itself dead when freed: a reader that sees the mark read a freed copy.
struct TMarked
{
    explicit TMarked(int AValue, std::atomic<int>* AFreed = nullptr) : Value(AValue), Check(~AValue), Freed(AFreed) {}
    ~TMarked()
    {
        Check = Value; // no longer ~Value
        if (Freed)
            Freed->fetch_add(1);
    }
    bool Alive() const { return Check == ~Value; }
    volatile int Value;
    volatile int Check;
    std::atomic<int>* Freed;
};

TEST(Snapshot, AReaderKeepsItsCopyUntilItIsDone)
{
    std::atomic<int> freed{0};
    TSnapshot<TMarked> snap;
    snap.Publish(std::make_unique<TMarked>(1, &freed));
    auto held = std::make_unique<TSnapshot<TMarked>::TRead>(snap);
    ASSERT_EQ(held->get()->Value, 1);

    std::atomic<bool> published{false};
    std::thread writer([&] {
        snap.Publish(std::make_unique<TMarked>(2, &freed));
        published = true;
    });
    // Once the swap shows, the writer waits for us: the old copy stays.
    while (TSnapshot<TMarked>::TRead(snap)->Value != 2)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // room for a writer that would not wait
    EXPECT_FALSE(published.load());
    EXPECT_EQ(freed.load(), 0);
    EXPECT_TRUE(held->get()->Alive());
    held.reset();
    writer.join();
    EXPECT_EQ(freed.load(), 1);
    snap.Publish(nullptr);
    EXPECT_EQ(freed.load(), 2);
    EXPECT_EQ(TSnapshot<TMarked>::TRead(snap).get(), nullptr);
}

TEST(Snapshot, ReadersInTightLoopsNeverSeeAFreedCopyAndNeverStallTheWriter)
{
    TSnapshot<TMarked> snap;
    snap.Publish(std::make_unique<TMarked>(0));
    std::atomic<bool> stop{false};
    std::atomic<int> dead{0}, backwards{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            int last = 0;
            while (!stop.load()) {
                const TSnapshot<TMarked>::TRead read(snap);
                const TMarked* m = read.get();
                if (!m->Alive())
                    dead.fetch_add(1);
                if (m->Value < last) // a reader never goes back to an older copy
                    backwards.fetch_add(1);
                last = m->Value;
            }
        });
    for (int i = 1; i <= 20000; ++i)
        snap.Publish(std::make_unique<TMarked>(i));
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(dead.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
}

} // namespace
