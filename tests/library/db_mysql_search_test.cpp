// The MariaDB search table: it follows the libraries and the tracks, sorts and
// filters as the joins do (texts longer than its indexes hold, bpm texts compared
// with numbers), and an upgraded database gains it with every row kept. Its
// trigram table gives the text filters the rows of the joins and follows changes, and
// so does its label table for the label filters.
#include "library/db_mysql_labels.h"
#include "library/db_mysql_searchrows.h"
#include "library/db_mysql_trigrams.h"
#include "library/db_search_plan.h"
#include "library/db_sqlite.h"
#include "platform/db/db.h"
#include "platform/db/mariadb_test_server.h"
#include "support/test_trackdb.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

namespace {

class MySqlSearchRows : public TestUtil::TTrackDbTest
{
protected:
    void SetUp() override
    {
        TTrackDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("A"), FA));
        ASSERT_TRUE(FDb->LibraryCreate(QStringLiteral("B"), FB));
        // 1-3 plain; 4 no taginfo row, 5 no tracks2 row; 6 and 7 titles, artists and
        // comments longer than an index holds that differ only past it; 8 an odd bpm.
        ASSERT_TRUE(Exec({
            "INSERT INTO tracks2 (track_id, fn, cuein, cueout, intro, bpm, playcount, lastplayed) VALUES "
            "(1, '/m/b.mp3', -1, -1, 5000, '90', 3, '2024-01-02'), (2, '/m/c.mp3', 1000, -1, 1000, ' 100x', 1, NULL), "
            "(3, '/m/a.mp3', 2000, 50000, 3000, '80', 2, ''), (4, '/m/D.mp3', -1, -1, -1, '', NULL, NULL), "
            "(6, '/m/long1.mp3', -1, -1, 0, '1e400', 0, NULL), (7, '/m/long2.mp3', -1, -1, 0, '1.0e2', 0, NULL), "
            "(8, '/m/odd.mp3', -1, -1, 0, '00000000000000000000000000000000100', 0, NULL)",
            "INSERT INTO taginfo (track_id, artist, title, comment, length) VALUES "
            "(1, 'Band', 'Beta', 'c', 200000), (2, 'band', 'alpha', 'C', 100000), (3, 'Other', 'Gamma', '', 300000), "
            "(5, '', 'Kelvin', NULL, 1000), (6, REPEAT('x', 800), CONCAT(REPEAT('t', 768), 'b'), "
            "CONCAT(REPEAT('c', 900), ' needle'), 7000), (7, REPEAT('x', 768), CONCAT(REPEAT('t', 768), 'a'), "
            "REPEAT('c', 770), 7000), (8, 'Odd', 'Odd', '', 1)",
        }));
        for (int id = 1; id <= 8; ++id)
            ASSERT_TRUE(FDb->LibraryAddTrack(id % 2 ? FA : FB, id, QStringLiteral("/m/%1.mp3").arg(id)));
        // B repeats two pairs of A, one under another name.
        ASSERT_TRUE(FDb->LibraryAddTrack(FB, 1, QStringLiteral("/m/1.mp3")));
        ASSERT_TRUE(FDb->LibraryAddTrack(FB, 3, QStringLiteral("/m/other3.mp3")));
    }

    // Runs the statements; "library_A" and "library_B" name the two libraries' tables.
    bool Exec(std::initializer_list<const char*> ASql)
    {
        return Fill([&](TDbConnection& c) {
            for (const char* sql : ASql)
                c.ExecSQL(QString::fromUtf8(sql)
                              .replace(QStringLiteral("library_A"), QStringLiteral("library_%1").arg(FA))
                              .replace(QStringLiteral("library_B"), QStringLiteral("library_%1").arg(FB)));
        });
    }

    // The tracks 100 to 15099 into a library, those AWhere passes.
    bool AddToLibrary(const char* ALibrary, const char* AWhere)
    {
        return Fill([&](TDbConnection& c) {
            c.ExecSQL(QStringLiteral("INSERT INTO %1 (track_id, fn) SELECT seq, CONCAT('/n/', seq) FROM "
                                     "seq_100_to_15099 WHERE %2")
                          .arg(QStringLiteral("library_%1").arg(qstrcmp(ALibrary, "A") == 0 ? FA : FB),
                               QLatin1String(AWhere)));
        });
    }

    // Cuts the long titles of the fixture's tracks 6 and 7 to AChars characters.
    static std::string CutTitles(int AChars)
    {
        return "UPDATE taginfo SET title = LEFT(title, " + std::to_string(AChars) + ") WHERE track_id IN (6, 7)";
    }

    // The EXPLAIN of the search in AOrder with its words bound: a line per table, of its
    // column AColumn (5: the key) and its Extra.
    QString Explain(const TLibraryBuildQueryParams& P, const QString& AOrder, int AColumn = 5)
    {
        const QString sql = FDb->LibraryBuildQuery(P);
        QString text;
        EXPECT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
            auto st = c.Prepare(QStringLiteral("EXPLAIN ") + sql + QStringLiteral(" ORDER BY ") + AOrder +
                                QStringLiteral(" LIMIT 1000"));
            SearchSql::BindSearchParams(*st, P);
            for (const QVariantList& row : st->Open().Rows)
                text += DbAsString(row.value(AColumn)) + u' ' + DbAsString(row.value(9)) + u'\n';
        })) << FErrors.join(u'\n').toStdString();
        return text;
    }

    // Track ids in result order.
    QList<int64_t> Search(const TLibraryBuildQueryParams& P, const QString& AOrder)
    {
        return Search(P, FDb->LibraryBuildQuery(P), AOrder);
    }

    // The same, for the query LibraryBuildQuery gave for P.
    QList<int64_t> Search(const TLibraryBuildQueryParams& P, const QString& AQuery, const QString& AOrder)
    {
        QList<TLibraryTrack> list;
        EXPECT_TRUE(
            FDb->LibrarySelect(AQuery + QStringLiteral(" ORDER BY ") + AOrder + QStringLiteral(" LIMIT 1000"), list, P))
            << AOrder.toStdString() << FErrors.join(u'\n').toStdString();
        QList<int64_t> ids;
        for (const TLibraryTrack& t : list)
            ids.append(t.TrackId);
        return ids;
    }

    // "<track id> <file name>" of each row in result order.
    QStringList SearchPairs(const TLibraryBuildQueryParams& P, const QString& AOrder)
    {
        QList<TLibraryTrack> list;
        EXPECT_TRUE(FDb->LibrarySelect(FDb->LibraryBuildQuery(P) + QStringLiteral(" ORDER BY ") + AOrder, list, P))
            << AOrder.toStdString() << FErrors.join(u'\n').toStdString();
        QStringList out;
        for (const TLibraryTrack& t : list)
            out.append(QStringLiteral("%1 %2").arg(t.TrackId).arg(t.FN));
        return out;
    }

    // The table holds exactly the libraries' pairs joined to tracks2 and taginfo, each
    // counted once per library, texts byte for byte.
    void ExpectTableMatchesTheLibraries(const char* AWhen)
    {
        QList<TLibraryListItem> libs;
        FDb->LibraryGetList(libs);
        QStringList parts{QStringLiteral("SELECT NULL AS track_id, NULL AS fn FROM DUAL WHERE FALSE")};
        for (const TLibraryListItem& lib : libs)
            parts.append(QStringLiteral("SELECT track_id, fn FROM library_%1").arg(lib.Id));
        const auto bin = [](const char* AColumn) { return QStringLiteral("CAST(%1 AS BINARY)").arg(AColumn); };
        const QString rows =
            QStringLiteral("SELECT track_id, %1, n, %2, %3, IF(bpm_num <= -1e300, NULL, bpm_num), intro, outro, playcount, %4, cuein, cueout, %5, "
                           "%6, %7, %8, %9, %10, length, len2 FROM search_rows")
                .arg(bin("fn"), bin("tfn"), bin("coalesce(bpm_long, bpm)"), bin("coalesce(lastplayed_long, lastplayed)"),
                     bin("coalesce(tagslist_long, tagslist)"), bin("coalesce(title_long, title)"), bin("coalesce(artist_long, artist)"),
                     bin("coalesce(comment_long, comment)"), bin("coalesce(genre_long, genre)"))
                .arg(bin("coalesce(year_long, year)"));
        const QString sources =
            QStringLiteral("SELECT L.track_id, %1, count(*), %2, %3, IF(T.bpm REGEXP '[0-9]{31}|[0-9][eE][-+]?[0-9]', NULL, T.bpm + 0), T.intro, T.outro, T.playcount, %4, "
                           "T.cuein, T.cueout, %5, %6, %7, %8, %9, %10, I.length, CASE T.cueout WHEN -1 THEN CASE "
                           "T.cuein WHEN -1 THEN I.length ELSE I.length - T.cuein END ELSE CASE T.cuein WHEN -1 THEN "
                           "T.cueout ELSE T.cueout - T.cuein END END FROM (%11) L LEFT JOIN tracks2 T ON T.track_id = "
                           "L.track_id LEFT JOIN taginfo I ON I.track_id = L.track_id GROUP BY L.track_id, L.fn")
                .arg(bin("L.fn"), bin("T.fn"), bin("T.bpm"), bin("T.lastplayed"), bin("T.tagslist"), bin("I.title"),
                     bin("I.artist"), bin("I.comment"), bin("I.genre"))
                .arg(bin("I.year"), parts.join(QStringLiteral(" UNION ALL ")));
        EXPECT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
            const TDbResult r = c.OpenSQL(QStringLiteral("SELECT (SELECT count(*) FROM (%1 EXCEPT %2) X), (SELECT "
                                                         "count(*) FROM (%2 EXCEPT %1) X), (SELECT count(*) FROM "
                                                         "search_rows), (SELECT count(*) FROM (%2) X)")
                                              .arg(rows, sources));
            EXPECT_EQ(DbAsInt64(r.Value(0, 0)), 0) << AWhen << ": rows the libraries do not give";
            EXPECT_EQ(DbAsInt64(r.Value(0, 1)), 0) << AWhen << ": rows of the libraries missing";
            EXPECT_EQ(DbAsInt64(r.Value(0, 2)), DbAsInt64(r.Value(0, 3))) << AWhen;
            // A membership row for each library's pair, on the row of that pair.
            QStringList members{QStringLiteral("SELECT lib, row_id FROM search_members WHERE FALSE")};
            for (const TLibraryListItem& lib : libs)
                members.append(QStringLiteral("SELECT DISTINCT %1, S.id FROM library_%1 L JOIN search_rows S ON "
                                              "S.track_id <=> L.track_id AND S.fn <=> L.fn")
                                   .arg(lib.Id));
            const QString want =
                QStringLiteral("SELECT * FROM (%1) W").arg(members.join(QStringLiteral(" UNION ALL ")));
            const TDbResult m = c.OpenSQL(
                QStringLiteral("SELECT (SELECT count(*) FROM (SELECT lib, row_id FROM search_members EXCEPT %1) X), "
                               "(SELECT count(*) FROM (%1 EXCEPT SELECT lib, row_id FROM search_members) X)")
                    .arg(want));
            EXPECT_EQ(DbAsInt64(m.Value(0, 0)), 0) << AWhen << ": members the libraries do not hold";
            EXPECT_EQ(DbAsInt64(m.Value(0, 1)), 0) << AWhen << ": members missing";
        })) << FErrors.join(u'\n').toStdString();
    }

    // Every sort column both ways, over all libraries and each one, walked or not:
    // the rows and order of the joins (ties taken in file name and id order).
    void ExpectSortsAsTheJoins(const char* AWhen)
    {
        QList<TLibraryListItem> libs;
        FDb->LibraryGetList(libs);
        QList<int32_t> sources{-2};
        for (const TLibraryListItem& lib : libs)
            sources.append(lib.Id);
        for (const int32_t lib : sources)
            for (const char* column : {"artist", "title", "len2", "`T`.`fn`", "playcount", "lastplayed", "year",
                                       "genre", "album", "comment", "intro", "outro", "bpm"})
                for (const char* dir : {"ASC", "DESC"}) {
                    TLibraryBuildQueryParams p;
                    p.LibraryId = lib;
                    p.OrderBy = QLatin1String(column); // as the pane names it
                    const QString order = QStringLiteral("%1 %2, lfn, track_id").arg(column, dir);
                    FDb->SetSearchTable(false);
                    const QList<int64_t> joins = Search(p, order);
                    FDb->SetSearchTable(true);
                    for (const auto walk : {TdmSQLite::TSortWalk::Never, TdmSQLite::TSortWalk::Always}) {
                        FDb->SetSortWalk(walk);
                        EXPECT_EQ(Search(p, order), joins) << AWhen << " " << column << " " << dir << " in " << lib;
                    }
                    FDb->SetSortWalk(TdmSQLite::TSortWalk::Estimate);
                }
    }

    // The trigram table holds what a fill from the search table gives (keys compared
    // as the table compares them), then is left rebuilt.
    void ExpectTrigramsMatchARebuild(const char* AWhen)
    {
        EXPECT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
            c.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS trigrams_kept"));
            c.ExecSQL(QStringLiteral("CREATE TABLE trigrams_kept LIKE search_trigrams"));
            c.ExecSQL(QStringLiteral("INSERT INTO trigrams_kept SELECT * FROM search_trigrams"));
            MySqlTrigrams::Create(c);
            const QString missing = QStringLiteral(
                "SELECT count(*) FROM %1 A WHERE NOT EXISTS (SELECT 1 FROM %2 B WHERE B.col = A.col AND B.tri = "
                "A.tri AND B.row_id = A.row_id)");
            const TDbResult r = c.OpenSQL(
                QStringLiteral("SELECT (%1), (%2), (SELECT count(*) FROM search_trigrams)")
                    .arg(missing.arg(QStringLiteral("trigrams_kept"), QStringLiteral("search_trigrams")),
                         missing.arg(QStringLiteral("search_trigrams"), QStringLiteral("trigrams_kept"))));
            EXPECT_EQ(DbAsInt64(r.Value(0, 0)), 0) << AWhen << ": trigrams of texts no longer there";
            EXPECT_EQ(DbAsInt64(r.Value(0, 1)), 0) << AWhen << ": trigrams missing";
            EXPECT_GT(DbAsInt64(r.Value(0, 2)), 0) << AWhen;
            c.ExecSQL(QStringLiteral("DROP TABLE trigrams_kept"));
        })) << AWhen << FErrors.join(u'\n').toStdString();
    }

    // Every text filter with each word, over all libraries and one, read through the
    // trigram table where the word fits it, or walked in a sort's index: the rows and
    // order of the joins.
    void ExpectTextFiltersAsTheJoins(const char* AWhen, std::initializer_list<const char*> AWords)
    {
        using F = QString TLibraryBuildQueryParams::*;
        const std::pair<F, const char*> fields[] = {
            {&TLibraryBuildQueryParams::Artist, "artist"}, {&TLibraryBuildQueryParams::Title, "title"},
            {&TLibraryBuildQueryParams::ArtistTitle, "artist/title"}, {&TLibraryBuildQueryParams::Album, "album"},
            {&TLibraryBuildQueryParams::Year, "year"}, {&TLibraryBuildQueryParams::Genre, "genre"},
            {&TLibraryBuildQueryParams::Comment, "comment"}, {&TLibraryBuildQueryParams::Filename, "file name"}};
        for (const char* word : AWords)
            for (const auto& [field, name] : fields)
                for (const int32_t lib : {-2, FA})
                    for (const char* order : {"title, lfn, track_id", "artist DESC, lfn, track_id"}) {
                        TLibraryBuildQueryParams p;
                        p.LibraryId = lib;
                        p.*field = QString::fromUtf8(word);
                        FDb->SetSearchTable(false);
                        const QList<int64_t> joins = Search(p, QLatin1String(order));
                        FDb->SetSearchTable(true);
                        FDb->SetSortWalk(TdmSQLite::TSortWalk::Never);
                        // The query built once serves the check of its plan and the search.
                        const QString query = FDb->LibraryBuildQuery(p);
                        EXPECT_EQ(query.contains(QStringLiteral("search_trigrams")), MySqlTrigrams::Fits(p.*field))
                            << word;
                        EXPECT_EQ(Search(p, query, QLatin1String(order)), joins)
                            << AWhen << ": " << name << " '" << word << "' in " << lib << " by " << order;
                        FDb->SetSortWalk(TdmSQLite::TSortWalk::Always);
                        EXPECT_EQ(Search(p, QLatin1String(order)), joins)
                            << AWhen << ", walked: " << name << " '" << word << "' in " << lib << " by " << order;
                    }
        FDb->SetSortWalk(TdmSQLite::TSortWalk::Estimate);
    }

    // The label table holds what a fill from the search table gives (keys compared
    // as the table compares them, each row's labels once), then is left rebuilt.
    void ExpectLabelsMatchARebuild(const char* AWhen)
    {
        EXPECT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
            c.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS labels_kept"));
            c.ExecSQL(QStringLiteral("CREATE TABLE labels_kept LIKE search_labels"));
            c.ExecSQL(QStringLiteral("INSERT INTO labels_kept SELECT * FROM search_labels"));
            MySqlLabels::Create(c);
            const QString missing =
                QStringLiteral("SELECT count(*) FROM %1 A WHERE NOT EXISTS (SELECT 1 FROM %2 B "
                               "WHERE B.lbl1 = A.lbl1 AND B.lbl2 = A.lbl2 AND B.row_id = A.row_id)");
            const TDbResult r =
                c.OpenSQL(QStringLiteral("SELECT (%1), (%2), (SELECT count(*) FROM search_labels), (SELECT count(*) "
                                         "FROM labels_kept)")
                              .arg(missing.arg(QStringLiteral("labels_kept"), QStringLiteral("search_labels")),
                                   missing.arg(QStringLiteral("search_labels"), QStringLiteral("labels_kept"))));
            EXPECT_EQ(DbAsInt64(r.Value(0, 0)), 0) << AWhen << ": labels of lists no longer there";
            EXPECT_EQ(DbAsInt64(r.Value(0, 1)), 0) << AWhen << ": labels missing";
            EXPECT_EQ(DbAsInt64(r.Value(0, 2)), DbAsInt64(r.Value(0, 3))) << AWhen;
            EXPECT_GT(DbAsInt64(r.Value(0, 2)), 0) << AWhen;
            c.ExecSQL(QStringLiteral("DROP TABLE labels_kept"));
        })) << AWhen
            << FErrors.join(u'\n').toStdString();
    }

    // Each label search (alone and with a title word), over all libraries and one,
    // read through the label table (lists forced in, or as estimated) or walked: the
    // rows and order of the joins.
    void ExpectLabelFiltersAsTheJoins(const char* AWhen, std::initializer_list<const char*> ALabels)
    {
        for (const char* labels : ALabels)
            for (const char* title : {"", "tit"})
                for (const int32_t lib : {-2, FA}) {
                    TLibraryBuildQueryParams p;
                    p.LibraryId = lib;
                    p.TagsString = QString::fromUtf8(labels);
                    p.Title = QLatin1String(title);
                    const QString order = QStringLiteral("title, lfn, track_id");
                    FDb->SetSearchTable(false);
                    const QList<int64_t> joins = Search(p, order);
                    FDb->SetSearchTable(true);
                    for (const auto walk :
                         {TdmSQLite::TSortWalk::Never, TdmSQLite::TSortWalk::Always, TdmSQLite::TSortWalk::Estimate}) {
                        FDb->SetSortWalk(walk);
                        const QString query = FDb->LibraryBuildQuery(p);
                        if (walk == TdmSQLite::TSortWalk::Never) {
                            EXPECT_TRUE(query.contains(QStringLiteral("search_labels"))) << labels;
                        }
                        EXPECT_EQ(Search(p, query, order), joins) << AWhen << ": '" << labels << "' and title '"
                                                                  << title << "' in " << lib << " walk " << int(walk);
                    }
                }
        FDb->SetSortWalk(TdmSQLite::TSortWalk::Estimate);
    }

    int32_t FA = -1, FB = -1;
};

