/*
 * Tests the text log: the name of the previous log, rotation by size, the bytes written in each
 * encoding, and what happens to queued lines when writing fails or the queue is full. Log only
 * queues a line and a writer puts it on disk later, so the tests call WaitIdle or poll before they
 * read the file. Failures are provoked by placing a plain file where the log's folder should be,
 * and ended by removing it.
 */
#include "foundation/qv_logger.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

void WriteBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Records the errors a log reports.
struct TErrors
{
    // The handler can run while the test reads the list, so both sides take this lock.
    std::mutex Lock;
    QStringList Texts;
    TLogErrorHandler Handler()
    {
        // The lambda keeps a bare pointer to this object, so the tests declare it before the
        // logger, which is then destroyed first.
        return [this](const QString& t) {
            std::lock_guard l(Lock);
            Texts << t;
        };
    }
    QStringList Get()
    {
        // Returns a copy made under the lock; a reference could change while the test looks at it.
        std::lock_guard l(Lock);
        return Texts;
    }
};

TEST(LogNameTest, PreviousLogName)
{
    // The mark goes before the last dot of the file name. A dot in a folder name, as in "my.logs",
    // does not count as an extension.
    EXPECT_EQ(GetPreviousLogName("/d/Log/databaselog.txt"), "/d/Log/databaselog_prv.txt");
    EXPECT_EQ(GetPreviousLogName("/d/Log/report"), "/d/Log/report_prv");
    EXPECT_EQ(GetPreviousLogName("/d/my.logs/report"), "/d/my.logs/report_prv");
    EXPECT_EQ(GetPreviousLogName("a.b.log"), "a.b_prv.log");
}

TEST(LogFileTest, RotatesOnlyAboveTheLimit)
{
    QTemporaryDir tmp;
    const QString log = tmp.path() + "/db.txt";
    const QString prv = tmp.path() + "/db_prv.txt";
    // Exactly 3 * 1024 * 1024 bytes: a log at the limit stays, one byte more rotates it.
    WriteBytes(log, QByteArray(3145728, 'x'));
    RotateLogFile(log, 3);
    EXPECT_TRUE(QFile::exists(log));
    EXPECT_FALSE(QFile::exists(prv));

    // An older previous log must be replaced, not block the rotation.
    WriteBytes(prv, "older");
    WriteBytes(log, QByteArray(3145729, 'x'));
    RotateLogFile(log, 3);
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_EQ(QFileInfo(prv).size(), 3145729);

    // A limit of 4096 MB must not wrap around into "always rotate".
    WriteBytes(log, "small");
    // 4096 MB are 2^32 bytes, which would become 0 in 32-bit arithmetic and put every file above
    // the limit.
    RotateLogFile(log, 4096);
    EXPECT_TRUE(QFile::exists(log));
}

TEST(LogFileTest, WriterRotatesAfterTheWriteAndStartsANewFileWithBom)
{
    QTemporaryDir tmp;
    const QString log = tmp.path() + "/sweeper.txt";
    // The file sits exactly at the 1 MB limit, so a check before the write would leave it. "first"
    // and its line end add 7 bytes, and only then is it too large.
    WriteBytes(log, QByteArray(1048576, 'x'));
    TLog logger(log, TLogEncoding::UTF8, 1);
    logger.Log("first");
    ASSERT_TRUE(logger.WaitIdle(10000));
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_TRUE(TestUtil::ReadFile(tmp.path() + "/sweeper_prv.txt").endsWith("xfirst\r\n"));

    logger.Log("second");
    ASSERT_TRUE(logger.WaitIdle(10000));
    // The log was moved away, so this line opens a new file, which gets its own byte-order mark.
    EXPECT_EQ(TestUtil::ReadFile(log), "\xEF\xBB\xBFsecond\r\n");
}

TEST(LogFileTest, EncodingsOrderAndTimePrefix)
{
    QTemporaryDir tmp;
    // The mark is a separate literal because "c", "a" and "f" are hex digits and would be read as
    // part of the escape before them. The UTF-16 text contains zero bytes, so its length is given:
    // 2 for the mark plus 12 characters of 2 bytes make 26.
    struct Case
    {
        TLogEncoding Encoding;
        QByteArray Expected;
    } cases[] = {
        {TLogEncoding::UTF8, "\xEF\xBB\xBF"
                             "caf\xC3\xA9\r\nnext\r\n"},
        {TLogEncoding::UTF16LE, QByteArray("\xFF\xFE"
                                           "c\0a\0f\0\xE9\0\r\0\n\0n\0e\0x\0t\0\r\0\n\0",
                                           26)},
        {TLogEncoding::Ansi, "caf\xE9\r\nnext\r\n"},
    };
    int i = 0;
    for (const Case& c : cases) {
        // The folder does not exist yet: the writer creates it.
        const QString name = tmp.path() + QString("/new%1/sub/log.txt").arg(i++);
        // A limit of 0 means no rotation; otherwise any written line would move the file away. The
        // last argument is the code page for Ansi, where 1252 stores the accented letter as the
        // single byte E9.
        TLog logger(name, c.Encoding, 0, 1252);
        logger.Log(QString::fromUtf8("caf\xC3\xA9"));
        logger.Log("next");
        ASSERT_TRUE(logger.WaitIdle(10000));
        EXPECT_EQ(TestUtil::ReadFile(name), c.Expected) << name.toStdString();
    }

    // Appending to an existing file adds no second byte-order mark.
    const QString name = tmp.path() + "/stamped.txt";
    {
        // The inner block destroys the first logger before the second opens the same file.
        TLog logger(name, TLogEncoding::UTF8, 0);
        logger.Log("one", true);
    }
    TLog logger(name, TLogEncoding::UTF8, 0);
    logger.Log("two", true);
    ASSERT_TRUE(logger.WaitIdle(10000));
    const QByteArray bytes = TestUtil::ReadFile(name);
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n");
    // Each of the two lines ends with a line break, so the split yields a third, empty part.
    ASSERT_EQ(lines.size(), 3);
    const QRegularExpression stamp("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] (one|two)$");
    EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("] two")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "");
}

