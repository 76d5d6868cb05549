/*
 * Builds a teaser as one decoding mixer stream and feeds it piece by piece. CreateTeaserStream
 * parses the entry, puts the start piece or a short silence into the mixer and starts a
 * TTeaserLoader thread, which opens the later pieces and queues them. Syncs on the playing
 * channels call NextStep, which moves the next queued piece into the mixer; if none is ready it
 * sets FWanted and plays silence, and the loader's HandOver then adds the piece itself. The
 * mixer's free sync ends the loader, so the syncs can use its raw pointer while the mixer lives.
 * GLoaders lets the query functions find a loader by its mixer, and a separate writer thread keeps
 * log file work off the mixing thread.
 */
#include "audio/sv_teaserloader.h"

#include "audio/audio_engine_syncs.h"
#include "audio/audio_trackscanner.h"
#include "audio/funcs_bass.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "library/tagedit.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <thread>

namespace {

constexpr int kMixerRate = 48000;
// Bytes of 48 kHz stereo float per millisecond: 48000 * 2 * 4 / 1000 = 384. Play lengths given to
// the mixer are counted in these units, whatever the format of the source channel.
constexpr int64_t kMixerBytesPerMs = kMixerRate * 2 * 4 / 1000;

thread_local int GLastError = 0;

// The voice-over settings the pieces use, copied by each CreateTeaserStream.
std::atomic<int> GFadeIn{400}, GMix{500}, GFadeOut{300}, GExcludeShort{50000}, GExcludeLong{1200000};

// The query functions keep this lock for as long as they use a loader they found. StopThread needs
// it too, so a loader cannot be destroyed in the middle of a query.
std::mutex GRegistryLock;
std::vector<TTeaserLoader*> GLoaders; // guarded by GRegistryLock

// --- The teaser log: one writer thread; any thread queues ---------------------------------

class TTeaserLogWriter
{
public:
    // Run leaves its loop only once FLines is empty, so lines queued before the stop are still
    // written.
    ~TTeaserLogWriter() { StopWorkerThread(FLock, FStop, FCond, FThread); }
    // The mixing thread must not wait: it only try-locks, and a contended line is counted as dropped.
    void Add(QString ALine, bool AMayWait)
    {
        std::unique_lock lock(FLock, std::defer_lock);
        if (AMayWait)
            lock.lock();
        else if (!lock.try_lock()) {
            ++FDropped;
            return;
        }
        FLines.push_back(std::move(ALine));
        ++FQueued;
        // The thread starts with the first line, so a session that logs nothing has no writer
        // thread. FLock is held here, which keeps two callers from both starting it.
        if (!FThread.joinable())
            FThread = std::thread([this] { Run(); });
        lock.unlock();
        FCond.notify_all();
    }
    // Compares two running totals instead of testing FLines, because Run empties FLines before the
    // lines reach the file. With nothing queued yet both totals are 0 and it returns at once.
    void Flush()
    {
        std::unique_lock lock(FLock);
        FDoneCond.wait(lock, [this] { return FWritten == FQueued; });
    }

private:
    void Run()
    {
        TThread::NameThreadForDebugging(QStringLiteral("TeaserLog"));
        std::unique_lock lock(FLock);
        for (;;) {
            FCond.wait(lock, [this] { return FStop || !FLines.empty(); });
            if (FLines.empty() && FStop)
                break;
            std::deque<QString> lines;
            // Taking the whole batch by swap lets the file be written without FLock, so Add is not
            // held up by the disk.
            lines.swap(FLines);
            lock.unlock();
            Write(lines);
            lock.lock();
            // Counted even if the file could not be opened; otherwise Flush would wait forever for
            // lines that were given up.
            FWritten += int64_t(lines.size());
            FDoneCond.notify_all();
        }
    }
    void Write(const std::deque<QString>& ALines)
    {
        const QString folder = GetDataFolder() + QStringLiteral("Log");
        const QString name = folder + QStringLiteral("/teaser.log");
        if (FFile.isOpen() && FFile.fileName() != name)
            FFile.close(); // the data folder moved (tests)
        if (!FFile.isOpen()) {
            QDir().mkpath(folder);
            // Must come before the file is opened, so the shortening does not happen under an open
            // append handle.
            TruncateTextFile(name, 10);
            FFile.setFileName(name);
            if (!FFile.open(QIODevice::WriteOnly | QIODevice::Append))
                return; // stream errors are ignored
        }
        QByteArray out;
        for (const QString& l : ALines)
            out += l.toUtf8() + "\r\n";
        FFile.write(out);
        FFile.flush();
    }

