/*
 * Exercises the main log from end to end: report line quoting, the entry list with its model
 * signals, the daily report file, notifications, filtering, the attached view, loading and calls
 * from other threads, plus the startup log. The fixture points the data folder at a temporary
 * directory and builds a fresh log around process-wide settings, which it takes down again in
 * reverse. Entries go in through LogEvent, ReportPlayback or ReportError and are checked in
 * List(), in the model rows or in the report on disk. Reading the report has to wait for its
 * writer, which ReportLines does.
 */
#include "foundation/sv_report.h"

#include "foundation/basetype.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/qv_logger.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_services.h"
#include "platform/wnd/wnd.h"
#include "support/test_report.h"

#include <gtest/gtest.h>

#include <optional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTreeView>

#include <cmath>
#include <thread>
#include <vector>

namespace {

// Returns a null string when the file cannot be opened, and then leaves hasBom untouched. The
// first two bytes are dropped whether or not they are a byte order mark, so a caller that cares
// about the mark must ask for hasBom.
QString ReadUtf16(const QString& path, bool* hasBom = nullptr)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = f.readAll();
    if (hasBom)
        *hasBom = bytes.startsWith("\xFF\xFE");
    QStringDecoder d(QStringConverter::Utf16LE);
    return d.decode(bytes.mid(2));
}

// The ASSERT only leaves this helper, not the test that called it, so after a failed open the test
// runs on and fails later at its own checks.
void WriteUtf16(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The encoder writes no byte order mark unless asked to, which is why the two bytes FF FE are
    // put in front by hand.
    QStringEncoder e(QStringConverter::Utf16LE);
    f.write(QByteArray("\xFF\xFE") + QByteArray(e.encode(text)));
}

// Records notifications; one of them logs again, as a notification worker might.
class TFakeRemote : public TRemoteServices
{
public:
    QList<QPair<QString, TNotificationKind>> Sent;
    bool LogFromInside = false;
    void SendNotification(const QString& AText, TNotificationKind AKind) override
    {
        // The message is recorded before the nested call, so Sent holds the outer notification
        // whatever the log does with the inner one.
        Sent.append({AText, AKind});
        if (LogFromInside)
            LogEvent("from inside", rtError);
    }
    QString FormatTrackXml(const TPlaylistEntry& ATrack, bool) override
    {
        // The tab inside TITLE is deliberate input: a control character that ReportTrackElement
        // has to turn into a blank.
        return QStringLiteral("<TRACK ARTIST=\"%1\" TITLE=\"x\tl\" />").arg(ATrack.Artist);
    }
};

// Each test gets its own directory, settings and log. The profile is a plain member, so it must be
// unregistered in TearDown before the fixture is destroyed.
class MainLogTest : public ::testing::Test
{
protected:
    QTemporaryDir Tmp;
    TPlayerIni* Player = nullptr;
    TProfileStd Profile;
    std::optional<TReportToMainLog> Report;

    // The data folder and the settings are in place before the log is created, and Report comes
    // last because it passes ReportPlayback and ReportError calls on to that log. MakeReport
    // starts on; a test that wants no file switches it off first.
    void SetUp() override
    {
        SetDataFolder(Tmp.path());
        Player = new TPlayerIni;
        Player->MakeReport = true;
        SetPlayerIni(Player);
        Profile.ForceClock24h = true;
        SetMainProfile(&Profile);
        CreateMainLog();
        Report.emplace();
    }
    void TearDown() override
    {
        Report.reset();
        // A fake installed by a test is a local of the test body and is already gone here, so its
        // registration is removed before the log is freed.
        InstallServices<TRemoteServices>(nullptr);
        FreeMainLog();
        SetMainProfile(nullptr);
        SetPlayerIni(nullptr);
    }
    QString TodayReport() const { return TMainLog::ReportFileName(AdjustedNow()); }
    // Waits for pending report lines before reading, since the file may lag behind the log calls.
    // Splitting without empty parts drops the piece after the last line break, so the size of the
    // result is the number of lines. An absent report gives an empty list.
    QStringList ReportLines()
    {
        EXPECT_TRUE(MainLog()->WaitReportWritten(20000));
        return ReadUtf16(TodayReport()).split("\r\n", Qt::SkipEmptyParts);
    }
};

