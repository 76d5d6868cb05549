// Playlist files of 50,000 entries: reading into track records, inserting into a
// playlist, and writing back (UTF-8 and ANSI), with time and heap per entry.
// Run on demand: bench_m3u_load [entries].
#include "playout/audio_playback.h"
#include "playout/sv_utils_m3u.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

namespace {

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
    if (list.InsertTracks(source, params) != n) {
        std::fprintf(stderr, "insert failed\n");
        return 1;
    }
    Report("TPlaylist.InsertTracks", t.nsecsElapsed() / 1e6, n, HeapInUse() - heap);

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