TEST_P(MySqlSearchRows, FollowsTheLibrariesAndTheTracksAndSortsAsTheJoins)
{
    ExpectTableMatchesTheLibraries("as filled");
    ExpectSortsAsTheJoins("as filled");
    const std::pair<const char*, std::function<bool()>> steps[] = {
        {"a track removed from one of its libraries", [&] { return FDb->LibraryDeleteTrack(FB, 1); }},
        {"a pair added to a second library", [&] { return FDb->LibraryAddTrack(FB, 5, QStringLiteral("/m/5.mp3")); }},
        {"library rows renamed, in case only, and moved",
         [&] {
             return Exec({"UPDATE library_B SET fn = '/m/THREE.mp3' WHERE track_id = 3",
                          "UPDATE library_B SET fn = '/m/three.mp3' WHERE track_id = 3",
                          "UPDATE library_A SET track_id = 9 WHERE track_id = 7", "UPDATE library_A SET fn = fn"});
         }},
        {"tracks and tags changed, moved, lengthened and deleted",
         [&] {
             return Exec({"UPDATE tracks2 SET cuein = 3000, playcount = 5, bpm = '+90.0' WHERE track_id = 1",
                          "UPDATE tracks2 SET fn = '/m/B.mp3' WHERE track_id = 1",
                          "UPDATE tracks2 SET track_id = 9 WHERE track_id = 7",
                          "UPDATE taginfo SET title = 'ALPHA', length = NULL WHERE track_id = 2",
                          "UPDATE taginfo SET title = REPEAT('Z', 1000), genre = REPEAT('g', 769) WHERE track_id = 3",
                          "UPDATE taginfo SET artist = 'short now' WHERE track_id = 6",
                          "UPDATE taginfo SET track_id = 4 WHERE track_id = 5", "DELETE FROM tracks2 WHERE track_id = 8",
                          "INSERT INTO tracks2 (track_id, fn, cuein, cueout, bpm) VALUES (5, '/m/5.mp3', -1, 900, 'x')"});
         }},
        {"a library cleared", [&] { return FDb->LibraryClear(FA); }},
        {"a library deleted", [&] { return FDb->LibraryDelete(FB); }},
        {"a library created and filled",
         [&] {
             int32_t d = -1;
             return FDb->LibraryCreate(QStringLiteral("D"), d) &&
                    FDb->LibraryAddTrack(d, 2, QStringLiteral("/m/2.mp3")) &&
                    FDb->LibraryAddTrack(d, 6, QStringLiteral("/m/6.mp3"));
         }},
    };
    for (const auto& [when, step] : steps) {
        ASSERT_TRUE(step()) << when << FErrors.join(u'\n').toStdString();
        ExpectTableMatchesTheLibraries(when);
        ExpectSortsAsTheJoins(when);
    }
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// The filters read the whole texts (a word past the indexed part is found), and bpm
// matches the texts that `bpm = N` matched, odd ones included.
// A search of the table gives each row's track id and file name as its library holds
// them (not tracks2's name; B names track 3 otherwise than A), walked, scanned or read
// from candidates, and sorts ties on them as the joins do.
TEST_P(MySqlSearchRows, SearchesGiveTheLibrarysTrackIdsAndFileNames)
{
    using P = TLibraryBuildQueryParams;
    const struct
    {
        QString P::*Field;
        const char* Word;
    } filters[] = {{nullptr, ""}, {&P::Artist, "band"}, {&P::Title, "a"}, {&P::Duration, "3:20"}};
    for (const auto& f : filters)
        for (const int32_t lib : {-2, FA, FB}) {
            TLibraryBuildQueryParams p;
            p.LibraryId = lib;
            if (f.Field)
                p.*f.Field = QString::fromUtf8(f.Word);
            const QString order = QStringLiteral("artist, lfn DESC, track_id");
            FDb->SetSearchTable(false);
            const QStringList joins = SearchPairs(p, order);
            FDb->SetSearchTable(true);
            EXPECT_FALSE(joins.isEmpty()) << f.Word << " in " << lib;
            for (const auto walk :
                 {TdmSQLite::TSortWalk::Never, TdmSQLite::TSortWalk::Always, TdmSQLite::TSortWalk::Estimate}) {
                FDb->SetSortWalk(walk);
                EXPECT_EQ(SearchPairs(p, order), joins) << f.Word << " in " << lib << " walk " << int(walk);
            }
        }
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

TEST_P(MySqlSearchRows, FiltersGiveTheRowsOfTheJoins)
{
    ASSERT_TRUE(Exec({"INSERT INTO tracks2 (track_id, fn, bpm) VALUES (20, '/m/20', '120'), (21, '/m/21', ' 120'), "
                      "(22, '/m/22', '120abc'), (23, '/m/23', 'abc'), (24, '/m/24', NULL), (25, '/m/25', '1.2e2'), "
                      "(26, '/m/26', '0x78'), (27, '/m/27', '120.0'), (28, '/m/28', '+120'), (29, '/m/29', '-120'), "
                      "(30, '/m/30', '.5'), (31, '/m/31', '0120'), (32, '/m/32', '120.'), (33, '/m/33', '\t120'), "
                      "(34, '/m/34', '12O'), (35, '/m/35', '1e-400'), (36, '/m/36', '119.9999999999999999999'), "
                      "(37, '/m/37', '-0'), (38, '/m/38', '- 120'), (39, '/m/39', '120e'), (40, '/m/40', '1200e-1')"}));
    for (int id = 20; id <= 40; ++id)
        ASSERT_TRUE(FDb->LibraryAddTrack(FA, id, QStringLiteral("/m/%1").arg(id)));
    ExpectTableMatchesTheLibraries("bpm texts");
    const auto compare = [&](QString TLibraryBuildQueryParams::*AField, const char* AText) {
        for (const int32_t lib : {-2, FA}) {
            TLibraryBuildQueryParams p;
            p.LibraryId = lib;
            p.*AField = QString::fromUtf8(AText);
            const QString order = QStringLiteral("title, lfn, track_id");
            FDb->SetSearchTable(false);
            const QList<int64_t> joins = Search(p, order);
            FDb->SetSearchTable(true);
            EXPECT_EQ(Search(p, order), joins) << AText << " in " << lib;
        }
    };
    for (const char* bpm : {"120", "0", "-120", "12", "100", "90", "1", "not a number", "99999999999999999999", "9223372036854775807"})
        compare(&TLibraryBuildQueryParams::BPM, bpm);
    for (const char* word : {"needle", "ttt", "band", "c", "x"}) {
        compare(&TLibraryBuildQueryParams::Comment, word);
        compare(&TLibraryBuildQueryParams::ArtistTitle, word);
    }
    compare(&TLibraryBuildQueryParams::Duration, "0:07");
    compare(&TLibraryBuildQueryParams::Intro, "0:01");
    TLibraryBuildQueryParams p;
    p.LibraryId = -2;
    p.Comment = QStringLiteral("needle"); // past the 768 characters the index holds
    EXPECT_EQ(Search(p, QStringLiteral("title")), (QList<int64_t>{6}));
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// With no filter the sort walks the table's index, unless a row holds a longer text
// in the sort column than the index does; with a filter, when most rows pass it.
TEST_P(MySqlSearchRows, NoFilterWalksTheSortIndex)
{
    const auto plan = [&](const QString& ATitle, const char* AOrder) {
        TLibraryBuildQueryParams p;
        p.LibraryId = -2;
        p.Title = ATitle;
        QString text;
        const QString sql = FDb->LibraryBuildQuery(p) + QStringLiteral(" ORDER BY %1 DESC LIMIT 1000").arg(AOrder);
        EXPECT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
            auto st = c.Prepare(QStringLiteral("EXPLAIN ") + sql);
            if (st->ParamNames().contains(QStringLiteral("title")))
                st->Bind(QStringLiteral("title"), ATitle);
            const TDbResult r = st->Open();
            for (const QVariantList& row : r.Rows)
                text += DbAsString(row.value(2)) + u' ' + DbAsString(row.value(5)) + u' ' + DbAsString(row.value(9)) +
                        u'\n';
        })) << FErrors.join(u'\n').toStdString();
        return text;
    };
    const struct
    {
        const char* Title;
        const char* Order;
        const char* Index; // walked; nullptr: sorted
    } cases[] = {{"", "`T`.`fn`", "search_rows_tfn"}, {"", "len2", "search_rows_len2"},
                 {"", "title", nullptr},                 {"a", "`T`.`fn`", nullptr},
                 {"t", "`T`.`fn`", "search_rows_tfn"}};
    // Enough rows for a walk to pay, and a title most of them hold.
    ASSERT_TRUE(Exec({"INSERT INTO tracks2 (track_id, fn, cuein, cueout) SELECT seq, CONCAT('/n/', seq), -1, -1 FROM "
                      "seq_100_to_15099",
                      "INSERT INTO taginfo (track_id, title, length) SELECT seq, CONCAT('t', seq % 97), seq FROM "
                      "seq_100_to_15099"}) &&
                AddToLibrary("A", "TRUE"))
        << FErrors.join(u'\n').toStdString();
    for (const auto& c : cases) {
        const QString text = plan(QLatin1String(c.Title), c.Order);
        EXPECT_EQ(text.contains(QStringLiteral("filesort")), !c.Index) << c.Order << "\n" << text.toStdString();
        if (c.Index) {
            EXPECT_TRUE(text.contains(QLatin1String(c.Index))) << text.toStdString();
        }
    }
    // Once no title is longer than the index holds (TitleKeyChars, fewer than the other
    // texts: the index holds the intro, genre and year too), the title's index is walked.
    ASSERT_TRUE(Exec({CutTitles(::MySqlSearchRows::TitleKeyChars + 1).c_str()}));
    EXPECT_TRUE(plan(QString(), "title").contains(QStringLiteral("filesort")));
    ASSERT_TRUE(Exec({CutTitles(::MySqlSearchRows::TitleKeyChars).c_str()}));
    const QString text = plan(QString(), "title");
    EXPECT_TRUE(text.contains(QStringLiteral("search_rows_title")) && !text.contains(QStringLiteral("filesort")))
        << text.toStdString();
    // Over one library the walk reads the sort's index alone (SI), then the row of an
    // entry that is the library's.
    for (const char* order : {"title", "`T`.`fn`", "len2", "playcount"}) {
        TLibraryBuildQueryParams p;
        p.LibraryId = FA;
        p.OrderBy = QLatin1String(order);
        const QString walk = Explain(p, QStringLiteral("%1 DESC").arg(QLatin1String(order)), 2);
        EXPECT_TRUE(walk.startsWith(QStringLiteral("SI Using index\n")) && !walk.contains(QStringLiteral("filesort")))
            << order << "\n"
            << walk.toStdString();
    }
}

