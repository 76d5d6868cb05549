// APEv2 tags: layout as written, reading back, edits, the ID3v1 block kept last,
// failed writes that keep the old tag, malformed tags, and the extra-information
// stream kept in an extended attribute.
#include "library/apetag.h"

#include "tag_fixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/xattr.h>

using namespace tagtest;

namespace {

// Puts the lowest byte first by shifting, so the result does not depend on the byte order of the
// machine: 2000 (0x07D0) becomes D0 07 00 00.
QByteArray LE32(uint32_t Value)
{
    return QByteArray(1, char(Value)) + char(Value >> 8) + char(Value >> 16) + char(Value >> 24);
}

// The 32-byte block at either end of an APEv2 tag: 8 bytes of signature, four 32-bit numbers, 8
// zero bytes. TagSize counts the items and the footer but not the header, so callers pass the
// items' size plus 32. Flag bit 31 says that the tag has a header, bit 29 that this block is the
// header.
QByteArray HeaderOrFooter(uint32_t TagSize, uint32_t Count, uint32_t Flags)
{
    return QByteArray("APETAGEX") + LE32(2000) + LE32(TagSize) + LE32(Count) + LE32(Flags) + QByteArray(8, '\0');
}

// The stored size covers the value alone; the key ends at its zero byte and the value has no
// terminator. An item therefore takes 9 bytes plus key and value: Item("A", "1") is 11 bytes, a
// figure that the patched offsets below build on.
QByteArray Item(const QByteArray& Key, const QByteArray& Value, uint32_t Flags = 0)
{
    return LE32(uint32_t(Value.size())) + LE32(Flags) + Key + '\0' + Value;
}

// A tag as another program may write it: items, optional header, footer.
QByteArray Tag(const QList<QByteArray>& Items, bool WithHeader = true)
{
    QByteArray items;
    for (const QByteArray& item : Items)
        items += item;
    // Items plus footer. With items A=1 and B=2 that is 22 + 32 = 54, while the whole tag with its
    // header takes 86 bytes.
    const uint32_t size = uint32_t(items.size() + 32);
    return (WithHeader ? HeaderOrFooter(size, uint32_t(Items.size()), 0xA0000000u) : QByteArray()) + items +
           HeaderOrFooter(size, uint32_t(Items.size()), WithHeader ? 0x80000000u : 0);
}

// Pads to the fixed 128 bytes of an ID3v1 block. A title above 125 bytes would be cut by the
// resize.
QByteArray ID3v1Block(const QByteArray& Title)
{
    QByteArray block = "TAG" + Title;
    block.resize(128, '\0');
    // The last byte differs from the zero padding, so comparing whole files also notices a block
    // that lost its end.
    block[127] = char(17);
    return block;
}

// Holds none of the letters of "TAG" or "APETAGEX", so a signature found in a test file comes from
// what the test added.
const QByteArray Audio = QByteArray(4000, '\x55');

// Gives each test a temporary folder of its own, which QTemporaryDir deletes with the fixture, so
// file names may repeat between tests.
class APETagTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    QString Path(const QString& Name) const { return Dir.filePath(Name); }
    // Loops below call this repeatedly with one name, so they rely on WriteAll replacing the old
    // content.
    QString Make(const QString& Name, const QByteArray& Content)
    {
        const QString file = Path(Name);
        WriteAll(file, Content);
        return file;
    }
    QTemporaryDir Dir;
};

} // namespace