TEST(LogFileTest, LinesQueuedBeforeDestructionAreWritten)
{
    QTemporaryDir tmp;
    const QString name = tmp.path() + "/last.txt";
    {
        TLog logger(name, TLogEncoding::UTF8, 0);
        for (int i = 0; i < 1000; ++i)
            logger.Log(QString::number(i));
    }
    // The destructor waits at most 2 s; the writer may finish after it.
    QByteArray bytes;
    // Polls for up to 10 s (500 times 20 ms). The last line is the sign that the writer is done,
    // since lines are written in order.
    for (int tries = 0; tries < 500; ++tries) {
        bytes = TestUtil::ReadFile(name);
        if (bytes.endsWith("999\r\n"))
            break;
        QThread::msleep(20);
    }
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(lines[i], QString::number(i));
}

TEST(LogFileTest, AWriteErrorIsReportedOnceAndTheLinesAreKeptForTheRetry)
{
    QTemporaryDir tmp;
    // The log's folder is a plain file for now: every write fails.
    const QString blocker = tmp.path() + "/logs";
    WriteBytes(blocker, "not a folder");
    TErrors errors;
    TLog logger(blocker + "/app.txt", TLogEncoding::UTF8, 0);
    logger.SetErrorHandler(errors.Handler());
    for (int i = 0; i < 5; ++i)
        logger.Log(QString("line %1").arg(i));
    // The log cannot become idle while its lines are still unwritten, so this wait has to run out.
    // Meanwhile the repeated failures must add up to a single report.
    EXPECT_FALSE(logger.WaitIdle(1500));
    ASSERT_EQ(errors.Get().size(), 1);
    EXPECT_TRUE(errors.Get()[0].startsWith("Cannot write log file \"" + blocker + "/app.txt\""))
        << errors.Get()[0].toStdString();

    QFile::remove(blocker);
    // With the blocker gone the folder can be created. The five held lines must come out first and
    // in order, followed by this one.
    logger.Log("line 5");
    ASSERT_TRUE(logger.WaitIdle(10000));
    EXPECT_EQ(TestUtil::ReadFile(blocker + "/app.txt"),
              "\xEF\xBB\xBFline 0\r\nline 1\r\nline 2\r\nline 3\r\nline 4\r\nline 5\r\n");
    EXPECT_EQ(errors.Get().size(), 1);
}

TEST(LogFileTest, AFullQueueDropsLinesAndSaysHowMany)
{
    QTemporaryDir tmp;
    const QString blocker = tmp.path() + "/logs";
    WriteBytes(blocker, "not a folder");
    TErrors errors;
    TLog logger(blocker + "/app.txt", TLogEncoding::UTF8, 0);
    logger.SetErrorHandler(errors.Handler());
    // Once the first line has failed, the writer holds it and takes no more.
    logger.Log("0");
    for (int tries = 0; tries < 500 && errors.Get().isEmpty(); ++tries)
        QThread::msleep(10);
    ASSERT_EQ(errors.Get().size(), 1);
    const int total = 1 + TLog::MaxQueuedLines + 50;
    for (int i = 1; i < total; ++i)
        logger.Log(QString::number(i));
    QFile::remove(blocker);
    ASSERT_TRUE(logger.WaitIdle(30000));

    const QStringList lines =
        QString::fromUtf8(TestUtil::ReadFile(blocker + "/app.txt").mid(3)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // One note says how many were dropped; the rest are the lines kept, in order.
    const QRegularExpression note("^(\\d+) log lines were dropped: the log queue was full\\.$");
    int dropped = -1, previous = -1, kept = 0;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = note.match(line);
        if (m.hasMatch()) {
            ASSERT_EQ(dropped, -1) << "a second note";
            dropped = m.captured(1).toInt();
            continue;
        }
        // Text that is not a number reads as 0 and fails the order check unless it is the first
        // line.
        const int n = line.toInt();
        ASSERT_GT(n, previous) << line.toStdString();
        previous = n;
        ++kept;
    }
    EXPECT_EQ(dropped, 50);
    EXPECT_EQ(previous, TLog::MaxQueuedLines); // the newest lines were the ones dropped
    EXPECT_EQ(kept + dropped, total);
    // The loss has to reach the error handler too, not just the log file.
    bool reported = false;
    for (const QString& e : errors.Get())
        reported = reported || e.contains("log lines were dropped");
    EXPECT_TRUE(reported);
}

} // namespace
