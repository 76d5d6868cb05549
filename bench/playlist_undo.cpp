// Undo copies of a large playlist: time and heap per AddUndo, first copy and after
// small edits, and the time of Undo. Run on demand: bench_playlist_undo [items].
#include "playout/audio_playback_playlist.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

namespace {

int64_t HeapInUse()
{
    // Both counters are needed: glibc serves large requests through mmap, and uordblks leaves
    // those out, so a big array would otherwise vanish from the result.
    const struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks) + int64_t(info.hblkhd); // small blocks and mmapped ones
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;

    TPlaylist list;
    list.BeginUpdate();
    for (int i = 0; i < n; ++i) {
        auto item = std::make_unique<TPlaylistItem>();
        item->FN = QStringLiteral("/srv/music/artist %1/album/%2 - track title.mp3").arg(i % 500).arg(i);
        item->T.Filename = item->FN;
        item->T.Artist = QStringLiteral("Artist %1").arg(i % 500);
        item->T.Title = QStringLiteral("Track title %1").arg(i);
        item->T.Album = QStringLiteral("Album");
        item->T.Duration = 180000 + i;
        item->TrackTitle = item->T.Artist + QStringLiteral(" - ") + item->T.Title;
        list.AddItem(std::move(item));
    }
    list.EndUpdate();

    // Read only once the list is built and its update closed, so heap1 - heap0 leaves out the cost
    // of the items themselves.
    const int64_t heap0 = HeapInUse();
    QElapsedTimer t;
    t.start();
    list.AddUndo();
    const double firstMs = t.nsecsElapsed() / 1e6;
    const int64_t heap1 = HeapInUse();

    double editMs = 0;
    constexpr int steps = 5;
    // Each pass retitles a different row and drops the last one, so 100000 items end as 99995. The
    // timer restarts after both edits and counts AddUndo alone, while heap2 - heap1 spans the
    // edits too.
    for (int s = 0; s < steps; ++s) {
        list[s]->T.Title = QStringLiteral("edited");
        list.DelTrack(list.Count() - 1);
        t.restart();
        list.AddUndo();
        editMs += t.nsecsElapsed() / 1e6;
    }
    const int64_t heap2 = HeapInUse();

    t.restart();
    list.Undo();
    const double undoMs = t.nsecsElapsed() / 1e6;

    std::printf("items: %d\n", n);
    std::printf("first AddUndo: %.1f ms, %.1f bytes/item\n", firstMs, double(heap1 - heap0) / n);
    // Means per step, over the starting item count: 4000000 bytes of growth over 5 steps and
    // 100000 items prints 8.0 bytes/item.
    std::printf("AddUndo after a one-item edit: %.1f ms, %.1f bytes/item (mean of %d)\n", editMs / steps,
                double(heap2 - heap1) / steps / n, steps);
    std::printf("Undo: %.1f ms\n", undoMs);
    // Counted after the Undo and with the list still alive, so records it holds are included.
    std::printf("undo records alive: %lld\n", static_cast<long long>(PlaylistUndoRecordCount()));
    return 0;
}
