/*
 * Makes the decoding streams for four kinds of entries that have no ordinary audio file, and tells
 * the base engine when each one ends. Speech and teaser streams start with FNoDuration set,
 * because their end is not known yet; messages to a window that the engine owns later clear it and
 * start the end, mix and fade handling. Speech gets those messages from its job, while the teaser
 * polls its loader with two timers, one after the other. A line input takes its length from the
 * entry text, and a time announcement is decoded completely before it plays, so its length can be
 * measured at once.
 */
#include "audio/sv_engines.h"

#include "audio/qvinput.h"
#include "audio/sv_teaserloader.h"
#include "audio/sv_tts.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/file_utils.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "platform/wnd/wnd.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <vector>

const TPlaybackEngineClassInfo TPlaybackEngineTTS::ClassInfo{"TPlaybackEngineTTS", ConstructEngine<TPlaybackEngineTTS>};
const TPlaybackEngineClassInfo TPlaybackEngineTeaser::ClassInfo{"TPlaybackEngineTeaser",
                                                                ConstructEngine<TPlaybackEngineTeaser>};
const TPlaybackEngineClassInfo TPlaybackEngineLineIn::ClassInfo{"TPlaybackEngineLineIn",
                                                                ConstructEngine<TPlaybackEngineLineIn>};
const TPlaybackEngineClassInfo TPlaybackEngineTimeAnn::ClassInfo{"TPlaybackEngineTimeAnn",
                                                                 ConstructEngine<TPlaybackEngineTimeAnn>};

// ---------------------------------------------------------------------------
// TPlaybackEngineTTS

TPlaybackEngineTTS::TPlaybackEngineTTS(const QString& AFN, TSndHandle AMixer) : TPlaybackEngineBass(AFN, AMixer)
{
    FTtsWnd = std::make_unique<TMessageWindow>(
        [this](UINT Msg, WPARAM, LPARAM, bool& handled) { return TtsMessage(Msg, handled); });
}

TPlaybackEngineTTS::~TPlaybackEngineTTS()
{
    // The window's callback captures this engine, so the window goes first and no message can
    // reach an engine being torn down.
    FTtsWnd.reset();
    if (FJob)
        FJob->Cancel();
}

bool TPlaybackEngineTTS::CreateStream()
{
    FStream = SndStreamCreatePush(TtsSampleRate(), 1, SND_SAMPLE_FLOAT | SND_STREAM_DECODE);
    if (!FStream)
        return false;
    FJob = std::make_shared<TTtsJob>();
    FJob->Text = GetTtsText(FFN);
    FJob->Rate = std::clamp(GetTtsRate(FFN), -10, 10); // the range of the original speech interface
    FJob->Stream = FStream;
    FJob->Wnd = FTtsWnd->Handle();
    FLength = 0;
    FNoDuration = true; // until the synthesis has ended
    // Started last, because the job must already hold its text, rate, stream and window handle.
    TtsSpeak(FJob);
    return true;
}

void TPlaybackEngineTTS::FreeStream()
{
    if (FJob)
        FJob->Cancel(); // first: the worker stops filling the stream that goes now
    TPlaybackEngineBass::FreeStream();
}

int TPlaybackEngineTTS::GetLastErrorCode()
{
    // An error of the speech job wins over the library's code; without a job or a job error the
    // base answers.
    return FJob && FJob->ErrorCode ? FJob->ErrorCode.load() : TPlaybackEngineBass::GetLastErrorCode();
}

LRESULT TPlaybackEngineTTS::TtsMessage(UINT Msg, bool& handled)
{
    switch (Msg) {
    case WM_TTS_PEAK:
        // The level is the negated peak: a peak of -6 gives a tag level of +6. A message still
        // queued from a cancelled job must not change the preamp.
        if (FJob && !FJob->Cancelled()) {
            FPreamp->SetValue(TPreampValues::TagLevel, -FJob->PeakDb.load());
            FJob->ApplyGain();
        }
        break;
    case WM_TTS_DONE:
        SynthesisDone();
        break;
    default:
        handled = false;
    }
    return 0;
}

