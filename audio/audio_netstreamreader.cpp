/*
 * Lets a worker thread hold a network stream whose object is handled on the main thread. Connect
 * clears two atomic flags, has the main thread replace the stream, then sleeps in short steps
 * until HandleStreamEvent, fed by the window's messages, sets one of them. A stop has to reach the
 * worker in both waits: revoking the guard ends the one for the main thread, and the terminate
 * event ends the one for the flags.
 */
#include "audio/audio_netstreamreader.h"

#include "audio/audio_netstream.h"
#include "audio/audio_playback.h"
#include "foundation/com_playerini.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "platform/sound/sound.h"
#include "platform/wnd/wnd.h"

#include <stdexcept>

TNetStreamReader::TNetStreamReader(const QString& ASourceURL, const QString& AThreadName, TPlaybackHost* APlayback,
                                   TNetStreamTitleNotifyEvent ATitleNotifyEvent)
    : TThread(AThreadName), FSourceURL(ASourceURL), FPlayback(APlayback), FTitleNotify(std::move(ATitleNotifyEvent)),
      FThreadName(AThreadName), FGuard(std::make_unique<TLifetimeGuard>())
{
    FWnd = std::make_unique<TMessageWindow>([this](UINT Msg, WPARAM wParam, LPARAM, bool& handled) {
        if (Msg != WM_SV_STREAMEVENT) {
            handled = false;
            return LRESULT(0);
        }
        // Exceptions are caught and logged here so that none unwinds through the window procedure.
        try {
            HandleStreamEvent(int(wParam));
        } catch (const std::exception& e) {
            LogNetStream(QString::fromUtf8(e.what()));
        }
        return LRESULT(0);
    });
    SndSetDevice(0);
    // Created once for the reader's whole life, so the handle from Mixer stays the same over
    // repeated Connect calls.
    FMixer = SndMixerCreate(96000, 2, SND_SAMPLE_FLOAT | SND_STREAM_DECODE);
}

void TNetStreamReader::Destroy(std::unique_ptr<TNetStreamReader>& AReader)
{
    // The check comes before the reset, so after the exception the caller still owns the reader. A
    // null pointer is accepted.
    if (AReader && !AReader->FStopped)
        throw std::runtime_error("Thread was not properly stopped.");
    AReader.reset();
}

TNetStreamReader::~TNetStreamReader()
{
    // StopThread throws on a second call, which a destructor must not do, hence the test.
    if (!FStopped)
        StopThread();
    FGuard->Revoke(); // a Connect waiting for the main thread returns
    TerminateAndWait();
    // The thread has ended by now, so nothing asks for the stream any more. It goes before the
    // window and the mixer because it was given the handles of both.
    FNetworkStream.reset();
    FWnd.reset();
    if (FMixer)
        SndStreamFree(FMixer);
}

void TNetStreamReader::Execute()
{
    NameThreadForDebugging(FThreadName);
    if (!OnExecute)
        throw std::runtime_error("Execute method not defined.");
    OnExecute();
}

void TNetStreamReader::Connect()
{
    // The main thread would sleep in the loop below and never handle the message that reports the
    // stream ready.
    if (IsMainThread())
        throw std::runtime_error("NetStreamReader connect from main thread");
    // Cleared before the new stream exists; clearing them later could wipe out its first notice.
    FStreamReady = false;
    FStreamError = false;
    RunInMainThread(*FGuard, [this] {
        FCaption = QStringLiteral("connecting");
        // The old stream is freed before its successor is made, so the two do not sit in the mixer
        // together.
        FNetworkStream.reset();
        const TPlayerSettings* ps = FPlayback && FPlayback->PlayerSettings() ? FPlayback->PlayerSettings() : PlayerIni();
        FNetworkStream = std::make_unique<TNetworkStream>(FSourceURL, ps ? ps->NetReadTimeout : -1,
                                                          ps ? ps->NetBuffer : -1, FWnd->Handle(), 0);
        FNetworkStream->SetDisableTitleSync(ps && ps->DisableTitleSync);
        FNetworkStream->StreamCreate(SND_SAMPLE_FLOAT | SND_STREAM_DECODE, 1, FMixer, 0);
    });
    const int64_t start = TickCount64();
    // Connect returns no result: the caller reads StreamReady and StreamError, and neither being
    // set means a timeout or a stop. The event cuts the current 100 ms short when StopThread sets
    // it.
    while (!FStreamReady && !FStreamError && !Terminated() && TickCount64() - start <= 19999)
        FTerminateEvent.WaitFor(100);
}

void TNetStreamReader::StopThread()
{
    if (FStopped)
        throw std::runtime_error("NetReaderThread already stopped");
    Terminate();
    FStopped = true;
    // The owner waits for the thread next, on the main thread: a Connect waiting there
    // for its stream to be made must return instead.
    FGuard->Revoke();
    // Signalled last, so a thread that wakes from it already finds Terminated true.
    FTerminateEvent.SetEvent();
}

bool TNetStreamReader::IsStreamActive() const
{
    return FNetworkStream && FNetworkStream->CheckStream();
}

void TNetStreamReader::HandleStreamEvent(int ACode)
{
    // A message can still be waiting in the queue when the stream has been freed.
    if (!FNetworkStream)
        return;
    switch (ACode) {
    case 0:
        FCaption = FNetworkStream->Status().isEmpty() ? QStringLiteral("buffering")
                                                       : QStringLiteral("[%1]").arg(FNetworkStream->Status());
        break;
    case 1:
        FStreamReady = true;
        FCaption = QStringLiteral("stream ready");
        break;
    case 3:
        FCaption = FNetworkStream->SongTitle();
        if (FTitleNotify)
            FTitleNotify(FNetworkStream->SongTitle());
        break;
    case 4:
        FStreamError = true;
        FCaption = QStringLiteral("Error code = %1").arg(FNetworkStream->ErrCode());
        break;
    default:
        break;
    }
}