TEST_F(APETagTest, WritesThePublishedLayoutAndReadsItBack)
{
    const QString file = Make("a.mp3", Audio);
    TAPETag tag;
    tag.EditField(QByteArray("Rating"), QByteArray("5"));
    // Numbers are stored as decimal text, so the cast only picks the overload; the file holds the
    // five characters "-1250".
    tag.EditField(QString("CueIn"), int32_t(-1250));
    tag.EditField(QString("Level"), -3.5);
    tag.EditField(QByteArray("Ünï"), QByteArray("välue"));
    ASSERT_TRUE(tag.WriteToFile(file));

    // Items are expected in the order of the edits, with item flags 0. In UTF-8 they take 16 + 19
    // + 18 + 20 = 73 bytes, which makes the size field 105.
    const QByteArray expectedItems =
        Item("Rating", "5") + Item("CueIn", "-1250") + Item("Level", "-3.5") + Item("Ünï", "välue");
    const uint32_t size = uint32_t(expectedItems.size() + 32);
    EXPECT_EQ(ReadAll(file),
              Audio + HeaderOrFooter(size, 4, 0xA0000000u) + expectedItems + HeaderOrFooter(size, 4, 0x80000000u));

    TAPETag again;
    ASSERT_TRUE(again.ReadFromFile(file));
    ASSERT_TRUE(again.Exists());
    ASSERT_EQ(again.Fields().size(), 4);
    // The key's spelling survives the file as written; only the lookups below ignore case.
    EXPECT_EQ(again.Fields()[3].Name, "Ünï");
    EXPECT_EQ(again.SeekField("rating"), "5");
    EXPECT_EQ(again.SeekFieldD("CUEIN"), -1250);
    EXPECT_EQ(again.SeekFieldD("level"), -3.5);
    EXPECT_EQ(again.SeekField("missing"), "");
    // A missing field reads as 0, the same as a stored zero, so this result alone does not tell
    // whether the field exists.
    EXPECT_EQ(again.SeekFieldD("missing"), 0);
}

TEST_F(APETagTest, EditsFollowTheFirstMatchIgnoringCase)
{
    TAPETag tag;
    tag.EditField(QByteArray("Title"), QByteArray("One"));
    tag.EditField(QByteArray("Other"), QByteArray("x"));
    tag.EditField(QByteArray("TITLE"), QByteArray("Two")); // replaces key spelling and value, keeps the place
    tag.EditField(QByteArray("Other"), QByteArray());      // an empty value changes nothing
    // An empty key adds no field, which is why the count below is two.
    tag.EditField(QByteArray(), QByteArray("y"));
    ASSERT_EQ(tag.Fields().size(), 2);
    EXPECT_EQ(tag.Fields()[0].Name, "TITLE");
    EXPECT_EQ(tag.Fields()[0].Value, "Two");
    EXPECT_EQ(tag.SeekField("other"), "x");
    tag.DeleteField("OTHER");
    // Deleting a name that is not there leaves the other fields alone.
    tag.DeleteField("nothing");
    ASSERT_EQ(tag.Fields().size(), 1);
    // The exponent is written with a capital E, without a plus sign or leading zeros: "1E20" and
    // "1E-5", not "1e+20" or "1E-05".
    tag.EditField(QString("Big"), 1e20);
    EXPECT_EQ(tag.SeekField("big"), "1E20");
    tag.EditField(QString("Small"), 0.00001);
    EXPECT_EQ(tag.SeekField("small"), "1E-5");
    tag.EditField(QByteArray("Text"), QByteArray("abc"));
    EXPECT_EQ(tag.SeekFieldD("text"), 0);
}

TEST_F(APETagTest, WritingTwiceKeepsOneTagAndTheID3v1BlockLast)
{
    const QByteArray id3 = ID3v1Block("Line title");
    const QString file = Make("b.mp3", Audio + id3);
    TAPETag tag;
    tag.EditField(QByteArray("A"), QByteArray("first"));
    ASSERT_TRUE(tag.WriteToFile(file)); // placed before the ID3v1 block
    tag.EditField(QByteArray("A"), QByteArray("second, longer"));
    tag.EditField(QByteArray("B"), QByteArray("more"));
    // The second write must find and replace the first tag, which now lies before the ID3v1 block.
    // The tag grows from 79 to 102 bytes, so the block has to move 23 bytes towards the end.
    ASSERT_TRUE(tag.WriteToFile(file));

    const QByteArray bytes = ReadAll(file);
    const QByteArray items = Item("A", "second, longer") + Item("B", "more");
    const uint32_t size = uint32_t(items.size() + 32);
    EXPECT_EQ(bytes, Audio + HeaderOrFooter(size, 2, 0xA0000000u) + items + HeaderOrFooter(size, 2, 0x80000000u) + id3);

    // Fewer items: the file shrinks, the block stays last.
    TAPETag empty;
    // A tag without fields is still written, as a bare header and footer of 64 bytes. This object
    // never read the file, so the old tag is located from the file itself and its items are not
    // merged in.
    ASSERT_TRUE(empty.WriteToFile(file));
    EXPECT_EQ(ReadAll(file), Audio + HeaderOrFooter(32, 0, 0xA0000000u) + HeaderOrFooter(32, 0, 0x80000000u) + id3);

    ASSERT_TRUE(empty.RemoveTagFromFile(file));
    EXPECT_EQ(ReadAll(file), Audio + id3);
    ASSERT_TRUE(empty.RemoveTagFromFile(file)); // no tag: nothing changes
    EXPECT_EQ(ReadAll(file), Audio + id3);
}