void TPlaybackEngineTTS::SynthesisDone()
{
    // A done message can arrive after FreeStream has cancelled the job, and then there is no
    // stream to measure or place syncs on.
    if (!FJob || FJob->Cancelled() || !FStream)
        return;
    // Samples of the mono stream to milliseconds: at a rate of 22050, for example, 33075 samples
    // give 1500 ms.
    FLength = int32_t(std::lround(double(FJob->Samples.load()) * 1000.0 / TtsSampleRate()));
    FNoDuration = false;
    if (FJob->ErrorCode) {
        FErrorCode = uint32_t(FJob->ErrorCode.load());
        if (FPlaybackState == psPlay || FPlaybackState == psPause)
            EndSyncProc(); // ends at once; before Play the end sync placed then ends it
        return;
    }
    if (FPlaybackState != psPlay && FPlaybackState != psPause)
        return; // Play places the syncs
    // Playback began while the end was unknown, so everything that depends on FLength is placed
    // now. The preload check gets the time left: a length of 5000 at position 1200 gives 3800.
    PlaceEndSync();
    PlaceMixSyncs();
    PlaceFadeOutSync();
    ProcessTimeMarks();
    PreloadWhenDue(int64_t(FLength) - GetPlaybackPos());
}

// ---------------------------------------------------------------------------
// TPlaybackEngineTeaser

namespace {
constexpr UINT_PTR kReadyTimer = 1, kPlaybackTimer = 2;
}

TPlaybackEngineTeaser::TPlaybackEngineTeaser(const QString& AFN, TSndHandle AMixer) : TPlaybackEngineBass(AFN, AMixer)
{
    FTimerWnd = std::make_unique<TMessageWindow>(
        [this](UINT Msg, WPARAM wParam, LPARAM, bool& handled) { return TimerMessage(Msg, wParam, handled); });
}

TPlaybackEngineTeaser::~TPlaybackEngineTeaser()
{
    FTimerWnd.reset(); // both timers go with it
}

QString TPlaybackEngineTeaser::UpcomingFiles(const TPlaybackHost* AHost, int32_t ATrackAhead, bool ADefaultTypeOnly)
{
    if (!AHost)
        return {};
    const std::vector<TPlaybackHost::TItemInfo> items = AHost->PlaylistItems();
    const int32_t count = int32_t(items.size());
    const int32_t from = std::clamp(AHost->ComingIndex(), 0, count);
    // The sum is 64-bit so that a huge ATrackAhead cannot overflow, and a negative one counts as
    // 0. With 5 items, from 3 and 4 ahead, to is min(7, 4) = 4, so items 3 and 4 are taken. An
    // empty playlist gives to = -1 and the loop does not run.
    const int32_t to = std::min<int64_t>(int64_t(from) + std::max(0, ATrackAhead), count - 1);
    QStringList files;
    for (int32_t i = from; i <= to; ++i)
        if (!ADefaultTypeOnly || items[size_t(i)].FileType == 1)
            files << items[size_t(i)].FN;
    return files.join(QLatin1Char('\n'));
}

bool TPlaybackEngineTeaser::CreateStream()
{
    TTeaser t;
    if (!ParseTeaserItem(FFN, t)) {
        // The loader has not been called at this point, so the engine sets a code of its own.
        FErrCode = 901;
        return false;
    }
    const TPlayerSettings* ps = Settings();
    const QString upcoming = UpcomingFiles(FPlayback, t.TrackAhead, ps && ps->VOExFileTypes);
    const TProfileSettings* prof = FPlayback ? FPlayback->ProfileSettings() : nullptr;
    FStream = CreateTeaserStream(FFN, SND_SAMPLE_FLOAT | SND_STREAM_DECODE, upcoming,
                                 FPlayback ? FPlayback->TrackList() : nullptr, prof && prof->CutSilence);
    // Fetched before the stream is tested, so FErrCode reflects this attempt whether it worked or
    // not.
    FErrCode = GetTeaserLastError();
    if (!FStream)
        return false;
    FLength = 0;
    FNoDuration = true; // no end, mix or fade until the loader knows where the teaser ends
    SetTimer(FTimerWnd->Handle(), kReadyTimer, 150);
    return true;
}

