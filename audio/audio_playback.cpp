/*
 * Holds what playback needs whatever the source: gain stages, time marks, the list of engines and
 * timed ramps. The stream manager picks an engine class from the item's name, creates the engine,
 * copies the host's gains into it, initialises it and puts it at the front of the list; removal is
 * queued for later. Ramps run on a thread of their own: StartSlider sets the values and wakes it,
 * and Tick moves the position and has the main thread apply it. Gain stages cross threads as
 * atomics, slider values under a shared mutex.
 */
#include "audio/audio_playback.h"

#include "audio/audio_playback_engines.h"
#include "audio/sv_autoamp.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

// ---------------------------------------------------------------------------
// TPreampValues

double TPreampValues::GetValue(int AIndex) const
{
    return AIndex >= 0 && AIndex < int(FStages.size()) ? Stage(AIndex) : 0;
}

void TPreampValues::SetValue(int AIndex, double AValue)
{
    if (AIndex < 0 || AIndex >= int(FStages.size()))
        return;
    // The new value is stored before OnChange runs, so a handler that reads the stages sees it.
    // The event fires even when the value is unchanged.
    FStages[size_t(AIndex)].store(AValue, std::memory_order_relaxed);
    if (OnChange)
        OnChange(this);
}

bool TPreampValues::Mute() const
{
    return FMute.load(std::memory_order_relaxed);
}

void TPreampValues::SetMute(bool AValue)
{
    FMute.store(AValue, std::memory_order_relaxed);
}

double TPreampValues::GetLevel() const
{
    // Volume is left out because it is a percentage, not dB. Unlike GetSampleMultiplier this
    // neither clamps nor replaces values that are not finite.
    return Stage(Gain) + Stage(Mic) + Stage(FileType) + Stage(ReplayGain) + Stage(TagLevel) + Stage(SegueLevel) +
           Stage(Gain2);
}

double TPreampValues::GetLevelForMixed() const
{
    // The negated sum is the gain that cancels these three stages: -6, 2 and 0 dB give 4 dB.
    return -(Stage(ReplayGain) + Stage(TagLevel) + Stage(SegueLevel));
}

double TPreampValues::GetSampleMultiplier() const
{
    // std::clamp passes NaN through, and one NaN factor turns every sample of the track into NaN.
    const auto finite = [](double v, double otherwise) { return std::isfinite(v) ? v : otherwise; };
    const double gain = finite(Stage(Gain), 0), mic = finite(Stage(Mic), 0);
    double l = gain + mic + finite(Stage(FileType), 0) + finite(Stage(ReplayGain), 0) + finite(Stage(TagLevel), 0) +
               finite(Stage(SegueLevel), 0) + finite(Stage(Gain2), 0);
    // The sum is tested again because finite stages can still add up to infinity.
    l = std::clamp(finite(l, 0), -60.0, 50.0);
    // The lowest settings of Mic and Gain mean silence, not strong attenuation: a Mic of -50 dB
    // alone would otherwise leave a factor of about 0.003.
    const bool muted = mic <= -50 || gain <= -31 || Mute();
    // With Volume at 50 and a level of -6 dB the factor is 0.5 * 0.501, about 0.25. Muting gives 0
    // whatever the volume.
    return finite(Stage(Volume), 100) / 100 * (muted ? 0.0 : std::pow(10.0, l / 20));
}

QString TPreampValues::GetLevelStr() const
{
    return QString::asprintf("G%.0f/M%.0f/F%.0f/R%.0f/T%.0f/S%.0f/g%.0f", Stage(Gain), Stage(Mic), Stage(FileType),
                             Stage(ReplayGain), Stage(TagLevel), Stage(SegueLevel), Stage(Gain2));
}

// ---------------------------------------------------------------------------
// TPlaybackEngine

TPlaybackEngine::TPlaybackEngine(const QString& AFN, TSndHandle AMixer)
    : FBed(std::make_unique<TPlaybackBed>()), FPreamp(std::make_unique<TPreampValues>()), FFN(AFN),
      FPlaybackMixer(AMixer), FBedPreamp(std::make_unique<TPreampValues>())
{
    // Made in the body, when the members it can reach through this pointer have been constructed.
    FAutoAmp = std::make_unique<TAutoAmp>(this);
    FAutoIntro.Init();
}

TPlaybackEngine::~TPlaybackEngine() = default;

int32_t TPlaybackEngine::GetTimeMark(TTimeMarkType AIndex) const
{
    // This mark is derived, not stored: a length of 200000 and a cue-out of 195000 give 5000. Its
    // index lies within the array, so it must be caught before the range check.
    if (AIndex == tmEndSilence)
        return FTimeMarks[tmLen] - FTimeMarks[tmCueOut];
    if (AIndex < 0 || AIndex >= TimeMarkCount)
        return 0;
    return FTimeMarks[size_t(AIndex)];
}

