/*
 * Runs the live broadcast outputs, each with its own mix, encoder and connection to a server.
 * StartBroadcastOutput builds the mix and a paused encoder, then a set-up thread connects without
 * holding up the caller and starts a feed thread. The feed thread moves samples from a tap on the
 * shared source into the output's push channel and pulls the mix, which drives the encoder. A
 * failed connect or a lost connection ends in EncoderNotify, which queues a reconnect timer to the
 * main thread. Outputs are shared under the broadcast lock, and threads find them again by ID
 * after every unlocked stretch.
 */
#include "broadcast/sv_broadcast.h"

#include "audio/audio_main.h"
#include "audio/qvinput.h"
#include "broadcast/broadcast_stats.h"
#include "broadcast/broadcast_title.h"
#include "broadcast/streamarchive.h"
#include "broadcast/sv_encoders.h"
#include "broadcast/sv_intserver.h"
#include "foundation/ansi_codepage.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/qv_castserver.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_services.h"
#include "foundation/sv_utils.h"
#include "platform/sound/snd_encode.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_event.h"
#include "platform/sys/sys_thread.h"
#include "platform/wnd/wnd.h"

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <map>
#include <thread>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// ---------------------------------------------------------------- module state

struct TModule
{
    // Set by InitBroadcast, cleared by FinalizeBroadcast; other threads read it under the broadcast lock,
    // so a set-up thread still on its way after the finalize finds no output.
    TPlayerIni* Settings = nullptr;
    TBroadcastReportError ReportError;
    // ProgramFolder is joined directly with "Plugins/", so it has to end with a slash.
    QString ProgramFolder, DataFolder;
    // Receives WM_SV_ENCODERCONNECTED with the zero-based output index once an output is on air.
    HWND HelperWnd = 0;
    TMicMutedLocallyQuery MicMuted;

    // Atomic because BroadcastSourceChannel and the start of an output read it without a lock
    // shared with the code that replaces it. 0 means there is no source, and outputs then get
    // neither a tap nor a push channel.
    std::atomic<TSndHandle> Source{0}; // the broadcast source channel
    std::atomic<TSndHandle> MicMixer{0};
    bool SourceIsOwn = false; // main thread: a line input's channel, freed when replaced

    // Main thread: output ID -> its reconnect timer and delay.
    std::map<int, std::pair<std::unique_ptr<QTimer>, int>> Timers;

    // Per output ID, for the reconnect delay (broadcast lock): when it last connected, and whether
    // the quick reconnect was used since it was stable.
    std::map<int, std::pair<int64_t, bool>> Connects;
    // Per output ID (broadcast lock): why its last connect failed; none once it connected.
    std::map<int, TSndCastFailureInfo> Failures;
    // Per output ID (broadcast lock): the operator's words for why it is off air (a failed start or
    // connect, a lost connection); gone once it connected.
    std::map<int, QString> OffAirWhy;
};

// Never freed: set-up and feed threads may still run while the process exits.
TModule& M()
{
    static auto* m = new TModule;
    return *m;
}

// Milliseconds since the first call, so only differences between two readings mean anything. It is
// leaked like the module state, because set-up threads may still read it during exit.
QElapsedTimer& Clock()
{
    static auto* c = [] {
        auto* t = new QElapsedTimer;
        t->start();
        return t;
    }();
    return *c;
}

// Guards TModule::ReportError: threads report while the main thread installs or removes it.
std::mutex& ReportLock()
{
    static auto* m = new std::mutex;
    return *m;
}

// Called under the lock, so that once FinalizeBroadcast has cleared the callback no report is
// still on its way to it. The callback only posts (it never waits for another thread).
void Report(const QString& AText)
{
    std::lock_guard g(ReportLock());
    if (M().ReportError)
        M().ReportError(AText);
}

// Null before InitBroadcast and after FinalizeBroadcast, so callers test it before each loop.
// Threads other than the main one have to hold the broadcast lock for as long as they use the
// result.
TBroadcastOutputs* Outputs()
{
    return M().Settings ? M().Settings->BOutputs : nullptr;
}

// Under the lock: the output and its index by ID; null when gone.
TBroadcastOutput* FindByID(int AID, int* AIndex = nullptr)
{
    TBroadcastOutputs* outs = Outputs();
    for (int i = 0; outs && i < outs->Count(); ++i)
        if (outs->GetItem(i)->ID == AID) {
            // Written only on a match: a caller that starts with -1, as ReportUpload does, can
            // tell a missing output by the index alone.
            if (AIndex)
                *AIndex = i;
            return outs->GetItem(i);
        }
    return nullptr;
}

// Takes a zero-based position, which shifts when outputs are added or removed; code that outlives
// one locked stretch keeps the ID instead. An index out of range gives null. Needs the broadcast
// lock, like Outputs.
TBroadcastOutput* OutputAt(int AIndex)
{
    TBroadcastOutputs* outs = Outputs();
    return outs && AIndex >= 0 && AIndex < outs->Count() ? outs->GetItem(AIndex) : nullptr;
}

// Marks a statistics-only output connected: it has no feed thread.
class TStatsOnlyMark : public TThread
{
protected:
    void Execute() override {}
};
// The mark is never started; only its address counts, as a non-null ReaderThrd. StopFeedThread's
// cast to the feed class fails for it, so the mark is taken out of the output but never told to
// end.
TThread* StatsOnlyMark()
{
    static TStatsOnlyMark mark;
    return &mark;
}

