#pragma once

// Recording inputs: one recording device turned into any number of independent
// push streams. A TQVInput names an input device setting (system settings
// "Inputs") and hands out channels; inputs whose settings have the same
// signature share one TInputSrc, the opened device, which feeds every channel
// from its capture callback. The device opens with the first channel and closes
// with the last (an ASIO input marked KeepAlive stays open).
//
// Main thread: channel requests and frees, settings changes. The capture
// callback takes no lock: it reads an immutable copy of the channel list that
// the main thread replaces whole (TSnapshot).

#include "platform/sound/snd_handle.h"

#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

class TMessageWindow;
class TQVInput;

class EInputAudioException : public std::runtime_error
{
public:
    explicit EInputAudioException(const QString& AMessage)
        : std::runtime_error(AMessage.toStdString()), FMessage(AMessage)
    {
    }
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

using TErrorReportCallback = std::function<void(const QString&)>;
// The process-wide error report of the inputs (the program log's ReportError in the program).
void SetErrorReportCallback(TErrorReportCallback ACallback);

// The signature of input setting AInputIdx: Chan1, Chan2, the resolved device index, Method, Stereo,
// EventDriven and KeepAlive, each as "%8d".
QString InputDeviceSignature(int AInputIdx);

struct TChan
{
    TSndHandle Chan = 0; // the push stream, or the dummy stream
    TSndHandle Sync = 0; // its free sync
    TQVInput* Obj = nullptr;
    bool Dummy = false;
    bool StopFlag = false; // end the stream after the data already queued
    bool Stopped = false;
    bool Downmix = false; // copy the left channel to the right
    void Init() { *this = TChan(); }
};

// An immutable value published to readers on other threads (the sound library's callbacks) without a lock.
// Readers are wait-free. One thread at a time publishes; it frees the copy it replaced once no reader can still
// hold it, and waits only for readers that came in before the swap (each reads for one callback).
//
// A reader counts itself in on the side (FReaders) of the epoch's parity before it loads the pointer and out
// after its last use. The writer swaps the pointer, then twice flips the epoch (new readers count on the other
// side) and waits for the side it left to drain: a reader that loaded the old copy counted itself in before the
// swap on one of the two sides, whichever epoch it saw, so it has left once both sides have drained.
template <class T> class TSnapshot
{
public:
    TSnapshot() = default;
    ~TSnapshot() { delete FCurrent.load(); } // no reader may remain
    TSnapshot(const TSnapshot&) = delete;
    TSnapshot& operator=(const TSnapshot&) = delete;

    // Writer only; may be null.
    void Publish(std::unique_ptr<const T> AValue)
    {
        const T* old = FCurrent.exchange(AValue.release());
        for (int flip = 0; flip < 2; ++flip) {
            const uint32_t left = FEpoch.fetch_add(1) & 1;
            while (FReaders[left].load() != 0)
                std::this_thread::yield();
        }
        delete old;
    }

    // The current value for the lifetime of the reader object; any thread, wait-free.
    class TRead
    {
    public:
        explicit TRead(const TSnapshot& AOwner) : FOwner(AOwner), FSide(AOwner.FEpoch.load() & 1)
        {
            FOwner.FReaders[FSide].fetch_add(1);
            FValue = FOwner.FCurrent.load();
        }
        ~TRead() { FOwner.FReaders[FSide].fetch_sub(1); }
        TRead(const TRead&) = delete;
        TRead& operator=(const TRead&) = delete;
        const T* get() const { return FValue; }
        const T* operator->() const { return FValue; }

    private:
        const TSnapshot& FOwner;
        const uint32_t FSide;
        const T* FValue = nullptr;
    };

private:
    std::atomic<const T*> FCurrent{nullptr};
    mutable std::atomic<uint32_t> FEpoch{0};
    mutable std::atomic<int32_t> FReaders[2]{};
};

// What the capture callback reads.
struct TData
{
    std::vector<TChan> Chan;
};

class TInputSrc
{
public:
    TInputSrc();
    ~TInputSrc();
    TInputSrc(const TInputSrc&) = delete;
    TInputSrc& operator=(const TInputSrc&) = delete;

    void SetInputIdx(int Value);
    int InputIdx() const { return FInputIdx; }
    const QString& Hash() const { return FHash; }
    bool KeepAlive() const;
    // A channel for S, or 0 (the failure is reported through the error callback).
    TSndHandle GetNewChan(TQVInput* S, uint32_t Flags, bool Dummy);
    void StopChan(TSndHandle C, bool DelOnly);
    void StopChanDelayed(TSndHandle C);
    void SetAmp(int dB) { FAmp.store(dB); }

    // For the engine and its tests.
    bool DeviceInitialized() const { return FDeviceInitialized; }
    int ChannelCount() const { return static_cast<int>(FChanList.size()); }
    QList<TSndHandle> Channels() const;
    QList<TSndHandle> ChannelsOf(const TQVInput* S) const;
    int Chans() const { return chans; }
    int SampleRate() const { return samplerate; }

    // The shared device callback: runs on the device's thread, wait-free on our side.
    void Feed(const float* buffer, int bytes);

private:
    void RebuildData();
    void InitDevice();
    void StartDevice();
    void StopDevice();
    bool InitAsioChannels();
    void Report(const QString& AText);

    int FInputIdx = -1;
    TSndHandle DSRecChan = 0; // the recording of the library (every method records through it here)
    std::atomic<int> FAmp{0}; // read by the channels' gain procedures
    int chans = 2;            // read by the capture callback: set only while this source's device is stopped
    int samplerate = 48000;
    int64_t prebuf = 0;
    bool FDeviceInitialized = false;
    int RecDev = -1;
    int RecApi = 0;
    int RecC1 = -1;
    int RecC2 = -1;
    std::unique_ptr<TMessageWindow> FWnd;
    std::vector<TChan> FChanList; // main thread only
    TSnapshot<TData> FData;       // FChanList as the capture callback reads it
    QString FHash;
    // The callback's working copy of each buffer: sized only while this source's device is stopped.
    std::vector<float> FScratch;
};

class TQVInput
{
public:
    TQVInput();
    ~TQVInput();
    TQVInput(const TQVInput&) = delete;
    TQVInput& operator=(const TQVInput&) = delete;

    // Names input setting Value. A new signature frees this input's channels and moves it to the source
    // of that signature (shared, or made afresh).
    void SetInputIdx(int Value);
    int InputIdx() const { return FInputIdx; }
    void SetAmp(int dB); // input gain of the whole source, limited to -50..+50 when applied

    TSndHandle CreateChan(uint32_t Flags);
    TSndHandle CreateDummyChan(uint32_t Flags);
    void FreeChan(TSndHandle C, bool Delayed);
    void FreeAllChans();

    TInputSrc* Input = nullptr; // shared, not owned

private:
    QString FHash;
    int FInputIdx = -1;
};

// Sources alive in the process (for tests and diagnostics).
int InputSourceCount();
