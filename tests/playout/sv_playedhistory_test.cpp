// The played-tracks history: its file of fixed records, the cap, the text of the
// last titles, its lock under readers and a writer on threads, and the repeat index.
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
#include <functional>
#include <thread>
#include <vector>

namespace {

// Record fields as the file layout fixes them: offset and size in UTF-16 units.
struct TTextField
{
    // Counted in bytes from the start of the record, while Units counts two-byte characters.
    int Offset;
    int Units;
};
// The fields follow one another without gaps: 151 units take 302 bytes, where KAlbum begins, and
// KFile ends at 1308 + 522 = 1830, the byte of the sent flag.
constexpr TTextField KArtist{0, 151}, KAlbum{302, 151}, KTitle{604, 151}, KSent{906, 201}, KFile{1308, 261};

void PutText(QByteArray& r, TTextField f, const QString& text)
{
    // Low byte first, so U+00E9 is stored as E9 00. Text longer than the field is cut, and nothing
    // is written after it: the caller's zeroed record supplies the terminator, and text that fills
    // the field has none.
    for (int i = 0; i < std::min<int>(text.size(), f.Units); ++i) {
        r[f.Offset + 2 * i] = char(text[i].unicode() & 0xFF);
        r[f.Offset + 2 * i + 1] = char(text[i].unicode() >> 8);
    }
}

// One record written by hand, so the reader is checked against the layout itself.
QByteArray Record(const QString& artist, const QString& title, TDateTime ts, int64_t duration, bool sent = true)
{
    // 1830 bytes of text, one flag byte, then the time stamp and the duration of 8 bytes each make
    // 1847. The last two start at odd offsets, hence memcpy in place of a typed pointer.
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

// The title goes into both the track and the sent title. The artist is the same in these entries,
// which the threaded test relies on when it asks the index for it.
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
        // The file must go first: mkpath cannot make a folder where a plain file has the same
        // name.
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
        // lastIndexOf compares whole lines, so it finds the line that opens the last load and not
        // the count line "PlayedLst - 3" after it. Loads of earlier tests stay in the same log and
        // are cut off here.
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
    // A file is valid at 12 + 1847 × n bytes, so three records make 5553. A stray or missing byte,
    // another version or a short header rejects the whole file: nothing is loaded and the count
    // line is missing from the log, while a bare header loads and logs 0.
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
    // Exactly 14 days is already too old, since the load runs no earlier than now; an hour less is
    // kept. NaN compares false with any limit, yet its entry must be dropped as well.
    const TDateTime now = Now();
    WriteFile(Header() + Record("A", "old", now - 14.0, 0) + Record("A", "almost", now - (13.0 + 23.0 / 24), 0) +
              Record("A", "nan", std::nan(""), 0) + Record("A", "fresh", now, 0));
    LoadPlayedHistory();
    EXPECT_EQ(Titles(), (QStringList{"fresh", "almost"}));
}

TEST_F(PlayedHistory, SaveWritesZeroedFixedRecordsOldestFirst)
{
    // 151 units fill the artist field to the last byte with no terminator; 152 is one too many and
    // loses its last character.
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
    // The first record after the header is e1, the entry added first, although the list in memory
    // has the newest in front.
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
    // With a plain file named Temp the folder cannot be made, so the save has nowhere to write.
    // The next SetUp removes the file.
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
    // The count returned is the one before trimming: the 2501st entry passes the cap, 2501 comes
    // back, and then 50 go, which leaves 2451 with 51 as the oldest.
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

    // A blank title is left out of the text but still takes one of the five places, so after far
    // and the blank there is room for 6, 5 and 4 alone.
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
                // Taken anew on each pass and released at its end, so the writer can get in
                // between reads.
                TPlayedHistoryRead h;
                // Newest first: numbers fall along the list, and the list is never over the cap.
                int previous = INT32_MAX;
                // Titles are the numbers from the writer's loop, so a reader that saw a half-made
                // change could find them out of order. The rename below touches the sent title,
                // not T.Title, and so does not disturb this.
                for (const TPlayedTrack& e : h.List()) {
                    const int n = e.T.Title.toInt();
                    if (n >= previous)
                        ++faults;
                    previous = n;
                }
                if (h.List().size() > size_t(MaxPlayedHistory))
                    ++faults;
                // The index the writer keeps in step answers for the list the reader sees.
                if (!h.List().empty() && !TPlayedRepeatIndex::Of(h)->ArtistWithin("artist", Now(), 60))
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
    // Without a single finished read the zero faults above would prove nothing.
    EXPECT_GT(reads, 0);
    // The cap test shows 2501 falling to 2451, after which every 50th addition trims again. From
    // 2501 to 6000 there are 3499 additions, 69 rounds of 50 and 49 more, so the list ends at 2451
    // + 49 = 2500.
    int expected = 0; // the cap as a plain count
    for (int i = 1; i <= 6000; ++i)
        expected = expected + 1 > MaxPlayedHistory ? expected + 1 - PlayedHistoryTrim : expected + 1;
    EXPECT_EQ(Titles().size(), expected);
}

// The repeat index is kept in step by every kind of writer: after each change its
// answers equal a walk of the history from the newest entry.
TEST_F(PlayedHistory, RepeatIndexFollowsEveryChangeAsAWalkFindsIt)
{
    const TDateTime now = Now();
    // The first three spellings are one artist once accents, case and outer blanks are ignored, as
    // are Beta and beta. Tracks use the first six names; Nobody is absent until the rename step
    // brings it in.
    const QStringList artists{"Ärzte", "ARZTE", " arzte ", "Beta", "beta", "Gamma", "Nobody"};
    const QStringList albums{"One", "one", "Two"};
    const QStringList files{"/m/A.mp3", "/m/a.mp3", "/m/b.mp3", "/m/c.mp3", "/m/none.mp3"};
    const auto track = [&](int i, double minutesAgo) {
        TPlayedTrack t;
        t.T.Artist = artists[i % 6];
        t.T.Album = albums[i % 3];
        t.T.Filename = files[i % 4];
        t.TS = now - minutesAgo / 1440;
        return t;
    };
    // The walk from the newest entry that stops at the first one outside the window.
    const auto walk = [&](auto outside, auto hit) {
        // The walk ends at the first entry outside the window even when places further down the
        // list hold entries inside it. The index has to give the same answer, so it cannot simply
        // look up an artist's latest stamp.
        TPlayedHistoryRead h;
        for (const TPlayedTrack& p : h.List()) {
            if (outside(p))
                return false;
            if (hit(p))
                return true;
        }
        return false;
    };
    const auto check = [&](const char* step) {
        TPlayedHistoryRead h;
        const TPlayedRepeatIndex* index = TPlayedRepeatIndex::Of(h);
        for (int minutes : {0, 5, 60, 100000}) {
            // A NaN stamp makes both this test and the one against oldest false, so such an entry
            // is never outside the window and the walk goes past it.
            const auto pastMinutes = [&](const TPlayedTrack& p) { return (now - p.TS) * 1440 > minutes; };
            const TDateTime oldest = now - minutes / 1440.0;
            const auto before = [&](const TPlayedTrack& p) { return p.TS < oldest; };
            for (const QString& a : artists) {
                const QString key = a.trimmed();
                const auto sameArtist = [&](const TPlayedTrack& p) {
                    return CompareTextNoAccents(p.T.Artist.trimmed(), key) == 0;
                };
                EXPECT_EQ(index->ArtistWithin(key, now, minutes), walk(pastMinutes, sameArtist))
                    << step << " " << minutes << " " << a.toStdString();
                EXPECT_EQ(index->ArtistSince(key, oldest), walk(before, sameArtist))
                    << step << " since " << minutes << " " << a.toStdString();
                for (const QString& album : albums) {
                    const auto sameAlbum = [&](const TPlayedTrack& p) {
                        // Artist and album are compared as one string joined by %, so an album
                        // title shared by two artists does not count as a repeat.
                        return CompareTextNoAccents(p.T.Artist.trimmed() + u'%' + p.T.Album.trimmed(),
                                                    key + u'%' + album) == 0;
                    };
                    EXPECT_EQ(index->AlbumWithin(key, album, now, minutes), walk(pastMinutes, sameAlbum))
                        << step << " " << minutes << " " << a.toStdString() << "%" << album.toStdString();
                }
            }
            for (const QString& f : files) {
                const auto sameFile = [&](const TPlayedTrack& p) { return p.T.Filename.toLower() == f.toLower(); };
                EXPECT_EQ(index->FileWithin(f, now, minutes), walk(pastMinutes, sameFile))
                    << step << " " << minutes << " " << f.toStdString();
                EXPECT_EQ(index->FileSince(f, oldest), walk(before, sameFile))
                    << step << " since " << minutes << " " << f.toStdString();
            }
        }
    };

    // The steps run in order on one history that is not cleared in between, so each starts from
    // what the ones before it left.
    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"added, stamps out of order and one NaN",
         [&] {
             // Entry 3 is stamped 90 minutes back, the others from 30 down to 8. For a 60-minute
             // window the walk stops at entry 3 and must not find entries 0 to 2 behind it, though
             // they are 30, 28 and 26 minutes old.
             for (int i = 0; i < 12; ++i)
                 AddPlayedTrack(track(i, i == 3 ? 90 : 30 - 2 * i));
             TPlayedTrack t = track(6, 0);
             t.TS = NAN;
             AddPlayedTrack(t);
         }},
        {"newest renamed in place",
         [&] {
             // The entry is changed in place with no call that names the change, so the index has
             // to notice it by itself once the write ends.
             TPlayedHistoryWrite w;
             w.List().front().T.Artist = "Nobody";
             w.List().front().T.Filename = "/m/none.mp3";
         }},
        {"pushed without keys at both ends",
         [&] {
             TPlayedHistoryWrite w;
             w.List().push_front(track(5, 0.5));
             w.List().push_back(track(1, 200));
         }},
        {"one inside erased, one stamp moved out of the window",
         [&] {
             TPlayedHistoryWrite w;
             w.List().erase(w.List().begin() + 4);
             // Sets the third entry 120 minutes back: a 60-minute window now ends there, hiding
             // younger entries behind it.
             w.List()[2].TS = now - 120.0 / 1440;
         }},
        {"oldest dropped and newer pushed in one write",
         [&] {
             TPlayedHistoryWrite w;
             w.List().pop_back();
             w.List().pop_back();
             w.List().push_front(track(2, 0.2));
         }},
        {"sent title changed only",
         [&] {
             TPlayedHistoryWrite w;
             w.List().front().Title = "sent";
         }},
        {"over the cap",
         [&] {
             // The 13 entries left by the earlier steps are among the 50 oldest dropped when the
             // cap is passed, so the other artists must vanish from the index too. The new stamps
             // run from 400 to about 150 minutes ago, outside the 60-minute window and inside the
             // longest.
             for (int i = 0; i < MaxPlayedHistory; ++i)
                 AddPlayedTrack(track(i % 3 == 0 ? 3 : 4, 400 - i * 0.1)); // only Beta, in two spellings
         }},
        {"emptied by a writer, then added", [&] {
             {
                 TPlayedHistoryWrite w;
                 w.List().clear();
             }
             AddPlayedTrack(track(0, 1));
         }}};
    for (const auto& [name, change] : steps) {
        change();
        check(name);
    }
}