void TPlaybackEngine::SetTimeMark(TTimeMarkType AIndex, int32_t AValue)
{
    if (AIndex == tmEndSilence)
        throw std::runtime_error("Assign to a read only property (tmEndSilence)");
    if (AIndex < 0 || AIndex >= TimeMarkCount)
        return;
    FTimeMarks[size_t(AIndex)] = AValue;
}

int32_t TPlaybackEngine::GetPlaybackEndPos()
{
    return GetTimeMark(tmCueOut);
}

int32_t TPlaybackEngine::GetPlaybackMixPos()
{
    // The mix mark counts back from the end: with a length of 200000 and a mark of 3000, mixing
    // starts at 197000.
    return GetPlaybackLen() - GetTimeMark(tmMix);
}

HWND TPlaybackEngine::GetNotifyWnd() const
{
    if (FWnd)
        return FWnd;
    return FPlayback ? FPlayback->Wnd() : 0;
}

TDateTime TPlaybackHost::CurrentTime() const
{
    return AdjustedNow();
}

const TPlayerSettings* TPlaybackEngine::Settings() const
{
    if (FPlayback && FPlayback->PlayerSettings())
        return FPlayback->PlayerSettings();
    return PlayerIni();
}

void TPlaybackEngine::ScanTrack(const TPlaylistEntry& AT)
{
    const TPlayerSettings* ps = Settings();
    double rg = 0;
    if (!ps || !GetReplayGain(AT, ps->ReplayGainType, ps->ReplayGainPreampRG, ps->ReplayGainPreampNoRG, rg))
        rg = 0;
    TTrackScanner scanner(ps ? ps->Threshold : 0, ps ? ps->ThresholdEnd : 0, rg, 0, ps && ps->PrescanMP3, AT.Level);
    // A negative cue means none is set, while 0 is a real position. Cues are in milliseconds and
    // the scanner takes seconds, so 1500 becomes 1.5.
    if (AT.CueIn >= 0)
        scanner.SetStartSec(AT.CueIn / 1000.0);
    if (AT.CueOut >= 0)
        scanner.SetEndSec(AT.CueOut / 1000.0);
    TTrackScanType type;
    const TProfileSettings* prof = FPlayback ? FPlayback->ProfileSettings() : nullptr;
    if (!prof)
        prof = MainProfile();
    // Silence is searched for only while at least one end is still open; -1 marks an end that no
    // cue has fixed.
    if (prof && prof->CutSilence && (scanner.StartSec() == -1 || scanner.EndSec() == -1))
        type = stSilence;
    FScanData = scanner.Scan(AT.Filename, type);
    if (FScanData.start_sec > 0)
        SetTimeMark(tmCueIn, int32_t(std::lround(FScanData.start_sec * 1000)));
    // end_sec is counted back from the end, the mark from the start: 2.5 in a track of 200000 ms
    // gives 197500. A result of 0 or less leaves the mark as it was.
    if (FScanData.end_sec > 0)
        SetTimeMark(tmCueOut, GetPlaybackLen() - int32_t(std::lround(FScanData.end_sec * 1000)));
}

// ---------------------------------------------------------------------------
// TStreamManager

TPlaybackEngineClass& PlaybackEngineURLClass()
{
    // A static inside the function is set up on first use, so a module can register its class
    // during static initialisation in any order.
    static TPlaybackEngineClass cls = nullptr;
    return cls;
}

TStreamManager::TStreamManager(TSndHandle AMixer, TPlaybackHost* APlayback)
    : FMixer(AMixer), FPlayback(APlayback), FCleanupContext(std::make_unique<QObject>())
{
    // Queued calls run in the thread of their context object, so it is moved to the application's
    // thread wherever the manager was made.
    if (auto* app = QCoreApplication::instance())
        FCleanupContext->moveToThread(app->thread());
}

TStreamManager::~TStreamManager()
{
    // Must come before the list is cleared: a queued clean-up holds a pointer to this manager.
    FCleanupContext.reset(); // drops a queued clean-up
    FList.clear();
}

TPlaybackEngineClass TStreamManager::GetEngineClass(const QString& AFN) const
{
    TPlaybackEngineClass cls = &TPlaybackEngineFile::ClassInfo;
    if (IsPauseItem(AFN))
        cls = &TPlaybackEnginePause::ClassInfo;
    else if (IsDtmfItem(AFN))
        cls = &TPlaybackEngineDTMF::ClassInfo;
    else if (IsURL(AFN) && PlaybackEngineURLClass())
        cls = PlaybackEngineURLClass();
    // The handler runs last and receives the class chosen so far, so it can replace any of the
    // choices above.
    if (OnGetStreamType)
        OnGetStreamType(AFN, cls);
    return cls;
}

