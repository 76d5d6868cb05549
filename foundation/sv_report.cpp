/*
 * Keeps the program's log as a list of entries, shows those the filter passes through a table
 * model, and appends logged lines to the day's report file. A worker thread's line goes through
 * ReportPlayback, which queues a window message that HandleLogLineMessage turns into a LogEvent
 * call on the main thread. TMainLog::Log then updates the list and view first, the file next and
 * sends the notification last. FRows holds indexes into FList, so removing entries from the front
 * of FList calls for RebuildListView. Load reads reports back through SplitReportLine, the reverse
 * of FormatReportLine. The start-up log is separate and has its own lock.
 */
#include "foundation/sv_report.h"

#include "foundation/sv_trackxml.h"
#include "foundation/sv_utils.h"

#include "foundation/basetype.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/qv_logger.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_services.h"
#include "platform/sys/sys_thread.h"
#include "platform/wnd/wnd.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QStringDecoder>

#include <atomic>
#include <cmath>
#include <mutex>

namespace {

// Owned here: CreateMainLog sets it and FreeMainLog deletes it. It has no lock, so it belongs to
// the main thread.
TMainLog* GMainLog = nullptr;
// Atomic because worker threads read it in ReportPlayback while the main thread may set it.
std::atomic<HWND> GReportWindow{0};

bool MakeReportOn()
{
    const TPlayerIni* ini = PlayerIni();
    return ini ? ini->MakeReport : true;
}

// Every character below a blank becomes a blank.
QString BlankControls(QString text)
{
    for (QChar& c : text)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    return text;
}

// Blanks call for quotes because SplitReportLine ends an unquoted field at one: a bare "Disk full"
// would come back as two fields.
bool NeedsQuotes(const QString& field)
{
    for (QChar c : field)
        if (c == QLatin1Char('"') || c == QLatin1Char(';') || (c.unicode() >= 1 && c.unicode() <= 0x20))
            return true;
    return false;
}

// U+0000 is left out on purpose: SplitReportLine takes it as the end of the line, not as a
// separator.
bool IsBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 0x20;
}

} // namespace

QString ReportTypeText(TReportType AType)
{
    switch (AType) {
    case rtSystem:
        return QStringLiteral("system");
    case rtBroadcast:
        return QStringLiteral("broadcast");
    case rtError:
        return QStringLiteral("error");
    case rtScheduler:
        return QStringLiteral("scheduler");
    case rtPlayback:
        return QStringLiteral("playback");
    default:
        return QString();
    }
}

QString FormatReportLine(const QStringList& AFields)
{
    QStringList out;
    out.reserve(AFields.size());
    for (const QString& f : AFields) {
        if (NeedsQuotes(f)) {
            QString q = f;
            // Doubling comes before the outer quotes are added, so those stay single: say "hi"
            // becomes "say ""hi""".
            q.replace(QLatin1Char('"'), QLatin1String("\"\""));
            out << QLatin1Char('"') + q + QLatin1Char('"');
        } else {
            // An empty field is written as nothing between its separators. An entry without kind
            // and file name gives 12:00;;Start; and still splits into four fields.
            out << f;
        }
    }
    return out.join(QLatin1Char(';'));
}

