// The library search's statement on both back ends: every sort column of the search
// pane, tracks without their rows in tracks2 or taginfo, overlapping libraries, and
// the lower-casing the SQLite search leans on.
#include "library/db_sqlite.h"
#include "library/db_sqlite_tracks.h"
#include "platform/db/db.h"
#include "platform/db/mariadb_test_server.h"
#include "support/test_trackdb.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <tuple>

namespace {

class LibrarySearch : public TestUtil::TTrackDbTest
{
protected:
    void SetUp() override
    {
        TTrackDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("A"), FA));
        ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("B"), FB));
        ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("C"), FC));
        // 1-3 have both rows; 4 has no taginfo row, 5 no tracks2 row, 6 neither.
        ASSERT_TRUE(FDb->ExecGuarded([](TDbConnection& c) {
            c.ExecSQL(QStringLiteral(
                "INSERT INTO tracks2 (track_id, fn, cuein, cueout, intro, bpm, playcount) VALUES "
                "(1, '/m/b.mp3', -1, -1, 5000, '90', 3), (2, '/m/c.mp3', 1000, -1, 1000, '100', 1), "
                "(3, '/m/a.mp3', 2000, 50000, 3000, '80', 2), (4, '/m/d-kelvin.mp3', -1, -1, -1, '', NULL)"));
            c.ExecSQL(QStringLiteral("INSERT INTO taginfo (track_id, artist, title, length) VALUES "
                                     "(1, 'Band', 'Beta', 200000), (2, 'Band', 'alpha', 100000), "
                                     "(3, 'Other', 'Gamma', 300000), (5, '', '\u212Aelvin', 1000)"));
        }));
        for (int id = 1; id <= 6; ++id)
            ASSERT_TRUE(FDb->LibraryAddTrack(FA, id, QStringLiteral("/m/%1.mp3").arg(id)));
    }

    // B and C repeat rows of A and of each other; 2 is also in B and C under another name.
    void AddOverlappingRows()
    {
        for (const auto& [lib, id, fn] : {std::tuple{FB, 1, "/m/1.mp3"},
                                          {FB, 2, "/m/other2.mp3"},
                                          {FB, 7, "/m/7.mp3"},
                                          {FC, 1, "/m/1.mp3"},
                                          {FC, 2, "/m/other2.mp3"},
                                          {FC, 3, "/m/3.mp3"}})
            ASSERT_TRUE(FDb->LibraryAddTrack(lib, id, QLatin1String(fn)));
    }

    // Track ids in result order, as the search pane sorts.
    QList<int64_t> Search(const TLibraryBuildQueryParams& P, const QString& AOrderBy = QStringLiteral("title"),
                          bool ADesc = false)
    {
        const QString sql = FDb->LibraryBuildQuery(P) + QStringLiteral(" ORDER BY %1 ").arg(AOrderBy) +
                            (IsMy() ? QString() : QStringLiteral(" COLLATE MyNoCase ")) +
                            (ADesc ? QStringLiteral("DESC") : QStringLiteral("ASC")) + QStringLiteral(" LIMIT 1000");
        QList<TLibraryTrack> list;
        EXPECT_TRUE(FDb->LibrarySelect(sql, list, P)) << AOrderBy.toStdString() << FErrors.join(u'\n').toStdString();
        QList<int64_t> ids;
        for (const TLibraryTrack& t : list)
            ids.append(t.TrackId);
        return ids;
    }

    // The same search with neither the search table nor the text index: the plain joins.
    QList<int64_t> SearchWithoutTables(const TLibraryBuildQueryParams& P, const QString& AOrderBy)
    {
        FDb->SetSearchTable(false);
        FDb->SetTextSearchIndex(false);
        const QList<int64_t> ids = Search(P, AOrderBy);
        FDb->SetSearchTable(true);
        FDb->SetTextSearchIndex(true);
        return ids;
    }

    // SQLite's plan of the search sorted by AOrderBy, a line per step.
    QString PlanOf(const TLibraryBuildQueryParams& P, const QString& AOrderBy)
    {
        QString text;
        const QString sql = FDb->LibraryBuildQuery(P);
        EXPECT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
            auto st = c.Prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql + QStringLiteral(" ORDER BY ") + AOrderBy);
            for (const QString& name : st->ParamNames()) // a plan needs no values
                st->Bind(name, QString());
            for (const QVariantList& row : st->Open().Rows)
                text += row.last().toString() + u'\n';
        })) << sql.toStdString();
        return text;
    }

    // SQLite: the search table holds exactly the union of the libraries joined to
    // tracks2 and taginfo, each pair counted once per library that holds it.
    void ExpectSearchTableMatchesTheLibraries(const char* AWhen)
    {
        if (IsMy())
            return;
        QList<TLibraryListItem> libs;
        FDb->LibraryGetList(libs);
        QStringList parts;
        for (const TLibraryListItem& lib : libs)
            parts.append(QStringLiteral("SELECT track_id, fn FROM library_%1").arg(lib.Id));
        if (parts.isEmpty())
            parts.append(QStringLiteral("SELECT 1 AS track_id, 2 AS fn WHERE FALSE"));
        const QString rows = QStringLiteral(
            "SELECT track_id, fn, n, tfn, bpm, intro, outro, playcount, lastplayed, cuein, cueout, tagslist, title, "
            "artist, album, year, comment, genre, length, len2 FROM search_rows");
        const QString sources =
            QStringLiteral(
                "SELECT L.track_id, L.fn, count(*), T.fn, T.bpm, T.intro, T.outro, T.playcount, "
                "T.lastplayed, T.cuein, T.cueout, T.tagslist, I.title, I.artist, I.album, I.year, I.comment, "
                "I.genre, I.length, CASE T.cueout WHEN -1 THEN CASE T.cuein WHEN -1 THEN I.length ELSE "
                "I.length - T.cuein END ELSE CASE T.cuein WHEN -1 THEN T.cueout ELSE T.cueout - T.cuein END "
                "END FROM (%1) L LEFT JOIN tracks2 T ON T.track_id = L.track_id LEFT JOIN taginfo I ON "
                "I.track_id = L.track_id GROUP BY L.track_id, L.fn")
                .arg(parts.join(QStringLiteral(" UNION ALL ")));
        EXPECT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
            const TDbResult r = c.OpenSQL(QStringLiteral("SELECT (SELECT count(*) FROM (%1 EXCEPT %2)), (SELECT "
                                                         "count(*) FROM (%2 EXCEPT %1)), (SELECT count(*) FROM (%1)), "
                                                         "(SELECT count(*) FROM (%2))")
                                              .arg(rows, sources));
            EXPECT_EQ(r.Value(0, 0).toInt(), 0) << AWhen << ": rows the libraries do not give";
            EXPECT_EQ(r.Value(0, 1).toInt(), 0) << AWhen << ": rows of the libraries missing";
            EXPECT_EQ(r.Value(0, 2).toInt(), r.Value(0, 3).toInt()) << AWhen;
            EXPECT_EQ(c.OpenSQL(QStringLiteral("PRAGMA integrity_check")).Value(0, 0).toString(), "ok") << AWhen;
        }));
    }

    // Every sort column of the pane over all libraries and over one, ties taken in file
    // name and id order: the same rows in the same order from the search table (walked
    // in the sort's index or not) and from the joins.
    void ExpectSearchTableSortsAsTheJoins(const char* AWhen)
    {
        QList<TLibraryListItem> libs;
        FDb->LibraryGetList(libs);
        QList<int32_t> sources{-2};
        for (const TLibraryListItem& lib : libs)
            sources.append(lib.Id);
        for (const int32_t lib : sources)
            for (const auto walk : {TdmSQLite::TSortWalk::Never, TdmSQLite::TSortWalk::Always}) {
                FDb->SetSortWalk(walk);
                ExpectSearchTableSortsAsTheJoins(AWhen, lib);
            }
        FDb->SetSortWalk(TdmSQLite::TSortWalk::Estimate);
    }
    void ExpectSearchTableSortsAsTheJoins(const char* AWhen, int32_t ALibrary)
    {
        TLibraryBuildQueryParams p;
        p.LibraryId = ALibrary;
        const QString tie = QStringLiteral("lfn, track_id");
        const QString collate = IsMy() ? QString() : QStringLiteral(" COLLATE MyNoCase");
        for (const char* column : {"artist", "title", "len2", "`T`.`fn`", "playcount", "lastplayed", "year", "genre",
                                   "album", "comment", "intro", "outro", "bpm"})
            for (const bool desc : {false, true}) {
                const QString order =
                    QStringLiteral("%1%2 %3, %4").arg(QLatin1String(column), collate, desc ? "DESC" : "ASC", tie);
                FDb->SetSearchTable(false);
                const QList<int64_t> joins = Search(p, order, desc);
                FDb->SetSearchTable(true);
                EXPECT_EQ(Search(p, order, desc), joins)
                    << AWhen << " " << column << (desc ? " DESC" : "") << " in " << ALibrary;
            }
    }

    int32_t FA = -1, FB = -1, FC = -1;
};