int TPlaybackEngineTeaser::GetLastErrorCode()
{
    return FErrCode;
}

LRESULT TPlaybackEngineTeaser::TimerMessage(UINT Msg, WPARAM wParam, bool& handled)
{
    if (Msg != WM_TIMER) {
        handled = false;
        return 0;
    }
    if (wParam == kReadyTimer)
        ReadyTick();
    else if (wParam == kPlaybackTimer)
        PlaybackTick();
    return 0;
}

void TPlaybackEngineTeaser::ReadyTick()
{
    int64_t pos = 0, end = 0;
    // Nothing is left to wait for once the stream is gone or playback has ended, so the polling
    // stops.
    if (!FStream || FPlaybackState == psEnd) {
        KillTimer(FTimerWnd->Handle(), kReadyTimer);
        return;
    }
    // The end is not known yet; the timer keeps running and asks again in 150 ms.
    if (!GetTeaserPlayState(FStream, pos, end))
        return;
    KillTimer(FTimerWnd->Handle(), kReadyTimer);
    FNoDuration = false;
    // Only needed when playback is already under way without an end sync.
    if (FPlaybackState == psPlay || FPlaybackState == psPause)
        PlaceEndSync();
    SetTimer(FTimerWnd->Handle(), kPlaybackTimer, 100);
    // Ticks at once instead of waiting 100 ms, so a teaser already close to its end still gets its
    // preload, mix and fade.
    PlaybackTick();
}

void TPlaybackEngineTeaser::PlaybackTick()
{
    int64_t pos = 0, end = 0;
    if (!FStream || FPlaybackState == psEnd) {
        KillTimer(FTimerWnd->Handle(), kPlaybackTimer);
        return;
    }
    if (!GetTeaserPlayState(FStream, pos, end))
        return;
    PreloadWhenDue(end - pos);
    // With a mix mark of 3000 and an end at 20000, position 17000 does not trigger yet but 17100
    // does. The flag is set before the call, so later ticks do not mix again.
    if (!FTeaserMixed && end - pos < FTimeMarks[tmMix]) {
        FTeaserMixed = true;
        MixSyncProc();
    }
    if (!FTeaserFaded && end - pos < FTimeMarks[tmFadeOut]) {
        FTeaserFaded = true;
        // Also sets the base's own flag, as this fade is started from the timer and not by a sync.
        FFadeOutSyncCalled = true;
        FadeOutToEnd(FTimeMarks[tmFadeOutDuration]);
    }
}

// ---------------------------------------------------------------------------
// TPlaybackEngineLineIn

bool TPlaybackEngineLineIn::CreateStream()
{
    // Stays true on the early return below, so that GetLastErrorCode answers -1 and not an
    // unrelated library code.
    FNoInput = true;
    const int number = IsLineInput(FFN) ? GetLineInputNumber(FFN) : 0;
    TInputManager* inputs = FPlayback ? FPlayback->InputManager() : nullptr;
    // Entries count the inputs from 1, the manager from 0. Any other number, including the 0 for
    // text that is no line input, finds no input.
    TQVInput* input = inputs && (number == 1 || number == 2) ? inputs->GetLineInput(number - 1) : nullptr;
    if (!input)
        return false;
    FNoInput = false;
    FStream = input->CreateChan(SND_SAMPLE_FLOAT | SND_STREAM_DECODE);
    if (!FStream)
        return false;
    FLength = int32_t(GetItemDurationMs(FFN));
    FNoDuration = FLength == 0; // plays until the item is stopped or skipped
    return true;
}

int TPlaybackEngineLineIn::GetLastErrorCode()
{
    const int code = FNoInput ? 0 : SndErrorGetCode();
    // A failure is not reported as 0: when the library has no error either, the code is -1.
    return code == 0 ? -1 : code;
}

// ---------------------------------------------------------------------------
// TPlaybackEngineTimeAnn

