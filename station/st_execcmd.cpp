/*
 * Carries out the station's commands. A parsed TCommand enters through ExecCmd, its id picks a row
 * of a static table, and the row's function does the work through the target interface, the
 * program's settings and the scheduler state. Short commands are done in the row itself, longer
 * ones in the Do methods that rows call. What a command has to tell goes into one shared result:
 * ErrMsg for a refusal or an error, StrRes for a text answer. ExecCmd runs on the caller's thread,
 * while IntExecCmd takes command text from another thread, parses it there and waits until the
 * main thread has run it. Running an event at once and ending playlist items by a DTMF code stand
 * beside the table.
 */
#include "station/st_execcmd.h"
#include "scheduler/sv_scheduler_getfile.h"

#include "broadcast/streamarchive.h"
#include "broadcast/sv_broadcast.h"
#include "audio/thrd_baseupdate.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "foundation/sv_services.h"
#include "foundation/sv_system.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_titles.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_overlay.h"
#include "playout/sv_relay.h"
#include "playout/tracklist.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_cmds.h"
#include "scheduler/sv_scheduler_handlers.h"
#include "scheduler/sv_scheduler_links.h"
#include "scheduler/sv_scheduler_start.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// StrToIntDef: a text that is no whole number gives the default.
int ToIntDef(const QString& AText, int ADefault)
{
    // The whole trimmed text must be a number: " 12 " gives 12, while "12s", an empty text or a
    // value beyond the int range gives the default.
    bool ok = false;
    const int value = AText.trimmed().toInt(&ok);
    return ok ? value : ADefault;
}

// The extension with its dot, from the last dot of the name part; empty without one.
QString ExtractFileExt(const QString& APath)
{
    // A dot counts when it lies after the last separator of either kind: "a.b/c" has its dot at 1
    // and its separator at 3, so the result is empty. With neither present both are -1 and the
    // result is empty too.
    const qsizetype dot = APath.lastIndexOf(QLatin1Char('.'));
    const qsizetype sep = std::max(APath.lastIndexOf(QLatin1Char('/')), APath.lastIndexOf(QLatin1Char('\\')));
    return dot > sep ? APath.mid(dot) : QString();
}

// Cuts the extension by its length, so a name without one simply gets AExt appended: "a/day.zip"
// with ".db" becomes "a/day.db", and "a.b/day" becomes "a.b/day.db". AExt has to bring its own
// dot.
QString ChangeFileExt(const QString& APath, const QString& AExt)
{
    const QString ext = ExtractFileExt(APath);
    return APath.left(APath.size() - ext.size()) + AExt;
}

// Either separator counts, since commands may name paths in both styles. The answer decides
// whether a name is put into a default folder or taken as a path.
bool HasFolderPart(const QString& AName)
{
    return AName.contains(QLatin1Char('/')) || AName.contains(QLatin1Char('\\'));
}

// A path as a command names it: "\..." lies in the data folder, "\" separators become "/".
QString LocalPath(const QString& APath)
{
    QString path = ResolveDataPath(APath);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

// A bare name lies in AFolder of the data folder; a name with a folder part stays.
QString InDataFolder(const QString& AName, const QString& AFolder)
{
    // The parts are joined without a separator, so AFolder has to end with a slash.
    return HasFolderPart(AName) ? LocalPath(AName) : GetDataFolder() + AFolder + AName;
}

// Takes 64 bits so that a caller can multiply by ten before the clamp without overflow. The slider
// ends at 999, so 100 percent arrives as 1000 and becomes 999.
int32_t ClampVolume(int64_t APosition)
{
    return int32_t(std::clamp<int64_t>(APosition, 0, 999));
}

// The fade, in milliseconds, for changing tracks when the command names none; without a main
// profile it is 0.
int32_t NextTrackFadeOut()
{
    return MainProfile() ? MainProfile()->NextTrackFadeOut : 0;
}

// Where the argument after a sub-word (AWord) begins: past the word and the one
// character that separates them.
qsizetype ArgumentPos(QLatin1String AWord)
{
    // For "timeout 5" the word has 7 characters, so the argument starts at 8. A command that ends
    // with the word leaves a position past the end, where mid() gives an empty text.
    return AWord.size() + 1;
}

// An error line of the program log; straight into the log while no report window exists.
void ReportErrorLine(const QString& AText)
{
    if (ReportWindow()) {
        ReportError(AText);
        return;
    }
    // Line breaks are taken out so that the message stays a single line in the log.
    QString text = AText;
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    LogEvent(text, rtError);
}

} // namespace