QStringList SplitReportLine(const QString& ALine)
{
    QStringList fields;
    const qsizetype n = ALine.size();
    qsizetype p = 0;
    auto skipBlanks = [&] {
        while (p < n && IsBlank(ALine.at(p)))
            ++p;
    };
    skipBlanks();
    // Each pass takes one field and at most one ";" after it. At a ";" the field is empty, so two
    // in a row yield an empty field between them.
    while (p < n && ALine.at(p) != QChar(0)) {
        QString field;
        if (ALine.at(p) == QLatin1Char('"')) {
            ++p;
            while (p < n) {
                if (ALine.at(p) == QLatin1Char('"')) {
                    // A doubled quote stands for one quote inside the field; a single one closes
                    // it. Without a closing quote the field runs to the end of the line.
                    if (p + 1 < n && ALine.at(p + 1) == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                field += ALine.at(p++);
            }
        } else {
            const qsizetype start = p;
            while (p < n && !IsBlank(ALine.at(p)) && ALine.at(p) != QLatin1Char(';') && ALine.at(p) != QChar(0))
                ++p;
            field = ALine.mid(start, p - start);
        }
        fields << field;
        // Blanks around a ";" are dropped, so "a ; b" gives the two fields a and b, just as "a b"
        // does.
        skipBlanks();
        if (p < n && ALine.at(p) == QLatin1Char(';')) {
            if (p + 1 >= n)
                fields << QString(); // a trailing ";" ends with an empty field
            ++p;
            skipBlanks();
        }
    }
    return fields;
}

QString ReportTrackElement(const TPlaylistEntry& ATrack)
{
    TRemoteServices* services = RemoteServices();
    QString x = services ? services->FormatTrackXml(ATrack, false) : FormatTrackXml(ATrack, false);
    const QString head = QStringLiteral("<TRACK ");
    if (!x.startsWith(head))
        x = head + x; // never expected; keeps the inserted attributes inside an element
    TBroadcastServices* broadcast = BroadcastServices();
    const int listeners = broadcast ? broadcast->GetTotalListeners() : 0;
    // The three inserts go to the same place, right after the tag name, so the last one made
    // stands first: SKIPREPORT, LISTENERS, IDENT.
    x.insert(head.size(), QStringLiteral("IDENT=\"%1\" ").arg(XmlEscape(ATrack.Identifier)));
    x.insert(head.size(), QStringLiteral("LISTENERS=\"%1\" ").arg(listeners));
    x.insert(
        head.size(),
        QStringLiteral("SKIPREPORT=\"%1\" ").arg(ATrack.SkipReport ? QLatin1String("True") : QLatin1String("False")));
    // A line break inside an attribute would split the report entry over two lines, and
    // ReadReportFile takes one line per entry.
    return BlankControls(x);
}

// --- TMainLog -----------------------------------------------------------------

TMainLog::TMainLog(QAbstractItemView* ALV, QObject* AParent) : QAbstractTableModel(AParent)
{
    SetLV(ALV);
}

TMainLog::~TMainLog()
{
    // The view may have been given another model since; it is detached only while it still shows
    // this one.
    if (QAbstractItemView* view = View(); view && view->model() == this)
        view->setModel(nullptr);
    // The file logger's writer finishes its last lines in the background.
    FLogger.reset();
}

// FLV keeps the typed pointer but is not cleared when the view dies. The QPointer beside it is, so
// FLV must be reached through here.
QAbstractItemView* TMainLog::View() const
{
    return FLVGuard ? FLV : nullptr;
}

void TMainLog::SetLV(QAbstractItemView* ALV)
{
    if (QAbstractItemView* old = View(); old && old != ALV && old->model() == this)
        old->setModel(nullptr);
    FLV = ALV;
    FLVGuard = ALV;
    if (ALV)
        ALV->setModel(this);
}

QString TMainLog::ReportFileName(TDateTime ADay)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(ADay, y, m, d);
    // ReadReportFile parses the day back out of this name as yyyy-MM-dd, so both patterns must
    // change together. Month 3 is written as 03.
    return GetReportFolder() + QString::asprintf("/%.2d-%.2d-%.2d.csv", y, m, d);
}

QString TMainLog::ReportLoggerFileName() const
{
    return FLogger ? FLogger->FileName() : QString();
}

bool TMainLog::WaitReportWritten(int ATimeoutMs)
{
    return !FLogger || FLogger->WaitIdle(ATimeoutMs);
}

QString TMainLog::FormatEntryTime(TDateTime ANow)
{
    const QTime time = DateTimeToQt(ANow).time();
    return time.toString(DisplayTimeFormat());
}

// Compares the text of the kind, not a TReportType, because entries read back from a report file
// carry only the text.
bool TMainLog::Passes(const TMainLogEntry& AEntry) const
{
    switch (FFilter) {
    case rfErrors:
        return AEntry.Kind == QLatin1String("error");
    case rfScheduler:
        return AEntry.Kind == QLatin1String("scheduler");
    default:
        return true;
    }
}

// An entry the filter hides stays in FList without a row; RebuildListView brings it up once the
// filter lets it pass. FRows may change only between the begin and end calls, as the model's views
// rely on them.
void TMainLog::AppendRow(int AListIndex)
{
    if (!Passes(FList.at(AListIndex)))
        return;
    const int row = int(FRows.size());
    beginInsertRows(QModelIndex(), row, row);
    FRows.append(AListIndex);
    endInsertRows();
}

bool TMainLog::ViewAtEnd() const
{
    const QAbstractItemView* view = View();
    if (!view)
        return false;
    const QScrollBar* bar = view->verticalScrollBar();
    // Also true when the rows all fit, since value and maximum are then equal.
    return bar->value() >= bar->maximum();
}

int TMainLog::ScrollOffset() const
{
    const QAbstractItemView* view = View();
    return view ? view->verticalScrollBar()->value() : 0;
}

void TMainLog::RestoreScrollOffset(int AOffset)
{
    if (QAbstractItemView* view = View())
        view->verticalScrollBar()->setValue(AOffset);
}

void TMainLog::RebuildListView()
{
    // Read before the reset and set again after it, because a reset may move the view.
    const int offset = ScrollOffset();
    beginResetModel();
    FRows.clear();
    for (int i = 0; i < FList.size(); ++i)
        if (Passes(FList.at(i)))
            FRows.append(i);
    endResetModel();
    RestoreScrollOffset(offset);
}

void TMainLog::ScrollToLast()
{
    QAbstractItemView* view = View();
    if (!view || FRows.isEmpty())
        return;
    // The last row of the filtered view, which need not be the newest entry in FList.
    const QModelIndex last = index(int(FRows.size()) - 1, 0);
    view->scrollTo(last);
    view->setCurrentIndex(last);
}

void TMainLog::ScrollToLastSoon()
{
    // Scrolling lays the view out again (every row's height): a burst of entries, such as a
    // run of tracks that fail to start, pays for it once per turn of the event loop.
    if (FScrollPending || !View())
        return;
    FScrollPending = true;
    // With this object as the context, Qt drops the queued call if the log is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before scrolling, so an entry added from here on can queue a scroll of its
            // own.
            FScrollPending = false;
            ScrollToLast();
        },
        Qt::QueuedConnection);
}