TEST_P(LibrarySearch, EverySortColumnOfThePaneSortsTheWholeLibrary)
{
    TLibraryBuildQueryParams p;
    p.LibraryId = FA;
    for (const char* column : {"artist", "title", "len2", "`T`.`fn`", "playcount", "lastplayed", "year", "genre",
                               "album", "comment", "intro", "outro", "bpm"})
        EXPECT_EQ(Search(p, QLatin1String(column)).size(), 6) << column;
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();

    // NULLs (no row to take the value from) sort first.
    EXPECT_EQ(Search(p, QStringLiteral("len2")).mid(3), (QList<int64_t>{3, 2, 1})); // 48000, 99000, 200000
    EXPECT_EQ(Search(p, QStringLiteral("len2"), true).mid(0, 3), (QList<int64_t>{1, 2, 3}));
    EXPECT_EQ(Search(p, QStringLiteral("`T`.`fn`")).mid(2), (QList<int64_t>{3, 1, 2, 4}));
    EXPECT_EQ(Search(p, QStringLiteral("title")).mid(2), (QList<int64_t>{2, 1, 3, 5}));
    EXPECT_EQ(Search(p, QStringLiteral("playcount"), true).mid(0, 3), (QList<int64_t>{1, 3, 2}));

    // Filters on one table, the other, both, and the sort on a third column.
    p.Title = QStringLiteral("kelvin"); // the Kelvin sign lower-cases to a plain k
    EXPECT_EQ(Search(p), (QList<int64_t>{5}));
    p.Init();
    p.LibraryId = FA;
    p.Filename = QStringLiteral("KELVIN");
    EXPECT_EQ(Search(p), (QList<int64_t>{4}));
    p.Artist = QStringLiteral("band");
    EXPECT_TRUE(Search(p).isEmpty());
    p.Filename.clear();
    p.Intro = QStringLiteral("0:01");
    EXPECT_EQ(Search(p, QStringLiteral("len2")), (QList<int64_t>{2}));
}