    std::mutex FLock;
    std::condition_variable FCond, FDoneCond;
    std::deque<QString> FLines; // guarded by FLock
    int64_t FQueued = 0, FWritten = 0, FDropped = 0; // guarded by FLock
    bool FStop = false;                              // guarded by FLock
    std::thread FThread;
    QFile FFile; // the writer thread's
};

TTeaserLogWriter& LogWriter()
{
    // Built on first use and destroyed at program exit, when its destructor stops the thread.
    static TTeaserLogWriter writer;
    return writer;
}

std::atomic<bool> GLogOn{false};

// AMayWait is false in the next-piece step on the mixing thread, where losing a line is better
// than blocking the sound.
void Log(const QString& AText, bool AMayWait = true)
{
    if (GLogOn.load(std::memory_order_relaxed))
        LogWriter().Add(QStringLiteral("[%1] %2").arg(TickCount64(), 10).arg(AText), AMayWait);
}

// --- DSPs and syncs of a piece ------------------------------------------------------------

void GainDsp(TSndHandle, TSndHandle, float* buffer, int bytes, void* user)
{
    // The pointer itself carries the bits of the float factor, so there is no record to allocate
    // or free with the channel.
    const auto bits = uint32_t(reinterpret_cast<uintptr_t>(user));
    float m;
    std::memcpy(&m, &bits, 4);
    for (int i = 0, n = bytes / 4; i < n; ++i)
        buffer[i] *= m;
}

void AddGain(TSndHandle AChan, const TPlaylistEntry& AEntry, int ARGType, int AGainRG, int AGainNoRG)
{
    double rg = 0;
    GetReplayGain(AEntry, ARGType, AGainRG, AGainNoRG, rg);
    // The sum of replay gain and the entry's own level is rounded to whole decibels and kept
    // within 50 dB either way. A sum of -6.3 becomes -6, which gives a factor of about 0.5.
    const double g = std::clamp(std::round(rg + AEntry.Level), -50.0, 50.0);
    const float m = float(std::pow(10.0, g / 20.0));
    uint32_t bits;
    std::memcpy(&bits, &m, 4);
    SndChannelSetDSP(AChan, GainDsp, reinterpret_cast<void*>(uintptr_t(bits)), 1);
}

// State of one channel's fade-in: V is the factor for the next sample and Step what each sample
// adds. The channel owns it through its free sync.
struct TFadeIn
{
    double V = 0, Step = 0;
};

void FadeInDsp(TSndHandle, TSndHandle, float* buffer, int bytes, void* user)
{
    auto* f = static_cast<TFadeIn*>(user);
    // The ramp is over, so the samples pass unchanged and later blocks cost nothing.
    if (f->V >= 1.0)
        return;
    double v = f->V;
    for (int i = 0, n = bytes / 4; i < n; ++i) {
        buffer[i] = float(buffer[i] * std::min(v, 1.0));
        v += f->Step;
    }
    f->V = v;
}

void FreeFadeIn(TSndHandle, TSndHandle, uint32_t, void* user)
{
    delete static_cast<TFadeIn*>(user);
}

// Call it after the channel has been opened but before it is queued, so the ramp starts with the
// first samples the mixer pulls.
void AddTeaserFadeIn(TSndHandle AChan)
{
    TSndChannelInfo info;
    if (!SndChannelGetInfo(AChan, &info) || info.Freq <= 0)
        return;
    const int f = GFadeIn.load() > 0 ? GFadeIn.load() : 30;
    auto* rec = new TFadeIn;
    // The step counts single samples, not frames, hence the channel factor. 400 ms at 44100 Hz in
    // stereo is 0.4 * 44100 * 2 = 35280 samples, so each adds 1/35280.
    rec->Step = std::clamp(1.0 / (f / 1000.0 * info.Freq * std::max(1, info.Chans)), -100.0, 100.0);
    // The free sync is set before the DSP, because it alone deletes the record. If it cannot be
    // set, the piece plays without a fade rather than leaking the record.
    if (!SndChannelSetSync(AChan, SND_SYNC_FREE | SND_SYNC_MIXTIME, 0, FreeFadeIn, rec)) {
        delete rec;
        return;
    }
    SndChannelSetDSP(AChan, FadeInDsp, rec, 1);
}

// An APos of 0 or less stands for the end of the channel; transitions pass 0 for that.
int64_t PieceEnd(TSndHandle AChan, int64_t APos)
{
    return APos > 0 ? APos : SndChannelGetLength(AChan);
}

void FadeOutProc(TSndHandle, TSndHandle channel, uint32_t, void* user)
{
    SndChannelSlideAttribute(channel, sndAttribVol, 0, int(reinterpret_cast<intptr_t>(user)));
}

// The slide starts the fade time before the end: for a hook out at 80000 ms and a fade of 300 ms,
// at 79700 ms. A piece shorter than the fade starts sliding at byte 0.
void SetTeaserFadeOutSync(TSndHandle AChan, int64_t APos)
{
    const int ms = GFadeOut.load();
    const int64_t at = std::max<int64_t>(0, PieceEnd(AChan, APos) - SndChannelSeconds2Bytes(AChan, ms / 1000.0));
    SndChannelSetSync(AChan, SND_SYNC_POS | SND_SYNC_MIXTIME | SND_SYNC_ONETIME, at, FadeOutProc,
                      reinterpret_cast<void*>(intptr_t(ms)));
}

void MixProc(TSndHandle, TSndHandle, uint32_t, void* user)
{
    static_cast<TTeaserLoader*>(user)->NextStep(false);
}

// Asks for the next piece GMix ms before this one ends, so the two overlap: an end at 80000 ms and
// a mix of 500 ms give 79500 ms. If the piece is shorter than the mix time, the sync goes to its
// last frame instead.
void SetTeaserMixSync(TSndHandle AChan, int64_t APos, TTeaserLoader* ALoader)
{
    const int64_t end = PieceEnd(AChan, APos);
    int64_t at = end - SndChannelSeconds2Bytes(AChan, GMix.load() / 1000.0);
    if (at <= 0)
        at = end;
    // A piece ends (its file or its play length) before a sync on its very end is heard: the last frame.
    TSndChannelInfo info;
    if (SndChannelGetInfo(AChan, &info))
        at = std::max<int64_t>(0, std::min(at, end - 4 * std::max(1, info.Chans)));
    SndChannelSetSync(AChan, SND_SYNC_POS | SND_SYNC_MIXTIME | SND_SYNC_ONETIME, at, MixProc, ALoader);
}

// Reached when the mixer has no source left. Passing true lets NextStep restart the mixer if a
// piece is ready, or give up if one is still awaited.
void MixerEndProc(TSndHandle, TSndHandle, uint32_t, void* user)
{
    static_cast<TTeaserLoader*>(user)->NextStep(true);
}

void MixerFreeProc(TSndHandle, TSndHandle, uint32_t, void* user)
{
    auto* loader = static_cast<TTeaserLoader*>(user);
    Log(QStringLiteral("S-ReleaseIn"));
    // Off the registry first, so the query functions no longer find the loader while it is being
    // ended.
    loader->StopThread();
    TerminateThreadInBackground(loader, 0);
    Log(QStringLiteral("S-ReleaseOut"));
}

// A trailing "*" (subfolders too) still names the folder before it.
bool IsPlainFile(const QString& ASource)
{
    QString path = ASource;
    if (path.endsWith(QLatin1Char('*')))
        path.chop(1);
    return !QFileInfo(path).isDir() && !IsM3UPlaylist(path);
}

// The track-list entry a folder or playlist source is read through.
QString TrackListText(QString ASource, bool ARandom)
{
    const bool sub = ASource.endsWith(QLatin1Char('*'));
    if (sub)
        ASource.chop(1);
    const char* flag = ARandom ? (sub ? "D" : "9") : (sub ? "C" : "8");
    return ASource + QLatin1Char('*') + QLatin1String(flag);
}

TSndHandle OpenFile(const QString& AFile)
{
    if (AFile.isEmpty())
        return 0;
    // Decoding only, since the mixer pulls the data, and in float, which the gain and fade DSPs
    // work on.
    return SndStreamCreateFile(AFile, 0, 0, SND_UNICODE | SND_STREAM_DECODE | SND_STREAM_PRESCAN | SND_SAMPLE_FLOAT);
}

// The scanner on an open channel; the length from the channel where the scan measured none.
TTrackScanData ScanOpen(TTrackScanner& AScanner, TSndHandle AChan, TTrackScanType AType)
{
    AScanner.SetChannel(AChan);
    TTrackScanData d = AScanner.Scan(QString(), AType);
    if (d.length_bytes <= 0) {
        d.length_bytes = std::max<int64_t>(0, SndChannelGetLength(AChan));
        d.length_sec = SndChannelBytes2Seconds(AChan, d.length_bytes);
    }
    return d;
}

int64_t MsOf(TSndHandle AChan, int64_t ABytes)
{
    return int64_t(SndChannelBytes2Seconds(AChan, ABytes) * 1000);
}

} // namespace

