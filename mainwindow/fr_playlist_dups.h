#pragma once

// The duplicate marks of a playlist view: which items share a file name (case folded)
// with another entry, kept up to date after each change by looking again only at the
// names of the entries that came, went or were renamed. Main thread only.

#include "playout/audio_playback_playlist.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class TPlaylistDuplicateMarks
{
public:
    // Sets ifDuplicate on exactly the items that have a case-insensitively equal name
    // at another entry where the earlier of the two is not a special item, and clears
    // it on every other item. Compares the list with the one seen at the call before:
    // the work is a walk over the item pointers plus the groups of the changed names; a
    // reorder of unchanged entries looks again only at the names more than one entry has.
    void Mark(const TPlaylist& APlaylist);
    // The list was put in AOrder (position i got the entry at AOrder[i]) since the last Mark:
    // the next Mark finds the entries in their new places at once instead of looking them
    // up. An order of another length is ignored.
    void Reordered(const std::vector<size_t>& AOrder);
    // Clears the mark on every item and forgets the list.
    void Clear(const TPlaylist& APlaylist);

    // A hash of the name with ASCII letters folded (other characters by QChar's folding),
    // computed without making a folded copy. Names that compare equal ignoring case hash alike.
    static uint64_t FoldedNameHash(const QString& AName);

private:
    struct TSeen
    {
        const TPlaylistItem* Item;
        int32_t Id;
        uint64_t Hash;
        QString FN; // held, so an unchanged name keeps its data pointer
    };
    static TSeen See(const TPlaylistItem* AItem);
    // Whether the entries [AFrom, ATo) of the list are those seen at the same span, each
    // unchanged (address, id and name), in another order; if so they are taken over in it.
    bool TakePermutation(const TPlaylist& APlaylist, size_t AFrom, size_t ATo);
    // Marks the groups of the hashes in ATouched (sorted and made unique here) and keeps
    // FShared up to date for them.
    void MarkTouched(const TPlaylist& APlaylist, std::vector<uint64_t>& ATouched);
    // Marks the groups of keys (hash, index), sorted.
    static void MarkGroups(const TPlaylist& APlaylist, const std::vector<std::pair<uint64_t, int32_t>>& AKeys);

    std::vector<TSeen> FSeen; // the list as last marked
    // The hashes more than one entry of FSeen has, sorted: the only groups whose marks an
    // order change can alter (the earlier of two equal names decides).
    std::vector<uint64_t> FShared;
    bool FReordered = false; // since the last Mark: the groups of FShared are marked again
};