TEST_P(LibrarySearch, AllLibrariesGiveEachTrackAndFileNameOnce)
{
    AddOverlappingRows();
    ASSERT_FALSE(HasFatalFailure());
    TLibraryBuildQueryParams p;
    p.LibraryId = -2;
    for (int round = 0; round < 2; ++round) {
        QList<int64_t> all = Search(p, QStringLiteral("`T`.`fn`"));
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, (QList<int64_t>{1, 2, 2, 3, 4, 5, 6, 7})) << round;
        p.Title = QStringLiteral("A"); // alpha, Beta, Gamma
        QList<int64_t> found = Search(p);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, (QList<int64_t>{1, 2, 2, 3})) << round;
        // The numeric filters, which may start from their indexes in each library.
        const struct
        {
            QString TLibraryBuildQueryParams::*Field;
            const char* Text;
            QList<int64_t> Ids;
        } numeric[] = {{&TLibraryBuildQueryParams::BPM, "90", {1}},
                       {&TLibraryBuildQueryParams::Intro, "0:01", {2, 2}},
                       {&TLibraryBuildQueryParams::Duration, "1:40", {2, 2}}};
        for (const auto& n : numeric) {
            p.Init();
            p.LibraryId = -2;
            p.*n.Field = QLatin1String(n.Text);
            found = Search(p, QStringLiteral("`T`.`fn`"));
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, n.Ids) << round << " " << n.Text;
        }
        p.Init();
        p.LibraryId = -2;
        // Enough libraries for the rows to be merged the other way: the same answers.
        for (int i = 0; i < 3 && round == 0; ++i) {
            int32_t id = -1;
            ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("Empty %1").arg(i), id));
        }
    }
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// The search table of all libraries follows every change of the libraries and of
// the tracks' rows, and sorts as the joins do.
TEST_P(LibrarySearch, SearchTableFollowsTheLibrariesAndTheTracks)
{
    // 8 has no file name in B and C (one pair, NULL compared as equal).
    AddOverlappingRows();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
        for (const int32_t lib : {FB, FC})
            c.ExecSQL(QStringLiteral("INSERT INTO library_%1 (track_id, fn) VALUES (8, NULL)").arg(lib));
        c.ExecSQL(
            QStringLiteral("INSERT INTO tracks2 (track_id, fn, cuein, cueout, playcount, lastplayed) VALUES "
                           "(7, '/m/seven.mp3', 500, 9000, 7, '2024-01-01'), (8, '/m/eight.mp3', -1, -1, 0, '')"));
        c.ExecSQL(QStringLiteral("INSERT INTO taginfo (track_id, artist, title, album, year, comment, genre, length) "
                                 "VALUES (7, 'Ärzte', 'delta 10', 'B', '1990', 'c', 'Pop', 5000), "
                                 "(8, 'band', 'delta 9', 'a', '1989', 'C', 'pop', 4000)"));
    }));
    ExpectSearchTableMatchesTheLibraries("as filled");
    ExpectSearchTableSortsAsTheJoins("as filled");

    const std::pair<const char*, std::function<bool()>> steps[] = {
        {"a track removed from one of its libraries", [&] { return FDb->LibraryDeleteTrack(FB, 1); }},
        {"a pair added to a second library", [&] { return FDb->LibraryAddTrack(FA, 7, QStringLiteral("/m/7.mp3")); }},
        {"library rows renamed and moved",
         [&] {
             return FDb->ExecGuarded([&](TDbConnection& c) {
                 c.ExecSQL(QStringLiteral("UPDATE library_%1 SET fn = '/m/three.mp3' WHERE track_id = 3").arg(FC));
                 c.ExecSQL(QStringLiteral("UPDATE library_%1 SET track_id = 9 WHERE track_id = 1").arg(FC));
                 c.ExecSQL(QStringLiteral("UPDATE library_%1 SET fn = fn WHERE track_id = 2").arg(FC));
             });
         }},
        {"tracks and tags changed, moved and deleted",
         [&] {
             return FDb->ExecGuarded([&](TDbConnection& c) {
                 c.ExecSQL(QStringLiteral("UPDATE tracks2 SET cuein = 3000, playcount = 5 WHERE track_id = 1"));
                 c.ExecSQL(QStringLiteral("UPDATE tracks2 SET track_id = 9 WHERE track_id = 4"));
                 c.ExecSQL(QStringLiteral("UPDATE taginfo SET title = 'Zeta', length = NULL WHERE track_id = 2"));
                 c.ExecSQL(QStringLiteral("UPDATE taginfo SET track_id = 6 WHERE track_id = 5"));
                 c.ExecSQL(QStringLiteral("DELETE FROM taginfo WHERE track_id = 3"));
                 c.ExecSQL(QStringLiteral("DELETE FROM tracks2 WHERE track_id = 8"));
                 c.ExecSQL(QStringLiteral("INSERT INTO tracks2 (track_id, fn, cuein, cueout) VALUES (5, '/m/5.mp3', "
                                          "-1, 1000)"));
                 c.ExecSQL(QStringLiteral("INSERT INTO taginfo (track_id, title) VALUES (4, 'new four')"));
             });
         }},
        {"a library cleared", [&] { return FDb->LibraryClear(FC); }},
        {"a library deleted", [&] { return FDb->LibraryDelete(FB); }},
        {"a library created and filled",
         [&] {
             int32_t d = -1;
             return FDb->LibraryCreate(QStringLiteral("D"), d) &&
                    FDb->LibraryAddTrack(d, 2, QStringLiteral("/m/2.mp3")) &&
                    FDb->LibraryAddTrack(d, 20, QStringLiteral("/m/20.mp3"));
         }},
    };
    for (const auto& [when, step] : steps) {
        ASSERT_TRUE(step()) << when << FErrors.join(u'\n').toStdString();
        ExpectSearchTableMatchesTheLibraries(when);
        ExpectSearchTableSortsAsTheJoins(when);
    }
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// A filled database of version 10 (no search table) gains it, filled from the
// libraries, with every row kept; its triggers then follow the old libraries.
TEST_P(LibrarySearch, VersionTenGainsTheSearchTableAndKeepsEveryRow)
{
    for (const auto& [lib, id, fn] :
         {std::tuple{FB, 1, "/m/1.mp3"}, {FB, 2, "/m/other2.mp3"}, {FC, 2, "/m/other2.mp3"}, {FC, 3, "/m/3.mp3"}})
        ASSERT_TRUE(FDb->LibraryAddTrack(lib, id, QLatin1String(fn)));
    const QString counts =
        QStringLiteral(
            "SELECT (SELECT count(*) FROM tracks2), (SELECT sum(intro) FROM tracks2), (SELECT count(*) FROM taginfo), "
            "(SELECT sum(length) FROM taginfo), (SELECT count(*) FROM library_%1), (SELECT count(*) FROM library_%2), "
            "(SELECT count(*) FROM library_%3), (SELECT count(*) FROM libraries)")
            .arg(FA)
            .arg(FB)
            .arg(FC);
    ASSERT_NO_FATAL_FAILURE(ExpectUpgradeKeeps(10, counts, [](TDbConnection& c) {
        if (c.IsMySql())
            return;
        const TDbResult r = c.OpenSQL(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'search!_rows!_%' ESCAPE '!'"));
        ASSERT_GE(r.RowCount(), 6 + 3 * 3);
        for (int i = 0; i < r.RowCount(); ++i)
            c.ExecSQL(QStringLiteral("DROP TRIGGER %1").arg(r.Value(i, 0).toString()));
        c.ExecSQL(QStringLiteral("DROP TABLE search_rows"));
        c.ExecSQL(QStringLiteral("DROP TABLE collation_locale"));
    }));
    ExpectSearchTableMatchesTheLibraries("upgraded");
    ExpectSearchTableSortsAsTheJoins("upgraded");
    ASSERT_TRUE(FDb->LibraryAddTrack(FB, 5, QStringLiteral("/m/5.mp3")));
    ASSERT_TRUE(FDb->LibraryDeleteTrack(FA, 1));
    ExpectSearchTableMatchesTheLibraries("changed after the upgrade");
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// Storing a track's details changes the search tables through their triggers too:
// the store still reports its one row, for a track of a library and with labels.
TEST_P(LibrarySearch, TrackDetailsStoredThroughTheSearchTablesReportSuccess)
{
    TdmSQLiteTracks tracks(*FDb);
    TPlaylistEntry t;
    t.BPM = QStringLiteral("128");
    t.TagsList = QStringLiteral("news\tjingle");
    EXPECT_TRUE(tracks.SetTrackParams(1, t));
    TLibraryBuildQueryParams p;
    p.LibraryId = FA;
    p.TagsString = QStringLiteral("jingle");
    EXPECT_EQ(Search(p), (QList<int64_t>{1}));
    EXPECT_FALSE(tracks.SetTrackParams(99, t)); // no such track
}

// A database of version 12 gains the label words table, filled from every track's
// labels and kept in step after; no row of the other tables is lost.
TEST_P(LibrarySearch, VersionTwelveGainsTheLabelWordsAndKeepsEveryRow)
{
    if (IsMy())
        GTEST_SKIP() << "SQLite tables";
    const QString counts =
        QStringLiteral("SELECT (SELECT count(*) FROM tracks2), (SELECT group_concat(tagslist, '|') FROM tracks2), "
                       "(SELECT count(*) "
                       "FROM taginfo), (SELECT count(*) FROM search_rows), (SELECT count(*) FROM library_%1)")
            .arg(FA);
    ASSERT_TRUE(FDb->ExecGuarded([](TDbConnection& c) {
        c.ExecSQL(QStringLiteral("UPDATE tracks2 SET tagslist = CASE track_id WHEN 1 THEN 'News\tjingle' WHEN 2 THEN "
                                 "'jingle' WHEN 3 THEN 'Ärger' END"));
    }));
    ASSERT_NO_FATAL_FAILURE(ExpectUpgradeKeeps(12, counts, [](TDbConnection& c) {
        const TDbResult r = c.OpenSQL(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'tracks2!_labels!_%' ESCAPE '!'"));
        ASSERT_EQ(r.RowCount(), 3);
        for (int i = 0; i < r.RowCount(); ++i)
            c.ExecSQL(QStringLiteral("DROP TRIGGER %1").arg(r.Value(i, 0).toString()));
        c.ExecSQL(QStringLiteral("DROP TABLE tracks2_labels"));
    }));
    const auto labelSearch = [&](const char* ALabels) {
        TLibraryBuildQueryParams p;
        p.LibraryId = -2;
        p.TagsString = QString::fromUtf8(ALabels);
        return Search(p, QStringLiteral("lfn"));
    };
    ASSERT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
        EXPECT_EQ(c.OpenSQL(QStringLiteral("SELECT group_concat(rowid) FROM tracks2_labels")).Value(0, 0).toString(),
                  "1,2,3,4");
    }));
    EXPECT_EQ(labelSearch("jingle"), (QList<int64_t>{1, 2}));
    EXPECT_EQ(labelSearch("news\tJINGLE"), (QList<int64_t>{1}));
    EXPECT_EQ(labelSearch("Ärger"), (QList<int64_t>{3}));
    ASSERT_TRUE(FDb->ExecGuarded(
        [](TDbConnection& c) { c.ExecSQL(QStringLiteral("UPDATE tracks2 SET tagslist = 'x' WHERE track_id = 2")); }));
    EXPECT_EQ(labelSearch("jingle"), (QList<int64_t>{1}));
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// A filled database of version 13 gains the indexes of the texts that a short word
// is compared in, and the numeric filters' columns in the title's index; no row is
// lost, and a short word finds its rows through them.
TEST_P(LibrarySearch, VersionThirteenGainsTheFilterIndexesAndKeepsEveryRow)
{
    if (IsMy())
        GTEST_SKIP() << "SQLite tables";
    const QString counts = QStringLiteral("SELECT (SELECT count(*) FROM tracks2), (SELECT count(*) FROM taginfo), "
                                          "(SELECT group_concat(comment || album, '|') FROM search_rows), (SELECT "
                                          "count(*) FROM search_rows), (SELECT count(*) FROM library_%1)")
                               .arg(FA);
    const QString indexes = QStringLiteral(
        "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE "
        "'search!_rows!_%!_text' ESCAPE '!' ORDER BY name)");
    ASSERT_NO_FATAL_FAILURE(ExpectUpgradeKeeps(13, counts, [](TDbConnection& c) {
        c.ExecSQL(QStringLiteral("UPDATE taginfo SET comment = CASE track_id WHEN 1 THEN 'xy' WHEN 2 THEN '' ELSE "
                                 "'Über' END, album = CASE track_id WHEN 2 THEN 'ab' ELSE NULL END"));
        for (const char* col : {"album", "year", "genre", "comment"})
            c.ExecSQL(QStringLiteral("DROP INDEX search_rows_%1_text").arg(QLatin1String(col)));
        c.ExecSQL(QStringLiteral("DROP INDEX search_rows_title"));
        c.ExecSQL(QStringLiteral("CREATE INDEX search_rows_title ON search_rows (title COLLATE MyNoCase)"));
    }));
    ASSERT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
        EXPECT_EQ(c.OpenSQL(indexes).Value(0, 0).toString(),
                  "search_rows_album_text search_rows_comment_text search_rows_genre_text search_rows_year_text");
        EXPECT_EQ(c.OpenSQL(QStringLiteral("SELECT group_concat(name, ' ') FROM (SELECT name FROM "
                                           "pragma_index_info('search_rows_title') ORDER BY seqno)"))
                      .Value(0, 0)
                      .toString(),
                  "title intro length bpm year genre album track_id");
    }));
    const auto search = [&](QString TLibraryBuildQueryParams::*AField, const char* AWord) {
        TLibraryBuildQueryParams p;
        p.LibraryId = -2;
        p.*AField = QString::fromUtf8(AWord);
        return Search(p, QStringLiteral("lfn"));
    };
    EXPECT_EQ(search(&TLibraryBuildQueryParams::Comment, "x"), (QList<int64_t>{1}));
    EXPECT_EQ(search(&TLibraryBuildQueryParams::Comment, "ü"), (QList<int64_t>{3, 5}));
    EXPECT_EQ(search(&TLibraryBuildQueryParams::Album, "b"), (QList<int64_t>{2}));
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// The text searches with and without the trigram tables: the same rows in the same
// order, for words in other letter cases, beyond ASCII, short, holding LIKE's
// wildcards or quotes, and finding nothing; also after the tables' sources change.
TEST_P(LibrarySearch, TextSearchIndexGivesTheRowsOfTheScan)
{
    // 10-17 in A and B: texts whose lower case is longer, context-sensitive or not ASCII.
    ASSERT_TRUE(FDb->ExecGuarded([](TDbConnection& c) {
        c.ExecSQL(QStringLiteral(
            "INSERT INTO tracks2 (track_id, fn, cuein, cueout) VALUES (10, '/m/İstanbul.mp3', -1, -1), "
            "(11, '/m/ΟΔΟΣ \"q\".mp3', -1, -1), (12, '/m/100% pure_x.mp3', -1, -1), (13, '/m/STRASSE.mp3', -1, -1), "
            "(14, '/m/Ärzte Über.mp3', -1, -1), (15, '/m/no tags İİ.mp3', -1, -1), (16, '/m/n.mp3', -1, -1)"));
        c.ExecSQL(
            QStringLiteral("INSERT INTO taginfo (track_id, artist, title, album, year, comment, genre, length) VALUES "
                           "(10, 'İSTANBUL Band', 'Kelvin \u212A', 'Album 1', '1999', 'said \"hi\"', 'Pop', 1), "
                           "(11, 'ΟΔΟΣ', 'ΣΊΣΥΦΟΣ', 'a%b', '2001', '', 'Rock', 2), "
                           "(12, 'X', '100% pure_x', 'a_b', 2002, NULL, 'Rock', 3), "
                           "(13, 'Straße', 'STRASSE', NULL, NULL, 'ǅemal', 'Jazz', 4), "
                           "(14, 'Ärzte', 'Über', 'ÀÉÎ', '', '', '', 5), (15, '', '', '', '', '', '', 6), "
                           "(17, 'ghost', 'no tracks2 row', '', '', '', '', 7)"));
    }));
    for (int id = 10; id <= 17; ++id) {
        ASSERT_TRUE(FDb->LibraryAddTrack(id % 2 ? FA : FB, id, QStringLiteral("/m/%1.mp3").arg(id)));
        ASSERT_TRUE(FDb->LibraryAddTrack(FC, id, QStringLiteral("/m/%1.mp3").arg(id)));
    }
    const char* const words[] = {"istanbul",
                                 "İSTANBUL",
                                 "i̇stanbul",
                                 "İ",
                                 "kelvin k",
                                 "\u212A",
                                 "k",
                                 "ΟΔΟΣ",
                                 "οδος",
                                 "οδοσ",
                                 "σίσυφος",
                                 "ΣΊΣΥΦΟΣ",
                                 "100%",
                                 "%",
                                 "0% p",
                                 "_x",
                                 "a_b",
                                 "a%b",
                                 "STRASSE",
                                 "straße",
                                 "sse",
                                 "ǆem",
                                 "ǅEM",
                                 "über",
                                 "ÜBER",
                                 "ärzte",
                                 "àéî",
                                 "\"hi\"",
                                 "\"q\"",
                                 "\"",
                                 "no tags",
                                 "ghost",
                                 "band",
                                 "ba",
                                 "/m/",
                                 ".mp3",
                                 "nothing like it",
                                 "zzz"};
    QString TLibraryBuildQueryParams::*const fields[] = {
        &TLibraryBuildQueryParams::Artist,  &TLibraryBuildQueryParams::Title,   &TLibraryBuildQueryParams::ArtistTitle,
        &TLibraryBuildQueryParams::Album,   &TLibraryBuildQueryParams::Year,    &TLibraryBuildQueryParams::Genre,
        &TLibraryBuildQueryParams::Comment, &TLibraryBuildQueryParams::Filename};
    const QString order = QStringLiteral("lfn"); // one name a row
    const auto compare = [&](const char* AWhen) {
        int found = 0;
        for (const int32_t lib : {FA, FB, -2})
            for (const auto field : fields)
                for (const char* word : words) {
                    TLibraryBuildQueryParams p;
                    p.LibraryId = lib;
                    p.*field = QString::fromUtf8(word);
                    const QList<int64_t> scan = SearchWithoutTables(p, order);
                    for (const auto walk : {TdmSQLite::TSortWalk::Never, TdmSQLite::TSortWalk::Always}) {
                        FDb->SetSortWalk(walk);
                        EXPECT_EQ(Search(p, order), scan)
                            << AWhen << " " << word << " in " << lib << " walk " << int(walk);
                    }
                    FDb->SetSortWalk(TdmSQLite::TSortWalk::Estimate);
                    found += int(scan.size());
                }
        EXPECT_GT(found, 100) << AWhen; // the words do find rows
    };
    compare("as filled");

    // Labels (whole, either case of ASCII letters, beyond ASCII, with quotes, without a
    // letter, empty), several conditions at once (each index or list may drive), short
    // words and numeric ranges: the rows of the scan, walked or not.
    ASSERT_TRUE(FDb->ExecGuarded([](TDbConnection& c) {
        for (const auto& [id, labels] : {std::pair{1, "News\tjingle"},
                                         {2, "breaking news"},
                                         {3, "Ärger\tnews"},
                                         {10, "rock'n'roll\tNEWS"},
                                         {11, "\"q\" label\t--"},
                                         {12, "\tnews"},
                                         {13, ""},
                                         {14, "ärger\t\U0001E900"},
                                         {15, "news"},
                                         {16, "jingle\tnews\tjingle"}}) {
            c.ExecSQL(QStringLiteral("UPDATE tracks2 SET tagslist = :l WHERE track_id = :id"),
                      {{QStringLiteral("l"), QString::fromUtf8(labels)}, {QStringLiteral("id"), id}});
        }
        c.ExecSQL(QStringLiteral("UPDATE tracks2 SET intro = 1500, bpm = '120' WHERE track_id IN (1, 10, 12, 16)"));
    }));
    const std::function<void(TLibraryBuildQueryParams&)> cases[] = {
        [](auto& p) { p.TagsString = "news"; },
        [](auto& p) { p.TagsString = "NEWS\tjingle"; },
        [](auto& p) { p.TagsString = "Ärger"; },
        [](auto& p) { p.TagsString = "ÄRGER"; },
        [](auto& p) { p.TagsString = "rock'n'roll"; },
        [](auto& p) { p.TagsString = "rock"; },
        [](auto& p) { p.TagsString = "\"q\" label"; },
        [](auto& p) { p.TagsString = "--"; },
        [](auto& p) { p.TagsString = "\U0001E900"; }, // a letter newer than the tokenizer
        [](auto& p) { p.TagsString = "news\t\tjingle"; },
        [](auto& p) { p.TagsString = "breaking"; },
        [](auto& p) { p.TagsString = "news\tnothing"; },
        [](auto& p) {
            p.TagsString = "news";
            p.Title = "alpha";
        },
        [](auto& p) {
            p.TagsString = "news";
            p.Artist = "band";
            p.Intro = "0:01";
        },
        [](auto& p) { // the title's list with the file names of tracks without artist and title
            p.TagsString = "news";
            p.Title = "no tags";
        },
        [](auto& p) { // three lists intersected
            p.TagsString = "news";
            p.Artist = "band";
            p.Title = "kelvin";
        },
        [](auto& p) {
            p.Title = "kelvin";
            p.Artist = "istanbul";
        },
        [](auto& p) {
            p.ArtistTitle = "ä";
            p.Year = "19";
        },
        [](auto& p) { p.Intro = "0:01"; },
        [](auto& p) {
            p.BPM = "120";
            p.Comment = "\"";
        },
        [](auto& p) { p.Duration = "0:00"; },
        [](auto& p) {
            p.Genre = "o";
            p.Album = "a";
        },
        [](auto& p) { p.Comment = "ǅ"; },
        [](auto& p) { p.Year = ""; }};
    int found = 0;
    for (const int32_t lib : {FA, FB, -2})
        for (size_t i = 0; i < std::size(cases); ++i) {
            TLibraryBuildQueryParams p;
            p.LibraryId = lib;
            cases[i](p);
            const QList<int64_t> scan = SearchWithoutTables(p, order);
            for (const auto walk :
                 {TdmSQLite::TSortWalk::Never, TdmSQLite::TSortWalk::Always, TdmSQLite::TSortWalk::Estimate}) {
                FDb->SetSortWalk(walk);
                EXPECT_EQ(Search(p, order), scan) << "case " << i << " in " << lib << " walk " << int(walk);
            }
            found += int(scan.size());
        }
    FDb->SetSortWalk(TdmSQLite::TSortWalk::Estimate);
    EXPECT_GT(found, 60);

    // Rows renamed, retitled, moved to another track id, deleted and put back; one
    // text of many changed, a text to and from NULL, texts set to themselves, and
    // tags stored again over the row as the tag cache stores them.
    ASSERT_TRUE(FDb->ExecGuarded([](TDbConnection& c) {
        c.ExecSQL(QStringLiteral("UPDATE taginfo SET title = 'Ghost Band', artist = '' WHERE track_id = 1"));
        c.ExecSQL(QStringLiteral("UPDATE taginfo SET genre = 'Straße band' WHERE track_id = 3"));
        c.ExecSQL(QStringLiteral("UPDATE taginfo SET comment = 'über 100%' WHERE track_id = 12"));
        c.ExecSQL(QStringLiteral("UPDATE taginfo SET album = NULL, year = '' WHERE track_id = 11"));
        c.ExecSQL(QStringLiteral("UPDATE taginfo SET title = title, artist = artist, length = 9 WHERE track_id = 13"));
        c.ExecSQL(QStringLiteral("UPDATE tracks2 SET fn = fn, playcount = 4 WHERE track_id = 14"));
        if (!c.IsMySql())
            c.ExecSQL(
                QStringLiteral("INSERT INTO taginfo (track_id, title, artist) VALUES (2, 'ALPHA kelvin', 'Band'), "
                               "(18, 'new ghost', 'x') ON CONFLICT (track_id) DO UPDATE SET "
                               "title = excluded.title, artist = excluded.artist"));
        c.ExecSQL(QStringLiteral("UPDATE tracks2 SET fn = '/m/ÜBER-no tags.mp3' WHERE track_id = 16"));
        c.ExecSQL(QStringLiteral("UPDATE taginfo SET track_id = 16 WHERE track_id = 15"));
        c.ExecSQL(QStringLiteral("UPDATE tracks2 SET playcount = 9 WHERE track_id = 2"));
        c.ExecSQL(QStringLiteral("DELETE FROM taginfo WHERE track_id = 14"));
        c.ExecSQL(QStringLiteral("DELETE FROM tracks2 WHERE track_id = 10"));
        c.ExecSQL(QStringLiteral("INSERT INTO tracks2 (track_id, fn) VALUES (10, '/m/Kelvin band.mp3')"));
    }));
    compare("after the changes");
    ExpectSearchTableMatchesTheLibraries("after the changes");
    if (!IsMy()) { // the trigram tables agree with their own content and their sources
        EXPECT_TRUE(FDb->ExecGuarded([](TDbConnection& c) {
            for (const char* t : {"taginfo_search", "tracks2_search"})
                c.ExecSQL(QStringLiteral("INSERT INTO %1 (%1) VALUES ('integrity-check')").arg(QLatin1String(t)));
            for (const char* t : {"taginfo", "tracks2"}) {
                const TDbResult r = c.OpenSQL(
                    QStringLiteral("SELECT (SELECT group_concat(track_id) FROM (SELECT track_id FROM %1 ORDER BY 1)), "
                                   "(SELECT group_concat(rowid) FROM (SELECT rowid FROM %1_search ORDER BY 1))")
                        .arg(QLatin1String(t)));
                EXPECT_EQ(r.Value(0, 1).toString(), r.Value(0, 0).toString()) << t;
            }
        }));
    }
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// The plan follows the estimate: a word that most rows hold, or a library that holds
// most rows, walks the sort's index; a rare word or a small library takes its rows
// and sorts them. Both give the rows of the joins.
TEST_P(LibrarySearch, SortWalkChosenForALargeShareOfRows)
{
    if (IsMy())
        GTEST_SKIP() << "SQLite plans";
    // B: 4000 tracks; nine in ten are "Night" and "news", the others "Day" and
    // "jingle"; intro 0, 0.5, 1 or 1.5 s in turn.
    ASSERT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
        auto t2 = c.Prepare(
            QStringLiteral("INSERT INTO tracks2 (track_id, fn, intro, tagslist) VALUES (:id, :fn, :intro, :tags)"));
        auto ti = c.Prepare(QStringLiteral("INSERT INTO taginfo (track_id, artist, title) VALUES (:id, 'x', :t)"));
        auto lb = c.Prepare(QStringLiteral("INSERT INTO library_%1 (track_id, fn) VALUES (:id, :fn)").arg(FB));
        for (int i = 100; i < 4100; ++i) {
            const TDbParams p{{"id", i},
                              {"fn", QStringLiteral("/n/%1.mp3").arg(i)},
                              {"intro", (i % 4) * 500},
                              {"tags", i % 10 ? "news" : "jingle"},
                              {"t", QStringLiteral("%1 %2").arg(i % 10 ? "Night" : "Day").arg(i % 97)}};
            for (auto* st : {t2.get(), ti.get(), lb.get()}) {
                st->ClearBindings();
                st->BindAll(p);
                st->Exec();
            }
        }
    }));
    const auto plan = [&](const TLibraryBuildQueryParams& p) {
        return PlanOf(p, QStringLiteral("title COLLATE MyNoCase LIMIT 1000"));
    };
    const struct
    {
        int32_t Library;
        const char* Title;
        const char* Intro;
        const char* Labels;
        bool Walks;
    } cases[] = {{-2, "night", "", "", true},     {-2, "day", "", "", false},
                 {-2, "", "", "", true},          {FB, "night", "", "", true},
                 {FB, "day", "", "", false},      {FB, "", "", "", true},
                 {FA, "", "", "", false},         {FA, "night", "", "", false},
                 {-2, "", "0:00", "", true},      {FB, "", "0:05", "", false},
                 {-2, "night", "0:00", "", true}, {FB, "day", "0:01", "", false},
                 {-2, "", "", "news", true},      {FB, "", "", "jingle", false},
                 {FB, "night", "", "news", true}, {-2, "night", "", "jingle", false},
                 {FB, "ni", "", "", true},        {FB, "da", "", "", false}};
    for (const auto& c : cases) {
        TLibraryBuildQueryParams p;
        p.LibraryId = c.Library;
        p.Title = QString::fromLatin1(c.Title);
        p.Intro = QString::fromLatin1(c.Intro);
        p.TagsString = QString::fromLatin1(c.Labels);
        const QString text = plan(p);
        EXPECT_EQ(text.contains(QStringLiteral("USING INDEX search_rows_title")), c.Walks)
            << c.Library << " " << c.Title << " " << c.Intro << " " << c.Labels << "\n"
            << text.toStdString();
        const QString order = QStringLiteral("title COLLATE MyNoCase, lfn");
        const QList<int64_t> chosen = Search(p, order);
        EXPECT_EQ(chosen, SearchWithoutTables(p, order))
            << c.Library << " " << c.Title << " " << c.Intro << " " << c.Labels;
    }

    // Several candidate lists: the one the fewest sampled rows pass comes first and
    // the others are merged with it in track id order (no temporary index); one far
    // longer is left out. Forced plans take every list in the order of the filters.
    // The rows stay those of the joins.
    const struct
    {
        int32_t Library;
        const char* Title;
        const char* Name;
        const char* Labels;
        const char* Lists;       // the word tables in the plan's order
        const char* ForcedLists; // with the plan forced
    } listCases[] = {{-2, "", "/n/1", "jingle", "tracks2_labels tracks2_search", "tracks2_search tracks2_labels"},
                     {FB, "", "/n/1", "jingle", "tracks2_labels tracks2_search", "tracks2_search tracks2_labels"},
                     {FB, "night 5", "", "news", "taginfo_search", "taginfo_search tracks2_labels"},
                     {-2, "night 55", "", "news", "taginfo_search", "taginfo_search tracks2_labels"},
                     {FB, "night 55", "/n/1", "news", "taginfo_search", "taginfo_search tracks2_search tracks2_labels"},
                     {-2, "zzz", "", "jingle", "taginfo_search", "taginfo_search tracks2_labels"}};
    int listed = 0;
    for (const auto& c : listCases) {
        TLibraryBuildQueryParams p;
        p.LibraryId = c.Library;
        p.Title = QString::fromLatin1(c.Title);
        p.Filename = QString::fromLatin1(c.Name);
        p.TagsString = QString::fromLatin1(c.Labels);
        const auto tables = [&] {
            QStringList names;
            const QStringList lines = plan(p).split(u'\n');
            for (const QString& line : lines)
                for (const char* table : {"taginfo_search", "tracks2_search", "tracks2_labels"})
                    if (line.contains(QStringLiteral("SCAN %1 VIRTUAL TABLE").arg(QLatin1String(table))))
                        names.append(QLatin1String(table));
            return names.join(u' ');
        };
        const QString order = QStringLiteral("title COLLATE MyNoCase, lfn");
        const QString why = QStringLiteral("%1 %2 %3 %4")
                                .arg(c.Library)
                                .arg(QLatin1String(c.Title), QLatin1String(c.Name), QLatin1String(c.Labels));
        EXPECT_EQ(tables(), QLatin1String(c.Lists)) << why.toStdString();
        if (QLatin1String(c.Lists).contains(u' ')) {
            EXPECT_TRUE(plan(p).contains(QStringLiteral("MERGE (INTERSECT)"))) << why.toStdString();
        }
        const QList<int64_t> chosen = Search(p, order);
        listed += int(chosen.size());
        FDb->SetSortWalk(TdmSQLite::TSortWalk::Never);
        EXPECT_EQ(tables(), QLatin1String(c.ForcedLists)) << why.toStdString();
        EXPECT_EQ(Search(p, order), chosen) << why.toStdString();
        FDb->SetSortWalk(TdmSQLite::TSortWalk::Estimate);
        EXPECT_EQ(SearchWithoutTables(p, order), chosen) << why.toStdString();
    }
    EXPECT_GT(listed, 500); // the lists do meet
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// Sorted by title, a search whose filters the title's index holds (title, year, genre,
// album, the numeric ones) walks that index from a smaller share of rows than one
// sorted otherwise, or with another filter, or with the sort not known. Every plan
// gives the rows of the joins, in both directions.
TEST_P(LibrarySearch, TitleSortWalksTheTitleIndexForTheFiltersItHolds)
{
    if (IsMy())
        GTEST_SKIP() << "SQLite plans";
    // B: 4000 tracks, a quarter each of four years, genres and albums (in turns that
    // differ), a comment each, every tenth "jingle".
    ASSERT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
        auto t2 = c.Prepare(
            QStringLiteral("INSERT INTO tracks2 (track_id, fn, intro, tagslist) VALUES (:id, :fn, :intro, :tags)"));
        auto ti = c.Prepare(QStringLiteral("INSERT INTO taginfo (track_id, artist, title, year, genre, album, comment) "
                                           "VALUES (:id, 'x', :t, :year, :genre, :album, 'c')"));
        auto lb = c.Prepare(QStringLiteral("INSERT INTO library_%1 (track_id, fn) VALUES (:id, :fn)").arg(FB));
        const char* const genres[] = {"Rock", "Pop", "Jazz", "Soul"};
        for (int i = 100; i < 4100; ++i) {
            const TDbParams p{{"id", i},
                              {"fn", QStringLiteral("/y/%1.mp3").arg(i)},
                              {"intro", (i % 4) * 500},
                              {"tags", i % 10 ? "news" : "jingle"},
                              {"t", QStringLiteral("Song %1").arg(i % 89)},
                              {"year", QString::number(1990 + i % 4)},
                              {"genre", QLatin1String(genres[(i / 4) % 4])},
                              {"album", QStringLiteral("Album %1").arg((i / 16) % 4)}};
            for (auto* st : {t2.get(), ti.get(), lb.get()}) {
                st->ClearBindings();
                st->BindAll(p);
                st->Exec();
            }
        }
    }));
    using P = TLibraryBuildQueryParams;
    const struct
    {
        QString P::*Field;
        const char* Word;
        const char* OrderBy;
        QString P::*Other; // a second filter, or null
        const char* OtherWord;
        bool Walks;
    } cases[] = {{&P::Year, "1991", "title", nullptr, "", true},
                 {&P::Genre, "rock", "title", nullptr, "", true},
                 {&P::Album, "album 2", "title", nullptr, "", true},
                 {&P::Year, "1991", "title", &P::Intro, "0:00", true},
                 {&P::Year, "1991", "title", &P::Title, "song", true},
                 {&P::Year, "1991", "", nullptr, "", false},
                 {&P::Year, "1991", "artist", nullptr, "", false},
                 {&P::Year, "1991", "title", &P::Comment, "c", false},
                 {&P::Year, "1991", "title", &P::TagsString, "news", false},
                 {&P::Year, "1991", "title", &P::Artist, "x", false},
                 {&P::Year, "1999", "title", nullptr, "", false}};
    int found = 0;
    for (const auto& c : cases)
        for (const bool desc : {false, true}) {
            TLibraryBuildQueryParams p;
            p.LibraryId = FB;
            p.*c.Field = QString::fromUtf8(c.Word);
            if (c.Other)
                p.*c.Other = QString::fromUtf8(c.OtherWord);
            p.OrderBy = QLatin1String(c.OrderBy);
            const QString column = p.OrderBy.isEmpty() ? QStringLiteral("title") : p.OrderBy;
            const QString order = QStringLiteral("%1 COLLATE MyNoCase %2, lfn").arg(column, desc ? "DESC" : "ASC");
            const QString why = QStringLiteral("%1 %2 by '%3'%4")
                                    .arg(QString::fromUtf8(c.Word), QString::fromUtf8(c.OtherWord), p.OrderBy,
                                         desc ? QStringLiteral(" DESC") : QString());
            const QString plan = PlanOf(p, order);
            EXPECT_EQ(plan.contains(QStringLiteral("USING INDEX search_rows_%1").arg(column)), c.Walks)
                << why.toStdString() << "\n"
                << plan.toStdString();
            const QList<int64_t> chosen = Search(p, order);
            EXPECT_EQ(chosen, SearchWithoutTables(p, order)) << why.toStdString();
            found += int(chosen.size());
        }
    EXPECT_GT(found, 5000);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// Over all libraries (and over one for a word too short for the trigram tables), a