void TMainLog::SetFilter(TReportFilter AFilter)
{
    FFilter = AFilter;
    RebuildListView();
}

// Adds to the list and view alone, with no file line and no notification. Log can therefore use it
// to tell of a failed report file without running into the same failure again.
void TMainLog::AddErrorEntry(const QString& AText)
{
    const TDateTime now = AdjustedNow();
    TMainLogEntry e;
    e.Time = FormatEntryTime(now);
    e.Date = std::floor(now);
    e.Kind = QStringLiteral("error");
    e.Event = AText;
    FList.append(e);
    AppendRow(int(FList.size()) - 1);
}

void TMainLog::Log(const QString& AString, TReportType AType, const QString& AFileName,
                   const TPlaylistEntry* APTrackInfo)
{
    if (!TThread::IsMainThread())
        throw ELogError(QStringLiteral("MainLog.Log call from worker thread."));
    if (FInWriteLog || QCoreApplication::closingDown())
        return;
    FInWriteLog = true;
    // Clears the flag on every way out, exceptions included; left set, it would drop all later
    // entries.
    struct TReset
    {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{FInWriteLog};

    // A scroll still to come counts as the end: the view shows it by the next turn of the loop.
    const bool atEnd = FScrollPending || ViewAtEnd();
    // One reading of the clock serves both the entry and the file name, so an entry made around
    // midnight lands in the file of its own day.
    const TDateTime now = AdjustedNow();
    const QString reportPath = ReportFileName(now);

    TMainLogEntry entry;
    entry.Time = FormatEntryTime(now);
    entry.Date = std::floor(now);
    entry.Kind = ReportTypeText(AType);
    QString event = AString;
    // The pair goes first so that it becomes one blank; replaced singly, CR and LF would leave
    // two.
    event.replace(QLatin1String("\r\n"), QLatin1String(" "));
    event.replace(QLatin1Char('\r'), QLatin1Char(' '));
    event.replace(QLatin1Char('\n'), QLatin1Char(' '));
    entry.Event = event;
    entry.Filename = AFileName;
    FList.append(entry);

    const int offset = ScrollOffset();
    // The 1201st entry removes the 100 oldest and leaves 1101, so the costly rebuild comes once in
    // a hundred entries. The rebuild is needed because removal shifts the indexes held in FRows.
    if (FList.size() > MaxEntries) {
        FList.remove(0, TrimCount);
        RebuildListView();
    } else {
        AppendRow(int(FList.size()) - 1);
    }
    RestoreScrollOffset(offset);
    // A user who has scrolled up to read older entries is not pulled down by new ones.
    if (atEnd)
        ScrollToLastSoon();

    try {
        const QString track = APTrackInfo ? ReportTrackElement(*APTrackInfo) : QString();
        QStringList fields{entry.Time, entry.Kind, entry.Event, entry.Filename};
        // An optional fifth field; ReadReportFile uses the first four and ignores it.
        if (!track.isEmpty())
            fields << track;
        const QString line = FormatReportLine(fields);

        if (MakeReportOn()) {
            std::unique_ptr<TLog> old;
            // A new day gives another path and so a new logger. The old one is held until the end
            // of this block, so it is let go after the new line has been handed over. If creating
            // the new logger throws, FLogger is left empty and the next entry tries again.
            if (!FLogger || FLogger->FileName().compare(reportPath, Qt::CaseInsensitive) != 0) {
                old = std::move(FLogger);
                FLogger = std::make_unique<TLog>(reportPath, TLogEncoding::UTF16LE, 0);
            }
            FLogger->Log(line, false);
        }

        if (!FPushSkipNotify) {
            if (TRemoteServices* services = RemoteServices()) {
                // A text with " (output " goes to the server subscribers whatever its type, except
                // "Cannot start broadcasting", which sends nothing even as an error. Other texts
                // are sent only when they are errors. The original text is sent, with its line
                // breaks.
                if (AString.contains(QLatin1String(" (output "), Qt::CaseInsensitive)) {
                    if (!AString.contains(QLatin1String("Cannot start broadcasting"), Qt::CaseInsensitive))
                        services->SendNotification(AString, nkServer);
                } else if (AType == rtError) {
                    services->SendNotification(AString, nkError);
                }
            }
        }
        FPushSkipNotify = false;
    } catch (const std::exception& e) {
        // The entry itself is already in the list by now; the failure follows it as an entry of
        // its own.
        AddErrorEntry(QStringLiteral("Error saving report to \"%1\": %2")
                          .arg(QDir::toNativeSeparators(reportPath), QString::fromUtf8(e.what())));
    }
}

void TMainLog::LogNoNotify(const QString& AString, TReportType AType)
{
    const bool before = FPushSkipNotify;
    FPushSkipNotify = true;
    Log(AString, AType);
    // After an outermost call FInWriteLog is false, so the mark is cleared even if Log dropped the
    // entry. Inside a running Log it is true, and the earlier value comes back.
    FPushSkipNotify = before && FInWriteLog; // a nested call keeps the outer entry's own mark
}

QList<TMainLogEntry> TMainLog::ReadReportFile(const QString& AFileName, qsizetype AKeep)
{
    QList<TMainLogEntry> entries;
    try {
        QFile file(AFileName);
        // A missing file is no error, as a day may have no report. AKeep is 0 when today's entries
        // already fill the list.
        if (!file.exists() || AKeep <= 0)
            return entries;
        if (!file.open(QIODevice::ReadOnly))
            throw ELogError(QStringLiteral("Cannot open file \"%1\". %2")
                                .arg(QDir::toNativeSeparators(AFileName), file.errorString()));
        // The first bytes tell the encoding: FF FE or FE FF for UTF-16, EF BB BF for UTF-8.
        // Without a mark the file is read as UTF-8.
        const QByteArray head = file.read(3);
        QStringConverter::Encoding encoding = QStringConverter::Utf8;
        qint64 skip = 0;
        if (head.startsWith("\xFF\xFE")) {
            encoding = QStringConverter::Utf16LE;
            skip = 2;
        } else if (head.startsWith("\xFE\xFF")) {
            encoding = QStringConverter::Utf16BE;
            skip = 2;
        } else if (head.startsWith("\xEF\xBB\xBF")) {
            skip = 3;
        }
        const int unit = skip == 2 ? 2 : 1;

        TDateTime day = 0;
        const QDate date = QDate::fromString(QFileInfo(AFileName).completeBaseName(), QStringLiteral("yyyy-MM-dd"));
        if (date.isValid())
            day = DateFromQt(date);

        // A day's report can grow to tens of megabytes: only its end is read, a larger
        // end each time until it holds the entries wanted or the file is read whole.
        const qint64 size = file.size();
        // With 1,000,000 bytes and a 2-byte mark, the first pass starts at 737,856. The next tail
        // of 1,048,576 exceeds the file, so it starts at 2 and reads everything after the mark.
        for (qint64 tail = 256 * 1024;; tail *= 4) {
            qint64 from = std::max(skip, size - tail);
            // Moves the start back to a whole UTF-16 unit; half a unit off, the text would decode
            // to garbage.
            from -= (from - skip) % unit;
            if (!file.seek(from))
                throw ELogError(QStringLiteral("Cannot read file \"%1\". %2")
                                    .arg(QDir::toNativeSeparators(AFileName), file.errorString()));
            QStringDecoder decoder(encoding);
            const QString text = decoder.decode(file.read(size - from));
            QStringList lines = text.split(QLatin1Char('\n'));
            // The cut may fall inside a line or even a UTF-8 character, and both go with this
            // first piece. Entries are counted after the drop, so a shortfall leads to a larger
            // read.
            if (from > skip && !lines.isEmpty())
                lines.removeFirst(); // begun before the part read
            entries.clear();
            for (QString line : lines) {
                if (line.endsWith(QLatin1Char('\r')))
                    line.chop(1);
                const QStringList fields = SplitReportLine(line);
                // Skips the empty piece after the last line break and lines too short to be an
                // entry.
                if (fields.size() <= 3)
                    continue;
                TMainLogEntry e;
                e.Time = fields.at(0);
                e.Kind = fields.at(1);
                e.Event = fields.at(2);
                e.Filename = fields.at(3);
                e.Date = day;
                entries.append(e);
            }
            if (entries.size() >= AKeep || from <= skip)
                break;
        }
        if (entries.size() > AKeep)
            entries.remove(0, entries.size() - AKeep);
    } catch (const std::exception& e) {
        // Collected rather than logged, as Load is still filling the list; it adds them as entries
        // afterwards.
        FLoadErrors << QStringLiteral("Error opening report: %1").arg(QString::fromUtf8(e.what()));
    }
    return entries;
}

void TMainLog::Load()
{
    const TDateTime now = AdjustedNow();
    const QString yesterday = ReportFileName(now - 1);
    if (QFile::exists(yesterday)) {
        beginResetModel();
        FList.clear();
        FRows.clear();
        endResetModel();
    }
    // The newest entries the list keeps, today's first, yesterday's filling up.
    FLoadErrors.clear();
    // With 900 entries today, yesterday's file gives at most 300; with 1200 it is not read.
    // Yesterday's are appended first, which keeps the list oldest to newest.
    const QList<TMainLogEntry> today = ReadReportFile(ReportFileName(now), MaxEntries);
    FList.append(ReadReportFile(yesterday, MaxEntries - today.size()));
    FList.append(today);
    for (const QString& error : std::as_const(FLoadErrors))
        AddErrorEntry(error);
    FLoadErrors.clear();
    // The appends above made no rows, so the view matches the list only after this.
    RebuildListView();
}

int TMainLog::rowCount(const QModelIndex& AParent) const
{
    // A flat table: rows have no children, so a valid parent answers 0.
    return AParent.isValid() ? 0 : int(FRows.size());
}

int TMainLog::columnCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : colCount;
}

