// Library search on SQLite with generated tracks (words of a 40,000-word vocabulary, drawn
// by Zipf's law): the first run (the first search after the fill, or after the start on a
// kept file or database), median and 95th percentile of each
// kind of search the search pane runs (its ORDER BY and LIMIT included), over one
// library, all libraries and a folder's temporary table. The file, when named, is
// kept for a look at the plans (EXPLAIN QUERY PLAN); a kept file that already holds
// the two libraries is searched again without a new fill (its indexes are rebuilt
// after the reference run).
// Run on demand: bench_track_search [tracks] [runs] [database file to keep, new | mysql:<port>[/<database>]]
// "mysql:<port>" fills a new database on the MariaDB server of the tests' scripts
// (tests/platform/db/mariadb_server.sh start <dir> prints the port) and drops it at the end;
// "mysql:<port>/<database>" keeps that database, and searches it again without a new fill
// when it already holds the two libraries. On MariaDB the rows go in many to a statement
// and the search table is filled at once after them (BENCH_TRIGGER_FILL=1: row by row,
// through its triggers, as the program writes); the table and its label table are then
// checked against the joins.
// The test server's 32 MB buffer pool does not hold 100,000 tracks' tables; for figures
// start it with a larger one: MARIADB_BUFFER_POOL=3G MARIADB_LOG_FILE_SIZE=1G mariadb_server.sh start <dir>.
// BENCH_PLANS=1 prints each search's query plan, its ORDER BY and LIMIT included (BENCH_PLANS=analyze:
// on MariaDB, ANALYZE FORMAT=JSON, the search run with each step's rows and time).
// BENCH_CPU=1 measures the CPU time of the benchmark's thread instead of the time passed (on a
// machine that other work loads; reads of pages the kernel holds count, waits for the disk do not).
// BENCH_ONLY="<search>, <source>[;...]" runs those searches alone (for a profile); the others
// show 0 ms; BENCH_NO_REFERENCE=1 leaves the reference run out, BENCH_REFERENCE_RUNS=<n> gives
// it its own run count (at 1,000,000 tracks a search without the indexes may take seconds; on
// MariaDB the server stops one at 4.5 s, before the program's connection gives up on it at 5 s,
// and the table shows it as over 4500 ms).
// The reference run goes without the indexes, the trigram tables and the search table of all
// libraries; a kept file or database gets its indexes back after it.
#include "library/db_mysql_labels.h"
#include "library/db_mysql_searchrows.h"
#include "library/db_mysql_trigrams.h"
#include "library/db_search_plan.h"
#include "library/db_sqlite.h"
#include "platform/db/db.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace {

// The searched words, placed among a generated vocabulary at ranks from 5 to 2,000.
const char* const Words[] = {"love", "night", "summer", "road", "fire", "river", "heart", "dream", "city", "light",
                             "rain", "gold",  "wild",   "blue", "star", "song",  "dance", "ocean", "time", "über"};
constexpr int WordCount = int(sizeof Words / sizeof Words[0]);
const char* const Genres[] = {"Pop", "Rock", "Jazz", "Dance", "Soul", "Country", "Classical", "Schlager"};
const char* const Labels[] = {"news", "jingle", "top", "oldie", "ballad", "uptempo", "rock'n'roll", "night"};

// A vocabulary as song titles and names have it: 40,000 words drawn by Zipf's law (a word's share
// falls as 1 / its rank), so a search for a word of middling rank matches a few hundred tracks and a
// LIMIT does not end the search early.
struct TVocabulary
{
    static constexpr int Size = 40000;
    std::vector<QString> Text;
    std::vector<double> Cumulative; // of the shares, by rank

    TVocabulary()
    {
        static const char* const syllables[] = {"ba", "ke", "lo", "mi", "nu", "ra", "se", "ti", "vo", "za",
                                                "dar", "fen", "gil", "hor", "jas", "kin", "mor", "nel", "pra", "sul",
                                                "tor", "vin", "wes", "yan", "bre", "cla", "dro", "fli", "gra", "ple"};
        constexpr int n = int(sizeof syllables / sizeof syllables[0]);
        double sum = 0;
        for (int rank = 0; rank < Size; ++rank) {
            QString w;
            for (int k = rank, first = 1; first || k > 0; k /= n, first = 0) // distinct for each rank
                w += QLatin1String(syllables[k % n]);
            Text.push_back(w);
            sum += 1.0 / (rank + 1);
            Cumulative.push_back(sum);
        }
        for (int i = 0; i < WordCount; ++i)
            Text[size_t(5 * (i + 1) * (i + 1))] = QString::fromUtf8(Words[i]);
        for (double& c : Cumulative)
            c /= sum;
    }
};

