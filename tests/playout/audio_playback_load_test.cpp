// A playlist file read on a worker and handed to the main thread in slices: the items
// equal the synchronous insert's, and a load cancelled midway hands nothing over.
#include "foundation/com_stream.h"
#include "playout/audio_playback_load.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_utils_playliststate.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Entries of every kind an insert treats apart: plain tracks, comments, pauses and
// URLs (whose titles become broadcast titles), a relative path and a time announcement.
QString WriteLargePlaylist(const QTemporaryDir& ADir, int AEntries, bool AWithState)
{
    QByteArray text = "#EXTM3U\r\n";
    TPlaylistState state;
    for (int i = 0; i < AEntries; ++i) {
        QString line;
        // Seven remainders share five kinds of special or relative line, and remainders 5 and 6
        // both fall to the default, so two entries in seven are absolute paths.
        switch (i % 7) {
        case 0: line = QStringLiteral("note %1.comment").arg(i); break;
        case 1: line = QStringLiteral("http://127.0.0.1/s%1"); break;
        case 2: line = QStringLiteral("pause.pause"); break;
        case 3: line = QStringLiteral("time.announcement"); break;
        case 4: line = QStringLiteral("rel/Artist %1 - Song %1.mp3").arg(i); break;
        default: line = QStringLiteral("/srv/music/Artist %1 - T\u00edtulo %1.mp3").arg(i); break;
        }
        text += QStringLiteral("#EXTINF:%1,Title %2\r\n%3\r\n").arg(100 + i % 60).arg(i).arg(line).toUtf8();
        // One state item is added per entry, in file order, so entry and state line up by index.
        // Steps of 3 and 5 against the cycle of 7 spread the flags over the kinds of line: entry 0
        // is played and scheduled, entry 3 only played, entry 5 only scheduled.
        TPlaylistStateItem* s = state.C->Add();
        s->Played = i % 3 == 0;
        s->Scheduled = i % 5 == 0;
        s->Mix = i;
    }
    const QString path = ADir.filePath("big.m3u8");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    // Closing flushes the text to disk before a loader opens the file by its path.
    f.close();
    if (AWithState)
        SaveComponentToBinaryFile(&state, path + ".state");
    return path;
}

// Appends one item per name with only FN set, which is enough to tell the items apart later. The
// list takes over ownership of each.
void AddNamed(TPlaylist& AList, const QStringList& ANames)
{
    for (const QString& n : ANames) {
        auto item = std::make_unique<TPlaylistItem>();
        item->FN = n;
        AList.AddItem(std::move(item));
    }
}

// Flattens each item to one line of text, so two lists compare by value and a mismatch shows the
// differing rows. ItemId is not among the fields, because items of two lists have different ids.
QStringList Describe(const TPlaylist& AList)
{
    QStringList rows;
    for (int32_t i = 0; i < AList.Count(); ++i) {
        const TPlaylistItem* it = AList[i];
        rows << QStringLiteral("%1|%2|%3|%4|%5%6|%7|%8|%9|%10")
                    .arg(it->FN, it->TrackTitle, it->BroadcastTitle)
                    .arg(int(it->Kind))
                    .arg(int(it->Played))
                    .arg(int(it->Scheduled))
                    .arg(it->Mix)
                    .arg(it->EventId)
                    .arg(it->DTMFExit)
                    .arg(it->Expires);
    }
    return rows;
}

// The playlist as an operator and the saved state see it, with its notices counted.
struct TWatched
{
    TPlaylist List;
    int Notices = 0;
    // The notice callback is attached last, so filling the list, choosing B and taking the undo
    // copy leave Notices at 0. The callback holds this, so an instance must stay where it was
    // built.
    TWatched()
    {
        AddNamed(List, {"A", "B", "C"});
        List.SetCurrentTrack(List[1]);
        List.AddUndo();
        List.OnPlaylistChange = [this] { ++Notices; };
    }
};

} // namespace

TEST(PlaylistFileLoad, EqualsTheSynchronousInsert)
{
    QTemporaryDir dir;
    // Three full slices and 17 items over make the fourth, partial slice that SlicesTaken is
    // checked for below.
    const int entries = 3 * TPlaylistFileLoad::KSliceItems + 17;
    const QString file = WriteLargePlaylist(dir, entries, true);
    TPlaylistAddParams params;
    params.LoadFlags = lfLoadPlayed | lfLoadScheduled;
    // Position 2 lies between B and C when inserting. When replacing, the list has been emptied
    // first, and both ways of loading must still agree on the result.
    params.Position = 2;
    params.EventId = 7;
    params.DTMFExit = "12";
    params.Expires = 46000.5;

    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replacing the items" : "inserted at a position");
        TWatched sync;
        // The bracket joins the clear and the insert into one notice, which is what the
        // asynchronous load must match.
        sync.List.BeginUpdate();
        if (replace)
            sync.List.ClearPlaylist();
        ASSERT_EQ(sync.List.InsertTracks(file, params), entries);
        sync.List.EndUpdate();

        TWatched async;
        // The callback reports a count or -1 for a failure, so -2 can only mean that it has not
        // run yet.
        int32_t count = -2;
        async.List.LoadTracksAsync(file, params, replace, [&](int32_t n) { count = n; });
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return count != -2; }));
        EXPECT_EQ(count, entries);
        EXPECT_EQ(async.List.FileLoad()->SlicesTaken(), 4); // three slices and the rest
        EXPECT_EQ(Describe(async.List), Describe(sync.List));
        EXPECT_EQ(async.Notices, 1);
        EXPECT_EQ(sync.Notices, 1);
        // Compared by name, since the two lists own different items. A replaced list may have no
        // current item, hence the "none".
        EXPECT_EQ(async.List.CurrentTrack() ? async.List.CurrentTrack()->FN : "none",
                  sync.List.CurrentTrack() ? sync.List.CurrentTrack()->FN : "none");
        EXPECT_EQ(async.List.UndoCount(), sync.List.UndoCount());
        EXPECT_FALSE(async.List.FileLoadRunning());
    }
}