// ---------------------------------------------------------------- feed thread

// The feed thread's exit: no output refers to it any longer.
class TFeedExit
{
public:
    explicit TFeedExit(TThread* AThread) : FThread(AThread) {}
    ~TFeedExit()
    {
        // The search is by thread pointer, not by output ID, because the output may have been
        // restarted and hold a newer feed thread that must stay. Waiting for the lock here also
        // keeps this thread object alive while a lock holder uses ReaderThrd.
        TBroadcastLock lock;
        TBroadcastOutputs* outs = Outputs();
        for (int i = 0; outs && i < outs->Count(); ++i)
            if (outs->GetItem(i)->ReaderThrd == FThread)
                outs->GetItem(i)->ReaderThrd = nullptr;
    }

private:
    TThread* FThread;
};


// Feeds one output until it is stopped. It owns none of the channels it works on:
// StopBroadcastOutput frees them without waiting for this thread, which may therefore meet handles
// that are already gone. It deletes itself at its end, so nobody may keep a pointer to it outside
// the broadcast lock except through ReaderThrd.
class TBroadcastFeedEncoderThrd : public TThread
{
public:
    TBroadcastFeedEncoderThrd(int AOutputID, TSndHandle AMixChan, TSndHandle AEncoder, TEncoderNotifyData* ANotify)
        : TThread(QStringLiteral("BroadcastFeed")), FOutputID(AOutputID), FMixChan(AMixChan), FEncoder(AEncoder),
          EncNotifyObj(ANotify)
    {
        FreeOnTerminate = true;
    }
    // Any thread holding the broadcast lock (the thread is alive while an output refers to it).
    void SetSource(TSndHandle ATap, TSndHandle APush)
    {
        // Both handles and the flag change under one lock, so the thread can't pair a new tap with
        // an old push channel, whose sample format may differ.
        std::lock_guard g(FSourceLock);
        FTap = ATap;
        FPush = APush;
        FNewSource = true;
    }
    void Stop()
    {
        // Terminate comes first: the event wakes the thread, which then checks Terminated at once
        // instead of sleeping out its wait.
        Terminate();
        ReadEvent.SetEvent();
    }
    TEvent ReadEvent{false, false};

protected:
    void Execute() override;

private:
    void ReportUpload();
    const int FOutputID;
    const TSndHandle FMixChan, FEncoder;
    TEncoderNotifyData* const EncNotifyObj;
    std::mutex FSourceLock;
    TSndHandle FTap = 0, FPush = 0; // FSourceLock
    bool FNewSource = false;        // FSourceLock
};

void TBroadcastFeedEncoderThrd::ReportUpload()
{
    // The index is looked up at the moment of the report because the output may have moved or gone
    // since the thread began; a removed output reports nothing. The broadcast lock is released
    // before Report takes its own. Operators see numbers from 1, hence index + 1.
    int index = -1;
    {
        TBroadcastLock lock;
        FindByID(FOutputID, &index);
    }
    if (index >= 0)
        Report(QStringLiteral("Problem sending data to a server. Please check network upload speed (Output %1)")
                   .arg(index + 1));
}

