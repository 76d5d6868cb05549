// Duplicate marks of a playlist view, updated from the difference to the list seen last.

#include "mainwindow/fr_playlist_dups.h"

#include "foundation/sv_utils_items.h"

#include <algorithm>
#include <bit>
#include <iterator>

uint64_t TPlaylistDuplicateMarks::FoldedNameHash(const QString& AName)
{
    uint64_t h = 1469598103934665603ULL;
    for (const QChar c : AName) {
        char16_t u = c.unicode();
        if (u < 0x80) {
            if (u >= 'A' && u <= 'Z')
                u = char16_t(u + 32);
        } else {
            u = QChar(u).toCaseFolded().unicode();
        }
        h = (h ^ u) * 1099511628211ULL;
    }
    return h;
}

TPlaylistDuplicateMarks::TSeen TPlaylistDuplicateMarks::See(const TPlaylistItem* AItem)
{
    return {AItem, AItem->ItemId, FoldedNameHash(AItem->FN), AItem->FN};
}

void TPlaylistDuplicateMarks::Mark(const TPlaylist& APlaylist)
{
    const size_t n = size_t(APlaylist.Count());
    const size_t m = FSeen.size();
    // The hashes whose groups may mark differently now.
    std::vector<uint64_t> touched;
    // The common head and tail of the two lists, item by item (the address alone could be
    // a new item's in a freed one's place). A kept item renamed no longer holds the name
    // data held here (held data is never changed in place, so the same pointer and size
    // mean the same name): its old and new groups are looked at again.
    const auto keep = [&](TSeen& ASeen, size_t AIndex, size_t AAhead) {
        const TPlaylistItem* item = APlaylist.GetPlaylistItem(int32_t(AIndex));
        // The walk waits on memory, item after item: ask for one further on meanwhile.
        if (AAhead < n)
            __builtin_prefetch(&APlaylist.GetPlaylistItem(int32_t(AAhead))->ItemId);
        if (ASeen.Item != item || ASeen.Id != item->ItemId)
            return false;
        if (ASeen.FN.constData() != item->FN.constData() || ASeen.FN.size() != item->FN.size()) {
            touched.push_back(ASeen.Hash);
            ASeen = See(item);
            touched.push_back(ASeen.Hash);
        }
        return true;
    };
    constexpr size_t KAhead = 8;
    size_t head = 0;
    while (head < n && head < m && keep(FSeen[head], head, head + KAhead))
        ++head;
    size_t tail = 0;
    while (tail < n - head && tail < m - head &&
           keep(FSeen[m - 1 - tail], n - 1 - tail, n - 1 - tail >= KAhead ? n - 1 - tail - KAhead : n))
        ++tail;

    if (FReordered) { // the entries were moved to their places by Reordered
        FReordered = false;
        touched.insert(touched.end(), FShared.begin(), FShared.end());
    }
    if (n == m && head + tail < n && TakePermutation(APlaylist, head, n - tail)) {
        // A reorder: only the groups of shared names can mark differently.
        touched.insert(touched.end(), FShared.begin(), FShared.end());
        MarkTouched(APlaylist, touched);
        return;
    }
    for (size_t i = head; i < m - tail; ++i)
        touched.push_back(FSeen[i].Hash);
    std::vector<TSeen> added;
    added.reserve(n - tail - head);
    for (size_t i = head; i < n - tail; ++i) {
        added.push_back(See(APlaylist.GetPlaylistItem(int32_t(i))));
        touched.push_back(added.back().Hash);
    }
    FSeen.erase(FSeen.begin() + ptrdiff_t(head), FSeen.begin() + ptrdiff_t(m - tail));
    FSeen.insert(FSeen.begin() + ptrdiff_t(head), std::make_move_iterator(added.begin()),
                 std::make_move_iterator(added.end()));
    MarkTouched(APlaylist, touched);
}

void TPlaylistDuplicateMarks::MarkTouched(const TPlaylist& APlaylist, std::vector<uint64_t>& ATouched)
{
    if (ATouched.empty())
        return;
    const size_t n = FSeen.size();
    std::sort(ATouched.begin(), ATouched.end());
    ATouched.erase(std::unique(ATouched.begin(), ATouched.end()), ATouched.end());
    const bool all = ATouched.size() > n / 8;
    std::vector<std::pair<uint64_t, int32_t>> keys;
    keys.reserve(all ? n : ATouched.size() * 2);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t h = FSeen[i].Hash;
        if (all || std::binary_search(ATouched.begin(), ATouched.end(), h))
            keys.emplace_back(h, int32_t(i));
    }
    std::sort(keys.begin(), keys.end());
    MarkGroups(APlaylist, keys);

    // The shared hashes: every group of a touched hash is whole in keys.
    std::vector<uint64_t> shared;
    for (size_t a = 0; a < keys.size();) {
        size_t b = a + 1;
        while (b < keys.size() && keys[b].first == keys[a].first)
            ++b;
        if (b - a > 1)
            shared.push_back(keys[a].first);
        a = b;
    }
    if (all) {
        FShared.swap(shared);
        return;
    }
    std::vector<uint64_t> kept, merged;
    std::set_difference(FShared.begin(), FShared.end(), ATouched.begin(), ATouched.end(), std::back_inserter(kept));
    std::set_union(kept.begin(), kept.end(), shared.begin(), shared.end(), std::back_inserter(merged));
    FShared.swap(merged);
}

