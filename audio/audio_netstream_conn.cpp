// Network streams: the connection thread, the stream's window protocol, metadata,
// titles, artwork and the health check.
#include "audio/audio_netstream.h"

#include "audio/audio_playback.h"
#include "foundation/ansi_codepage.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils_items.h"
#include "platform/net/net_http.h"
#include "platform/sound/snd_decoder.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_thread.h"
#include "platform/wnd/wnd.h"

#include <QTimer>
#include <cmath>

void LogNetStream(const QString& AText)
{
    // Nothing may escape from here: WndProc logs from inside its own catch handler, and the
    // connection thread logs in the middle of its run.
    try {
        ReportPlayback(AText, 0);
    } catch (...) {
        // no program log (tests, shutdown)
    }
}

// ---------------------------------------------------------------------------
// TNetStreamLib

int64_t TNetStreamLib::Tick() const
{
    return TickCount64();
}

int64_t TNetStreamLib::FilePosition(TSndHandle AChan, int AMode) const
{
    return SndStreamGetFilePosition(AChan, AMode);
}

int TNetStreamLib::IsActive(TSndHandle AChan) const
{
    return SndChannelIsActive(AChan);
}

const TNetStreamLib& TNetStreamLib::Default()
{
    static const TNetStreamLib lib;
    return lib;
}

// ---------------------------------------------------------------------------
// Podcast feeds

TPodcastEpisode GetPodcastEpisode(const QString& AFeedUrl, const std::atomic<bool>* AAbort)
{
    QString url = AFeedUrl.trimmed();
    if (url.endsWith(QLatin1String(" podcast"), Qt::CaseInsensitive))
        url.chop(8);
    TNetHttpOptions o;
    o.ConnectTimeoutMs = kNetFetchTimeoutMs;
    o.ReadTimeoutMs = kNetFetchTimeoutMs;
    o.MaxBytes = kPodcastFeedMaxBytes;
    o.UserAgent = QString::fromLatin1(kPodcastUserAgent);
    o.Abort = AAbort;
    if (!NetIsWebUrl(url)) {
        LogNetStream(QStringLiteral("Podcast feed refused (only http and https are read): %1").arg(url));
        return {};
    }
    const TNetHttpResult r = NetHttpGet(url, o);
    // A transport error gives the empty document.
    TPodcastEpisode e = ParsePodcastFeed(r.Ok() ? r.Body : QByteArray());
    for (const QString& refused : e.Refused)
        LogNetStream(QStringLiteral("Podcast episode refused (only http and https are played): %1").arg(refused));
    return e;
}

// ---------------------------------------------------------------------------
// TConnectThrd

class TConnectThrd final : public TThread
{
public:
    TConnectThrd(const QString& AUrl, int AAttempts, int AAttemptTimeout, uint32_t AFlags, HWND AWnd, TSndHandle AMixer)
        : TThread(QStringLiteral("NSConnect")), FUrl(AUrl), FAttempts(AAttempts), FAttemptTimeout(AAttemptTimeout),
          FFlags(AFlags), FWnd(AWnd), FMixer(AMixer)
    {
    }
    // The wait has to happen in this destructor: FCancel, FWake and the strings are destroyed
    // right after its body, before the base class destructor runs, and Execute still uses them.
    ~TConnectThrd() override { TerminateAndWait(); }

    // Any thread: the pending open, the pause and the buffering wait give up soon; nothing more is sent.
    void Abort()
    {
        // The stop flags are set before the event, so a thread woken from the buffering wait finds
        // Stopped() true on its next pass instead of going round once more.
        Terminate();
        FCancel->store(true);
        FWake.SetEvent();
    }

