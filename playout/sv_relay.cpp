#include "playout/sv_relay.h"

#include "audio/audio_main.h"
#include "audio/audio_netstreamreader.h"
#include "audio/qvinput.h"
#include "audio/sv_silencedetector.h"
#include "foundation/com_playerini.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_report.h"
#include "platform/sound/sound.h"
#include "playout/audio_playback_controller.h"
#include "playout/sv_duckrequests.h"
#include "playout/sv_mainplayback.h"

#include <stdexcept>

namespace {

std::unique_ptr<TRelay> gRelay;
TRelayTitleCallback gTitleCallback;
TRelayStateCallback gStateCallback;
bool gHookInstalled = false;

// The relay's player settings; their defaults while the program has none.
struct TRelaySettings
{
    int32_t FadeIn = 400, PlaylistFadeout = 1000, PlaylistFadeIn = 1000, SilenceDuration = 5000;
    double SilenceThreshold = -65.0;
};

TRelaySettings Settings()
{
    TRelaySettings s;
    if (const TPlayerIni* ps = PlayerIni()) {
        s.FadeIn = ps->RelayFadeIn;
        s.PlaylistFadeout = ps->RelayPlaylistFadeout;
        s.PlaylistFadeIn = ps->RelayPlaylistFadeIn;
        s.SilenceDuration = ps->RelaySilenceDuration;
        s.SilenceThreshold = ps->RelaySilenceThreshold;
    }
    return s;
}

// Ramps the main controller's volume to what the duck requests leave it; AWithoutList
// stands in while no overlay manager keeps a list.
void RampMainPlayback(int32_t ADuration, int AWithoutList)
{
    if (!MainPlaybackController())
        return;
    IDuckRequests* ducks = DuckRequests();
    const int target = ducks ? ducks->GetPlaylistVolume(nullptr) : AWithoutList;
    MainPlaybackController()->VolSliderStream()->StartSlider(ADuration, target, MainPlaybackController()->StreamVolume());
}

} // namespace

// ---------------------------------------------------------------------------
// TRelay

TRelay::TRelay(TSndHandle ASourceChan, const QString& ASourceURL) : FSrcChan(ASourceChan)
{
    FNetReader = std::make_unique<TNetStreamReader>(ASourceURL, QStringLiteral("RelayReader"), MainPlaybackController(),
                                                    [](const QString& ATitle) {
                                                        if (gTitleCallback)
                                                            gTitleCallback(ATitle);
                                                    });
    FNetReader->OnExecute = [this] { Execute(); };
}

TRelay::~TRelay()
{
    Stop();
    TNetStreamReader::Destroy(FNetReader);
}

void TRelay::Start()
{
    FNetReader->Start();
}

void TRelay::Stop()
{
    if (FStopped)
        return;
    FStopped = true;
    // First: a loop step waiting for the main thread returns without running, so the
    // wait below never depends on the event loop.
    FGuard.Revoke();
    FNetReader->StopThread();
    FEvent.SetEvent(); // the loop's waits end now, not after their 1000 or 300 ms
    FNetReader->WaitFor();
    FSilenceDet.reset();
    Detach();
    StopOverlay();
    if (FSrcChan)
        SndStreamFree(FSrcChan);
    FRelayChan = 0;
    FEvent.SetEvent();
}

bool TRelay::IsActive() const
{
    if (!IsLineInput())
        return FNetReader->IsStreamActive();
    return FRelayChan != 0 && !(FSilenceDet && FSilenceDet->IsSilence());
}

bool TRelay::InMainThread(const std::function<void()>& AProc)
{
    if (FNetReader->Terminated())
        return false;
    return RunInMainThread(FGuard, [&AProc] {
        try {
            AProc();
        } catch (const std::exception& e) {
            LogEvent(QString::fromUtf8(e.what()), rtError);
        }
    });
}

void TRelay::Execute()
{
    TNetStreamReader* reader = FNetReader.get();
    bool wasConnected = false;
    while (!reader->Terminated()) {
        // A source that is active but not on air (a line input whose sound came back,
        // a stream that became ready after the connect gave up waiting) is attached too.
        bool reconnect = false;
        if (!InMainThread([&] { reconnect = !IsActive() || !FAttached; }))
            break;
        if (reconnect) {
            const bool notify = wasConnected;
            if (!InMainThread([&] {
                    if (notify)
                        NotifyState(3);
                    Detach();
                    StopOverlay();
                }))
                break;
            if (!IsLineInput())
                reader->Connect(); // blocks this thread only; the stream is made on the main thread
            bool attached = false;
            if (!InMainThread([&] {
                    if (IsLineInput())
                        FRelayChan = FSrcChan;
                    else if (reader->IsStreamActive())
                        FRelayChan = reader->Mixer();
                    if (IsActive()) {
                        Attach();
                        NotifyState(2);
                        attached = true;
                    }
                }))
                break;
            wasConnected = attached;
            if (!attached)
                FEvent.WaitFor(1000);
        }
        if (!reader->Terminated())
            FEvent.WaitFor(300);
    }
}