QString Word(uint32_t& Seed)
{
    static const TVocabulary vocabulary;
    Seed = Seed * 1664525u + 1013904223u;
    const double u = double(Seed >> 8) / double(1u << 24);
    const auto it = std::lower_bound(vocabulary.Cumulative.begin(), vocabulary.Cumulative.end(), u);
    return vocabulary.Text[size_t(std::min<long>(it - vocabulary.Cumulative.begin(), TVocabulary::Size - 1))];
}

// Track I's row of tracks2, taginfo and its library (odd tracks in A, even in B);
// ASeed runs on from track to track.
TDbParams TrackRow(int I, uint32_t& ASeed)
{
    const QString artist = QStringLiteral("%1 %2 %3").arg(Word(ASeed), Word(ASeed)).arg(I % 3000);
    const QString title = QStringLiteral("%1 %2 %3").arg(Word(ASeed), Word(ASeed), Word(ASeed));
    const QString fn = QStringLiteral("/srv/music/%1/%2 - %3 #%4.mp3").arg(I % 400).arg(artist, title).arg(I);
    return TDbParams{{"id", I},
                     {"fn", fn},
                     {"cuein", I % 5 ? -1 : 500},
                     {"intro", (I % 30) * 1000},
                     {"bpm", QString::number(80 + I % 80)},
                     {"tags", QString::fromUtf8(Labels[I % 8]) + u'\t' + QString::fromUtf8(Labels[(I / 8) % 8])},
                     {"artist", artist},
                     {"title", title},
                     {"album", QStringLiteral("Album %1").arg(I % 5000)},
                     {"year", QString::number(1960 + I % 60)},
                     {"genre", QString::fromUtf8(Genres[I % 8])},
                     {"len", 120000 + (I * 7919) % 240000}};
}

const char* const TrackInsert = "INSERT INTO tracks2 (track_id, fn, valid, cuein, cueout, intro, bpm, tagslist) VALUES ";
const char* const TrackValues = "(:id, :fn, 1, :cuein, -1, :intro, :bpm, :tags)";
const char* const TagInsert = "INSERT INTO taginfo (track_id, artist, title, album, year, comment, genre, length) VALUES ";
const char* const TagValues = "(:id, :artist, :title, :album, :year, '', :genre, :len)";
const char* const LibraryValues = "(:id, :fn)";

