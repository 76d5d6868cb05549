// Inserting playlist files, folders and playlist text into a playlist, with the
// ".state" file beside a playlist applied to the new items.
#include "foundation/com_stream.h"
#include "foundation/random.h"
#include "foundation/sv_report.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_utils_m3u_save.h"
#include "playout/sv_utils_playliststate.h"
#include "support/test_report.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The list starts as A to E at indexes 0 to 4, so a test that appends finds its first new item at
// index 5. Each fixture has its own temporary folder, which is deleted with it, so paths from one
// fixture are only good while it lives.
struct TInsertFixture
{
    QTemporaryDir Dir;
    TPlaylist List;
    int Notices = 0;

    TInsertFixture()
    {
        for (const char* n : {"A", "B", "C", "D", "E"}) {
            auto item = std::make_unique<TPlaylistItem>();
            item->FN = QLatin1String(n);
            List.AddItem(std::move(item));
        }
        // Hooked up after the five items are in, so Notices counts only the changes a test makes
        // itself.
        List.OnPlaylistChange = [this] { ++Notices; };
    }
    // Creates missing parent folders, so a name such as "lists/news.m3u" works, and replaces a
    // file that is already there. The file is closed when f goes out of scope, so the text is on
    // disk before the caller uses the returned path.
    QString Write(const QString& name, const QByteArray& text)
    {
        const QString path = Dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    // Folders are stripped, so expected lists need not contain the temporary path. Tests that care
    // about the folder check FN directly.
    QStringList Names() const
    {
        QStringList names;
        for (int i = 0; i < List.Count(); ++i)
            names << QFileInfo(List[i]->FN).fileName();
        return names;
    }
};

// One state item per (played, scheduled, mix) triple.
void WriteState(const QString& fileName, const QList<std::tuple<bool, bool, int>>& items)
{
    TPlaylistState state;
    for (const auto& [played, scheduled, mix] : items) {
        TPlaylistStateItem* s = state.C->Add();
        s->Played = played;
        s->Scheduled = scheduled;
        s->Mix = mix;
        // The same for each item; -2.5 is exact in binary, so a test can compare it with plain
        // equality after the round trip.
        s->Level = -2.5;
    }
    SaveComponentToBinaryFile(&state, fileName);
}

// The third entry has no #EXTINF line, so a count of 3 shows that entries are counted by their
// file lines and not by their info lines.
const QByteArray ThreeEntries = "#EXTM3U\r\n#EXTINF:10,One\r\nx1.mp3\r\n#EXTINF:20,Two\r\nx2.mp3\r\nx3.mp3\r\n";

} // namespace

TEST(PlaylistInsert, PlaylistFileGoesInAtThePositionWithItsState)
{
    TInsertFixture f;
    const QString file = f.Write("list.m3u8", ThreeEntries);
    WriteState(file + ".state", {{true, true, 2000}, {false, false, -1}, {true, false, 500}});

    TPlaylistAddParams p;
    // Index 2 is between B and C: the new items take indexes 2 to 4 and C moves to 5.
    p.Position = 2;
    // Only the played flags are asked for. Mix and Level are expected to come from the state all
    // the same, while Scheduled, true for the first state item, must stay off.
    p.LoadFlags = lfLoadPlayed;
    EXPECT_EQ(f.List.InsertTracks(file, p), 3);
    EXPECT_EQ(f.Names(), QStringList({"A", "B", "x1.mp3", "x2.mp3", "x3.mp3", "C", "D", "E"}));
    EXPECT_EQ(f.List[2]->FN, f.Dir.filePath("x1.mp3")); // relative lines lie beside the playlist
    // One notice for the whole insert, not one for each of the three items.
    EXPECT_EQ(f.Notices, 1);

    EXPECT_TRUE(f.List[2]->Played);
    EXPECT_FALSE(f.List[2]->Scheduled); // not asked for
    EXPECT_EQ(f.List[2]->Mix, 2000);
    EXPECT_EQ(f.List[3]->Mix, -1);
    EXPECT_EQ(f.List[4]->Mix, 500);
    EXPECT_EQ(f.List[4]->Level, -2.5);
    EXPECT_FALSE(f.List[5]->Played);
}