std::unique_ptr<TPlaybackEngine> TStreamManager::NewEngine(const QString& AFN)
{
    CleanupStreams();
    std::unique_ptr<TPlaybackEngine> e = GetEngineClass(AFN)->Create(AFN, FMixer);
    if (FPlayback) {
        // Only the stages the host knows are filled; the file type, replay gain, tag and segue
        // stages keep their initial 0 dB.
        e->Preamp()->SetValue(TPreampValues::Gain, FPlayback->StreamGain());
        e->Preamp()->SetValue(TPreampValues::Volume, FPlayback->StreamVolume());
        e->Preamp()->SetValue(TPreampValues::Mic, FPlayback->StreamMicAtt());
        e->Preamp()->SetValue(TPreampValues::Gain2, FPlayback->StreamGainVT());
    }
    e->SetPlayback(FPlayback);
    return e;
}

TPlaybackEngine* TStreamManager::NewStream(const QString& AFN)
{
    std::unique_ptr<TPlaybackEngine> e = NewEngine(AFN);
    if (FPlayback)
        e->SetItemId(FPlayback->CurrentItemId());
    e->InitPlayback();
    // The engine enters the list only after InitPlayback: if that throws, the engine is freed and
    // the list is unchanged. Shifting the list moves only the owning pointers, so engine addresses
    // given out earlier stay valid.
    FList.insert(FList.begin(), std::move(e));
    return FList.front().get();
}

TPlaybackEngine* TStreamManager::AdoptStream(std::unique_ptr<TPlaybackEngine> AEngine)
{
    CleanupStreams();
    FList.insert(FList.begin(), std::move(AEngine));
    return FList.front().get();
}

std::unique_ptr<TPlaybackEngine> TStreamManager::NewSimpleStream(const QString& AFN, TSndHandle AMixer, HWND AWnd)
{
    // Unlike NewEngine this copies no gains from the host, so the stages stay at their defaults,
    // and the engine is not put in the list.
    std::unique_ptr<TPlaybackEngine> e = GetEngineClass(AFN)->Create(AFN, AMixer ? AMixer : FMixer);
    e->SetPlayback(FPlayback);
    e->SetWnd(AWnd);
    e->InitPlayback();
    // Set after InitPlayback so that the length is asked of an initialised engine; ScanTrack can
    // move the mark forward later.
    e->SetTimeMark(tmCueOut, e->GetPlaybackLen());
    return e;
}

void TStreamManager::CleanupStreams()
{
    // Several requests may be queued at once; a later run with nothing left to remove does no
    // harm.
    QMetaObject::invokeMethod(
        FCleanupContext.get(), [this] { DoCleanupStreams(); }, Qt::QueuedConnection);
}

void TStreamManager::DoCleanupStreams()
{
    // Take the engines out first: freeing one may run code that looks at the list.
    std::vector<std::unique_ptr<TPlaybackEngine>> dead;
    for (auto it = FList.begin(); it != FList.end();) {
        if ((*it)->PlaybackState() == psEnd) {
            dead.push_back(std::move(*it));
            it = FList.erase(it);
        } else
            ++it;
    }
    // The newest engines are in front, so the oldest go first. The limit of 10 applies whatever
    // state they are in: with 12 left, the last two are freed even if they still play.
    while (FList.size() > 10) {
        dead.push_back(std::move(FList.back()));
        FList.pop_back();
    }
    dead.clear();
}

TPlaybackEngine* TStreamManager::GetStream(int AIndex) const
{
    if (AIndex < 0 || AIndex >= int(FList.size()))
        throw std::out_of_range(QStringLiteral("List index out of bounds (%1)").arg(AIndex).toStdString());
    return FList[size_t(AIndex)].get();
}

// Lowers the music while a voice track speaks. Engines that neither play nor pause are ignored,
// and with several voice tracks the last in the list, the oldest, counts.
void TStreamManager::UpdateVTLevels()
{
    bool anyMusic = false;
    TPlaybackEngine* vt = nullptr;
    for (auto& e : FList) {
        if (e->PlaybackState() != psPlay && e->PlaybackState() != psPause)
            continue;
        if (e->IsVoicetrack())
            vt = e.get();
        else
            anyMusic = true;
    }
    // The voice track's own bed is heard only while no other item plays or pauses beside it.
    if (vt && vt->BedPreamp())
        vt->BedPreamp()->SetMute(anyMusic);
    if (!FPlayback || !FPlayback->VolSliderVT())
        return;
    const TPlayerSettings* ps = FPlayback->PlayerSettings();
    const int fade = ps ? ps->MusicAttForVTFade : 0;
    // Without a voice track, or during silence in it, the target is 0 dB, which brings the music
    // back up.
    const double target = (!vt || vt->SilenceNow()) ? 0.0 : double(ps ? ps->MusicAttForVT : 0);
    // Starting from the gain in force now lets a change of direction halfway continue without a
    // jump.
    FPlayback->VolSliderVT()->StartSlider(fade, target, FPlayback->StreamGainVT());
}