// Formats each field list and splits the result back. A field with a blank, a tab or a quote gets
// quoted and inner quotes are doubled, so say "hi"; now keeps its semicolon as text. An empty
// field is written as nothing between separators, and a trailing one still comes back as a fourth
// field.
TEST(ReportLineTest, QuotingAndSplittingRoundTrip)
{
    struct Case
    {
        QStringList fields;
        const char* line;
    } cases[] = {
        {{"12:00:00", "system", "Started", ""}, "12:00:00;system;Started;"},
        {{"12:00:00", "", "two words", "/m/a b.mp3"}, "12:00:00;;\"two words\";\"/m/a b.mp3\""},
        {{"t", "error", "say \"hi\"; now", "f"}, "t;error;\"say \"\"hi\"\"; now\";f"},
        {{"t", "k", "tab\there", "x"}, "t;k;\"tab\there\";x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatReportLine(c.fields), c.line);
        EXPECT_EQ(SplitReportLine(c.line), c.fields) << c.line;
    }
    // Outside quotes a blank separates as well, as the reader of the old files does.
    EXPECT_EQ(SplitReportLine("a b;c"), QStringList({"a", "b", "c"}));
}

// The list may hold exactly 1200 entries. Entry number 1201 first drops the oldest 100, leaving
// 1200 - 100 + 1 = 1101, so the list swings between 1101 and 1200 instead of being trimmed on
// every call.
TEST_F(MainLogTest, KeepsAtMost1200EntriesRemovingTheOldest100)
{
    Player->MakeReport = false;
    TMainLog* log = MainLog();
    for (int i = 0; i < 1200; ++i)
        LogEvent(QString::number(i), rtSystem);
    int resets = 0, inserts = 0;
    // Connected after the first 1200 entries, so the counters see only what follows.
    QObject::connect(log, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(log, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });

    // A trimming call announces itself as one model reset and no row insertion; a view told of
    // both would count the new row twice.
    LogEvent("1200", rtSystem);
    EXPECT_EQ(log->List().size(), 1101);
    EXPECT_EQ(log->List().first().Event, "100");
    EXPECT_EQ(log->rowCount(), 1101);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(inserts, 0);

    // These 99 entries fill the list from 1101 back to 1200, each as an ordinary insertion. The
    // next one, 1300, trims again.
    for (int i = 1201; i < 1300; ++i)
        LogEvent(QString::number(i), rtSystem);
    EXPECT_EQ(log->List().size(), 1200);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(inserts, 99);
    EXPECT_EQ(log->data(log->index(1199, TMainLog::colEvent)).toString(), "1299");

    LogEvent("1300", rtSystem);
    EXPECT_EQ(log->List().size(), 1101);
    EXPECT_EQ(resets, 2);
}

// Checks the list and the file for the same two entries. A line break in the event becomes one
// blank, and a type of rtNone gives an empty kind, seen as two semicolons in a row.
TEST_F(MainLogTest, DailyReportIsUtf16WithTheQuotedLineForm)
{
    LogEvent("first\r\nsecond", rtSystem, "/m/a.mp3");
    TPlaylistEntry track;
    track.Artist = "A & B";
    track.Title = "T";
    track.Filename = "/m/t.mp3";
    track.Duration = 185000;
    LogEvent("Track", rtNone, "/m/t.mp3", &track);

    const TMainLog* log = MainLog();
    EXPECT_EQ(log->List().first().Event, "first second");
    EXPECT_EQ(log->List().first().Kind, "system");
    // The whole part of a TDateTime is the day; the time of day is kept apart as text in Time.
    EXPECT_EQ(log->List().first().Date, std::floor(AdjustedNow()));
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(log->List().first().Time).hasMatch());

    const QStringList lines = ReportLines();
    bool bom = false;
    // ReportLines has already waited for the writer, so this second read, made only for the byte
    // order mark, sees the finished file.
    ReadUtf16(TodayReport(), &bom);
    EXPECT_TRUE(bom);
    EXPECT_TRUE(QFileInfo(TodayReport()).fileName().contains(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d\\.csv$")));
    ASSERT_EQ(lines.size(), 2);
    const QString time = log->List().first().Time;
    EXPECT_EQ(lines[0], time + ";system;\"first second\";/m/a.mp3");
    // The track element is a fifth field. It contains blanks and quotes, so it is quoted as a
    // whole with every inner quote doubled, on top of the XML escaping that turns & into &amp;.
    const QString track1 = log->List().last().Time + ";;Track;/m/t.mp3;\"<TRACK SKIPREPORT=\"\"False\"\" "
                                                     "LISTENERS=\"\"0\"\" IDENT=\"\"\"\" ARTIST=\"\"A &amp; B\"\"";
    EXPECT_TRUE(lines[1].startsWith(track1)) << lines[1].toStdString();
    // The duration is in milliseconds: 185000 is 185 seconds, that is 3 minutes and 5 seconds,
    // shown as 03:05.
    EXPECT_TRUE(lines[1].contains("DURATION=\"\"03:05\"\"")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" />\"")) << lines[1].toStdString();
}

// SKIPREPORT, LISTENERS and IDENT are inserted right after the tag name, ahead of the attributes
// delivered by the remote services. The identifier is XML-escaped, and the tab in the fake's TITLE
// comes out as a blank.
TEST_F(MainLogTest, TrackElementComesFromTheRemoteServicesWithControlsBlanked)
{
    TFakeRemote remote;
    InstallServices<TRemoteServices>(&remote);
    TPlaylistEntry track;
    track.Artist = "Z";
    track.Identifier = "id<1>";
    track.SkipReport = true;
    EXPECT_EQ(ReportTrackElement(track),
              "<TRACK SKIPREPORT=\"True\" LISTENERS=\"0\" IDENT=\"id&lt;1&gt;\" ARTIST=\"Z\" TITLE=\"x l\" />");
}

// MakeReport governs the file alone: the entry is still listed and the notification still sent,
// while no report is created and the logger has no file name.
TEST_F(MainLogTest, ReportsOffStillListsAndNotifies)
{
    Player->MakeReport = false;
    TFakeRemote remote;
    InstallServices<TRemoteServices>(&remote);
    LogEvent("Oops", rtError);
    EXPECT_EQ(MainLog()->List().size(), 1);
    EXPECT_EQ(remote.Sent.size(), 1);
    EXPECT_FALSE(QFile::exists(TodayReport()));
    EXPECT_TRUE(MainLog()->ReportLoggerFileName().isEmpty());
}

// The kind depends on the text as well as on the type. An encoder error for an output is a server
// notification in any letter case, even when logged as rtBroadcast, while a failed broadcast start
// sends nothing although it is an rtError.
TEST_F(MainLogTest, NotificationKinds)
{
    TFakeRemote remote;
    InstallServices<TRemoteServices>(&remote);
    struct Case
    {
        const char* text;
        TReportType type;
        int kind; // -1: none
    } cases[] = {
        {"Encoder error (output 2)", rtBroadcast, nkServer},
        {"encoder error (OUTPUT 2)", rtError, nkServer},
        {"Cannot start broadcasting (output 2)", rtError, -1},
        {"Disk failed", rtError, nkError},
        {"Started", rtSystem, -1},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a size of one means this call alone sent it.
        remote.Sent.clear();
        LogEvent(c.text, c.type);
        if (c.kind < 0) {
            EXPECT_TRUE(remote.Sent.isEmpty()) << c.text;
        } else {
            ASSERT_EQ(remote.Sent.size(), 1) << c.text;
            EXPECT_EQ(remote.Sent[0].second, c.kind) << c.text;
            EXPECT_EQ(remote.Sent[0].first, c.text);
        }
    }

    remote.Sent.clear();
    // The push covers just the next entry: "quiet" is swallowed and "loud" is notified again.
    MainLog()->PushDoNotNotify();
    LogEvent("quiet", rtError);
    LogEvent("loud", rtError);
    ASSERT_EQ(remote.Sent.size(), 1);
    EXPECT_EQ(remote.Sent[0].first, "loud");

    // A log call made from inside a notification is dropped.
    remote.LogFromInside = true;
    // Both the outer call and the fake's inner one are errors that would notify, so without the
    // drop they would call each other without end. One added entry shows that the inner call left
    // nothing behind.
    const qsizetype before = MainLog()->List().size();
    LogEvent("outer", rtError);
    EXPECT_EQ(MainLog()->List().size(), before + 1);
    EXPECT_EQ(MainLog()->List().last().Event, "outer");
}

// The filter changes the model rows, not the stored list, and applies to entries logged later too:
// with rfErrors set, "d" adds a row and "e" does not.
TEST_F(MainLogTest, FilterShowsOnlyItsKind)
{
    Player->MakeReport = false;
    LogEvent("a", rtSystem);
    LogEvent("b", rtError);
    LogEvent("c", rtScheduler);
    TMainLog* log = MainLog();
    log->SetFilter(rfErrors);
    ASSERT_EQ(log->rowCount(), 1);
    EXPECT_EQ(log->data(log->index(0, TMainLog::colEvent)).toString(), "b");
    LogEvent("d", rtError);
    LogEvent("e", rtSystem);
    EXPECT_EQ(log->rowCount(), 2);
    log->SetFilter(rfScheduler);
    ASSERT_EQ(log->rowCount(), 1);
    // With a filter on, row and entry number differ: "c" is row 0 here but entry 2 of the full
    // list, which EntryIndexRole returns.
    EXPECT_EQ(log->data(log->index(0, 0), TMainLog::EntryIndexRole).toInt(), 2);
    log->SetFilter(rfAll);
    EXPECT_EQ(log->rowCount(), 5);
}

// Following depends on where the scroll bar stands when an entry arrives. The event loop is run
// after each step, because the view updates its layout and scroll range there.
TEST_F(MainLogTest, TheViewFollowsNewEntriesOnlyWhenItShowsTheEnd)
{
    Player->MakeReport = false;
    QTreeView view;
    view.resize(300, 120);
    MainLog()->SetLV(&view);
    view.show();
    for (int i = 0; i < 60; ++i)
        LogEvent(QString::number(i), rtSystem);
    QCoreApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    // Guards the checks below: if all rows fitted the small view, value and maximum would both be
    // 0 and agree without any scrolling.
    ASSERT_GT(bar->maximum(), 0);

    bar->setValue(bar->maximum());
    LogEvent("at the end", rtSystem);
    QCoreApplication::processEvents();
    // Rows count from 0: the first 60 entries are rows 0 to 59, so this one is row 60, and the 40
    // of the burst end at row 100.
    EXPECT_EQ(view.currentIndex().row(), 60);
    EXPECT_EQ(bar->value(), bar->maximum());

    // A burst in one turn of the loop (a run of tracks that fail to start) still ends at its last entry.
    for (int i = 0; i < 40; ++i)
        LogEvent(QStringLiteral("burst %1").arg(i), rtSystem);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.currentIndex().row(), 100);
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(0);
    LogEvent("while reading older lines", rtSystem);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    // The new entry is row 101, yet the current row stays at 100 and the bar at the top, so a
    // reader is not pulled away.
    EXPECT_EQ(view.currentIndex().row(), 100);
    // The view is a local and the log lives until TearDown, so it has to be detached before it is
    // destroyed.
    MainLog()->SetLV(nullptr);
}

