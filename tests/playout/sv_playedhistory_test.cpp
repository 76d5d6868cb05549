// The played-tracks history: its file of fixed records, the cap, the text of the
// last titles, and its lock under readers and a writer on threads.
#include "playout/sv_playedhistory.h"

#include "foundation/com_settings.h"
#include "foundation/qv_utils.h"
#include "foundation/tdatetime.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Record fields as the file layout fixes them: offset and size in UTF-16 units.
struct TTextField
{
    int Offset;
    int Units;
};
constexpr TTextField KArtist{0, 151}, KAlbum{302, 151}, KTitle{604, 151}, KSent{906, 201}, KFile{1308, 261};

void PutText(QByteArray& r, TTextField f, const QString& text)
{
    for (int i = 0; i < std::min<int>(text.size(), f.Units); ++i) {
        r[f.Offset + 2 * i] = char(text[i].unicode() & 0xFF);
        r[f.Offset + 2 * i + 1] = char(text[i].unicode() >> 8);
    }
}

// One record written by hand, so the reader is checked against the layout itself.
QByteArray Record(const QString& artist, const QString& title, TDateTime ts, int64_t duration, bool sent = true)
{
    QByteArray r(1847, '\0');
    PutText(r, KArtist, artist);
    PutText(r, KAlbum, "Album");
    PutText(r, KTitle, title);
    PutText(r, KSent, artist + " - " + title);
    PutText(r, KFile, "/m/" + title + ".mp3");
    r[1830] = sent ? 1 : 0;
    std::memcpy(r.data() + 1831, &ts, 8);
    std::memcpy(r.data() + 1839, &duration, 8);
    return r;
}

QByteArray Header(int32_t version = 3)
{
    QByteArray h(12, '\0');
    std::memcpy(h.data(), &version, 4);
    return h;
}

TPlayedTrack Entry(const QString& title, TDateTime ts = Now())
{
    TPlayedTrack e;
    e.T.Title = title;
    e.T.Artist = "Artist";
    e.Title = title;
    e.TS = ts;
    return e;
}

class PlayedHistory : public ::testing::Test
{
protected:
    // One data folder for the whole suite: the start-up log stays in the folder of its first line.
    static void SetUpTestSuite() { SuiteDir = new QTemporaryDir; }
    static void TearDownTestSuite() { delete SuiteDir; }

    void SetUp() override
    {
        SetDataFolder(SuiteDir->path());
        const QString temp = SuiteDir->path() + "/Temp";
        QFile::remove(temp); // a test leaves a file in its place
        QDir(temp).removeRecursively();
        QDir().mkpath(temp);
        ClearPlayedHistory();
    }
    void TearDown() override { ClearPlayedHistory(); }