void TRelay::Attach()
{
    const TRelaySettings s = Settings();
    TAudio* audio = Audio();
    const bool separate = audio && audio->GetSystemIni() && audio->GetSystemIni()->SeparateMicAndMusicDSP;
    const TSndHandle mixer = audio ? (separate ? audio->MainMixer() : audio->MusicMixer()) : 0;
    SndChannelSetAttribute(FRelayChan, sndAttribVol, 0);
    // A line input stays in its mixer while detached (silenced), so its detector goes on measuring.
    const TSndHandle current = SndMixerGetMixer(FRelayChan);
    if (current != mixer) {
        if (current)
            SndMixerRemoveChannel(FRelayChan);
        if (mixer)
            SndMixerAddChannel(mixer, FRelayChan, SND_MIXER_CHAN_DOWNMIX);
    }
    SndChannelSlideAttribute(FRelayChan, sndAttribVol, 1.0f, s.FadeIn);

    if (IDuckRequests* ducks = DuckRequests(); ducks && !FRefOverlay) {
        FRefOverlay = ducks->AddToList(0, false, nullptr);
        FRefOverlay->IsRelay = true;
    }
    FDucked = true;
    RampMainPlayback(s.PlaylistFadeout, 0);

    if (IsLineInput()) {
        FSilenceDet.reset();
        FSilenceDet = std::make_unique<TSilenceDetector>(FRelayChan, nullptr);
        FSilenceDet->SetThreshold(s.SilenceThreshold);
        FSilenceDet->SetDuration(s.SilenceDuration);
        FSilenceDet->OnSilence = [](TSilenceDetector*) {
            LogEvent(QStringLiteral("Relay: silence detected"), rtSystem);
        };
    }
    FAttached = true;
}

void TRelay::Detach()
{
    if (FRelayChan) {
        if (IsLineInput()) {
            SndChannelSetAttribute(FRelayChan, sndAttribVol, 0);
        } else {
            SndMixerRemoveChannel(FRelayChan); // the reader's mixer: removed, not freed
            FRelayChan = 0;
        }
    }
    FAttached = false;
}

void TRelay::StopOverlay()
{
    if (!TThread::IsMainThread())
        throw std::runtime_error("Relay.StopOverlay called from background thread");
    if (FRefOverlay) {
        if (IDuckRequests* ducks = DuckRequests())
            ducks->DelFromList(FRefOverlay, true);
        FRefOverlay = nullptr;
    }
    // Only a duck of the relay's own is undone: the loop passes here on every failed
    // attempt, and restarting the ramp each time would stretch a long return.
    if (FDucked) {
        FDucked = false;
        RampMainPlayback(Settings().PlaylistFadeIn, 100);
    }
}

void TRelay::NotifyState(int32_t AState)
{
    if (gStateCallback)
        gStateCallback(AState);
}

// ---------------------------------------------------------------------------
// Module

void SetRelayTitleCallback(TRelayTitleCallback ACallback)
{
    gTitleCallback = std::move(ACallback);
}

void SetRelayStateCallback(TRelayStateCallback ACallback)
{
    gStateCallback = std::move(ACallback);
}

void StartRelay(TSndHandle ASourceChan, const QString& AURL)
{
    StopRelay(false);
    if (!gHookInstalled) {
        SetDuckRelayActiveHook(&RelayIsActive);
        gHookInstalled = true;
    }
    gRelay = std::make_unique<TRelay>(ASourceChan, AURL);
    gRelay->Start();
    if (gStateCallback)
        gStateCallback(0);
}

void StartRelayCommand(int32_t ALineInput, const QString& AURL)
{
    if (ALineInput < 0) {
        StartRelay(0, AURL);
        return;
    }
    TQVInput* input = Audio() ? Audio()->GetLine(ALineInput) : nullptr;
    StartRelay(input ? input->CreateChan(SND_SAMPLE_FLOAT | SND_STREAM_DECODE) : 0, QString());
}

void StopRelay(bool ANotify)
{
    // Out of reach first, so that what the stop calls (the overlay tabs) sees no relay.
    std::unique_ptr<TRelay> relay = std::move(gRelay);
    const bool existed = relay != nullptr;
    if (relay) {
        relay->Stop();
        relay.reset();
    }
    if (ANotify && existed && gStateCallback)
        gStateCallback(1);
}

bool RelayIsActive()
{
    return gRelay && gRelay->IsActive();
}

QString RelayStatusText()
{
    if (!gRelay)
        return QString();
    const TNetStreamReader* reader = gRelay->NetReader();
    QString caption = reader->Caption();
    if (caption.isEmpty())
        caption = gRelay->IsActive() ? QStringLiteral("active") : QStringLiteral("connecting...");
    return QStringLiteral("%1 - %2").arg((QStringLiteral("Relaying ") + reader->SourceURL()).trimmed(), caption);
}

TRelay* CurrentRelay()
{
    return gRelay.get();
}