// ---------------------------------------------------------------------------
// TTeaserLoader

std::function<void(int)>& TTeaserLoader::BeforeQueueHook()
{
    static std::function<void(int)> hook;
    return hook;
}

TTeaserLoader::TTeaserLoader(const TTeaser& ATeaser, TSndHandle AMixer, TTrackListBase* ATrackList)
    : TThread(QStringLiteral("TeaserLoader")), Q(ATeaser), FTrackList(ATrackList), FMixer(AMixer)
{
    std::lock_guard lock(GRegistryLock);
    GLoaders.push_back(this);
}

// The thread must have ended before the queue is cleared, or it could still add pieces. Only
// pieces left in FChanList are freed here; those given to the mixer are freed by it, being added
// with the auto-free flag.
TTeaserLoader::~TTeaserLoader()
{
    StopThread();
    TerminateAndWait();
    std::lock_guard lock(FLock);
    for (const TChan& c : FChanList)
        SndStreamFree(c.H);
    FChanList.clear();
}

void TTeaserLoader::StopThread()
{
    {
        std::lock_guard lock(GRegistryLock);
        // Erasing a loader that is already gone does nothing, so the free sync and the destructor
        // may both call this.
        std::erase(GLoaders, this);
    }
    Terminate();
}

bool TTeaserLoader::NextChannel(TChan& AChan)
{
    std::unique_lock lock(FLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        FWanted = true; // the loader holds the queue: it looks for this flag once it lets go
        return false;
    }
    // The queue is looked at before the finished state, so pieces still waiting are played after
    // the loader has ended.
    if (!FChanList.empty()) {
        AChan = FChanList.front();
        FChanList.pop_front();
        return true;
    }
    if (Finished() || FComplete.load()) {
        Log(QStringLiteral("NC-Finished"), false);
        return false;
    }
    FWanted = true;
    return false;
}

