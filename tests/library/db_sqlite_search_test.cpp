// The library search's statement on both back ends: every sort column of the search
// pane, tracks without their rows in tracks2 or taginfo, overlapping libraries, and
// the lower-casing the SQLite search leans on.
#include "library/db_sqlite.h"
#include "platform/db/db.h"
#include "platform/db/mariadb_test_server.h"
#include "support/test_trackdb.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // B and C repeat rows of A and of each other; 2 is also in B under another name.
    for (const auto& [lib, id, fn] : {std::tuple{FB, 1, "/m/1.mp3"},
                                      {FB, 2, "/m/other2.mp3"},
                                      {FB, 7, "/m/7.mp3"},
                                      {FC, 1, "/m/1.mp3"},
                                      {FC, 2, "/m/other2.mp3"},
                                      {FC, 3, "/m/3.mp3"}})
        ASSERT_TRUE(FDb->LibraryAddTrack(lib, id, QLatin1String(fn)));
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

INSTANTIATE_TEST_SUITE_P(Backends, LibrarySearch, ::testing::Values(TDbDriver::SQLite, TDbDriver::MySql),
                         TestUtil::DbDriverName);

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

} // namespace
