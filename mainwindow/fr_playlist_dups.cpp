// Duplicate marks of a playlist view, updated from the difference to the list seen last.

#include "mainwindow/fr_playlist_dups.h"

#include "foundation/sv_utils_items.h"

#include <algorithm>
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
    if (touched.empty())
        return;

    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    const bool all = touched.size() > n / 8;
    std::vector<std::pair<uint64_t, int32_t>> keys;
    keys.reserve(all ? n : touched.size() * 2);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t h = FSeen[i].Hash;
        if (all || std::binary_search(touched.begin(), touched.end(), h))
            keys.emplace_back(h, int32_t(i));
    }
    std::sort(keys.begin(), keys.end());
    MarkGroups(APlaylist, keys);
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

void TPlaylistDuplicateMarks::Clear(const TPlaylist& APlaylist)
{
    for (int32_t i = 0; i < APlaylist.Count(); ++i)
        APlaylist.GetPlaylistItem(i)->ItemFlags.setFlag(ifDuplicate, false);
    FSeen.clear();
}
