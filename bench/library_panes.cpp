// The library panes against bare Qt views over the same data, in one run:
//  (a) a folder of N empty files shown and scrolled end to end in the file-explorer pane,
//      against a QListView over a bare QFileSystemModel (goal: within 1.2x);
//  (b) the search pane's 1000-row result painted and scrolled with its row loader,
//      against a QTreeView over a QStandardItemModel holding the same texts (goal:
//      main-thread time within 1.5x);
//  (c) the folder listing of the N files, time per file, against a plain loop doing
//      the same track-id lookup, tag read and duration probe on one thread (goal: at
//      most 1.2x), each on a fresh SQLite database.
// Each phase also reports the worst lateness of a 10 ms timer on the main thread.
// Run on demand: bench_library_panes [files, default 100000]. Files go to a temporary
// folder under /tmp and are removed at the end. BENCH_PANES_ONLY_B=1 runs (b) alone,
// BENCH_PANES_ONLY_C=1 runs (c) alone; BENCH_PANES_LISTING_FIRST=1 runs (c)'s listing
// before its loop, BENCH_PANES_C_PART=loop or =listing runs one side of (c) alone (for a
// profile of it); BENCH_PANES_C_TRACE=1 prints (c)'s time per tenth of the files.
#include "audio/funcs_bass.h"
#include "bench/bench_clock.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_utils.h"
#include "library/db_sqlite.h"
#include "library/db_sqlite_tracks.h"
#include "library/fr_fileexplorer.h"
#include "library/fr_fileexplorer_model.h"
#include "library/fr_search.h"
#include "library/sv_search.h"
#include "library/tagedit.h"
#include "library/tagger.h"
#include "platform/sound/sound.h"
#include "playout/sv_librarylink.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// The worst lateness of a 10 ms timer while it runs.
class TStallProbe
{
public:
    TStallProbe()
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const int64_t now = FClock.nsecsElapsed() / 1000000;
            FWorst = std::max<int64_t>(FWorst, now - FLast - 10);
            FLast = now;
        });
        FClock.start();
        FTimer.start();
    }
    int64_t Worst() const { return FWorst; }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    int64_t FLast = 0;
    int64_t FWorst = 0;
};