    bool Podcast = false;
    QString PodcastTitle;
    TSndHandle Chan = 0;
    QString Url;

protected:
    void Execute() override;

private:
    struct TDownloadUser
    {
        HWND Wnd;
        bool Sent = false;
    };
    static void DownloadProc(const void* AData, int ABytes, void* AUser);
    bool Stopped() const { return Terminated() || FCancel->load(); }
    // SendMessage returns after the window procedure has run, so callers may pass the address of a
    // local variable. A stopped thread gets 0, which for code 4 reads as a refusal and makes
    // Execute free the channel itself.
    LRESULT Send(WPARAM ACode, LPARAM AData) { return Stopped() ? 0 : SendMessage(FWnd, WM_NS_EVENT, ACode, AData); }
    static void MetaSync(TSndHandle, TSndHandle, uint32_t, void* AUser)
    {
        // This posts, so the thread that fires the sync does not wait for the main thread. The
        // user value is the bare window handle, so no TNetworkStream field is touched from here.
        PostMessage(HWND(reinterpret_cast<uintptr_t>(AUser)), WM_NS_EVENT, 6);
    }

    QString FUrl;
    int FAttempts, FAttemptTimeout;
    uint32_t FFlags;
    HWND FWnd;
    TSndHandle FMixer;
    std::shared_ptr<std::atomic<bool>> FCancel = std::make_shared<std::atomic<bool>>(false);
    TEvent FWake{true, false};
};

void TConnectThrd::DownloadProc(const void* AData, int ABytes, void* AUser)
{
    auto* u = static_cast<TDownloadUser*>(AUser);
    // Sent lets one non-empty block through as status text. The same record serves every
    // connection attempt, so later attempts add no second one.
    if (!AData || ABytes <= 0 || u->Sent)
        return;
    u->Sent = true;
    QByteArray line(static_cast<const char*>(AData), ABytes);
    SendMessage(u->Wnd, WM_NS_EVENT, 0, reinterpret_cast<LPARAM>(&line));
}