// Quotes one argument by the Windows command-line rules, where a backslash is special only in
// front of a double quote. Backslashes are therefore counted and written once the character after
// them is known.
QString QuoteCmdLineArg(const QString& AArg)
{
    QString out = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : AArg) {
        // Held back, not written: how many backslashes this run needs depends on what follows it.
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            // 2n+1 backslashes before a quote give n backslashes and a literal quote.
            out += QString(backslashes * 2 + 1, QLatin1Char('\\'));
            // One backslash and a quote in the argument come out as three backslashes and the
            // quote: 1 * 2 + 1 = 3.
            out += c;
        } else {
            // Before an ordinary character the backslashes stand for themselves, so the run is
            // written unchanged: C:\dir stays as it is inside the quotes.
            out += QString(backslashes, QLatin1Char('\\'));
            out += c;
        }
        backslashes = 0;
    }
    // Backslashes before the closing quote are doubled so that it still closes.
    out += QString(backslashes * 2, QLatin1Char('\\'));
    out += QLatin1Char('"');
    return out;
}

// The returned function keeps a plain pointer to this interpreter, so the interpreter must outlive
// every copy of the handler that is held elsewhere.
TExecCmdHandler TExecCmdInterpreter::Handler()
{
    return [this](const TCommand& ACmd, int32_t AIdx) { return ExecCmd(ACmd, AIdx); };
}

// Asks the PathAllowed hook when one is set, and the program's own IsPathAllowed otherwise. A
// refusal has already filled ARes.ErrMsg, so a caller has nothing to do but return without
// touching the path.
bool TExecCmdInterpreter::Allowed(const QString& APath, TScheduleCmdRes& ARes) const
{
    if (PathAllowed ? PathAllowed(APath, true) : IsPathAllowed(APath, true))
        return true;
    ARes.ErrMsg = QStringLiteral("Path not allowed: ") + APath;
    return false;
}

// One command as its handler sees it: the parsed record, the event's index and the result.
struct TExecCmdInterpreter::TCall
{
    TExecCmdInterpreter& Self;
    IExecCmdTarget& T;
    const TCommand& C;
    int32_t Idx;
    // Refers to the result that ExecCmd returns, so a row's writes reach the caller directly. A
    // TCall lives only as long as the Run call and must not be stored.
    TScheduleCmdRes& Res;
};

// Run is a plain function pointer, so a row's lambda can capture nothing; whatever it needs has to
// come through TCall.
struct TExecCmdInterpreter::TCommandRow
{
    TCommandId Id;
    void (*Run)(TCall&);
};