// ---------------------------------------------------------------------------
// TVolumeSlider

void TVolumeSlider::StartSlider(int32_t ADuration, double ATarget, double AStart)
{
    TSliderUpdateThread* thread;
    {
        std::unique_lock g(FSync);
        thread = FUpdateThread;
        if (!thread)
            throw std::runtime_error("Slider: update thread not assigned");
        FActive = true;
        FPosition = AStart;
        FTarget = ATarget;
        // The step is per 50 ms tick: 0 to -12 over 600 ms gives -1, so twelve ticks. A duration
        // of 0 or less makes the whole change in one tick, and one below 50 gives too large a
        // step, which Tick cuts at the target.
        FStep = ADuration > 0 ? (ATarget - AStart) / ADuration * 50 : ATarget - AStart;
    }
    thread->Wake();
}

void TVolumeSlider::Stop()
{
    // A Tick that has already released the lock may still deliver one more update after this.
    std::unique_lock g(FSync);
    FActive = false;
}

void TVolumeSlider::SetUpdateThread(TThread* AThread)
{
    // The cast of null is null, so detaching passes the check and only a thread of another type
    // throws.
    auto* t = dynamic_cast<TSliderUpdateThread*>(AThread);
    if (AThread && !t)
        throw std::runtime_error("Slider update timer is not of correct type.");
    std::unique_lock g(FSync);
    FUpdateThread = t;
}

bool TVolumeSlider::Active() const
{
    std::shared_lock g(FSync);
    return FActive;
}

double TVolumeSlider::Position() const
{
    std::shared_lock g(FSync);
    return FPosition;
}

bool TVolumeSlider::Tick(const TLifetimeToken& AOwner)
{
    {
        std::unique_lock g(FSync);
        if (!FActive)
            return false;
        FPosition += FStep;
        // The target is reached from either side, and overshoot is set back to it exactly. A step
        // of 0 satisfies both tests and ends the ramp on its first tick.
        if ((FStep <= 0 && FPosition <= FTarget) || (FStep >= 0 && FPosition >= FTarget)) {
            FActive = false;
            FPosition = FTarget;
        }
    }
    // The lock is released first because the handler runs on another thread while this one waits;
    // reading Position there would otherwise deadlock. The last step is reported too, with Active
    // already false.
    if (OnSliderUpdate)
        RunInMainThread(AOwner, [this] { OnSliderUpdate(this); });
    // Read again rather than remembered, since the handler may have started a new ramp.
    return Active();
}

// ---------------------------------------------------------------------------
// TSliderUpdateThread

TSliderUpdateThread::TSliderUpdateThread(const TVolumeSliderArr& ASliders)
    : TThread(QStringLiteral("PlaybackSliderUpdater")), FSliders(ASliders)
{
    // The sliders are attached before the thread starts, so a ramp can be started as soon as the
    // constructor returns.
    for (auto* s : FSliders)
        s->SetUpdateThread(this);
    Start();
}

TSliderUpdateThread::~TSliderUpdateThread()
{
    // First, so that a tick waiting for the main thread returns and the join below
    // cannot wait on the event loop.
    FOwner.Revoke();
    Stop();
    WaitFor();
    // Detached after the join so that no slider keeps a pointer to a dead thread; StartSlider
    // throws from then on.
    for (auto* s : FSliders)
        s->SetUpdateThread(nullptr);
}

void TSliderUpdateThread::Stop()
{
    // The flag is set before the signal, so the woken loop sees it and leaves.
    Terminate();
    FEvent.SetEvent();
}

void TSliderUpdateThread::Wake()
{
    FDelay.exchange(50);
    FEvent.SetEvent();
}

void TSliderUpdateThread::Execute()
{
    while (!Terminated()) {
        bool any = false;
        for (auto* s : FSliders) {
            // Checked between sliders as well, so a stop does not have to wait for the rest of the
            // pass.
            if (Terminated())
                break;
            if (s->Tick(FOwner))
                any = true;
        }
        // A ramp started during the pass must not be left on the idle delay.
        FDelay.exchange(any ? 50 : 10000);
        // If Wake ran during the pass, its delay of 50 may have just been overwritten with 10000,
        // but its signal is still pending, so the wait returns at once and the next pass picks up
        // the new ramp.
        if (!Terminated())
            FEvent.WaitFor(FDelay.load());
    }
}