QVariant TMainLog::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid() || AIndex.row() >= FRows.size())
        return QVariant();
    const int listIndex = FRows.at(AIndex.row());
    // Maps a row of the filtered view to its entry in List(). The number holds until Log next
    // trims the list.
    if (ARole == EntryIndexRole)
        return listIndex;
    if (ARole != Qt::DisplayRole)
        return QVariant();
    const TMainLogEntry& e = FList.at(listIndex);
    switch (AIndex.column()) {
    case colTime:
        return e.Time;
    case colKind:
        return e.Kind;
    case colEvent:
        return e.Event;
    case colFilename:
        return e.Filename;
    default:
        return QVariant();
    }
}

QVariant TMainLog::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole)
        return QVariant();
    // Indexed by TColumn, so the order must follow that enum.
    static const char* const names[] = {"Time", "Type", "Event", "File"};
    return ASection >= 0 && ASection < colCount ? QString::fromLatin1(names[ASection]) : QVariant();
}

// --- The global log and its entry points ---------------------------------------

TMainLog* MainLog()
{
    return GMainLog;
}

TMainLog* CreateMainLog(QAbstractItemView* ALV)
{
    // The old log goes first, so that its destructor still finds itself as the view's model and
    // detaches.
    FreeMainLog();
    GMainLog = new TMainLog(ALV);
    return GMainLog;
}

