// The playback queue: scheduled blocks ahead of the user's entries, pausing, and
// the clean-up that follows every change of a playlist.
#include "playout/audio_playback_playlist.h"
#include "playout/audio_playback_queue.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class TQueueOwner : public IPlaylistPlayback
{
public:
    TPlaylist* CurrentPlaylist() const override { return nullptr; }
    TPlaylistItem* NextTrack() const override { return nullptr; }
    TPlaybackStartedTrack& LastStarted() override { return Started; }
    bool RepeatListOn() const override { return false; }
    TPlaybackQueue* PlaybackQueue() const override { return &Queue; }
    TTrackListBase* TrackList() const override { return nullptr; }
    void PlaylistChanged(TPlaylist*) override {}
    void NextTrackInfoUpdated() override {}

    TPlaybackStartedTrack Started;
    mutable TPlaybackQueue Queue;
};

// Items named by letters; the digit after a letter is its EventId (0: none).
void Fill(TPlaylist& list, const QString& spec)
{
    for (qsizetype i = 0; i < spec.size(); i += 2) {
        auto item = std::make_unique<TPlaylistItem>();
        item->FN = spec.mid(i, 1);
        item->EventId = spec.mid(i + 1, 1).toInt();
        item->Scheduled = item->EventId != 0;
        list.AddItem(std::move(item));
    }
}

// The queue as "<name>" for user entries and "<name>*" for scheduled ones.
QString Contents(const TPlaybackQueue& queue)
{
    QStringList parts;
    for (int i = 0; i < queue.Count(); ++i) {
        const TPlaybackQueueItem e = queue.GetItem(i);
        parts << e.Item->FN + (e.Scheduled ? "*" : "");
    }
    return parts.join(u' ');
}

} // namespace

TEST(PlaybackQueue, ScheduledBlocksGoAheadOfTheUsersEntries)
{
    TPlaylist list;
    Fill(list, "a0b0c1d1e1f2g2h0");
    TPlaybackQueue queue;
    int changes = 0;
    queue.OnChange = [&] { ++changes; };

    queue.Add(&list, list[0]);
    queue.Add(&list, list[1]);
    queue.AddScheduled(&list, 2, true, false); // c d e: the run of event 1
    queue.AddScheduled(&list, 5, true, false); // f g
    EXPECT_EQ(Contents(queue), "c* d* e* f* g* a b");
    EXPECT_EQ(changes, 4);

    queue.AddScheduled(&list, 3, false, true); // one item, at the very front
    EXPECT_EQ(Contents(queue), "d* c* d* e* f* g* a b");
    queue.AddScheduled(&list, 8, true, false); // outside the playlist
    EXPECT_EQ(changes, 5);

    EXPECT_FALSE(queue.QueuedScheduledOnly());
    queue.Delete(&list, list[0]);
    queue.Delete(&list, list[1]);
    EXPECT_TRUE(queue.QueuedScheduledOnly());

    const TPlaybackQueueItem first = queue.Get(true);
    EXPECT_EQ(first.Playlist, &list);
    EXPECT_EQ(first.Item, list[3]);
    EXPECT_TRUE(first.Scheduled);
    EXPECT_EQ(queue.Get(false).Item, list[2]);
    EXPECT_EQ(queue.Count(), 5);
    queue.Delete(&list, list[3]);
    EXPECT_EQ(Contents(queue), "c* e* f* g*");
    queue.Delete(&list, nullptr);
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_FALSE(queue.QueuedScheduledOnly());
}

TEST(PlaybackQueue, PausedQueueKeepsEntriesButGivesNone)
{
    TPlaylist list;
    Fill(list, "a0b1c1");
    TPlaybackQueue queue;
    queue.Add(&list, list[0]);
    queue.SetPause(true);
    EXPECT_FALSE(queue.ActiveQueue());
    const TPlaybackQueueItem none = queue.Get(true);
    EXPECT_EQ(none.Playlist, nullptr);
    EXPECT_EQ(none.Item, nullptr);
    EXPECT_EQ(queue.Count(), 1);
    queue.AddScheduled(&list, 1, true, false);
    EXPECT_EQ(queue.Count(), 1);
    queue.Add(&list, list[2]);
    EXPECT_EQ(Contents(queue), "a c");
    queue.SetPause(false);
    EXPECT_TRUE(queue.ActiveQueue());
    EXPECT_EQ(queue.Get(true).Item, list[0]);
}

TEST(PlaybackQueue, IndexedAccess)
{
    TPlaylist list;
    Fill(list, "a0b0");
    TPlaybackQueue queue;
    queue.AddFirst(&list, list[1]);
    queue.AddFirst(&list, list[0]);
    TPlaybackQueueItem entry;
    entry.Playlist = &list;
    entry.Item = list[1];
    entry.Scheduled = true;
    queue.Insert(2, entry);
    EXPECT_EQ(Contents(queue), "a b b*");
    EXPECT_THROW(queue.Insert(4, entry), std::out_of_range);
    EXPECT_THROW(queue.GetItem(3), std::out_of_range);
    EXPECT_THROW(queue.Delete(-1), std::out_of_range);
    queue.Delete(1);
    EXPECT_EQ(Contents(queue), "a b*");
    EXPECT_TRUE(queue.Queued(&list, list[1]));
    queue.Clear();
    EXPECT_FALSE(queue.Queued(&list, list[1]));
}

// Deleting a queued item from its playlist removes its entry in that playlist's
// change step; so does freeing the playlist, without reading the freed list.
TEST(PlaybackQueue, PlaylistChangesCleanTheQueue)
{
    TQueueOwner owner;
    TPlaylist list;
    Fill(list, "a0b0c0");
    list.SetPlayback(&owner);
    auto other = std::make_unique<TPlaylist>();
    Fill(*other, "x0");

    int changes = 0;
    owner.Queue.OnChange = [&] { ++changes; };
    owner.Queue.OnGetPlaylistList = [&](QList<TPlaylist*>& live) {
        live << &list;
        if (other)
            live << other.get();
    };
    owner.Queue.Add(&list, list[1]);
    owner.Queue.Add(other.get(), (*other)[0]);
    owner.Queue.Add(&list, list[2]);
    changes = 0;

    list.Move(0, 2); // nothing queued went away: no queue change
    EXPECT_EQ(changes, 0);
    list.Remove(list[0]); // b
    EXPECT_EQ(Contents(owner.Queue), "x c");
    EXPECT_EQ(changes, 1);

    other.reset();
    list.Exchange(0, 1);
    EXPECT_EQ(Contents(owner.Queue), "c");

    // A queued item replaced by undo is a new item: its entry goes.
    list.AddUndo();
    list.Undo();
    EXPECT_EQ(owner.Queue.Count(), 0);
}