TEST_F(APETagTest, ForeignTagsAreReadAndRewrittenByteForByte)
{
    // The length is needed because the data begins with a zero byte; without it the array would
    // end there and be empty.
    const QByteArray binary("\x00\x01\xFF\x00", 4);
    // A footer-only tag with a binary item (flags 2) and a key with blanks around it.
    const QString file = Make("c.ape", Audio + Tag({Item(" Cover ", binary, 2), Item("Artist", "Somebody")}, false));
    TAPETag tag;
    ASSERT_TRUE(tag.ReadFromFile(file));
    ASSERT_TRUE(tag.Exists());
    ASSERT_EQ(tag.Fields().size(), 2);
    // Blanks around a key are dropped on reading, so the lookup name is "Cover".
    EXPECT_EQ(tag.Fields()[0].Name, "Cover");
    EXPECT_EQ(tag.Fields()[0].Value, binary);
    ASSERT_TRUE(tag.WriteToFile(file));
    // Values come back byte for byte, but the tag around them is written afresh: the trimmed key,
    // item flags 0 instead of 2, and a header that the source did not have.
    const QByteArray items = Item("Cover", binary) + Item("Artist", "Somebody");
    const uint32_t size = uint32_t(items.size() + 32);
    EXPECT_EQ(ReadAll(file),
              Audio + HeaderOrFooter(size, 2, 0xA0000000u) + items + HeaderOrFooter(size, 2, 0x80000000u));
}