// column of few texts is searched text by text through its index; one of many texts
// through the trigram tables (or its whole index, for a short word). Either
// way the rows are those of the joins: texts that differ in case or only beyond
// ASCII, empty texts and NULLs, words in none of the texts, in one or in most.
TEST_P(LibrarySearch, ColumnsOfFewTextsAreSearchedTextByText)
{
    if (IsMy())
        GTEST_SKIP() << "SQLite plans";
    // 100-399 by turns in A and B (and every third also in C): four years, genres in
    // several cases, a comment each (300 texts).
    ASSERT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
        auto t2 = c.Prepare(QStringLiteral("INSERT INTO tracks2 (track_id, fn) VALUES (:id, :fn)"));
        auto ti = c.Prepare(QStringLiteral("INSERT INTO taginfo (track_id, artist, title, year, genre, comment) "
                                           "VALUES (:id, 'x', :t, :year, :genre, :comment)"));
        const char* const genres[] = {"Rock", "rock", "ROCK n Roll", "Über", "über", "", "Pop"};
        for (int i = 100; i < 400; ++i) {
            const TDbParams p{{"id", i},
                              {"fn", QStringLiteral("/f/%1.mp3").arg(i)},
                              {"t", QStringLiteral("t%1").arg(i % 7)},
                              {"year", i % 5 == 4 ? QVariant() : QVariant(QString::number(1990 + i % 4))},
                              {"genre", QString::fromUtf8(genres[i % 7])},
                              {"comment", QStringLiteral("note %1").arg(i)}};
            for (auto* st : {t2.get(), ti.get()}) {
                st->ClearBindings();
                st->BindAll(p);
                st->Exec();
            }
        }
    }));
    for (int i = 100; i < 400; ++i) {
        ASSERT_TRUE(FDb->LibraryAddTrack(i % 2 ? FA : FB, i, QStringLiteral("/f/%1.mp3").arg(i)));
        if (i % 3 == 0) {
            ASSERT_TRUE(FDb->LibraryAddTrack(FC, i, QStringLiteral("/f/%1.mp3").arg(i)));
        }
    }
    using P = TLibraryBuildQueryParams;
    const struct
    {
        QString P::*Field;
        const char* Word;
        bool TextByText;
    } cases[] = {{&P::Year, "1991", true},        {&P::Year, "199", true},   {&P::Year, "9", true},
                 {&P::Year, "2000", true},        {&P::Genre, "rock", true}, {&P::Genre, "ROCK N", true},
                 {&P::Genre, "ü", true},          {&P::Genre, "ÜBER", true}, {&P::Genre, "o", true},
                 {&P::Comment, "note 12", false}, {&P::Comment, "e", false}, {&P::Comment, "note 399", false}};
    const QString order = QStringLiteral("title COLLATE MyNoCase, lfn");
    int found = 0;
    for (const auto& c : cases)
        for (const int32_t lib : {FA, FC, -2}) {
            TLibraryBuildQueryParams p;
            p.LibraryId = lib;
            p.*c.Field = QString::fromUtf8(c.Word);
            const QString why = QStringLiteral("%1 in %2").arg(QString::fromUtf8(c.Word)).arg(lib);
            const QString plan = PlanOf(p, order);
            const bool stepped = plan.contains(QStringLiteral("_text (year=?)")) ||
                                 plan.contains(QStringLiteral("_text (genre=?)")) ||
                                 plan.contains(QStringLiteral("_text (comment=?)"));
            // (over one library, as the trigram tables cannot serve a short word)
            const bool shortWord = QString::fromUtf8(c.Word).size() < 3;
            EXPECT_EQ(stepped, c.TextByText && (lib == -2 || shortWord)) << why.toStdString() << "\n"
                                                                         << plan.toStdString();
            const QList<int64_t> chosen = Search(p, order);
            EXPECT_EQ(chosen, SearchWithoutTables(p, order)) << why.toStdString();
            found += int(chosen.size());
        }
    EXPECT_GT(found, 500);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// Version 17 gains the search table's index of track ids, which the candidate lists
