// The stream archive: recorder, file names, command lines and the restart after an encoder failure.
#include "broadcast/streamarchive.h"

#include "audio/audio_main.h"
#include "audio/qvinput.h"
#include "broadcast/sv_encoders.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "platform/sound/snd_encode.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_event.h"
#include "platform/sys/sys_thread.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Records the player's sound to files through an external encoder program. StreamArchiveSwitch
// builds a decode mixer from taps on playing mixers or from a line input, starts an encoder on a
// push channel and gives both to a reader thread, which pulls samples from the mixer and pushes
// them on. A split replaces only the encoder and its channel, while mixer and reader carry on. An
// encoder failure is queued to the main thread, where Generation tells whether it still concerns
// the current file. The functions at the end expand file names and translate codec choices to
// command lines and back.
constexpr int kReadBytes = 51200;
constexpr int kFinishTimeoutMs = 30000; // an encoder gets this long to finish its file
constexpr double kArchiveTapSeconds = 5;        // a source's tap holds this much before it drops

// One file's encoder: a push channel the reader fills, with the encoder on it.
struct TArchiveTarget
{
    TSndHandle Push = 0;
    TSndHandle Encoder = 0;
    explicit operator bool() const { return Encoder != 0; }
};

// Raised in StartTarget and lowered when a finishing thread is done, so it can be 2 or more just
// after a split.
std::atomic<int> gTargetsAlive{0};
std::atomic<TSndHandle> gCurrentEncoder{0}; // the encoder whose failure counts
std::atomic<TSndHandle> gMicSplit{0};
std::atomic<int64_t> gStartTick{0};
std::atomic<bool> gActive{false};
std::atomic<int64_t> gFramesRead{0};

// The end of a file: the rest of its input, the end of it, the program finishes and is waited for,
// off the reader's way. Any thread.
void FinishTarget(const TArchiveTarget& ATarget)
{
    if (!ATarget)
        return;
    // Removed first, so that the encoder ending on request is not reported as a failure.
    SndEncodeSetNotify(ATarget.Encoder, nullptr, nullptr);
    // Not joined: it holds the handles (stale ones fail cleanly); the stop counts it in
    // gTargetsAlive.
    std::thread([t = ATarget] {
        // Can block for the whole timeout, hence the separate thread; the push channel is freed
        // only after the wait for the encoder is over.
        SndEncodeStopWait(t.Encoder, kFinishTimeoutMs);
        SndStreamFree(t.Push);
        gTargetsAlive--;
    }).detach();
}

// A source of the archive mixer taken from a mixer that plays: a tap on it (written inside its
// mixing, so the mix never waits) and the push channel the reader moves the tap's data into.
struct TArchiveFeed
{
    TSndHandle Tap = 0;
    TSndHandle Push = 0;
};