// The states that hold items set every flag to true and Mix to 1, so even a partly applied state
// would show up against the defaults checked below.
TEST(PlaylistInsert, StateFilesThatDoNotFitAreIgnored)
{
    const struct
    {
        const char* Name;
        std::function<void(const QString&)> MakeState;
    } cases[] = {{"two items for three entries",
                  [](const QString& s) {
                      WriteState(s, {{true, true, 1}, {true, true, 1}});
                  }},
                 {"truncated",
                  [](const QString& s) {
                      WriteState(s, {{true, true, 1}, {true, true, 1}, {true, true, 1}});
                      QFile file(s);
                      // ReadWrite keeps the contents; WriteOnly alone would empty the file before
                      // it could be shortened. The item count fits the playlist here, so only the
                      // lost last 6 bytes set this state apart from a good one.
                      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                      file.resize(file.size() - 6);
                  }},
                 {"not a state file", [](const QString& s) {
                      QFile file(s);
                      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                      file.write("garbage");
                  }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TInsertFixture f;
        const QString file = f.Write("list.m3u8", ThreeEntries);
        c.MakeState(file + ".state");
        TPlaylistAddParams p;
        // Both flags are requested, so items that stay clean do so because the state was ignored
        // and not because nobody asked for it.
        p.LoadFlags = lfLoadPlayed | lfLoadScheduled;
        EXPECT_EQ(f.List.InsertTracks(file, p), 3);
        // Stops the case here if the count is wrong, since the loop below indexes up to 7.
        ASSERT_EQ(f.List.Count(), 8);
        for (int i = 5; i < 8; ++i) {
            EXPECT_FALSE(f.List[i]->Played);
            EXPECT_FALSE(f.List[i]->Scheduled);
            EXPECT_EQ(f.List[i]->Mix, -1);
        }
    }
}

TEST(PlaylistInsert, AStateOfAnotherVersionOfThePlaylistKeepsTheEntriesThatStillMatch)
{
    // A save cut between its two files: the new playlist (x2 removed) beside the state of
    // the old one. The entries whose position and file name still agree keep their state;
    // the others start clean, and the mismatch is logged.
    TReportLog log;
    TInsertFixture f;
    TPlaylist old;
    for (int i = 1; i <= 4; ++i) {
        auto item = std::make_unique<TPlaylistItem>();
        item->FN = f.Dir.filePath(QStringLiteral("x%1.mp3").arg(i));
        item->Mix = 1000 * i;
        item->Played = true;
        old.AddItem(std::move(item));
    }
    auto again = std::make_unique<TPlaylistItem>();
    again->FN = old[3]->FN; // x4 twice: at position 3 both versions name x4
    again->Mix = 4000;
    old.AddItem(std::move(again));
    const QString file = f.Dir.filePath("list.m3u8");
    // Writes the playlist and its state together; the next line then replaces only the playlist,
    // which leaves the state of five items beside a list of four.
    SavePlaylistM3U(old, file, spSaveState | spUseCommonPath);
    f.Write("list.m3u8", "#EXTM3U\r\nx1.mp3\r\nx3.mp3\r\nx4.mp3\r\nx4.mp3\r\n");

    TPlaylistAddParams p;
    p.LoadFlags = lfLoadPlayed;
    EXPECT_EQ(f.List.InsertTracks(file, p), 4);
    // By position, new against old: x1 and x1 agree, so 1000; x3 against x2 and x4 against x3
    // differ, so -1 twice; x4 and x4 agree, so 4000. That makes the 2 items named in the log line.
    const int mix[] = {1000, -1, -1, 4000};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(f.List[5 + k]->Mix, mix[k]) << k;
    EXPECT_TRUE(f.List[5]->Played);
    EXPECT_FALSE(f.List[6]->Played);
    log.ExpectOneLineNaming("list.m3u8.state", "the state of 2 items kept");

    // The whole state of its own playlist, without a word.
    TInsertFixture g;
    // Saved again because the playlist was overwritten above; now both files come from the same
    // list and all five entries match.
    SavePlaylistM3U(old, file, spSaveState | spUseCommonPath);
    EXPECT_EQ(g.List.InsertTracks(file, p), 5);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(g.List[5 + k]->Mix, old[k]->Mix) << k;
    EXPECT_TRUE(log.Lines.isEmpty()) << log.Lines.join('\n').toStdString();
}

TEST(PlaylistInsert, UnreadablePlaylistInsertsNothing)
{
    TInsertFixture f;
    TPlaylistAddParams p;
    EXPECT_EQ(f.List.InsertTracks(f.Dir.filePath("missing.m3u"), p), -1);
    // One byte more than 20 MiB (20 * 1048576 = 20971520). The file exists and can be opened, yet
    // the result is the same -1 as for the missing one.
    QByteArray big(20971521, 'a');
    EXPECT_EQ(f.List.InsertTracks(f.Write("big.m3u", big), p), -1);
    EXPECT_EQ(f.List.Count(), 5);
    EXPECT_EQ(f.Notices, 0);
}

TEST(PlaylistInsert, AnAudioFileGoesInAsOneItemAndABinaryFileIsRefused)
{
    // Bytes as an encoded file has them: NULs, line breaks, high bytes.
    QByteArray binary;
    // 37 is odd, so each run of 256 steps goes through every byte value once; the 4096 bytes hold
    // each value 16 times, starting with a NUL.
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 37) % 256));
    // Has to exist before the inserts, because the refusals are read back from it after the loop.
    CreateMainLog();
    struct TCase
    {
        const char* Name;
        int32_t Result;
        QStringList After; // the list's names afterwards
    } const cases[] = {
        {"song.mp3", 1, {"A", "song.mp3", "B", "C", "D", "E"}},
        {"LOUD.FLAC", 1, {"A", "LOUD.FLAC", "B", "C", "D", "E"}},
        {"cover.jpg", -1, {"A", "B", "C", "D", "E"}},   // no playable file, no text: refused
        {"broken.m3u", -1, {"A", "B", "C", "D", "E"}},  // a playlist name does not make it text
        {"missing.mp3", -1, {"A", "B", "C", "D", "E"}}, // not there: nothing, as a missing playlist
    };
    for (const TCase& c : cases) {
        TInsertFixture g;
        // missing.mp3 is the one case whose file is not written, although its ".state" file is.
        const QString path =
            QString::fromLatin1(c.Name) == "missing.mp3" ? g.Dir.filePath(c.Name) : g.Write(c.Name, binary);
        g.Write(QString::fromLatin1(c.Name) + ".state", "not applied to a single file");
        TPlaylistAddParams p;
        p.Position = 1;
        EXPECT_EQ(g.List.InsertTracks(path, p), c.Result) << c.Name;
        EXPECT_EQ(g.Names(), c.After) << c.Name;
        if (c.Result > 0) {
            EXPECT_EQ(g.List[1]->FN, path);
        }
    }
    QStringList errors;
    for (const TMainLogEntry& e : MainLog()->List())
        if (e.Kind == ReportTypeText(rtError))
            errors << e.Event;
    // Freed before the ASSERT, which would leave the test early on failure and skip the release.
    // The texts needed were copied into errors first.
    FreeMainLog();
    // Only cover.jpg and broken.m3u leave an error, in the order of the cases; missing.mp3 returns
    // -1 without one. The size must be right before errors[0] and errors[1] are read.
    ASSERT_EQ(errors.size(), 2) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].startsWith("Not a playlist: ") && errors[0].endsWith("/cover.jpg"));
    EXPECT_TRUE(errors[1].endsWith("/broken.m3u"));
}