// are looked up in; no row is lost.
TEST_P(LibrarySearch, VersionSeventeenGainsTheTrackIndexAndKeepsEveryRow)
{
    if (IsMy())
        GTEST_SKIP() << "SQLite tables";
    AddOverlappingRows();
    const QString counts =
        QStringLiteral("SELECT (SELECT count(*) FROM tracks2), (SELECT count(*) FROM taginfo), (SELECT "
                       "group_concat(track_id || fn || n, '|') FROM (SELECT * FROM search_rows ORDER BY rowid)), "
                       "(SELECT count(*) FROM library_%1), (SELECT count(*) FROM library_%2)")
            .arg(FA)
            .arg(FB);
    ASSERT_NO_FATAL_FAILURE(ExpectUpgradeKeeps(
        17, counts, [](TDbConnection& c) { c.ExecSQL(QStringLiteral("DROP INDEX search_rows_track")); }));
    ASSERT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
        EXPECT_EQ(c.OpenSQL(QStringLiteral("SELECT group_concat(name) FROM pragma_index_info('search_rows_track')"))
                      .Value(0, 0)
                      .toString(),
                  "track_id");
    }));
    TLibraryBuildQueryParams p;
    p.LibraryId = -2;
    p.Title = QStringLiteral("alpha");
    EXPECT_EQ(Search(p, QStringLiteral("lfn")), (QList<int64_t>{2, 2}));
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// Version 19 gains the texts of the columns of few texts and the track id in the
// title's index; no row is lost.
TEST_P(LibrarySearch, VersionNineteenGainsTheTitleIndexTextsAndKeepsEveryRow)
{
    if (IsMy())
        GTEST_SKIP() << "SQLite tables";
    AddOverlappingRows();
    const QString counts =
        QStringLiteral("SELECT (SELECT count(*) FROM tracks2), (SELECT count(*) FROM taginfo), (SELECT "
                       "group_concat(track_id || fn || n || coalesce(title, '-'), '|') FROM (SELECT * FROM "
                       "search_rows ORDER BY rowid)), (SELECT count(*) FROM library_%1), (SELECT count(*) FROM "
                       "library_%2)")
            .arg(FA)
            .arg(FB);
    ASSERT_NO_FATAL_FAILURE(ExpectUpgradeKeeps(19, counts, [](TDbConnection& c) {
        c.ExecSQL(QStringLiteral("DROP INDEX search_rows_title"));
        c.ExecSQL(QStringLiteral(
            "CREATE INDEX search_rows_title ON search_rows (title COLLATE MyNoCase, intro, length, bpm)"));
    }));
    ASSERT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
        EXPECT_EQ(c.OpenSQL(QStringLiteral("SELECT group_concat(name) FROM pragma_index_info('search_rows_title')"))
                      .Value(0, 0)
                      .toString(),
                  "title,intro,length,bpm,year,genre,album,track_id");
    }));
    TLibraryBuildQueryParams p;
    p.LibraryId = -2;
    p.OrderBy = QStringLiteral("title");
    EXPECT_EQ(Search(p, QStringLiteral("title")).size(), 8); // the pairs of the three libraries
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, LibrarySearch, ::testing::Values(TDbDriver::SQLite, TDbDriver::MySql),
                         TestUtil::DbDriverName);

