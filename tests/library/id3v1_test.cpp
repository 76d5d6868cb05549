// ID3v1 blocks of the line-input files: the four write rules, the field limits,
// the genre table and its spellings, the ANSI code page, and the two message boxes.
#include "library/id3v1.h"

#include "tag_fixtures.h"

#include "foundation/ansi_codepage.h"
#include "foundation/basetype.h"
#include "platform/sys/sys_msgbox.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <thread>

using namespace tagtest;

namespace {

// Takes entries through the whole path, from entry to 128-byte record to file and back, and
// compares the exact bytes, sizes and texts at each stage. Each test gets its own fixture, so
// files go into a fresh temporary directory and the list of recorded message boxes starts empty.
// The hook set before a test collects every box as caption, colon and text, which lets the tests
// count boxes and compare their wording. The file tests build their blocks with the same entry
// conversion that the field tests check, so a change there can show up in both.
class ID3v1Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SetMessageBoxLogHook(
            [this](const QString& Text, const QString& Caption, int) { Boxes << Caption + ": " + Text; });
    }
    // The hook captures this fixture's address, so it has to be removed before the fixture is
    // destroyed; a later box would otherwise append to a dead list.
    void TearDown() override { SetMessageBoxLogHook({}); }
    QString Make(const QString& Name, const QByteArray& Content)
    {
        const QString file = Dir.filePath(Name);
        WriteAll(file, Content);
        return file;
    }
    QTemporaryDir Dir;
    QStringList Boxes;
};

// The other fields are fixed, so two records differ only in title and genre. Without a genre, byte
// 127 becomes 255.
TID3v1Record RecordFor(const QString& Title, const QString& Genre = {})
{
    TPlaylistEntry entry;
    entry.Title = Title;
    entry.Artist = "Studio";
    entry.Album = "Live";
    entry.Year = "2024";
    entry.Comment = "Line";
    entry.Genre = Genre;
    TID3v1Record record;
    EntryToID3v1Record(entry, record);
    return record;
}

} // namespace

