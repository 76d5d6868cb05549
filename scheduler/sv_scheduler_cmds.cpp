/*
 * Carries out scheduler commands that reach devices, files, programs, notepad tabs, the equaliser
 * and the weather fetch. The handlers cut their arguments out of the command text, check them and
 * then act, and failures come back as a returned text or go to the log. send and run hand copied
 * values to a detached thread, whose only way back is a text queued to the main thread. Open
 * ports, the bound notepad loader and the tick of the last weather fetch outlive a single call.
 * The path helpers for getfile, run and load text use the same splitting as their handlers, so a
 * path checked beforehand is the path acted on.
 */
#include "scheduler/sv_scheduler_cmds.h"

#include "audio/frm_dspeditors.h"
#include "audio/sv_dsppresets.h"
#include "audio/sv_intdsp.h"
#include "foundation/ansi_codepage.h"
#include "foundation/com_collections.h"
#include "foundation/com_dspitems.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/file_utils.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/random.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "platform/sys/sys_cmdline.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_getfile.h"
#include "scheduler/sv_scheduler_links.h"
#include "scheduler/sv_scheduler_tick.h"
#include "scheduler/sv_weather.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

QString GDeviceFolder = QStringLiteral("/dev");
std::map<QString, int> GPorts; // port name -> open descriptor, for the rest of the run
TNotepadLoadProc GNotepadLoader;
std::function<int64_t()> GWeatherTick;
int64_t GLastWeatherStart = 0; // 0: no fetch started yet

int64_t WeatherTick()
{
    return GWeatherTick ? GWeatherTick() : TickCount64();
}

// From a short worker thread: queued to the main thread's log, never waited for.
void ReportFromWorker(const QString& AText)
{
    // The lambda carries its own copy of the text, so the worker may have ended by the time the
    // main thread runs it.
    QueueToMainThread([AText] { SchedulerReportError(AText); });
}

bool IsPrinterName(const QString& AName)
{
    // Anchored at both ends: "lp0" and "usb/lp12" match, "lp" and "usb/usb/lp0" do not.
    static const QRegularExpression re(QStringLiteral("^(usb/)?lp[0-9]+$"));
    return re.match(AName).hasMatch();
}

// Words split at blanks; double quotes group a word (and are dropped).
QStringList QuotedWords(const QString& AText)
{
    // For example, getfile "/music/late night" /delete gives three words: getfile, /music/late
    // night and /delete. A run of several blanks adds no empty words.
    QStringList words;
    QString word;
    bool quoted = false, any = false;
    for (const QChar c : AText) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            // Remembers that a quote was seen, so a quoted empty string still counts as a word
            // although no character was collected.
            any = true;
        } else if (c == QLatin1Char(' ') && !quoted) {
            if (any || !word.isEmpty())
                words << word;
            word.clear();
            any = false;
        } else {
            word += c;
        }
    }
    // The last word has no blank after it to end it. An unclosed quote simply runs to the end of
    // the text.
    if (any || !word.isEmpty())
        words << word;
    return words;
}

// Splits the command into zone, tab and content. "load text Z2 News;hello" leaves "Z2 News;hello"
// after the verb, then zone 2, tab "News" and content "hello". Callers must test AError, because
// an empty return value may also be a valid empty content.
QString NotepadContent(const QString& ACmd, int& AZone, QString& ATab, QString& AError)
{
    // Ten characters are the length of "load text " with its blank.
    QString rest = ACmd.mid(10);
    AZone = 0;
    if (rest.isEmpty()) {
        AError = QStringLiteral("Invalid command syntax");
        return QString();
    }
    if (rest.at(0).toUpper() == QLatin1Char('Z')) {
        rest.remove(0, 1);
        // Zone 0 means that none was named; the tab is then looked for in both zones.
        AZone = !rest.isEmpty() && rest.at(0).isDigit() ? rest.at(0).digitValue() : 0;
        // Drops the zone digit and the blank behind it.
        rest.remove(0, 2);
    }
    // The first semicolon separates, so the content may hold further ones but a tab caption
    // cannot.
    const qsizetype semi = rest.indexOf(QLatin1Char(';'));
    if (semi < 0) {
        AError = QStringLiteral("Invalid command syntax");
        return QString();
    }
    ATab = rest.left(semi);
    return rest.mid(semi + 1).trimmed();
}

} // namespace

void SetDeviceFolder(const QString& AFolder)
{
    GDeviceFolder = AFolder.isEmpty() ? QStringLiteral("/dev") : AFolder;
}