// Separates three outcomes: a file that cannot be opened makes ReadFromFile return false, a footer
// with unusable numbers means no tag, and a damaged item ends the reading but keeps the items
// before it.
TEST_F(APETagTest, SmallAndDamagedFilesAreReadAsFarAsTheyAreSound)
{
    struct TCase
    {
        const char* Name;
        QByteArray Content;
        bool Result;
        bool Exists;
        int Items;
    };
    const QByteArray twoItems = Tag({Item("A", "1"), Item("B", "2")});
    QByteArray tooManyItems = Tag({Item("A", "1")});
    // The item count stands 16 bytes before the end of the footer and the tag size 20 bytes before
    // it. Only the footer is patched; the header keeps the true numbers.
    tooManyItems.replace(tooManyItems.size() - 16, 4, LE32(500));
    QByteArray sizeBeyondFile = Tag({Item("A", "1")});
    sizeBeyondFile.replace(sizeBeyondFile.size() - 20, 4, LE32(1000000));
    QByteArray valueBeyondTag = twoItems;
    // Skips the 32-byte header and the 11 bytes of item A, so offset 43 is where item B starts
    // with its value size.
    valueBeyondTag.replace(32 + Item("A", "1").size(), 4, LE32(5000)); // B's value size
    QByteArray hugeValue = twoItems;
    // One byte more than 20 * 1024 * 1024. It also reaches past the end of this small tag.
    hugeValue.replace(32 + Item("A", "1").size(), 4, LE32(20971521));
    QByteArray negativeValue = twoItems;
    // All bits set, which is -1 when taken as a signed 32-bit number.
    negativeValue.replace(32 + Item("A", "1").size(), 4, LE32(0xFFFFFFFFu));
    QByteArray threeOverOne = Tag({Item("A", "1")});
    // The footer promises three items but the bytes hold one, so reading has to stop at the end of
    // the items and not trust the count.
    threeOverOne.replace(threeOverOne.size() - 16, 4, LE32(3));
    // The key is the fault here, in the very first item, so the tag exists but yields no field.
    QByteArray longKey = Tag({Item(QByteArray(600, 'K'), "1")});
    QByteArray tagLike128("TAG");
    tagLike128.resize(128, 'x');
    // Result is true in each row: damaged content is not a read error, and callers have to look at
    // Exists and the fields.
    const TCase cases[] = {
        {"empty file", QByteArray(), true, false, 0},
        {"32 bytes of footer only", HeaderOrFooter(32, 0, 0), true, false, 0},
        {"128 bytes starting with TAG", tagLike128, true, false, 0},
        {"two items", Audio + twoItems, true, true, 2},
        {"500 items", Audio + tooManyItems, true, false, 0},
        {"tag size beyond the file", Audio.left(100) + sizeBeyondFile, true, false, 0},
        {"value beyond the tag", Audio + valueBeyondTag, true, true, 1},
        {"three items announced, one there", Audio + threeOverOne, true, true, 1},
        {"value above 20 MB", Audio + hugeValue, true, true, 1},
        {"negative value size", Audio + negativeValue, true, true, 1},
        {"key beyond 512 bytes", Audio + longKey, true, true, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = Make("d.bin", c.Content);
        TAPETag tag;
        EXPECT_EQ(tag.ReadFromFile(file), c.Result);
        EXPECT_EQ(tag.Exists(), c.Exists);
        EXPECT_EQ(tag.Fields().size(), c.Items);
    }
    TAPETag tag;
    EXPECT_FALSE(tag.ReadFromFile(Path("missing.mp3")));
}

// "TAG" 128 bytes from the end is no ID3v1 block when the file ends in an APE
// footer: a 131-byte tag has the "TAG" of its own "APETAGEX" header there.
TEST_F(APETagTest, TagsWithTAGWhereAnID3v1BlockWouldBeginAreKept)
{
    QByteArray tagInValue(300, 'v');
    // The value's last 96 bytes and the 32-byte footer put this "TAG" exactly 128 bytes before the
    // end of the tag.
    tagInValue.replace(tagInValue.size() - 96, 3, "TAG"); // the last item's value ends 32 bytes before the end
    struct TCase
    {
        QByteArray Value; // of the one item "Title"
        int TagSize;
    };
    // The subtractions leave the value's length: 64 for header and footer, 9 for the item's fixed
    // part, 5 for "Title". A tag of 131 bytes thus has a value of 53; the rows of 130 and 132
    // shift the header's "TAG" one byte to either side.
    const TCase cases[] = {
        {QByteArray(130 - 64 - 9 - 5, 'v'), 130},
        {QByteArray(131 - 64 - 9 - 5, 'v'), 131},
        {QByteArray(132 - 64 - 9 - 5, 'v'), 132},
        {tagInValue, 64 + 9 + 5 + 300},
    };
    for (const TCase& c : cases) {
        for (const QByteArray& id3 : {QByteArray(), ID3v1Block("Kept")}) {
            SCOPED_TRACE(testing::Message() << c.TagSize << " bytes, ID3v1 block: " << !id3.isEmpty());
            const QString file = Make("t.mp3", Audio + id3);
            TAPETag tag;
            tag.EditField(QByteArray("Title"), c.Value);
            ASSERT_TRUE(tag.WriteToFile(file));
            ASSERT_EQ(ReadAll(file), Audio + Tag({Item("Title", c.Value)}) + id3);
            // Confirms the sizes worked out above, since a tag one byte off would no longer put
            // "TAG" at the critical place.
            ASSERT_EQ(ReadAll(file).size(), Audio.size() + c.TagSize + id3.size());

            TAPETag again;
            ASSERT_TRUE(again.ReadFromFile(file));
            ASSERT_TRUE(again.Exists());
            EXPECT_EQ(again.SeekField("title"), c.Value);
            // The 16 bytes of a further item force a rewrite, which again has to recognise the old
            // tag and the real ID3v1 block.
            again.EditField(QByteArray("Rating"), QByteArray("5"));
            ASSERT_TRUE(again.WriteToFile(file));
            EXPECT_EQ(ReadAll(file), Audio + Tag({Item("Title", c.Value), Item("Rating", "5")}) + id3);

            ASSERT_TRUE(again.RemoveTagFromFile(file));
            EXPECT_EQ(ReadAll(file), Audio + id3);
        }
    }
}

// The footer's "has header" flag without a header before the items: only the
// tag goes, never the 32 audio bytes before it.
TEST_F(APETagTest, AFooterClaimingAMissingHeaderCostsNoAudio)
{
    const QByteArray items = Item("A", "1") + Item("B", "2");
    // The size is 22 + 32 = 54, all that may be removed. Trusting the flag would take 86 bytes, 32
    // of them audio.
    const QByteArray footer = HeaderOrFooter(uint32_t(items.size() + 32), 2, 0x80000000u);
    for (const QByteArray& id3 : {QByteArray(), ID3v1Block("Kept")}) {
        SCOPED_TRACE(testing::Message() << "ID3v1 block: " << !id3.isEmpty());
        const QString file = Make("u.flac", Audio + items + footer + id3);
        TAPETag tag;
        ASSERT_TRUE(tag.ReadFromFile(file));
        EXPECT_EQ(tag.Fields().size(), 2);
        ASSERT_TRUE(tag.RemoveTagFromFile(file));
        EXPECT_EQ(ReadAll(file), Audio + id3);

        // The removal above took the tag out of the file but left the fields in the object, so
        // this write puts A and B back, now with a real header.
        WriteAll(file, Audio + items + footer + id3);
        ASSERT_TRUE(tag.WriteToFile(file));
        EXPECT_EQ(ReadAll(file), Audio + Tag({Item("A", "1"), Item("B", "2")}) + id3);
    }
}

TEST_F(APETagTest, NonFiniteNumbersReadAsZero)
{
    TAPETag tag;
    // "1e999" is a well-formed number too large for a double, so it overflows to infinity and
    // counts as non-finite like the spelled-out forms.
    for (const char* text : {"nan", "NaN", "inf", "-inf", "1e999"}) {
        SCOPED_TRACE(text);
        tag.EditField(QByteArray("Level"), QByteArray(text));
        bool nonFinite = false;
        EXPECT_EQ(tag.SeekFieldD("level", &nonFinite), 0);
        EXPECT_TRUE(nonFinite);
    }
    tag.EditField(QByteArray("Level"), QByteArray("-2.5"));
    // Starts as true so that the check below proves the call clears the flag for a finite number.
    bool nonFinite = true;
    EXPECT_EQ(tag.SeekFieldD("level", &nonFinite), -2.5);
    EXPECT_FALSE(nonFinite);
    tag.EditField(QByteArray("Level"), QByteArray("loud"));
    EXPECT_EQ(tag.SeekFieldD("level", &nonFinite), 0);
    EXPECT_FALSE(nonFinite); // not a number at all: nothing to report
}

TEST_F(APETagTest, ATagThatDoesNotFitIsNeverCutAway)
{
    QByteArray bad = Tag({Item("A", "1")});
    // The file has only 100 + 75 + 128 = 303 bytes, so a tag of this size cannot lie in it.
    bad.replace(bad.size() - 20, 4, LE32(1000000)); // points before the start of the file
    const QByteArray content = Audio.left(100) + bad + ID3v1Block("Kept");
    const QString file = Make("e.mp3", content);
    TAPETag tag;
    // Succeeds without touching the file, because a tag that does not fit counts as no tag.
    ASSERT_TRUE(tag.RemoveTagFromFile(file));
    EXPECT_EQ(ReadAll(file), content);
    tag.EditField(QByteArray("New"), QByteArray("tag"));
    ASSERT_TRUE(tag.WriteToFile(file));
    const QByteArray bytes = ReadAll(file);
    EXPECT_TRUE(bytes.startsWith(content.left(content.size() - 128))); // every old byte kept
    EXPECT_TRUE(bytes.endsWith(ID3v1Block("Kept")));
    TAPETag again;
    // The new tag stands after the damaged one, right before the ID3v1 block, so the reader meets
    // the sound footer first.
    ASSERT_TRUE(again.ReadFromFile(file));
    EXPECT_EQ(again.SeekField("new"), "tag");
}

TEST_F(APETagTest, AFailedWriteLeavesTheOldTag)
{
    const QByteArray old = Audio + Tag({Item("Rating", "3")}) + ID3v1Block("Old");
    const QString file = Make("f.mp3", old);
    TAPETag tag;
    ASSERT_TRUE(tag.ReadFromFile(file));
    tag.EditField(QByteArray("Comment"), QByteArray(3000, 'c')); // the file must grow
    {
        // The old file has 4208 bytes and the new one needs 3016 more, so a limit of 100 extra
        // bytes stops the write. The scope ends the limit before the write that has to succeed.
        TFileSizeLimit limit(rlim_t(old.size() + 100));
        EXPECT_FALSE(tag.WriteToFile(file));
    }
    EXPECT_EQ(ReadAll(file), old);
    // The same write succeeds once there is room.
    ASSERT_TRUE(tag.WriteToFile(file));
    TAPETag again;
    ASSERT_TRUE(again.ReadFromFile(file));
    EXPECT_EQ(again.SeekField("rating"), "3");
    EXPECT_EQ(again.SeekField("comment").size(), 3000);
}

TEST_F(APETagTest, ReadOnlyFilesAreMadeWritable)
{
    const QString file = Make("g.mp3", Audio);
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup));
    TAPETag tag;
    tag.EditField(QByteArray("A"), QByteArray("1"));
    ASSERT_TRUE(tag.WriteToFile(file));
    // The owner's write permission stays on after the write; it is not taken back.
    EXPECT_TRUE(QFile::permissions(file) & QFile::WriteOwner);
    EXPECT_TRUE(ReadAll(file).endsWith(HeaderOrFooter(uint32_t(32 + Item("A", "1").size()), 1, 0x80000000u)));
}

