// Playlist files of 50,000 entries: reading into track records, inserting into a
// playlist, and writing back (UTF-8 and ANSI), with time and heap per entry; and
// the peak heap of one read of a small and of the large playlist file.
// The same insert read on a worker (TPlaylist::LoadTracksAsync) while the main thread's
// event loop turns: its time and the main thread's longest stall (the worst lateness of
// a 10 ms timer) against the goal of 50 ms, and the CPU time of its longest own step on
// the main thread (goal < 10 ms a slice), checked to give the same items in the same
// order; the peak heap of both, against what the items hold once inserted. The reference
// in the same run: the stall of the idle main thread while a plain thread builds the same
// items, which is what a busy machine alone gives.
// Run on demand: bench_m3u_load [entries].
#include "bench/bench_stall.h"
#include "foundation/sv_utils_m3u.h"
#include "playout/audio_playback_load.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_utils_m3u_save.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

// The peak heap of one read is what a read costs while it runs; mallinfo2 only
// sees what is left afterwards. So this program puts its own counting in front of
// the C library's allocator (every allocation of the process, Qt's included).
#if defined(__SANITIZE_ADDRESS__)
#define BENCH_COUNT_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BENCH_COUNT_HEAP 0
#endif
#endif
#ifndef BENCH_COUNT_HEAP
#define BENCH_COUNT_HEAP 1
#endif

namespace {
std::atomic<int64_t> GHeapNow{0};
std::atomic<int64_t> GHeapPeak{0};

[[maybe_unused]] void* Counted(void* p)
{
    if (p) {
        const int64_t now = GHeapNow.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed) +
                            int64_t(malloc_usable_size(p));
        int64_t peak = GHeapPeak.load(std::memory_order_relaxed);
        while (now > peak && !GHeapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
    }
    return p;
}

[[maybe_unused]] void Uncount(void* p)
{
    if (p)
        GHeapNow.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
}
} // namespace

#if BENCH_COUNT_HEAP
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n)
{
    return Counted(__libc_malloc(n));
}
void* calloc(size_t n, size_t size)
{
    return Counted(__libc_calloc(n, size));
}
void* realloc(void* p, size_t n)
{
    Uncount(p);
    void* q = __libc_realloc(p, n);
    if (!q && p && n) {
        Counted(p); // failed: the old block stays
        return nullptr;
    }
    return Counted(q);
}
void free(void* p)
{
    Uncount(p);
    __libc_free(p);
}
void* memalign(size_t align, size_t n)
{
    return Counted(__libc_memalign(align, n));
}
void* aligned_alloc(size_t align, size_t n)
{
    return Counted(__libc_memalign(align, n));
}
int posix_memalign(void** out, size_t align, size_t n)
{
    void* p = __libc_memalign(align, n);
    if (!p)
        return ENOMEM;
    *out = Counted(p);
    return 0;
}
}
#endif

namespace {

// The highest heap use above the start while Fn runs; -1 when not counted.
template <class F> int64_t PeakHeapOf(F&& Fn)
{
    const int64_t base = GHeapNow.load();
    GHeapPeak.store(base);
    Fn();
    return BENCH_COUNT_HEAP ? GHeapPeak.load() - base : -1;
}

int64_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks) + int64_t(info.hblkhd);
}