// Loading replaces the list, so the entry logged in memory is gone. The file from two days ago is
// ignored and the two-field line skipped, which leaves two entries of yesterday and one of today.
TEST_F(MainLogTest, LoadReadsYesterdayAndTodayOnly)
{
    Player->MakeReport = false;
    const TDateTime now = AdjustedNow();
    WriteUtf16(TMainLog::ReportFileName(now - 2), "00:00:01;system;too old;\r\n");
    WriteUtf16(TMainLog::ReportFileName(now - 1),
               "23:00:00;system;Started;\r\n23:30:00;error;\"Disk failed\";/m/x.mp3;\"<TRACK />\"\r\n");
    WriteUtf16(TMainLog::ReportFileName(now), "08:00:00;;\"A track\";/m/a.mp3\r\nshort;line\r\n");
    LogEvent("in memory before load", rtSystem);

    MainLog()->Load();
    // Refers to the log's own list, so it also shows the result of the second Load below.
    const QList<TMainLogEntry>& list = MainLog()->List();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].Event, "Started");
    EXPECT_EQ(list[0].Date, std::floor(now - 1));
    EXPECT_EQ(list[1].Kind, "error");
    EXPECT_EQ(list[1].Filename, "/m/x.mp3");
    EXPECT_EQ(list[2].Event, "A track");
    EXPECT_EQ(list[2].Date, std::floor(now));
    EXPECT_EQ(MainLog()->rowCount(), 3);

    // Today's report cannot be read: an error entry, and yesterday's is still there.
    QFile::remove(TMainLog::ReportFileName(now));
    // A directory of the same name makes opening fail. The file has to be removed first, or the
    // directory could not be created.
    QDir().mkpath(TMainLog::ReportFileName(now));
    MainLog()->Load();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[1].Event, "Disk failed");
    EXPECT_EQ(list[2].Kind, "error");
    EXPECT_TRUE(list[2].Event.startsWith("Error opening report: ")) << list[2].Event.toStdString();
}