TEST_F(APETagTest, WmaFileEndingInZeroGetsItsLastByteChanged)
{
    // The capital extension shows that the match does not depend on lower case.
    const QString file = Make("h.WMA", Audio + '\0');
    TAPETag tag;
    ASSERT_TRUE(tag.WriteToFile(file));
    const QByteArray bytes = ReadAll(file);
    // The tag is empty, so 64 bytes of header and footer follow the 4001 bytes; the byte is
    // changed in place, not added.
    EXPECT_EQ(bytes.size(), Audio.size() + 1 + 64);
    EXPECT_EQ(bytes[Audio.size()], char(0x1E));
    // The same content under another extension keeps its zero, so the change hangs on the file
    // name.
    const QString other = Make("h.mp3", Audio + '\0');
    ASSERT_TRUE(tag.WriteToFile(other));
    EXPECT_EQ(ReadAll(other)[Audio.size()], '\0');
}

TEST_F(APETagTest, ExtraInformationStreamLivesBesideTheFileData)
{
    const QString file = Make("i.wav", Audio);
    // Tries the file system first, since the stream needs user extended attributes and the test
    // would otherwise fail for a reason outside the tag code.
    if (::setxattr(QFile::encodeName(file).constData(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "no extended attributes on this file system";
    // The suffix after the colon selects the attribute of i.wav; no separate file of that name is
    // meant.
    const QString stream = file + ":selvantroinfo";
    TAPETag tag;
    ASSERT_TRUE(tag.ReadFromFile(stream)); // no stream yet: no tag
    EXPECT_FALSE(tag.Exists());
    ASSERT_TRUE(tag.RemoveTagFromFile(stream));

    tag.EditField(QString("PlayCount"), int32_t(12));
    ASSERT_TRUE(tag.WriteToFile(stream));
    // The text overload replaces the value set as a number, so one field remains and the second
    // write replaces the first stream.
    tag.EditField(QByteArray("PlayCount"), QByteArray("13"));
    ASSERT_TRUE(tag.WriteToFile(stream));
    EXPECT_EQ(ReadAll(file), Audio); // the file's own bytes never change

    TAPETag again;
    ASSERT_TRUE(again.ReadFromFile(stream));
    ASSERT_TRUE(again.Exists());
    ASSERT_EQ(again.Fields().size(), 1);
    EXPECT_EQ(again.SeekField("playcount"), "13");
    // Reading the plain path finds no tag: the stream and a tag within the file are separate
    // stores.
    TAPETag inFile;
    ASSERT_TRUE(inFile.ReadFromFile(file));
    EXPECT_FALSE(inFile.Exists());

    ASSERT_TRUE(again.RemoveTagFromFile(stream));
    // Reads into an object that still holds the old field, so ReadFromFile has to reset the
    // earlier state when it finds no tag.
    ASSERT_TRUE(again.ReadFromFile(stream));
    EXPECT_FALSE(again.Exists());

    // The stream of a file that is not there cannot be created.
    EXPECT_FALSE(tag.WriteToFile(Path("missing.wav:selvantroinfo")));
}
