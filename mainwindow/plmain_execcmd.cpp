/*
 * Carries out text commands. ExecCmd strips the quotes, classifies the text and cuts the argument
 * off at a fixed offset behind the command word. Work on the window and the playback goes to
 * FTarget, while settings and scheduler state are changed here directly. Commands that load or
 * write a named file mostly pass it through Allowed first, and a refusal comes back in the
 * result's ErrMsg. IntExecCmd brings a command to the main thread and returns its result. The
 * methods at the end serve a target that has no main window and reach it through the service
 * interfaces.
 */
#include "mainwindow/plmain_execcmd.h"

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
#include "playout/tracklist.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"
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
    // Blanks around the number are accepted, so " 12 " gives 12; "12.5" and an empty text give the
    // default.
    bool ok = false;
    const int value = AText.trimmed().toInt(&ok);
    return ok ? value : ADefault;
}

// The extension with its dot, from the last dot of the name part; empty without one.
QString ExtractFileExt(const QString& APath)
{
    const qsizetype dot = APath.lastIndexOf(QLatin1Char('.'));
    // The dot must stand behind the last separator of either kind: "Day.1/list" has no extension.
    const qsizetype sep = std::max(APath.lastIndexOf(QLatin1Char('/')), APath.lastIndexOf(QLatin1Char('\\')));
    return dot > sep ? APath.mid(dot) : QString();
}

QString ChangeFileExt(const QString& APath, const QString& AExt)
{
    // Only a real extension is replaced, otherwise AExt is added: "a.bak" becomes "a.zip" and
    // "Day.1/list" becomes "Day.1/list.zip".
    const QString ext = ExtractFileExt(APath);
    return APath.left(APath.size() - ext.size()) + AExt;
}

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
    return HasFolderPart(AName) ? LocalPath(AName) : GetDataFolder() + AFolder + AName;
}

// Volume positions run from 0 to 999, so 100 percent, scaled to 1000, ends at 999. The 64-bit
// parameter lets callers multiply by ten without overflow before the limit is applied.
int32_t ClampVolume(int64_t APosition)
{
    return int32_t(std::clamp<int64_t>(APosition, 0, 999));
}

int32_t NextTrackFadeOut()
{
    return MainProfile() ? MainProfile()->NextTrackFadeOut : 0;
}

// An error line of the program log; straight into the log while no report window exists.
void ReportErrorLine(const QString& AText)
{
    if (ReportWindow()) {
        ReportError(AText);
        return;
    }
    QString text = AText;
    // Without its line breaks the text stays a single line of the log.
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    LogEvent(text, rtError);
}

} // namespace