// Searches the table from the top and returns the first row with this id, or null when no row has
// it. The table is static, so the pointer stays valid after the call.
const TExecCmdInterpreter::TCommandRow* TExecCmdInterpreter::FindCommand(int AId)
{
    // Which command a text is stays ClassifyCommand's to say (its word order decides
    // between words that begin alike); this table says what each one does.
    static const TCommandRow commands[] = {
        {cmdStop, [](TCall& c) { c.T.DoStop(msAlways, -1); }},
        {cmdNext,
         [](TCall& c) {
             // A number after the word replaces the profile's fade: "next 500" fades over 500 ms.
             const int32_t fade = c.C.NumberOr(NextTrackFadeOut());
             LogEvent(QStringLiteral("Next track"), rtPlayback);
             c.T.Next(fade);
         }},
        {cmdProfile,
         [](TCall& c) {
             // The extension is added unless it is already .prf in any case: "day" becomes
             // "day.prf" and "day.old" becomes "day.old.prf".
             QString name = c.C.Arg;
             if (ExtractFileExt(name).toLower() != QLatin1String(".prf"))
                 name += QStringLiteral(".prf");
             name.replace(QLatin1Char('\\'), QLatin1Char('/'));
             // cleanPath drops a trailing slash, so it is put back. The prefix test below needs
             // it: without it "../Profile2/x" would clean to a path that still starts with the
             // folder's name.
             const QString folder = QDir::cleanPath(GetDataFolder() + QStringLiteral("Profile")) + QLatin1Char('/');
             // The name is relative to the profile folder and stays inside it.
             const QString file = QDir::cleanPath(folder + name);
             // Tested after cleanPath has worked out the ".." parts, since the raw text would
             // start with the folder whatever it climbs to afterwards.
             if (!file.startsWith(folder)) {
                 c.Res.ErrMsg = QStringLiteral("Path not allowed: ") + c.C.Arg;
                 return;
             }
             if (c.Self.Allowed(file, c.Res))
                 c.T.LoadProfile(file);
         }},
        {cmdSetVol,
         [](TCall& c) {
             // "setvol <volume> [<slide ms>]"; a third word leaves no slide time.
             const QStringList& words = c.C.Words;
             if (words.size() >= 2) {
                 // "setvol 50 2000" slides to position 500 within 2000 ms. A first word that is no
                 // number counts as 100, which ends at 999.
                 const int64_t vol = c.C.WordNumberOr(0, 100);
                 c.T.SlideMainVolume(ClampVolume(vol * 10), words.size() == 2 ? c.C.WordNumberOr(1, 0) : 0);
             } else {
                 // Widened before the multiplication, so a huge number is clamped rather than
                 // overflowing.
                 c.T.SetMainVolume(ClampVolume(int64_t(c.C.NumberOr(100)) * 10));
             }
         }},
        {cmdPlay,
         [](TCall& c) {
             // Tracks are counted from 1 in the command and from 0 in the playlist, so "play 3"
             // starts index 2. Without a number the first track plays; a number outside the
             // playlist does nothing.
             const int n = c.C.NumberOr(1);
             TPlaylist* pl = c.T.CurrentPlaylist();
             if (pl && n >= 1 && n <= pl->Count()) {
                 LogEvent(QStringLiteral("Play track #%1").arg(n), rtPlayback);
                 c.T.DoStartPlayback(n - 1, NextTrackFadeOut());
             }
         }},
        {cmdSetClr, [](TCall& c) { c.Self.DoSetClr(c); }}, // "clr" too: a word of the same length
        {cmdLoad, [](TCall& c) { c.Self.DoLoad(c); }},
        {cmdPowerOff, [](TCall& c) { c.T.ShutdownComputer(); }},
        {cmdReboot, [](TCall& c) { c.T.RebootComputer(); }},
        {cmdClearPlaylist,
         [](TCall& c) {
             if (TPlaylist* pl = c.T.CurrentPlaylist())
                 pl->ClearPlaylist();
         }},
        {cmdGetRandomPlaylist,
         [](TCall& c) {
             if (c.Self.Allowed(LocalPath(c.C.Arg), c.Res))
                 c.Res.StrRes = GetRandomPlaylist(c.C.Text, c.Idx);
         }},
        {cmdFadeOut, [](TCall& c) { c.T.DoStop(msNone, c.C.NumberOr(0)); }},
        {cmdGenerate, [](TCall& c) { c.Self.DoGenerate(c.C.Arg, c.Idx); }},
        {cmdPause, [](TCall& c) { c.T.DoPause(-1); }},
        {cmdConnect, [](TCall& c) { c.Self.DoConnect(c.C); }},
        {cmdDisconnect, [](TCall& c) { c.Self.DoDisconnect(c.C); }},
        {cmdScheduler,
         [](TCall& c) {
             // Words other than "on" and "off" change nothing. "on" also ends manual mode, while
             // "off" leaves that flag as it is.
             const QString arg = c.C.LowerArg.trimmed();
             if (arg == QLatin1String("on")) {
                 SchedulerState().SetSchedulerOn(cbChecked);
                 SchedulerState().SetManual(false);
             } else if (arg == QLatin1String("off")) {
                 // Grayed: the timer keeps running so that a "scheduler on" event can start.
                 SchedulerState().SetSchedulerOn(cbGrayed);
             }
         }},
        {cmdRun,
         [](TCall& c) {
             if (const QString program = RunProgramPath(c.C.Text); program.isEmpty() || c.Self.Allowed(program, c.Res))
                 c.T.ProcessRunCommand(c.C.Text);
         }},
        {cmdStreamArchive, [](TCall& c) { c.Self.DoStreamArchive(c.C.Arg, c.Res); }},
        {cmdMakeLibrary,
         [](TCall& c) {
             // Every source meets the path rule: a library's folders widen it.
             QString text = c.C.Arg, name;
             TMakeLibraryParams options;
             QStringList sources;
             ParseMakeLibraryOptions(text, options);
             // This parse serves the path check alone: name and options are not used further, and
             // StartMakeLibrary gets the argument as it was written. One refused source stops the
             // whole build before it starts.
             ParseMakeLibrarySources(text, name, sources);
             for (const QString& source : std::as_const(sources))
                 if (!c.Self.Allowed(source, c.Res))
                     return;
             c.T.StartMakeLibrary(c.C.Arg);
         }},
        {cmdAdsUpdate, [](TCall& c) { c.Self.StartAdsScheduler(false); }},
        {cmdCreateBackup, [](TCall& c) { c.Self.DoCreateBackup(c.C.Arg, c.Res); }},
        {cmdDownload, [](TCall& c) { c.T.StartDownloadJob(c.C.Text); }},
        {cmdSetEncoderSource,
         [](TCall& c) {
             // The source is 0, 1 or 2. A missing or unreadable number becomes -1 and so falls
             // under the same refusal.
             const int n = c.C.NumberOr(-1);
             TPlayerIni* ini = PlayerIni();
             if (n < 0 || n > 2 || !ini) {
                 ReportErrorLine(QStringLiteral("setencodersource: invalid parameter"));
                 return;
             }
             // The setting is written before the source is selected and the outputs are connected
             // again, so both steps find the new value.
             ini->BroadcastSource = n;
             c.T.SelectBroadcastSource();
             // Held while the list of outputs is walked and each one is connected again, so the
             // list cannot change under the loop for others that take this lock.
             TBroadcastLock lock;
             for (int i = 0; i < ini->BOutputs->Count(); ++i)
                 c.T.ConnectOutputToSource(i);
         }},
        {cmdSilenceDetector, [](TCall& c) { c.Self.DoSilenceDetector(c.C.LowerArg); }},
        {cmdPlayRequestedSong,
         [](TCall& c) { c.Res.StrRes = c.T.TakeRequestedSong(int64_t(c.C.NumberOr(0)) * 60000); }},
        {cmdGetFile,
         [](TCall& c) {
             // An empty folder means the text yielded no path to check, and the command goes on to
             // its handler.
             if (const QString folder = GetfileFolder(c.C.Text); !folder.isEmpty() && !c.Self.Allowed(folder, c.Res))
                 return;
             c.Res.StrRes = c.T.ProcessGetfileCommand(c.C.Text);
             if (c.Res.StrRes.isEmpty())
                 c.Res.ErrMsg = QStringLiteral("getfile failed: Folder is empty");
         }},
        {cmdWeather, [](TCall& c) { c.T.ProcessWeatherCommand(c.C.Lower); }},
        {cmdSeries, [](TCall& c) { c.T.ProcessSeriesCommand(c.C.Text); }},
        // The data keep their case: the handler gets the stripped text.
        {cmdSend, [](TCall& c) { c.T.ProcessSendCommand(c.C.Text); }},
        {cmdSetDtmfSource,
         [](TCall& c) {
             const QString& arg = c.C.Arg;
             if (TPlayerIni* ini = PlayerIni()) {
                 // "1" stores source 0 and "2" stores source 2; any other text is kept as the
                 // address for source 1. The comparison uses Arg, not LowerArg, so the address
                 // keeps its case.
                 if (arg == QLatin1String("1")) {
                     ini->DTMFSource = 0;
                 } else if (arg == QLatin1String("2")) {
                     ini->DTMFSource = 2;
                 } else {
                     ini->DTMFSource = 1;
                     ini->DTMFUrl = arg;
                 }
             }
             // The link is stopped after the settings have changed and before the checker is
             // updated, so the update starts from the new source with the old link down.
             if (TSchedulerDtmfLink* dtmf = SchedulerDtmf())
                 dtmf->Stop();
             UpdateDTMFChecker();
         }},
        {cmdStopOverlays, [](TCall& c) { c.T.StopOverlays(); }},
        {cmdEnableGroup, [](TCall& c) { c.T.SetEventGroupsEnabled(c.C.LowerArg, true); }},
        {cmdDisableGroup, [](TCall& c) { c.T.SetEventGroupsEnabled(c.C.LowerArg, false); }},
        {cmdEnableVO, [](TCall&) { SetVoiceOverEnabled(true); }},
        {cmdDisableVO, [](TCall&) { SetVoiceOverEnabled(false); }},
        {cmdAutoIntro, [](TCall& c) { c.T.ProcessAutoIntroCommand(c.C.Lower); }},
        {cmdRelayStart,
         [](TCall& c) {
             // "1" and "2" name the line inputs 0 and 1. Any other text is taken as an address,
             // with -1 standing for no line input.
             const QString& arg = c.C.Arg;
             if (arg == QLatin1String("1"))
                 c.T.StartRelay(0, QString());
             else if (arg == QLatin1String("2"))
                 c.T.StartRelay(1, QString());
             else
                 c.T.StartRelay(-1, arg);
         }},
        {cmdRelayStop, [](TCall& c) { c.T.StopRelay(); }},
        {cmdEqPreset, [](TCall& c) { c.T.ProcessEqPresetCommand(c.C.Lower); }},
        {cmdPlaylist, [](TCall& c) { c.T.ActivatePlaylistTabByName(c.C.LowerArg); }},
        {cmdResetPlayedState,
         [](TCall& c) {
             if (TPlaylist* pl = c.T.CurrentPlaylist()) {
                 // The flags are changed on the items directly, so the view is told to redraw once
                 // after the loop.
                 for (int32_t i = 0; i < pl->Count(); ++i)
                     (*pl)[i]->Played = false;
                 c.T.InvalidateCurrentPlaylistView();
             }
         }},
        {cmdAdsRemote, [](TCall& c) { c.Self.StartAdsScheduler(true); }},
    };
    for (const TCommandRow& command : commands)
        if (command.Id == AId)
            return &command;
    return nullptr;
}