void TConnectThrd::Execute()
{
    SndSetDevice(0);
    Url = StripItemDuration(FUrl);
    int error = 0;
    auto fail = [this, &error] {
        if (Chan)
            SndStreamFree(Chan);
        Chan = 0;
        // An explicit error wins, then the library's last code, then 3999, so the window is not
        // sent a zero error. The stream has already been freed at this point, so a caller that
        // wants the library's code for its own failure must store it in error first.
        const int code = error ? error : (SndErrorGetCode() ? SndErrorGetCode() : 3999);
        if (!Stopped())
            Send(1, code);
    };

    Podcast = IsPodcastItem(FUrl) || Url.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
    if (Podcast) {
        const TPodcastEpisode e = GetPodcastEpisode(Url, FCancel.get());
        Url = e.Url;
        PodcastTitle = e.ChannelTitle;
        if (!Stopped()) {
            QString title = e.EpisodeTitle;
            // Sent before the address is checked, so the stream is already marked as a podcast
            // when the error for an episode without an address arrives.
            Send(7, reinterpret_cast<LPARAM>(&title));
        }
        if (Url.isEmpty()) {
            error = sndErrFileOpen;
            return fail();
        }
    }
    // The library opens http and https only; anything else fails at once rather than after every attempt.
    if (IsWindowsMediaUrl(Url) || !NetIsWebUrl(Url)) {
        LogNetStream(IsWindowsMediaUrl(Url)
                         ? QStringLiteral("Windows Media streams cannot be played here: %1").arg(Url)
                         : QStringLiteral("Network stream refused (only http and https are played): %1").arg(Url));
        error = sndErrProtocol;
        return fail();
    }

    const uint32_t flags =
        (FFlags & ~SND_STREAM_PRESCAN) | SND_STREAM_STATUS | SND_UNICODE | SND_STREAM_DECODE | SND_STREAM_BLOCK;
    TDownloadUser du{FWnd};
    for (int attempt = 0; attempt < std::max(1, FAttempts) && !Stopped(); ++attempt) {
        // FAttemptTimeout is the pause between attempts, not a limit on one. With 3 attempts and
        // 5000, the second and third opens each wait 5 s first. Abort signals FWake and ends the
        // pause at once.
        if (attempt > 0 && FWake.WaitFor(std::max(0, FAttemptTimeout)) == wrSignaled)
            break;
        if (Stopped())
            break;
        Chan = SndStreamCreateUrl(Url, flags, DownloadProc, &du, FCancel);
        if (Chan)
            break;
        error = 0; // the library's own code
        const int code = SndErrorGetCode();
        // Only the last attempt's code is kept for the report. If the library gives 0 even then,
        // fail() falls back to 3999.
        if (attempt + 1 >= std::max(1, FAttempts) || Stopped())
            error = code;
    }
    if (!Chan || Stopped())
        return fail();

    // Buffering: how full the download buffer is, measured against its size or, for a file
    // shorter than that, against what is left of the file.
    const int64_t start = TickCount64();
    // Buffering may take twice the network time-out: a setting of 5000 ms gives 10 s. Widening to
    // 64 bits before the doubling avoids overflow.
    const int64_t limit = 2 * int64_t(std::max(1, SndGetConfig(sndConfigNetTimeout)));
    const int64_t end = SndStreamGetFilePosition(Chan, sndFilePosEnd);
    const int64_t capacity = SndStreamGetFilePosition(Chan, sndFilePosCapacity);
    const bool sized = end >= 0 && capacity >= 0 && end != capacity;
    for (;;) {
        const int64_t dl = SndStreamGetFilePosition(Chan, sndFilePosDownload);
        const int64_t cur = SndStreamGetFilePosition(Chan, sndFilePosCurrent);
        if (dl < 0 || cur < 0 || end < 0 || capacity < 0)
            break; // a position the library cannot tell ends the wait
        int64_t room = capacity;
        // With a capacity of 100000 and a file of 60000 bytes, room is 60000 at the start, so
        // 45000 downloaded bytes count as 75%. Measured against the capacity, such a file would
        // stop at 60% and run into the time-out.
        if (sized)
            room = std::min(capacity, end - cur);
        int pct;
        // This also guards the division. A sized file with nothing left to read counts as full,
        // while a capacity of 0 counts as 1% and keeps waiting until the limit.
        if (room <= 0)
            pct = sized ? 100 : 1;
        else
            pct = int(std::lround(double(dl - cur) * 100.0 / double(room)));
        // Tested before the time limit, so a buffer that fills up at the last moment still passes.
        // Exactly 90 keeps waiting.
        if (pct > 90 || Stopped())
            break;
        if (TickCount64() - start > limit) {
            error = sndErrTimeout;
            return fail();
        }
        QString status = QStringLiteral("Buffering: %1%").arg(pct);
        Send(2, reinterpret_cast<LPARAM>(&status));
        FWake.WaitFor(50);
    }
    if (Stopped())
        return fail();

    if (!SndMixerAddChannel(FMixer, Chan, SND_MIXER_CHAN_AUTOFREE)) {
        // Stored before fail() frees the channel, because that call could replace the library's
        // last code.
        error = SndErrorGetCode();
        return fail();
    }

    QString name = StreamStationName(SndChannelGetTags(Chan, sndTagIcy), SndChannelGetTags(Chan, sndTagHttp), Podcast,
                                     PodcastTitle);
    // The name goes ahead of the channel, so StreamName() is already filled when the ready notice
    // reaches the listener.
    Send(5, reinterpret_cast<LPARAM>(&name));

    const auto user = reinterpret_cast<void*>(uintptr_t(FWnd));
    SndChannelSetSync(Chan, SND_SYNC_META, 0, MetaSync, user);
    SndChannelSetSync(Chan, SND_SYNC_OGG_CHANGE, 0, MetaSync, user);

    // The stream's window takes the channel over; when it is gone (or we were stopped) the channel is ours to free.
    if (Send(4, LPARAM(Chan)) != 1) {
        SndStreamFree(Chan);
        Chan = 0;
    }
}

// ---------------------------------------------------------------------------
// TNetworkStream