// Indexes in MyNoCase are in the order of the locale that built them: a database
// whose recorded locale differs (here: indexes built by a collation that reverses
// the order) has them rebuilt at connect, so a sort that walks them is right.
TEST(LibrarySearchText, IndexesInTheCollationAreRebuiltWhenTheLocaleDiffers)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tracks.db"));
    QStringList errors;
    const auto titlesInOrder = [&] {
        TdmSQLite db;
        db.OnError = [&](QObject*, const QString& AText) { errors.append(AText); };
        db.Connect(path);
        TLibraryBuildQueryParams p;
        p.LibraryId = -2;
        QList<TLibraryTrack> list;
        EXPECT_TRUE(db.LibrarySelect(db.LibraryBuildQuery(p) + QStringLiteral(" ORDER BY title COLLATE MyNoCase "
                                                                              "LIMIT 1000"),
                                     list, p));
        QStringList names;
        for (const TLibraryTrack& t : list)
            names.append(t.FN);
        return names;
    };
    {
        TdmSQLite db;
        db.Connect(path);
        int32_t lib = -1;
        ASSERT_TRUE(db.LibraryCreate(QStringLiteral("A"), lib));
        ASSERT_TRUE(db.ExecGuarded([&](TDbConnection& c) {
            int id = 0;
            for (const char* title : {"gamma", "Beta", "alpha", "Epsilon", "delta"}) {
                ++id;
                c.ExecSQL(QStringLiteral("INSERT INTO taginfo (track_id, title) VALUES (:id, :t)"),
                          {{"id", id}, {"t", QLatin1String(title)}});
                c.ExecSQL(QStringLiteral("INSERT INTO library_%1 (track_id, fn) VALUES (:id, :t)").arg(lib),
                          {{"id", id}, {"t", QLatin1String(title)}});
            }
        }));
    }
    const QStringList sorted{"alpha", "Beta", "delta", "Epsilon", "gamma"};
    ASSERT_EQ(titlesInOrder(), sorted);

    // Another program rebuilds the indexes in its own order and records its locale.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
    const auto reversed = [](void*, int ALen1, const void* A1, int ALen2, const void* A2) {
        const int n = std::memcmp(A2, A1, size_t(std::min(ALen1, ALen2)));
        return n != 0 ? n : ALen2 - ALen1;
    };
    ASSERT_EQ(sqlite3_create_collation(raw, "MyNoCase", SQLITE_UTF8, nullptr, reversed), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(raw, "REINDEX MyNoCase; UPDATE collation_locale SET name = 'reversed'", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);

    EXPECT_EQ(titlesInOrder(), sorted);
    TdmSQLite db;
    db.Connect(path);
    EXPECT_TRUE(db.ExecGuarded([](TDbConnection& c) {
        EXPECT_EQ(c.OpenSQL(QStringLiteral("SELECT name FROM collation_locale")).Value(0, 0).toString(),
                  TdmSQLite::CollationLocaleName());
        EXPECT_EQ(c.OpenSQL(QStringLiteral("PRAGMA integrity_check")).Value(0, 0).toString(), "ok");
    }));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// The SQLite search compares a text with the built-in LIKE first and lower-cases it
// only when it holds a character beyond ASCII: that gives the same rows only if
// lower-casing what is already lower case changes nothing.
TEST(LibrarySearchText, LowerCaseIsStableOverAllOfUnicode)
{
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString lower = QString::fromUcs4(&c, 1).toLower();
        ASSERT_EQ(lower.toLower(), lower) << std::hex << uint32_t(c);
    }
}