// Asks the same table that ExecCmd runs from, so the two cannot disagree about which commands are
// known.
bool TExecCmdInterpreter::Handles(int AId)
{
    return FindCommand(AId) != nullptr;
}

// AIdx is the index of the event that holds the command, or -1 when there is none. An id without a
// row does nothing and leaves ErrMsg empty.
TScheduleCmdRes TExecCmdInterpreter::ExecCmd(const TCommand& ACmd, int32_t AIdx)
{
    TScheduleCmdRes res;
    if (const TCommandRow* command = FindCommand(ACmd.Id)) {
        TCall call{*this, *FTarget, ACmd, AIdx, res};
        command->Run(call);
    }
    // Set after the row has run and for unknown ids as well, so Code says which command it was and
    // not whether it succeeded.
    res.Code = ACmd.Id;
    return res;
}

// Finds the value first, then the name it applies to. The names are compared by their beginning,
// in lower case.
void TExecCmdInterpreter::DoSetClr(const TCall& ACall)
{
    QString text = ACall.C.Lower;
    bool value = text.startsWith(CommandWord(cmdSetClr)); // "set " switches on, "clr " off
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A trailing "on" or "off" overrides the verb: "clr shuffle on" switches shuffle on.
    if (words.size() >= 3) {
        // For "clr shuffle on" the value becomes true and the three characters " on" are cut,
        // leaving "clr shuffle"; for "off" it is four. At least three words are required, so that
        // a lone "set on" keeps its name.
        if (words.last() == QLatin1String("on")) {
            value = true;
            text = text.trimmed();
            text.chop(3);
        } else if (words.last() == QLatin1String("off")) {
            value = false;
            text = text.trimmed();
            text.chop(4);
        }
    }
    // The verb is removed by position. "set " and "clr " are equally long, so what follows is the
    // same for both.
    text = text.mid(ACall.C.ArgPos);
    IExecCmdTarget& t = *FTarget;
    if (text.startsWith(QLatin1String("com"))) {
        t.ProcessComPortCommand(text, value);
    } else if (text.startsWith(QLatin1String("shuffle"))) {
        // Shuffle and list repeat exclude each other, as do track repeat and break below.
        // Switching one on releases its partner; switching it off leaves the partner alone.
        t.SetModeButton(mbShuffle, value);
        if (value)
            t.SetModeButton(mbRepeatList, false);
    } else if (text.startsWith(QLatin1String("repeat_list"))) {
        // The click runs the button's own action, and setting the button afterwards fixes the
        // state that was asked for, whatever the click left behind. The order matters for that
        // reason.
        t.ClickModeButton(mbRepeatList);
        t.SetModeButton(mbRepeatList, value);
        if (value)
            t.SetModeButton(mbShuffle, false);
    } else if (text.startsWith(QLatin1String("repeat_track"))) {
        t.SetModeButton(mbRepeatTrack, value);
        if (value)
            t.SetModeButton(mbBreak, false);
    } else if (text.startsWith(QLatin1String("break"))) {
        t.SetModeButton(mbBreak, value);
        if (value)
            t.SetModeButton(mbRepeatTrack, false);
    } else if (text.startsWith(QLatin1String("autoamp"))) {
        t.SetAutoAmp(value);
    } else if (text.startsWith(QLatin1String("http_request"))) {
        if (PlayerIni())
            PlayerIni()->bHTTPOn = value;
    } else if (const QLatin1String showName("%showname="); text.startsWith(showName)) {
        // Read from Text, not from the lowered and perhaps shortened copy, so the name keeps its
        // case and a last word "on" or "off". In "set %showname=News" the name begins at 4 + 10 =
        // 14.
        SetShowName(ACall.C.Text.mid(ACall.C.ArgPos + showName.size()));
    } else if (text.startsWith(QLatin1String("manual"))) {
        SchedulerState().SetManual(value);
    } else if (text.startsWith(QLatin1String("autointro"))) {
        if (MainProfile())
            MainProfile()->AutoJinglesEnabled = value;
    } else {
        ACall.Res.ErrMsg = QStringLiteral("Invalid command syntax.");
    }
}