// Loading obeys the list limit and keeps the newest lines across both files. The accented letter
// is encoded differently in UTF-16 and UTF-8, so a wrong choice of decoder would show in the text.
TEST_F(MainLogTest, LoadKeepsTheNewestEntriesOfALargeReport)
{
    Player->MakeReport = false;
    const TDateTime now = AdjustedNow();
    const auto lines = [](int AFrom, int ATo, const QString& AText) {
        QString text;
        for (int i = AFrom; i < ATo; ++i)
            text += QStringLiteral("10:00:00;system;\"%1 %2 \u00e9\";\r\n").arg(AText).arg(i);
        return text;
    };
    // Today's report holds far more than the list keeps, in UTF-16 and in UTF-8.
    for (const bool utf16 : {true, false}) {
        const QString today = TMainLog::ReportFileName(now);
        const QString text = lines(0, 60000, "today");
        if (utf16) {
            WriteUtf16(today, text);
        } else {
            QFile f(today);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text.toUtf8());
        }
        // Yesterday's ten lines must not appear in the result, as today's report alone fills the
        // list.
        WriteUtf16(TMainLog::ReportFileName(now - 1), lines(0, 10, "yesterday"));
        MainLog()->Load();
        const QList<TMainLogEntry>& list = MainLog()->List();
        ASSERT_EQ(list.size(), TMainLog::MaxEntries) << utf16;
        // With a limit of 1200, for example, the first kept line would be number 58800 and the
        // last 59999.
        EXPECT_EQ(list.first().Event, QStringLiteral("today %1 \u00e9").arg(60000 - TMainLog::MaxEntries));
        EXPECT_EQ(list.last().Event, QStringLiteral("today 59999 \u00e9"));
    }

    // A short day: yesterday's newest entries fill the list up, oldest first.
    WriteUtf16(TMainLog::ReportFileName(now), lines(0, 5, "today"));
    WriteUtf16(TMainLog::ReportFileName(now - 1), lines(0, 3000, "yesterday"));
    MainLog()->Load();
    const QList<TMainLogEntry>& list = MainLog()->List();
    ASSERT_EQ(list.size(), TMainLog::MaxEntries);
    // Today takes 5 places, so yesterday gets MaxEntries - 5. With a limit of 1200 that is 1195
    // lines, from 1805 to 2999, followed by today's 0 to 4.
    EXPECT_EQ(list.first().Event, QStringLiteral("yesterday %1 \u00e9").arg(3000 - TMainLog::MaxEntries + 5));
    EXPECT_EQ(list[TMainLog::MaxEntries - 6].Event, QStringLiteral("yesterday 2999 \u00e9"));
    EXPECT_EQ(list.last().Event, QStringLiteral("today 4 \u00e9"));
}