// Reads the archive mixer and hands what it reads to the current file's encoder.
class TStreamReaderThread : public TThread
{
public:
    // Takes over ATarget, which Execute finishes. The feeds are copied so that the main thread can
    // clear its own list.
    TStreamReaderThread(TSndHandle AMixer, std::vector<TArchiveFeed> AFeeds, const TArchiveTarget& ATarget)
        : TThread(QStringLiteral("StreamArchive")), FMixer(AMixer), FFeeds(std::move(AFeeds)), FCurrent(ATarget)
    {
    }
    ~TStreamReaderThread() override { TerminateAndWait(); }
    void SetEndEvent() { FEndEvent.SetEvent(); }
    // Any thread: the next file; what is read from now on goes there.
    void SwitchTo(const TArchiveTarget& ATarget)
    {
        std::lock_guard g(FLock);
        FinishTarget(FNext); // a split not yet taken
        FNext = ATarget;
    }

protected:
    void Execute() override
    {
        std::vector<float> buf(kReadBytes / 4), out(kReadBytes / 4);
        TArchiveTarget cur;
        while (!Terminated() && !FEndEvent.IsSet()) {
            {
                std::lock_guard g(FLock);
                if (FNext) {
                    FinishTarget(FCurrent);
                    FCurrent = FNext;
                    FNext = {};
                }
                // A copy lets the encoder calls run without the lock. It stays valid because
                // SwitchTo changes only FNext, and FCurrent is finished on this thread alone.
                cur = FCurrent;
            }
            // A slow encoder holds the reader back rather than losing samples in its queue.
            const int64_t queued = SndEncodeGetCount(cur.Encoder, sndEncodeCountQueue);
            // With a limit of 1000000, reading pauses while more than 500000 is queued. Meanwhile
            // the taps go on filling, with kArchiveTapSeconds of room.
            const int64_t limit = SndEncodeGetCount(cur.Encoder, sndEncodeCountQueueLimit);
            if (queued > 0 && limit > 0 && queued > limit / 2) {
                FEndEvent.WaitFor(20);
                continue;
            }
            for (const TArchiveFeed& f : FFeeds)
                for (int got; (got = SndTapRead(f.Tap, buf.data(), kReadBytes)) > 0;)
                    SndStreamPutData(f.Push, buf.data(), uint32_t(got));
            // As much as the main source holds (a line input's channel gives what it has).
            int want = kReadBytes;
            if (!FFeeds.empty()) {
                const int64_t queued = SndStreamPutData(FFeeds[0].Push, nullptr, 0);
                const int64_t bytes =
                    queued > 0 ? SndChannelSeconds2Bytes(FMixer, SndChannelBytes2Seconds(FFeeds[0].Push, queued)) : 0;
                // Source bytes are converted through time: 35280 bytes of 44100 Hz stereo float
                // are 0.1 s, or 17640 bytes at 22050 Hz stereo. Clearing the low three bits rounds
                // down to a multiple of 8 bytes, one stereo frame or two mono ones.
                want = int(std::min<int64_t>(bytes, kReadBytes)) & ~7;
            }
            const int n = want > 0 ? SndChannelGetData(FMixer, buf.data(), uint32_t(want) | SND_DATA_FLOAT) : 0;
            if (n <= 0) {
                FEndEvent.WaitFor(80);
                continue;
            }
            SndStreamPutData(cur.Push, buf.data(), uint32_t(n));
            gFramesRead += n / (4 * FChans);
            // Pulling the data through the push channel is what passes it to the encoder attached
            // there; the copy in out is discarded.
            for (int got; (got = SndChannelGetData(cur.Push, out.data(), uint32_t(n) | SND_DATA_FLOAT)) > 0;) {
            }
        }
        std::lock_guard g(FLock);
        FinishTarget(FCurrent);
        FinishTarget(FNext);
        FCurrent = FNext = {};
    }

private:
    const TSndHandle FMixer;
    // Uses FMixer, so it has to be declared after it. The fallback of 1 keeps the division in
    // Execute away from zero.
    const int FChans = [this] {
        TSndChannelInfo info;
        return SndChannelGetInfo(FMixer, &info) && info.Chans > 0 ? int(info.Chans) : 1;
    }();
    const std::vector<TArchiveFeed> FFeeds; // the main source's first
    TEvent FEndEvent{true, false};
    std::mutex FLock;
    TArchiveTarget FCurrent, FNext; // FLock
};

struct TArchive
{
    TStreamArchiveEnv Env;
    std::function<void()> StateChanged;
    TSndHandle Mixer = 0, Source = 0;
    std::vector<TArchiveFeed> Feeds; // main thread; the reader has its own copy
    TStreamReaderThread* Reader = nullptr;
    std::unique_ptr<QTimer> SplitTimer, StopTimer;
    int Restarts = 0;
    QString Extension = QStringLiteral("mp3");
    QString PendingName;
    int64_t PendingDuration = -1;
    QString FileName;
    bool SwapLogged = false;
    int Generation = 0; // counts starts, so that a queued restart of an older recording does nothing
};

TArchive& A()
{
    static auto* a = new TArchive;
    return *a;
}

// What Env supplies wins over the program's own object; the report, log and clock helpers below
// work the same way.
TPlayerIni* ArchiveSettings()
{
    return A().Env.Settings ? A().Env.Settings : PlayerIni();
}

void ArchiveReport(const QString& AText)
{
    if (A().Env.ReportError)
        A().Env.ReportError(AText);
    else
        ReportError(AText);
}