QString DevicePathForName(const QString& AName)
{
    // One to three digits without a leading zero, so subtracting 1 cannot go below 0: com1 gives
    // ttyS0 and com12 gives ttyS11. com0 does not match and is handled as an ordinary name.
    static const QRegularExpression com(QStringLiteral("^com([1-9][0-9]{0,2})$"), QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = com.match(AName); m.hasMatch())
        return GDeviceFolder + QStringLiteral("/ttyS") + QString::number(m.captured(1).toInt() - 1);
    // The name is appended to the device folder, so ".." must not be able to lead out of it.
    if (AName.isEmpty() || AName.contains(QLatin1String("..")) || AName.contains(QLatin1Char('\\')))
        return QString();
    // A slash would reach into a subfolder; the usb/lpN printer names are the one form let
    // through.
    if (AName.contains(QLatin1Char('/')) && !IsPrinterName(AName))
        return QString();
    return GDeviceFolder + QLatin1Char('/') + AName;
}

void CloseComPorts()
{
    for (const auto& [name, fd] : GPorts)
        ::close(fd);
    // Without this the next port command would find a closed descriptor in the map and use it
    // instead of opening the port again.
    GPorts.clear();
}

// --- COM lines ---------------------------------------------------------------------------------

void ProcessComPortCommand(const QString& ACmd, bool AOn)
{
    const QString text = ACmd.trimmed();
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    const QString port = blank < 0 ? text : text.left(blank);
    const QString line = blank < 0 ? QString() : text.mid(blank + 1).trimmed();
    // The key is the port name as given, so a port is opened by the first command that names it
    // and later commands reuse the descriptor.
    auto it = GPorts.find(port);
    if (it == GPorts.end()) {
        const QString path = DevicePathForName(port);
        // Stands for a refused name: no system call runs then, so errno would say nothing about
        // it.
        int err = EINVAL;
        int fd = -1;
        if (!path.isEmpty()) {
            // This runs on the main thread, so O_NONBLOCK keeps the open from waiting for a
            // carrier. O_NOCTTY stops the port from becoming the controlling terminal, and
            // O_CLOEXEC keeps started programs from inheriting the descriptor.
            fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            // Copied at once, since the calls below can overwrite errno.
            err = errno;
            // Only a terminal has the lines; anything else is never used as a port.
            if (fd >= 0 && !::isatty(fd)) {
                ::close(fd);
                fd = -1;
                err = ENOTTY;
            } else if (fd >= 0 && ::ioctl(fd, TIOCEXCL) != 0) {
                // A port that cannot be claimed exclusively is closed again and reported rather
                // than used. The error is taken before close can change it.
                err = errno;
                ::close(fd);
                fd = -1;
            }
        }
        if (fd < 0) {
            LogEvent(QStringLiteral("Cannot open port \"%1\". Error: %2").arg(port).arg(err), rtError);
            return;
        }
        // Kept open on purpose: with the usual hang-up-on-close setting, closing a terminal drops
        // DTR and would undo the command.
        it = GPorts.emplace(port, fd).first;
    }
    // These defaults make an unknown line name end in the error report below with EINVAL, without
    // touching the port.
    int rc = -1;
    int err = EINVAL;
    const int fd = it->second;
    if (line == QLatin1String("dtr")) {
        // TIOCMBIS and TIOCMBIC change just the bits passed, so the other modem lines, such as
        // RTS, keep their state.
        const int bits = TIOCM_DTR;
        rc = ::ioctl(fd, AOn ? TIOCMBIS : TIOCMBIC, &bits);
        err = errno;
    } else if (line == QLatin1String("txd")) {
        // The break condition lasts until TIOCCBRK ends it, which is how the transmit line is held
        // in one state between two commands.
        rc = ::ioctl(fd, AOn ? TIOCSBRK : TIOCCBRK);
        err = errno;
    }
    if (rc != 0)
        LogEvent(QStringLiteral("Cannot write to port \"%1\". Error: %2").arg(port).arg(err), rtError);
}

// --- send --------------------------------------------------------------------------------------