// Log refuses any thread but the main one and adds nothing; other threads go through ReportError
// instead.
TEST_F(MainLogTest, LogFromAWorkerThreadRaises)
{
    QString message;
    std::thread worker([&] {
        // The exception must be caught inside the thread, since one that escapes a std::thread
        // ends the process. The message is read only after join.
        try {
            MainLog()->Log("x", rtSystem);
        } catch (const ELogError& e) {
            message = e.Message();
        }
    });
    worker.join();
    EXPECT_EQ(message, "MainLog.Log call from worker thread.");
    EXPECT_TRUE(MainLog()->List().isEmpty());
}

// Level 1 gives the kind playback, 2 system and 3 none, while level 7 is dropped, so five calls
// make four entries. Line breaks are removed here, not turned into a blank as in LogEvent.
TEST_F(MainLogTest, ReportPlaybackLevelsAndLineBreaks)
{
    ReportPlayback("two\r\nlines", 1);
    ReportPlayback("plain", 3);
    ReportPlayback("system", 2);
    ReportPlayback("ignored", 7);
    ReportError("bad");
    const QList<TMainLogEntry>& list = MainLog()->List();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].Event, "twolines");
    EXPECT_EQ(list[0].Kind, "playback");
    EXPECT_EQ(list[1].Kind, "");
    EXPECT_EQ(list[2].Kind, "system");
    EXPECT_EQ(list[3].Kind, "error");

    // Without a target window ReportError throws rather than losing the message silently.
    SetReportWindow(0);
    try {
        ReportError("nowhere");
        FAIL() << "no exception";
    } catch (const ELogError& e) {
        EXPECT_EQ(e.Message(), "Report window handle is not valid.");
    }
}

