// The folder listing thread's rows: the playable files of a folder tree, depth-first,
// each folder's entries by name ignoring case and then by code unit, each with a track id.
#include "library/sv_search.h"

#include "foundation/com_systemini.h"
#include "library/db_sqlite.h"
#include "library/tagedit.h"
#include "library/tagger.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct TListingCase
{
    const char* Name;
    QStringList Files;    // made under the listed folder; folders come from the paths
    QStringList Expected; // the rows, relative to the listed folder, in order
};

void PrintTo(const TListingCase& ACase, std::ostream* AOut)
{
    *AOut << ACase.Name;
}

class SearchFolderListing : public ::testing::TestWithParam<TListingCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetSystemIni(new TSystemIni);
        TTagLibLoader::SetLibraryPath({});
        StartTagLoader();
        TDatabaseParams p;
        p.UsrDir = FDir.path() + u'/';
        p.DBPath = FDir.filePath(QStringLiteral("tracks.db"));
        InitAdditionalInfoStorage(aiSQLite, p);
        ASSERT_TRUE(dmSQLite() && dmSQLite()->PingResult());
    }

    void TearDown() override
    {
        FinalizeTagEdit();
        SetTrackInfoDatabase(nullptr);
        FreeDmSQLite();
        FreeTagLoader();
        SetSystemIni(nullptr);
    }

    QTemporaryDir FDir;
};

TEST_P(SearchFolderListing, RowsComeDepthFirstByNameIgnoringCaseThenByCodeUnit)
{
    const QString folder = FDir.filePath(QStringLiteral("music"));
    QDir().mkpath(folder);
    for (const QString& rel : GetParam().Files) {
        const QString path = folder + u'/' + rel;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    }
    auto table = std::make_shared<TSearchTempTable>(QStringLiteral("temp_LISTINGORDERTESTXXX"));
    auto listing = std::make_shared<TFolderListing>(folder, 0);
    {
        TSearchLoadFolderThrd thread(listing, table, {});
        thread.Start();
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return listing->Done(); }, 30000));
    }
    QStringList rows;
    for (const TLibraryTrack& t : listing->Rows()) {
        EXPECT_GT(t.TrackId, 0) << t.FN.toStdString();
        rows.append(t.FN.mid(folder.size() + 1));
    }
    EXPECT_EQ(rows, GetParam().Expected);
    EXPECT_EQ(listing->Found(), rows.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchFolderListing,
    ::testing::Values(TListingCase{"Empty", {}, {}}, TListingCase{"OneFile", {"a.mp3"}, {"a.mp3"}},
                      // Names equal but for case go by code unit; a space sorts before the dot;
                      // files that cannot play are left out, whatever the case of the extension.
                      TListingCase{"CaseTiesAndExtensions",
                                   {"b.mp3", "B.mp3", "a.txt", "A.MP3", "a b.mp3"},
                                   {"a b.mp3", "A.MP3", "B.mp3", "b.mp3"}},
                      TListingCase{"NonAscii",
                                   {"zebra.mp3", "\u00c4pfel.mp3", "\u00e4b.mp3", "Ab.mp3"},
                                   {"Ab.mp3", "zebra.mp3", "\u00e4b.mp3", "\u00c4pfel.mp3"}},
                      // A folder takes its place among the files and is listed where it stands.
                      TListingCase{"SubfoldersDepthFirst",
                                   {"m.mp3", "Sub/x.mp3", "Sub/Deeper/y.mp3", "sub2/a.mp3", "z.mp3", "empty/none.txt"},
                                   {"m.mp3", "Sub/Deeper/y.mp3", "Sub/x.mp3", "sub2/a.mp3", "z.mp3"}}),
    [](const ::testing::TestParamInfo<TListingCase>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