void ArchiveLog(const QString& AText, bool AError)
{
    if (A().Env.LogEvent)
        A().Env.LogEvent(AText, AError);
    else
        LogEvent(AText, AError ? rtError : rtSystem);
}

TDateTime ArchiveNow()
{
    return A().Env.Now ? A().Env.Now() : AdjustedNow();
}

class EArchiveError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Tears down whatever exists, so it also cleans up after a start that failed halfway. Setting
// gActive is left to the caller.
void StopRecorder(bool AKeepStopTimer)
{
    TArchive& a = A();
    // Cleared first, so that a late notice from the old encoder no longer matches.
    gCurrentEncoder = 0;
    if (a.Reader) {
        a.Reader->SetEndEvent();
        // Execute finishes the reader's own targets on its way out, so no encoder is stopped here.
        TerminateThreadInBackground(a.Reader, 0);
        a.Reader = nullptr;
    }
    a.SplitTimer.reset();
    if (!AKeepStopTimer)
        a.StopTimer.reset();
    gMicSplit = 0;
    // The taps sit on the playing mixers, so freeing the archive mixer does not remove them.
    for (const TArchiveFeed& f : a.Feeds)
        SndTapFree(f.Tap);
    a.Feeds.clear();
    if (a.Mixer)
        SndChannelFree(a.Mixer); // its sources go with it
    a.Mixer = a.Source = 0;
    a.FileName.clear();
}

// Under the steps of the switch: a failed audio-library step.
bool CheckStep(bool AOk)
{
    const int code = SndErrorGetCode();
    if (AOk && (code == sndOk || code == sndErrAlready))
        return true;
    // A failed step without an error code is shown as -1. A step that succeeded also counts as
    // failed when the code is neither sndOk nor sndErrAlready.
    const int shown = AOk ? code : (code ? code : -1);
    ArchiveReport(QStringLiteral("Stream Archive: init failed, error code: %1 (%2)").arg(shown).arg(GetAudioErrorText(shown)));
    return false;
}

