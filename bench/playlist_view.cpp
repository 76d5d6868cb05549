// The playlist view over a large playlist: an M3U of N generated empty files
// ("Artist NNNNNN - Title.mp3") with the duplicate and missing-file marks on.
// Phases: load until the rows show; track information arriving until every item has been
// tried, read or failed (the loader pauses 1 ms an item, so this grows with the list);
// scrolling top to bottom a page at a time with a paint per page; deleting and
// inserting one row; Select all with the statistics line; a search without a match;
// a sort by title (until its order is in). Each phase gives its time and its longest main-thread stall (the
// worst lateness of a 10 ms timer, over the phase and 300 ms of idling after it); the goal for every phase
// is no stall of 50 ms. References in the same run: the bare
// TPlaylist::InsertTracks of the same file without a view (goal: rows shown within
// 1.5x), and the same kind of view over a model of fixed texts (goal: paint per page
// within 2x). The view reads and builds a large file's items on a worker thread (file,
// titles, state marks, missing-file marks) while the main thread's event loop turns,
// and takes them over in one update; duplicates are found through folded-name hashes.
// The view is bound to a playback controller whose current playlist it shows, as every
// playlist tab of the main window is (stopped: the planned start times are worked out
// again after each change); SV_BENCH_PLAYER=0 measures the view without one.
// Run on demand: bench_playlist_view [items, default 100000] [noinfo: skip the track information;
// the items then get lengths at once, as that phase would give them, so the edits that follow
// cost what they cost on a list whose lengths are known]. The reference view shows the texts the
// view shows in its first row, in the same columns: it paints no more than the view.
// With SV_BENCH_PHASE=info, edit, search or sort only the load and that phase run (for a profiler),
// the phase repeated SV_BENCH_REPEAT times (default 1). SV_BENCH_STALL_TRACE=ms prints the main
// thread's stack to stderr whenever it has not turned its event loop for that long (every such
// span again while it lasts), to find what a stall is made of.
#include "bench/bench_program.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/tdatetime.h"
#include "foundation/sv_report.h"
#include "mainwindow/fr_playlist.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/sv_init.h"
#include "library/tagger.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/thrd_trackinfoload.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <execinfo.h>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Prints the main thread's stack while its event loop stands still for more than AMs.
class TStallTrace
{
public:
    explicit TStallTrace(int AMs) : FMs(AMs), FMain(pthread_self())
    {
        struct sigaction sa = {};
        sa.sa_handler = [](int) {
            void* frames[64];
            const int n = backtrace(frames, 64);
            static const char head[] = "--- main thread stalled:\n";
            (void)!write(2, head, sizeof head - 1);
            backtrace_symbols_fd(frames, n, 2);
        };
        sigaction(SIGUSR2, &sa, nullptr);
        void* warm[1];
        backtrace(warm, 1); // loads the unwinder outside the handler
        FTick.setInterval(5);
        QObject::connect(&FTick, &QTimer::timeout, [this] { FLast.store(Now()); });
        FTick.start();
        FLast.store(Now());
        FWatch = std::thread([this] {
            int64_t traced = 0;
            while (!FStop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                const int64_t last = FLast.load(), now = Now();
                if (now - last > FMs && now - std::max(traced, last) > FMs) {
                    traced = now;
                    std::fprintf(stderr, "--- stall of %lld ms so far\n", (long long)(now - last));
                    pthread_kill(FMain, SIGUSR2);
                }
            }
        });
    }
    ~TStallTrace()
    {
        FStop.store(true);
        FWatch.join();
    }

private:
    static int64_t Now()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    int FMs;
    pthread_t FMain;
    QTimer FTick;
    std::atomic<int64_t> FLast{0};
    std::atomic<bool> FStop{false};
    std::thread FWatch;
};