// The argument's extension decides what is loaded: a playlist, a profile or an event list; an
// argument beginning with "text " goes to the notepad handler. Anything else is left without
// effect.
void TExecCmdInterpreter::DoLoad(const TCall& ACall)
{
    const QString& arg = ACall.C.Arg;
    TScheduleCmdRes& res = ACall.Res;
    const QString ext = ExtractFileExt(arg).toLower();
    IExecCmdTarget& t = *FTarget;
    if (IsM3UPlaylist(arg)) {
        const QString file = InDataFolder(arg, QStringLiteral("Playlist/"));
        if (!Allowed(file, res))
            return;
        // Done before loading, so the file enters the recent list even when it then cannot be
        // loaded. That failure goes to the log, not into the result.
        t.AddRecentPlaylist(file);
        if (!t.LoadPlaylist(file))
            ReportErrorLine(QStringLiteral("Unable to load playlist ") + file);
    } else if (ext == QLatin1String(".prf")) {
        const QString file = InDataFolder(arg, QStringLiteral("Profile/"));
        // From outside, profiles come from the profile folder alone: loading one writes
        // files beside it.
        if (TOutsideRequest::Active() && !IsPathResolvedInFolder(file, GetDataFolder() + QStringLiteral("Profile/"))) {
            res.ErrMsg = QStringLiteral("Path not allowed: ") + file;
            return;
        }
        if (Allowed(file, res))
            t.LoadProfile(file);
    } else if (ext == QLatin1String(".sdl")) {
        const QString file = InDataFolder(arg, QStringLiteral("Presets/Schedule/"));
        if (!Allowed(file, res))
            return;
        // A missing file would leave the old list and mark its load events as started.
        if (!QFileInfo(file).isFile()) {
            res.ErrMsg = QStringLiteral("Event file not found: ") + file;
            return;
        }
        // Replaces the event list, so an index or event pointer obtained before this call no
        // longer belongs to the current one.
        LoadEvents(file, false);
        // Load events of the new list do not fire again at once.
        const TDateTime now = SchedulerNow();
        const TScheduleList& list = SchedulerEvents();
        for (int32_t i = 0; i < list.Count(); ++i) {
            // An event's FileName can hold a command text; just the events whose text is a load
            // command are marked, and the others keep their start state.
            if (ClassifyCommand(list[i]->FileName) == cmdLoad) {
                list[i]->StartFlag = true;
                list[i]->StartTime = now;
            }
        }
    } else if (arg.toLower().startsWith(QLatin1String("text "))) {
        if (const QString file = NotepadContentFile(ACall.C.Text); !file.isEmpty() && !Allowed(file, res))
            return;
        // The text that the handler returns is passed on as the error message.
        res.ErrMsg = t.ProcessNotepadCommand(ACall.C.Text);
    }
}