// A word of three characters or more goes through the trigram tables: for every
// character that has a lower case, a title holding it is found by the word in the
// other case exactly as by the scan.
TEST(LibrarySearchText, TrigramTablesFindEveryLowerCasedCharacter)
{
    QTemporaryDir dir;
    TdmSQLite db;
    QStringList errors;
    db.OnError = [&](QObject*, const QString& AText) { errors.append(AText); };
    db.Connect(dir.filePath(QStringLiteral("tracks.db")));
    // The trigram candidates, never a walk of the whole table (which skips them).
    db.SetSortWalk(TdmSQLite::TSortWalk::Never);
    int32_t lib = -1;
    ASSERT_TRUE(db.LibraryCreate(QStringLiteral("A"), lib));
    QStringList chars;
    for (char32_t c = 0x80; c <= 0x1FFFF; ++c) {
        const QString s = QString::fromUcs4(&c, 1);
        if (s.toLower() != s || s.toUpper() != s)
            chars.append(s);
    }
    ASSERT_GT(chars.size(), 1000);
    ASSERT_TRUE(db.ExecGuarded([&](TDbConnection& c) {
        auto st = c.Prepare(QStringLiteral("INSERT INTO taginfo (track_id, artist, title) VALUES (:id, 'x', :title); "
                                           "INSERT INTO library_%1 (track_id, fn) VALUES (:id, :id)")
                                .arg(lib));
        for (int i = 0; i < chars.size(); ++i) {
            st->BindAll({{"id", i + 1}, {"title", QStringLiteral("Q%1Z").arg(chars[i])}});
            st->Exec();
        }
    }));
    int found = 0;
    for (const QString& ch : chars) {
        TLibraryBuildQueryParams p;
        p.LibraryId = lib;
        for (const QString& word :
             {QStringLiteral("q%1z").arg(ch.toUpper()), QStringLiteral("Q%1Z").arg(ch.toLower())}) {
            p.Title = word;
            QList<int64_t> got[2];
            for (const bool index : {false, true}) {
                db.SetTextSearchIndex(index);
                QList<TLibraryTrack> list;
                EXPECT_TRUE(db.LibrarySelect(db.LibraryBuildQuery(p) + QStringLiteral(" ORDER BY track_id"), list, p));
                for (const TLibraryTrack& t : list)
                    got[index].append(t.TrackId);
            }
            EXPECT_EQ(got[1], got[0]) << word.toStdString();
            found += int(got[0].size());
        }
    }
    EXPECT_GE(found, chars.size()); // each character finds its own title at least once
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

} // namespace