TNetworkStream::TNetworkStream(const QString& AUrl, int ATimeout, int ABuffer, HWND AHWnd, int32_t AStreamID,
                               const TNetStreamLib* ALib)
    : FUrl(AUrl), FStreamID(AStreamID), FNotifyWnd(AHWnd), FBuffer(ABuffer),
      FLib(ALib ? ALib : &TNetStreamLib::Default()), FGuard(std::make_unique<TLifetimeGuard>()),
      FFetchAbort(std::make_shared<std::atomic<bool>>(false))
{
    // These settings carry no stream handle, so they apply to the library as a whole, not just to
    // this stream. FBuffer keeps this stream's own value for the title delay.
    SndSetConfig(sndConfigNetPlaylist, 1);
    SndSetConfig(sndConfigNetPrebuf, 0);
    if (ABuffer != -1)
        SndSetConfig(sndConfigNetBuffer, ABuffer);
    if (ATimeout != -1)
        SndSetConfig(sndConfigNetTimeout, ATimeout);
    FIntWnd = std::make_unique<TMessageWindow>(
        [this](UINT Msg, WPARAM wParam, LPARAM lParam, bool& handled) { return WndProc(Msg, wParam, lParam, handled); });
    // The destructor does not run when a constructor throws, but no thread or channel exists yet
    // and the smart pointers release the rest.
    if (!FIntWnd->Handle())
        throw std::runtime_error("Unable to create handler window (NS).");
}

TNetworkStream::~TNetworkStream()
{
    FNotifyWnd = 0; // no notice from here on
    // Artwork threads free themselves and are not waited for. Their finished pictures call back
    // into this object, so the guard is revoked first; the shared flag then cuts short downloads
    // still running.
    FGuard->Revoke();
    FFetchAbort->store(true);
    FTimer.reset();
    if (FThrd) {
        FThrd->Abort();
        // A plain delete would wait in ~TConnectThrd, while that thread may itself be blocked in
        // SendMessage until this thread answers, and neither could go on.
        TerminateThreadInBackground(FThrd, -1);
        FThrd = nullptr;
    }
    // The window goes before the channel: a thread waiting to hand its channel over is then told no.
    FIntWnd.reset();
    if (FChan)
        SndStreamFree(FChan);
    FChan = 0;
    // A mixer passed in by the caller is left alone; only one made by StreamCreate is freed, after
    // the channel that plays into it.
    if (FOwnMixer && FMixer)
        SndStreamFree(FMixer);
}

HWND TNetworkStream::IntWnd() const
{
    return FIntWnd ? FIntWnd->Handle() : 0;
}

bool TNetworkStream::TitleNotifyPending() const
{
    // A single-shot timer that has fired stays in FTimer but is inactive, so a non-null pointer
    // alone does not mean a notice is pending.
    return FTimer && FTimer->isActive();
}

TSndHandle TNetworkStream::StreamCreate(uint32_t AFlags, int AAttempts, TSndHandle AMixer, int AAttemptTimeout)
{
    if (!AMixer) {
        AMixer = SndMixerCreate(96000, 2, AFlags);
        FOwnMixer = AMixer != 0;
    }
    FMixer = AMixer;
    FAttempts = AAttempts;
    FFlags = AFlags;
    FAttemptTimeout = AAttemptTimeout;
    // The thread gets copies of all it needs and reads no field of this object. Call StreamCreate
    // once per stream: FThrd is overwritten without ending an earlier thread.
    FThrd = new TConnectThrd(FUrl, AAttempts, AAttemptTimeout, AFlags, IntWnd(), FMixer);
    FThrd->Start();
    return FMixer;
}

void TNetworkStream::Notify(int ACode)
{
    // Posted, so the listener runs after the current handler has finished and sees the fields in
    // their new state.
    if (FNotifyWnd)
        PostMessage(FNotifyWnd, WM_SV_STREAMEVENT, WPARAM(ACode), LPARAM(FStreamID));
}