void Pump()
{
    QApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool PumpUntil(const std::function<bool()>& ADone, int ATimeoutMs)
{
    QElapsedTimer t;
    t.start();
    // Sleeps between events rather than spinning, so the other threads get the processor
    // (the timed processEvents drops WaitForMoreEvents and would spin); the timer wakes it
    // to look again at least every 20 ms.
    QTimer wake;
    wake.start(20);
    while (!ADone()) {
        if (t.elapsed() > ATimeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Scrolls a view from top to bottom a page at a time, painting each page. A view
// just shown lays its rows out later: its scroll range is waited for first.
void ScrollThrough(QAbstractItemView* AView, const std::function<void()>& AAfterPage = {})
{
    QScrollBar* bar = AView->verticalScrollBar();
    PumpUntil([&] { return bar->maximum() > 0; }, 10000);
    for (int v = 0;; v += std::max(1, bar->pageStep())) {
        bar->setValue(std::min(v, bar->maximum()));
        AView->viewport()->repaint();
        if (AAfterPage)
            AAfterPage();
        Pump();
        if (v >= bar->maximum())
            break;
    }
}

struct TFigures
{
    double Wall = 0, MainCpu = 0;
    int64_t Stall = 0;
};

template <class TShow> TFigures Measure(TShow AShow)
{
    TStallProbe probe;
    QElapsedTimer t;
    t.start();
    const double cpu0 = ThreadCpuMs();
    AShow();
    return {double(t.nsecsElapsed()) / 1e6, ThreadCpuMs() - cpu0, probe.Worst()};
}

int RowsOf(QFileSystemModel* AModel, const QString& APath)
{
    return AModel->rowCount(AModel->index(APath));
}

void Report(const char* AName, const TFigures& AOurs, const TFigures& ARef, double AGoal, bool ACpu)
{
    const double ours = ACpu ? AOurs.MainCpu : AOurs.Wall;
    const double ref = ACpu ? ARef.MainCpu : ARef.Wall;
    std::printf("%s: ours %.0f ms (main-thread CPU %.0f ms, worst stall %lld ms), reference %.0f ms (main-thread CPU "
                "%.0f ms, worst stall %lld ms): %.2fx of the reference's %s (goal %.1fx) %s\n",
                AName, AOurs.Wall, AOurs.MainCpu, (long long)AOurs.Stall, ARef.Wall, ARef.MainCpu,
                (long long)ARef.Stall, ours / std::max(0.001, ref), ACpu ? "main-thread CPU" : "wall time", AGoal,
                ours <= ref * AGoal ? "met" : "MISSED");
}

void OpenStorage(const QString& ADir, const QString& AName)
{
    TDatabaseParams p;
    p.UsrDir = ADir + u'/';
    p.DBPath = ADir + u'/' + AName;
    InitAdditionalInfoStorage(aiSQLite, p);
}

// The database's files and their sizes, for the trace.
QString DbFiles(const QString& ADir, const QString& AName)
{
    QStringList out;
    for (const QFileInfo& fi : QDir(ADir).entryInfoList({AName + u'*'}, QDir::Files, QDir::Name))
        out.append(QStringLiteral("%1 %2 kB").arg(fi.fileName()).arg(fi.size() / 1024));
    return out.join(QStringLiteral(", "));
}

void CloseStorage()
{
    FinalizeTagEdit();
    SetTrackInfoDatabase(nullptr);
    FreeDmSQLite();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SELVANTRO_NONINTERACTIVE", "1");
    QApplication app(argc, argv);
    // The program runs many threads, so the C library's one-thread shortcuts (locks and
    // malloc without atomic operations) never apply to it. Neither do they here: a
    // thread has been started before anything is measured, whichever part runs first.
    std::thread([] {}).join();
    // Every generated file is empty, so the decoder notes each one once: counted, not printed.
    static std::atomic<int> decoderNotes{0};
    SndSetLogProc(
        [](const QString& ALine, void*) {
            if (ALine.startsWith(QLatin1String("Decoding \"")))
                ++decoderNotes;
            else
                std::fprintf(stderr, "%s\n", qPrintable(ALine));
        },
        nullptr);
    const int files = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench_library_panes-XXXXXX"));
    const QString folder = dir.filePath(QStringLiteral("folder"));
    QDir().mkpath(folder);
    for (int i = 0; i < files; ++i) {
        QFile f(QStringLiteral("%1/Artist %2 - Title.mp3").arg(folder).arg(i, 6, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
    }
    SetSystemIni(new TSystemIni);
    TTagLibLoader::SetLibraryPath({});
    StartTagLoader();
    TPlayerLibraryPaneServices services;
    InstallServices<TLibraryPaneServices>(&services);
    std::printf("library panes, %d files\n", files);

    // BENCH_PANES_ONLY_B=1 runs (b) alone (for a profile of it).
    const bool onlyB = qEnvironmentVariableIsSet("BENCH_PANES_ONLY_B");
    const bool onlyC = qEnvironmentVariableIsSet("BENCH_PANES_ONLY_C");
    // (c)'s time per tenth of the files, to see whether a run slows down as it goes.
    const bool traceC = qEnvironmentVariableIsSet("BENCH_PANES_C_TRACE");
    const int tenth = std::max(1, files / 10);
    const auto trace = [&](const char* AName, int ATenth, double AMs) {
        if (traceC)
            std::printf("(c) %s: files %d..%d in %.0f ms\n", AName, ATenth * tenth, (ATenth + 1) * tenth, AMs);
    };
    TFigures refC, oursC;
    const auto runLoop = [&] {
        OpenStorage(dir.path(), QStringLiteral("loop.db"));
        {
            QElapsedTimer t;
            t.start();
            const double cpu0 = ThreadCpuMs();
            TStallProbe probe;
            const QFileInfoList list = QDir(folder).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
            QElapsedTimer part;
            part.start();
            int done = 0;
            for (const QFileInfo& fi : list) {
                if (done > 0 && done % tenth == 0)
                    trace("loop", done / tenth - 1, double(part.nsecsElapsed()) / 1e6), part.restart();
                ++done;
                const QString path = fi.filePath();
                const int64_t id = TdmSQLiteTracks(*dmSQLite()).GetTrackId(path, true);
                TPlaylistEntry e;
                TagManager()->ReadInfo(path, e, nullptr, tfWithAddInfo, id);
                GetTrackDuration(path);
            }
            trace("loop", done / tenth - 1, double(part.nsecsElapsed()) / 1e6);
            refC.Wall = double(t.nsecsElapsed()) / 1e6;
            refC.MainCpu = ThreadCpuMs() - cpu0;
            refC.Stall = probe.Worst();
        }
        if (traceC)
            std::printf("(c) loop's database: %s\n", qPrintable(DbFiles(dir.path(), QStringLiteral("loop.db"))));
        CloseStorage();
    };
    if (!onlyB && !onlyC) {
        // (a) The explorer pane against a bare model and list.
        const TFigures refA = Measure([&] {
            QFileSystemModel model;
            model.setFilter(QDir::AllDirs | QDir::Files | QDir::NoDot);
            model.setNameFilterDisables(false);
            model.setNameFilters(TFileExplorerFr::NameFilters());
            QListView view;
            view.setUniformItemSizes(true);
            view.resize(320, 600);
            view.setModel(&model);
            model.setRootPath(folder);
            view.setRootIndex(model.index(folder));
            view.show();
            PumpUntil([&] { return RowsOf(&model, folder) >= files; }, 600000);
            ScrollThrough(&view);
        });
        const TFigures oursA = Measure([&] {
            TFileExplorerFr pane;
            pane.Init();
            pane.resize(320, 600 + pane.FolderCombo()->sizeHint().height());
            pane.show();
            pane.SetFolder(folder);
            PumpUntil([&] { return pane.Model()->rowCount() >= files; }, 600000);
            ScrollThrough(pane.List());
        });
        Report("(a) explorer shown and scrolled", oursA, refA, 1.2, false);
        std::printf("(a) explorer's worst main-thread stall %lld ms (goal < 100 ms) %s\n", (long long)oursA.Stall,
                    oursA.Stall < 100 ? "met" : "missed");

        // (c) The listing against a plain loop, each on a fresh database.
    }
    if (!onlyB) {
        const auto runListing = [&] {
            OpenStorage(dir.path(), QStringLiteral("listing.db"));
            {
                auto table = std::make_shared<TSearchTempTable>(QStringLiteral("temp_BENCHLISTINGXXXXXXX"));
                auto listing = std::make_shared<TFolderListing>(folder, 0);
                TStallProbe probe;
                QElapsedTimer t;
                t.start();
                const double cpu0 = ProcessCpuMs(RUSAGE_SELF), mainCpu0 = ThreadCpuMs();
                auto* thread = new TSearchLoadFolderThrd(listing, table, {});
                thread->Start();
                QElapsedTimer part;
                part.start();
                int next = tenth;
                PumpUntil(
                    [&] {
                        if (listing->Found() >= next) {
                            trace("listing", next / tenth - 1, double(part.nsecsElapsed()) / 1e6);
                            part.restart();
                            next += tenth;
                        }
                        return listing->Done();
                    },
                    3600000);
                oursC.Wall = double(t.nsecsElapsed()) / 1e6;
                // The listing thread's CPU time: the process's but for the main thread's.
                oursC.MainCpu = ProcessCpuMs(RUSAGE_SELF) - cpu0 - (ThreadCpuMs() - mainCpu0);
                oursC.Stall = probe.Worst();
                delete thread;
            }
            if (traceC)
                std::printf("(c) listing's database: %s\n",
                            qPrintable(DbFiles(dir.path(), QStringLiteral("listing.db"))));
            CloseStorage();
        };
        // Which runs first is chosen by BENCH_PANES_LISTING_FIRST, to see the order's effect.
        const QString part = qEnvironmentVariable("BENCH_PANES_C_PART");
        if (part == u"loop") {
            runLoop();
        } else if (part == u"listing") {
            runListing();
        } else if (qEnvironmentVariableIsSet("BENCH_PANES_LISTING_FIRST")) {
            runListing();
            runLoop();
        } else {
            runLoop();
            runListing();
        }
        if (part == u"loop" || part == u"listing") {
            std::printf("(c) %s alone: %.1f us per file\n", qPrintable(part),
                        (part == u"loop" ? refC.Wall : oursC.Wall) * 1000 / files);
        } else {
            std::printf(
                "(c) listing: %.1f us per file, plain loop %.1f us per file: %.2fx (goal at most 1.2x) %s; worst "
                "stall %lld ms\n",
                oursC.Wall * 1000 / files, refC.Wall * 1000 / files, oursC.Wall / std::max(0.001, refC.Wall),
                oursC.Wall <= refC.Wall * 1.2 ? "met" : "MISSED", (long long)oursC.Stall);
        }
        if (traceC)
            std::printf("(c) CPU time: listing thread %.0f ms, plain loop %.0f ms: %.2fx\n", oursC.MainCpu,
                        refC.MainCpu, oursC.MainCpu / std::max(0.001, refC.MainCpu));
    }
    if (onlyC) {
        InstallServices<TLibraryPaneServices>(nullptr);
        FreeTagLoader();
        SetSystemIni(nullptr);
        return 0;
    }

    OpenStorage(dir.path(), QStringLiteral("listing.db")); // the listing's rows and tags, when it ran
    // (b) The search pane's 1000-row result with its loader, against a standard model.
    int32_t lib = -1;
    dmSQLite()->LibraryCreate(QStringLiteral("Bench"), lib);
    for (int i = 0; i < 1000; ++i) {
        const QString fn = QStringLiteral("%1/Artist %2 - Title.mp3").arg(folder).arg(i, 6, 10, QLatin1Char('0'));
        dmSQLite()->LibraryAddTrack(lib, TdmSQLiteTracks(*dmSQLite()).GetTrackId(fn, true), fn);
    }
    QList<QStringList> texts;
    TFigures oursB;
    {
        TSearchFr pane;
        pane.resize(900, 600);
        pane.Init(true);
        pane.show();
        PumpUntil([&] { return !pane.LibraryList().isEmpty(); }, 60000);
        // The library list arrives from the database worker: the library is chosen once it is in.
        PumpUntil(
            [&] {
                pane.SetLibraryId(lib);
                return pane.LibraryId() == lib;
            },
            60000);
        // The field's choice schedules a search after the typing delay: it runs, and
        // ends, before the measured one.
        pane.ChooseField(7);
        QElapsedTimer delay;
        delay.start();
        PumpUntil([&] { return delay.elapsed() > 1000 && !pane.Searching() && pane.TotalTracks() == 1000; }, 60000);
        oursB = Measure([&] {
            pane.RunSearch();
            PumpUntil([&] { return !pane.Searching() && pane.TotalTracks() == 1000; }, 60000);
            ScrollThrough(pane.Tree(), [] { SearchRowLoader().WaitIdle(10000); });
        });
        if (pane.Model()->rowCount() != 1000) {
            std::fprintf(stderr, "the search pane shows %d rows, not 1000\n", pane.Model()->rowCount());
            return 1;
        }
        for (int r = 0; r < pane.Model()->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < SearchColumnCount; ++c)
                row.append(pane.Model()->index(r, c).data().toString());
            texts.append(row);
        }
    }
    const TFigures refB = Measure([&] {
        QStandardItemModel model(0, SearchColumnCount);
        for (const QStringList& row : texts) {
            QList<QStandardItem*> items;
            for (const QString& t : row)
                items.append(new QStandardItem(t));
            model.appendRow(items);
        }
        QTreeView view;
        view.setRootIsDecorated(false);
        view.setUniformRowHeights(true);
        view.resize(900, 600);
        view.setModel(&model);
        view.show();
        ScrollThrough(&view, [] { SearchRowLoader().WaitIdle(10000); });
    });
    Report("(b) search result painted and scrolled", oursB, refB, 1.5, true);

    WaitSearchListingsStopped(60000);
    SearchDbWorker().WaitIdle(60000);
    CloseStorage();
    InstallServices<TLibraryPaneServices>(nullptr);
    FreeTagLoader();
    SetSystemIni(nullptr);
    SndSetLogProc(nullptr, nullptr);
    std::printf("decoder notes on the empty files: %d\n", decoderNotes.load());
    return 0;
}