    static void WriteFile(const QByteArray& bytes)
    {
        QFile f(GetPlayedHistoryFileName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    static QByteArray ReadFile()
    {
        QFile f(GetPlayedHistoryFileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static QStringList Titles()
    {
        TPlayedHistoryRead h;
        QStringList titles;
        for (const TPlayedTrack& e : h.List())
            titles << e.T.Title;
        return titles;
    }

    // The start-up log's lines written by the last load.
    static QStringList StartupLines()
    {
        QFile f(SuiteDir->path() + "/startuplog.txt");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QByteArray& l : f.readAll().split('\n'))
            if (!l.trimmed().isEmpty())
                lines << QString::fromUtf8(l.mid(l.indexOf(']') + 2).trimmed());
        const qsizetype start = lines.lastIndexOf("PlayedLst");
        return start < 0 ? QStringList() : lines.mid(start);
    }

    static QTemporaryDir* SuiteDir;
};
QTemporaryDir* PlayedHistory::SuiteDir = nullptr;

} // namespace

TEST_F(PlayedHistory, FilesOfValidAndInvalidSizes)
{
    const TDateTime now = Now();
    const QByteArray three = Record("A1", "first", now - 0.3, 1000) + Record("A2", "second", now - 0.2, 2000) +
                             Record("A3", "third", now - 0.1, 3000);
    struct Case
    {
        const char* Name;
        QByteArray Bytes;
        QStringList Titles;
        QStringList Log;
    };
    const Case cases[] = {
        {"three", Header() + three, {"third", "second", "first"}, {"PlayedLst", "PlayedLst - 3"}},
        {"header only", Header(), {}, {"PlayedLst", "PlayedLst - 0"}},
        {"one byte short", Header() + three.left(1846), {}, {"PlayedLst"}},
        {"one byte over", Header() + three + "x", {}, {"PlayedLst"}},
        {"version 2", Header(2) + three, {}, {"PlayedLst"}},
        {"short header", Header().left(8), {}, {"PlayedLst"}},
    };
    for (const Case& c : cases) {
        ClearPlayedHistory();
        WriteFile(c.Bytes);
        LoadPlayedHistory();
        EXPECT_EQ(Titles(), c.Titles) << c.Name;
        EXPECT_EQ(StartupLines(), c.Log) << c.Name;
    }

    // Every field of the newest record.
    ClearPlayedHistory();
    WriteFile(Header() + three);
    LoadPlayedHistory();
    TPlayedHistoryRead h;
    const TPlayedTrack& e = h.List().front();
    EXPECT_EQ(e.T.Artist, "A3");
    EXPECT_EQ(e.T.Album, "Album");
    EXPECT_EQ(e.T.Filename, "/m/third.mp3");
    EXPECT_EQ(e.T.Duration, 3000);
    EXPECT_EQ(e.Title, "A3 - third");
    EXPECT_TRUE(e.TitleSent);
    EXPECT_DOUBLE_EQ(e.TS, now - 0.1);
    EXPECT_EQ(e.PlaylistItem, nullptr);
}

TEST_F(PlayedHistory, MissingFileLoadsNothing)
{
    LoadPlayedHistory();
    EXPECT_TRUE(Titles().isEmpty());
    EXPECT_EQ(StartupLines(), QStringList{"PlayedLst"});
}

TEST_F(PlayedHistory, EntriesOlderThanFourteenDaysAreDroppedAtLoad)
{
    const TDateTime now = Now();
    WriteFile(Header() + Record("A", "old", now - 14.0, 0) + Record("A", "almost", now - (13.0 + 23.0 / 24), 0) +
              Record("A", "nan", std::nan(""), 0) + Record("A", "fresh", now, 0));
    LoadPlayedHistory();
    EXPECT_EQ(Titles(), (QStringList{"fresh", "almost"}));
}

TEST_F(PlayedHistory, SaveWritesZeroedFixedRecordsOldestFirst)
{
    const QString a151(151, u'a'), a152(152, u'b');
    TPlayedTrack e1 = Entry("short");
    e1.T.Artist = a151;
    e1.T.Duration = -5;
    e1.TitleSent = true;
    TPlayedTrack e2 = Entry(QStringLiteral("\u00e9t\u00e9"));
    e2.T.Artist = a152;
    e2.T.Filename = QString(300, u'f');
    e2.Title = QString(201, u's');
    AddPlayedTrack(e1);
    AddPlayedTrack(e2);
    SavePlayedHistory();

    const QByteArray file = ReadFile();
    ASSERT_EQ(file.size(), 12 + 2 * 1847);
    EXPECT_EQ(file.left(12), Header());
    const QByteArray r1 = file.mid(12, 1847);
    // Oldest first; nothing but zeros after each terminator and in empty fields.
    QByteArray expected(1847, '\0');
    PutText(expected, KArtist, a151);
    PutText(expected, KTitle, "short");
    PutText(expected, KSent, "short");
    expected[1830] = 1;
    std::memcpy(expected.data() + 1831, &e1.TS, 8);
    std::memcpy(expected.data() + 1839, &e1.T.Duration, 8);
    EXPECT_EQ(r1.toHex(), expected.toHex());

    ClearPlayedHistory();
    LoadPlayedHistory();
    TPlayedHistoryRead h;
    ASSERT_EQ(h.List().size(), 2u);
    EXPECT_EQ(h.List()[0].T.Title, QStringLiteral("\u00e9t\u00e9"));
    EXPECT_EQ(h.List()[0].T.Artist, QString(151, u'b'));
    EXPECT_EQ(h.List()[0].T.Filename, QString(261, u'f'));
    EXPECT_EQ(h.List()[0].Title, QString(201, u's'));
    EXPECT_EQ(h.List()[1].T.Artist, a151);
    EXPECT_EQ(h.List()[1].T.Duration, -5);
    EXPECT_TRUE(h.List()[1].TitleSent);
}

TEST_F(PlayedHistory, SaveReplacesTheFileWholeAndSwallowsErrors)
{
    AddPlayedTrack(Entry("one"));
    SavePlayedHistory();
    AddPlayedTrack(Entry("two"));
    SavePlayedHistory();
    EXPECT_EQ(ReadFile().size(), 12 + 2 * 1847);
    EXPECT_EQ(QDir(SuiteDir->path() + "/Temp").entryList(QDir::Files), QStringList{"PlayedTracks3.dat"});

    // The Temp folder missing: created. Temp a plain file: nothing written, no exception.
    QDir(SuiteDir->path() + "/Temp").removeRecursively();
    SavePlayedHistory();
    EXPECT_EQ(ReadFile().size(), 12 + 2 * 1847);
    QDir(SuiteDir->path() + "/Temp").removeRecursively();
    QFile blocker(SuiteDir->path() + "/Temp");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_NO_THROW(SavePlayedHistory());
}

TEST_F(PlayedHistory, CapDropsTheFiftyOldestAndCountsAdditions)
{
    int32_t count = 0;
    for (int i = 1; i <= 2501; ++i)
        count = AddPlayedTrack(Entry(QString::number(i)));
    EXPECT_EQ(count, 2501);
    TPlayedHistoryRead h;
    ASSERT_EQ(h.List().size(), 2451u);
    EXPECT_EQ(h.List().front().T.Title, "2501");
    EXPECT_EQ(h.List().back().T.Title, "51");
}

TEST_F(PlayedHistory, TextShowsTheTitledAmongTheNewestFive)
{
    const TDateTime ts = EncodeDateTime(2026, 12, 13, 14, 5, 9, 0);
    const QString time = DateTimeToQt(ts).toString(LocaleLongTimeFormat());
    for (const char* title : {"1", "2", "3", "4", "5", "6"})
        AddPlayedTrack(Entry(title, ts));
    EXPECT_EQ(GetPlayedHistoryText(), QString("(%1) 6\r\n(%1) 5\r\n(%1) 4\r\n(%1) 3\r\n(%1) 2\r\n").arg(time));

    AddPlayedTrack(Entry("  ", ts));
    TPlayedTrack farAway = Entry("far", 1e9); // beyond the calendar: no time
    AddPlayedTrack(farAway);
    EXPECT_EQ(GetPlayedHistoryText(), QString("() far\r\n(%1) 6\r\n(%1) 5\r\n(%1) 4\r\n").arg(time));
}

TEST_F(PlayedHistory, ReadersAndAWriterOnThreads)
{
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, faults{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                TPlayedHistoryRead h;
                // Newest first: numbers fall along the list, and the list is never over the cap.
                int previous = INT32_MAX;
                for (const TPlayedTrack& e : h.List()) {
                    const int n = e.T.Title.toInt();
                    if (n >= previous)
                        ++faults;
                    previous = n;
                }
                if (h.List().size() > size_t(MaxPlayedHistory))
                    ++faults;
                ++reads;
            }
        });
    }
    std::thread saver([&] {
        while (!stop)
            SavePlayedHistory();
    });
    for (int i = 1; i <= 6000; ++i) {
        if (i % 1000 == 0) {
            TPlayedHistoryWrite w; // as the now-playing publisher renames the newest entry
            w.List().front().Title = "renamed";
        }
        AddPlayedTrack(Entry(QString::number(i)));
    }
    stop = true;
    for (std::thread& t : readers)
        t.join();
    saver.join();
    EXPECT_EQ(faults, 0);
    EXPECT_GT(reads, 0);
    int expected = 0; // the cap as a plain count
    for (int i = 1; i <= 6000; ++i)
        expected = expected + 1 > MaxPlayedHistory ? expected + 1 - PlayedHistoryTrim : expected + 1;
    EXPECT_EQ(Titles().size(), expected);
}