void ProcessSendCommand(const QString& ACmd)
{
    const QString rest = CommandArgument(ACmd, cmdSend);
    const qsizetype blank = rest.indexOf(QLatin1Char(' '));
    // Without a blank there is a device at most and no text to send.
    if (blank < 0) {
        SchedulerReportError(QStringLiteral("send: Invalid command syntax"));
        return;
    }
    const QString name = rest.left(blank);
    // Only the first blank separates, so further blanks at the start of the text are sent as they
    // are.
    const QByteArray data = AnsiEncode(rest.mid(blank + 1)) + "\r\n";
    // Resolved before the thread starts, so the worker does not read the shared device folder
    // setting.
    const QString path = DevicePathForName(name.toLower().startsWith(QLatin1String("com")) ? name.toLower() : name);
    // Not joined: a device write may block; the thread holds only values.
    std::thread([path, name, data] {
        auto fail = [&](const QString& AWhy) { ReportFromWorker(QStringLiteral("send command error: ") + AWhy); };
        if (path.isEmpty())
            return fail(QStringLiteral("device name not allowed: ") + name);
        const QByteArray file = QFile::encodeName(path);
        // The type is checked before opening, because opening a device can already have an effect.
        // stat follows links, so the type of the link's target counts.
        struct stat st;
        if (::stat(file.constData(), &st) != 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        // Terminals and printers only: never a disk, memory or any other device or file.
        if (!S_ISCHR(st.st_mode))
            return fail(QStringLiteral("not a terminal or printer device: ") + name);
        // Opened without waiting for a carrier; the writes then block as usual.
        const int fd = ::open(file.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // A printer is no tty and is recognised by its name instead, rebuilt from the path:
        // "/dev/usb/lp0" has a folder ending in "/usb" and becomes "usb/lp0", while "/dev/lp0"
        // becomes "lp0".
        if (!::isatty(fd) && !IsPrinterName(QFileInfo(path).path().endsWith(QLatin1String("/usb"))
                                                 ? QStringLiteral("usb/") + QFileInfo(path).fileName()
                                                 : QFileInfo(path).fileName())) {
            ::close(fd);
            return fail(QStringLiteral("not a terminal or printer device: ") + name);
        }
        qsizetype done = 0;
        // write may accept only part of the data. Of 10 bytes with 6 taken, the next round starts
        // at offset 6 with 4 left.
        while (done < data.size()) {
            const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
            // Interrupted by a signal before anything was written, so the same piece is tried
            // again.
            if (n < 0 && errno == EINTR)
                continue;
            // Zero counts as a failure too; otherwise the loop could spin without progress.
            if (n <= 0) {
                fail(QString::fromLocal8Bit(std::strerror(errno)));
                break;
            }
            done += n;
        }
        ::close(fd);
    }).detach();
}

// --- getfile -----------------------------------------------------------------------------------

QString GetfileFolder(const QString& ACmd)
{
    // Must split exactly as ProcessGetfileCommand does, or the path check would see a different
    // folder from the one that is listed.
    const QStringList words = QuotedWords(ACmd);
    return words.size() >= 2 ? words[1] : QString();
}

QString ProcessGetfileCommand(const QString& ACmd)
{
    // Comes before the listing, so files already used and now deleted cannot be candidates again.
    DeleteMarkedGetfileFiles();
    const QStringList words = QuotedWords(ACmd);
    if (words.size() < 3)
        return QString();
    QString folder = words[1];
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    auto has = [&](const char* AOption) {
        for (const QString& w : words)
            if (w.compare(QLatin1String(AOption), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    // /random needs no flag of its own: with neither /newest nor /oldest the pick is random.
    const bool del = has("/delete"), newest = has("/newest"), oldest = has("/oldest");
    struct TF
    {
        QString FN;
        QDateTime TS;
    };
    QList<TF> candidates;
    for (const QFileInfo& entry : ListFolderEntries(folder)) {
        // A link is judged by its target. A dangling link has no canonical path; its absolute path
        // then fails the exists test below and the entry is skipped.
        const QFileInfo target(entry.canonicalFilePath().isEmpty() ? entry.absoluteFilePath()
                                                                   : entry.canonicalFilePath());
        if (target.isDir() || !target.exists())
            continue;
        // The entry's own name in the given folder is kept, not the link's target, so a later
        // deletion acts on the link.
        const QString fn = folder + entry.fileName();
        if (!IsPlayableFile(QLatin1Char('.') + entry.suffix()) && !IsM3UPlaylist(fn))
            continue;
        // A used file that could not be deleted is still on the list and must not be chosen for
        // deletion twice.
        if (del && GetfileFileUsed(fn))
            continue;
        // The birth time where the file system keeps one, else the last change.
        const QDateTime born = target.birthTime();
        candidates.append({fn, born.isValid() ? born : target.lastModified()});
    }
    if (candidates.isEmpty())
        return QString();
    // Index 0 is the starting point for the comparison; there is at least one candidate here.
    qsizetype pick = 0;
    if (!newest && !oldest) {
        pick = Random(int(candidates.size()));
    } else {
        // The comparisons are strict, so the earlier entry wins a tie: with times 10:00, 12:00 and
        // 12:00, /newest picks index 1.
        for (qsizetype i = 1; i < candidates.size(); ++i) {
            if (newest && candidates[i].TS > candidates[pick].TS)
                pick = i;
            else if (oldest && candidates[i].TS < candidates[pick].TS)
                pick = i;
        }
    }
    const QString file = candidates[pick].FN;
    // Only registers the file. It is deleted by a later getfile, once MarkGetfileFileUsed has been
    // called for it.
    if (del)
        AddGetfileChosen(file);
    return file;
}

// --- load text ---------------------------------------------------------------------------------

void SetNotepadLoader(TNotepadLoadProc AProc)
{
    GNotepadLoader = std::move(AProc);
}

QString NotepadContentFile(const QString& ACmd)
{
    int zone;
    QString tab, error;
    // Uses the parser that ProcessNotepadCommand uses, so both see the same content.
    const QString content = NotepadContent(ACmd, zone, tab, error);
    if (!error.isEmpty() || content.isEmpty())
        return QString();
    // A content naming an existing file is loaded from it; the path check sees that file.
    const QString path = ResolveDataPath(content);
    // A folder does not count as a file, so content that happens to name one yields an empty path.
    return QFileInfo(path).isFile() ? path : QString();
}

QString ProcessNotepadCommand(const QString& ACmd)
{
    int zone;
    QString tab, error;
    const QString content = NotepadContent(ACmd, zone, tab, error);
    if (!error.isEmpty())
        return error;
    TProfileStd* profile = MainProfile();
    auto find = [&](TPlaylistTabs* ATabs) -> TPlaylistTab* {
        // A missing tab list ends the loop at once and counts as not found. Captions are compared
        // without case, and only tabs of type 7 are considered.
        for (int i = 0; ATabs && i < ATabs->Count(); ++i) {
            TPlaylistTab* t = ATabs->GetItem(i);
            if (t->TabType == 7 && t->Caption.compare(tab, Qt::CaseInsensitive) == 0)
                return t;
        }
        return nullptr;
    };
    TPlaylistTab* found = nullptr;
    int foundZone = 0;
    // Zone 2 is searched first, so when no zone is given and both hold a tab of that caption, the
    // one in zone 2 wins. A digit other than 0, 2 or 3 matches neither search and ends in the
    // error text.
    if (profile && (zone == 0 || zone == 2) && (found = find(profile->Zone2Tabs)))
        foundZone = 2;
    if (profile && !found && (zone == 0 || zone == 3) && (found = find(profile->Zone3Tabs)))
        foundZone = 3;
    if (!found)
        return QStringLiteral("Specified notepad tab does not exist.");
    if (GNotepadLoader)
        GNotepadLoader(foundZone, found, content);
    return QString();
}

// --- run ---------------------------------------------------------------------------------------

QString RunProgramPath(const QString& ACmd)
{
    const QStringList args = SplitCommandLine(CommandArgument(ACmd, cmdRun).trimmed());
    // Only the program is wanted here, not its arguments.
    return args.isEmpty() ? QString() : args.first();
}

void ProcessRunCommand(const QString& ACmd)
{
    const QString cmdLine = CommandArgument(ACmd, cmdRun);
    // Not joined: it holds only the command line.
    std::thread([cmdLine] {
        // Filled by StartProgram; text in it is what counts as a failure.
        QString error;
        StartProgram(cmdLine, error);
        if (!error.isEmpty())
            ReportFromWorker(QStringLiteral("run command error: %1 (%2)").arg(error, cmdLine));
    }).detach();
}

// --- event groups ------------------------------------------------------------------------------

void SetEventGroupsEnabled(const QString& ANames, bool AEnabled)
{
    QStringList names = ANames.split(QLatin1Char(','));
    // Blanks around the commas do not matter: "News, Night" gives "News" and "Night".
    for (QString& n : names)
        n = n.trimmed();
    const TScheduleList& list = SchedulerEvents();
    for (int32_t i = 0; i < list.Count(); ++i)
        for (const QString& n : names)
            if (list[i]->GroupName.compare(n, Qt::CaseInsensitive) == 0)
                list[i]->EnabledEvent = AEnabled;
    // Called once after all events have been switched, not for each one.
    ScheduleEventsChanged(false);
}

// --- eqpreset ----------------------------------------------------------------------------------

void ProcessEqPresetCommand(const QString& ACmd)
{
    const QString name = CommandArgument(ACmd, cmdEqPreset).trimmed();
    // Without player settings the chain stays null, the loop does not run and the command ends
    // silently, as it does when the chain has no equaliser.
    TDSPItemsC* chain = PlayerIni() ? PlayerIni()->DSPList : nullptr;
    TDSPItemC* eq = nullptr;
    for (int i = 0; chain && i < chain->Count() && !eq; ++i)
        if (chain->GetItem(i)->T == dspIntegrated && chain->GetItem(i)->IntDSPKind == dspEqualizer)
            eq = chain->GetItem(i);
    if (!eq)
        return;
    // The file system tells case apart: an exact name first, then one that differs only in case.
    QString file;
    // The name becomes part of a file path, so separators and ".." are refused. The file then
    // stays empty and the preset is reported as not found.
    if (!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String(".."))) {
        const QDir dir(GetDataFolder() + QStringLiteral("Presets/Equalizer"));
        const QString wanted = name + QStringLiteral(".eqp");
        if (QFileInfo(dir.filePath(wanted)).isFile()) {
            file = name;
        } else {
            // Sorted by name, so the same entry is taken each time when several differ only in
            // case.
            for (const QString& entry : dir.entryList({QStringLiteral("*")}, QDir::Files, QDir::Name))
                if (entry.compare(wanted, Qt::CaseInsensitive) == 0) {
                    // Cuts off the four characters of ".eqp": asked for "rock", an entry
                    // "Rock.eqp" gives "Rock".
                    file = entry.left(entry.size() - 4);
                    break;
                }
        }
    }
    TEqPresetGains gains{};
    if (file.isEmpty() || !LoadEqualizerPreset(file, gains)) {
        SchedulerReportError(QStringLiteral("Equalizer preset \"%1\" not found.").arg(name));
        return;
    }
    // An unset band count (0) counts as the setting's default of 10.
    const int setting = SystemIni() ? SystemIni()->BandsNum : 0;
    // A setting of 0 gives 10 bands, 8 gives 8 and 31 is limited to 12.
    const int bands = setting > 0 ? std::min(setting, 12) : 10;
    QStringList params;
    for (int b = 0; b < bands; ++b)
        params << QString::number(gains[size_t(b)]);
    eq->Params = params;
    // Keeps the name as the command gave it, which may differ in case from the file found. Both
    // fields are set before the dialog and the DSP are told to update.
    eq->PresetName = name;
    UpdateEqualizerDialog(eq);
    // An equaliser without a DSP object just keeps the new values in its item.
    if (eq->IntDsp)
        eq->IntDsp->UpdateDSP();
}

// --- weather -----------------------------------------------------------------------------------

void SetWeatherCommandTick(std::function<int64_t()> ATick)
{
    GWeatherTick = std::move(ATick);
}

void ResetWeatherRateLimit()
{
    GLastWeatherStart = 0;
}

void ProcessWeatherCommand(const QString& ACmd)
{
    const TPlayerIni* ini = PlayerIni();
    // Without settings the source is -1, which matches neither own-key case, so the rate limit
    // applies.
    const int source = ini ? ini->WeatherDataSource : -1;
    // Source 1 is exempt from the limit in any case, source 0 only with a key that is not blank.
    // The settings pointer is read only when the source is 0, which rules out null.
    const bool ownKey = source == 1 || (source == 0 && !ini->OpenWeatherMapApiKey.trimmed().isEmpty());
    // Ticks are milliseconds and 1800000 of them are 30 minutes. After a start at 1000000, a
    // command at 2700000 is skipped and one at 2800000 runs, since the difference is then no
    // longer below the limit.
    const int64_t now = WeatherTick();
    // Only a fetch that started limits the next one; the program's start does not.
    if (!ownKey && GLastWeatherStart != 0 && now - GLastWeatherStart < 1800000) {
        LogEvent(QStringLiteral("Weather command skipped: rate limitation."), rtSystem);
        return;
    }
    // Set before the thread starts, so a second command is limited while the first fetch is still
    // running. A tick of 0 is stored as 1 because 0 means that none has started.
    GLastWeatherStart = now == 0 ? 1 : now;
    auto* thread = new TWeatherThread(ACmd, [] {
        SchedulerReportError(QStringLiteral("Weather update failed."));
        // A failed fetch gives the allowance back, so the next command need not wait 30 minutes.
        GLastWeatherStart = 0;
    });
    thread->Start();
}