void FreeMainLog()
{
    delete GMainLog;
    GMainLog = nullptr;
}

void LogEvent(const QString& AString, TReportType AType, const QString& AFileName, const TPlaylistEntry* APTrackInfo)
{
    if (GMainLog)
        GMainLog->Log(AString, AType, AFileName, APTrackInfo);
}

void SetReportWindow(HWND AWnd)
{
    GReportWindow = AWnd;
}

HWND ReportWindow()
{
    return GReportWindow;
}

void ReportPlayback(const QString& AText, int ALevel)
{
    // Read once, so the handle tested is the handle used.
    const HWND wnd = GReportWindow;
    if (!wnd)
        throw ELogError(QStringLiteral("Report window handle is not valid."));
    QString text = AText;
    // Removed, not replaced by a blank as in Log: text broken between "a" and "b" arrives as "ab".
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    if (TThread::IsMainThread()) {
        // SendMessage returns after the window has handled the message, so the pointer into the
        // local text stays valid for as long as it is needed.
        SendMessage(wnd, WM_SV_LOGLINE, WPARAM(ALevel), LPARAM(text.utf16()));
        return;
    }
    // The queued call holds its own copy; the order of one thread's lines is kept.
    QueueToMainThread([wnd, text, ALevel] { SendMessage(wnd, WM_SV_LOGLINE, WPARAM(ALevel), LPARAM(text.utf16())); });
}