namespace {

// The first file whose name (without folder and extension, any case) equals the parts joined; else the first
// that holds every part.
QString FindByPattern(const QFileInfoList& AFiles, const QStringList& AParts)
{
    // The parts "h" and "07" give "h07". Only the last extension is removed from a file name, so
    // "h07.old.mp3" is compared as "h07.old".
    const QString exact = AParts.join(QString());
    QString contains;
    for (const QFileInfo& f : AFiles) {
        const QString name = f.completeBaseName();
        if (name.compare(exact, Qt::CaseInsensitive) == 0)
            return f.filePath();
        // Only the first partial match is kept, and the search goes on because a later exact name
        // still wins. The parts may stand in any order and place: "Chime 07" holds both "h" and
        // "07".
        if (contains.isEmpty() && std::all_of(AParts.begin(), AParts.end(), [&](const QString& p) {
                return name.contains(p, Qt::CaseInsensitive);
            }))
            contains = f.filePath();
    }
    return contains;
}

// Decodes AFile through a decoding mixer of the push stream's format into the push stream.
bool AppendDecoded(const QString& AFile, TSndHandle APush, int32_t& AErr)
{
    const TSndHandle file = SndStreamCreateFile(AFile, 0, 0, SND_UNICODE | SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
    if (!file) {
        AErr = SndErrorGetCode();
        return false;
    }
    // The mixer converts each file to 44.1 kHz stereo float, the format of the push stream, so
    // that differing files can be joined. The end flag lets it finish with its source, which ends
    // the read loop below.
    const TSndHandle mixer = SndMixerCreate(44100, 2, SND_SAMPLE_FLOAT | SND_STREAM_DECODE | SND_MIXER_END);
    if (!mixer || !SndMixerAddChannel(mixer, file, SND_MIXER_CHAN_AUTOFREE | SND_MIXER_CHAN_DOWNMIX)) {
        AErr = SndErrorGetCode();
        if (mixer)
            SndStreamFree(mixer);
        // The file was not attached to the mixer, so it has to be freed separately. Once it is
        // attached, the automatic release requested above takes care of it.
        SndStreamFree(file);
        return false;
    }
    std::vector<char> block(65536);
    for (;;) {
        const int got = SndChannelGetData(mixer, block.data(), uint32_t(block.size()) | SND_DATA_FLOAT);
        if (got <= 0)
            break;
        SndStreamPutData(APush, block.data(), uint32_t(got));
    }
    SndStreamFree(mixer);
    return true;
}

} // namespace

int FindTimeAnnouncementFiles(const QString& AFolder, int AHour, int AMinute, QString& AHourFile,
                              QString& AMinuteFile)
{
    QFileInfoList files;
    for (const QFileInfo& f : ListFolderEntries(AFolder))
        if (f.isFile())
            files << f;
    const QString hh = QStringLiteral("%1").arg(AHour, 2, 10, QLatin1Char('0'));
    const QString mm = QStringLiteral("%1").arg(AMinute, 2, 10, QLatin1Char('0'));
    // Cleared first, so that on the full hour the caller gets an empty name and skips the minute.
    AMinuteFile.clear();
    // 14:05 needs two files, "h14" and "m05"; 14:00 needs the single file "h14o".
    if (AMinute != 0) {
        AHourFile = FindByPattern(files, {QStringLiteral("h"), hh});
        AMinuteFile = FindByPattern(files, {QStringLiteral("m"), mm});
        if (AMinuteFile.isEmpty())
            return 3003;
    } else
        AHourFile = FindByPattern(files, {QStringLiteral("h"), hh, QStringLiteral("o")});
    return AHourFile.isEmpty() ? 3002 : 0;
}

TSndHandle CreateTimeAnnouncementStream(const QString& AItemText, TDateTime ATime, int32_t& AErr)
{
    // Skips the eight characters of "saytime="; the rest is the folder.
    const QString folder = AItemText.mid(8).trimmed();
    int hour = 0, minute = 0, sec = 0, msec = 0;
    DecodeTime(ATime, hour, minute, sec, msec);
    QString hourFile, minuteFile;
    AErr = FindTimeAnnouncementFiles(folder, hour, minute, hourFile, minuteFile);
    if (AErr)
        return 0;
    // The current device is remembered and set back below. Failures from here on only set push to
    // 0 and run on, so the device is restored on every path.
    const int device = SndGetDevice();
    SndSetDevice(0);
    TSndHandle push = SndStreamCreatePush(44100, 2, SND_SAMPLE_FLOAT | SND_STREAM_DECODE);
    if (!push)
        AErr = SndErrorGetCode();
    // Hour before minute, as this is the order in which they are heard. After a failure push is 0,
    // so the second file is not tried and AErr keeps its code.
    for (const QString& f : {hourFile, minuteFile})
        if (push && !f.isEmpty() && !AppendDecoded(f, push, AErr)) {
            SndStreamFree(push);
            push = 0;
        }
    if (push) {
        const float none = 0;
        // Marks the end of the queued data; without it the stream would wait for more instead of
        // ending.
        SndStreamPutData(push, &none, SND_STREAMPROC_END);
    }
    SndSetDevice(device);
    return push;
}

QString TimeAnnouncementMissingText(const QString& AItemText, TDateTime ATime, int32_t AErr)
{
    const QString folder = AItemText.mid(8).trimmed();
    int hour = 0, minute = 0, sec = 0, msec = 0;
    DecodeTime(ATime, hour, minute, sec, msec);
    const QString hh = QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'));
    const QString mm = QStringLiteral("%1").arg(minute, 2, 10, QLatin1Char('0'));
    if (AErr != 3002 && AErr != 3003)
        return {};
    QString hourFile, minuteFile;
    // Searches again because the code alone is not enough: 3003 is also given when both files are
    // missing, and the text should then name both.
    FindTimeAnnouncementFiles(folder, hour, minute, hourFile, minuteFile);
    QStringList missing;
    if (hourFile.isEmpty())
        missing << (minute == 0 ? QStringLiteral("the hour file (a name holding \"h\", \"%1\" and \"o\")")
                                : QStringLiteral("the hour file (a name holding \"h\" and \"%1\")"))
                       .arg(hh);
    if (minute != 0 && minuteFile.isEmpty())
        missing << QStringLiteral("the minute file (a name holding \"m\" and \"%1\")").arg(mm);
    const QString wanted = missing.join(QStringLiteral(" and "));
    // The most basic cause is reported first: no folder given, then a folder that does not exist,
    // then the files. Passing all values in one arg call keeps a "%1" inside a folder name from
    // being replaced.
    if (folder.isEmpty())
        return QStringLiteral("Time announcement %1:%2: no folder is given, so %3 cannot be found").arg(hh, mm, wanted);
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("Time announcement %1:%2: the folder \"%3\" does not exist, so %4 cannot be found")
            .arg(hh, mm, folder, wanted);
    return QStringLiteral("Time announcement %1:%2: %3 cannot be found in \"%4\"").arg(hh, mm, wanted, folder);
}

bool TPlaybackEngineTimeAnn::CreateStream()
{
    // Taken once and used for both the stream and the log line, so the text names the files of the
    // minute that was tried.
    const TDateTime now = FPlayback ? FPlayback->CurrentTime() : AdjustedNow();
    FStream = CreateTimeAnnouncementStream(FFN, now, FErrCode);
    if (!FStream && FPlayback) {
        const QString missing = TimeAnnouncementMissingText(FFN, now, FErrCode);
        if (!missing.isEmpty())
            FPlayback->DoReportEvent(missing, 0);
    }
    if (!FStream)
        return false;
    // Adding no data answers how many bytes are queued, which is the whole announcement as nothing
    // has been played yet. Stereo float at 44.1 kHz is 352800 bytes a second, so 705600 bytes give
    // 2000 ms; a negative result becomes 0.
    const int64_t queued = SndStreamPutData(FStream, nullptr, 0);
    FLength = int32_t(std::max<int64_t>(0, std::llround(SndChannelBytes2Seconds(FStream, queued) * 1000)));
    return true;
}