LRESULT TNetworkStream::WndProc(UINT Msg, WPARAM wParam, LPARAM lParam, bool& handled)
{
    if (Msg != WM_NS_EVENT) {
        handled = false;
        return 0;
    }
    try {
        switch (wParam) {
        case 0:
            // lParam points to a local variable of the sending thread, valid only until this
            // handler returns, so the text is copied out. Codes 2, 5 and 7 follow the same rule.
            FStatus = AnsiDecode(*reinterpret_cast<const QByteArray*>(lParam));
            Notify(0);
            break;
        case 1:
            FErrCode = int32_t(lParam);
            // Two numberings meet here: window code 1 is an error and goes out as notice 4, while
            // window code 4, connected, goes out as notice 1.
            Notify(4);
            if (OnError)
                OnError();
            break;
        case 2:
            FStatus = *reinterpret_cast<const QString*>(lParam);
            Notify(0);
            break;
        case 4:
            if (FChan)
                return 0; // one channel per stream: the thread frees a second one
            FStatus.clear();
            Notify(0);
            FChan = TSndHandle(lParam);
            Notify(1);
            // Metadata syncs that arrived before FChan was set did nothing in UpdateMeta, so one
            // update is queued now. Posting it lets the waiting connection thread go on before any
            // tags are read.
            FIntWnd->Post(WM_NS_EVENT, 6);
            return 1;
        case 5:
            FStreamName = *reinterpret_cast<const QString*>(lParam);
            break;
        case 6:
            UpdateMeta();
            break;
        case 7:
            FIsPodcast = true;
            FPodcastStreamTitle = *reinterpret_cast<const QString*>(lParam);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        LogNetStream(QString::fromUtf8(e.what()));
    }
    return 0;
}

void TNetworkStream::UpdateMeta()
{
    if (!FChan)
        return;
    // Stays empty when the channel has no usable tags, which clears the old title and makes the
    // next one show without delay.
    QString title;
    if (FIsPodcast)
        title = FPodcastStreamTitle;
    else if (const QStringList meta = SndChannelGetTags(FChan, sndTagMeta); !meta.isEmpty()) {
        title = IcyStreamTitle(IcyBlockBytes(meta.first()));
        QStringList headers = SndChannelGetTags(FChan, sndTagIcy);
        if (headers.isEmpty())
            headers = SndChannelGetTags(FChan, sndTagHttp);
        if (IsShoutcastV2(headers)) {
            const QString art = ShoutcastArtworkUrl(FUrl);
            if (!art.isEmpty())
                FetchArtwork(art);
            else
                LogNetStream(QStringLiteral("Stream artwork refused (only http and https are read): %1").arg(FUrl));
        }
    } else if (const QStringList ogg = SndChannelGetTags(FChan, sndTagOgg); !ogg.isEmpty())
        title = OggStreamTitle(ogg);
    // Must be read before FSongTitle is overwritten: it tells NotifyTitle whether this title
    // follows an empty one and can be announced at once.
    const bool previousEmpty = FSongTitle.isEmpty();
    FSongTitle = title;
    NotifyTitle(previousEmpty);
}

int TNetworkStream::NetBufferMs() const
{
    return FBuffer != -1 ? FBuffer : SndGetConfig(sndConfigNetBuffer);
}

void TNetworkStream::NotifyTitle(bool APreviousEmpty)
{
    FTimer.reset(); // a newer title cancels the pending notice
    if (APreviousEmpty || FDisableTitleSync) {
        Notify(3);
        return;
    }
    // The title belongs to data still in the buffer: it is shown when that is heard.
    const int buffer = std::max(0, NetBufferMs());
    const int64_t cur = std::max<int64_t>(0, FLib->FilePosition(FChan, sndFilePosCurrent));
    int64_t dl = FLib->FilePosition(FChan, sndFilePosDownload);
    if (dl <= 0)
        dl = 1;
    // With a 5000 ms buffer, 300000 bytes read and 400000 downloaded, the delay is 0.75 * 5000 =
    // 3750 ms. The minimum caps it at the buffer length, for example when an unknown download
    // position was replaced by 1.
    const int delay = int(std::min<int64_t>(buffer, std::llround(double(cur) / double(dl) * buffer)));
    FTimer = std::make_unique<QTimer>();
    FTimer->setSingleShot(true);
    // Capturing this is sound because the stream owns the timer, and the destructor resets it
    // before the fields go.
    QObject::connect(FTimer.get(), &QTimer::timeout, [this] { Notify(3); });
    FTimer->start(delay);
}

namespace {

// Fetches one picture and hands it to the main thread; frees itself.
class TArtworkThrd final : public TThread
{
public:
    TArtworkThrd(QString AUrl, std::shared_ptr<std::atomic<bool>> AAbort, TLifetimeToken AOwner,
                 std::function<void(QByteArray)> ADone)
        : TThread(QStringLiteral("NSArtwork")), FUrl(std::move(AUrl)), FAbort(std::move(AAbort)),
          FOwner(std::move(AOwner)), FDone(std::move(ADone))
    {
        FreeOnTerminate = true;
    }

protected:
    void Execute() override
    {
        TNetHttpOptions o;
        o.ConnectTimeoutMs = kNetFetchTimeoutMs;
        o.ReadTimeoutMs = kNetFetchTimeoutMs;
        o.MaxBytes = kArtworkMaxBytes;
        // A raw pointer is enough for the call: FAbort shares ownership of the flag, which
        // therefore outlives a stream destroyed during the download.
        o.Abort = FAbort.get();
        TNetHttpResult r = NetHttpGet(FUrl, o);
        // A cut picture is no picture; transport errors are ignored.
        if (!r.Ok() || r.Truncated || r.Body.isEmpty())
            return;
        // The thread object may be gone when this runs, so the closure owns both the callback and
        // the picture.
        QueueToMainThread(FOwner, [done = FDone, body = std::move(r.Body)] { done(body); });
    }

private:
    QString FUrl;
    std::shared_ptr<std::atomic<bool>> FAbort;
    TLifetimeToken FOwner;
    std::function<void(QByteArray)> FDone;
};

} // namespace

void TNetworkStream::FetchArtwork(const QString& AUrl)
{
    const uint64_t seq = ++FArtworkRequested;
    auto* t = new TArtworkThrd(AUrl, FFetchAbort, *FGuard, [this, seq](QByteArray APicture) {
        // If request 2 finishes first, FArtworkApplied becomes 2 and the late picture of request 1
        // is dropped. A failed request does not get here, so it doesn't block an older one that
        // succeeds.
        if (seq <= FArtworkApplied)
            return; // a newer picture is already in
        FArtworkApplied = seq;
        FArtwork = std::move(APicture);
        if (OnArtwork)
            OnArtwork();
    });
    t->Start();
}

bool TNetworkStream::CheckStream()
{
    // A stream that is still connecting also answers false, so the result means "lost" only after
    // the ready notice.
    if (!FChan)
        return false;
    const int64_t now = FLib->Tick();
    const int state = FLib->IsActive(FChan);
    const int64_t buffered = FLib->FilePosition(FChan, sndFilePosBuffer);
    if (FBufferStateCheckEnabled) {
        if (buffered > 0) {
            // One good reading does not clear the count. After an underrun at 10000, data at 11500
            // keeps it and data at 12001 resets it, so a buffer that keeps running dry still adds
            // up.
            if ((FLastBufferUnderrun == 0 || now - FLastBufferUnderrun > 2000) && state != sndActiveStopped)
                FBufferUnderrunCnt = 0;
        } else {
            ++FBufferUnderrunCnt;
            FLastBufferUnderrun = now;
        }
    } else {
        FBufferUnderrunCnt = 0;
        FLastBufferUnderrun = 0;
    }
    // The count goes up once per call, so the 41st underrun without a reset reports the loss, and
    // the time this takes depends on how often the caller checks.
    if (state == sndActiveStopped || FBufferUnderrunCnt > 40)
        return false;
    // A closed connection alone is no loss while buffered data remains to be played.
    if (FLib->FilePosition(FChan, sndFilePosConnected) == 0 && buffered <= 0)
        return false;
    if (state == sndActiveStalled) {
        if (!FStalled) {
            FStalled = true;
            // The stall must be unbroken, as any other state clears FStalled. One first seen at
            // 20000 still passes at 30000 and fails at 30001.
            FStrmStallTime = now;
        } else if (now - FStrmStallTime > 10000)
            return false;
    } else
        FStalled = false;
    return true;
}