// The worst lateness of a 10 ms timer while it runs.
class TStallProbe
{
public:
    TStallProbe()
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const int64_t now = FClock.elapsed();
            if (now - FLast - 10 > FWorst) {
                FWorst = now - FLast - 10;
                FWorstEnd = now;
            }
            FLast = now;
        });
        FClock.start();
        FTimer.start();
    }
    // A stall still running at the end counts too.
    int64_t Worst() const { return std::max<int64_t>(FWorst, FClock.elapsed() - FLast - 10); }
    // When the worst stall ended, in ms from the start (the end when it is still running).
    int64_t WorstEnd() const { return FWorst >= FClock.elapsed() - FLast - 10 ? FWorstEnd : FClock.elapsed(); }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    int64_t FLast = 0;
    int64_t FWorst = 0;
    int64_t FWorstEnd = 0;
};

void Settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct TPhase
{
    double Ms = 0;
    int64_t Stall = 0;
    int64_t StallEnd = 0; // ms from the phase's start; past Ms it fell in the idling after
};

template <class F> TPhase Measure(F AWork)
{
    Settle();
    TStallProbe probe;
    QElapsedTimer t;
    t.start();
    AWork();
    TPhase p{double(t.nsecsElapsed()) / 1e6, 0};
    // The event loop then idles as the program's does (its idle pass runs), so work a
    // phase leaves for later counts in its stall.
    QEventLoop idle;
    QTimer::singleShot(300, &idle, &QEventLoop::quit);
    idle.exec();
    p.Stall = probe.Worst();
    p.StallEnd = probe.WorstEnd();
    return p;
}

// The goal for every phase: no main-thread stall reaches this.
constexpr int64_t KStallGoalMs = 50;

const char* Verdict(int64_t AStall)
{
    return AStall < KStallGoalMs ? "met" : "MISSED";
}

// "0.86 of the stall goal (50 ms, met)".
std::string StallNote(int64_t AStall)
{
    char note[80];
    std::snprintf(note, sizeof note, "%.2f of the stall goal (%lld ms, %s)", double(AStall) / double(KStallGoalMs),
                  (long long)KStallGoalMs, Verdict(AStall));
    return note;
}

void Report(const char* AName, const TPhase& APhase, const char* ANote = "")
{
    std::printf("%-34s %9.1f ms   longest stall %5lld ms%s%s\n", AName, APhase.Ms, (long long)APhase.Stall,
                *ANote ? "   " : "", ANote);
}

// The same columns and widths as the view, each column's cells one fixed text (the view's own first row).
class TFixedModel : public QAbstractTableModel
{
public:
    TFixedModel(int ARows, const QAbstractItemModel& AView) : FRows(ARows)
    {
        for (int c = 0; c < PlaylistColumnCount; ++c)
            FTexts << AView.data(AView.index(0, c), Qt::DisplayRole).toString();
    }
    int rowCount(const QModelIndex& AParent) const override { return AParent.isValid() ? 0 : FRows; }
    int columnCount(const QModelIndex& AParent) const override { return AParent.isValid() ? 0 : PlaylistColumnCount; }
    QVariant data(const QModelIndex& AIndex, int ARole) const override
    {
        if (ARole != Qt::DisplayRole)
            return {};
        return FTexts.value(AIndex.column());
    }

private:
    int FRows;
    QStringList FTexts;
};

