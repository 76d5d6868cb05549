// Library search on SQLite with generated tracks: median and 95th percentile of each
// kind of search the search pane runs (its ORDER BY and LIMIT included), over one
// library, all libraries and a folder's temporary table. The file, when named, is
// kept for a look at the plans (EXPLAIN QUERY PLAN); a kept file that already holds
// the two libraries is searched again without a new fill (its indexes are rebuilt
// after the reference run).
// Run on demand: bench_track_search [tracks] [runs] [database file to keep, new | mysql:<port>]
// "mysql:<port>" fills a new database on the MariaDB server of the tests' scripts
// (tests/platform/db/mariadb_server.sh start <dir> prints the port) and drops it at the end.
// That server's 32 MB buffer pool does not hold 100,000 tracks' tables; for figures
// raise it first: mariadb --socket=<dir>/mysqld.sock -uroot -e
// "SET GLOBAL innodb_buffer_pool_size=536870912".
// BENCH_PLANS=1 prints each search's query plan, its ORDER BY and LIMIT included.
// BENCH_ONLY="<search>, <source>[;...]" runs those searches alone (for a profile); the others
// show 0 ms; BENCH_NO_REFERENCE=1 leaves the reference run out. The reference run goes without the indexes, the trigram tables and the
// search table of all libraries.
#include "library/db_sqlite.h"
#include "platform/db/db.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

const char* const Words[] = {"love", "night", "summer", "road", "fire", "river", "heart", "dream", "city", "light",
                             "rain", "gold",  "wild",   "blue", "star", "song",  "dance", "ocean", "time", "über"};
constexpr int WordCount = int(sizeof Words / sizeof Words[0]);
const char* const Genres[] = {"Pop", "Rock", "Jazz", "Dance", "Soul", "Country", "Classical", "Schlager"};
const char* const Labels[] = {"news", "jingle", "top", "oldie", "ballad", "uptempo", "rock'n'roll", "night"};

QString Word(uint32_t& Seed)
{
    Seed = Seed * 1664525u + 1013904223u;
    return QString::fromUtf8(Words[(Seed >> 8) % WordCount]);
}