// Order is promised within a thread only; lines of different threads may interleave freely.
// Completeness is checked in the report file, because the list keeps just the newest entries.
TEST_F(MainLogTest, EightThreadsThroughReportErrorLoseNothingAndKeepTheirOrder)
{
    constexpr int threads = 8, lines = 1000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < lines; ++i)
                ReportError(QStringLiteral("t%1 %2").arg(t).arg(i));
        });
    for (std::thread& w : workers)
        w.join();
    // The queued lines reach the log as the main loop runs.
    QStringList all;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        // The main thread was blocked in join, so the queued lines are delivered only here. Each
        // turn reads the report again until all 8000 lines are in or 60 seconds have passed.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        all = ReportLines();
        if (all.size() >= threads * lines)
            break;
    }
    ASSERT_EQ(all.size(), threads * lines);
    // Holds the next number expected from each thread; a lost, doubled or swapped line breaks the
    // match.
    std::vector<int> next(threads, 0);
    const QRegularExpression form("^[^;]+;error;\"t(\\d) (\\d+)\";$");
    for (const QString& line : all) {
        const QRegularExpressionMatch m = form.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int t = m.captured(1).toInt();
        ASSERT_EQ(m.captured(2).toInt(), next[size_t(t)]) << "thread " << t;
        ++next[size_t(t)];
    }
    // After 1200 entries the size is back at 1200 every 100 entries, and 8000 = 1200 + 68 * 100.
    EXPECT_EQ(MainLog()->List().size(), 1200); // 8000 entries, trimmed by 100 whenever 1200 are passed
}

// The first LogStartup call replaces the file of an earlier run, and calls after EndStartupLog
// write nothing. The pattern is anchored at both ends, so either kind of leftover text would fail
// it.
TEST(StartupLogTest, TimesEachLineAndEnds)
{
    QTemporaryDir tmp;
    SetDataFolder(tmp.path());
    const QString file = tmp.path() + "/startuplog.txt";
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older run\r\n");
    }
    LogStartup("Starting up");
    LogStartup("Init 2");
    EndStartupLog();
    LogStartup("after the end");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const QRegularExpression form(
        "^\\[ {0,2}\\d+\\.\\d\\d\\] Starting up\\r\\n\\[ {0,2}\\d+\\.\\d\\d\\] Init 2\\r\\n$");
    EXPECT_TRUE(form.match(text).hasMatch()) << text.toStdString();
    // Times count from the first line, which therefore reads zero.
    EXPECT_TRUE(text.startsWith("[ 0.00] Starting up")) << text.toStdString();
}

} // namespace
