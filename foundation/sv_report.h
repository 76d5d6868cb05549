#pragma once

// The program log: the user-visible record of what the station did. Entries live
// in memory (at most 1200, shown through this model by the main window's log
// view) and, with daily reports on, each is appended as one line to the day's
// UTF-16 report file. LogEvent runs on the main thread only; ReportPlayback and
// ReportError reach it from any thread through the report window's message.
// Also the start-up log, which times the steps of the program's start.

#include "foundation/tdatetime.h"
#include "platform/wnd/wnd_types.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QAbstractItemView;
class TLog;
struct TPlaylistEntry;

// wParam the level (0 error, 1 playback, 2 system, 3 plain), lParam the address of
// the zero-terminated UTF-16 text; sent to the report window.
constexpr UINT WM_SV_LOGLINE = WM_APP + 0x86;

enum TReportType { rtNone, rtSystem, rtBroadcast, rtError, rtScheduler, rtPlayback };
enum TReportFilter { rfAll, rfErrors, rfScheduler };

// "", "system", "broadcast", "error", "scheduler", "playback".
QString ReportTypeText(TReportType AType);

struct TMainLogEntry
{
    QString Time;       // the time of day as shown
    TDateTime Date = 0; // the calendar day (no time part)
    QString Kind;       // ReportTypeText, or as read back from a report file
    QString Event;      // one line
    QString Filename;
};

class TMainLog : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int MaxEntries = 1200;
    static constexpr int TrimCount = 100;
    enum TColumn { colTime, colKind, colEvent, colFilename, colCount };
    static constexpr int EntryIndexRole = Qt::UserRole; // a row's index in List()

    // ALV: the log view to keep in step (it gets this model); may come later.
    explicit TMainLog(QAbstractItemView* ALV = nullptr, QObject* AParent = nullptr);
    ~TMainLog() override;

    // Adds an entry; main thread only (raises ELogError elsewhere). A call made
    // while another runs is dropped. Reads the player setting MakeReport (without
    // player settings: on) and the main profile's ForceClock24h at every entry.
    void Log(const QString& AString, TReportType AType, const QString& AFileName = QString(),
             const TPlaylistEntry* APTrackInfo = nullptr);
    // Reads yesterday's and today's report files into the list and rebuilds the view.
    void Load();
    // The next Log call sends no notification.
    void PushDoNotNotify() { FPushSkipNotify = true; }
    // Log for this entry alone without a notification: a dropped call leaves no mark behind.
    void LogNoNotify(const QString& AString, TReportType AType);
    void RebuildListView();
    void ScrollToLast();

    TReportFilter Filter() const { return FFilter; }
    void SetFilter(TReportFilter AFilter);
    QAbstractItemView* LV() const { return View(); }
    void SetLV(QAbstractItemView* ALV);
    const QList<TMainLogEntry>& List() const { return FList; }

    // The day's report file: "<report folder>/yyyy-mm-dd.csv".
    static QString ReportFileName(TDateTime ADay);
    // The file the current report logger writes; empty without one.
    QString ReportLoggerFileName() const;
    // Waits until the report lines logged so far are in the file; false on time-out.
    bool WaitReportWritten(int ATimeoutMs);

    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

private:
    bool Passes(const TMainLogEntry& AEntry) const;
    void AppendRow(int AListIndex);
    void AddErrorEntry(const QString& AText);
    // The last AKeep entries of a report file; a failure goes to FLoadErrors.
    QList<TMainLogEntry> ReadReportFile(const QString& AFileName, qsizetype AKeep);
    bool ViewAtEnd() const;
    // ScrollToLast at the next turn of the event loop, once however many entries come before.
    void ScrollToLastSoon();
    int ScrollOffset() const;
    void RestoreScrollOffset(int AOffset);
    static QString FormatEntryTime(TDateTime ANow);

    QAbstractItemView* View() const; // null once the view is gone
    QAbstractItemView* FLV = nullptr;
    QPointer<QObject> FLVGuard; // the view may be freed first
    bool FPushSkipNotify = false;
    std::unique_ptr<TLog> FLogger;
    bool FInWriteLog = false;
    bool FScrollPending = false; // ScrollToLastSoon's call is queued
    QList<TMainLogEntry> FList;
    QStringList FLoadErrors; // failures of the report files Load read
    QList<int> FRows; // the entries the filter shows, as indexes into FList
    TReportFilter FFilter = rfAll;
};

// The global program log: created by the main window when it is first shown,
// freed at tear-down. Null before and after.
TMainLog* MainLog();
TMainLog* CreateMainLog(QAbstractItemView* ALV = nullptr);
void FreeMainLog();

// The program-wide log call; main thread only. Dropped while no log exists.
void LogEvent(const QString& AString, TReportType AType, const QString& AFileName = QString(),
              const TPlaylistEntry* APTrackInfo = nullptr);

// Report-file lines: fields joined by ";", a field quoted (inner quotes doubled)
// when it holds a quote, ";" or a character U+0001..U+0020.
QString FormatReportLine(const QStringList& AFields);
// The reverse; outside quotes a blank separates too.
QStringList SplitReportLine(const QString& ALine);
// The report's <TRACK .../> element of a track record: SKIPREPORT, LISTENERS and
// IDENT in front of the now-playing export's attributes; control characters blank.
QString ReportTrackElement(const TPlaylistEntry& ATrack);

// From any thread: a log line of level 0 error, 1 playback, 2 system, 3 plain (rtNone);
// CR and LF are removed. Raises ELogError while no report window is set.
void ReportPlayback(const QString& AText, int ALevel);
void ReportError(const QString& AText);
// ReportError that never raises: without a program log (before it exists, after it is
// gone) the line goes to standard error.
void ReportErrorSafe(const QString& AText);
void SetReportWindow(HWND AWnd);
HWND ReportWindow();
// The report window's answer to WM_SV_LOGLINE: LogEvent with the text and the
// kind of the level; other levels are ignored.
void HandleLogLineMessage(WPARAM wParam, LPARAM lParam);

// The start-up log "startuplog.txt" in the data folder: "[%5.2f] %s", seconds since
// the first line. The first call replaces an older file; after EndStartupLog
// further calls are ignored. Errors are swallowed.
void LogStartup(const QString& AText);
void EndStartupLog();
// Opens the start-up log again, as before the first line: a new start of the program in
// the same process (the tests' main windows).
void ResetStartupLog();
