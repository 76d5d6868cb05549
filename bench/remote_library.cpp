// The remote "library" action on a 100,000-track library: the whole export over HTTP against
// the same paged selection it runs (2,000 rows a page) with an empty callback, the process's peak memory growth during the
// export, and the longest wait of a library search that runs on the main thread meanwhile.
// Run on demand: bench_remote_library [tracks].
#include "bench/remote_fetch.h"
#include "foundation/com_playerini.h"
#include "library/db_sqlite.h"
#include "platform/db/db.h"
#include "services/sv_remote.h"
#include "support/test_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// A failure ends the process with exit code 1, so main needs no check after the call.
void Fill(TdmSQLite& ADb, int ATracks, int32_t ALib)
{
    const bool ok = ADb.ExecGuarded([&](TDbConnection& c) {
        auto t2 = c.Prepare(QStringLiteral("INSERT INTO tracks2 (track_id, fn, valid, cuein, cueout, bpm) VALUES "
                                           "(:id, :fn, 1, :cuein, -1, :bpm)"));
        auto ti = c.Prepare(QStringLiteral("INSERT INTO taginfo (track_id, artist, title, album, year, comment, genre, "
                                           "length) VALUES (:id, :artist, :title, :album, :year, '', :genre, :len)"));
        // The table name carries the library's id (library_3 for id 3), so LibraryCreate must have
        // handed out ALib before this runs.
        auto la = c.Prepare(QStringLiteral("INSERT INTO library_%1 (track_id, fn) VALUES (:id, :fn)").arg(ALib));
        for (int i = 1; i <= ATracks; ++i) {
            const QString artist = QStringLiteral("Artist & Band %1").arg(i % 3000);
            const QString title = QStringLiteral("Title \"number\" %1").arg(i);
            // One set of values serves all three statements, so each is also handed names it does
            // not use. For i = 5 it holds cuein 500 (every fifth track has one), bpm 85, year 1965
            // and length 120000 + 39595 = 159595.
            const TDbParams p{{"id", i},
                              {"fn", QStringLiteral("/srv/music/%1/%2 - %3.mp3").arg(i % 400).arg(artist, title)},
                              {"cuein", i % 5 ? -1 : 500},
                              {"bpm", QString::number(80 + i % 80)},
                              {"artist", artist},
                              {"title", title},
                              {"album", QStringLiteral("Album %1").arg(i % 5000)},
                              {"year", QString::number(1960 + i % 60)},
                              {"genre", QStringLiteral("Pop")},
                              {"len", 120000 + (i * 7919) % 240000}};
            for (auto* st : {t2.get(), ti.get(), la.get()}) {
                st->ClearBindings();
                st->BindAll(p);
                st->Exec();
            }
        }
    });
    if (!ok) {
        std::fprintf(stderr, "filling the database failed\n");
        std::exit(1);
    }
}

// VmHWM after resetting it: the peak resident size from now on, in KiB.
void ResetPeak()
{
    // QFile buffers the write, so the reset takes effect when f closes at the end of the function.
    // If the file cannot be opened, the peak remains the one since the process began, the database
    // filling included.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}
// Takes the number that follows AName in the process's status: for "VmRSS:   20480 kB" the answer
// is 20480. AName must include the colon. An unreadable file or an absent line gives 0.
long StatusKb(const char* AName)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(AName))
            return line.mid(int(std::strlen(AName))).trimmed().split(' ').value(0).toLong();
    return 0;
}

// The name in the request must match the library that main creates, "Big".
size_t Fetch(int APort)
{
    return FetchReply(APort, "/?action=library&filename=Big");
}

// Only counts the tracks, so the reference time holds the paged selection and next to nothing
// else.
struct TCount : TLibrarySelectCallback
{
    size_t N = 0;
    void DoTrack(const TPlaylistEntry&) override { ++N; }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    SetPlayerIni(new TPlayerIni);
    TdmSQLite* db = CreateDmSQLite();
    db->Connect(dir.filePath("tracks.db"));
    int32_t lib = -1;
    if (!db->PingResult() || !db->LibraryCreate(QStringLiteral("Big"), lib)) {
        std::fprintf(stderr, "no database\n");
        return 1;
    }
    Fill(*db, n, lib);

    // Reference: the export's own query, page by page, with an empty callback.
    TCount count;
    QElapsedTimer t;
    t.start();
    // The same two variables go into each call, and the loop ends only when LibrarySelectPage
    // clears more. A failed page ends the run.
    int64_t after = 0;
    for (bool more = true; more;)
        if (!db->LibrarySelectPage(lib, after, 2000, &count, more))
            return 1;
    const double refMs = t.nsecsElapsed() / 1e6;

    const int port = TestUtil::FreePort();
    PlayerIni()->RemotePort = port;
    StartRemoteControl();
    if (RemoteControlPort() != port) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }

    // The export alone, on a quiet main thread.
    double quietMs = 0;
    {
        // The fetch blocks until the server closes the connection, so it has its own thread while
        // this one keeps the event loop turning. quietMs needs no lock: it is written before the
        // flag is set and read after the join.
        std::atomic<bool> quietDone{false};
        std::thread c([&] {
            QElapsedTimer r;
            r.start();
            Fetch(port);
            quietMs = r.nsecsElapsed() / 1e6;
            quietDone = true;
        });
        while (!quietDone)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        c.join();
    }

    // Taken after the quiet export, so memory which that one left resident belongs to the baseline
    // and not to the growth. It has to be read before the export under test starts.
    const long rssBefore = StatusKb("VmRSS:");
    ResetPeak();
    std::atomic<bool> done{false};
    size_t bytes = 0;
    double exportMs = 0, waitMs = 0;
    int searches = 0;
    TLibraryBuildQueryParams p;
    p.LibraryId = lib;
    p.Artist = QStringLiteral("Band 42");
    // Built once, outside the timed part, so a measured wait covers LibrarySelect alone.
    const QString sql = db->LibraryBuildQuery(p) + QStringLiteral(" LIMIT 100");
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // A library search on the main thread, as the search pane runs one.
        QElapsedTimer s;
        s.start();
        QList<TLibraryTrack> list;
        db->LibrarySelect(sql, list, p);
        waitMs = std::max(waitMs, s.nsecsElapsed() / 1e6);
        ++searches;
        // Checked after the search, so at least one search is counted even when the export ends
        // before the first tick. The last search may therefore run after the export has finished.
        if (done)
            app.quit();
    });
    std::thread client([&] {
        QElapsedTimer r;
        r.start();
        bytes = Fetch(port);
        exportMs = r.nsecsElapsed() / 1e6;
        done = true;
    });
    tick.start();
    app.exec();
    client.join();
    // The peak is that of the whole process, so it includes what the searches on the main thread
    // used as well as the export.
    const long peak = StatusKb("VmHWM:");
    StopRemoteControl();

    std::printf("tracks: %d, reply: %zu bytes\n", n, bytes);
    std::printf("export over HTTP: %.1f ms; reference: the same paged selection with an empty callback: %.1f ms; "
                "ratio %.2f\n",
                quietMs, refMs, quietMs / refMs);
    std::printf("export while the main thread searches the library every 5 ms: %.1f ms\n", exportMs);
    std::printf("peak memory growth during the export: %.1f MiB\n", (peak - rssBefore) / 1024.0);
    // A missed goal is only printed; the exit code stays 0.
    std::printf("longest main-thread library search during the export: %.1f ms (%d searches); stall goal < 50 ms: %s\n",
                waitMs, searches, waitMs < 50 ? "met" : "missed");
    FreeDmSQLite();
    return 0;
}