// Scrolls from the top to the bottom a page at a time, painting each page; answers pages.
int ScrollPages(QTreeView* AView)
{
    QScrollBar* bar = AView->verticalScrollBar();
    bar->setValue(0);
    int pages = 0;
    while (true) {
        AView->viewport()->repaint();
        QApplication::processEvents(QEventLoop::AllEvents, 1); // the event loop turns between pages
        ++pages;
        if (bar->value() >= bar->maximum())
            break;
        bar->setValue(bar->value() + bar->pageStep());
    }
    return pages;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::max(10, atoi(argv[1])) : 100000;
    std::unique_ptr<TStallTrace> stallTrace; // from the track information on
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/";
    SetDataFolder(dir);
    TProfileStd profile;
    profile.ShowDuplicates = true;
    profile.ShowNonexistent = true;
    SetMainProfile(&profile);

    // The files and the list.
    QByteArray m3u = "#EXTM3U\r\n";
    m3u.reserve(qsizetype(n) * 80);
    for (int i = 0; i < n; ++i) {
        const QByteArray path = QStringLiteral("%1Artist %2 - Title.mp3").arg(dir).arg(i, 6, 10, QChar('0')).toUtf8();
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
        m3u += path + "\r\n";
    }
    const QString list = dir + "list.m3u8";
    QFile f(list);
    if (!f.open(QIODevice::WriteOnly) || f.write(m3u) != m3u.size())
        return 1;
    f.close();
    std::printf("playlist view over %d items\n\n", n);

    // Reference: the bare load.
    TPhase bare;
    {
        TPlaylist pl;
        bare = Measure([&] {
            TPlaylistAddParams params;
            pl.InsertTracks(list, params);
        });
    }

    // The view in the main window's first playlist tab, bound to the main player and
    // its control as at run time, on the decode-only device (nothing is heard); or a
    // view of its own without a player (SV_BENCH_PLAYER=0).
    const bool withPlayer = qgetenv("SV_BENCH_PLAYER") != "0";
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TPlaylistFr> own;
    TPlaylistFr* view = nullptr;
    TProfileStd* prof = &profile;
    if (withPlayer) {
        InitBenchDataFolder(dir);
        StartTagLoader(); // the tag reader and the track store, as the program starts them
        OpenTrackInfoStore();
        form = std::make_unique<TForm1>(QStringList{});
        form->CreatePlayerModule();
        form->FormShow();
        form->resize(1400, 1000);
        form->show();
        QElapsedTimer t;
        t.start();
        while (!form->Stage3Done() && t.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        view = dynamic_cast<TPlaylistFr*>(form->ProfileWindow().PlaylistTabFrame(0));
        if (!form->Stage3Done() || !view) {
            std::fprintf(stderr, "the main window did not start\n");
            return 1;
        }
        prof = MainProfile();
        prof->ShowDuplicates = true;
        prof->ShowNonexistent = true;
    } else {
        own = std::make_unique<TPlaylistFr>();
        view = own.get();
        view->resize(1200, 800);
        view->show();
    }
    TPlaylistFr& fr = *view;
    const auto finish = [&] {
        if (form) {
            form->Closing().FormClose();
            form.reset();
        }
        own.reset();
        SetMainProfile(nullptr);
    };
    std::printf("%s\n\n", withPlayer ? "in the main window, bound to its player (stopped)" : "without a player");
    fr.SetShowDuplicates(true);
    fr.SetShowNonExistent(true);
    Settle();

    const TPhase load = Measure([&] {
        fr.LoadFromPlaylist(list, 0, false, false, false);
        fr.Tree()->viewport()->repaint();
    });

    // Track information: the loader thread, capped at 60 s.
    RegisterTrackInfoLoader();
    bool loaded = false;
    const QByteArray only = qgetenv("SV_BENCH_PHASE");
    const bool editOnly = only == "edit";
    const bool skipInfo = (!only.isEmpty() && only != "info") || (argc > 2 && QByteArray(argv[2]) == "noinfo");
    const int repeat = only.isEmpty() ? 1 : std::max(1, qEnvironmentVariableIntValue("SV_BENCH_REPEAT"));
    int tried = 0;
    if (const int ms = qEnvironmentVariableIntValue("SV_BENCH_STALL_TRACE"); ms > 0)
        stallTrace = std::make_unique<TStallTrace>(ms);
    const TPhase info = Measure([&] {
        if (skipInfo)
            return;
        fr.Playlist()->LoadTrackInfo();
        // Until every item has been tried (read or failed); given up only when no item
        // is delivered for 10 s, as the loader's pace makes the phase grow with the list.
        QElapsedTimer idle;
        idle.start();
        int32_t last = -1;
        while (idle.elapsed() < 10000) {
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            const int32_t at = fr.Playlist()->LastUpdatedTrackIdx();
            if (at != last) {
                last = at;
                tried = std::max(tried, at + 1);
                idle.restart();
            }
            // The player's statistics turn "loaded" into "done"; a view without one stays at "loaded".
            const TPlaylistInfoLoadState state = fr.Playlist()->InfoLoadState();
            if ((state == lsDone || (!withPlayer && state == lsLoaded)) && !fr.Playlist()->InfoLoadPending()) {
                loaded = true;
                break;
            }
        }
    });
    fr.Playlist()->StopInfoLoad();
    SetPlaylistInfoLoaderFactory({});
    if (skipInfo) // lengths as the information would bring them, so an edit's start-time work is not skipped
        for (int32_t i = 0; i < fr.Playlist()->Count(); ++i) {
            TPlaylistItem* item = fr.Playlist()->GetPlaylistItem(i);
            item->T.Duration = 120000 + (i * 7919) % 240000;
            item->InfoLoaded = true;
        }
    // The event loop then turns as after arriving information (the notice the loader gives
    // per item, once for all): what the program does in idle slices is done before the edits.
    if (skipInfo) {
        fr.Playlist()->DoPlaylistUpdated();
        // Until nothing was due for half a second (the missing-file check answers late too).
        QElapsedTimer cap, quiet;
        cap.start();
        quiet.start();
        while (quiet.elapsed() < 500 && cap.elapsed() < 10000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            if (fr.Playlist()->UndoPrimePending())
                quiet.restart();
        }
    }
    char infoNote[240];
    std::snprintf(infoNote, sizeof infoNote, "%s%d of %d items tried, %.2f ms an item; %s, the longest ended %.1f s in",
                  loaded ? "" : "STUCK: ", loaded ? n : tried, n, info.Ms / std::max(1, loaded ? n : tried),
                  StallNote(info.Stall).c_str(), double(info.StallEnd) / 1000.0);
    const char* infoName = skipInfo ? "track information (skipped)" : "track information until all tried";
    if (only == "info") {
        Report(infoName, info, skipInfo ? "" : infoNote);
        finish();
        return 0;
    }

    int pages = 0;
    const TPhase scroll = !only.isEmpty() ? TPhase{} : Measure([&] { pages = ScrollPages(fr.Tree()); });

    TPhase edit;
    for (int r = 0; r < (only.isEmpty() || editOnly ? repeat : 0); ++r) {
        const TPhase e = Measure([&] {
            fr.ClearSelection();
            fr.SelectIndex(n / 2, true);
            fr.DeleteSelected();
            fr.InsertAfterSelected(dir + "Artist 000000 - Title.mp3", QString());
            fr.Tree()->viewport()->repaint();
        });
        edit.Ms = std::max(edit.Ms, e.Ms);
        if (e.Stall >= edit.Stall) {
            edit.Stall = e.Stall;
            edit.StallEnd = e.StallEnd;
        }
    }
    char editNote[160];
    std::snprintf(editNote, sizeof editNote,
                  "%s; the longest ended %lld ms in", // past the edit's time: in the idling after it
                  StallNote(edit.Stall).c_str(), (long long)edit.StallEnd);
    if (editOnly) {
        Report("delete and insert one row", edit, editNote);
        finish();
        return 0;
    }

    QString stats;
    const TPhase selectAll = Measure([&] {
        fr.SelectAll();
        int64_t total = 0;
        int32_t count = 0;
        QString unknown; // as the statistics line: a length not known yet adds nothing, marked "+"
        fr.ForEachSelected([&](int32_t r) {
            const int64_t d = fr.Playlist()->GetPlaylistItem(r)->GetDuration();
            if (d < 0)
                unknown = QStringLiteral("+");
            else
                total += d;
            ++count;
            return true;
        });
        stats = QStringLiteral("%1 tracks, %2 ms%3").arg(count).arg(total).arg(unknown);
        fr.Tree()->viewport()->repaint();
    });

    TPhase search;
    for (int r = 0; r < (only.isEmpty() || only == "search" ? repeat : 0); ++r) {
        const TPhase p = Measure([&] {
            fr.ShowSearchPane();
            fr.SearchEdit()->setText(QStringLiteral("no such text"));
            fr.SearchPlaylist(0);
        });
        fr.HideSearchPane();
        search.Ms = std::max(search.Ms, p.Ms);
        search.Stall = std::max(search.Stall, p.Stall);
    }
    if (only == "search") {
        Report("search without a match", search, StallNote(search.Stall).c_str());
        finish();
        return 0;
    }

    prof->AllowSort = true;
    TPhase sort;
    for (int r = 0; r < (only.isEmpty() || only == "sort" ? repeat : 0); ++r) {
        const TPhase p = Measure([&] {
            fr.HeaderClick(pcTrackTitle, Qt::LeftButton);
            fr.DoSortPlaylist();
            // A long list is sorted on a worker: the phase lasts until its order is in.
            QElapsedTimer cap;
            cap.start();
            while (fr.SortPending() && cap.elapsed() < 30000)
                QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            fr.Tree()->viewport()->repaint();
        });
        sort.Ms = std::max(sort.Ms, p.Ms);
        sort.Stall = std::max(sort.Stall, p.Stall);
    }
    if (only == "sort") {
        Report("sort by title", sort, StallNote(sort.Stall).c_str());
        finish();
        return 0;
    }

    // Reference view: the same tree over fixed texts.
    TFixedModel fixed(n, *fr.Tree()->model());
    QTreeView ref;
    ref.setUniformRowHeights(true);
    ref.setRootIsDecorated(false);
    ref.setModel(&fixed);
    for (int c = 0; c < PlaylistColumnCount; ++c) {
        ref.header()->resizeSection(c, fr.Tree()->header()->sectionSize(c));
        ref.setColumnHidden(c, fr.Tree()->isColumnHidden(c));
    }
    ref.resize(fr.Tree()->size());
    ref.show();
    Settle();
    int refPages = 0;
    const TPhase refScroll = Measure([&] { refPages = ScrollPages(&ref); });

    char note[200];
    std::printf("reference: bare InsertTracks                %9.1f ms   longest stall %5lld ms\n", bare.Ms,
                (long long)bare.Stall);
    std::snprintf(note, sizeof note, "%.2fx of the bare load (goal 1.5x) %s", load.Ms / std::max(0.001, bare.Ms),
                  load.Ms <= bare.Ms * 1.5 ? "met" : "MISSED");
    Report("load until rows show", load, note);
    Report(infoName, info, skipInfo ? "" : infoNote);
    const double perPage = scroll.Ms / std::max(1, pages);
    const double refPerPage = refScroll.Ms / std::max(1, refPages);
    std::snprintf(note, sizeof note, "%d pages, %.2f ms a page; fixed texts %.2f ms a page: %.2fx (goal 2x) %s", pages,
                  perPage, refPerPage, perPage / std::max(0.001, refPerPage),
                  perPage <= refPerPage * 2 ? "met" : "MISSED");
    Report("scroll a page at a time", scroll, note);
    Report("delete and insert one row", edit, editNote);
    Report("select all with statistics", selectAll, stats.toUtf8().constData());
    Report("search without a match", search, StallNote(search.Stall).c_str());
    Report("sort by title", sort, StallNote(sort.Stall).c_str());
    std::printf("\nstall goal (%lld ms) in every phase: load %s, track information %s, scroll %s, edit %s, "
                "select all %s, search %s, sort %s\n",
                (long long)KStallGoalMs, Verdict(load.Stall), skipInfo ? "skipped" : Verdict(info.Stall),
                Verdict(scroll.Stall), Verdict(edit.Stall), Verdict(selectAll.Stall), Verdict(search.Stall),
                Verdict(sort.Stall));
    finish();
    return 0;
}
