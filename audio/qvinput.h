#pragma once

// Recording inputs: one recording device turned into any number of independent
// push streams. A TQVInput names an input device setting (system settings
// "Inputs") and hands out channels; inputs whose settings have the same
// signature share one TInputSrc, the opened device, which feeds every channel
// from its capture callback. The device opens with the first channel and closes
// with the last (an ASIO input marked KeepAlive stays open).
//
// Main thread: channel requests and frees, settings changes. The capture
// callback reads only the data copy, under its read lock.

#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <stdexcept>
#include <vector>

class TMessageWindow;
class TQVInput;
using TSndHandle = uint32_t;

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

// What the capture callback reads.
struct TData
{
    std::vector<TChan> Chan;
    std::shared_mutex L;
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

    // The shared device callback.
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
    std::atomic<int> FAmp{0};
    int chans = 2;
    int samplerate = 48000;
    int64_t prebuf = 0;
    bool FDeviceInitialized = false;
    int RecDev = -1;
    int RecApi = 0;
    int RecC1 = -1;
    int RecC2 = -1;
    std::unique_ptr<TMessageWindow> FWnd;
    std::vector<TChan> FChanList;
    TData FData;
    QString FHash;
    std::vector<float> FScratch; // the callback's working copy of each buffer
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