// A walk in title order with an intro, genre or year filter tests it in the title's
// index (which holds them) before it reads a row; the rows of the joins, NULL titles
// and titles that sort before the empty one (a leading TAB) included, either way. A
// genre longer than the index holds is tested in the row, with the same rows.
TEST_P(MySqlSearchRows, TitleWalkTestsTheIntroGenreAndYearInTheIndex)
{
    ASSERT_TRUE(Exec({CutTitles(::MySqlSearchRows::TitleKeyChars).c_str(),
                      "INSERT INTO tracks2 (track_id, fn, cuein, cueout, intro) SELECT seq, CONCAT('/n/', seq), -1, "
                      "-1, seq % 15 * 1000 FROM seq_100_to_15099",
                      "INSERT INTO taginfo (track_id, title, genre, year, length) SELECT seq, CONCAT(IF(seq % 50 = 0, "
                      "CHAR(9), ''), 't', seq % 97), IF(seq % 13 = 0, NULL, CONCAT('G', seq % 11)), IF(seq % 17 = 0, "
                      "'', 1990 + seq % 7), seq FROM seq_100_to_15099 WHERE seq % 40 <> 0"}) &&
                AddToLibrary("A", "seq % 3 <> 0") && AddToLibrary("B", "seq % 2 = 0"))
        << FErrors.join(u'\n').toStdString();
    const struct
    {
        const char* Intro;
        const char* Genre;
        const char* Year;
    } filters[] = {{"0:00", "", ""}, {"0:07", "", ""}, {"0:14", "", ""},
                   {"", "g3", ""},   {"", "", "1993"}, {"0:07", "G1", "199"}};
    // Tested in the title's index entry: pushed down to it, or in a walk of one library,
    // on the index read alone (before the row's membership and the row).
    const auto testedInIndex = [](const QString& AText) {
        return AText.contains(QStringLiteral("search_rows_title Using index condition")) ||
               AText.startsWith(QStringLiteral("search_rows_title Using where; Using index"));
    };
    const auto check = [&](const char* AWhen, bool AInIndex) {
        for (const int32_t lib : {FA, -2})
            for (const auto& f : filters)
                for (const char* dir : {"ASC", "DESC"}) {
                    TLibraryBuildQueryParams p;
                    p.LibraryId = lib;
                    p.Intro = QLatin1String(f.Intro);
                    p.Genre = QLatin1String(f.Genre);
                    p.Year = QLatin1String(f.Year);
                    p.OrderBy = QStringLiteral("title");
                    const std::string what = std::string(AWhen) + " " + f.Intro + "/" + f.Genre + "/" + f.Year + " " +
                                             dir + " in " + std::to_string(lib);
                    const QString order = QStringLiteral("title %1, lfn %1, track_id %1").arg(QLatin1String(dir));
                    FDb->SetSearchTable(false);
                    const QList<int64_t> joins = Search(p, order);
                    FDb->SetSearchTable(true);
                    EXPECT_GT(joins.size(), 50) << what;
                    for (const auto walk : {TdmSQLite::TSortWalk::Always, TdmSQLite::TSortWalk::Never}) {
                        FDb->SetSortWalk(walk);
                        EXPECT_EQ(Search(p, order), joins) << what << " walk " << int(walk);
                    }
                    FDb->SetSortWalk(TdmSQLite::TSortWalk::Always);
                    const QString text = Explain(p, order);
                    if (qstrcmp(dir, "ASC") == 0 && (AInIndex || *f.Intro)) {
                        EXPECT_TRUE(testedInIndex(text)) << what << "\n" << text.toStdString();
                    }
                    FDb->SetSortWalk(TdmSQLite::TSortWalk::Estimate);
                }
    };
    check("short texts", true);
    // Left to the estimate, a genre that a sixth of the rows pass is walked in the
    // title's index (an entry turned down there costs a fraction of a row's lookup),
    // not taken from its candidates and sorted.
    {
        TLibraryBuildQueryParams p;
        p.LibraryId = FA;
        p.Genre = QStringLiteral("g1");
        p.OrderBy = QStringLiteral("title");
        const QString text = Explain(p, QStringLiteral("title"));
        EXPECT_TRUE(testedInIndex(text)) << text.toStdString();
    }
    ASSERT_TRUE(Exec({"UPDATE taginfo SET genre = CONCAT('g3', REPEAT('x', 200)) WHERE track_id = 103"}));
    check("a long genre", false);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// A filled database of version 10 or 11 (no search table on MariaDB) gains it,
// filled from the libraries, with every row kept; its triggers then follow.
TEST_P(MySqlSearchRows, EarlierVersionsGainTheTableAndKeepEveryRow)
{
    const QString counts =
        QStringLiteral("SELECT (SELECT count(*) FROM tracks2), (SELECT sum(intro) FROM tracks2), (SELECT count(*) "
                       "FROM taginfo), (SELECT sum(length) FROM taginfo), (SELECT count(*) FROM library_%1), (SELECT "
                       "count(*) FROM library_%2), (SELECT count(*) FROM libraries)")
            .arg(FA)
            .arg(FB);
    for (const int version : {10, 11}) {
        ASSERT_NO_FATAL_FAILURE(ExpectUpgradeKeeps(version, counts, [&](TDbConnection& c) {
            const TDbResult r = c.OpenSQL(QStringLiteral(
                "SELECT trigger_name FROM information_schema.triggers WHERE trigger_schema = DATABASE()"));
            ASSERT_EQ(r.RowCount(), 6 + 2 * 3 + 3 + 3) << version; // the search, trigram and label tables
            for (int i = 0; i < r.RowCount(); ++i)
                c.ExecSQL(QStringLiteral("DROP TRIGGER %1").arg(DbAsString(r.Value(i, 0))));
            c.ExecSQL(QStringLiteral("DROP TABLE search_rows"));
            c.ExecSQL(QStringLiteral("DROP TABLE search_trigrams"));
            c.ExecSQL(QStringLiteral("DROP TABLE search_labels"));
        }));
        ExpectTableMatchesTheLibraries(version == 10 ? "from 10" : "from 11");
        ASSERT_TRUE(FDb->LibraryAddTrack(FB, 3, QStringLiteral("/m/3.mp3")));
        ASSERT_TRUE(Exec({"UPDATE taginfo SET title = 'changed' WHERE track_id = 1"}));
        ExpectTableMatchesTheLibraries("changed after the upgrade");
        ExpectSortsAsTheJoins("upgraded");
    }
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// The walk's estimate counts the rows of the searched library among those that pass
// (a filter may pass one library's rows only), and with a numeric filter weighs the
// walk against the rows of the filter's range, not against a scan; the plan chosen
// gives the rows of the joins.
TEST_P(MySqlSearchRows, FilterWalkWeighsTheLibrarysRowsAndANumericRange)
{
    // 15,000 more tracks: odd ones in A with an "odd" title and a 1 s intro, even ones in B.
    ASSERT_TRUE(Exec({"INSERT INTO tracks2 (track_id, fn, cuein, cueout, intro) SELECT seq, CONCAT('/n/', seq), -1, "
                      "-1, seq % 2 * 1000 FROM seq_100_to_15099",
                      "INSERT INTO taginfo (track_id, title, length) SELECT seq, CONCAT(IF(seq % 2, 'odd ', 'even "
                      "'), seq % 97), seq FROM seq_100_to_15099"}) &&
                AddToLibrary("A", "seq % 2 = 1") && AddToLibrary("B", "seq % 2 = 0"))
        << FErrors.join(u'\n').toStdString();
    const struct
    {
        const char* Title;
        const char* Intro;
        bool InA; // else all libraries
        bool Walked;
    } cases[] = {{"odd", "", true, true},   // half the table passes, all of it A's
                 {"odd", "", false, true},  // ... and over all libraries
                 {"even", "", true, false}, // none of A's rows passes
                 {"", "0:01", false, true}, // half the rows in the intro's range: walked
                 {"", "0:05", false, false}}; // one row in it: taken from the range and sorted
    const QString order = QStringLiteral("`T`.`fn` DESC");
    for (const auto& c : cases) {
        TLibraryBuildQueryParams p;
        p.LibraryId = c.InA ? FA : -2;
        p.Title = QLatin1String(c.Title);
        p.Intro = QLatin1String(c.Intro);
        QString text;
        const QString sql = FDb->LibraryBuildQuery(p) + QStringLiteral(" ORDER BY ") + order + QStringLiteral(" LIMIT 1000");
        EXPECT_TRUE(FDb->ExecGuarded([&](TDbConnection& conn) {
            auto st = conn.Prepare(QStringLiteral("EXPLAIN ") + sql);
            if (st->ParamNames().contains(QStringLiteral("title")))
                st->Bind(QStringLiteral("title"), p.Title);
            for (const QVariantList& row : st->Open().Rows)
                text += DbAsString(row.value(5)) + u' ' + DbAsString(row.value(9)) + u'\n';
        })) << FErrors.join(u'\n').toStdString();
        const bool walked = text.contains(QStringLiteral("search_rows_tfn")) && !text.contains(QStringLiteral("filesort"));
        EXPECT_EQ(walked, c.Walked) << c.Title << c.Intro << " in " << (c.InA ? "A" : "all") << "\n"
                                    << text.toStdString();
        const QList<int64_t> rows = Search(p, order);
        FDb->SetSearchTable(false);
        EXPECT_EQ(rows, Search(p, order)) << c.Title << c.Intro;
        FDb->SetSearchTable(true);
    }
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// Texts that fold (case, accents, ß, ligatures), other scripts, quotes, wildcards,
// names standing in file names, long texts (past the indexes and past a thousand
// characters), empty and NULL columns; words of one to many characters, across a space.
TEST_P(MySqlSearchRows, TextFiltersThroughTrigramsGiveTheRowsOfTheJoins)
{
    ASSERT_TRUE(Exec({
        "INSERT INTO tracks2 (track_id, fn) VALUES (50, '/x/ÜBER/Straße.MP3'), (51, '/x/uber/strasse.mp3'), "
        "(52, '/x/Nameless Über Track.mp3'), (53, '/x/spaces.mp3'), (54, '/x/Иван.mp3'), (55, '/x/long.mp3'), "
        "(56, '/x/untagged love fire.mp3'), (57, '/x/nulls.mp3'), (58, '/x/odd.mp3')",
        "INSERT INTO taginfo (track_id, artist, title, album, year, genre, comment) VALUES "
        "(50, 'Über Band', 'Straße', 'Rock''n''Roll', '1977', 'Schlager', '50% off_now'), "
        "(51, 'uber band', 'strasse', 'O\"Quote', '77', 'rock', NULL), (52, '', '', '', '', '', ''), "
        "(53, '   ', '', NULL, NULL, NULL, NULL), (54, 'Иван Петров', 'Ночь', '東京ラブ', '2001', '😀😁😂', 'ünïcödé'), "
        "(55, 'love', 'fire', REPEAT('a', 770), '1977', 'Pop', CONCAT(REPEAT('y', 1200), 'Needle in a long one')), "
        "(57, NULL, NULL, NULL, NULL, NULL, NULL), (58, 'ǅemal', 'Æther ﬁre', 'ss', 'ß', 'uBer', 'strase')",
    }));
    for (int id = 50; id <= 58; ++id)
        ASSERT_TRUE(FDb->LibraryAddTrack(id % 3 ? FA : FB, id, QStringLiteral("/x/%1.mp3").arg(id)));
    ExpectTrigramsMatchARebuild("as filled");
    const auto words = {"über", "UBER", "straße", "strasse", "raß", "ß", "ss", "rock'n", "o\"q", "50%", "off_now",
                        "a", "ab", "aaa", "r b", "ve f", "needle in", "yyy", ".mp3", "/x/", "иван", "ночь", "京ラ",
                        "😀😁", "   ", "track", "æth", "ﬁre", "fire", "ǆem", "197", "1977", "ünï", "needle"};
    ExpectTextFiltersAsTheJoins("as filled", words);
    // A label past the characters of a list that the table's column holds.
    ASSERT_TRUE(Exec({"UPDATE tracks2 SET tagslist = CONCAT(REPEAT('x', 800), CHAR(9), 'news') WHERE track_id = 50",
                      "UPDATE tracks2 SET tagslist = CONCAT('news', CHAR(9), 'top') WHERE track_id = 52"}));
    for (const int32_t lib : {-2, FA}) {
        TLibraryBuildQueryParams p;
        p.LibraryId = lib;
        p.TagsString = QStringLiteral("news");
        FDb->SetSearchTable(false);
        const QList<int64_t> joins = Search(p, QStringLiteral("title, lfn, track_id"));
        FDb->SetSearchTable(true);
        EXPECT_EQ(Search(p, QStringLiteral("title, lfn, track_id")), joins) << lib;
        EXPECT_TRUE(joins.contains(50) || lib != -2);
    }
    const std::pair<const char*, std::function<bool()>> steps[] = {
        {"artist and title emptied, then set",
         [&] {
             return Exec({"UPDATE taginfo SET artist = '', title = '' WHERE track_id = 51",
                          "UPDATE taginfo SET artist = 'Renamed' WHERE track_id = 52"});
         }},
        {"file names changed",
         [&] {
             return Exec({"UPDATE tracks2 SET fn = '/x/Moved ÜBER.mp3' WHERE track_id = 51",
                          "UPDATE tracks2 SET fn = '/x/nowhere.mp3' WHERE track_id = 50"});
         }},
        {"long texts added and removed",
         [&] {
             return Exec({"UPDATE taginfo SET comment = 'short', album = 'aab' WHERE track_id = 55",
                          "UPDATE taginfo SET title = CONCAT(REPEAT('q', 770), 'Straße r b') WHERE track_id = 50"});
         }},
        {"texts unchanged, counts changed",
         [&] { return Exec({"UPDATE tracks2 SET playcount = 9", "UPDATE taginfo SET album = album"}); }},
        {"tags and tracks removed",
         [&] {
             return Exec({"DELETE FROM taginfo WHERE track_id = 54", "DELETE FROM tracks2 WHERE track_id = 58"}) &&
                    FDb->LibraryDeleteTrack(FA, 56);
         }},
        {"no text longer than the indexes hold", // the walks test the walked index's entries
         [&] {
             return Exec({"UPDATE taginfo SET artist = LEFT(artist, 700), title = LEFT(title, 700), album = "
                          "LEFT(album, 700), comment = LEFT(comment, 700)"});
         }},
    };
    for (const auto& [when, step] : steps) {
        ASSERT_TRUE(step()) << when << FErrors.join(u'\n').toStdString();
        ExpectTrigramsMatchARebuild(when);
        ExpectTextFiltersAsTheJoins(when, words);
    }
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// A filled database of version 12 or 13 gains the trigram table, filled from the
// search table, with every row kept; its triggers then follow.
TEST_P(MySqlSearchRows, EarlierVersionsGainTheTrigramTable)
{
    for (const int version : {12, 13}) {
        ASSERT_NO_FATAL_FAILURE(ExpectUpgradeKeeps(
            version, QStringLiteral("SELECT count(*) FROM search_rows"), [](TDbConnection& c) {
                for (const char* event : {"insert", "update", "delete"})
                    c.ExecSQL(QStringLiteral("DROP TRIGGER search_trigrams_rows_%1").arg(QLatin1String(event)));
                c.ExecSQL(QStringLiteral("DROP TABLE search_trigrams"));
            }));
        ExpectTableMatchesTheLibraries(version == 12 ? "from 12" : "from 13");
        ExpectTrigramsMatchARebuild(version == 12 ? "from 12" : "from 13");
        ASSERT_TRUE(Exec({"UPDATE taginfo SET title = 'changed title' WHERE track_id = 1"}));
        ExpectTrigramsMatchARebuild("changed after the upgrade");
        ExpectTextFiltersAsTheJoins("upgraded", {"changed", "band", "needle", "ttt", "mp3"});
    }
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// Lists that differ in case, accents, ß and trailing blanks, labels with quotes,
// LIKE's wildcards and escape, labels longer than the table holds and past the
// list's indexed part, empty lists, empty and NULL ones, tracks without a list; the
// table follows changes and the label filters give the rows of the joins.
TEST_P(MySqlSearchRows, LabelFiltersThroughTheLabelTableGiveTheRowsOfTheJoins)
{
    ASSERT_TRUE(Exec({
        "INSERT INTO tracks2 (track_id, fn, tagslist) VALUES (60, '/y/60', CONCAT('news', CHAR(9), 'Jingle')), "
        "(61, '/y/61', CONCAT('NEWS', CHAR(9), 'top')), (62, '/y/62', CONCAT('Straße', CHAR(9), 'rock''n''roll')), "
        "(63, '/y/63', CONCAT('strasse', CHAR(9), '50%', CHAR(9), 'a_b')), (64, '/y/64', CONCAT('news ', CHAR(9), "
        "'x!y')), (65, '/y/65', ''), (66, '/y/66', CONCAT('top', CHAR(9), CHAR(9), 'news')), (67, '/y/67', NULL), "
        "(68, '/y/68', CONCAT(REPEAT('l', 300), 'a', CHAR(9), 'ünï')), (69, '/y/69', CONCAT(REPEAT('l', 300), 'b')), "
        "(70, '/y/70', CONCAT(REPEAT('z', 800), CHAR(9), 'jingle', CHAR(9), 'news')), (71, '/y/71', 'news jingle')",
        "INSERT INTO taginfo (track_id, artist, title) VALUES (60, 'a', 'title one'), (61, 'b', 'tit'), (62, 'c', "
        "'x'), (63, 'd', 'title'), (64, 'e', 'other'), (66, 'f', 'titles'), (68, 'g', 'tit'), (70, 'h', 'tit')",
    }));
    for (int id = 60; id <= 71; ++id)
        ASSERT_TRUE(FDb->LibraryAddTrack(id % 3 ? FA : FB, id, QStringLiteral("/y/%1.mp3").arg(id)));
    ExpectLabelsMatchARebuild("as filled");
    const std::string longA = std::string(300, 'l') + "a";
    const auto labels = {"news",        "NEWS\tjingle", "jingle\tnews", " news ",      "straße",      "strasse",
                         "rock'n'roll", "50%",          "a_b",          "a%b",         "x!y",         "x",
                         "top\t\tnews", "ünï",          "uni",          longA.c_str(), "news jingle", "nothing\tnews"};
    ExpectLabelFiltersAsTheJoins("as filled", labels);
    const std::pair<const char*, std::function<bool()>> steps[] = {
        {"lists changed, lengthened and emptied",
         [&] {
             return Exec({"UPDATE tracks2 SET tagslist = 'jingle' WHERE track_id = 60",
                          "UPDATE tracks2 SET tagslist = CONCAT(REPEAT('q', 900), CHAR(9), 'news') WHERE track_id = 61",
                          "UPDATE tracks2 SET tagslist = NULL WHERE track_id = 62",
                          "UPDATE tracks2 SET tagslist = CONCAT('a_b', CHAR(9), 'news') WHERE track_id = 67",
                          "UPDATE tracks2 SET tagslist = 'News' WHERE track_id = 64"});
         }},
        {"lists unchanged, counts changed", [&] { return Exec({"UPDATE tracks2 SET playcount = 3"}); }},
        {"tracks moved and removed",
         [&] {
             return Exec({"UPDATE tracks2 SET track_id = 72 WHERE track_id = 66",
                          "DELETE FROM tracks2 WHERE track_id = 70"}) &&
                    FDb->LibraryDeleteTrack(FA, 63) && FDb->LibraryAddTrack(FB, 63, QStringLiteral("/y/63.mp3"));
         }},
    };
    for (const auto& [when, step] : steps) {
        ASSERT_TRUE(step()) << when << FErrors.join(u'\n').toStdString();
        ExpectLabelsMatchARebuild(when);
        ExpectLabelFiltersAsTheJoins(when, labels);
    }
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// A label pair's list intersected after a shorter one (a rare title's trigrams) is read
// once, not once per row of the other (a nested loop over the pair's rows in each order).
TEST_P(MySqlSearchRows, LabelListAfterAShorterListIsReadOnce)
{
    ASSERT_TRUE(Exec({"INSERT INTO tracks2 (track_id, fn, cuein, cueout, tagslist) SELECT seq, CONCAT('/n/', seq), "
                      "-1, -1, CONCAT('news', CHAR(9), 'jingle') FROM seq_100_to_15099",
                      "INSERT INTO taginfo (track_id, title, length) SELECT seq, IF(seq % 500 = 0, 'zqxw', "
                      "CONCAT('t', seq % 97)), seq FROM seq_100_to_15099"}) &&
                AddToLibrary("A", "TRUE"))
        << FErrors.join(u'\n').toStdString();
    for (const char* pair : {"news\tjingle", "jingle\tnews"}) {
        TLibraryBuildQueryParams p;
        p.LibraryId = -2;
        p.Title = QStringLiteral("zqxw");
        p.TagsString = QLatin1String(pair);
        p.OrderBy = QStringLiteral("title");
        FDb->SetSortWalk(TdmSQLite::TSortWalk::Estimate);
        const QString sql = FDb->LibraryBuildQuery(p);
        const QString text = Explain(p, QStringLiteral("title"), 2); // by table
        EXPECT_TRUE(sql.contains(QStringLiteral("search_labels"))) << sql.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("join buffer"))) << pair << "\n" << text.toStdString();
        FDb->SetSearchTable(false);
        const QList<int64_t> joins = Search(p, QStringLiteral("title, lfn"));
        FDb->SetSearchTable(true);
        EXPECT_EQ(joins.size(), 30);
        EXPECT_EQ(Search(p, QStringLiteral("title, lfn")), joins) << pair;
    }
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// A filled database of version 15 gains the label table, filled from the search
// table, with every row kept; its triggers then follow.
TEST_P(MySqlSearchRows, Version15GainsTheLabelTable)
{
    ASSERT_TRUE(Exec({"UPDATE tracks2 SET tagslist = CONCAT('news', CHAR(9), 'top') WHERE track_id IN (1, 2, 3)"}));
    const QString counts =
        QStringLiteral(
            "SELECT (SELECT count(*) FROM search_rows), (SELECT count(*) FROM search_trigrams), (SELECT count(*) FROM "
            "tracks2), (SELECT count(*) FROM taginfo), (SELECT count(*) FROM library_%1), (SELECT count(*) FROM "
            "library_%2)")
            .arg(FA)
            .arg(FB);
    ASSERT_NO_FATAL_FAILURE(ExpectUpgradeKeeps(15, counts, [](TDbConnection& c) {
        for (const char* event : {"insert", "update", "delete"})
            c.ExecSQL(QStringLiteral("DROP TRIGGER search_labels_rows_%1").arg(QLatin1String(event)));
        c.ExecSQL(QStringLiteral("DROP TABLE search_labels"));
    }));
    ExpectLabelsMatchARebuild("from 15");
    ASSERT_TRUE(Exec({"UPDATE tracks2 SET tagslist = 'jingle' WHERE track_id = 1"}));
    ExpectLabelsMatchARebuild("changed after the upgrade");
    ExpectLabelFiltersAsTheJoins("upgraded", {"news", "jingle", "top\tnews"});
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// A filled database of version 16 gains the membership table, filled from the
// libraries, with every row kept; the libraries' triggers then keep it.
TEST_P(MySqlSearchRows, EarlierVersionsGainTheMembershipTable)
{
    const QString counts =
        QStringLiteral(
            "SELECT (SELECT count(*) FROM search_rows), (SELECT sum(n) FROM search_rows), (SELECT count(*) FROM "
            "tracks2), (SELECT count(*) FROM taginfo), (SELECT count(*) FROM library_%1), (SELECT count(*) FROM "
            "library_%2)")
            .arg(FA)
            .arg(FB);
    ASSERT_NO_FATAL_FAILURE(ExpectUpgradeKeeps(
        16, counts, [](TDbConnection& c) { c.ExecSQL(QStringLiteral("DROP TABLE search_members")); }));
    ExpectTableMatchesTheLibraries("from 16");
    ASSERT_TRUE(FDb->LibraryAddTrack(FB, 5, QStringLiteral("/m/5.mp3")));
    ASSERT_TRUE(FDb->LibraryDeleteTrack(FA, 1));
    ExpectTableMatchesTheLibraries("changed after the upgrade");
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// A filled database of version 21 (the title's index of the title alone) or 22 (of
// the title and the intro) gains the intro, genre and year in it: a title, genre or
// year longer than its shorter column is kept whole beside it, every row kept; the
// triggers then write them so. The step run again changes nothing.
TEST_P(MySqlSearchRows, EarlierVersionsGainTheTextsInTheTitleIndex)
{
    using ::MySqlSearchRows::GenreKeyChars, ::MySqlSearchRows::TitleKeyChars, ::MySqlSearchRows::YearKeyChars;
    const QString counts =
        QStringLiteral("SELECT (SELECT count(*) FROM search_rows), (SELECT sum(n) FROM search_rows), (SELECT "
                       "sum(CRC32(CONCAT_WS('|', coalesce(title_long, title), coalesce(genre_long, genre), "
                       "coalesce(year_long, year)))) FROM search_rows), (SELECT count(*) FROM search_members), (SELECT "
                       "count(*) FROM search_trigrams), (SELECT count(*) FROM taginfo)");
    // The track's texts: cut to their columns, and kept whole beside them.
    const auto expectCut = [&](int ATrackId, const char* AWhen) {
        EXPECT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
            EXPECT_EQ(DbAsInt64(c.OpenSQL(QStringLiteral("SELECT count(*) FROM search_rows WHERE track_id = %1 AND "
                                                         "CHAR_LENGTH(title) = %2 AND CHAR_LENGTH(title_long) = 700 "
                                                         "AND CHAR_LENGTH(genre) = %3 AND CHAR_LENGTH(genre_long) = 100 "
                                                         "AND CHAR_LENGTH(year) = %4 AND CHAR_LENGTH(year_long) = 40")
                                              .arg(ATrackId)
                                              .arg(TitleKeyChars)
                                              .arg(GenreKeyChars)
                                              .arg(YearKeyChars))
                                    .Value(0, 0)),
                      1)
                << ATrackId << " " << AWhen;
        }));
    };
    const char* const longTexts = "UPDATE taginfo SET title = REPEAT('u', 700), genre = REPEAT('g', 100), year = "
                                  "REPEAT('1', 40) WHERE track_id = %1";
    for (const int version : {21, 22}) {
        ASSERT_TRUE(Exec({QString::fromLatin1(longTexts).arg(1).toUtf8().constData()}));
        ASSERT_NO_FATAL_FAILURE(ExpectUpgradeKeeps(version, counts, [&](TDbConnection& c) {
            // The table as it was: the texts' columns and the title's index of then.
            const int titleChars = version == 21 ? 768 : 767;
            c.ExecSQL(QStringLiteral("ALTER TABLE search_rows MODIFY title VARCHAR(%1) CHARACTER SET utf8mb4 COLLATE "
                                     "utf8mb4_unicode_ci, MODIFY genre VARCHAR(768) CHARACTER SET utf8mb4 COLLATE "
                                     "utf8mb4_unicode_ci, MODIFY year VARCHAR(768) CHARACTER SET utf8mb4 COLLATE "
                                     "utf8mb4_unicode_ci, DROP INDEX search_rows_title, ADD INDEX search_rows_title "
                                     "(%2)")
                          .arg(titleChars)
                          .arg(version == 21 ? QStringLiteral("title") : QStringLiteral("title, intro")));
            for (const auto& [column, chars] : {std::pair{"title", titleChars}, {"genre", 768}, {"year", 768}})
                c.ExecSQL(QStringLiteral("UPDATE search_rows SET %1 = LEFT(coalesce(%1_long, %1), %2), %1_long = "
                                         "IF(CHAR_LENGTH(coalesce(%1_long, %1)) > %2, coalesce(%1_long, %1), NULL)")
                              .arg(QLatin1String(column))
                              .arg(chars));
            ASSERT_EQ(DbAsInt64(c.OpenSQL(QStringLiteral("SELECT count(*) FROM search_rows WHERE CHAR_LENGTH(title) "
                                                         "= 700 AND title_long IS NULL AND genre_long IS NULL"))
                                    .Value(0, 0)),
                      1);
        }));
        ExpectTableMatchesTheLibraries(version == 21 ? "from 21" : "from 22");
        EXPECT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
            const TDbResult r = c.OpenSQL(QStringLiteral(
                "SELECT GROUP_CONCAT(column_name ORDER BY seq_in_index) FROM information_schema.statistics WHERE "
                "table_schema = DATABASE() AND table_name = 'search_rows' AND index_name = 'search_rows_title'"));
            EXPECT_EQ(DbAsString(r.Value(0, 0)), QStringLiteral("title,intro,genre,year"));
        }));
        expectCut(1, "upgraded");
        ASSERT_TRUE(Exec({QString::fromLatin1(longTexts).arg(2).toUtf8().constData()}));
        ExpectTableMatchesTheLibraries("texts written after the upgrade");
        expectCut(2, "written after the upgrade");
        // Again on the upgraded table: nothing changes.
        QVariantList before;
        ASSERT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
            before = c.OpenSQL(counts).Rows.value(0);
            ::MySqlSearchRows::AddTextsToTitleIndex(c, {QStringLiteral("library_%1").arg(FA),
                                                      QStringLiteral("library_%1").arg(FB)});
            EXPECT_EQ(c.OpenSQL(counts).Rows.value(0), before);
        }));
        expectCut(1, "again");
        ExpectTableMatchesTheLibraries("again");
        ASSERT_TRUE(Exec({"UPDATE taginfo SET title = 'short', genre = 'g', year = '1' WHERE track_id = 2"}));
        ExpectTableMatchesTheLibraries("shortened after the upgrade");
    }
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// The end of a library build (its lock's release) gathers the statistics of the tables
// it filled: the search table's index statistics count the rows added during the build
// at once (the table's own recalculation off here, which runs some time after a fill).
TEST_P(MySqlSearchRows, BuildEndGathersTheStatistics)
{
    const auto rowsPerKey = [&] {
        int64_t n = -1;
        EXPECT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
            n = DbAsInt64(c.OpenSQL(QStringLiteral("SELECT CARDINALITY FROM information_schema.statistics WHERE "
                                                   "table_schema = DATABASE() AND table_name = 'search_rows' AND "
                                                   "index_name = 'search_rows_key'"))
                              .Value(0, 0),
                          -1);
        }));
        return n;
    };
    ASSERT_TRUE(FDb->ExecGuarded([&](TDbConnection& c) {
        c.ExecSQL(QStringLiteral("ALTER TABLE search_rows STATS_AUTO_RECALC = 0"));
        c.OpenSQL(QStringLiteral("ANALYZE TABLE search_rows"));
    }));
    EXPECT_LT(rowsPerKey(), 100);
    {
        QString why;
        const auto lock = FDb->LockLibraryBuild(FA, {}, why);
        ASSERT_TRUE(lock) << why.toStdString();
        ASSERT_TRUE(AddToLibrary("A", "TRUE")) << FErrors.join(u'\n').toStdString();
        EXPECT_LT(rowsPerKey(), 1000) << "while the build runs";
    }
    EXPECT_GT(rowsPerKey(), 10000);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// Over one library, the numeric ranges and the short words of the album, year, genre
