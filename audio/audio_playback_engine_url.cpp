/*
 * Makes a decoding mixer the item's stream and feeds a network connection into it, so a lost
 * connection can be replaced while the mixer and whatever hangs on it stay in place. CreateStream
 * builds the mixer and opens the first connection; StartChecker then starts the timer, whose ticks
 * ask the connection whether it still delivers and either end the item or connect again. A
 * reconnect leaves the timer stopped until StartChecker runs once more.
 */
#include "audio/audio_playback_engine_url.h"

#include "audio/audio_engine_syncs.h"
#include "foundation/com_playerini.h"
#include "foundation/sv_utils_items.h"

#include <QTimer>

const TPlaybackEngineClassInfo TPlaybackEngineURL::ClassInfo{
    "TPlaybackEngineURL",
    [](const QString& AFN, TSndHandle AMixer) -> std::unique_ptr<TPlaybackEngine> {
        return std::make_unique<TPlaybackEngineURL>(AFN, AMixer);
    }};

void RegisterPlaybackEngineURL()
{
    PlaybackEngineURLClass() = &TPlaybackEngineURL::ClassInfo;
}

TPlaybackEngineURL::TPlaybackEngineURL(const QString& AFN, TSndHandle AMixer)
    : TPlaybackEngineBass(AFN, AMixer), FCheckTimer(std::make_unique<QTimer>())
{
    FCheckTimer->setInterval(300);
    QObject::connect(FCheckTimer.get(), &QTimer::timeout, [this] { CheckTimerTick(); });
}

TPlaybackEngineURL::~TPlaybackEngineURL()
{
    // The timer goes first so that no tick finds the connection half gone; the base destructor
    // frees the mixer only after both.
    FCheckTimer.reset();
    FNetworkStream.reset();
}

bool TPlaybackEngineURL::CreateStream()
{
    FStream = SndMixerCreate(96000, 2, SND_SAMPLE_FLOAT | SND_STREAM_DECODE);
    if (!FStream)
        return false;
    if (FSilenceWhileLoading) {
        FSilenceChan = SndStreamCreateProc(44100, 2, SND_STREAM_DECODE, EngineSyncs::SilenceProc, nullptr);
        if (FSilenceChan)
            SndMixerAddChannel(FStream, FSilenceChan, SND_MIXER_CHAN_AUTOFREE);
    }
    Connect();
    FLength = int32_t(GetItemDurationMs(FFN));
    return true;
}

void TPlaybackEngineURL::Connect()
{
    // Reset first: the assignment below would otherwise build the new connection while the old one
    // still exists.
    FNetworkStream.reset();
    const TPlayerSettings* ps = Settings();
    FNetworkStream = std::make_unique<TNetworkStream>(FFN, ps ? ps->NetReadTimeout : -1, ps ? ps->NetBuffer : -1,
                                                      GetNotifyWnd(), ItemId());
    FNetworkStream->OnError = [this] { EndSyncProc(); };
    FNetworkStream->SetDisableTitleSync(ps && ps->DisableTitleSync);
    FNetworkStream->StreamCreate(SND_SAMPLE_FLOAT | SND_STREAM_DECODE, ps ? ps->StreamRestartAttempts : 1, FStream,
                                 ps ? ps->StreamRestartTimeoutMS : 0);
    ++FConnects;
}

void TPlaybackEngineURL::StartChecker()
{
    FCheckTimer->start();
    if (FNetworkStream)
        FNetworkStream->SetBufferStateCheckEnabled(true);
    // The handle is zeroed after the free, so a later start after a reconnect skips this step.
    if (FSilenceChan) {
        SndStreamFree(FSilenceChan);
        FSilenceChan = 0;
    }
}

bool TPlaybackEngineURL::CheckTimerActive() const
{
    return FCheckTimer->isActive();
}

void TPlaybackEngineURL::CheckTimerTick()
{
    if (!FNetworkStream || FNetworkStream->CheckStream())
        return;
    if (GetPlaybackLen() <= 0) {
        EndSyncProc();
        return;
    }
    if (FPlayback)
        FPlayback->DoReportEvent(QStringLiteral("Stream connection lost/unstable: reconnecting"), 0);
    // Checking pauses while connecting; otherwise the next tick, 300 ms on, could take a stream
    // still being opened for a lost one.
    FCheckTimer->stop();
    Connect();
}

void TPlaybackEngineURL::EndSyncProc()
{
    // Unless the item loops, the base call frees the mixer, and a later tick must not reconnect
    // into it.
    FCheckTimer->stop();
    TPlaybackEngineBass::EndSyncProc();
}

void TPlaybackEngineURL::MixSyncProc()
{
    FCheckTimer->stop();
    TPlaybackEngineBass::MixSyncProc();
}

QString TPlaybackEngineURL::NetStatus() const
{
    return FNetworkStream ? FNetworkStream->Status() : QString();
}

QString TPlaybackEngineURL::NetSongTitle() const
{
    return FNetworkStream ? FNetworkStream->SongTitle() : QString();
}

QString TPlaybackEngineURL::NetStreamName() const
{
    return FNetworkStream ? FNetworkStream->StreamName() : QString();
}

int32_t TPlaybackEngineURL::NetErrorCode() const
{
    return FNetworkStream ? FNetworkStream->ErrCode() : 0;
}