TEST(PlaylistInsert, ScheduledEntriesCarryTheEventAndBroadcastTitles)
{
    TInsertFixture f;
    // The first three entries are expected to take their #EXTINF title as broadcast title; the
    // plain song file is expected to keep an empty one.
    const QString file = f.Write("event.m3u8", "#EXTM3U\r\n"
                                               "#EXTINF:0,Station break\r\npause #5\r\n"
                                               "#EXTINF:0,Live feed\r\nhttp://radio.example/live #0\r\n"
                                               "#EXTINF:0,Studio B\r\n/srv/data/line2.in #30\r\n"
                                               "#EXTINF:200,Song title\r\n/srv/music/song.mp3\r\n");
    TPlaylistAddParams p;
    p.Scheduled = true;
    p.EventId = 4;
    p.Expires = 46000.5;
    p.ExpireAction = 1;
    EXPECT_EQ(f.List.InsertTracks(file, p), 4);
    const QStringList titles{f.List[5]->BroadcastTitle, f.List[6]->BroadcastTitle, f.List[7]->BroadcastTitle,
                             f.List[8]->BroadcastTitle};
    EXPECT_EQ(titles, QStringList({"Station break", "Live feed", "Studio B", ""}));
    for (int i = 5; i < 9; ++i) {
        EXPECT_TRUE(f.List[i]->Scheduled);
        EXPECT_EQ(f.List[i]->EventId, 4);
        EXPECT_EQ(f.List[i]->Expires, 46000.5);
        EXPECT_EQ(f.List[i]->ExpireAction, 1);
    }

    p.BroadcastTitle = QStringLiteral("Our show"); // the caller's title wins
    // The same four entries are appended again, at indexes 9 to 12. Index 12 is the song, which
    // had no title in the first round, so the caller's title reaches every kind of entry.
    f.List.InsertTracks(file, p);
    EXPECT_EQ(f.List[9]->BroadcastTitle, "Our show");
    EXPECT_EQ(f.List[12]->BroadcastTitle, "Our show");
}

