/*
 * Keeps an ordered list of entries that refer to items owned by their playlists; Get hands out the
 * front one. Add appends, while AddFirst and AddScheduled put entries at or near the front. Each
 * entry also records the item's id, which lets Cleanup drop entries whose playlist or item is
 * gone. OnChange is raised after the list has reached its new state. While FPauseQueue is set, Get
 * returns a default entry and AddScheduled does nothing, but the other edits still work.
 */
#include "playout/audio_playback_queue.h"

#include "foundation/com_classes.h"
#include "playout/audio_playback_playlist.h"

TPlaybackQueueItem TPlaybackQueue::MakeEntry(TPlaylist* APlaylist, TPlaylistItem* AItem, bool AScheduled)
{
    TPlaybackQueueItem entry;
    entry.Playlist = APlaylist;
    entry.Item = AItem;
    entry.Scheduled = AScheduled;
    entry.ItemId = AItem ? AItem->ItemId : -1;
    return entry;
}

void TPlaybackQueue::DoChange()
{
    if (OnChange)
        OnChange();
}

void TPlaybackQueue::Add(TPlaylist* APlaylist, TPlaylistItem* AItem)
{
    FList.append(MakeEntry(APlaylist, AItem, false));
    DoChange();
}

void TPlaybackQueue::AddFirst(TPlaylist* APlaylist, TPlaylistItem* AItem)
{
    FList.prepend(MakeEntry(APlaylist, AItem, false));
    DoChange();
}

void TPlaybackQueue::AddScheduled(TPlaylist* APlaylist, int32_t AIndex, bool AAfterScheduled, bool AOnlyFirst)
{
    if (!APlaylist || AIndex < 0 || AIndex >= APlaylist->Count() || FPauseQueue)
        return;
    qsizetype position = 0;
    // With two scheduled entries at the front, insertion starts at 2; without AAfterScheduled it
    // starts at 0, ahead of them.
    if (AAfterScheduled)
        while (position < FList.size() && FList[position].Scheduled)
            ++position;
    int32_t last = AIndex;
    if (!AOnlyFirst) {
        const int32_t eventId = APlaylist->GetPlaylistItem(AIndex)->EventId;
        // Only an unbroken run after AIndex is taken: event ids 7, 7, 3, 7 from index 0 give last
        // = 1.
        while (last + 1 < APlaylist->Count() && APlaylist->GetPlaylistItem(last + 1)->EventId == eventId)
            ++last;
    }
    for (int32_t i = AIndex; i <= last; ++i)
        FList.insert(position++, MakeEntry(APlaylist, APlaylist->GetPlaylistItem(i), true));
    DoChange();
}

void TPlaybackQueue::Insert(int32_t AIndex, const TPlaybackQueueItem& AItem)
{
    // An index equal to the size is valid and appends.
    if (AIndex < 0 || AIndex > FList.size())
        throw EListError(AIndex);
    TPlaybackQueueItem entry = AItem;
    // The id is read from the item again, so a stale one in AItem is not kept; the item must still
    // be alive.
    entry.ItemId = AItem.Item ? AItem.Item->ItemId : -1;
    FList.insert(AIndex, entry);
    DoChange();
}

void TPlaybackQueue::Delete(TPlaylist* APlaylist, TPlaylistItem* AItem)
{
    const qsizetype removed = FList.removeIf([&](const TPlaybackQueueItem& entry) {
        // A null AItem matches every entry of the playlist, and an item queued twice loses both
        // entries.
        return entry.Playlist == APlaylist && (!AItem || entry.Item == AItem);
    });
    if (removed > 0)
        DoChange();
}

void TPlaybackQueue::Delete(int32_t AIndex)
{
    if (AIndex < 0 || AIndex >= FList.size())
        throw EListError(AIndex);
    FList.removeAt(AIndex);
    DoChange();
}

void TPlaybackQueue::Clear()
{
    FList.clear();
    DoChange();
}

TPlaybackQueueItem TPlaybackQueue::Get(bool ARemove)
{
    if (FList.isEmpty() || FPauseQueue)
        return TPlaybackQueueItem();
    // A copy, because the removal and the OnChange handler may both alter the list before the
    // return.
    const TPlaybackQueueItem first = FList.first();
    if (ARemove) {
        FList.removeFirst();
        DoChange();
    }
    return first;
}

TPlaybackQueueItem TPlaybackQueue::GetItem(int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= FList.size())
        throw EListError(AIndex);
    return FList[AIndex];
}

bool TPlaybackQueue::Queued(const TPlaylist* APlaylist, const TPlaylistItem* AItem) const
{
    for (const TPlaybackQueueItem& entry : FList)
        if (entry.Playlist == APlaylist && entry.Item == AItem)
            return true;
    return false;
}

bool TPlaybackQueue::QueuedScheduledOnly() const
{
    if (FList.isEmpty())
        return false;
    for (const TPlaybackQueueItem& entry : FList)
        if (!entry.Scheduled)
            return false;
    return true;
}

void TPlaybackQueue::Cleanup()
{
    if (FList.isEmpty())
        return;
    QList<TPlaylist*> live;
    if (OnGetPlaylistList)
        OnGetPlaylistList(live);
    else
        live = PlaylistRegistry();
    const qsizetype before = FList.size();
    // Walking backwards keeps a removal from shifting entries not yet visited.
    for (qsizetype i = FList.size() - 1; i >= 0; --i) {
        const TPlaybackQueueItem& entry = FList[i];
        // The playlist is looked up before it is touched: a freed one is never read.
        bool keep = live.contains(entry.Playlist) && IsPlaylistRegistered(entry.Playlist);
        if (keep) {
            // Looking up by id avoids reading through entry.Item, which may be dangling; a new
            // item at a reused address has another id, so it does not match.
            const TPlaylistItem* item = entry.Playlist->GetItemById(entry.ItemId);
            keep = item && item == entry.Item;
        }
        if (!keep)
            FList.removeAt(i);
    }
    if (FList.size() != before)
        DoChange();
}

void TPlaybackQueue::SetPause(bool AValue)
{
    FPauseQueue = AValue;
    DoChange();
}