void ReportError(const QString& AText)
{
    ReportPlayback(AText, 0);
}

void ReportErrorSafe(const QString& AText)
{
    try {
        ReportError(AText);
    } catch (const std::exception&) {
        qWarning("%s", qUtf8Printable(AText));
    }
}

void HandleLogLineMessage(WPARAM wParam, LPARAM lParam)
{
    // Indexed by the level in wParam. As wParam is unsigned, a negative level turns into a huge
    // number and fails the test below too.
    static const TReportType kinds[] = {rtError, rtPlayback, rtSystem, rtNone};
    if (wParam > 3 || !lParam)
        return;
    // fromUtf16 makes its own copy, so nothing kept by the log points into the sender's buffer.
    LogEvent(QString::fromUtf16(reinterpret_cast<const char16_t*>(lParam)), kinds[wParam]);
}

// --- Start-up log ----------------------------------------------------------------

namespace {
// Guards the three variables below; the start-up log may be written from several threads.
std::mutex GStartupLock;
std::unique_ptr<QFile> GStartupFile;
int64_t GStartupTick = 0;
bool GStartupEnded = false;
} // namespace

void LogStartup(const QString& AText)
{
    std::lock_guard lock(GStartupLock);
    if (GStartupEnded)
        return;
    if (!GStartupFile) {
        GStartupFile = std::make_unique<QFile>(GetDataFolder() + QStringLiteral("startuplog.txt"));
        // If opening fails, the closed file object stays in GStartupFile, so later calls stop at
        // the isOpen test instead of trying again.
        if (!GStartupFile->open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        GStartupTick = TickCount64(); // the first line is at 0, whatever opening the file took
    }
    if (!GStartupFile->isOpen())
        return;
    const double seconds = double(TickCount64() - GStartupTick) / 1000.0;
    // 1234 ms after the first line gives "[ 1.23] " before the text.
    GStartupFile->write(QString::asprintf("[%5.2f] ", seconds).toUtf8() + AText.toUtf8() + "\r\n");
    // Hands the line to the system at once, so it is not lost in the buffer if the start hangs or
    // crashes after it.
    GStartupFile->flush();
}

void EndStartupLog()
{
    std::lock_guard lock(GStartupLock);
    // Without this mark the next LogStartup would find no file, open it anew and truncate the
    // finished log.
    GStartupEnded = true;
    GStartupFile.reset();
}

void ResetStartupLog()
{
    std::lock_guard lock(GStartupLock);
    GStartupEnded = false;
    // With no file open, the next LogStartup truncates the old one and takes a new zero time.
    GStartupFile.reset();
}