void Fill(TdmSQLite& Db, int ATracks, int32_t ALibA, int32_t ALibB)
{
    const bool ok = Db.ExecGuarded([&](TDbConnection& c) {
        auto t2 = c.Prepare(QLatin1String(TrackInsert) + QLatin1String(TrackValues));
        auto ti = c.Prepare(QLatin1String(TagInsert) + QLatin1String(TagValues));
        auto la = c.Prepare(QStringLiteral("INSERT INTO library_%1 (track_id, fn) VALUES (:id, :fn)").arg(ALibA));
        auto lb = c.Prepare(QStringLiteral("INSERT INTO library_%1 (track_id, fn) VALUES (:id, :fn)").arg(ALibB));
        uint32_t seed = 12345;
        for (int i = 1; i <= ATracks; ++i) {
            const TDbParams p = TrackRow(i, seed);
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

// AValues with each ":name" replaced by the value of that name in ARow, written out
// for MariaDB (its default mode: backslashes escape in quoted texts). Binding thousands
// of parameters by name costs more than the insert; the values are the benchmark's own.
QString RowLiteral(const char* AValues, const TDbParams& ARow)
{
    static const QRegularExpression name(QStringLiteral(":([a-z]+)"));
    QString out;
    qsizetype at = 0;
    const QString values = QString::fromLatin1(AValues);
    for (auto it = name.globalMatch(values); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += values.mid(at, m.capturedStart() - at);
        const QVariant v = ARow.value(m.captured(1));
        if (v.typeId() == QMetaType::QString)
            out += u'\'' +
                   v.toString().replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("''")) + u'\'';
        else
            out += QString::number(v.toLongLong());
        at = m.capturedEnd();
    }
    return out + values.mid(at);
}

// MariaDB: the same rows as Fill, written many to a statement with the search table's
// triggers off; the search table is then filled at once, as the schema upgrade fills
// it, and gets its triggers back. The upgrade fills it library by library, the
// triggers in the order the library rows come (here A and B by turns): it reads the
// pairs of both libraries from one table in that order, so that each row gets the id
// the triggers would have given it.
// Runs on a connection of its own (AConn): the statements that fill the search table
// and check it take longer than the read time-out of the program's connection.
void FillMySql(TDbConnection& AConn, int ATracks, int32_t ALibA, int32_t ALibB)
{
    constexpr int BatchRows = 1000, TransactionRows = 50000;
    const QString libA = QStringLiteral("library_%1").arg(ALibA), libB = QStringLiteral("library_%1").arg(ALibB);
    const auto guarded = [&](const std::function<void(TDbConnection&)>& ABody) {
        try {
            AConn.StartTransaction();
            ABody(AConn);
            AConn.Commit();
        } catch (const EDatabaseError& e) {
            std::fprintf(stderr, "filling the database failed: %s\n", qPrintable(e.Message()));
            std::exit(1);
        }
    };
    guarded([&](TDbConnection& c) {
        for (const QString& table : {QStringLiteral("tracks2"), QStringLiteral("taginfo"), libA, libB})
            for (const char* event : {"insert", "update", "delete"})
                c.ExecSQL(QStringLiteral("DROP TRIGGER IF EXISTS %1_%2_%3")
                              .arg(MySqlSearchRows::Table, table, QLatin1String(event)));
    });
    QElapsedTimer phase;
    phase.start();
    uint32_t seed = 12345;
    for (int from = 1; from <= ATracks; from += TransactionRows)
        guarded([&](TDbConnection& c) {
            const int to = std::min(ATracks, from + TransactionRows - 1);
            for (int first = from; first <= to; first += BatchRows) {
                const int rows = std::min(BatchRows, to - first + 1);
                std::vector<TDbParams> batch;
                for (int i = first; i < first + rows; ++i)
                    batch.push_back(TrackRow(i, seed));
                // Rows of the given parity of track id (-1: all).
                const auto insert = [&](const QString& AHead, const char* AValues, int AParity) {
                    QStringList values;
                    for (int k = 0; k < rows; ++k)
                        if (AParity < 0 || (first + k) % 2 == AParity)
                            values.append(RowLiteral(AValues, batch[k]));
                    if (!values.isEmpty())
                        c.ExecSQL(AHead + values.join(QStringLiteral(", ")));
                };
                insert(QLatin1String(TrackInsert), TrackValues, -1);
                insert(QLatin1String(TagInsert), TagValues, -1);
                insert(QStringLiteral("INSERT INTO %1 (track_id, fn) VALUES ").arg(libA), LibraryValues, 1);
                insert(QStringLiteral("INSERT INTO %1 (track_id, fn) VALUES ").arg(libB), LibraryValues, 0);
            }
        });
    std::printf("rows written in %.0f ms\n", double(phase.elapsed()));
    phase.restart();
    guarded([&](TDbConnection& c) {
        const QString pairs = QStringLiteral("bench_library_pairs");
        c.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS ") + pairs);
        c.ExecSQL(QStringLiteral("CREATE TABLE %1 (id INT AUTO_INCREMENT PRIMARY KEY, track_id INT, fn TEXT)")
                      .arg(pairs));
        c.ExecSQL(QStringLiteral("INSERT INTO %1 (track_id, fn) SELECT track_id, fn FROM (SELECT track_id, fn FROM "
                                 "%2 UNION ALL SELECT track_id, fn FROM %3) L ORDER BY track_id")
                      .arg(pairs, libA, libB));
        MySqlSearchRows::Create(c, {pairs});
        c.ExecSQL(QStringLiteral("DROP TABLE ") + pairs); // and its triggers
        // A bulk insert reserves ids ahead; the next row takes the next id, as after the triggers.
        const qint64 next = DbAsInt64(
            c.OpenSQL(QStringLiteral("SELECT coalesce(max(id), 0) + 1 FROM %1").arg(MySqlSearchRows::Table)).Value(0, 0));
        c.ExecSQL(QStringLiteral("ALTER TABLE %1 AUTO_INCREMENT = %2").arg(MySqlSearchRows::Table).arg(next));
        MySqlSearchRows::CreateMembers(c, {libA, libB}); // and the libraries' triggers
        MySqlTrigrams::Create(c); // the new search table's trigrams and their triggers
        MySqlLabels::Create(c);   // and its labels
    });
    std::printf("search table filled in %.0f ms\n", double(phase.elapsed()));
}

// The search table against the rows the triggers write for the benchmark's tracks
// (short texts, bpm a whole number): row count and a checksum of every column. The
// triggers number the rows in the order of the library rows, the track ids here.
void CheckMySqlSearchTable(TDbConnection& AConn, int32_t ALibA, int32_t ALibB)
{
    const char* const columns = "track_id, fn, n, tfn, bpm, bpm_long, bpm_num, intro, outro, playcount, lastplayed, "
                                "lastplayed_long, cuein, cueout, tagslist, title, title_long, artist, artist_long, "
                                "album, album_long, year, year_long, comment, comment_long, genre, genre_long, length, "
                                "len2, longs";
    QStringList sums;
    for (const QString& column : QString::fromLatin1(columns).split(QStringLiteral(", ")))
        sums.append(QStringLiteral("IFNULL(%1, '-null-')").arg(column));
    const QString sum =
        QStringLiteral("count(*), CAST(sum(CRC32(CONCAT_WS('|', id, %1))) AS CHAR)").arg(sums.join(u','));
    const TDbResult got = AConn.OpenSQL(QStringLiteral("SELECT %1 FROM %2").arg(sum, MySqlSearchRows::Table));
    const TDbResult want = AConn.OpenSQL(
        QStringLiteral(
            "SELECT %1 FROM (SELECT ROW_NUMBER() OVER (ORDER BY L.track_id) id, L.track_id, L.fn, 1 n, T.fn tfn, "
            "T.bpm, NULL bpm_long, CAST(T.bpm AS DOUBLE) bpm_num, T.intro, T.outro, T.playcount, T.lastplayed, "
            "NULL lastplayed_long, T.cuein, T.cueout, T.tagslist, I.title, NULL title_long, I.artist, NULL "
            "artist_long, I.album, NULL album_long, I.year, NULL year_long, I.comment, NULL comment_long, "
            "I.genre, NULL genre_long, I.length, CASE T.cueout WHEN -1 THEN CASE T.cuein WHEN -1 THEN I.length "
            "ELSE I.length - T.cuein END ELSE CASE T.cuein WHEN -1 THEN T.cueout ELSE T.cueout - T.cuein END END "
            "len2, 0 longs FROM (SELECT track_id, fn FROM library_%2 UNION ALL SELECT track_id, fn FROM "
            "library_%3) L LEFT JOIN tracks2 T ON T.track_id = L.track_id LEFT JOIN taginfo I ON I.track_id = "
            "L.track_id) W")
            .arg(sum)
            .arg(ALibA)
            .arg(ALibB));
    // The membership table: a row per library row, on the search row of its pair.
    const QString members = QStringLiteral("count(*), CAST(sum(CRC32(CONCAT_WS('|', lib, row_id))) AS CHAR)");
    const TDbResult gotMembers =
        AConn.OpenSQL(QStringLiteral("SELECT %1 FROM %2").arg(members, MySqlSearchRows::Members));
    const TDbResult wantMembers = AConn.OpenSQL(
        QStringLiteral("SELECT %1 FROM (SELECT %2 lib, S.id row_id FROM library_%2 L JOIN %4 S ON S.track_id = "
                       "L.track_id UNION ALL SELECT %3, S.id FROM library_%3 L JOIN %4 S ON S.track_id = L.track_id) W")
            .arg(members)
            .arg(ALibA)
            .arg(ALibB)
            .arg(MySqlSearchRows::Table));
    const bool sameMembers = gotMembers.Rows == wantMembers.Rows;
    std::printf("membership table %s: %s rows%s\n", sameMembers ? "checked" : "DIFFERS",
                qPrintable(DbAsString(gotMembers.Value(0, 0))),
                sameMembers ? ""
                            : qPrintable(QStringLiteral(" (the joins: %1)").arg(DbAsString(wantMembers.Value(0, 0)))));
    if (!sameMembers)
        std::exit(1);
    const bool same = got.Rows == want.Rows;
    std::printf("search table %s: %s rows, checksum %s%s\n", same ? "checked" : "DIFFERS",
                qPrintable(DbAsString(got.Value(0, 0))), qPrintable(DbAsString(got.Value(0, 1))),
                same ? "" : qPrintable(QStringLiteral(" (the joins: %1 rows, checksum %2)")
                                           .arg(DbAsString(want.Value(0, 0)), DbAsString(want.Value(0, 1)))));
    if (!same)
        std::exit(1);
    // The label table against the pairs of labels of the joins' lists (two to a list
    // here, each with itself too), each once per row.
    const QString labelSum = QStringLiteral("count(*), CAST(sum(CRC32(CONCAT_WS('|', lbl1, lbl2, row_id))) AS CHAR)");
    const TDbResult gotLabels = AConn.OpenSQL(QStringLiteral("SELECT %1 FROM %2").arg(labelSum, MySqlLabels::Table));
    const TDbResult wantLabels = AConn.OpenSQL(
        QStringLiteral("WITH P AS (SELECT DISTINCT SUBSTRING_INDEX(SUBSTRING_INDEX(W.tagslist, CHAR(9), N.k), CHAR(9), "
                       "-1) lbl, W.id row_id FROM (SELECT ROW_NUMBER() OVER (ORDER BY L.track_id) id, T.tagslist FROM "
                       "(SELECT track_id FROM library_%2 UNION ALL SELECT track_id FROM library_%3) L LEFT JOIN "
                       "tracks2 T ON T.track_id = L.track_id) W JOIN (SELECT 1 k UNION ALL SELECT 2) N WHERE "
                       "W.tagslist IS NOT NULL) SELECT %1 FROM (SELECT A.lbl lbl1, B.lbl lbl2, A.row_id FROM P A JOIN "
                       "P B ON B.row_id = A.row_id AND A.lbl <= B.lbl) X")
            .arg(labelSum)
            .arg(ALibA)
            .arg(ALibB));
    const bool sameLabels = gotLabels.Rows == wantLabels.Rows;
    std::printf("label table %s: %s rows, checksum %s%s\n", sameLabels ? "checked" : "DIFFERS",
                qPrintable(DbAsString(gotLabels.Value(0, 0))), qPrintable(DbAsString(gotLabels.Value(0, 1))),
                sameLabels
                    ? ""
                    : qPrintable(QStringLiteral(" (the joins: %1 rows, checksum %2)")
                                     .arg(DbAsString(wantLabels.Value(0, 0)), DbAsString(wantLabels.Value(0, 1)))));
    if (!sameLabels)
        std::exit(1);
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
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // the fill's steps as they end, in a log too
    const int tracks = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(5, std::atoi(argv[2])) : 40;

    QTemporaryDir dir;
    TdmSQLite db;
    db.OnError = [](QObject*, const QString& e) { std::fprintf(stderr, "database error: %s\n", qPrintable(e)); };
    const QString target = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    // "mysql:<port>" or "mysql:<port>/<database to keep>"
    const QStringList myTarget = target.mid(6).split(u'/');
    const bool keepMy = myTarget.size() > 1 && !myTarget[1].isEmpty();
    const QString myName =
        keepMy ? myTarget[1] : QStringLiteral("bench_search_%1").arg(QCoreApplication::applicationPid());
    if (target.startsWith(QStringLiteral("mysql:")))
        db.Connect(QStringLiteral("127.0.0.1:") + myTarget[0], QStringLiteral("selvantro"),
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
        std::unique_ptr<TDbConnection> conn;
        if (my) {
            TDbConnectParams params;
            params.Driver = TDbDriver::MySql;
            params.Host = QStringLiteral("127.0.0.1");
            params.Port = myTarget[0].toInt();
            params.User = QStringLiteral("selvantro");
            params.Password = QStringLiteral("selvantro-test");
            params.Database = myName;
            params.ReadTimeout = params.WriteTimeout = 3600;
            conn = TDbConnection::Create(params);
            conn->Open();
        }
        if (my && !qEnvironmentVariableIsSet("BENCH_TRIGGER_FILL"))
            FillMySql(*conn, tracks, libA, libB);
        else
            Fill(db, tracks, libA, libB);
        std::printf("%d tracks in two libraries, filled in %.0f ms\n", tracks, double(t.elapsed()));
        if (my) {
            t.restart();
            CheckMySqlSearchTable(*conn, libA, libB);
            std::printf("(checked in %.0f ms)\n", double(t.elapsed()));
        }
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
        double First = 0; // the first run's (the first search after the fill or the start)
        QList<TLibraryTrack> Tracks; // of the last run
        bool Stopped = false;        // over the reference's time limit
    };
    // A failed search ends the benchmark, unless AMayStop (the reference's time limit).
    const bool cpuTime = qEnvironmentVariableIsSet("BENCH_CPU");
    const QString only = qEnvironmentVariable("BENCH_ONLY");
    const auto threadMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    };
    const auto runAll = [&](std::vector<TFigure>& AOut, int ARuns, bool AMayStop) {
        for (const auto& src : sources)
            for (const Sample& s : samples) {
                std::vector<double> ms{0};
                TFigure f;
                const bool skip = !only.isEmpty() && !only.split(u';').contains(QStringLiteral("%1, %2").arg(
                                                         QLatin1String(s.Name), QLatin1String(src.Name)));
                for (int r = 0; r < ARuns && !skip; ++r) {
                    TLibraryBuildQueryParams p;
                    p.TempTableName = temp;
                    p.Init();
                    p.LibraryId = src.Id;
                    s.Set(p);
                    p.OrderBy = QLatin1String(s.OrderBy);
                    QList<TLibraryTrack> list;
                    t.restart();
                    const double cpuStart = cpuTime ? threadMs() : 0;
                    const QString sql = db.LibraryBuildQuery(p) +
                                        QStringLiteral(" ORDER BY %1 %2 %3 LIMIT 1000")
                                            .arg(QLatin1String(s.OrderBy), collate, QLatin1String(s.Direction));
                    if (!db.LibrarySelect(sql, list, p)) {
                        std::fprintf(stderr, "the search \"%s, %s\" failed\n", s.Name, src.Name);
                        if (!AMayStop)
                            std::exit(1);
                        f.Stopped = true;
                        break;
                    }
                    ms.push_back(cpuTime ? threadMs() - cpuStart : double(t.nsecsElapsed()) / 1e6);
                    if (r == 0)
                        f.First = ms.back();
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
    // The query plan of each search, with the indexes; BENCH_PLANS=analyze: MariaDB's
    // ANALYZE FORMAT=JSON (the search run, with each step's rows and time).
    const bool analyzePlans = qEnvironmentVariable("BENCH_PLANS") == QStringLiteral("analyze");
    if (qEnvironmentVariableIsSet("BENCH_PLANS"))
        for (const auto& src : sources)
            for (const Sample& s : samples) {
                TLibraryBuildQueryParams p;
                p.TempTableName = temp;
                p.Init();
                p.LibraryId = src.Id;
                s.Set(p);
                p.OrderBy = QLatin1String(s.OrderBy);
                const QString sql = db.LibraryBuildQuery(p) +
                                    QStringLiteral(" ORDER BY %1 %2 %3 LIMIT 1000")
                                        .arg(QLatin1String(s.OrderBy), collate, QLatin1String(s.Direction));
                if (!only.isEmpty() && !only.split(u';').contains(QStringLiteral("%1, %2").arg(
                                           QLatin1String(s.Name), QLatin1String(src.Name))))
                    continue;
                std::printf("-- %s, %s\n", s.Name, src.Name);
                db.ExecGuarded([&](TDbConnection& c) {
                    const QString explain = !my              ? QStringLiteral("EXPLAIN QUERY PLAN ")
                                            : analyzePlans ? QStringLiteral("ANALYZE FORMAT=JSON ")
                                                             : QStringLiteral("EXPLAIN ");
                    auto st = c.Prepare(explain + sql);
                    SearchSql::BindSearchParams(*st, p); // the plan of the search's own words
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
    constexpr double ReferenceLimit = 4.5; // s, MariaDB
    runAll(indexed, runs, false);
    const bool reference = !qEnvironmentVariableIsSet("BENCH_NO_REFERENCE");
    if (reference) {
        db.ExecGuarded([&](TDbConnection& c) {
            for (const TdmSQLite::TSearchIndex& index : TdmSQLite::SearchIndexes())
                c.ExecSQL(QStringLiteral("DROP INDEX IF EXISTS %1%2")
                              .arg(QLatin1String(index.Name),
                                   my ? QStringLiteral(" ON ") + QLatin1String(index.Table) : QString()));
        });
        db.SetTextSearchIndex(false);
        db.SetSearchTable(false);
        const int referenceRuns = qEnvironmentVariableIsSet("BENCH_REFERENCE_RUNS")
                                      ? std::max(1, qEnvironmentVariableIntValue("BENCH_REFERENCE_RUNS"))
                                      : runs;
        // The program's MariaDB connection gives up on a reply after 5 s, and the server
        // would go on with the search: the server stops a search first.
        if (my)
            db.ExecGuarded([&](TDbConnection& c) {
                c.ExecSQL(QStringLiteral("SET SESSION max_statement_time = %1").arg(ReferenceLimit));
            });
        runAll(bare, referenceRuns, my);
        if (my)
            db.ExecGuarded([&](TDbConnection& c) { c.ExecSQL(QStringLiteral("SET SESSION max_statement_time = 0")); });
    } else {
        bare.resize(indexed.size());
    }
    if (reference && (my ? keepMy : !target.isEmpty())) // the kept file or database as it was
        db.ExecGuarded([&](TDbConnection& c) {
            for (const TdmSQLite::TSearchIndex& index : TdmSQLite::SearchIndexes())
                c.ExecSQL(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                              .arg(QLatin1String(index.Name), QLatin1String(index.Table),
                                   QLatin1String(my && index.MySqlColumn ? index.MySqlColumn : index.Column)));
        });

    std::printf("%-24s %-8s %8s %10s %10s %10s %16s %8s\n", "search", "source", "rows", "first ms", "median ms",
                "p95 ms", "no-index p95 ms", "ratio");
    double worst = 0, worstBare = 0, worstFirst = 0;
    int stopped = 0;
    size_t k = 0;
    for (const auto& src : sources)
        for (const Sample& s : samples) {
            const TFigure& f = indexed[k];
            const TFigure& b = bare[k++];
            worstFirst = std::max(worstFirst, f.First);
            if (b.Stopped) {
                ++stopped;
                worst = std::max(worst, f.P95);
                std::printf("%-24s %-8s %8d %10.1f %10.1f %10.1f %16s %8s\n", s.Name, src.Name, f.Rows, f.First,
                            f.Median, f.P95, qPrintable(QStringLiteral("over %1").arg(ReferenceLimit * 1000)), "-");
                continue;
            }
            if (f.Rows != b.Rows)
                std::fprintf(stderr, "%s %s: %d rows with the indexes, %d without\n", s.Name, src.Name, f.Rows, b.Rows);
            else if (!SameTracks(f.Tracks, b.Tracks)) // the same rows, but rows that sort alike may come in another order
                std::fprintf(stderr, "%s %s: another order with the indexes\n", s.Name, src.Name);
            worst = std::max(worst, f.P95);
            worstBare = std::max(worstBare, b.P95);
            std::printf("%-24s %-8s %8d %10.1f %10.1f %10.1f %16.1f %8.2f\n", s.Name, src.Name, f.Rows, f.First,
                        f.Median, f.P95, b.P95, f.P95 / b.P95);
        }
    const double goalMs = tracks <= 100000 ? 50 : 150;
    std::printf("worst 95th percentile: %.1f ms, without the indexes %.1f ms; %.2f of the goal (under 50 ms at 100k, "
                "150 ms at 1M)\n",
                worst, worstBare, worst / goalMs);
    std::printf("worst first search: %.1f ms; %.2f of the goal\n", worstFirst, worstFirst / goalMs);
    if (stopped)
        std::printf("%d searches without the indexes stopped at %.1f s\n", stopped, ReferenceLimit);
    if (my && !keepMy)
        db.ExecGuarded([&](TDbConnection& c) { c.ExecSQL(QStringLiteral("DROP DATABASE ") + myName); });
    return 0;
}