bool TPlaylistDuplicateMarks::TakePermutation(const TPlaylist& APlaylist, size_t AFrom, size_t ATo)
{
    // An open-addressed table from the seen items' addresses to their places.
    const size_t k = ATo - AFrom;
    size_t size = 16;
    while (size < k * 2)
        size *= 2;
    const int shift = 64 - std::countr_zero(size);
    const auto slotOf = [&](const TPlaylistItem* AItem) {
        return size_t((uint64_t(reinterpret_cast<uintptr_t>(AItem)) * 0x9E3779B97F4A7C15ULL) >> shift);
    };
    constexpr uint32_t KTaken = 0xFFFFFFFFu;
    std::vector<uint32_t> table(size, 0); // place + 1; 0 empty
    for (size_t i = AFrom; i < ATo; ++i) {
        size_t s = slotOf(FSeen[i].Item);
        while (table[s] != 0)
            s = (s + 1) & (size - 1);
        table[s] = uint32_t(i + 1);
    }
    std::vector<uint32_t> from(k);
    constexpr size_t KAhead = 8;
    for (size_t i = AFrom; i < ATo; ++i) {
        const TPlaylistItem* item = APlaylist.GetPlaylistItem(int32_t(i));
        if (i + KAhead < ATo)
            __builtin_prefetch(&APlaylist.GetPlaylistItem(int32_t(i + KAhead))->ItemId);
        size_t s = slotOf(item);
        while (table[s] != 0 && (table[s] == KTaken || FSeen[table[s] - 1].Item != item))
            s = (s + 1) & (size - 1);
        if (table[s] == 0)
            return false;
        const TSeen& seen = FSeen[table[s] - 1];
        if (seen.Id != item->ItemId || seen.FN.constData() != item->FN.constData() || seen.FN.size() != item->FN.size())
            return false;
        from[i - AFrom] = table[s] - 1;
        table[s] = KTaken; // a second entry of the same address finds no place
    }
    std::vector<TSeen> moved;
    moved.reserve(k);
    for (size_t i = 0; i < k; ++i)
        moved.push_back(std::move(FSeen[from[i]]));
    if (k == FSeen.size())
        FSeen.swap(moved);
    else
        std::move(moved.begin(), moved.end(), FSeen.begin() + ptrdiff_t(AFrom));
    return true;
}

void TPlaylistDuplicateMarks::MarkGroups(const TPlaylist& APlaylist,
                                         const std::vector<std::pair<uint64_t, int32_t>>& AKeys)
{
    // Equal hashes are confirmed by a case-insensitive comparison, and only then is an
    // entry asked whether it is a special item (the rarer, dearer test).
    for (size_t a = 0; a < AKeys.size();) {
        size_t b = a + 1;
        while (b < AKeys.size() && AKeys[b].first == AKeys[a].first)
            ++b;
        for (size_t x = a; x < b; ++x)
            APlaylist.GetPlaylistItem(AKeys[x].second)->ItemFlags.setFlag(ifDuplicate, false);
        for (size_t x = a; b - a > 1 && x < b; ++x) {
            TPlaylistItem* ix = APlaylist.GetPlaylistItem(AKeys[x].second);
            if (IsSpecialItem(ix->FN))
                continue;
            for (size_t y = x + 1; y < b; ++y) {
                TPlaylistItem* iy = APlaylist.GetPlaylistItem(AKeys[y].second);
                if (ix->FN.compare(iy->FN, Qt::CaseInsensitive) == 0) {
                    ix->ItemFlags |= ifDuplicate;
                    iy->ItemFlags |= ifDuplicate;
                }
            }
        }
        a = b;
    }
}

void TPlaylistDuplicateMarks::Reordered(const std::vector<size_t>& AOrder)
{
    const size_t n = FSeen.size();
    if (AOrder.size() != n || n == 0)
        return;
    std::vector<bool> taken(n, false);
    for (size_t index : AOrder) {
        if (index >= n || taken[index])
            return; // not a permutation
        taken[index] = true;
    }
    std::vector<TSeen> moved;
    moved.reserve(n);
    for (size_t index : AOrder)
        moved.push_back(std::move(FSeen[index]));
    FSeen.swap(moved);
    FReordered = true;
}

void TPlaylistDuplicateMarks::Clear(const TPlaylist& APlaylist)
{
    for (int32_t i = 0; i < APlaylist.Count(); ++i)
        APlaylist.GetPlaylistItem(i)->ItemFlags.setFlag(ifDuplicate, false);
    FSeen.clear();
    FShared.clear();
    FReordered = false;
}