// "connect 2" enables and starts the second output, and "connect" alone starts those that are not
// running. An output with an encoder handle is already running and is left alone. The button is
// shown after the lock has been released, even when the number fits no output.
void TExecCmdInterpreter::DoConnect(const TCommand& ACmd)
{
    if (TPlayerIni* ini = PlayerIni()) {
        TBroadcastLock lock;
        ini->bEnableBroadcast = true;
        TBroadcastOutputs* outputs = ini->BOutputs;
        if (!ACmd.Arg.isEmpty()) {
            const int n = ACmd.NumberOr(-1);
            if (n >= 1 && n <= outputs->Count() && outputs->GetItem(n - 1)->hEncoder == 0) {
                // Has to come before the start, which does nothing for an output that is not
                // enabled.
                outputs->GetItem(n - 1)->bEnabled = true;
                FTarget->StartBroadcastOutput(n - 1);
            }
        } else {
            // Starting an output that is not enabled does nothing.
            for (int i = 0; i < outputs->Count(); ++i)
                if (outputs->GetItem(i)->hEncoder == 0)
                    FTarget->StartBroadcastOutput(i);
        }
    }
    FTarget->ShowBroadcastButton(true);
}

// With a number, one output is stopped and disabled while the main switch and the button stay as
// they are. Without one, the main switch goes off and every output is stopped, but bEnabled is
// kept, so a later plain "connect" finds the same outputs enabled.
void TExecCmdInterpreter::DoDisconnect(const TCommand& ACmd)
{
    TPlayerIni* ini = PlayerIni();
    if (!ACmd.Arg.isEmpty()) {
        const int n = ACmd.NumberOr(-1);
        if (!ini)
            return;
        TBroadcastLock lock;
        if (n >= 1 && n <= ini->BOutputs->Count()) {
            FTarget->StopBroadcastOutput(n - 1);
            ini->BOutputs->GetItem(n - 1)->bEnabled = false;
        }
        return;
    }
    if (ini) {
        // The lock is taken twice for short spans, so the window call and the log line between
        // them run without it.
        TBroadcastLock lock;
        ini->bEnableBroadcast = false;
    }
    FTarget->ShowBroadcastButton(false);
    LogEvent(QStringLiteral("Broadcasting turned off"), rtSystem);
    if (ini) {
        TBroadcastLock lock;
        for (int i = 0; i < ini->BOutputs->Count(); ++i)
            FTarget->StopBroadcastOutput(i);
    }
}

// Takes "on", "off" or a file for the next recording. The button is updated at the end on every
// path, also after a refused file or an empty argument.
void TExecCmdInterpreter::DoStreamArchive(const QString& AArg, TScheduleCmdRes& ARes)
{
    IExecCmdTarget& t = *FTarget;
    TPlayerIni* ini = PlayerIni();
    const QString word = AArg.trimmed().toLower();
    if (word == QLatin1String("on") || word == QLatin1String("off")) {
        const bool on = word == QLatin1String("on");
        if (ini)
            ini->StreamArchiveOn = on;
        t.StreamArchiveSwitch(on);
    } else if (!AArg.isEmpty()) {
        // "<seconds> <file>" or "<file>": a file name with a blank needs a leading length.
        const qsizetype blank = AArg.indexOf(QLatin1Char(' '));
        int seconds = -1;
        QString file = AArg;
        if (blank >= 0) {
            // The part before the first blank is removed even when it is no number: "3600
            // show.mp3" gives 3600 and "show.mp3", while "my show.mp3" gives -1 and "show.mp3".
            seconds = ToIntDef(AArg.left(blank), -1);
            file = AArg.mid(blank + 1).trimmed();
        }
        file = LocalPath(file);
        if (Allowed(file, ARes)) {
            // -1 is passed on unscaled as "no length given". The cast comes before the
            // multiplication because 3,000,000 seconds is already more milliseconds than 32 bits
            // hold. The file is set before the archive is switched on, so that recording can use
            // it.
            t.SetNextArchiveRecording(file, seconds == -1 ? -1 : int64_t(seconds) * 1000);
            if (ini)
                ini->StreamArchiveOn = true;
            t.StreamArchiveSwitch(true);
        }
    }
    t.UpdateStreamArchiveButton();
}

