#pragma once

// The playback queue of one controller: items to play before the playlist order
// resumes. The user queues items, a scheduler event queues its block, and an entry
// leaves the queue when its item starts. Main thread only.

#include <QList>

#include <cstdint>
#include <functional>

class TPlaylist;
class TPlaylistItem;

struct TPlaybackQueueItem
{
    TPlaylist* Playlist = nullptr; // not owned
    TPlaylistItem* Item = nullptr; // not owned
    bool Scheduled = false;        // queued by a scheduler event
    // The item's id when queued: a freed item whose memory went to a new item of
    // the same playlist is not mistaken for the queued one.
    int32_t ItemId = -1;
};

class TPlaybackQueue
{
public:
    void Add(TPlaylist* APlaylist, TPlaylistItem* AItem);
    void AddFirst(TPlaylist* APlaylist, TPlaylistItem* AItem);
    // The item at AIndex and, unless AOnlyFirst, the items after it with the same
    // EventId, in playlist order; at the front, or behind the scheduled entries
    // already queued with AAfterScheduled. Nothing while paused.
    void AddScheduled(TPlaylist* APlaylist, int32_t AIndex, bool AAfterScheduled, bool AOnlyFirst);
    void Insert(int32_t AIndex, const TPlaybackQueueItem& AItem);
    // Every entry of the playlist with that item; a nil item: every entry of the playlist.
    void Delete(TPlaylist* APlaylist, TPlaylistItem* AItem);
    void Delete(int32_t AIndex);
    void Clear();
    // The first entry, removed when asked; empty (nil playlist and item) when the
    // queue is empty or paused.
    TPlaybackQueueItem Get(bool ARemove);
    TPlaybackQueueItem GetItem(int32_t AIndex) const;
    TPlaybackQueueItem operator[](int32_t AIndex) const { return GetItem(AIndex); }
    int32_t Count() const { return int32_t(FList.size()); }
    bool ActiveQueue() const { return !FList.isEmpty() && !FPauseQueue; }
    bool Queued(const TPlaylist* APlaylist, const TPlaylistItem* AItem) const;
    bool QueuedScheduledOnly() const;
    // Drops entries whose playlist or item no longer exists.
    void Cleanup();

    bool Pause() const { return FPauseQueue; }
    void SetPause(bool AValue);

    // Fills the list with every live playlist of the owner. When the owner sets
    // none, the registry of all live playlists is used.
    std::function<void(QList<TPlaylist*>&)> OnGetPlaylistList;
    std::function<void()> OnChange;

private:
    void DoChange();
    static TPlaybackQueueItem MakeEntry(TPlaylist* APlaylist, TPlaylistItem* AItem, bool AScheduled);

    bool FPauseQueue = false;
    QList<TPlaybackQueueItem> FList;
};