QString QuoteCmdLineArg(const QString& AArg)
{
    QString out = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : AArg) {
        // Backslashes are held back until the next character decides their number. Before an
        // ordinary character they go out unchanged, so C:\x stays C:\x; before a quote, one
        // backslash becomes three.
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            // 2n+1 backslashes before a quote give n backslashes and a literal quote.
            out += QString(backslashes * 2 + 1, QLatin1Char('\\'));
            out += c;
        } else {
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

TExecCmdHandler TExecCmdInterpreter::Handler()
{
    // The handler captures this, so the interpreter must outlive every copy of it.
    return [this](const QString& ACmd, int32_t AIdx) { return ExecCmd(ACmd, AIdx); };
}

// A PathAllowed that is set replaces IsPathAllowed altogether rather than adding to it. On refusal
// the message is already in ARes, so a caller only has to leave out its action.
bool TExecCmdInterpreter::Allowed(const QString& APath, TScheduleCmdRes& ARes) const
{
    if (PathAllowed ? PathAllowed(APath, true) : IsPathAllowed(APath, true))
        return true;
    ARes.ErrMsg = QStringLiteral("Path not allowed: ") + APath;
    return false;
}

TScheduleCmdRes TExecCmdInterpreter::ExecCmd(const QString& ACmd, int32_t AIdx)
{
    QString s = ACmd;
    StripQuotes(s);
    // The lower-cased copy is for arguments whose case does not matter. File paths are cut from s,
    // because a path may depend on its case.
    const QString l = s.toLower();
    const int code = ClassifyCommand(s);
    TScheduleCmdRes res;
    IExecCmdTarget& t = *FTarget;

    switch (code) {
    case cmdStop:
        t.DoStop(msAlways, -1);
        break;
    case cmdNext: {
        // Offset 5 is the length of "next " with its blank, and the other offsets here are counted
        // the same way. With no argument, mid gives an empty text and the profile's fade applies.
        const int32_t fade = ToIntDef(s.mid(5), NextTrackFadeOut());
        LogEvent(QStringLiteral("Next track"), rtPlayback);
        t.Next(fade);
        break;
    }
    case cmdProfile: {
        QString name = s.mid(8);
        if (ExtractFileExt(name).toLower() != QLatin1String(".prf"))
            name += QStringLiteral(".prf");
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // cleanPath takes off a trailing slash, so it is put back. The prefix test below needs it,
        // or a sibling folder such as "Profile2" would pass as lying inside "Profile".
        const QString folder = QDir::cleanPath(GetDataFolder() + QStringLiteral("Profile")) + QLatin1Char('/');
        // The name is relative to the profile folder and stays inside it.
        const QString file = QDir::cleanPath(folder + name);
        // Tested after cleaning, when ".." parts are resolved: "..\x" has become "x.prf" beside
        // the folder and is refused.
        if (!file.startsWith(folder)) {
            res.ErrMsg = QStringLiteral("Path not allowed: ") + s.mid(8);
            break;
        }
        if (Allowed(file, res))
            t.LoadProfile(file);
        break;
    }
    case cmdSetVol: {
        const QString arg = s.mid(7).trimmed();
        const qsizetype blank = arg.indexOf(QLatin1Char(' '));
        // "setvol 50 2000" slides to position 500 with 2000 as the second argument, while "setvol
        // 50" sets 500 at once. A volume that is no number counts as 100.
        if (blank >= 0) {
            const int64_t vol = ToIntDef(arg.left(blank), 100);
            t.SlideMainVolume(ClampVolume(vol * 10), ToIntDef(arg.mid(blank + 1), 0));
        } else {
            t.SetMainVolume(ClampVolume(int64_t(ToIntDef(arg, 100)) * 10));
        }
        break;
    }
    case cmdPlay: {
        const int n = ToIntDef(s.mid(5), 1);
        TPlaylist* pl = t.CurrentPlaylist();
        // The command counts tracks from 1 and the playlist from 0. A number outside the list does
        // nothing and reports no error.
        if (pl && n >= 1 && n <= pl->Count()) {
            LogEvent(QStringLiteral("Play track #%1").arg(n), rtPlayback);
            t.DoStartPlayback(n - 1, NextTrackFadeOut());
        }
        break;
    }
    case cmdSetClr:
        DoSetClr(s, l, res);
        break;
    case cmdLoad:
        DoLoad(s, res);
        break;
    case cmdPowerOff:
        t.ShutdownComputer();
        break;
    case cmdReboot:
        t.RebootComputer();
        break;
    case cmdClearPlaylist:
        if (TPlaylist* pl = t.CurrentPlaylist())
            pl->ClearPlaylist();
        break;
    case cmdGetRandomPlaylist:
        // Only the path part is checked, but GetRandomPlaylist receives the whole command and
        // takes it apart itself.
        if (Allowed(LocalPath(s.mid(18)), res))
            res.StrRes = GetRandomPlaylist(s, AIdx);
        break;
    case cmdFadeOut:
        t.DoStop(msNone, ToIntDef(s.mid(8), 0));
        break;
    case cmdGenerate:
        DoGenerate(s, AIdx);
        break;
    case cmdPause:
        t.DoPause(-1);
        break;
    case cmdConnect:
        DoConnect(l.mid(8));
        break;
    case cmdDisconnect:
        DoDisconnect(l.mid(11));
        break;
    case cmdScheduler: {
        const QString arg = l.mid(10).trimmed();
        if (arg == QLatin1String("on")) {
            // "on" also ends manual mode, while "off" leaves that setting alone; other words
            // change nothing.
            SchedulerState().SetSchedulerOn(cbChecked);
            SchedulerState().SetManual(false);
        } else if (arg == QLatin1String("off")) {
            // Grayed: the timer keeps running so that a "scheduler on" event can start.
            SchedulerState().SetSchedulerOn(cbGrayed);
        }
        break;
    }
    case cmdRun:
        t.ProcessRunCommand(s);
        break;
    case cmdStreamArchive:
        DoStreamArchive(s.mid(14), res);
        break;
    case cmdMakeLibrary:
        t.StartMakeLibrary(s.mid(12));
        break;
    case cmdAdsUpdate:
        StartAdsScheduler(false);
        break;
    case cmdCreateBackup:
        DoCreateBackup(s.mid(13), res);
        break;
    case cmdDownload:
        t.StartDownloadJob(s);
        break;
    case cmdSetEncoderSource: {
        const int n = ToIntDef(s.mid(17), -1);
        TPlayerIni* ini = PlayerIni();
        // A text that is no number became -1 above, so it is refused together with numbers outside
        // 0 to 2.
        if (n < 0 || n > 2 || !ini) {
            ReportErrorLine(QStringLiteral("setencodersource: invalid parameter"));
            break;
        }
        // Stored first, because SelectBroadcastSource takes no argument and has to find the new
        // choice in the settings.
        ini->BroadcastSource = n;
        t.SelectBroadcastSource();
        // Held to the end of the case, so that it covers the count and each reconnected output.
        TBroadcastLock lock;
        for (int i = 0; i < ini->BOutputs->Count(); ++i)
            t.ConnectOutputToSource(i);
        break;
    }
    case cmdSilenceDetector:
        DoSilenceDetector(l.mid(16));
        break;
    case cmdPlayRequestedSong:
        // Widened before the multiplication: 36000 * 60000 is 2160000000, more than a 32-bit int
        // holds.
        res.StrRes = t.TakeRequestedSong(int64_t(ToIntDef(l.mid(18), 0)) * 60000);
        break;
    case cmdGetFile:
        res.StrRes = t.ProcessGetfileCommand(s);
        // An empty text is the only sign of failure that the target gives, so the message is added
        // here.
        if (res.StrRes.isEmpty())
            res.ErrMsg = QStringLiteral("getfile failed: Folder is empty");
        break;
    case cmdWeather:
        t.ProcessWeatherCommand(l);
        break;
    case cmdSeries:
        t.ProcessSeriesCommand(s);
        break;
    case cmdSend:
        t.ProcessSendCommand(l);
        break;
    case cmdSetDtmfSource: {
        const QString arg = s.mid(14);
        if (TPlayerIni* ini = PlayerIni()) {
            // The stored numbers differ from the typed ones: "1" is kept as 0 and "2" as 2. Any
            // other text is taken as the URL, with source 1.
            if (arg == QLatin1String("1")) {
                ini->DTMFSource = 0;
            } else if (arg == QLatin1String("2")) {
                ini->DTMFSource = 2;
            } else {
                ini->DTMFSource = 1;
                ini->DTMFUrl = arg;
            }
        }
        // The new source is already stored when the link is stopped, and UpdateDTMFChecker runs
        // last, after both.
        if (TSchedulerDtmfLink* dtmf = SchedulerDtmf())
            dtmf->Stop();
        UpdateDTMFChecker();
        break;
    }
    case cmdStopOverlays:
        t.StopOverlays();
        break;
    case cmdEnableGroup:
        t.SetEventGroupsEnabled(l.mid(12), true);
        break;
    case cmdDisableGroup:
        t.SetEventGroupsEnabled(l.mid(13), false);
        break;
    case cmdEnableVO:
        SetVoiceOverEnabled(true);
        break;
    case cmdDisableVO:
        SetVoiceOverEnabled(false);
        break;
    case cmdAutoIntro:
        t.ProcessAutoIntroCommand(l);
        break;
    case cmdRelayStart: {
        // Cut from s so that a text argument keeps its case. "1" and "2" become indexes 0 and 1,
        // and any other text goes along with index -1.
        const QString arg = s.mid(11);
        if (arg == QLatin1String("1"))
            t.StartRelay(0, QString());
        else if (arg == QLatin1String("2"))
            t.StartRelay(1, QString());
        else
            t.StartRelay(-1, arg);
        break;
    }
    case cmdRelayStop:
        t.StopRelay();
        break;
    case cmdEqPreset:
        t.ProcessEqPresetCommand(l);
        break;
    case cmdPlaylist:
        t.ActivatePlaylistTabByName(l.mid(9));
        break;
    case cmdResetPlayedState:
        if (TPlaylist* pl = t.CurrentPlaylist()) {
            // The flags are changed directly on the items, so the view has to be invalidated
            // afterwards.
            for (int32_t i = 0; i < pl->Count(); ++i)
                (*pl)[i]->Played = false;
            t.InvalidateCurrentPlaylistView();
        }
        break;
    case cmdAdsRemote:
        StartAdsScheduler(true);
        break;
    default:
        break;
    }
    // Set for refused and unknown commands too, so a caller must look at ErrMsg, not at Code, to
    // learn of a refusal.
    res.Code = code;
    return res;
}

// Switches one named setting on or off. The first three letters give the value, the lower-cased
// text gives the name, and AStripped is needed only where the case of the argument counts.
void TExecCmdInterpreter::DoSetClr(const QString& AStripped, const QString& ALower, TScheduleCmdRes& ARes)
{
    QString text = ALower;
    bool value = text.left(3) == QLatin1String("set");
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A trailing "on" or "off" overrides the verb: "clr shuffle on" switches shuffle on.
    if (words.size() >= 3) {
        if (words.last() == QLatin1String("on")) {
            value = true;
            text = text.trimmed();
            // Takes off " on" with its blank, so "clr shuffle on" leaves "clr shuffle" and, after
            // mid(4), "shuffle". The branch for "off" removes four characters for the same reason.
            text.chop(3);
        } else if (words.last() == QLatin1String("off")) {
            value = false;
            text = text.trimmed();
            text.chop(4);
        }
    }
    text = text.mid(4);
    IExecCmdTarget& t = *FTarget;
    if (text.startsWith(QLatin1String("com"))) {
        t.ProcessComPortCommand(text, value);
    } else if (text.startsWith(QLatin1String("shuffle"))) {
        // Shuffle and repeat_list exclude each other, as do repeat_track and break. Switching one
        // on clears its partner, but switching it off leaves the partner alone.
        t.SetModeButton(mbShuffle, value);
        if (value)
            t.SetModeButton(mbRepeatList, false);
    } else if (text.startsWith(QLatin1String("repeat_list"))) {
        // The click comes first and the explicit setting second, so the requested value has the
        // last word.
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
    } else if (text.startsWith(QLatin1String("%showname="))) {
        // Offset 14 is "set " plus "%showname=". The name comes from the unchanged text, so it
        // keeps its case and also a last word "on" that was cut from the lower-cased copy.
        SetShowName(AStripped.mid(14));
    } else if (text.startsWith(QLatin1String("manual"))) {
        SchedulerState().SetManual(value);
    } else if (text.startsWith(QLatin1String("autointro"))) {
        if (MainProfile())
            MainProfile()->AutoJinglesEnabled = value;
    } else {
        ARes.ErrMsg = QStringLiteral("Invalid command syntax.");
    }
}

// Chooses the kind of file by its name: playlist, profile or event list, each with its own folder
// for bare names. An argument that is none of these and does not start with "text " does nothing
// and sets no error.
void TExecCmdInterpreter::DoLoad(const QString& AStripped, TScheduleCmdRes& ARes)
{
    const QString arg = AStripped.mid(5);
    const QString ext = ExtractFileExt(arg).toLower();
    IExecCmdTarget& t = *FTarget;
    if (IsM3UPlaylist(arg)) {
        const QString file = InDataFolder(arg, QStringLiteral("Playlist/"));
        if (!Allowed(file, ARes))
            return;
        // Entered before loading, so a playlist that then fails to load still appears among the
        // recent ones.
        t.AddRecentPlaylist(file);
        if (!t.LoadPlaylist(file))
            ReportErrorLine(QStringLiteral("Unable to load playlist ") + file);
    } else if (ext == QLatin1String(".prf")) {
        const QString file = InDataFolder(arg, QStringLiteral("Profile/"));
        if (Allowed(file, ARes))
            t.LoadProfile(file);
    } else if (ext == QLatin1String(".sdl")) {
        const QString file = InDataFolder(arg, QStringLiteral("Presets/Schedule/"));
        if (!Allowed(file, ARes))
            return;
        // A missing file would leave the old list and mark its load events as started.
        if (!QFileInfo(file).isFile()) {
            ARes.ErrMsg = QStringLiteral("Event file not found: ") + file;
            return;
        }
        LoadEvents(file, false);
        // Load events of the new list do not fire again at once.
        const TDateTime now = SchedulerNow();
        const TScheduleList& list = SchedulerEvents();
        // The list is read after LoadEvents, so these are the new events. All load events get the
        // same time, taken once before the loop.
        for (int32_t i = 0; i < list.Count(); ++i) {
            if (ClassifyCommand(list[i]->FileName) == cmdLoad) {
                list[i]->StartFlag = true;
                list[i]->StartTime = now;
            }
        }
    } else if (arg.toLower().startsWith(QLatin1String("text "))) {
        ARes.ErrMsg = t.ProcessNotepadCommand(AStripped);
    }
}

// Allows broadcasting in general, then starts one output or all of them. "connect 2" means index
// 1. With a number out of range nothing is started, but the general switch is on and the button is
// shown all the same.
void TExecCmdInterpreter::DoConnect(const QString& AArg)
{
    if (TPlayerIni* ini = PlayerIni()) {
        TBroadcastLock lock;
        ini->bEnableBroadcast = true;
        TBroadcastOutputs* outputs = ini->BOutputs;
        if (!AArg.isEmpty()) {
            const int n = ToIntDef(AArg, -1);
            // An output whose hEncoder is already set is left alone, so repeating the command does
            // not start it twice.
            if (n >= 1 && n <= outputs->Count() && outputs->GetItem(n - 1)->hEncoder == 0) {
                // Must come before the start, since starting an output that is not enabled does
                // nothing.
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

// With a number, stops that output and clears its bEnabled, leaving the general switch and the
// button alone. Without one, it turns the general switch off and stops all outputs but keeps their
// bEnabled, so a later plain "connect" can start the same ones again.
void TExecCmdInterpreter::DoDisconnect(const QString& AArg)
{
    TPlayerIni* ini = PlayerIni();
    if (!AArg.isEmpty()) {
        const int n = ToIntDef(AArg, -1);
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
        // Each lock lasts only for its own block, so the button and the log line below are handled
        // with it released.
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

// Switches the archive on or off, or names the file of the next recording and then switches it on.
// The button is refreshed in each case, even after a refused path.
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
            // Here "3600 a.mp3" gives 3600 and "a.mp3"; without a blank the length stays -1.
            seconds = ToIntDef(AArg.left(blank), -1);
            file = AArg.mid(blank + 1).trimmed();
        }
        file = LocalPath(file);
        if (Allowed(file, ARes)) {
            // The file is set before the archive is switched on below. A length of -1 is passed on
            // as it is, and others are widened before being turned into milliseconds.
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
    // Masks are expanded first, so the tests below see the final name, and one that expands to
    // nothing is caught as empty.
    QString file = ExpandDateMasks(AArg, false).trimmed();
    // Without a name the backup would land in whatever the working folder is.
    if (file.isEmpty()) {
        ARes.ErrMsg = QStringLiteral("createbackup: no file name");
        return;
    }
    file = LocalPath(file);
    // The extension is settled before the check, so the path that is allowed is the very one that
    // is written: "Week.bak" is checked as "Week.zip".
    if (ExtractFileExt(file).toLower() != QLatin1String(".zip"))
        file = ChangeFileExt(file, QStringLiteral(".zip"));
    if (!Allowed(file, ARes))
        return;
    FTarget->CreateSettingsBackup(file);
    const TSystemIni* sys = SystemIni();
    // With these two storages the database is saved as well, beside the archive: "Week.zip" is
    // joined by "Week.db".
    if (sys && (sys->AdditionalInfoStorage == aiAPE || sys->AdditionalInfoStorage == aiSQLite))
        FTarget->DatabaseBackup(ChangeFileExt(file, QStringLiteral(".db")));
}

void TExecCmdInterpreter::DoGenerate(const QString& AStripped, int32_t AIdx)
{
    QString preset = AStripped.mid(9);
    // The optional "[pro] " mark is six characters long and must not reach the job as part of the
    // preset's name.
    if (preset.toLower().startsWith(QLatin1String("[pro] ")))
        preset = preset.mid(6);
    // Each part quoted as one argument: a quote in the preset cannot add arguments.
    const QString cmdLine = QuoteCmdLineArg(GetProgramFolder() + QStringLiteral("Brellwick.exe")) + QLatin1Char(' ') +
                            QuoteCmdLineArg(QStringLiteral("-preset=") + preset.trimmed()) + QLatin1Char(' ') +
                            QuoteCmdLineArg(QStringLiteral("-out=") + GetPGTempFileName()) +
                            QStringLiteral(" -player=") + QString::number(FTarget->MainWindowHandle());
    const TScheduleList& list = SchedulerEvents();
    // A command given outside the schedule carries index -1, so the job then gets no event.
    TSchedule* event = AIdx >= 0 && AIdx < list.Count() ? list[AIdx] : nullptr;
    FTarget->StartCreatePlaylistJob(cmdLine, preset, event);
}

// "on" and "off" take effect at once through the target. "timeout" and "playlist" only store their
// value in the profile, so "timeout 15" leaves 15 there, and a text that is no number leaves 1.
void TExecCmdInterpreter::DoSilenceDetector(const QString& AArg)
{
    TProfileStd* profile = MainProfile();
    if (AArg == QLatin1String("on") || AArg == QLatin1String("off")) {
        if (profile)
            profile->QOn = AArg == QLatin1String("on");
        FTarget->ApplySilenceDetectorSettings();
        FTarget->UpdateStatusBar();
    } else if (AArg.startsWith(QLatin1String("timeout"))) {
        if (profile)
            profile->QInterval = ToIntDef(AArg.mid(8), 1);
    } else if (AArg.startsWith(QLatin1String("playlist"))) {
        if (profile)
            profile->QList = AArg.mid(9).toLower();
    }
}

// Builds the command line for the helper program, with the main window's handle so that it knows
// where to answer. Only the program path is quoted, as it may contain blanks and the other parts
// do not.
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

// Starts an event by hand. The index is tested before the start and again after it, because the
// event itself may change the list.
void TExecCmdInterpreter::RunNowEvent(int32_t AIx)
{
    if (AIx < 0 || AIx >= SchedulerEvents().Count())
        return;
    StartScheduledEvent(AIx, true);
    // The event's commands may have replaced the list.
    if (SchedulerState().SkipNextRun() && AIx < SchedulerEvents().Count())
        SchedulerEvents()[AIx]->SkipNextRun = true;
}

// Ends an event by its tone code. If the current track carries the code, the run of matching items
// from there on is marked as played and the first item behind it starts. Then the matching items
// are deleted from the whole playlist, wherever they stand. The new track has to be current before
// the deletion, which would otherwise remove the current one.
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
        // With items A B B C and the first B current, i goes from 1 to 3 and C is started; the
        // deletion then removes indexes 2 and 1.
        while (i < pl->Count() && matches((*pl)[i]))
            (*pl)[i++]->Played = true;
        if (i < pl->Count()) {
            pl->SetCurrentTrack((*pl)[i]);
            t.Play(NextTrackFadeOut());
            started = true;
        }
    }
    int32_t deleted = 0;
    // The update is closed on both ways out, by the handler when a deletion throws and by the call
    // behind it otherwise, so each begin has one end.
    pl->BeginUpdate();
    try {
        // Runs from the end, so that a deletion does not shift the indexes still to be visited.
        for (int32_t k = pl->Count() - 1; k >= 0; --k) {
            if (matches((*pl)[k])) {
                pl->DelTrack(k);
                ++deleted;
            }
        }
    } catch (...) {
        pl->EndUpdate();
        throw;
    }
    pl->EndUpdate();
    // The group ran to the end of the playlist: nothing was started above.
    if (deleted > 0 && marked && !started)
        t.DoNextTrack();
    if (deleted > 0 || marked)
        LogEvent(QStringLiteral("Event ended by DTMF [%1]").arg(ACode), rtScheduler);
}

TScheduleCmdRes IntExecCmd(const QString& ACmd, const TExecCmdHandler& AExec)
{
    // Commands that insert tracks are not run this way: like an empty handler, they give back a
    // default result.
    if (IsTrackInsertingCommand(ACmd) || !AExec)
        return TScheduleCmdRes();
    TScheduleCmdRes res;
    // The lambda writes into the local res by reference, so this relies on RunInMainThread
    // returning only after it has run. The index -1 says that no event stands behind the command.
    RunInMainThread([&] { res = AExec(ACmd, -1); });
    return res;
}

TScheduleCmdRes IntExecCmd(const QString& ACmd)
{
    if (!MainWindowServices())
        return TScheduleCmdRes();
    // Looked up again on the main thread, where the main window comes and goes: the
    // window may have closed while this thread waited.
    return IntExecCmd(ACmd, [](const QString& ACmdText, int32_t AIdx) {
        TMainWindowServices* services = MainWindowServices();
        return services ? services->ExecCmd(ACmdText, AIdx) : TScheduleCmdRes();
    });
}

void CleanUpGetfileFiles()
{
    DeleteMarkedGetfileFiles();
}

// --- The target without the main window -------------------------------------------------

HWND TExecCmdServicesTarget::MainWindowHandle()
{
    // Without a main window the handle is 0; the methods below likewise do nothing when their
    // service is absent.
    TMainWindowServices* services = MainWindowServices();
    return services ? services->MainWindowHandle() : 0;
}

void TExecCmdServicesTarget::ApplySilenceDetectorSettings()
{
    if (TMainWindowServices* services = MainWindowServices())
        services->ApplySilenceDetectorSettings();
}

void TExecCmdServicesTarget::StartBroadcastOutput(int32_t AIndex)
{
    if (TBroadcastServices* services = BroadcastServices())
        services->StartBroadcastOutput(AIndex);
}

void TExecCmdServicesTarget::ProcessSeriesCommand(const QString& ACmd)
{
    TrackListSeriesCommand(ACmd);
}

// The leading :: in this method and the next two picks the free function of the same name; without
// it each would call itself endlessly.
void TExecCmdServicesTarget::ProcessAutoIntroCommand(const QString& ACmd)
{
    ::ProcessAutoIntroCommand(ACmd);
}

void TExecCmdServicesTarget::ShutdownComputer()
{
    ::ShutdownComputer();
}

void TExecCmdServicesTarget::RebootComputer()
{
    ::RebootComputer();
}