// A feed from a playing mixer: its push channel (to be added to the archive mixer), 0 on failure.
TSndHandle AddFeed(TSndHandle APlaying)
{
    TSndChannelInfo info;
    if (!SndChannelGetInfo(APlaying, &info))
        return 0;
    TArchiveFeed f;
    // Same rate and channel count as the playing mixer, so tap data can be moved over unconverted;
    // the archive mixer adapts it to its own format.
    f.Push = SndStreamCreatePush(int(info.Freq), int(info.Chans), SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
    if (!f.Push)
        return 0;
    // Bytes of float samples: 48000 Hz stereo gives 48000 * 2 * 4 * 5 = 1920000.
    f.Tap = SndChannelSetTap(APlaying, int(info.Freq * info.Chans * 4 * kArchiveTapSeconds));
    if (!f.Tap) {
        SndStreamFree(f.Push);
        return 0;
    }
    // The main mix must be added before the mic, since the reader paces itself by FFeeds[0].
    A().Feeds.push_back(f);
    return f.Push;
}

// Builds the decode mixer and its sources. On false the parts made so far stay in TArchive, and
// the caller has to run StopRecorder.
bool SetUpMixer(TCodecParams& AParams)
{
    TArchive& a = A();
    TPlayerIni* s = ArchiveSettings();
    // Also sets a.Extension, which PrepareFile needs for the file name.
    AParams = ParseArchiveCommandLine(s->SAEncoderCmdLine, a.Extension);
    // The MP3, Ogg and Opus lines from MakeArchiveCommandLine expect stereo input and leave a mono
    // downmix to the encoder, so the mixer delivers 2 channels for them. FLAC gets its input in
    // the file's own channel count: --channels=1 needs a mono mixer.
    const int chans = AParams.FormatIdx == 2 || AParams.FormatIdx == 3 ? AParams.Channels : 2;
    a.Mixer = SndMixerCreate(s->SASampleRate, chans, SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
    if (!CheckStep(a.Mixer != 0))
        return false;
    if (s->SASource == 1 || s->SASource == 2) {
        if (a.Env.LineChannel)
            a.Source = a.Env.LineChannel(s->SASource);
        else if (TAudio* audio = Audio())
            if (TQVInput* line = audio->GetLine(s->SASource - 1))
                a.Source = line->CreateChan(SND_STREAM_DECODE);
    } else {
        // The main mixer is already being played, so it is tapped rather than added to the archive
        // mixer.
        const TSndHandle main = a.Env.MainMixer ? a.Env.MainMixer() : (Audio() ? Audio()->MainMixer() : 0);
        a.Source = main ? AddFeed(main) : 0;
    }
    if (!a.Source) {
        ArchiveReport(QStringLiteral("Stream Archive: init failed, error code: %1 (%2)").arg(-1).arg(GetAudioErrorText(-1)));
        return false;
    }
    if (!CheckStep(SndMixerAddChannel(a.Mixer, a.Source, SND_MIXER_CHAN_AUTOFREE | SND_MIXER_CHAN_DOWNMIX)))
        return false;
    const bool micMute =
        a.Env.MicLocalMute ? a.Env.MicLocalMute() : (SystemIni() && SystemIni()->MicLocalMute);
    if (micMute && s->SASource == 0) {
        const TSndHandle mic = a.Env.MicMixer ? a.Env.MicMixer() : (Audio() ? Audio()->MicMixer() : 0);
        const TSndHandle split = mic ? AddFeed(mic) : 0;
        if (!CheckStep(split != 0))
            return false;
        if (!CheckStep(SndMixerAddChannel(a.Mixer, split, SND_MIXER_CHAN_AUTOFREE | SND_MIXER_CHAN_DOWNMIX)))
            return false;
        gMicSplit = split;
    }
    return true;
}

// The next file's name, checked and cleared: a regular file there is deleted, anything else refuses.
QString PrepareFile()
{
    TArchive& a = A();
    QString name = a.PendingName;
    if (name.isEmpty())
        name = ExpandArchiveFileName(ArchiveSettings()->SAPath, a.Extension, ArchiveNow());
    struct stat st;
    // lstat does not follow links, so a symbolic link is refused like a folder or device and its
    // target is left alone.
    if (lstat(QFile::encodeName(name).constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw EArchiveError(QStringLiteral("%1 exists and is not a regular file").arg(name).toStdString());
        if (!QFile::remove(name))
            throw EArchiveError(QStringLiteral("Cannot delete %1").arg(name).toStdString());
    }
    const QString folder = QFileInfo(name).absolutePath();
    if (!QDir().mkpath(folder))
        throw EArchiveError(QStringLiteral("Cannot create the folder %1").arg(folder).toStdString());
    return name;
}

// Starts the next file's encoder; an empty target after logging the failure.
TArchiveTarget StartTarget(const QString& AFileName)
{
    TArchive& a = A();
    TPlayerIni* s = ArchiveSettings();
    TSndChannelInfo info;
    SndChannelGetInfo(a.Mixer, &info);
    bool dropped = false;
    const QString folder = (a.Env.ProgramFolder.isEmpty() ? GetProgramFolder() : a.Env.ProgramFolder) +
                           QStringLiteral("Plugins/");
    // The program and options are sorted out before the file name goes in, so a name containing "
    // -x " is not cut.
    const QString line =
        ReplaceArchivePlaceholders(ArchiveRunCommandLine(s->SAEncoderCmdLine, folder, &dropped), AFileName, info.Freq);
    if (dropped && !a.SwapLogged) {
        a.SwapLogged = true;
        ArchiveLog(QStringLiteral("StreamArchive: lame's -x (byte swap) left out of the command line: our samples are "
                           "little-endian"),
            false);
    }
    TArchiveTarget t;
    t.Push = SndStreamCreatePush(int(info.Freq), int(info.Chans), SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
    // Float samples are handed over as 16-bit raw data without a header, matching the raw input
    // options that MakeArchiveCommandLine writes.
    t.Encoder = t.Push ? SndEncodeStart(t.Push, line, SND_ENCODE_UNICODE | SND_ENCODE_FP_16BIT | SND_ENCODE_NOHEAD)
                       : 0;
    if (!t.Encoder) {
        const int code = SndErrorGetCode();
        if (t.Push)
            SndStreamFree(t.Push);
        ArchiveLog(QStringLiteral("StreamArchive error: %1. Please check recording format.").arg(code), true);
        if (code == sndErrFileOpen) {
            QString program = line.trimmed();
            program = program.startsWith(u'"') ? program.mid(1, program.indexOf(u'"', 1) - 1)
                                               : program.section(u' ', 0, 0);
            ArchiveLog(QStringLiteral("StreamArchive: the encoder program %1 cannot be started (not installed?)")
                    .arg(QFileInfo(program).fileName()),
                true);
        }
        return {};
    }
    // From here the target has to end in FinishTarget, which lowers the count again.
    gTargetsAlive++;
    SndEncodeSetNotify(t.Encoder, [](TSndHandle AEncoder, uint32_t AStatus, void*) {
        if (AStatus != SND_ENCODE_NOTIFY_ENCODER || AEncoder != gCurrentEncoder)
            return;
        const int generation = A().Generation;
        // The restart uses timers and the recorder's state, so it is passed to the main thread
        // together with the generation it belongs to.
        QueueToMainThread([generation] {
            TArchive& a = A();
            if (generation != a.Generation)
                return;
            a.Restarts++;
            QString text = QStringLiteral(
                "Stream Recording: encoder exited with an error. Please check stream archive settings.");
            if (a.Restarts <= 2)
                text += QStringLiteral(" Attempting to restart.");
            ArchiveReport(text);
            // Failures 1 and 2 each lead to a restart after RestartDelayMs; the third switches the
            // recorder off. A split or a switch with AResetRestarts starts the count again.
            if (a.Restarts >= 3) {
                // No restart left: the recorder goes off rather than reading into a dead encoder.
                StreamArchiveSwitch(false, false, false);
                if (a.StateChanged)
                    a.StateChanged();
                return;
            }
            auto* timer = new QTimer;
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, timer, [timer, generation] {
                timer->deleteLater();
                TArchive& ar = A();
                // Checked again because the recording may have been stopped, split or started anew
                // during the delay.
                if (generation != ar.Generation || ar.Restarts >= 3 || !gActive)
                    return;
                // Switching on while active does nothing, so it goes off first; the restart count
                // is kept so that repeated failures reach the limit.
                StreamArchiveSwitch(false, false, false);
                StreamArchiveSwitch(true, false, false);
            });
            timer->start(a.Env.RestartDelayMs);
        });
    }, nullptr);
    return t;
}

void StartSplitTimer()
{
    TArchive& a = A();
    a.SplitTimer = std::make_unique<QTimer>();
    QObject::connect(a.SplitTimer.get(), &QTimer::timeout, [] { StreamArchiveSplit(); });
    // Repeats until reset: an interval of 2 gives 120000 ms, and 0 or less counts as 1 minute. The
    // setting is read only here, so a new interval counts from the next start.
    a.SplitTimer->start(std::max(1, ArchiveSettings()->SASplitInterval) * 60000);
}

} // namespace

// ---------------------------------------------------------------- interface

void InitStreamArchive(std::function<void()> AStateChanged, const TStreamArchiveEnv& AEnv)
{
    A().StateChanged = std::move(AStateChanged);
    A().Env = AEnv;
}

void FinalizeStreamArchive()
{
    StopRecorder(false);
    gActive = false;
    A().Env = {};
    A().StateChanged = nullptr;
}

// Starts or stops the recorder. A start that fails is reported or logged and leaves it off; there
// is no return value, so callers have to ask StreamArchiveActive.
void StreamArchiveSwitch(bool AOn, bool AResetRestarts, bool AKeepStopTimer)
{
    TArchive& a = A();
    // Runs on every way out, so a pending name and duration serve one switch only, even one that
    // finds nothing to do.
    struct TClearPending
    {
        ~TClearPending()
        {
            A().PendingName.clear();
            A().PendingDuration = -1;
        }
    } clear;
    try {
        if (AResetRestarts)
            a.Restarts = 0;
        if (!gActive)
            StopRecorder(AKeepStopTimer);
        if (AOn == gActive)
            return;
        StopRecorder(AKeepStopTimer);
        gActive = AOn;
        if (!AOn)
            return;
        a.Generation++;
        TCodecParams params;
        if (!SetUpMixer(params)) {
            StopRecorder(false);
            gActive = false;
            return;
        }
        // Comes after SetUpMixer, which sets the extension; an old file is thus not deleted when
        // the sources cannot be opened.
        const QString name = PrepareFile();
        const TArchiveTarget target = StartTarget(name);
        if (!target) {
            StopRecorder(false);
            gActive = false;
            return;
        }
        a.FileName = name;
        gCurrentEncoder = target.Encoder;
        a.Reader = new TStreamReaderThread(a.Mixer, a.Feeds, target);
        a.Reader->Start();
        // A recording with a pending name is one file; a split would carry on under a template
        // name.
        if (ArchiveSettings()->SASplitOn && a.PendingName.isEmpty())
            StartSplitTimer();
        gStartTick = TickCount64();
        if (a.PendingDuration != -1) {
            a.StopTimer = std::make_unique<QTimer>();
            a.StopTimer->setSingleShot(true);
            QObject::connect(a.StopTimer.get(), &QTimer::timeout, [] {
                StreamArchiveSwitch(false, true, false);
                if (A().StateChanged)
                    A().StateChanged();
                ArchiveLog(QStringLiteral("StreamArchive: stop (record duration limit reached)"), false);
            });
            // QTimer takes an int, so 3000000000 ms is cut to 2147483647, about 24.8 days.
            a.StopTimer->start(int(std::min<int64_t>(uint32_t(a.PendingDuration), INT32_MAX)));
        }
    } catch (const EArchiveError& e) {
        ArchiveReport(QStringLiteral("StreamArchive error: %1").arg(QString::fromStdString(e.what())));
        StopRecorder(false);
        gActive = false;
    }
}

void StreamArchiveSplit()
{
    TArchive& a = A();
    if (!gActive || !a.Reader)
        return;
    a.Restarts = 0;
    // Archiving was unchecked while recording: the split becomes the end, and a duration timer is
    // left in place.
    if (!ArchiveSettings()->StreamArchiveOn) {
        StreamArchiveSwitch(false, true, true);
        return;
    }
    try {
        a.PendingName.clear();
        const QString name = PrepareFile();
        // The new encoder runs before the old one is given up, and the mixer is not touched, so no
        // samples are skipped between the files.
        const TArchiveTarget target = StartTarget(name);
        if (!target) {
            StreamArchiveSwitch(false, true, true);
            return;
        }
        // A restart queued for the previous file's encoder must not hit the new one.
        a.Generation++;
        a.FileName = name;
        gCurrentEncoder = target.Encoder;
        a.Reader->SwitchTo(target);
        gStartTick = TickCount64();
    } catch (const EArchiveError& e) {
        ArchiveReport(QStringLiteral("StreamArchive error: %1").arg(QString::fromStdString(e.what())));
        StreamArchiveSwitch(false, true, true);
    }
}

void SetNextArchiveRecording(const QString& AFileName, int64_t ADurationMs)
{
    A().PendingName = AFileName;
    A().PendingDuration = ADurationMs;
}

bool StreamArchiveActive()
{
    return gActive && gCurrentEncoder != 0;
}

int64_t GetArchiveStartTick()
{
    return gStartTick;
}

QString StreamArchiveFileName()
{
    return A().FileName;
}

int64_t StreamArchiveFramesRead()
{
    return gFramesRead;
}

int StreamArchiveEncodersAlive()
{
    return gTargetsAlive;
}

void ArchiveMicStateChanged(bool AMicOn)
{
    const TSndHandle split = gMicSplit;
    if (!split || !gActive)
        return;
    SndChannelSetPosition(split, 0); // a push channel: drops what it holds
    // The third argument is the mask: only the LIMIT bit changes, AUTOFREE and DOWNMIX stay.
    SndMixerChannelFlags(split, AMicOn ? SND_MIXER_CHAN_LIMIT : 0, SND_MIXER_CHAN_LIMIT);
}

// ---------------------------------------------------------------- names and command lines

QString ExpandArchiveFileName(const QString& ATemplate, const QString& AExtension, TDateTime ANow)
{
    const QDateTime t = DateTimeToQt(ANow);
    const QDate d = t.date();
    const QTime tm = t.time();
    auto two = [](int v) { return QString::number(v).rightJustified(2, u'0'); };
    QString s = ATemplate;
    s.replace(u'\\', u'/');
    // Case is ignored, so %M is the month too and minutes need %nn. Inserted values hold only
    // digits and hyphens, so no later step matches inside them. At 9:05:07 the template show_%t
    // gives show_09-05-07.mp3 for MP3.
    s.replace(QStringLiteral("%y"), QString::number(d.year()).rightJustified(4, u'0'), Qt::CaseInsensitive);
    s.replace(QStringLiteral("%m"), two(d.month()), Qt::CaseInsensitive);
    s.replace(QStringLiteral("%d"), two(d.day()), Qt::CaseInsensitive);
    s.replace(QStringLiteral("%hh"), two(tm.hour()), Qt::CaseInsensitive);
    s.replace(QStringLiteral("%nn"), two(tm.minute()), Qt::CaseInsensitive);
    s.replace(QStringLiteral("%ss"), two(tm.second()), Qt::CaseInsensitive);
    s.replace(QStringLiteral("%t"), two(tm.hour()) + u'-' + two(tm.minute()) + u'-' + two(tm.second()),
              Qt::CaseInsensitive);
    return s + u'.' + AExtension;
}

namespace {

// The integer of ALen characters of AText from AFrom (trimmed), ADefault when none.
int NumberAt(const QString& AText, qsizetype AFrom, int ALen, int ADefault)
{
    bool ok = false;
    const int v = AText.mid(AFrom, ALen).trimmed().toInt(&ok);
    return ok ? v : ADefault;
}

} // namespace

// Reads back what MakeArchiveCommandLine writes by searching for single options, so others may
// stand between them. An unknown program leaves AExtension as the caller set it.
TCodecParams ParseArchiveCommandLine(const QString& ACommandLine, QString& AExtension)
{
    const QString s = ACommandLine.toLower();
    TCodecParams p;
    // Gives the position where the key starts, or -1, so callers add an offset to reach the value.
    auto after = [&](const char* key) { return s.indexOf(QLatin1String(key)); };
    if (s.startsWith(QLatin1String("lame"))) {
        p.FormatIdx = 0;
        AExtension = QStringLiteral("mp3");
        const qsizetype b = after("-b");
        p.Bitrate = b >= 0 ? NumberAt(s, b + 3, 3, 0) : 0;
        const qsizetype m = after("-m");
        p.Channels = m >= 0 && s.mid(m + 3, 1) == QLatin1String("s") ? 2 : 1;
    } else if (s.startsWith(QLatin1String("oggenc"))) { // oggenc2 (Windows) or oggenc (Debian)
        p.FormatIdx = 1;
        AExtension = QStringLiteral("ogg");
        // The space matters: "-b" alone would match inside --raw-bits=16.
        const qsizetype b = after("-b ");
        p.Bitrate = b >= 0 ? NumberAt(s, b + 3, 3, 60) : 60;
        p.Channels = s.contains(QLatin1String("--downmix")) ? 1 : 2;
    } else if (s.startsWith(QLatin1String("enc_aacplus"))) {
        p.FormatIdx = 2;
        AExtension = QStringLiteral("aac");
        const qsizetype b = after("--br");
        // This encoder takes bits per second: from "--br 64000 --rawpcm" the 7 characters after
        // the key are " 64000 ", which gives 64.
        p.Bitrate = (b >= 0 ? NumberAt(s, b + 4, 7, 0) : 0) / 1000;
        p.Channels = s.contains(QLatin1String("--mono")) ? 1 : 2;
    } else if (s.startsWith(QLatin1String("flac"))) {
        p.FormatIdx = 3;
        AExtension = QStringLiteral("flac");
        p.Bitrate = 128;
        p.Channels = s.contains(QLatin1String("--channels=1")) ? 1 : 2;
    } else if (s.startsWith(QLatin1String("opusenc"))) {
        p.FormatIdx = 4;
        AExtension = QStringLiteral("opus");
        const qsizetype b = after("--bitrate");
        p.Bitrate = b >= 0 ? NumberAt(s, b + 10, 3, 0) : 0;
        p.Channels = s.contains(QLatin1String("--downmix-mono")) ? 1 : 2;
    }
    if (p.Channels != 1 && p.Channels != 2)
        p.Channels = 1;
    return p;
}

QString MakeArchiveCommandLine(int AFormatIdx, int ABitrate, int AChannels)
{
    const bool mono = AChannels == 1;
    switch (AFormatIdx) {
    case 0:
        // arg() fills numbered markers only, so %SR and ::s remain for ReplaceArchivePlaceholders.
        return QStringLiteral("lame.exe -r -s %SR -b %1 -a -m %2 - ::s").arg(ABitrate).arg(mono ? "m" : "s");
    case 1:
        return QStringLiteral("oggenc2.exe -Q --raw --raw-rate=%SRh --raw-chan=%1 --raw-bits=16 %2-b %3 - -o ::s")
            .arg(2)
            .arg(mono ? QStringLiteral("--downmix ") : QString())
            .arg(ABitrate);
    case 2: {
        QString opts;
        if (mono || ABitrate < 24)
            opts += QStringLiteral("--mono ");
        if (ABitrate >= 16 && ABitrate <= 56)
            opts += QStringLiteral("--ps ");
        // The added zeros turn 64 kbps into 64000, which ParseArchiveCommandLine divides by 1000
        // again.
        return QStringLiteral("enc_aacplus.exe - ::s ") + opts + QStringLiteral("--he --silent --br ") +
               QString::number(ABitrate) + QStringLiteral("000 --rawpcm %SRh ") + QString::number(AChannels) +
               QStringLiteral(" 16");
    }
    case 3:
        return QStringLiteral("flac.exe -s -8 --channels=%1 --bps=16 --sample-rate=%SRh --force-raw-format "
                              "--sign=signed --endian=little -o ::s -")
            .arg(AChannels);
    case 4:
        return QStringLiteral("opusenc.exe %1 --bitrate %2 --raw --raw-bits=16 --raw-rate=%SRh --raw-chan=2 "
                              "--ignorelength --raw-endianness 0 - ::s")
            .arg(mono ? QStringLiteral("--downmix-mono") : QString())
            .arg(ABitrate);
    default:
        return QString();
    }
}

QString ReplaceArchivePlaceholders(const QString& ACommandLine, const QString& AFileName, int ASampleRate)
{
    QString s = ACommandLine;
    s.replace(QStringLiteral("::s"), u'"' + AFileName + u'"');
    // Has to precede %SR, which would match the start of %SRh and leave a stray h.
    s.replace(QStringLiteral("%SRh"), QString::number(ASampleRate));
    s.replace(QStringLiteral("%SR"), KHzText(ASampleRate));
    return s;
}

QString ArchiveRunCommandLine(const QString& ACommandLine, const QString& AEncoderFolder, bool* ADroppedSwap)
{
    QString line = ACommandLine.trimmed();
    QString program, rest;
    if (line.startsWith(u'"')) {
        // Without a closing quote the whole rest counts as the program and there are no options.
        const qsizetype end = line.indexOf(u'"', 1);
        program = line.mid(1, end < 0 ? -1 : end - 1);
        rest = end < 0 ? QString() : line.mid(end + 1);
    } else {
        const qsizetype end = line.indexOf(u' ');
        program = end < 0 ? line : line.left(end);
        rest = end < 0 ? QString() : line.mid(end);
    }
    bool dropped = false;
    if (QFileInfo(program).fileName().toLower().startsWith(QLatin1String("lame"))) {
        // Matches -x only as a word of its own, not inside a longer option. Removing it from " -r
        // -x -b" leaves two spaces, which are then made one.
        static const QRegularExpression swap(QStringLiteral("(?<=\\s)-x(?=\\s|$)"));
        const QString before = rest;
        rest.remove(swap);
        dropped = rest != before;
        if (dropped)
            rest.replace(QStringLiteral("  "), QStringLiteral(" "));
    }
    if (ADroppedSwap)
        *ADroppedSwap = dropped;
    // A program named without a folder is looked for in the encoder folder first, then on the PATH.
    if (!program.contains(u'/'))
        program = AEncoderFolder + program;
    // Quoted so that a folder with spaces stays one argument; rest still begins with its own
    // space. With the folder /p/Plugins/, lame.exe -r -x -b 64 becomes "/p/Plugins/lame.exe" -r -b
    // 64.
    return u'"' + program + u'"' + rest;
}