// Runs on the mixing thread through NextStep, or on the loader thread through HandOver. An MS of 0
// sets no limit; 20000 ms gives 20000 * 384 = 7680000 bytes.
void TTeaserLoader::AddToMixer(const TChan& AChan, bool AFromEnd)
{
    SndMixerAddChannelEx(FMixer, AChan.H, SND_MIXER_CHAN_NORAMPIN | SND_MIXER_CHAN_AUTOFREE, 0,
                         int64_t(AChan.MS) * kMixerBytesPerMs);
    // The silence goes only after the piece is in, so the mixer is not left without a source in
    // between. The exchange makes sure that just one thread removes it.
    if (const TSndHandle gap = FGap.exchange(0))
        SndMixerRemoveChannel(gap);
    if (AFromEnd)
        SndChannelSetPosition(FMixer, 0); // the mixer had run dry: it plays on
}

void TTeaserLoader::NextStep(bool AFromEnd)
{
    Log(QStringLiteral("S-NextIn"), false);
    TChan c;
    if (NextChannel(c))
        AddToMixer(c, AFromEnd);
    else if (FWanted.load() && AFromEnd) {
        // The silence ran out before a piece came: the teaser is over.
        FWanted = false;
        FTimedOut = true;
        Log(QStringLiteral("NC-Timeout"), false);
    } else if (FWanted.load() && !FGap.load()) {
        // Keep the mixer running on silence; the loader hands over the piece when it is ready.
        const TSndHandle gap = SndStreamCreateProc(kMixerRate, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT,
                                                   EngineSyncs::SilenceProc, nullptr);
        // The silence lasts at most 1500 * 384 = 576000 bytes. If nothing replaces it by then, the
        // mixer runs dry and MixerEndProc brings control back here with AFromEnd set.
        if (gap && SndMixerAddChannelEx(FMixer, gap, SND_MIXER_CHAN_AUTOFREE, 0, TeaserWaitMs * kMixerBytesPerMs))
            FGap = gap;
        else if (gap)
            SndStreamFree(gap);
    }
    Log(QStringLiteral("S-NextOut"), false);
}

void TTeaserLoader::HandOver()
{
    // The exchange takes the request, so one request yields one piece. After a timeout nothing
    // more is added, and the queued pieces wait for the destructor.
    if (FTimedOut.load() || !FWanted.exchange(false))
        return;
    TChan c;
    {
        std::lock_guard lock(FLock);
        if (FChanList.empty()) {
            // The request was taken but not served, so it is put back for the next Queue call.
            FWanted = true;
            return;
        }
        c = FChanList.front();
        FChanList.pop_front();
    }
    Log(QStringLiteral("TL-HandOver"));
    AddToMixer(c, false);
}

void TTeaserLoader::Queue(const TChan& AChan)
{
    {
        std::lock_guard lock(FLock);
        FChanList.push_back(AChan);
    }
    {
        std::lock_guard lock(FLock2);
        // This copy stays after the piece has left FChanList, because PlayState needs the start
        // and length of a piece that is already playing.
        FChanList2.push_back(AChan);
    }
    // Called with both locks released: HandOver takes FLock itself, and a std::mutex must not be
    // locked twice by one thread.
    HandOver();
}

// Folders and playlists are resolved to one file through the track list. An empty source, or a
// folder without a track list, ends as 0, and the step is then passed over. AEntry is filled only
// if the file opens.
TSndHandle TTeaserLoader::OpenPiece(const QString& ASource, bool ARandom, TPlaylistEntry& AEntry, uint8_t AFlags)
{
    QString file = ASource;
    if (!ASource.isEmpty() && !IsPlainFile(ASource))
        file = FTrackList ? FTrackList->GetNextTrack(TrackListText(ASource, ARandom), true, true) : QString();
    const TSndHandle chan = OpenFile(file);
    if (chan)
        ReadTrackInfo(file, AEntry, AFlags);
    return chan;
}

