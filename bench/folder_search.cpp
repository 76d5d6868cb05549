// The folder search under the progress window against the bare listing, in one run:
// 5000 folders holding 50,000 generated files (a tenth not playable) searched by
// SearchFolderWithProgress, and by ListFiles with sub-folders and the same extension
// filter. Reports both times, their ratio (goal: within 1.5x) and the longest stall of
// the main thread during the search (goal: none over 100 ms), measured by a 10 ms timer.
// Run on demand: bench_folder_search [folders, default 5000]. The tree goes to a
// temporary folder under /tmp and is removed at the end.
#include "foundation/file_utils.h"
#include "foundation/sv_utils.h"
#include "mainwindow/frm_progress.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int folders = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    QTemporaryDir tmp(QDir::tempPath() + "/bench_folder_search_XXXXXX");
    const QString root = tmp.path() + "/tree";
    for (int d = 0; d < folders; ++d) {
        const QString dir = root + QString("/g%1/f%2").arg(d / 100, 3, 10, QChar('0')).arg(d);
        QDir().mkpath(dir);
        for (int i = 0; i < 10; ++i) {
            QFile f(dir + (i == 9 ? QString("/note%1.txt").arg(i) : QString("/Track %1.mp3").arg(i)));
            f.open(QIODevice::WriteOnly);
        }
    }
    BuildPlayableExtensionList(false);
    QSet<QString> exts;
    for (const QString& e : PlayableExtensions())
        exts.insert(e.toLower());

    // Reference: the bare listing, twice (the first warms the cache for both).
    ListFiles(root, true, [&](const QFileInfo& I) { return exts.contains(I.suffix().toLower()); });
    QElapsedTimer t;
    t.start();
    const QStringList ref = ListFiles(root, true, [&](const QFileInfo& I) { return exts.contains(I.suffix().toLower()); });
    const double refMs = t.nsecsElapsed() / 1e6;

    // The search with its window, the main thread watched by a 10 ms timer.
    QElapsedTimer clock;
    int64_t last = 0, worst = 0;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const int64_t now = clock.elapsed();
        worst = std::max<int64_t>(worst, now - last - 10);
        last = now;
    });
    QStringList found;
    TProgressFrm::ShownHook() = [&](TProgressFrm*) {
        clock.start();
        last = 0;
        probe.start();
    };
    t.restart();
    SearchFolderWithProgress("Searching...", root, [&](const QStringList& AList) { found = AList; });
    const double searchMs = t.nsecsElapsed() / 1e6;
    probe.stop();

    std::printf("folder_search: %d folders, %lld files found (reference %lld)\n", folders, (long long)found.size(),
                (long long)ref.size());
    std::printf("  ListFiles          %8.1f ms\n", refMs);
    std::printf("  SearchFolder...    %8.1f ms   ratio %.2f (goal <= 1.5)\n", searchMs, searchMs / refMs);
    std::printf("  longest main-thread stall %lld ms (goal <= 100)\n", (long long)worst);
    std::printf("  same list: %s\n", found == ref ? "yes" : "NO");
    return found == ref ? 0 : 1;
}