void TBroadcastFeedEncoderThrd::Execute()
{
    SndRaiseAudioThread(); // it pulls the mix: the cast's clock
    // Its destructor clears ReaderThrd on every way out of this method, including the early return
    // in the backlog code.
    TFeedExit exit(this);
    // Sized in floats, four bytes each, so the buffer holds exactly kFeedChunkBytes, the largest
    // read made below.
    std::vector<float> buf(kFeedChunkBytes / 4);
    TSndHandle tap = 0, push = 0;
    int64_t dropped = 0;
    bool dropping = false;
    while (!Terminated()) {
        // The loop is paced by this wait running out after 20 ms; Stop cuts it short.
        ReadEvent.WaitFor(20);
        if (Terminated())
            break;
        {
            std::lock_guard g(FSourceLock);
            // The handles are copied into locals, so FSourceLock is held only for the takeover and
            // not during the feeding below.
            if (FNewSource) {
                tap = FTap;
                push = FPush;
                FNewSource = false;
                // What the tap gathered before this thread took it is stale, and its drops are not ours.
                while (SndTapRead(tap, buf.data(), int(buf.size() * 4)) > 0) {
                }
                dropped = std::max<int64_t>(0, SndTapDropped(tap));
                dropping = false;
            }
        }
        // The encoder is behind: leave the tap alone, so that the ring drops rather than anything waits.
        const int64_t queue = SndEncodeGetCount(FEncoder, sndEncodeCountQueue);
        // With a limit of 1000 and a queue of 600 the encoder counts as behind, with 500 it does
        // not. A negative queue count or a limit of 0 gives no usable measure and counts as
        // keeping up.
        const int64_t limit = SndEncodeGetCount(FEncoder, sndEncodeCountQueueLimit);
        const bool behind = queue >= 0 && limit > 0 && queue > limit / 2;
        if (tap) {
            if (!behind)
                for (int n; (n = SndTapRead(tap, buf.data(), int(buf.size() * 4))) > 0;)
                    SndStreamPutData(push, buf.data(), uint32_t(n));
            // SndTapDropped is a running total, so new drops show as a rise over the last value.
            // With totals 0, 400, 900, 900, 1200 in successive passes, a report goes out at 400
            // and again at 1200: 900 continues the episode, and the pass without a rise ends it.
            const int64_t d = SndTapDropped(tap);
            if (d > dropped && !dropping)
                ReportUpload(); // once per episode
            dropping = d > dropped;
            dropped = std::max(dropped, d);
        }
        // Without a push channel there is nothing to time the mix by. When the encoder is behind,
        // pulling the mix would only add to its queue.
        if (!push || behind)
            continue;
        // Backlog.
        int64_t queued = SndStreamPutData(push, nullptr, 0);
        // Too much audio waits in the push channel. The oldest part is removed by reading it
        // straight from the channel, past the mix, so listeners get a gap instead of a delay that
        // keeps growing.
        if (queued > 0 && SndChannelBytes2Seconds(push, queued) > kFeedBacklogLimitS) {
            int64_t discard = SndChannelSeconds2Bytes(push, kFeedDiscardS);
            while (discard > 0) {
                const int n = SndChannelGetData(push, buf.data(), uint32_t(std::min<int64_t>(discard, kFeedChunkBytes)) |
                                                                      SND_DATA_FLOAT);
                // The channel fails to deliver although it reported a backlog, so the thread ends;
                // its exit guard takes it out of the output.
                if (n <= 0)
                    return;
                discard -= n;
            }
            ReportUpload();
            queued = SndStreamPutData(push, nullptr, 0);
        }
        // Pull up to 50 chunks.
        int64_t amount = queued > 0 ? SndChannelSeconds2Bytes(FMixChan, SndChannelBytes2Seconds(push, queued)) : 0;
        for (int i = 1; i <= 50 && amount > 0 && !Terminated(); i++) {
            // Rounded down to 8 bytes, one stereo float frame or two mono ones. With 20 bytes
            // left, 16 are pulled, and the remaining 4 round to 0 and end the loop; that audio
            // stays queued for the next pass.
            const int want = int(std::min<int64_t>(amount, kFeedChunkBytes)) & ~7;
            if (want <= 0)
                break;
            // The samples in buf are not used afterwards. The encoder sits on the mix, and reading
            // the mix is what gives it data.
            const int got = SndChannelGetData(FMixChan, buf.data(), uint32_t(want) | SND_DATA_FLOAT);
            if (got <= 0)
                break;
            amount -= got;
            // A short rest after each ten chunks, so that catching up on a long queue doesn't keep
            // a raised-priority thread running without a break.
            if (i % 10 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// ---------------------------------------------------------------- feed thread life

// Under the lock: takes the output's feed thread out and tells it to end; never waits.
void StopFeedThread(TBroadcastOutput* AOutput)
{
    TThread* t = AOutput->ReaderThrd;
    AOutput->ReaderThrd = nullptr;
    if (auto* f = dynamic_cast<TBroadcastFeedEncoderThrd*>(t))
        f->Stop();
}

// ---------------------------------------------------------------- statistics-only encoder

void DiscardProc(TSndHandle, TSndHandle, const void*, uint32_t, void*) {}

// ---------------------------------------------------------------- set-up thread

class TBroadcastInitThrd : public TThread
{
public:
    // Runs in StartBroadcastOutput under the broadcast lock and copies the station texts, so
    // Execute can use them after the lock is gone. The output itself is kept only as an ID and
    // looked up again.
    TBroadcastInitThrd(const QByteArray& AContent, int AIndex, HWND AHelperWnd, const TBroadcastOutput& AOutput,
                       const TPlayerIni& ASettings)
        : TThread(QStringLiteral("BroadcastInit")), content(AContent), outIdx(AIndex), hwndPlayer(AHelperWnd),
          FId(AOutput.ID), GTitle(ASettings.sStreamTitle), GStreamURL(ASettings.sStreamUrl),
          GGenre(ASettings.sStreamGenre), GDescription(ASettings.sStreamDescription)
    {
        FreeOnTerminate = true;
    }

protected:
    void Execute() override;

private:
    void PlayIntro(TBroadcastOutput* AOutput);
    QByteArray content;
    int outIdx;
    HWND hwndPlayer;
    int FId;
    QString GTitle, GStreamURL, GGenre, GDescription;
};

// Puts the intro file in front of the live source. Called under the broadcast lock while the
// encoder is still paused, so no live sound can reach the server before the intro. A missing or
// empty intro file leaves the mix as it was.
void TBroadcastInitThrd::PlayIntro(TBroadcastOutput* o)
{
    const TPlayerIni* s = M().Settings;
    if (!s->PlayIntro || o->StatsOnly())
        return;
    const TSndHandle intro = SndStreamCreateFile(s->IntroFile, 0, 0, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_UNICODE);
    if (!intro)
        return;
    const int64_t len = SndChannelGetLength(intro);
    if (len <= 0) {
        SndStreamFree(intro);
        return;
    }
    // The intro's length in the mix's own format, which places the live source's start at its end.
    // Ten seconds in a 44100 Hz stereo float mix are 3528000 bytes, whatever the intro's own
    // sample rate.
    const int64_t mixBytes = SndChannelSeconds2Bytes(o->MixChan, SndChannelBytes2Seconds(intro, len));
    SndMixerAddChannel(o->MixChan, intro, SND_MIXER_CHAN_AUTOFREE);
    // The live source is already in the mix, so it is taken out and added again with the delayed
    // start; the envelope then raises it from silence to full level over one second.
    if (o->SplitChan && SndMixerRemoveChannel(o->SplitChan)) {
        SndMixerAddChannelEx(o->MixChan, o->SplitChan, 0, mixBytes, 0);
        const TSndEnvNode nodes[2] = {{0, 0.f}, {SndChannelSeconds2Bytes(o->MixChan, 1.0), 1.f}};
        SndMixerChannelSetEnvelope(o->SplitChan, nodes, 2);
    }
}

// Works in three steps: copy the output under the lock, connect without it, then take the lock
// again and publish the result if the output is still the same. Connecting may take long, and
// holding the lock through it would block the feed threads and the user interface.
void TBroadcastInitThrd::Execute()
{
    std::unique_ptr<TBroadcastOutput> copy;
    QByteArray headers;
    {
        TBroadcastLock lock;
        TBroadcastOutput* o = FindByID(FId, &outIdx);
        if (!o)
            return;
        // A private copy keeps the server, password and format steady during the connect, even if
        // the operator edits the output meanwhile. The encoder handle in it later serves to
        // recognise a restart.
        copy = std::make_unique<TBroadcastOutput>(nullptr);
        copy->Assign(o);
        copy->hEncoder = o->hEncoder;
        o->EncNotifyObj->iOutIdx = outIdx;
        const TPlayerIni* s = M().Settings;
        const bool own = o->OverrideInfo;
        headers = QByteArray("icy-icq:") + (own ? o->sBroadcastICQ : s->sBroadcastICQ).toUtf8() + "\r\n" +
                  "icy-aim:" + (own ? o->sBroadcastAIM : s->sBroadcastAIM).toUtf8() + "\r\n" +
                  "icy-irc:" + (own ? o->sBroadcastIRC : s->sBroadcastIRC).toUtf8() + "\r\n";
    }
    const TBroadcastOutput& c = *copy;
    // Decides the encoding of all four station texts below. With iEncoding 1, or a server type of
    // 0, they go out in the ANSI code page.
    const bool utf8 = GetCastServerType(c.sServer) != 0 && c.iEncoding != 1;
    auto text = [&](const QString& AText) { return utf8 ? AText.toUtf8() : AnsiEncode(AText); };
    const QString title = c.OverrideInfo ? c.sStreamTitle : GTitle;
    const QString url = c.OverrideInfo ? c.sStreamUrl : GStreamURL;
    const QString genre = c.OverrideInfo ? c.sStreamGenre : GGenre;
    const QString desc = c.OverrideInfo ? c.sStreamDescription : GDescription;

    bool ok = false;
    int error = 0;
    TSndCastFailureInfo failure;
    // The order decides: a statistics-only output needs no connection even if its other settings
    // name a server, and a server name starting with "[I" goes to the internal server before the
    // format is looked at.
    if (c.StatsOnly())
        ok = true;
    else if (c.sServer.startsWith(QLatin1String("[I")))
        ok = StartInternalServer(c.hEncoder, c);
    else if (c.IsWMA()) {
        Report(QStringLiteral("Unable to start encoder: WMA library is not loaded."));
        // Set by hand because no library call has failed here, and it keeps SndErrorGetCode from
        // being asked below.
        error = sndErrCodec;
    } else {
        if (c.iFormat == efAACPlus && !FfmpegHasEncoder(EncoderFolder(), QStringLiteral("libfdk_aac")))
            Report(QStringLiteral("AAC+ needs ffmpeg's libfdk_aac encoder, which the installed ffmpeg lacks; HE-AAC "
                                  "cannot be encoded (output %1)")
                       .arg(outIdx + 1));
        ok = SndEncodeCastInit(c.hEncoder, AnsiEncode(c.sServer), AnsiEncode(c.sPassword), content, text(title),
                               text(url), text(genre), text(desc), headers, c.iBitrate, c.bPublic);
        if (!ok)
            failure = SndEncodeCastFailure();
    }
    if (!ok && !error)
        error = SndErrorGetCode();

    TEncoderNotifyData* notifyObj = nullptr;
    {
        TBroadcastLock lock;
        TBroadcastOutput* o = FindByID(FId, &outIdx);
        // Stopped or restarted meanwhile: this set-up's encoder is gone (handles are never
        // reused), and the output belongs to its new start.
        if (!o || o->hEncoder != c.hEncoder)
            return;
        if (ok) {
            M().Failures.erase(o->ID);
            M().OffAirWhy.erase(o->ID);
        } else {
            M().Failures[o->ID] = failure;
            M().OffAirWhy[o->ID] = failure.Kind != sndCastFailNone ? CastFailureText(failure) : GetAudioErrorText(error);
        }
        if (ok) {
            o->ConnectError.clear();
            // The intro and the source's fade are in the mix before the encoder takes anything from it.
            PlayIntro(o);
            if (o->StatsOnly())
                o->ReaderThrd = StatsOnlyMark();
            else {
                // The source is handed over before Start, so the thread's first pass already has
                // it. The broadcast lock is held throughout, so no one can stop or replace the
                // thread between these steps.
                auto* feed = new TBroadcastFeedEncoderThrd(o->ID, o->MixChan, o->hEncoder, o->EncNotifyObj);
                o->ReaderThrd = feed;
                feed->SetSource(o->SrcTap, o->SplitChan);
                feed->Start();
            }
            if (!o->IsWMA()) {
                if (!SndEncodeSetNotify(o->hEncoder, EncoderNotify, o->EncNotifyObj))
                    Report(QStringLiteral("Operation failed (output %1): SetNotify").arg(outIdx + 1));
                // Comes last: the encoder was started paused, and by now the intro, the feed
                // thread and the notification are in place. A statistics-only encoder stays
                // paused.
                if (!o->StatsOnly())
                    SndEncodeSetPaused(o->hEncoder, false);
            }
            // EncoderNotify measures from here whether the connection was stable when it is lost.
            M().Connects[o->ID].first = Clock().elapsed();
            if (!o->StatsOnly())
                PostMessage(hwndPlayer, WM_SV_ENCODERCONNECTED, WPARAM(outIdx), 0); // connected
        } else {
            // What happened, with the server, where the connection tells it.
            o->ConnectError = QStringLiteral("[E%1] Cannot start broadcasting (output %2) Error %1 (%3)")
                                  .arg(error)
                                  .arg(outIdx + 1)
                                  .arg(failure.Kind != sndCastFailNone ? CastFailureText(failure)
                                                                       : GetAudioErrorText(error));
            Report(o->ConnectError);
            // The output is still this set-up's (checked above, under the lock): its channels and
            // encoder go now; the notification below plans the reconnect.
            StopBroadcastOutput(outIdx);
            notifyObj = o->EncNotifyObj;
        }
    }
    // Runs after the lock is released. Status 0 makes EncoderNotify plan the reconnect after
    // ReconnectMS without a second message, since the error is reported already; the encoder
    // handle is 0 by now, so it has nothing to stop.
    if (notifyObj)
        EncoderNotify(0, 0, notifyObj);
    else if (!c.StatsOnly())
        WakeBroadcastTitleUpdater(); // on air: the present title now, not at the next track
}

// ---------------------------------------------------------------- reconnect timers

void ReconnectTimerProc(QTimer* ATimer)
{
    int id = -1;
    auto& timers = M().Timers;
    for (auto it = timers.begin(); it != timers.end(); ++it)
        if (it->second.first.get() == ATimer) {
            id = it->first;
            // This runs inside the timer's own timeout signal, so the timer must not be destroyed
            // here; deleteLater leaves that to the event loop.
            it->second.first.release()->deleteLater();
            timers.erase(it);
            break;
        }
    // A timer without an entry restarts nothing (an output stopped by "disconnect" stays stopped).
    if (id < 0 || !M().Settings || !M().Settings->bEnableBroadcast)
        return;
    TBroadcastLock lock;
    int index = -1;
    TBroadcastOutput* o = FindByID(id, &index);
    // An encoder handle means the output was started some other way while the timer ran;
    // restarting it would cut a working connection.
    if (o && o->bEnabled && o->hEncoder == 0) {
        StopBroadcastOutput(index);
        StartBroadcastOutput(index);
    }
}

// Forwards to the global functions of the same names. The leading "::" is needed: without it each
// method would call itself without end.
class TBroadcastServicesImpl : public TBroadcastServices
{
public:
    int32_t GetTotalListeners() override { return ::GetTotalListeners(); }
    int32_t GetPeakListeners() override { return ::GetPeakListeners(); }
    void StartBroadcastOutput(int32_t AIndex) override { ::StartBroadcastOutput(AIndex); }
    void UpdateBroadcastTitle(const QString& ATitle, const TPlaylistEntry* ATrack) override
    {
        ::UpdateBroadcastTitle(ATitle, ATrack);
    }
    void SetBroadcastArtwork(const QByteArray* APicture) override { ::SetBroadcastArtwork(APicture); }
    QString GetBroadcastTitle() override { return ::GetBroadcastTitle(); }
    bool GetBroadcastTitleTrack(TPlaylistEntry& ATrack) override { return ::GetBroadcastTitleTrack(ATrack); }
};
TBroadcastServicesImpl gServices;

} // namespace

// ---------------------------------------------------------------- interface

void InitBroadcast(TPlayerIni* ASettings, TBroadcastReportError AReportError, const QString& AProgramFolder,
                   HWND AHelperWnd, TMicMutedLocallyQuery AMicMuted, const QString& ADataFolder)
{
    TModule& m = M();
    m.Settings = ASettings;
    {
        std::lock_guard g(ReportLock());
        m.ReportError = std::move(AReportError);
    }
    m.ProgramFolder = AProgramFolder;
    m.HelperWnd = AHelperWnd;
    m.MicMuted = std::move(AMicMuted);
    m.DataFolder = ADataFolder;
    // Installed last, when the state behind the services is already set.
    InstallServices<TBroadcastServices>(&gServices);
}

// Outputs have to be stopped before this call: once Settings is null, StopBroadcastOutput finds no
// output and frees nothing. The reconnect timers go first so that none starts an output during the
// shutdown.
void FinalizeBroadcast()
{
    KillReconnectTimer(-1);
    {
        TBroadcastLock lock;
        M().Settings = nullptr;
    }
    {
        // A set-up or feed thread still on its way reports to nobody after this.
        std::lock_guard g(ReportLock());
        M().ReportError = nullptr;
    }
    // Another implementation installed since then is left in place.
    if (Services<TBroadcastServices>() == &gServices)
        InstallServices<TBroadcastServices>(nullptr);
}

// Main thread. Chooses the channel all outputs take their sound from: setting 1 or 2 means line
// input 0 or 1, anything else the main mix. A line that doesn't exist gives source 0. Running
// outputs keep their old tap until ConnectOutputToSource is called for each.
void SelectBroadcastSource()
{
    TModule& m = M();
    if (m.SourceIsOwn && m.Source)
        SndChannelFree(m.Source);
    m.SourceIsOwn = false;
    m.Source = 0;
    TAudio* audio = Audio();
    if (!audio || !m.Settings)
        return;
    TSndHandle source = 0;
    const int which = m.Settings->BroadcastSource;
    if (which == 1 || which == 2) {
        if (TQVInput* line = audio->GetLine(which - 1)) {
            source = line->CreateDummyChan(SND_STREAM_DECODE);
            // Only a channel created here may be freed on the next change; the main mixer belongs
            // to the audio engine.
            m.SourceIsOwn = source != 0;
        }
    } else
        source = audio->MainMixer();
    SetBroadcastSourceDSP(source, audio->MicMixer());
}

void SetBroadcastSourceDSP(TSndHandle ASource, TSndHandle AMicMixer)
{
    M().Source = ASource;
    M().MicMixer = AMicMixer;
}

// Detaches the outputs from a source that is about to go. The push channels and mixes stay, so
// ConnectOutputToSource can attach a new source without restarting the encoders.
void RemoveBroadcastSourceDSP()
{
    TBroadcastLock lock;
    TBroadcastOutputs* outs = Outputs();
    for (int i = 0; outs && i < outs->Count(); ++i) {
        TBroadcastOutput* o = outs->GetItem(i);
        if (o->SrcTap) {
            SndTapFree(o->SrcTap);
            o->SrcTap = 0;
        }
    }
    M().Source = 0;
}

TSndHandle BroadcastSourceChannel()
{
    return M().Source;
}

// Gives an output a fresh tap and push channel for the present source; the mix and the server
// connection go on. A disabled or statistics-only output, or one without a mix, is returned
// unchanged.
TBroadcastOutput* ConnectOutputToSource(int AIndex)
{
    TBroadcastLock lock;
    TBroadcastOutput* o = OutputAt(AIndex);
    if (!o || !o->bEnabled || !o->MixChan || o->StatsOnly())
        return o;
    if (o->SrcTap)
        SndTapFree(o->SrcTap);
    if (o->SplitChan)
        SndStreamFree(o->SplitChan);
    o->SrcTap = 0;
    o->SplitChan = 0;
    const TSndHandle source = M().Source;
    TSndChannelInfo info;
    if (source && SndChannelGetInfo(source, &info)) {
        // The push channel takes the source's rate and channel count, so it has to be made anew
        // with each source; the mix converts to the output's own format.
        o->SplitChan = SndStreamCreatePush(info.Freq, info.Chans, SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
        SndMixerAddChannel(o->MixChan, o->SplitChan, 0);
        // Four bytes per float sample: 48000 Hz stereo needs 384000 bytes for each second of
        // kTapSeconds.
        o->SrcTap = SndChannelSetTap(source, int(info.Freq * info.Chans * 4 * kTapSeconds));
    }
    // Reaches a feed thread that is already running. During a start there is none yet, and the
    // set-up thread passes on the same handles later.
    if (auto* f = dynamic_cast<TBroadcastFeedEncoderThrd*>(o->ReaderThrd))
        f->SetSource(o->SrcTap, o->SplitChan);
    return o;
}

// Main thread, as a failure creates a timer here. Returning means only that the set-up has begun:
// success shows later through the window message, failure through ConnectError and a report.
void StartBroadcastOutput(int AIndex)
{
    StopBroadcastOutput(AIndex);
    TBroadcastLock lock;
    TBroadcastOutput* o = OutputAt(AIndex);
    if (!o || !o->bEnabled || !M().Settings)
        return;
    o->LastCastTitle.clear();
    TEncoderCommand cmd;
    if (!o->IsWMA())
        cmd = BuildEncoderCommand(*o, *M().Settings, M().ProgramFolder + QStringLiteral("Plugins/"));
    // An Ogg stream on Icecast carries its title in its comments: a (re)connected one starts
    // with the present title rather than a chained stream for it later.
    if (!o->IsWMA() && !o->bDoNotSendMetadata && !o->NewTitle.isEmpty() && GetCastServerType(o->sServer) == 1 &&
        IsOggFormat(o->iFormat)) {
        cmd.CommandLine = OggTitleCommandLine(cmd.CommandLine, o->iFormat, o->NewTitle);
        o->LastCastTitle = o->NewTitle;
    }
    const uint32_t mixFlags = SND_STREAM_DECODE | SND_SAMPLE_FLOAT;
    // Only something for the encoder to sit on: no source is connected and no feed thread pulls
    // it, so the format is fixed.
    if (o->StatsOnly())
        o->MixChan = SndMixerCreate(44100, 2, mixFlags);
    else {
        o->MixChan = SndMixerCreate(o->iSampleRate, EncoderMixerChannels(*o), mixFlags);
        ConnectOutputToSource(AIndex);
        // A microphone muted locally is missing from the main mix, so the broadcast gets it from
        // the microphone mixer through a split of its own. The mix frees the split, which is why
        // no handle is kept.
        if (M().MicMuted && M().MicMixer && M().MicMuted(*o)) {
            const TSndHandle split = SndSplitCreate(M().MicMixer, SND_STREAM_DECODE | SND_SPLIT_SLAVE);
            if (split)
                SndMixerAddChannel(o->MixChan, split, SND_MIXER_CHAN_AUTOFREE);
        }
        o->StationLogoSent = false;
    }
    if (!o->IsWMA()) {
        if (o->StatsOnly())
            o->hEncoder = SndEncodeStartUser(o->MixChan, SND_ENCODE_PAUSE | SND_ENCODE_AUTOFREE, DiscardProc, nullptr);
        else
            o->hEncoder = SndEncodeStart(o->MixChan, cmd.CommandLine,
                                         SND_ENCODE_UNICODE | SND_ENCODE_AUTOFREE | SND_ENCODE_CAST_NOLIMIT |
                                             SND_ENCODE_PAUSE | SND_ENCODE_FP_16BIT | SND_ENCODE_NOHEAD);
        // No set-up thread exists at this point to report or retry, so both are done here. The mix
        // stays in the output until the next start or stop frees it.
        if (!o->hEncoder) {
            const int code = SndErrorGetCode();
            o->ConnectError = QStringLiteral("Cannot start encoder for broadcasting (output %1). Error code: %2")
                                  .arg(AIndex + 1)
                                  .arg(code);
            Report(o->ConnectError);
            M().OffAirWhy[o->ID] = QStringLiteral("the encoder did not start (error %1)").arg(code);
            SetReconnectTimer(o->ReconnectMS, o->ID);
            return;
        }
        // The encoder program inherits the program's priority (its nice value) when it starts.
    }
    auto* thread = new TBroadcastInitThrd(cmd.ContentType.toLatin1(), AIndex, M().HelperWnd, *o, *M().Settings);
    thread->Start();
}

// Frees all channels of one output and may be called for one that isn't running. It leaves a
// pending reconnect timer alone: to keep an output off air, KillReconnectTimer has to be called as
// well.
void StopBroadcastOutput(int AIndex)
{
    TBroadcastLock lock;
    TBroadcastOutput* o = OutputAt(AIndex);
    if (!o)
        return;
    // Must come before anything is freed, or the encoder's end would reach EncoderNotify as a lost
    // connection and start the output again.
    if (o->hEncoder)
        SndEncodeSetNotify(o->hEncoder, nullptr, nullptr);
    if (o->SrcTap)
        SndTapFree(o->SrcTap);
    if (o->SplitChan)
        SndStreamFree(o->SplitChan);
    if (o->MixChan)
        SndChannelFree(o->MixChan); // its encoder is freed with it
    o->SrcTap = o->SplitChan = o->MixChan = 0;
    StopFeedThread(o);
    if (o->hEncoder && !o->IsWMA())
        SndEncodeStop(o->hEncoder);
    o->hEncoder = 0;
    o->Listeners = 0;
    o->PeakListeners = 0;
    o->LastCastTitle.clear();
}

// Main thread. -1 removes the timers of all outputs. Each is stopped at once, so it can't fire
// before the event loop deletes it.
void KillReconnectTimer(int AID)
{
    auto& timers = M().Timers;
    for (auto it = timers.begin(); it != timers.end();)
        if (AID == -1 || it->first == AID) {
            it->second.first->stop();
            it->second.first.release()->deleteLater();
            it = timers.erase(it);
        } else
            ++it;
}

void SetReconnectTimer(int ADelayMs, int AID)
{
    // Keeps one timer per output: a later request replaces the earlier one and its delay.
    KillReconnectTimer(AID);
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer); // the outputs list counts its seconds down
    QTimer* t = timer.get();
    QObject::connect(t, &QTimer::timeout, t, [t] { ReconnectTimerProc(t); });
    t->start(std::max(0, ADelayMs));
    M().Timers[AID] = {std::move(timer), ADelayMs};
}

// Gives the whole delay the timer was set to, not the time left; -1 when no reconnect is planned.
int PendingReconnectDelay(int AID)
{
    auto it = M().Timers.find(AID);
    return it == M().Timers.end() ? -1 : it->second.second;
}

// Called by the encoder's notification and, with status 0, by a set-up thread whose connect
// failed. It clears away the dead encoder and its feed thread and plans the restart. A cast
// timeout changes nothing.
void EncoderNotify(TSndHandle, uint32_t AStatus, void* AUser)
{
    if (AStatus == SND_ENCODE_NOTIFY_CAST_TIMEOUT)
        return;
    auto* notify = static_cast<TEncoderNotifyData*>(AUser);
    TSndHandle encoder = 0;
    bool wma = false;
    int reconnectMs = 0, id = 0, index = -1;
    {
        TBroadcastLock lock;
        TBroadcastOutputs* outs = Outputs();
        TBroadcastOutput* o = nullptr;
        // The pointer is only compared until an output is found that still holds it, since its
        // owner may be gone by now.
        for (int i = 0; outs && i < outs->Count(); ++i)
            if (outs->GetItem(i)->EncNotifyObj == notify) {
                o = outs->GetItem(i);
                index = i;
            }
        if (!o)
            return;
        notify->iOutIdx = index;
        encoder = o->hEncoder;
        wma = o->IsWMA();
        reconnectMs = o->ReconnectMS;
        id = o->ID;
    }
    // Done outside the broadcast lock, with the values copied above. The notification is removed
    // first so that this stop doesn't report as another loss.
    if (encoder && !wma) {
        SndEncodeSetNotify(encoder, nullptr, nullptr);
        SndEncodeStop(encoder);
    }
    int delay = reconnectMs;
    {
        TBroadcastLock lock;
        // Looked up again because the output may have been removed while the lock was free. The
        // cleared handle is what lets ReconnectTimerProc restart it; the mix and tap stay until
        // then.
        if (TBroadcastOutput* o = FindByID(id, &index)) {
            o->hEncoder = 0;
            StopFeedThread(o);
        }
        // Status 0 follows a failed connect, whose reason is kept already.
        if (AStatus == SND_ENCODE_NOTIFY_ENCODER)
            M().OffAirWhy[id] = QStringLiteral("the encoder closed");
        else if (AStatus == SND_ENCODE_NOTIFY_CAST)
            M().OffAirWhy[id] = QStringLiteral("the server closed the connection");
        else if (AStatus == SND_ENCODE_NOTIFY_FREE)
            M().OffAirWhy[id] = QStringLiteral("the encoder ended");
        if (AStatus == SND_ENCODE_NOTIFY_CAST && M().Settings && M().Settings->ReconnectImmediatelyFirstTime) {
            // The quick reconnect serves the first loss; a server that accepts and drops again
            // before the connection was stable for a minute waits ReconnectMS.
            auto& [connectedAt, quickUsed] = M().Connects[id];
            // Connected at 10 s and lost at 100 s, the connection was stable, so the retry comes
            // after 1000 ms. Connected again at 102 s and lost at 107 s, it was not, the quick
            // retry is used up, and ReconnectMS applies.
            if (Clock().elapsed() - connectedAt >= kStableConnectionMs)
                quickUsed = false;
            if (!quickUsed)
                delay = 1000;
            quickUsed = true;
        }
    }
    // A QTimer needs the event loop of the thread it is created in, and this may be the sound
    // library's thread. Only values are captured, so the output may disappear before the call
    // runs.
    QueueToMainThread([delay, id] { SetReconnectTimer(delay, id); });
    const QString suffix = QStringLiteral("Restarting...");
    const int number = index + 1; // the output may be gone by now: its data is not touched unlocked
    switch (AStatus) {
    case SND_ENCODE_NOTIFY_ENCODER:
        Report(QStringLiteral("Encoder closed (output %1) - possibly unsupported format. %2").arg(number).arg(suffix));
        break;
    case SND_ENCODE_NOTIFY_CAST:
        Report(QStringLiteral("Server connection closed (output %1) %2").arg(number).arg(suffix));
        break;
    case SND_ENCODE_NOTIFY_FREE:
        Report(QStringLiteral("Encoder terminated (output %1) %2").arg(number).arg(suffix));
        break;
    default:
        break;
    }
}

void BroadcastReport(const QString& AText)
{
    Report(AText);
}

// Returns a copy, as a set-up thread may replace or erase the entry once the lock is released.
TSndCastFailureInfo OutputConnectFailure(int AID)
{
    TBroadcastLock lock;
    const auto f = M().Failures.find(AID);
    return f == M().Failures.end() ? TSndCastFailureInfo() : f->second;
}

QString CastFailureText(const TSndCastFailureInfo& AFailure)
{
    switch (AFailure.Kind) {
    case sndCastFailNone:
        return QString();
    case sndCastFailRefused:
        return QStringLiteral("connection refused by %1").arg(AFailure.Server);
    case sndCastFailNoAnswer:
        return QStringLiteral("no answer from %1").arg(AFailure.Server);
    case sndCastFailPassword:
        return QStringLiteral("wrong password for %1").arg(AFailure.Server);
    case sndCastFailMountInUse:
        return QStringLiteral("mount in use on %1").arg(AFailure.Server);
    case sndCastFailNameNotFound:
        return QStringLiteral("server name not found: %1").arg(AFailure.Server);
    case sndCastFailOther:
        break;
    }
    // Both texts go into one arg call, so a "%2" inside the server name is not mistaken for the
    // place of the detail.
    return QStringLiteral("%1: %2").arg(AFailure.Server, AFailure.Detail);
}

// Main thread, since it reads the timers. Meant for an output that isn't on air: the encoder
// handle is also set while connected, and would show as connecting. A running timer comes before
// the stored reason, so an output reads as failed only when no retry is planned.
TOutputWaitState OutputWaitState(const TBroadcastOutput& AOutput)
{
    TBroadcastLock lock;
    TOutputWaitState s;
    if (const auto why = M().OffAirWhy.find(AOutput.ID); why != M().OffAirWhy.end())
        s.Why = why->second;
    const auto timer = M().Timers.find(AOutput.ID);
    if (AOutput.hEncoder)
        s.Kind = owConnecting; // its set-up thread has the encoder
    else if (timer != M().Timers.end() && timer->second.first->isActive()) {
        s.Kind = owRetrying;
        // Rounded up to whole seconds and at least 1: 1500 ms shows 2, 200 ms shows 1, and a timer
        // just due still shows 1 rather than 0.
        s.RetryInS = std::max(1, (timer->second.first->remainingTime() + 999) / 1000);
    } else
        s.Kind = s.Why.isEmpty() ? owStopped : owFailed;
    return s;
}

QString OutputWaitText(const TOutputWaitState& AState)
{
    switch (AState.Kind) {
    case owConnecting:
        return QStringLiteral("connecting");
    case owRetrying:
        return AState.Why.isEmpty() ? QStringLiteral("retrying in %1 s").arg(AState.RetryInS)
                                    : QStringLiteral("retrying in %1 s: %2").arg(AState.RetryInS).arg(AState.Why);
    // Why is never empty here, because OutputWaitState chooses owFailed only when it has a reason.
    case owFailed:
        return QStringLiteral("failed: ") + AState.Why;
    case owStopped:
        break;
    }
    return QStringLiteral("stopped");
}