// Takes candidates until one exists and has a fitting length; an empty result means the source has
// run out. Entries of the upcoming list are used up even when they are skipped.
QString TTeaserLoader::NextTeaserTrack()
{
    Log(QStringLiteral("TL_GNT-In"));
    QString result;
    for (;;) {
        QString file;
        if (Q.TrackSrcType == QLatin1String("P")) {
            if (!FUpcoming.isEmpty())
                file = FUpcoming.takeFirst();
        } else if (FTrackList)
            file = FTrackList->GetNextTrack(TrackListText(Q.TrackSrc, Q.Shuffle), true, true);
        if (file.isEmpty())
            break;
        if (!QFileInfo::exists(file)) {
            Log(QStringLiteral("TL-Skip: %1 (no such file)").arg(file));
            continue;
        }
        const int32_t len = GetTrackDuration(file);
        // Both limits are exclusive: with 50000 and 1200000 ms, a track of exactly 50000 ms is
        // skipped.
        if (len > GExcludeShort.load() && len < GExcludeLong.load()) {
            result = file;
            break;
        }
        Log(QStringLiteral("TL-Skip: %1 (%2 ms long; tracks between %3 and %4 ms are taken)")
                .arg(file)
                .arg(len)
                .arg(GExcludeShort.load())
                .arg(GExcludeLong.load()));
    }
    Log(QStringLiteral("TL_GNT-Out"));
    return result;
}

namespace {

// Five random windows of AAutoHook ms in the middle eight tenths of the sound; the loudest is the hook.
void FindAutoHook(TSndHandle AChan, TPlaylistEntry& AEntry, int32_t AAutoHook, TTrackScanner& AScanner)
{
    // The window length in bytes of this channel, so it can be compared with the positions below.
    const int64_t L = SndChannelSeconds2Bytes(AChan, AAutoHook / 1000.0);
    AScanner.SetLevel(AEntry.Level);
    const TTrackScanData d = ScanOpen(AScanner, AChan, stSilence);
    SndChannelSetPosition(AChan, std::max<int64_t>(0, d.start_bytes));
    const int64_t D = d.length_bytes - std::max<int64_t>(0, d.start_bytes) - std::max<int64_t>(0, d.end_bytes);
    const int64_t lo = std::max<int64_t>(0, d.start_bytes) + D / 10;
    const int64_t w = std::max<int64_t>(0, D - lo - D / 10);
    std::vector<float> buf(size_t(std::max<int64_t>(L, 0) / 4) + 1);
    double best = -1;
    int64_t bestPos = -1;
    for (int k = 0; k < 5; ++k) {
        const int64_t range = w - L;
        // Picks a start that keeps the window inside the range. For 180 s of sound without silence
        // and a 20 s window, lo is 18 s and w 144 s, so starts fall between 18 and 142 s and the
        // latest window ends at 162 s.
        int64_t cand = lo + (range > 0 ? int64_t(QRandomGenerator::global()->bounded(quint64(range))) : 0);
        cand -= cand % 8; // whole stereo frames of float
        cand = std::max<int64_t>(0, cand);
        double rms = 0;
        if (SndChannelSetPosition(AChan, cand)) {
            const int got = SndChannelGetData(AChan, buf.data(), uint32_t(L) | SND_DATA_FLOAT);
            // A short or failed read keeps a loudness of 0. That still beats the initial -1, so
            // the first candidate stands if no window gives any sound.
            if (got >= L && L > 0) {
                double sum = 0;
                for (int i = 0, n = got / 4; i < n; ++i)
                    sum += double(buf[size_t(i)]) * buf[size_t(i)];
                rms = std::sqrt(sum / (got / 4));
            }
        }
        if (rms > best) {
            best = rms;
            bestPos = cand;
        }
    }
    if (bestPos < 0)
        return;
    const int64_t lenMs = MsOf(AChan, SndChannelGetLength(AChan));
    AEntry.HookIn = int32_t(std::clamp<int64_t>(MsOf(AChan, bestPos), 0, lenMs));
    // Cut at the end of the file, so the hook can come out shorter than AAutoHook.
    AEntry.HookOut = int32_t(std::clamp<int64_t>(int64_t(AEntry.HookIn) + AAutoHook, 0, lenMs));
}

// Why a track's hook cannot serve; empty when it can.
QString BadHookReason(const TPlaylistEntry& AEntry, int32_t AAutoHook)
{
    if (AEntry.HookIn == -1 || AEntry.HookOut == -1)
        return AAutoHook > 0 ? QStringLiteral("no hook points, and the auto-hook found no part to take")
                             : QStringLiteral("no hook points, and the auto-hook is off");
    // Equal points are refused too, which also catches 0 to 0 when the auto-hook is off.
    if (AEntry.HookIn >= AEntry.HookOut)
        return QStringLiteral("hook in at %1 ms is not before hook out at %2 ms").arg(AEntry.HookIn).arg(AEntry.HookOut);
    // A hook of exactly 20999 ms still passes; 10000 to 31000 is 21000 ms and does not.
    if (AEntry.HookOut - AEntry.HookIn > TeaserMaxHookMs)
        return QStringLiteral("hook of %1 ms is longer than %2 ms").arg(AEntry.HookOut - AEntry.HookIn).arg(TeaserMaxHookMs);
    return {};
}

} // namespace

