#pragma once

// Generated DTMF tone sequences for "DTMF=<digits>" playlist entries, and network
// streams (below).
#include "audio/audio_netstream_meta.h"
#include "platform/sound/snd_handle.h"
#include "platform/wnd/wnd_types.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// Generator state of one tone stream; lives exactly as long as the stream.
struct TDtmfGenState
{
    int32_t Freq1 = 0; // row Hz, 0 = silence
    int32_t Freq2 = 0; // column Hz, 0 = silence
    double Phase1 = 0, Phase2 = 0;
    int32_t Pos = 0;     // index of the current digit
    int64_t Counter = 0; // bytes of 16-bit samples made in the current envelope phase
    int32_t Phase = 0;   // 0 attack, 2 hold, 1 release, 3 gap
    char Digits[129] = {};
    int32_t Count = 0;
    uint32_t SegLen = 0; // bytes of 16-bit samples in 0.08 s
};

// Digits beyond this many are cut: only so many fit in the generator state.
constexpr int DtmfMaxDigits = 128;

// Row and column frequency of a (upper-case) DTMF character; false and 0/0 for any other.
bool DtmfToneFreqs(char ADigit, int32_t& ARow, int32_t& ACol);

// A 44100 Hz mono stream playing the entry's digits, 160 ms each, then one silent
// 160 ms slot, then its end. 0 when the library refuses (its error code is set).
TSndHandle CreateDtmfStream(const QString& AItemText, uint32_t AFlags);

// The number of digits the stream of this entry plays.
int DtmfDigitCount(const QString& AItemText);

// ---------------------------------------------------------------------------
// Network streams: one connection to a stream or podcast address, made on a
// worker ("NSConnect"), added to a mixer, with its station name, titles and
// artwork, reported to a window as WM_SV_STREAMEVENT notices (wParam 0 status,
// 1 ready, 3 title, 4 error; lParam the stream id).
//
// Threading: a TNetworkStream lives on the main thread; every field changes
// there. The connection thread reaches it only by sending messages to its hidden
// window; library syncs and timers only post. Destroy never waits for the thread.
class QTimer;
class TConnectThrd;
class TLifetimeGuard;
class TMessageWindow;

// Messages of a network stream's hidden window: wParam the code (0 ANSI status, 1 error,
// 2 status, 4 connected, 5 station name, 6 update the metadata, 7 podcast episode title).
constexpr UINT WM_NS_EVENT = WM_APP;

// What a network stream reads of the sound library and the clock for its health check and
// title timing; tests give answers of their own. Main thread.
class TNetStreamLib
{
public:
    virtual ~TNetStreamLib() = default;
    virtual int64_t Tick() const;                                    // TickCount64
    virtual int64_t FilePosition(TSndHandle AChan, int AMode) const; // SndStreamGetFilePosition
    virtual int IsActive(TSndHandle AChan) const;                    // SndChannelIsActive
    static const TNetStreamLib& Default();
};

class TNetworkStream
{
public:
    // ATimeout, ABuffer: network read time-out and buffer in ms, -1 = leave the library's.
    // ALib: null = the sound library and TickCount64; must outlive the stream.
    TNetworkStream(const QString& AUrl, int ATimeout, int ABuffer, HWND AHWnd, int32_t AStreamID,
                   const TNetStreamLib* ALib = nullptr);
    ~TNetworkStream(); // Destroy: no notice after it starts; never waits for the connection thread
    TNetworkStream(const TNetworkStream&) = delete;
    TNetworkStream& operator=(const TNetworkStream&) = delete;

    // Starts connecting into AMixer (0: a 96 kHz stereo mixer of its own is made with AFlags); returns the mixer.
    TSndHandle StreamCreate(uint32_t AFlags, int AAttempts, TSndHandle AMixer, int AAttemptTimeout);
    // The health test; false = lost.
    bool CheckStream();

    TSndHandle Chan() const { return FChan; }
    const QString& Url() const { return FUrl; }
    const QString& Status() const { return FStatus; }
    int32_t ErrCode() const { return FErrCode; }
    const QString& StreamName() const { return FStreamName; }
    const QString& SongTitle() const { return FSongTitle; }
    const QByteArray& Artwork() const { return FArtwork; }
    TSndHandle Mixer() const { return FMixer; }
    bool IsPodcast() const { return FIsPodcast; }
    const QString& PodcastStreamTitle() const { return FPodcastStreamTitle; }
    HWND IntWnd() const;
    bool TitleNotifyPending() const;

    bool DisableTitleSync() const { return FDisableTitleSync; }
    void SetDisableTitleSync(bool AValue) { FDisableTitleSync = AValue; }
    bool BufferStateCheckEnabled() const { return FBufferStateCheckEnabled; }
    void SetBufferStateCheckEnabled(bool AValue) { FBufferStateCheckEnabled = AValue; }
    int BufferUnderrunCnt() const { return FBufferUnderrunCnt; }

    std::function<void()> OnError;
    // Each artwork that replaced FArtwork (tests and the now-playing code listen).
    std::function<void()> OnArtwork;

private:
    LRESULT WndProc(UINT Msg, WPARAM wParam, LPARAM lParam, bool& handled);
    void Notify(int ACode);
    void UpdateMeta();
    void NotifyTitle(bool APreviousEmpty);
    void FetchArtwork(const QString& AUrl);
    int NetBufferMs() const;

    TSndHandle FChan = 0;
    QString FUrl;
    int32_t FStreamID = 0;
    HWND FNotifyWnd = 0;
    TConnectThrd* FThrd = nullptr; // given up to the background terminator at Destroy
    int32_t FAttempts = 0;
    int32_t FAttemptTimeout = 0;
    uint32_t FFlags = 0;
    QString FStatus;
    std::unique_ptr<TMessageWindow> FIntWnd;
    int32_t FErrCode = 0;
    TSndHandle FMixer = 0;
    bool FOwnMixer = false;
    QString FStreamName;
    QString FSongTitle;
    QByteArray FArtwork;
    int32_t FBufferUnderrunCnt = 0;
    int64_t FLastBufferUnderrun = 0; // 0 = none
    int64_t FStrmStallTime = 0;
    bool FStalled = false;
    bool FIsPodcast = false;
    QString FPodcastStreamTitle;
    std::unique_ptr<QTimer> FTimer; // the delayed title notice
    bool FDisableTitleSync = false;
    bool FBufferStateCheckEnabled = false;
    int FBuffer = -1;
    const TNetStreamLib* FLib;
    // Artwork downloads: a newer request's picture is never replaced by an older one's.
    std::unique_ptr<TLifetimeGuard> FGuard;
    std::shared_ptr<std::atomic<bool>> FFetchAbort;
    uint64_t FArtworkRequested = 0, FArtworkApplied = 0;
};

// The feed's newest episode (podcast items: a trailing " podcast" is removed from the address).
// Blocks: a worker's call. AAbort may end the download early (an empty answer).
TPodcastEpisode GetPodcastEpisode(const QString& AFeedUrl, const std::atomic<bool>* AAbort = nullptr);
// A line in the program log from any thread (nothing while there is no log).
void LogNetStream(const QString& AText);