void Report(const char* what, double ms, int n, int64_t heapBytes = -1)
{
    std::printf("%-34s %9.1f ms  %7.2f us/entry", what, ms, ms * 1000.0 / n);
    if (heapBytes >= 0)
        std::printf("  %7.0f bytes/entry", double(heapBytes) / n);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 50000;
    QTemporaryDir dir;
    const QString source = dir.path() + "/big.m3u8";
    {
        QByteArray text = "\xEF\xBB\xBF#EXTM3U\r\n";
        for (int i = 0; i < n; ++i) {
            text += QStringLiteral("#EXTINF:%1,Artist %2 - Track title %3\r\n/srv/music/artist %2/album/%3 - "
                                   "Track title \u00e9t\u00e9.mp3\r\n")
                        .arg(180 + i % 120)
                        .arg(i % 500)
                        .arg(i)
                        .toUtf8();
        }
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
            return 1;
        }
        std::printf("%d entries, %d lines, %.1f MB\n", n, 2 * n + 1, text.size() / 1048576.0);
    }

    // One read of a playlist file holds the file's bytes, its text and its lines.
    {
        const QString small = dir.path() + "/small.m3u8";
        QFile f(small);
        const QByteArray text = "#EXTM3U\r\n#EXTINF:180,Artist - Title\r\n/srv/music/a.mp3\r\n";
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            return 1;
        f.close();
        for (const QString& file : {small, source}) {
            // The reference: the file's bytes alone, read whole.
            const int64_t bytesOnly = PeakHeapOf([&] {
                QFile f(file);
                if (f.open(QIODevice::ReadOnly))
                    f.readAll();
            });
            QStringList lines;
            const int64_t peak = PeakHeapOf([&] { ReadPlaylistFileLines(file, pteUTF8, lines); });
            std::printf("ReadPlaylistFileLines %-10s peak heap per read %9.1f KiB, QFile::readAll %9.1f KiB "
                        "(file %.1f KiB, %lld lines)\n",
                        qPrintable(QFileInfo(file).fileName()), peak / 1024.0, bytesOnly / 1024.0,
                        QFileInfo(file).size() / 1024.0, static_cast<long long>(lines.size()));
        }
    }

    QElapsedTimer t;
    int64_t heap = HeapInUse();
    t.start();
    TPlaylistEntryArr entries;
    if (LoadM3UFile(source, entries) != 0 || entries.size() != n) {
        std::fprintf(stderr, "load failed\n");
        return 1;
    }
    Report("LoadM3UFile (track records)", t.nsecsElapsed() / 1e6, n, HeapInUse() - heap);
    entries.clear();
    entries.squeeze();

    heap = HeapInUse();
    t.restart();
    TPlaylist list;
    TPlaylistAddParams params;
    int32_t inserted = 0;
    const int64_t insertPeak = PeakHeapOf([&] { inserted = list.InsertTracks(source, params); });
    if (inserted != n) {
        std::fprintf(stderr, "insert failed\n");
        return 1;
    }
    const double insertMs = t.nsecsElapsed() / 1e6;
    const int64_t itemsHeap = HeapInUse() - heap;
    Report("TPlaylist.InsertTracks", insertMs, n, itemsHeap);
    std::printf("  all on the calling thread: a stall of %.0f ms (goal < 50 ms); peak heap %.1f MiB, %.2f times what "
                "the items hold after it (%.1f MiB)\n",
                insertMs, insertPeak / 1048576.0, double(insertPeak) / double(itemsHeap), itemsHeap / 1048576.0);

    // The load off the main thread, probed by a 10 ms timer; the reference first.
    int64_t reference = 0;
    {
        std::atomic<bool> done{false};
        std::thread builder([&] {
            BuildInsertBatch(source, params, TPlaylistTitleTexts::Current());
            done = true;
        });
        reference = LongestStall([](QEventLoop&) {}, [&] { return bool(done); });
        builder.join();
    }
    {
        TPlaylist async;
        int32_t count = -2;
        t.restart();
        int64_t worst = 0;
        const int64_t peak = PeakHeapOf([&] {
            worst = LongestStall(
                [&](QEventLoop& ALoop) {
                    async.LoadTracksAsync(source, params, false, [&](int32_t ACount) {
                        count = ACount;
                        ALoop.quit();
                    });
                },
                [] { return false; });
        });
        const double ms = t.nsecsElapsed() / 1e6;
        const int slices = async.FileLoad() ? async.FileLoad()->SlicesTaken() : 0;
        const double longestStep = async.FileLoad() ? async.FileLoad()->LongestStepNs() / 1e6 : -1;
        bool same = count == n && async.Count() == list.Count();
        for (int32_t i = 0; same && i < n; ++i) {
            const TPlaylistItem* a = async.GetPlaylistItem(i);
            const TPlaylistItem* b = list.GetPlaylistItem(i);
            same = a->FN == b->FN && a->TrackTitle == b->TrackTitle && a->BroadcastTitle == b->BroadcastTitle &&
                   a->Kind == b->Kind;
        }
        Report("TPlaylist.LoadTracksAsync", ms, n);
        std::printf("  peak heap %.1f MiB, %.2f times what the synchronous insert's items hold\n", peak / 1048576.0,
                    double(peak) / double(itemsHeap));
        std::printf("  main thread's longest stall %lld ms (goal < 50 ms: %s; the idle reference %lld ms); longest "
                    "step of %d %.2f ms CPU (goal < 10 ms: %s); items %s the synchronous insert's\n",
                    static_cast<long long>(worst), worst < 50 ? "met" : "MISSED", static_cast<long long>(reference),
                    slices, longestStep, longestStep < 10 ? "met" : "MISSED", same ? "equal" : "DIFFER FROM");
        if (!same)
            return 1;
    }

    t.restart();
    SavePlaylistM3U(list, dir.path() + "/plain.m3u8", {});
    Report("SavePlaylistM3U UTF-8", t.nsecsElapsed() / 1e6, n);

    t.restart();
    SavePlaylistM3U(list, dir.path() + "/out.m3u8", spSaveState);
    Report("SavePlaylistM3U UTF-8 + state", t.nsecsElapsed() / 1e6, n);

    t.restart();
    SavePlaylistM3U(list, dir.path() + "/out.m3u", spUseCommonPath);
    Report("SavePlaylistM3U ANSI, common path", t.nsecsElapsed() / 1e6, n);

    t.restart();
    const int64_t seconds = GetM3UTotalSeconds(source);
    Report("GetM3UTotalSeconds", t.nsecsElapsed() / 1e6, n);
    std::printf("total %lld s\n", static_cast<long long>(seconds));
    return 0;
}