// Odd steps prepare a track, even steps a transition, and step 2 * Cnt the end piece. With Cnt 3
// the order is track, transition, track, transition, track, end. A step whose source gives nothing
// queues no piece but still counts.
void TTeaserLoader::Execute()
{
    FUpcoming = Q.Upcoming.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& s : FUpcoming)
        s = s.trimmed();
    if (Q.Shuffle)
        ShuffleStrings(FUpcoming);
    const TPlayerIni* ini = PlayerIni();
    const double thr = ini ? ini->Threshold : 0, thrEnd = ini ? ini->ThresholdEnd : 0;
    const bool prescan = ini && ini->PrescanMP3;
    int i = 1, bad = 0;
    bool done = false;
    while (!Terminated() && i <= TeaserMaxSteps && !done) {
        TTrackScanner scanner(thr, thrEnd, 0, 0, prescan, 0);
        TChan c;
        TPlaylistEntry e;
        bool have = false;
        if (i % 2 == 0 && i / 2 == Q.Cnt) {
            if ((c.H = OpenPiece(Q.E, true, e, tfAddInfoOnly))) {
                AddGain(c.H, e, RGType, GainRG, GainNoRG);
                AddTeaserFadeIn(c.H);
                scanner.SetLevel(e.Level);
                const TTrackScanData d = ScanOpen(scanner, c.H, stSilence);
                SndChannelSetPosition(c.H, std::max<int64_t>(0, d.start_bytes));
                // Plays the sound without the silence around it: 10 s with 0.5 s before and 1 s
                // after gives 8500 ms from position 500. No fade-out or mix sync is set, as no
                // piece follows.
                c.MS = c.FullLen = uint32_t(std::max<int64_t>(0, std::llround((d.length_sec - d.end_sec - d.start_sec) * 1000)));
                c.StartPos = uint32_t(std::max<int64_t>(0, std::llround(d.start_sec * 1000)));
                have = true;
            }
            done = true;
            // After 30 rejected hooks the odd steps also become transitions, which bounds the
            // search through unsuitable tracks.
            Log(QStringLiteral("TL-E"));
        } else if (i % 2 == 0 || bad > TeaserMaxBadHooks) {
            if ((c.H = OpenPiece(Q.T, Q.ShuffleTransition, e, tfAddInfoOnly))) {
                AddGain(c.H, e, RGType, GainRG, GainNoRG);
                AddTeaserFadeIn(c.H);
                // Both syncs count from the end of the file, matching MS, which stays 0 here and
                // lets the whole file play.
                SetTeaserFadeOutSync(c.H, 0);
                SetTeaserMixSync(c.H, 0, this);
                have = true;
            }
            Log(QStringLiteral("TL-T"));
        } else {
            const QString file = NextTeaserTrack();
            if (!file.isEmpty() && (c.H = OpenFile(file))) {
                ReadTrackInfo(file, e, tfWithAddInfo);
                // 0 to 0 is no hook either: a record that stored empty points.
                const bool noPoints = e.HookIn == -1 || e.HookOut == -1 || (e.HookIn <= 0 && e.HookOut <= 0);
                if (Q.AutoHook > 0 && noPoints)
                    FindAutoHook(c.H, e, Q.AutoHook, scanner);
                if (const QString why = BadHookReason(e, Q.AutoHook); !why.isEmpty()) {
                    SndStreamFree(c.H);
                    Log(QStringLiteral("TL-BadHook: %1").arg(file));
                    Log(QStringLiteral("TL-Skip: %1 (%2)").arg(file, why));
                    ++bad;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    // Leaves i unchanged, so the next track is tried for the same step. The
                    // channel has to be freed above because it never reaches the queue.
                    continue;
                }
                AddGain(c.H, e, RGType, GainRG, GainNoRG);
                SndChannelSetPosition(c.H, SndChannelSeconds2Bytes(c.H, e.HookIn / 1000.0));
                // MS is a length while the syncs below take positions in the file. A hook from
                // 60000 to 80000 ms plays 20000 ms, asks for the next piece at 79500 and fades
                // from 79700 with the default settings.
                c.MS = c.FullLen = uint32_t(e.HookOut - e.HookIn);
                c.StartPos = uint32_t(e.HookIn);
                AddTeaserFadeIn(c.H);
                const int64_t out = SndChannelSeconds2Bytes(c.H, e.HookOut / 1000.0);
                SetTeaserFadeOutSync(c.H, out);
                SetTeaserMixSync(c.H, out, this);
                have = true;
            }
            Log(QStringLiteral("TL-M"));
        }
        if (have && c.H) {
            if (BeforeQueueHook())
                BeforeQueueHook()(i);
            Queue(c);
        }
        if (done)
            FComplete = true;
        ++i;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Log(QStringLiteral("TL-Done"));
    // Reached after a termination request as well, so FEndChan always leaves 0 once the loop ends.
    // A channel handle is an unsigned 32-bit value, so in 64 bits it cannot be mistaken for -1.
    std::lock_guard lock(FLock2);
    if (FChanList2.empty())
        FEndChan = -1;
    else {
        int64_t expected = 0;
        FEndChan.compare_exchange_strong(expected, int64_t(FChanList2.back().H));
    }
}

