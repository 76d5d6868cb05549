// Listener statistics queries on a year of samples: EncoderStats.db filled with a row every
// five minutes for four outputs (about 420 000 rows), then the 24-hour, 30-day and 365-day
// queries of the statistics pane through CreateStatsSQL/GetStats, against the same statements
// run straight on the sqlite3 C API in the same run. Median wall time of each; the ratio.
// Run on demand: bench_stats_query [runs]
#include "broadcast/sv_stats.h"
#include "foundation/com_settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double TimeMs(const std::function<void()>& AWork)
{
    QElapsedTimer t;
    t.start();
    AWork();
    return double(t.nsecsElapsed()) / 1e6;
}

void Check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// A year of five-minute samples of four outputs, ending at ATo.
int Fill(const QString& APath, TDateTime ATo)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open(APath.toUtf8().constData(), &db), db, "open");
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO stats (eid, listeners, date, hour, minute) VALUES (?, ?, ?, ?, ?)", -1,
                             &st, nullptr),
          db, "prepare");
    const char* ids[] = {"AAAA", "BBBB", "CCCC", "DDDD"};
    int rows = 0;
    uint32_t seed = 7;
    const int64_t steps = 365 * 288;
    for (int64_t k = steps; k > 0; --k) {
        const TDateTime t = IncMinute(ATo, -5 * k);
        for (int o = 0; o < 4; ++o) {
            seed = seed * 1664525u + 1013904223u;
            sqlite3_bind_text(st, 1, ids[o], 4, SQLITE_STATIC);
            sqlite3_bind_int(st, 2, int(10 + o * 5 + (seed >> 24) % 20));
            sqlite3_bind_int(st, 3, int(t));
            sqlite3_bind_int(st, 4, HourOf(t));
            sqlite3_bind_int(st, 5, MinuteOf(t));
            Check(sqlite3_step(st), db, "insert");
            sqlite3_reset(st);
            ++rows;
        }
    }
    sqlite3_finalize(st);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
    return rows;
}

// The same statement and values straight on the C API; the rows read as GetStats reads them.
int DirectQuery(sqlite3* db, const TStatsSQL& q)
{
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, q.SQL.toUtf8().constData(), -1, &st, nullptr), db, "prepare");
    for (auto it = q.Params.begin(); it != q.Params.end(); ++it) {
        const int i = sqlite3_bind_parameter_index(st, (":" + it.key()).toUtf8().constData());
        if (i > 0)
            sqlite3_bind_int64(st, i, it.value().toLongLong());
    }
    int rows = 0;
    int64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        sum += sqlite3_column_int64(st, 0) + sqlite3_column_int(st, 1) + int64_t(sqlite3_column_double(st, 2));
        ++rows;
    }
    sqlite3_finalize(st);
    return sum >= 0 ? rows : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QTemporaryDir dir;
    SetDataFolder(dir.path());
    Tdm_stats stats;
    stats.OnError = [](Tdm_stats*, const QString& e) { std::fprintf(stderr, "database error: %s\n", qPrintable(e)); };
    stats.Start();
    const TDateTime now = EncodeDateTime(2024, 6, 30, 18, 2, 0, 0);
    QElapsedTimer fill;
    fill.start();
    const int rows = Fill(dir.filePath("EncoderStats.db"), now);
    std::printf("filled %d rows in %lld ms\n", rows, static_cast<long long>(fill.elapsed()));

    sqlite3* db = nullptr;
    Check(sqlite3_open(dir.filePath("EncoderStats.db").toUtf8().constData(), &db), db, "open");
    // The settings our layer's connection runs with, so that only the layer differs.
    Check(sqlite3_exec(db, "PRAGMA cache_size=-32768; PRAGMA temp_store=MEMORY; PRAGMA mmap_size=268435456", nullptr,
                       nullptr, nullptr),
          db, "pragmas");
    const struct
    {
        const char* Name;
        int Hours;
        TStatsResolution Resolution;
    } periods[] = {{"24 hours", 24, srHour}, {"30 days", 720, srDay}, {"365 days", 8760, srDay}};
    std::printf("%-10s %8s %12s %12s %7s\n", "period", "rows", "GetStats ms", "sqlite3 ms", "ratio");
    for (const auto& p : periods) {
        const TStatsSQL q = Tdm_stats::CreateStatsSQL(now - p.Hours / 24.0, now, p.Resolution, QString());
        std::vector<double> ours, bare;
        int n = 0, m = 0;
        // Warm both paths once, then alternate them.
        stats.GetStats(q);
        DirectQuery(db, q);
        for (int r = 0; r < runs; ++r) {
            ours.push_back(TimeMs([&] { n = int(stats.GetStats(q).size()); }));
            bare.push_back(TimeMs([&] { m = DirectQuery(db, q); }));
        }
        if (n != m)
            std::fprintf(stderr, "row counts differ: %d and %d\n", n, m);
        const double a = Median(ours), b = Median(bare);
        std::printf("%-10s %8d %12.2f %12.2f %6.3fx\n", p.Name, n, a, b, a / b);
    }
    sqlite3_close(db);
    stats.Stop();
    return 0;
}