TEST(PlaylistInsert, PlaylistTextAndRelativePaths)
{
    TInsertFixture f;
    TPlaylistAddParams direct;
    // The first argument is now the playlist text itself and not a path. There is no playlist
    // folder to resolve against, and "stop.command" is expected to stay as written.
    direct.PlaylistDirectInput = true;
    direct.Position = 0;
    EXPECT_EQ(f.List.InsertTracks("#EXTM3U\r\n/srv/a.mp3\r\nstop.command\r\n", direct), 2);
    EXPECT_EQ(f.List[0]->FN, "/srv/a.mp3");
    EXPECT_EQ(f.List[1]->FN, "stop.command");
    EXPECT_EQ(f.List[2]->FN, "A");

    // A Windows-style relative path is found in the caller's folder.
    f.Write("lists/news.m3u", "#EXTM3U\r\nnews.mp3\r\n");
    TPlaylistAddParams p;
    p.UserDir = f.Dir.path() + "/";
    // Two lookups are involved: the playlist is found under UserDir, but its entry news.mp3 is
    // resolved against the playlist's own folder, "lists".
    EXPECT_EQ(f.List.InsertTracks("lists\\news.m3u", p), 1);
    EXPECT_EQ(f.List[f.List.Count() - 1]->FN, f.Dir.filePath("lists/news.mp3"));
    p.UserDir = f.Dir.path(); // without its separator
    // The separator now comes from the path instead of the folder; both ways of joining must reach
    // the same file.
    EXPECT_EQ(f.List.InsertTracks("\\lists\\news.m3u", p), 1);
}

TEST(PlaylistInsert, FoldersInSortedOrderOrShuffled)
{
    TInsertFixture f;
    QStringList expected;
    for (int i = 0; i < 12; ++i) {
        // Padded to two digits, so sorting by name gives the numeric order: t02 comes before t10,
        // where t2 would come after it.
        const QString name = QStringLiteral("t%1.mp3").arg(i, 2, 10, QChar(u'0'));
        f.Write("folder/" + name, "x");
        expected << name;
    }
    // This file and the one in the subfolder must both be left out, which is why the count below
    // is 12 and not 14.
    f.Write("folder/notes.txt", "x");
    f.Write("folder/sub/deeper.mp3", "x");

    TPlaylistAddParams p;
    p.IsFolder = true;
    EXPECT_EQ(f.List.InsertTracks(f.Dir.filePath("folder"), p), 12);
    EXPECT_EQ(f.Names().mid(5), expected);

    // A trailing "/" shuffles even when Shuffle is off.
    TInsertFixture g;
    for (const QString& name : expected)
        g.Write("folder/" + name, "x");
    // A fixed seed makes the shuffle repeatable; with a random one, the check that the order
    // differs could fail by chance.
    Randomize(7);
    EXPECT_EQ(g.List.InsertTracks(g.Dir.filePath("folder") + "/", p), 12);
    QStringList shuffled = g.Names().mid(5);
    EXPECT_NE(shuffled, expected);
    // Sorting again shows that the shuffle only reordered the files: none is lost and none appears
    // twice.
    shuffled.sort();
    EXPECT_EQ(shuffled, expected);
}