TEST_F(ID3v1Test, WriteRulesByRecordAndFile)
{
    const QByteArray body(1000, 'x');
    const TID3v1Record block = RecordFor("Morning show");
    TID3v1Record noBlock{};
    // A record that does not begin with the TAG mark asks the writer to remove the file's block.
    noBlock[0] = 'X';

    const QString file = Make("line.in", body);
    ASSERT_TRUE(WriteID3v1Record(file, block)); // appended
    EXPECT_EQ(ReadAll(file), body + QByteArray(block.data(), 128));
    const TID3v1Record other = RecordFor("Evening show");
    // The size tells overwriting from appending: it stays at 1128 bytes, where a second append
    // would give 1256.
    ASSERT_TRUE(WriteID3v1Record(file, other)); // overwritten in place
    EXPECT_EQ(ReadAll(file), body + QByteArray(other.data(), 128));
    ASSERT_TRUE(WriteID3v1Record(file, noBlock)); // removed
    EXPECT_EQ(ReadAll(file), body);
    ASSERT_TRUE(WriteID3v1Record(file, noBlock)); // nothing to do
    EXPECT_EQ(ReadAll(file), body);

    // 127 bytes never hold a block, whatever they start with; writing appends one.
    QByteArray short127("TAG");
    // TAG plus 124 fill bytes, one byte short of a block.
    short127.resize(127, 'y');
    const QString small = Make("line2.in", short127);
    TID3v1Record read;
    EXPECT_FALSE(ReadID3v1Record(small, read));
    // A failed read must hand back a zeroed record, not whatever the variable held before.
    EXPECT_EQ(read, TID3v1Record{});
    ASSERT_TRUE(WriteID3v1Record(small, block));
    // 127 + 128: the old bytes stay in front, including their leading TAG, and the block starts at
    // offset 127.
    EXPECT_EQ(ReadAll(small).size(), 255);
    ASSERT_TRUE(ReadID3v1Record(small, read));
    EXPECT_EQ(read, block);
    EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(ID3v1Test, FieldsFillTheirRoomAndReadBackTrimmed)
{
    TPlaylistEntry entry;
    entry.Title = QString(30, 'T');               // exactly 30: no terminating zero
    entry.Artist = QString(40, 'A');              // cut at 30
    entry.Album = QStringLiteral("  Café\x01  "); // blanks and controls trimmed on reading
    entry.Year = "199912";                        // cut at 4
    entry.Comment = QStringLiteral("Zürich");
    entry.Genre = "  rock ";
    TID3v1Record record;
    EntryToID3v1Record(entry, record);
    // The title fills bytes 3 to 32 and the artist starts at 33, so a reader must stop at the
    // field's length, not look for a zero.
    EXPECT_EQ(QByteArray(record.data() + 3, 30), QByteArray(30, 'T'));
    // The genre lookup ignores outer blanks and case. Reading then returns the table's spelling,
    // so "  rock " comes back as "Rock" and replaces "kept".
    EXPECT_EQ(record[127], char(17));

    TPlaylistEntry back;
    back.Genre = "kept";
    ID3v1RecordToEntry(record, back);
    EXPECT_EQ(back.Title, QString(30, 'T'));
    EXPECT_EQ(back.Artist, QString(30, 'A'));
    EXPECT_EQ(back.Album, QStringLiteral("Café"));
    EXPECT_EQ(back.Year, "1999");
    EXPECT_EQ(back.Comment, QStringLiteral("Zürich"));
    EXPECT_EQ(back.Genre, "Rock");
    // The ANSI code page decides the bytes: é is 0xE9 in Windows-1252.
    ASSERT_EQ(AnsiCodePage(), 1252);
    // The album starts at 63. Its two leading blanks are stored, since trimming happens only on
    // reading, and C, a, f follow, which puts é at byte 68.
    EXPECT_EQ(record[63 + 2 + 3], char(0xE9));

    // An ID3v1.1 track number after a zero byte never shows in the comment.
    record[97 + 28] = 0;
    // The comment field covers bytes 97 to 126, so the zero goes to 125 and the track number to
    // 126, its last two bytes.
    record[97 + 29] = 7;
    ID3v1RecordToEntry(record, back);
    EXPECT_EQ(back.Comment, QStringLiteral("Zürich"));
}

TEST_F(ID3v1Test, GenreTableAndItsSpellings)
{
    const QStringList& genres = ID3v1Genres();
    ASSERT_EQ(genres.size(), 148);
    const struct
    {
        int Index;
        const char* Name;
    } spellings[] = {{0, "Blues"},
                     {17, "Rock"},
                     {40, "AlternRock"},
                     {78, "Rock & Roll"},
                     {79, "Hard Rock"},
                     {85, "Bebob"},
                     {92, "Progessive Rock"},
                     {100, "Humour"},
                     {123, "A capella"},
                     {127, "Drum & Bass"},
                     {128, "Club-House"},
                     {134, "Polsk Punk"},
                     {136, "Christian Gangsta Rap"},
                     {144, "Trash Metal"},
                     {146, "JPop"},
                     {147, "Synthpop"}};
    // Reading hands out these texts and writing looks them up, so respelling an entry would stop
    // entries that hold the old text from finding their byte.
    for (const auto& s : spellings)
        EXPECT_EQ(genres[s.Index], s.Name) << s.Index;

    const struct
    {
        const char* Genre;
        uchar Byte;
    } writes[] = {{"rock", 17}, {"DRUM & BASS", 127}, {"Drum and Bass", 255}, {"", 255}, {"Synthpop", 147}};
    // Only a full name matches: "Drum and Bass" lacks the table's ampersand and gets 255, the same
    // byte as an empty genre.
    for (const auto& w : writes)
        EXPECT_EQ(uchar(RecordFor("x", w.Genre)[127]), w.Byte) << w.Genre;

    TID3v1Record record = RecordFor("x");
    // The table ends at index 147, so 148 is the first byte without a name. Such a byte leaves the
    // entry's genre as it was instead of clearing it.
    for (const uchar unknown : {uchar(148), uchar(255)}) {
        record[127] = char(unknown);
        TPlaylistEntry entry;
        entry.Genre = "Before";
        ID3v1RecordToEntry(record, entry);
        EXPECT_EQ(entry.Genre, "Before");
    }
}

TEST_F(ID3v1Test, ReadsBlocksWrittenByAnotherTool)
{
    const QString file = Dir.filePath("tone.mp3");
    MakeTone(file);
    // The option -1 limits the tool to the ID3v1 tag. The genre goes in as number 8 and must come
    // back as the table's "Jazz".
    ASSERT_EQ(RunTool("id3v2", {"-1", "-a", QStringLiteral("Ärtist"), "-t", "Tool title", "-A", "Tool album", "-y",
                                "2020", "-g", "8", file}),
              0);
    TID3v1Record record;
    ASSERT_TRUE(ReadID3v1Record(file, record));
    TPlaylistEntry entry;
    ID3v1RecordToEntry(record, entry);
    EXPECT_EQ(entry.Title, "Tool title");
    EXPECT_EQ(entry.Artist, QStringLiteral("Ärtist"));
    EXPECT_EQ(entry.Album, "Tool album");
    EXPECT_EQ(entry.Year, "2020");
    EXPECT_EQ(entry.Genre, "Jazz");
}

TEST_F(ID3v1Test, ReadOnlyFilesLoseTheMarkAndMissingFilesAreReported)
{
    const QString file = Make("line.in", QByteArray(200, 'z'));
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner));
    ASSERT_TRUE(WriteID3v1Record(file, RecordFor("Read-only")));
    // The writer gives the owner write permission to get its block in, and the permission remains
    // afterwards.
    EXPECT_TRUE(QFile::permissions(file) & QFile::WriteOwner);
    EXPECT_EQ(ReadAll(file).size(), 328);

    const QString missing = Dir.filePath("gone/line.in");
    EXPECT_FALSE(WriteID3v1Record(missing, RecordFor("x")));
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_EQ(Boxes[0], "TagEdit: Error: file " + missing + " not found!");
    TID3v1Record record;
    EXPECT_FALSE(ReadID3v1Record(missing, record));

    // From a worker thread the box is queued to the main thread, never shown there.
    bool result = true;
    std::thread worker([&] { result = WriteID3v1Record(missing, RecordFor("x")); });
    // The main thread handles no events while it waits here, so a worker that waited for its box
    // to be answered would hang the test.
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(Boxes.size(), 1);
    // Delivers the queued box; until then the count stays at one.
    QCoreApplication::processEvents();
    EXPECT_EQ(Boxes.size(), 2);
}

TEST_F(ID3v1Test, AFailedAppendLeavesNoPartOfABlock)
{
    const QByteArray body(1000, 'x');
    const QString file = Make("line.in", body);
    {
        // The limit of 1050 bytes lets only 50 of the block's 128 bytes in, so the append breaks
        // off midway and the writer has to cut the file back to 1000.
        TFileSizeLimit limit(rlim_t(body.size() + 50));
        EXPECT_FALSE(WriteID3v1Record(file, RecordFor("Too big")));
    }
    EXPECT_EQ(ReadAll(file), body);
}