// Gives milliseconds within the file of the last prepared piece, and true only once that piece has
// moved past its start. With StartPos 500 and FullLen 8500, AEnd is 9000.
bool TTeaserLoader::PlayState(int64_t& APos, int64_t& AEnd)
{
    const int64_t endChan = FEndChan.load();
    if (endChan == 0)
        return false;
    if (endChan == -1) {
        // Nothing was prepared: position 1 past end 0 reads as a teaser that is already over.
        AEnd = 0;
        APos = 1;
        return true;
    }
    const TSndHandle h = TSndHandle(endChan);
    AEnd = -1;
    int64_t start = 0;
    {
        std::lock_guard lock(FLock2);
        for (const TChan& c : FChanList2)
            if (c.H == h) {
                AEnd = int64_t(c.StartPos) + c.FullLen;
                start = c.StartPos;
            }
    }
    const int64_t bytes = SndChannelGetPosition(h);
    if (bytes < 0)
        return false;
    APos = MsOf(h, bytes);
    return AEnd != -1 && APos > start;
}

// ---------------------------------------------------------------------------
// Module functions

int GetTeaserLastError()
{
    // The value is kept per thread, so ask on the thread that called CreateTeaserStream.
    return GLastError;
}

int TeaserLoaderCount()
{
    std::lock_guard lock(GRegistryLock);
    return int(GLoaders.size());
}

bool TeaserPrepared(TSndHandle AMixer)
{
    std::lock_guard lock(GRegistryLock);
    for (TTeaserLoader* l : GLoaders)
        if (l->Mixer() == AMixer)
            return l->Prepared();
    return false;
}

bool GetTeaserPlayState(TSndHandle AMixer, int64_t& APos, int64_t& AEnd)
{
    std::lock_guard lock(GRegistryLock);
    for (TTeaserLoader* l : GLoaders)
        if (l->Mixer() == AMixer)
            return l->PlayState(APos, AEnd);
    return false;
}

void TeaserLog(const QString& AText)
{
    Log(AText);
}

void FlushTeaserLog()
{
    LogWriter().Flush();
}

// For three upcoming tracks out of ten, shuffled, with a 20000 ms auto-hook, the text after the
// caption is "upcoming 3/10T shuffle AutoHook 20s".
QString TeaserDisplayText(const TTeaser& ATeaser)
{
    const bool upcoming = ATeaser.TrackSrcType == QLatin1String("P");
    const TPlayerIni* ini = PlayerIni();
    return (ini ? ini->StrTeaser : QString()) +
           QStringLiteral(" %1 %2%3T %4 %5")
               .arg(upcoming ? QStringLiteral("upcoming") : QStringLiteral("folder"))
               .arg(ATeaser.Cnt)
               .arg(upcoming ? QStringLiteral("/%1").arg(ATeaser.TrackAhead) : QString())
               .arg(ATeaser.Shuffle ? QStringLiteral("shuffle") : QStringLiteral("order"))
               .arg(ATeaser.AutoHook > 0 ? QStringLiteral("AutoHook %1s").arg(ATeaser.AutoHook / 1000) : QString());
}