void TExecCmdInterpreter::DoCreateBackup(const QString& AArg, TScheduleCmdRes& ARes)
{
    // Masks are expanded and blanks cut before the empty test, so the test sees the final name.
    QString file = ExpandDateMasks(AArg, false).trimmed();
    // Without a name the backup would land in whatever the working folder is.
    if (file.isEmpty()) {
        ARes.ErrMsg = QStringLiteral("createbackup: no file name");
        return;
    }
    // From outside, a backup (which holds the settings' secrets) goes to the backup folder alone.
    const bool outside = TOutsideRequest::Active();
    const QString backups = GetDataFolder() + QStringLiteral("Backup/");
    file = outside && !HasFolderPart(file) ? backups + file : LocalPath(file);
    // Any other extension is replaced, so "day.bak" becomes "day.zip". This comes before the path
    // checks, which therefore judge the very name that is written.
    if (ExtractFileExt(file).toLower() != QLatin1String(".zip"))
        file = ChangeFileExt(file, QStringLiteral(".zip"));
    if (outside) {
        // Created first, so the folder exists when the check below resolves the path against it.
        QDir().mkpath(backups);
        if (!IsPathResolvedInFolder(file, backups)) {
            ARes.ErrMsg = QStringLiteral("Path not allowed: ") + file;
            return;
        }
    }
    if (!Allowed(file, ARes))
        return;
    FTarget->CreateSettingsBackup(file);
    // With these two storage kinds the target is also asked for a database backup beside the
    // settings, under the same name: "day.zip" is joined by "day.db".
    const TSystemIni* sys = SystemIni();
    if (sys && (sys->AdditionalInfoStorage == aiAPE || sys->AdditionalInfoStorage == aiSQLite))
        FTarget->DatabaseBackup(ChangeFileExt(file, QStringLiteral(".db")));
}

void TExecCmdInterpreter::DoGenerate(const QString& APreset, int32_t AIdx)
{
    QString preset = APreset;
    // The prefix is recognised in any case and cut from the original text, so "[PRO] Jazz" becomes
    // "Jazz" with its capital kept.
    if (const QLatin1String pro("[pro] "); preset.toLower().startsWith(pro))
        preset = preset.mid(pro.size());
    // Each part quoted as one argument: a quote in the preset cannot add arguments.
    const QString cmdLine = QuoteCmdLineArg(GetProgramFolder() + QStringLiteral("Brellwick.exe")) + QLatin1Char(' ') +
                            QuoteCmdLineArg(QStringLiteral("-preset=") + preset.trimmed()) + QLatin1Char(' ') +
                            QuoteCmdLineArg(QStringLiteral("-out=") + GetPGTempFileName()) +
                            QStringLiteral(" -player=") + QString::number(FTarget->MainWindowHandle());
    const TScheduleList& list = SchedulerEvents();
    // An index outside the list, such as the -1 of a command without an event, gives null, and the
    // job is started with no event attached. The pointer belongs to the schedule list.
    TSchedule* event = AIdx >= 0 && AIdx < list.Count() ? list[AIdx] : nullptr;
    FTarget->StartCreatePlaylistJob(cmdLine, preset, event);
}

// The argument arrives in lower case. Without a main profile no setting is stored, though "on" and
// "off" still refresh the detector and the status bar.
void TExecCmdInterpreter::DoSilenceDetector(const QString& AArg)
{
    TProfileStd* profile = MainProfile();
    if (AArg == QLatin1String("on") || AArg == QLatin1String("off")) {
        if (profile)
            profile->QOn = AArg == QLatin1String("on");
        FTarget->ApplySilenceDetectorSettings();
        FTarget->UpdateStatusBar();
    } else if (const QLatin1String timeout("timeout"); AArg.startsWith(timeout)) {
        // "timeout 5" stores 5; a missing or unreadable number stores 1.
        if (profile)
            profile->QInterval = ToIntDef(AArg.mid(ArgumentPos(timeout)), 1);
    } else if (const QLatin1String playlist("playlist"); AArg.startsWith(playlist)) {
        if (profile)
            profile->QList = AArg.mid(ArgumentPos(playlist)).toLower();
    }
}