// and comment read the ids of their rows from the filters' indexes, then the library's
// among them; the rows of the joins either way, alone and together, rows without a
// track id repeating a pair included.
TEST_P(MySqlSearchRows, CandidatesOfOneLibraryGiveTheRowsOfTheJoins)
{
    ASSERT_TRUE(Exec({"INSERT INTO tracks2 (track_id, fn, cuein, cueout, intro, bpm) SELECT seq, CONCAT('/n/', seq), "
                      "-1, -1, seq % 7 * 1000, CONCAT(seq % 5 + 118) FROM seq_100_to_2099",
                      "INSERT INTO taginfo (track_id, title, album, year, genre, comment, length) SELECT seq, "
                      "CONCAT('t', seq % 97), CONCAT('Album ', seq % 13), CONCAT(1990 + seq % 20), IF(seq % 3, "
                      "'Rock', ''), IF(seq % 11 = 0, 'xy', IF(seq % 2, '', '   ')), 60000 + seq % 9 * 1000 FROM "
                      "seq_100_to_2099",
                      "INSERT INTO library_A (track_id, fn) SELECT seq, CONCAT('/n/', seq) FROM seq_100_to_2099 "
                      "WHERE seq % 3 <> 1",
                      "INSERT INTO library_B (track_id, fn) SELECT seq, CONCAT('/n/', seq) FROM seq_100_to_2099 "
                      "WHERE seq % 2 = 0",
                      "INSERT INTO library_A (track_id, fn) VALUES (NULL, '/n/none'), (NULL, '/n/none')"}))
        << FErrors.join(u'\n').toStdString();
    ExpectTableMatchesTheLibraries("filled");
    using P = TLibraryBuildQueryParams;
    const struct
    {
        QString P::*Field;
        const char* Value;
        QString P::*Second = nullptr;
        const char* SecondValue = nullptr;
    } cases[] = {{&P::BPM, "120"},
                 {&P::BPM, "119"},
                 {&P::Intro, "0:03"},
                 {&P::Duration, "1:04"},
                 {&P::Album, "1"},
                 {&P::Year, "9"},
                 {&P::Genre, "r"},
                 {&P::Comment, "x"},
                 {&P::Comment, "y"},
                 {&P::Comment, " "},
                 {&P::Genre, "ck"},
                 {&P::Album, "m 1"},
                 {&P::BPM, "121", &P::Intro, "0:02"},
                 {&P::Comment, "x", &P::BPM, "118"},
                 {&P::Year, "99", &P::Genre, "r"}};
    for (const auto& c : cases)
        for (const char* order : {"title, lfn, track_id", "bpm DESC, lfn, track_id"}) {
            TLibraryBuildQueryParams p;
            p.LibraryId = FA;
            p.*c.Field = QString::fromUtf8(c.Value);
            if (c.Second)
                p.*c.Second = QString::fromUtf8(c.SecondValue);
            FDb->SetSearchTable(false);
            const QList<int64_t> joins = Search(p, QLatin1String(order));
            FDb->SetSearchTable(true);
            for (const auto walk : {TdmSQLite::TSortWalk::Never, TdmSQLite::TSortWalk::Always}) {
                FDb->SetSortWalk(walk);
                EXPECT_EQ(Search(p, QLatin1String(order)), joins)
                    << c.Value << " " << (c.SecondValue ? c.SecondValue : "") << " by " << order;
            }
            FDb->SetSortWalk(TdmSQLite::TSortWalk::Estimate);
            EXPECT_EQ(Search(p, QLatin1String(order)), joins) << c.Value << " by " << order;
        }
    ASSERT_TRUE(Exec({"DELETE FROM library_A WHERE track_id IS NULL LIMIT 1"}));
    ExpectTableMatchesTheLibraries("one of a repeated pair removed");
    ASSERT_TRUE(Exec({"DELETE FROM library_A WHERE track_id IS NULL"}));
    ExpectTableMatchesTheLibraries("the repeated pair removed");
    // Not walked, the library's rows come from the candidates.
    TLibraryBuildQueryParams p;
    p.LibraryId = FA;
    p.Comment = QStringLiteral("x");
    FDb->SetSortWalk(TdmSQLite::TSortWalk::Never);
    const QString sql = FDb->LibraryBuildQuery(p);
    EXPECT_TRUE(sql.contains(QStringLiteral("FORCE INDEX (search_rows_comment, PRIMARY) WHERE comment <> ''")))
        << sql.toStdString();
    FDb->SetSortWalk(TdmSQLite::TSortWalk::Estimate);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// A lookup joins a word's rarest trigram, and another one only where it narrows
// that one's rows: "album 12" finds its rows by " 12" alone (every row holding it
// holds the others), "love fire" by "e f", the trigram across its two words, with
// "lov" (and none of the others: each comes with "lov" in the rows left).
// The searches give the rows of the joins either way.
TEST_P(MySqlSearchRows, LookupsJoinOnlyTheTrigramsThatNarrowTheRows)
{
    ASSERT_TRUE(Exec({"INSERT INTO tracks2 (track_id, fn) SELECT seq, CONCAT('/n/', seq) FROM seq_100_to_2099",
                      "INSERT INTO taginfo (track_id, title, artist, album) SELECT seq, CONCAT('t', seq % 89), "
                      "CONCAT(ELT(seq % 20 + 1, 'love', 'fire', 'rain', 'gold', 'blue', 'star', 'road', 'city', "
                      "'song', 'time', 'wild', 'dark', 'moon', 'sun', 'sea', 'sky', 'red', 'day', 'way', 'map'), ' ', "
                      "ELT(seq DIV 20 % 20 + 1, 'love', 'fire', 'rain', 'gold', 'blue', 'star', 'road', 'city', "
                      "'song', 'time', 'wild', 'dark', 'moon', 'sun', 'sea', 'sky', 'red', 'day', 'way', 'map')), "
                      "CONCAT('Album ', seq % 50) FROM seq_100_to_2099"}))
        << FErrors.join(u'\n').toStdString();
    ASSERT_TRUE(AddToLibrary("A", "seq < 2100 AND seq % 3 <> 1"));
    ASSERT_TRUE(AddToLibrary("B", "seq < 2100 AND seq % 2 = 0"));
    using P = TLibraryBuildQueryParams;
    const struct
    {
        QString P::*Field;
        const char* Word;
        int Lookups; // trigrams joined, -1 unchecked
    } cases[] = {{&P::Album, "album 12", 1}, {&P::Artist, "love fire", 2},    {&P::Artist, "fire lov", -1},
                 {&P::Title, "t12", -1},     {&P::ArtistTitle, "e fire", -1}, {&P::Album, "lbum 4", -1}};
    for (const auto& c : cases)
        for (const int32_t lib : {-2, FA}) {
            TLibraryBuildQueryParams p;
            p.LibraryId = lib;
            p.*c.Field = QString::fromUtf8(c.Word);
            FDb->SetSearchTable(false);
            const QList<int64_t> joins = Search(p, QStringLiteral("title, lfn, track_id"));
            FDb->SetSearchTable(true);
            EXPECT_EQ(Search(p, QStringLiteral("title, lfn, track_id")), joins) << c.Word << " in " << lib;
            EXPECT_FALSE(joins.isEmpty()) << c.Word;
            if (c.Lookups >= 0) {
                EXPECT_EQ(FDb->LibraryBuildQuery(p).count(QStringLiteral("search_trigrams")), c.Lookups)
                    << c.Word << " in " << lib;
            }
        }
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, MySqlSearchRows, ::testing::Values(TDbDriver::MySql), TestUtil::DbDriverName);

} // namespace