TSndHandle CreateTeaserStream(const QString& AItemText, uint32_t AFlags, const QString& AUpcoming,
                              TTrackListBase* ATrackList, bool ACutSilence)
{
    // Stays set until a more exact code replaces it or success resets it to 0.
    GLastError = 900;
    const TPlayerIni* ini = PlayerIni();
    GLogOn = ini && ini->TeaserLog;
    Log(AItemText);
    TTeaser t;
    if (!ParseTeaserItem(AItemText, t)) {
        GLastError = 901;
        return 0;
    }
    if (t.TrackSrcType == QLatin1String("P")) {
        // Counts the non-empty lines only; a Cnt of 3 needs at least three of them.
        if (AUpcoming.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() < t.Cnt) {
            GLastError = 902;
            return 0;
        }
        t.Upcoming = AUpcoming;
    }
    // Without player settings the values already in these globals stay in force. They are shared,
    // so a loader still running from an earlier teaser sees the new ones too.
    if (ini) {
        GFadeIn = ini->VOFadeIn;
        GMix = ini->VOMix;
        GFadeOut = ini->VOFadeOut;
        GExcludeShort = ini->VOExcludeShort;
        GExcludeLong = ini->VOExcludeLong;
    }
    const TSndHandle mixer = SndMixerCreate(kMixerRate, 2, (AFlags & ~SND_UNICODE) | SND_MIXER_END);
    if (!mixer) {
        GLastError = SndErrorGetCode();
        return 0;
    }
    if (ATrackList) {
        for (const QString& s : {t.S, t.T, t.E})
            if (!s.isEmpty() && !IsPlainFile(s))
                ATrackList->PurgeTrackList(TrackListText(s, s == t.T ? t.ShuffleTransition : true));
        if (!t.Shuffle)
            ATrackList->PurgeTrackList(TrackListText(t.TrackSrc, false));
    }
    auto* loader = new TTeaserLoader(t, mixer, ATrackList);
    // Plain integers that the loader thread reads without a lock, so they must be set before
    // Start.
    loader->RGType = ini ? ini->ReplayGainType : 0;
    loader->GainRG = ini ? ini->ReplayGainPreampRG : 0;
    loader->GainNoRG = ini ? ini->ReplayGainPreampNoRG : 0;
    // From here on the mixer's free sync is what ends the loader; no other pointer to it is
    // returned to the caller.
    SndChannelSetSync(mixer, SND_SYNC_FREE | SND_SYNC_MIXTIME, 0, MixerFreeProc, loader);
    SndChannelSetSync(mixer, SND_SYNC_END | SND_SYNC_MIXTIME, 0, MixerEndProc, loader);

    // The start piece, or a second of silence in its place.
    TPlaylistEntry e;
    // Resolved before the loader starts, so this teaser does not use the track list from two
    // threads at once. It also fills e, whose level the scan and the gain below need.
    TSndHandle start = t.S.isEmpty() ? 0 : [&] {
        QString file = t.S;
        if (!IsPlainFile(file))
            file = ATrackList ? ATrackList->GetNextTrack(TrackListText(file, true), true, true) : QString();
        const TSndHandle h = OpenFile(file);
        if (h)
            ReadTrackInfo(file, e, tfAddInfoOnly);
        return h;
    }();
    int64_t syncPos, playLen;
    if (start) {
        TTrackScanner scanner(ini ? ini->Threshold : 0, ini ? ini->ThresholdEnd : 0, 0, 0, ini && ini->PrescanMP3,
                              e.Level);
        const TTrackScanData d =
            ScanOpen(scanner, start, ACutSilence ? TTrackScanType(stSilence) : TTrackScanType());
        SndChannelSetPosition(start, std::max<int64_t>(0, d.start_bytes));
        const double len = d.length_sec;
        syncPos = SndChannelSeconds2Bytes(start, len - d.end_sec);
        // The fade and mix times are added to the play length so that the limit does not cut the
        // piece before its syncs. A 5 s sound with 300 and 500 ms gets 5.8 s.
        const double sec = (GFadeOut.load() + GMix.load()) / 1000.0 + (len - d.start_sec - d.end_sec);
        playLen = int64_t(sec * 1000) * kMixerBytesPerMs;
        AddGain(start, e, loader->RGType, loader->GainRG, loader->GainNoRG);
    } else {
        start = SndStreamCreateProc(44100, 2, AFlags & ~SND_UNICODE, EngineSyncs::SilenceProc, nullptr);
        // The end is set at 100 ms, so with a 500 ms mix the sync falls on the last frame before
        // it. The first piece is thus asked for almost at once, while up to a second of silence
        // covers its loading.
        syncPos = SndChannelSeconds2Bytes(start, 0.1);
        playLen = 1000 * kMixerBytesPerMs;
    }
    SetTeaserMixSync(start, syncPos, loader);
    SetTeaserFadeOutSync(start, syncPos);
    SndMixerAddChannelEx(mixer, start, SND_MIXER_CHAN_AUTOFREE, 0, playLen);
    // Started last, when the mixer already holds a source and the syncs that lead back to the
    // loader are in place.
    loader->Start();
    GLastError = 0;
    return mixer;
}