TEST(PlaylistFileLoad, AnUnreadableOrBinaryFileChangesNothing)
{
    QTemporaryDir dir;
    QFile bin(dir.filePath("bin.m3u"));
    ASSERT_TRUE(bin.open(QIODevice::WriteOnly));
    // The explicit length keeps the embedded zero bytes; without it the array would end at the
    // first one. It counts 8 + 3 + 6 bytes and the literal's closing zero.
    bin.write(QByteArray("#EXTM3U\n\0\0\0x.mp3\n", 18));
    bin.close();
    for (const QString& file : {dir.filePath("missing.m3u8"), bin.fileName()}) {
        SCOPED_TRACE(file.toStdString());
        TWatched w;
        int32_t count = -2;
        // Asking for a replacement is the harsher case: the old items may go only once the file
        // has proved readable.
        w.List.LoadTracksAsync(file, {}, true, [&](int32_t n) { count = n; });
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return count != -2; }));
        EXPECT_EQ(count, -1);
        EXPECT_EQ(w.List.Count(), 3);
        EXPECT_EQ(w.Notices, 0);
    }
}

TEST(PlaylistFileLoad, ALoadCancelledMidwayLeavesThePlaylistAsItWas)
{
    QTemporaryDir dir;
    // Twelve slices leave plenty still to come when the first one is seen, so the cancellation
    // falls in the middle of the load.
    const QString file = WriteLargePlaylist(dir, 12 * TPlaylistFileLoad::KSliceItems, false);
    const QString small = dir.filePath("small.m3u8");
    {
        QFile f(small);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#EXTM3U\r\none.mp3\r\n");
    }
    const struct
    {
        const char* Name;
        // Acts on the list while its first load is running. ASecondCount is written only by the
        // case that starts another load.
        std::function<void(TPlaylist&, int32_t& ASecondCount)> Cancel;
        int ItemsAfter; // a second load puts its own items in
    } cases[] = {
        {"cancelled", [](TPlaylist& l, int32_t&) { l.CancelFileLoad(); }, 3},
        {"replaced by a second load",
         [&](TPlaylist& l, int32_t& second) { l.LoadTracksAsync(small, {}, false, [&](int32_t n) { second = n; }); },
         4},
        {"shut down",
         [](TPlaylist&, int32_t&) {
             // Raising the flag is what must end the load; lowering it at once must not bring the
             // load back, and leaves the global flag down for the cases and tests that follow.
             SetPlaybackShutdown(true);
             SetPlaybackShutdown(false);
         },
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TWatched w;
        bool done = false;
        int32_t second = -2;
        w.List.LoadTracksAsync(file, {}, true, [&](int32_t) { done = true; });
        // Midway: some slices are in, the rest still being read.
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return w.List.FileLoad()->SlicesTaken() > 0; }));
        // A load already finished here would make the cancellation meaningless, so the test stops.
        ASSERT_TRUE(w.List.FileLoadRunning());
        c.Cancel(w.List, second);
        if (c.ItemsAfter > 3) {
            ASSERT_TRUE(TestUtil::PumpUntil([&] { return second != -2; }));
        }
        // Gives slices or a callback already on their way 300 ms to arrive before their absence is
        // checked.
        TestUtil::Pump(300);
        EXPECT_FALSE(done);
        // The second load appends its single item after A, B and C, so B keeps index 1 in each
        // case.
        EXPECT_EQ(w.List.Count(), c.ItemsAfter);
        EXPECT_EQ(w.List.GetPlaylistItem(1)->FN, "B");
        EXPECT_EQ(w.List.CurrentTrack(), w.List.GetPlaylistItem(1));
        EXPECT_EQ(w.List.UndoCount(), 1);
        EXPECT_EQ(w.Notices, c.ItemsAfter > 3 ? 1 : 0);
    }
    // Workers given up are joined once they end.
    ASSERT_TRUE(TestUtil::WaitUntil([] {
        // With false, only workers that have ended are joined, so the call is repeated until none
        // is left.
        JoinEndedPlaylistLoads(false);
        return PlaylistLoadsGivenUp() == 0;
    }));
}

TEST(PlaylistFileLoad, APlaylistFreedMidwayIsNotReached)
{
    QTemporaryDir dir;
    const QString file = WriteLargePlaylist(dir, 6 * TPlaylistFileLoad::KSliceItems, false);
    // Declared outside the block because the callback refers to it and the list is destroyed
    // first.
    bool done = false;
    {
        TPlaylist list;
        list.LoadTracksAsync(file, {}, false, [&](int32_t) { done = true; });
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return list.FileLoad()->SlicesTaken() > 0; }));
    }
    TestUtil::Pump(300);
    EXPECT_FALSE(done);
    // With true, the call itself has to leave no worker behind: the count is checked straight
    // after it, without polling.
    JoinEndedPlaylistLoads(true);
    EXPECT_EQ(PlaylistLoadsGivenUp(), 0u);
}