// Starts the helper from the program folder and hands it the main window's handle as a number, so
// that it knows where to send its answer. ARemote adds one more switch and changes nothing else.
void TExecCmdInterpreter::StartAdsScheduler(bool ARemote)
{
    QString cmdLine = QuoteCmdLineArg(GetProgramFolder() + QStringLiteral("Osmerand.exe")) +
                      QStringLiteral(" -player=") + QString::number(FTarget->MainWindowHandle()) +
                      QStringLiteral(" -hidden");
    if (ARemote)
        cmdLine += QStringLiteral(" -remote");
    // It answers later with a WM_COPYDATA message; a failure to start is ignored.
    QString error;
    StartProgram(cmdLine, error);
}

void TExecCmdInterpreter::RunNowEvent(int32_t AIx)
{
    // An index outside the list is ignored, so a caller may pass one that was taken from an older
    // list.
    if (AIx < 0 || AIx >= SchedulerEvents().Count())
        return;
    StartScheduledEvent(AIx, true);
    // The event's commands may have replaced the list.
    if (SchedulerState().SkipNextRun() && AIx < SchedulerEvents().Count())
        SchedulerEvents()[AIx]->SkipNextRun = true;
}

// Ends whatever carries this DTMF code. Overlays are closed first, whether or not a track is
// current. Then the current track and the matching ones directly after it are skipped, and finally
// every matching item is deleted from the playlist.
void TExecCmdInterpreter::ProcessDTMFExit(const QString& ACode)
{
    IExecCmdTarget& t = *FTarget;
    t.CloseOverlayByDtmf(ACode);
    TPlaylist* pl = t.CurrentPlaylist();
    if (!pl || !pl->CurrentTrack())
        return;
    const auto matches = [&ACode](const TPlaylistItem* AItem) {
        return AItem->DTMFExit.compare(ACode, Qt::CaseInsensitive) == 0;
    };
    bool marked = false;
    bool started = false;
    int32_t i = pl->IndexOf(pl->CurrentTrack());
    if (matches(pl->CurrentTrack())) {
        marked = true;
        // Walks one unbroken group from the current track. With A and B matching and C not, A
        // current at 0, both are marked played and i stops at 2, so C is started. If B were the
        // last item, i would equal Count and nothing would start here.
        while (i < pl->Count() && matches((*pl)[i]))
            (*pl)[i++]->Played = true;
        if (i < pl->Count()) {
            // The new track takes over before the deletion below, so the old one is no longer
            // current when it is removed.
            pl->SetCurrentTrack((*pl)[i]);
            t.Play(NextTrackFadeOut());
            started = true;
        }
    }
    int32_t deleted = 0;
    pl->BeginUpdate();
    try {
        // Runs from the end because a deletion moves the later items down; going forward would
        // skip the item after each deleted one. Matches before the current track or outside its
        // group are removed too.
        for (int32_t k = pl->Count() - 1; k >= 0; --k) {
            if (matches((*pl)[k])) {
                pl->DelTrack(k);
                ++deleted;
            }
        }
    } catch (...) {
        // Closes the update on the way out as well, so that BeginUpdate never stays without its
        // EndUpdate.
        pl->EndUpdate();
        throw;
    }
    pl->EndUpdate();
    // The group ran to the end of the playlist: nothing was started above.
    if (deleted > 0 && marked && !started)
        t.DoNextTrack();
    // Also reached when the current track did not match and only items elsewhere in the playlist
    // were deleted.
    if (deleted > 0 || marked)
        LogEvent(QStringLiteral("Event ended by DTMF [%1]").arg(ACode), rtScheduler);
}

// Parses on the calling thread and runs on the main thread. Commands that insert tracks, and calls
// with an empty handler, return an empty result without running. The index is -1 because no event
// stands behind the text.
TScheduleCmdRes IntExecCmd(const QString& ACmd, const TExecCmdHandler& AExec)
{
    const TCommand cmd = ParseCommand(ACmd);
    if (IsTrackInsertingCommandId(cmd.Id) || !AExec)
        return TScheduleCmdRes();
    TScheduleCmdRes res;
    // The lambda fills res by reference, so the call has to last until the main thread is done;
    // only then is res complete and still alive.
    RunInMainThread([&] { res = AExec(cmd, -1); });
    return res;
}

TScheduleCmdRes IntExecCmd(const QString& ACmd)
{
    // A quick way out before any parsing or waiting. It does not replace the lookup inside the
    // lambda, which is the one that counts when the command runs.
    if (!MainWindowServices())
        return TScheduleCmdRes();
    // Looked up again on the main thread, where the main window comes and goes: the
    // window may have closed while this thread waited.
    return IntExecCmd(ACmd, [](const TCommand& ACmdRec, int32_t AIdx) {
        TMainWindowServices* services = MainWindowServices();
        return services ? services->ExecCmd(ACmdRec, AIdx) : TScheduleCmdRes();
    });
}

void CleanUpGetfileFiles()
{
    DeleteMarkedGetfileFiles();
}