void Fill(TdmSQLite& Db, int ATracks, int32_t ALibA, int32_t ALibB)
{
    const bool ok = Db.ExecGuarded([&](TDbConnection& c) {
        auto t2 = c.Prepare(QStringLiteral("INSERT INTO tracks2 (track_id, fn, valid, cuein, cueout, intro, bpm, "
                                           "tagslist) VALUES (:id, :fn, 1, :cuein, -1, :intro, :bpm, :tags)"));
        auto ti = c.Prepare(QStringLiteral("INSERT INTO taginfo (track_id, artist, title, album, year, comment, genre, "
                                           "length) VALUES (:id, :artist, :title, :album, :year, '', :genre, :len)"));
        auto la = c.Prepare(QStringLiteral("INSERT INTO library_%1 (track_id, fn) VALUES (:id, :fn)").arg(ALibA));
        auto lb = c.Prepare(QStringLiteral("INSERT INTO library_%1 (track_id, fn) VALUES (:id, :fn)").arg(ALibB));
        uint32_t seed = 12345;
        for (int i = 1; i <= ATracks; ++i) {
            const QString artist = QStringLiteral("%1 %2 %3").arg(Word(seed), Word(seed)).arg(i % 3000);
            const QString title = QStringLiteral("%1 %2 %3").arg(Word(seed), Word(seed), Word(seed));
            const QString fn = QStringLiteral("/srv/music/%1/%2 - %3 #%4.mp3").arg(i % 400).arg(artist, title).arg(i);
            const TDbParams p{
                {"id", i},
                {"fn", fn},
                {"cuein", i % 5 ? -1 : 500},
                {"intro", (i % 30) * 1000},
                {"bpm", QString::number(80 + i % 80)},
                {"tags", QString::fromUtf8(Labels[i % 8]) + u'\t' + QString::fromUtf8(Labels[(i / 8) % 8])},
                {"artist", artist},
                {"title", title},
                {"album", QStringLiteral("Album %1").arg(i % 5000)},
                {"year", QString::number(1960 + i % 60)},
                {"genre", QString::fromUtf8(Genres[i % 8])},
                {"len", 120000 + (i * 7919) % 240000}};
            for (auto* st : {t2.get(), ti.get(), (i % 2 ? la : lb).get()}) {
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

struct Sample
{
    const char* Name;
    std::function<void(TLibraryBuildQueryParams&)> Set;
    const char* OrderBy = "title";
    const char* Direction = "ASC";
};

bool SameTracks(const QList<TLibraryTrack>& A, const QList<TLibraryTrack>& B)
{
    return std::equal(A.begin(), A.end(), B.begin(), B.end(),
                      [](const TLibraryTrack& x, const TLibraryTrack& y) { return x.TrackId == y.TrackId && x.FN == y.FN; });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int tracks = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(5, std::atoi(argv[2])) : 40;

    QTemporaryDir dir;
    TdmSQLite db;
    db.OnError = [](QObject*, const QString& e) { std::fprintf(stderr, "database error: %s\n", qPrintable(e)); };
    const QString target = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const QString myName = QStringLiteral("bench_search_%1").arg(QCoreApplication::applicationPid());
    if (target.startsWith(QStringLiteral("mysql:")))
        db.Connect(QStringLiteral("127.0.0.1:") + target.mid(6), QStringLiteral("selvantro"),
                   QStringLiteral("selvantro-test"), myName);
    else
        db.Connect(target.isEmpty() ? dir.filePath(QStringLiteral("tracks.db")) : target);
    const bool my = db.IsMySql();
    const QString collate = my ? QString() : QStringLiteral("COLLATE MyNoCase");
    int32_t libA = db.LibraryGetIdByName(QStringLiteral("A")), libB = db.LibraryGetIdByName(QStringLiteral("B"));
    QElapsedTimer t;
    t.start();
    if (libA >= 0 && libB >= 0) {
        std::printf("the kept file's tracks, searched again\n");
    } else {
        if (!db.LibraryCreate(QStringLiteral("A"), libA) || !db.LibraryCreate(QStringLiteral("B"), libB))
            return 1;
        Fill(db, tracks, libA, libB);
        std::printf("%d tracks in two libraries, filled in %.0f ms\n", tracks, double(t.elapsed()));
    }

    // A folder of 500 tracks, as the search pane lists it.
    const QString temp = QStringLiteral("temp_BENCHBENCHBENCHBENCH");
    QList<TLibraryTrack> folder;
    for (int i = 400; i <= tracks; i += 400)
        folder.append({i, QStringLiteral("/srv/music/0/%1.mp3").arg(i)});
    db.LibraryCreateTempTable(temp);
    db.LibraryTempTableInsert(temp, folder);

    const Sample samples[] = {
        {"title", [](auto& p) { p.Title = "night"; }},
        {"artist", [](auto& p) { p.Artist = "love fire"; }},
        {"artist/title", [](auto& p) { p.ArtistTitle = "über"; }},
        {"album", [](auto& p) { p.Album = "album 12"; }},
        {"year", [](auto& p) { p.Year = "1977"; }},
        {"genre", [](auto& p) { p.Genre = "rock"; }},
        {"comment", [](auto& p) { p.Comment = "x"; }},
        {"duration", [](auto& p) { p.Duration = "3:25"; }},
        {"filename", [](auto& p) { p.Filename = "/12/river"; }},
        {"intro", [](auto& p) { p.Intro = "0:12"; }},
        {"bpm", [](auto& p) { p.BPM = "120"; }},
        {"labels + title",
         [](auto& p) {
             p.TagsString = "news\tjingle";
             p.Title = "star";
         }},
        {"no filter (all sorted)", [](auto&) {}},
        // Header clicks of the search pane on other columns.
        {"no filter by duration", [](auto&) {}, "len2"},
        {"no filter by file name", [](auto&) {}, "`T`.`fn`"},
        {"no filter by play count", [](auto&) {}, "playcount", "DESC"},
    };
    const struct
    {
        const char* Name;
        int32_t Id;
    } sources[] = {{"library", libA}, {"all", -2}, {"folder", -1}};

    // Every search, twice: with the search's indexes and text tables, then without
    // them (the reference).
    struct TFigure
    {
        int Rows = 0;
        double Median = 0, P95 = 0;
        QList<TLibraryTrack> Tracks; // of the last run
    };
    const auto runAll = [&](std::vector<TFigure>& AOut) {
        for (const auto& src : sources)
            for (const Sample& s : samples) {
                std::vector<double> ms{0};
                TFigure f;
                const QString only = qEnvironmentVariable("BENCH_ONLY");
                const bool skip = !only.isEmpty() && !only.split(u';').contains(QStringLiteral("%1, %2").arg(
                                                         QLatin1String(s.Name), QLatin1String(src.Name)));
                for (int r = 0; r < runs && !skip; ++r) {
                    TLibraryBuildQueryParams p;
                    p.TempTableName = temp;
                    p.Init();
                    p.LibraryId = src.Id;
                    s.Set(p);
                    QList<TLibraryTrack> list;
                    t.restart();
                    const QString sql = db.LibraryBuildQuery(p) +
                                        QStringLiteral(" ORDER BY %1 %2 %3 LIMIT 1000")
                                            .arg(QLatin1String(s.OrderBy), collate, QLatin1String(s.Direction));
                    if (!db.LibrarySelect(sql, list, p)) {
                        std::fprintf(stderr, "the search \"%s\" failed\n", s.Name);
                        std::exit(1);
                    }
                    ms.push_back(double(t.nsecsElapsed()) / 1e6);
                    if (r == 0)
                        ms.erase(ms.begin());
                    f.Rows = int(list.size());
                    f.Tracks = list;
                }
                std::sort(ms.begin(), ms.end());
                f.Median = ms[ms.size() / 2];
                f.P95 = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))];
                AOut.push_back(f);
            }
    };
    if (qEnvironmentVariableIsSet("BENCH_PLANS")) // the query plan of each search, with the indexes
        for (const auto& src : sources)
            for (const Sample& s : samples) {
                TLibraryBuildQueryParams p;
                p.TempTableName = temp;
                p.Init();
                p.LibraryId = src.Id;
                s.Set(p);
                const QString sql = db.LibraryBuildQuery(p) +
                                    QStringLiteral(" ORDER BY %1 %2 %3 LIMIT 1000")
                                        .arg(QLatin1String(s.OrderBy), collate, QLatin1String(s.Direction));
                std::printf("-- %s, %s\n", s.Name, src.Name);
                db.ExecGuarded([&](TDbConnection& c) {
                    auto st =
                        c.Prepare((my ? QStringLiteral("EXPLAIN ") : QStringLiteral("EXPLAIN QUERY PLAN ")) + sql);
                    const TDbResult r = st->Open();
                    for (int i = 0; i < r.RowCount(); ++i) {
                        QStringList cells;
                        for (const QVariant& v : r.Rows.value(i))
                            cells.append(DbAsString(v));
                        std::printf("   %s\n", qPrintable(my ? cells.join(u' ') : cells.last()));
                    }
                });
            }
    std::vector<TFigure> indexed, bare;
    runAll(indexed);
    db.ExecGuarded([&](TDbConnection& c) {
        for (const TdmSQLite::TSearchIndex& index : TdmSQLite::SearchIndexes())
            c.ExecSQL(QStringLiteral("DROP INDEX %1%2")
                          .arg(QLatin1String(index.Name),
                               my ? QStringLiteral(" ON ") + QLatin1String(index.Table) : QString()));
    });
    db.SetTextSearchIndex(false);
    db.SetSearchTable(false);
    if (!qEnvironmentVariableIsSet("BENCH_NO_REFERENCE"))
        runAll(bare);
    else
        bare.resize(indexed.size());
    if (!my && !target.isEmpty()) // the kept file as it was
        db.ExecGuarded([&](TDbConnection& c) {
            for (const TdmSQLite::TSearchIndex& index : TdmSQLite::SearchIndexes())
                c.ExecSQL(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                              .arg(QLatin1String(index.Name), QLatin1String(index.Table), QLatin1String(index.Column)));
        });

    std::printf("%-24s %-8s %8s %10s %10s %16s %8s\n", "search", "source", "rows", "median ms", "p95 ms",
                "no-index p95 ms", "ratio");
    double worst = 0, worstBare = 0;
    size_t k = 0;
    for (const auto& src : sources)
        for (const Sample& s : samples) {
            const TFigure& f = indexed[k];
            const TFigure& b = bare[k++];
            if (f.Rows != b.Rows)
                std::fprintf(stderr, "%s %s: %d rows with the indexes, %d without\n", s.Name, src.Name, f.Rows, b.Rows);
            else if (!SameTracks(f.Tracks, b.Tracks)) // the same rows, but rows that sort alike may come in another order
                std::fprintf(stderr, "%s %s: another order with the indexes\n", s.Name, src.Name);
            worst = std::max(worst, f.P95);
            worstBare = std::max(worstBare, b.P95);
            std::printf("%-24s %-8s %8d %10.1f %10.1f %16.1f %8.2f\n", s.Name, src.Name, f.Rows, f.Median, f.P95, b.P95,
                        f.P95 / b.P95);
        }
    std::printf("worst 95th percentile: %.1f ms, without the indexes %.1f ms (goal: under 50 ms at 100k, 150 ms "
                "at 1M)\n",
                worst, worstBare);
    if (my)
        db.ExecGuarded([&](TDbConnection& c) { c.ExecSQL(QStringLiteral("DROP DATABASE ") + myName); });
    return 0;
}
