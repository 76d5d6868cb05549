// The tag front end over the real tag library (loaded from the build's bin folder
// through its C exports), on files made by ffmpeg and tagged by independent tools;
// and over a scripted back end for the front end's own rules.
#include "library/tagger.h"

#include "library/apetag.h"
#include "tag_fixtures.h"

#include "foundation/com_systemini.h"
#include "platform/sys/sys_msgbox.h"
#include "support/test_util.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace tagtest;

namespace {

// The encoded PNG stays in memory so that the same array can be written to disk as the cover and
// later compared byte for byte with what the tagger returns.
QByteArray MakePng(int Size)
{
    QImage image(Size, Size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The tags ffprobe sees in the container and its first stream, keys lower-cased.
QMap<QString, QString> ProbeTags(const QString& FileName)
{
    // The exit code of ffprobe is not looked at here. Output that is not JSON parses to an empty
    // object and gives an empty map, so a caller comparing a tag with a non-empty text then sees a
    // mismatch.
    QByteArray json;
    RunTool("ffprobe", {"-v", "error", "-show_entries", "format_tags:stream_tags", "-of", "json", FileName}, &json);
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    QMap<QString, QString> tags;
    // Both the container and a stream keep their texts under a "tags" object, so one lambda serves
    // both. A missing "tags" value becomes an empty object and adds nothing.
    auto take = [&](const QJsonObject& object) {
        const QJsonObject t = object.value("tags").toObject();
        for (auto it = t.begin(); it != t.end(); ++it)
            tags.insert(it.key().toLower(), it.value().toString());
    };
    // The container goes first and the streams follow in order. QMap::insert replaces an existing
    // key, so when a name occurs in both places the stream's value wins. Ogg needs the stream
    // pass, because its comments belong to the stream.
    take(root.value("format").toObject());
    for (const auto& stream : root.value("streams").toArray())
        take(stream.toObject());
    return tags;
}

// The leading QByteArray makes each + append one byte instead of adding integers. The most
// significant byte comes first: 16 becomes 00 00 00 10.
QByteArray BigEndian32(uint32_t Value)
{
    return QByteArray(1, char(Value >> 24)) + char(Value >> 16) + char(Value >> 8) + char(Value);
}

// A FLAC METADATA_BLOCK_PICTURE, as Vorbis comments carry it in base64.
QByteArray FlacPictureBlock(const QByteArray& Image, const QByteArray& Description)
{
    // Each text is preceded by its byte length, and the image comes last after its own length.
    // With the 9-byte MIME type the fixed part takes 4 + 4 + 9 + 4 + 16 + 4 = 41 bytes, so the
    // block is 41 + description + image bytes long. The tests vary the description to steer the
    // base64 padding. Type 3 is the front cover; the four numbers after the description are width,
    // height, colour depth and palette size.
    const QByteArray mime = "image/png";
    return BigEndian32(3) + BigEndian32(uint32_t(mime.size())) + mime + BigEndian32(uint32_t(Description.size())) +
           Description + BigEndian32(16) + BigEndian32(16) + BigEndian32(24) + BigEndian32(0) +
           BigEndian32(uint32_t(Image.size())) + Image;
}

// Gives each test its own temporary folder, fresh settings and an empty library path. The loader
// is not started here, because some tests must first change a setting or the path, and one needs
// it to be absent.
class TagLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SetSystemIni(new TSystemIni);
        TTagLibLoader::SetLibraryPath({});
        // Message boxes are collected as "Caption: Text" in Boxes, so a test can check what would
        // have been shown. The hook captures this, so it must be removed before the fixture is
        // destroyed; TearDown does that.
        SetMessageBoxLogHook(
            [this](const QString& Text, const QString& Caption, int) { Boxes << Caption + ": " + Text; });
    }
    void TearDown() override
    {
        // The loader goes first, while the factory and the settings it was started with are still
        // in place. A scripted back end also refers to a fixture member, so it must not outlive
        // the fixture.
        FreeTagLoader();
        SetTagHelperFactory({});
        SetMessageBoxLogHook({});
        SetSystemIni(nullptr);
    }

    QString Path(const QString& Name) const { return Dir.filePath(Name); }

    QTemporaryDir Dir;
    QStringList Boxes;
};

// One row per file type. HasAlbumGain is true just for the formats where TagWithTool writes
// REPLAYGAIN_ALBUM_GAIN; for the others the test expects an empty album gain.
struct TFormatCase
{
    const char* Ext;
    bool ToolTagsAfterCreation; // tagged by id3v2/metaflac/vorbiscomment, else by ffmpeg
    bool HasAlbumGain;
};

// The texts hold letters outside ASCII, and the title has a dash that Latin-1 cannot represent, so
// an encoding mistake on the way in or out changes the compared string.
const QString Artist = QStringLiteral("Ärtist Ünïcode");
const QString Album = QStringLiteral("Albüm");
const QString Title = QStringLiteral("Tïtle — Two");
const QString Comment = QStringLiteral("Cömment");

// An extension without a branch leaves the file untouched. The ASSERT macros need a function
// returning void, and a failing one leaves this function only, not the test that called it.
void TagWithTool(const QString& File, const QString& Ext)
{
    if (Ext == "mp3") {
        // Genre is given by its ID3v1 number, where 8 is Jazz, which is why the test can expect
        // the same genre name for every format. In --TXXX the colon separates the frame's
        // description from its value.
        ASSERT_EQ(RunTool("id3v2", {"-a", Artist, "-A", Album, "-t", Title, "-g", "8", "-y", "2021", "-c", Comment,
                                    "--TXXX", "REPLAYGAIN_TRACK_GAIN:-3.50 dB", File}),
                  0);
    } else if (Ext == "flac") {
        ASSERT_EQ(RunTool("metaflac", {"--set-tag=ARTIST=" + Artist, "--set-tag=ALBUM=" + Album,
                                       "--set-tag=TITLE=" + Title, "--set-tag=GENRE=Jazz", "--set-tag=DATE=2021",
                                       "--set-tag=COMMENT=" + Comment, "--set-tag=REPLAYGAIN_TRACK_GAIN=-3.50 dB",
                                       "--set-tag=REPLAYGAIN_ALBUM_GAIN=-4.25 dB", File}),
                  0);
    } else if (Ext == "ogg") {
        // With -w the given comments replace those already in the file, so the whole set is passed
        // in one call.
        ASSERT_EQ(
            RunTool("vorbiscomment", {"-w", "-t", "ARTIST=" + Artist, "-t", "ALBUM=" + Album, "-t", "TITLE=" + Title,
                                      "-t", "GENRE=Jazz", "-t", "DATE=2021", "-t", "COMMENT=" + Comment, "-t",
                                      "REPLAYGAIN_TRACK_GAIN=-3.50 dB", "-t", "REPLAYGAIN_ALBUM_GAIN=-4.25 dB", File}),
            0);
    }
}

} // namespace

TEST_F(TagLibraryTest, TagsWrittenByIndependentToolsReadBackEqual)
{
    StartTagLoader();
    ASSERT_TRUE(Boxes.isEmpty()) << Boxes.join('\n').toStdString();
    // Opus, M4A and WAV are tagged by ffmpeg while the tone is made. Of these three only Opus also
    // gets a track gain, so the other two must read back an empty one.
    const TFormatCase cases[] = {{"mp3", true, false},   {"flac", true, true},  {"ogg", true, true},
                                 {"opus", false, false}, {"m4a", false, false}, {"wav", false, false}};
    for (const TFormatCase& c : cases) {
        SCOPED_TRACE(c.Ext);
        const QString file = Path(QStringLiteral("tone.%1").arg(c.Ext));
        const bool ffmpegGain = QString(c.Ext) == "opus";
        if (c.ToolTagsAfterCreation) {
            MakeTone(file);
            TagWithTool(file, c.Ext);
        } else {
            QStringList metadata = {"artist=" + Artist, "album=" + Album, "title=" + Title,
                                    "genre=Jazz",       "date=2021",      "comment=" + Comment};
            if (ffmpegGain)
                metadata << "REPLAYGAIN_TRACK_GAIN=-3.50 dB";
            MakeTone(file, metadata);
        }
        // Ogg goes through TOggVorbis, the class whose picture handling the later tests cover; the
        // rest use the plain tagger.
        std::unique_ptr<TTagger> tagger(QString(c.Ext) == "ogg" ? new TOggVorbis : new TTagLibTagger);
        ASSERT_TRUE(tagger->ReadFromFile(file));
        EXPECT_TRUE(tagger->Exists());
        EXPECT_EQ(tagger->Artist(), Artist);
        EXPECT_EQ(tagger->Album(), Album);
        EXPECT_EQ(tagger->Title(), Title);
        EXPECT_EQ(tagger->Genre(), "Jazz");
        EXPECT_EQ(tagger->Comment(), Comment);
        EXPECT_EQ(tagger->Year(), "2021");
        const bool trackGain = c.ToolTagsAfterCreation || ffmpegGain;
        EXPECT_EQ(tagger->ReplayGain_T(), trackGain ? "-3.50 dB" : "");
        EXPECT_EQ(tagger->ReplayGain_A(), c.HasAlbumGain ? "-4.25 dB" : "");
        // SetNeedPicture was not called, so there must be no picture object at all, as opposed to
        // an empty one.
        EXPECT_EQ(tagger->Picture(), nullptr);

        int32_t length = 0, bitrate = 0, rate = 0, channels = 0;
        ASSERT_EQ(GetAudioProperties(file, length, bitrate, rate, channels), 0);
        // The length is in milliseconds. The margin of 100 allows for the padding that lossy
        // encoders add to a one-second tone.
        EXPECT_NEAR(length, 1000, 100);
        EXPECT_GT(bitrate, 0);
        // Opus is always decoded at 48 kHz, whatever the rate of its source, so it differs from
        // the other formats here.
        EXPECT_EQ(rate, ffmpegGain ? 48000 : 44100);
        EXPECT_EQ(channels, 2);
    }
    // The bitrate of uncompressed 16-bit stereo follows from 44100 x 2 x 16 = 1411200 bits per
    // second, shown as 1411kbps.
    EXPECT_EQ(GetAudioPropertiesText(Path("tone.wav")), "Stereo 1411kbps 44.1kHz");
}

TEST_F(TagLibraryTest, WrittenTagsReadBackThroughIndependentTools)
{
    StartTagLoader();
    for (const char* ext : {"mp3", "flac", "ogg", "m4a", "wav"}) {
        SCOPED_TRACE(ext);
        const QString file = Path(QStringLiteral("write.%1").arg(ext));
        // The file starts with old values, so the checks below show that a write replaces a tag
        // and does not merely fill an empty one.
        MakeTone(file, {"artist=Old", "title=Old", "comment=Old"});
        // WAV INFO texts are written in the ANSI code page, which ffprobe does not read.
        const bool ascii = QString(ext) == "wav";
        // Album and comment keep their non-ASCII letters even for WAV, because they are checked
        // only through the tagger's own read below and not through ffprobe.
        TTagLibTagger writer;
        writer.SetArtist(ascii ? "New Artist" : Artist);
        writer.SetAlbum(Album);
        writer.SetTitle(ascii ? "New Title" : Title);
        writer.SetGenre("Rock");
        writer.SetComment(Comment);
        writer.SetYear("1999");
        ASSERT_TRUE(writer.SaveToFile(file));

        const QMap<QString, QString> probed = ProbeTags(file);
        EXPECT_EQ(probed.value("artist"), ascii ? "New Artist" : Artist);
        EXPECT_EQ(probed.value("title"), ascii ? "New Title" : Title);
        EXPECT_EQ(probed.value("genre"), "Rock");
        // Only the start is compared, so a container that reports a fuller date beginning with the
        // year passes too.
        EXPECT_TRUE(probed.value("date").startsWith("1999"));

        TTagLibTagger reader;
        ASSERT_TRUE(reader.ReadFromFile(file));
        EXPECT_EQ(reader.Album(), Album);
        EXPECT_EQ(reader.Comment(), Comment);
        EXPECT_EQ(reader.Year(), "1999");
    }
}

TEST_F(TagLibraryTest, Mp3WriteKeepsTheApeTagWithExtraInformation)
{
    StartTagLoader();
    const QString file = Path("extra.mp3");
    MakeTone(file);
    ASSERT_EQ(RunTool("id3v2", {"-1", "-a", "Old", "-t", "Old", file}), 0); // an ID3v1 block at the end
    TAPETag ape;
    // Neither key is one the front end writes, so they stand for information that belongs to
    // someone else and must survive an ordinary tag save.
    ape.EditField(QByteArray("CueIn"), QByteArray("1234"));
    // The explicit length of 3 is needed: without it the value would end at its zero byte and lose
    // the last two bytes.
    ape.EditField(QByteArray("Binary"), QByteArray("\x01\x00\x02", 3));
    ASSERT_TRUE(ape.WriteToFile(file));

    TTagLibTagger writer;
    writer.SetArtist("New");
    writer.SetTitle("Song");
    ASSERT_TRUE(writer.SaveToFile(file));

    TAPETag again;
    ASSERT_TRUE(again.ReadFromFile(file));
    ASSERT_TRUE(again.Exists());
    // Still exactly two fields: the artist and title saved above went to the ID3 tags and were not
    // added to the APE tag.
    ASSERT_EQ(again.Fields().size(), 2);
    // The key was written as "CueIn", so this lookup also shows that field names are matched
    // without regard to case.
    EXPECT_EQ(again.SeekField("CUEIN"), "1234");
    EXPECT_EQ(again.SeekField("Binary"), QByteArray("\x01\x00\x02", 3));
    const QByteArray bytes = ReadAll(file);
    // An ID3v1 tag is the last 128 bytes of a file: "TAG" and then the title from offset 3. It
    // must still be at the very end, behind the APE tag, or players would not find it.
    EXPECT_TRUE(bytes.right(128).startsWith("TAG"));
    EXPECT_EQ(bytes.mid(bytes.size() - 128 + 3, 4), "Song"); // the ID3v1 block was updated too
    TTagLibTagger reader;
    ASSERT_TRUE(reader.ReadFromFile(file));
    EXPECT_EQ(reader.Artist(), "New");
}

TEST_F(TagLibraryTest, CodePageDecidesTextsWithoutAnEncoding)
{
    const QString file = Path("cp.mp3");
    MakeTone(file);
    // id3v2 writes Latin-1 frames: the bytes C0 C1 C2.
    ASSERT_EQ(RunTool("id3v2", {"-2", "-a", QStringLiteral("ÀÁÂ"), file}), 0);
    // The same three bytes are read under different code pages: C0 C1 C2 are АБВ in 1251 and ÀÁÂ
    // in 1252. Code page 0 must give the Latin-1 reading.
    const struct
    {
        uint32_t CodePage;
        const char16_t* Artist;
    } cases[] = {{1251, u"АБВ"}, {0, u"ÀÁÂ"}, {1252, u"ÀÁÂ"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.CodePage);
        // The setting is changed before StartTagLoader, which is called again on each pass without
        // freeing the loader in between, so a restart has to take up the new value.
        SystemIni()->AnsiCodePage = c.CodePage;
        StartTagLoader();
        TTagLibTagger tagger;
        ASSERT_TRUE(tagger.ReadFromFile(file));
        EXPECT_EQ(tagger.Artist(), QString::fromUtf16(c.Artist));
    }
    // The last pass left 1252 active, so Cyrillic text here can only come from this call taking
    // effect on the running loader.
    SetTagLoaderCodePage(1251); // as the remote interface changes it while running
    TTagLibTagger tagger;
    ASSERT_TRUE(tagger.ReadFromFile(file));
    EXPECT_EQ(tagger.Artist(), QString::fromUtf16(u"АБВ"));
}

TEST_F(TagLibraryTest, TagLibReadsTheApeTagWeWrite)
{
    StartTagLoader();
    const QString file = Path("ape.mp3");
    MakeTone(file); // its ID3v2 tag has no title, so TagLib takes the APE tag's
    TAPETag ape;
    ape.EditField(QByteArray("Title"), QByteArray("From the APE tag"));
    ape.EditField(QByteArray("Artist"), QStringLiteral("Ünïcode").toUtf8());
    ASSERT_TRUE(ape.WriteToFile(file));
    TTagLibTagger tagger;
    ASSERT_TRUE(tagger.ReadFromFile(file));
    EXPECT_EQ(tagger.Title(), "From the APE tag");
    EXPECT_EQ(tagger.Artist(), QStringLiteral("Ünïcode"));
}

TEST_F(TagLibraryTest, CoversComeBackAsImageBytes)
{
    StartTagLoader();
    const QByteArray png = MakePng(16);
    const QString cover = Path("cover.png");
    WriteAll(cover, png);
    // The picture must be asked for before the read. Its position has to be 0, so that a caller
    // can decode it at once without seeking, and the bytes must equal the PNG exactly.
    auto expectCover = [&](TTagger& tagger, const QString& file) {
        tagger.SetNeedPicture(true);
        ASSERT_TRUE(tagger.ReadFromFile(file));
        ASSERT_NE(tagger.Picture(), nullptr);
        EXPECT_EQ(tagger.Picture()->pos(), 0);
        EXPECT_EQ(tagger.Picture()->data(), png);
    };
    for (const char* ext : {"mp3", "m4a"}) {
        SCOPED_TRACE(ext);
        const QString plain = Path(QStringLiteral("plain.%1").arg(ext));
        const QString file = Path(QStringLiteral("cover.%1").arg(ext));
        MakeTone(plain);
        QString error;
        // Both inputs are copied without re-encoding, so the cover keeps its bytes. The
        // attached_pic disposition makes ffmpeg store the image as cover art instead of as a video
        // track.
        ASSERT_TRUE(TestUtil::Ffmpeg({"-i", plain, "-i", cover, "-map", "0", "-map", "1", "-c", "copy",
                                      "-disposition:v:0", "attached_pic", file},
                                     &error))
            << error.toStdString();
        TTagLibTagger tagger;
        expectCover(tagger, file);
    }
    {
        const QString file = Path("cover.flac");
        MakeTone(file);
        // The fields between the bars are type, MIME type, description and dimensions. Those left
        // empty are worked out by metaflac from the image itself.
        ASSERT_EQ(RunTool("metaflac", {"--import-picture-from=3||front||" + cover, file}), 0);
        TTagLibTagger tagger;
        expectCover(tagger, file);
    }
    // Vorbis: the picture block's base64 ends in "==", "=" or no padding, by its length.
    for (const QByteArray& description : {QByteArray(""), QByteArray("a"), QByteArray("ab")}) {
        SCOPED_TRACE(description.size());
        const QString file = Path(QStringLiteral("cover%1.ogg").arg(description.size()));
        MakeTone(file);
        // The image size is the same each time, so descriptions of 0, 1 and 2 bytes give three
        // consecutive block lengths. Together they cover each remainder of a division by 3, and so
        // each form of padding, whatever the size of the PNG.
        const QByteArray block = FlacPictureBlock(png, description);
        ASSERT_EQ(RunTool("vorbiscomment",
                          {"-w", "-t", "METADATA_BLOCK_PICTURE=" + QString::fromLatin1(block.toBase64()), file}),
                  0);
        TOggVorbis tagger;
        expectCover(tagger, file);
    }
}

TEST_F(TagLibraryTest, DisabledTagsTakeArtistAndTitleFromTheFileName)
{
    // Set before StartTagLoader, so that the loader is started with tags already disabled.
    SystemIni()->DisableTags = true;
    StartTagLoader();
    const QString file = Path("The Artist - The Song.mp3");
    MakeTone(file, {"artist=Tagged", "title=Tagged", "album=Tagged"});
    const QByteArray before = ReadAll(file);

    TTagLibTagger tagger;
    tagger.SetNeedPicture(true);
    ASSERT_TRUE(tagger.ReadFromFile(file));
    EXPECT_TRUE(tagger.Exists());
    EXPECT_EQ(tagger.Artist(), "The Artist");
    EXPECT_EQ(tagger.Title(), "The Song");
    EXPECT_EQ(tagger.Album(), "");
    EXPECT_EQ(tagger.Year(), "");
    // A picture was asked for, so an empty one is returned rather than none, just as when a back
    // end finds no picture.
    ASSERT_NE(tagger.Picture(), nullptr);
    EXPECT_EQ(tagger.Picture()->size(), 0);
    EXPECT_EQ(ReadAll(file), before);
    // A file that is not there reads the same way: nothing is opened.
    ASSERT_TRUE(tagger.ReadFromFile(Path("Nobody - Nothing.flac")));
    EXPECT_EQ(tagger.Artist(), "Nobody");

    // Writing still goes to the file.
    tagger.SetTitle("Written");
    // The file's own title was "Tagged", so ffprobe finding "Written" shows that the setting turns
    // off reading only.
    ASSERT_TRUE(tagger.SaveToFile(file));
    EXPECT_EQ(ProbeTags(file).value("title"), "Written");
}

TEST_F(TagLibraryTest, MissingLibraryShowsOneBoxAndEveryOperationFails)
{
    // The folder does not exist, so loading must fail. The box names only the file, without its
    // path, followed by the system's reason.
    TTagLibLoader::SetLibraryPath(Path("nothing/libselvantro_taglib.so"));
    StartTagLoader();
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Error: libselvantro_taglib.so loading error: ")) << Boxes[0].toStdString();

    const QString file = Path("tone.wav");
    MakeTone(file);
    TTagLibTagger tagger;
    EXPECT_FALSE(tagger.ReadFromFile(file));
    EXPECT_FALSE(tagger.Exists());
    EXPECT_FALSE(tagger.SaveToFile(file));
    int32_t length = 7, bitrate = 7, rate = 7, channels = 7;
    EXPECT_EQ(GetAudioProperties(file, length, bitrate, rate, channels), -5);
    EXPECT_EQ(GetAudioPropertiesText(file), "0 ch 0kbps 0.0kHz");
    // Reaching the end of the test without a crash is the check here.
    SetTagLoaderCodePage(1251); // nothing to call, nothing happens
}

TEST_F(TagLibraryTest, FailedWriteIsReportedAndLeavesTheFileAsItWas)
{
    StartTagLoader();
    const QString file = Path("full.mp3");
    MakeTone(file, {"artist=Old"});
    const QByteArray before = ReadAll(file);
    TTagLibTagger tagger;
    tagger.SetArtist(QString(4000, 'A')); // the tag grows: the file must grow
    {
        // The 4000 letters need far more room than the 64 spare bytes, so the write fails halfway
        // unless it is refused earlier. The inner block ends the limit's lifetime before the file
        // is examined.
        TFileSizeLimit limit(rlim_t(before.size() + 64));
        EXPECT_FALSE(tagger.SaveToFile(file));
    }
    EXPECT_EQ(ReadAll(file), before);
    ASSERT_TRUE(tagger.ReadFromFile(file));
    EXPECT_EQ(tagger.Artist(), "Old");
    EXPECT_FALSE(tagger.SaveToFile(Path("missing.mp3")));
}

TEST_F(TagLibraryTest, ExportsKeepTheirOwnershipRules)
{
    // The library is opened directly, without the front end, so the checks apply to the raw export
    // and to what it demands of a caller.
    void* lib = dlopen(QFile::encodeName(QCoreApplication::applicationDirPath() + "/" SV_TAGLIB_FILENAME), RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto readTag = reinterpret_cast<TReadTagProc>(dlsym(lib, "ReadTag"));
    ASSERT_NE(readTag, nullptr);
    const QString missing = Path("missing.mp3");
    // A recognisable value that is never dereferenced. If a failing call wrote to an output, even
    // a null, the comparison below would notice. Year is preset to 77 for the same reason.
    BSTR sentinel = reinterpret_cast<BSTR>(uintptr_t(0x1234));
    BSTR out[8];
    std::fill(std::begin(out), std::end(out), sentinel);
    uint32_t year = 77;
    EXPECT_NE(readTag(reinterpret_cast<const SvWideChar*>(missing.utf16()), SV_TAGLIB_TRUE, &out[0], &out[1], &out[2],
                      &out[3], &out[4], &out[5], &year, &out[6], &out[7]),
              0);
    for (BSTR text : out)
        EXPECT_EQ(text, sentinel); // a failure hands out nothing
    EXPECT_EQ(year, 77u);

    const QString file = Path("tone.flac");
    MakeTone(file, {"title=Zero"});
    // On success the caller owns the strings. Each of the eight slots must have been overwritten,
    // since freeing a leftover sentinel would crash. Index 3 is the title, after picture, artist
    // and album.
    ASSERT_EQ(readTag(reinterpret_cast<const SvWideChar*>(file.utf16()), SV_TAGLIB_FALSE, &out[0], &out[1], &out[2],
                      &out[3], &out[4], &out[5], &year, &out[6], &out[7]),
              0);
    EXPECT_EQ(out[0], nullptr); // no picture asked for
    EXPECT_EQ(SysStringLen(out[3]), 4u);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(out[3])), "Zero");
    EXPECT_EQ(year, 0u);
    // SysFreeString accepts null, so slots without a text need no test. The strings are released
    // before the library is unloaded.
    for (BSTR text : out)
        SysFreeString(text);
    dlclose(lib);
}

TEST_F(TagLibraryTest, GetTagLoaderBeforeInitRaises)
{
    // No loader was started in this test and TearDown frees once more, so FreeTagLoader has to be
    // harmless when there is nothing to free.
    FreeTagLoader();
    try {
        GetTagLoader();
        FAIL() << "no exception";
    } catch (const ETagLoaderError& e) {
        EXPECT_STREQ(e.what(), "Tag loader not initialized.");
    }
    TTagLibTagger tagger;
    // The missing loader is not reported as an ordinary failed read: the exception passes through
    // ReadFromFile to its caller.
    EXPECT_THROW(tagger.ReadFromFile("x.mp3"), ETagLoaderError);
}

// ---- The front end's own rules, over a scripted back end ----------------------

namespace {

// Shared state between a test and the scripted back end. The first fields say what the next call
// returns and the last three record what it received. A test may change them between calls without
// restarting the loader.
struct TScript
{
    int32_t Result = 0;
    QByteArray Picture;
    bool PictureIsNil = false;
    QString Artist;
    uint32_t Year = 0;
    // What the last write received.
    QString WrittenArtist;
    uint32_t WrittenYear = 0;
    int32_t LastNeedPicture = 0;
};

BSTR Make(const QString& Text)
{
    // The length is passed explicitly, so a zero character inside the text is kept and the front
    // end is the one that has to cut there.
    return SysAllocStringLen(reinterpret_cast<const SvWideChar*>(Text.utf16()), uint32_t(Text.size()));
}

std::unique_ptr<TTagLibLoaderBase> ScriptedBackEnd(TScript& Script)
{
    // Both functions hold a reference to Script, so it must outlive the loader.
    auto loader = std::make_unique<TTagLibLoaderBase>();
    loader->ReadTag = [&Script](const SvWideChar*, int32_t NeedPicture, BSTR* picture, BSTR* artist, BSTR* album,
                                BSTR* title, BSTR* genre, BSTR* comment, uint32_t* year, BSTR* gainT, BSTR* gainA) {
        Script.LastNeedPicture = NeedPicture;
        // A failing read returns before touching an output, the same rule that the real library's
        // export is held to.
        if (Script.Result != 0)
            return Script.Result;
        *picture = Script.PictureIsNil
                       ? nullptr
                       : SysAllocStringByteLen(Script.Picture.constData(), uint32_t(Script.Picture.size()));
        *artist = Make(Script.Artist);
        *album = Make(QString::fromUtf16(u"Al\0bum", 6));
        *title = nullptr;
        *genre = Make({});
        *comment = Make({});
        *year = Script.Year;
        *gainT = Make("-1.00 dB");
        *gainA = nullptr;
        return 0;
    };
    // A write is recorded even when Result makes it fail. Only artist and year are kept; the other
    // texts are ignored.
    loader->WriteTag = [&Script](const SvWideChar*, const SvWideChar* artist, const SvWideChar*, const SvWideChar*,
                                 const SvWideChar*, const SvWideChar*, uint32_t year) {
        Script.WrittenArtist = QString::fromUtf16(reinterpret_cast<const char16_t*>(artist));
        Script.WrittenYear = year;
        return Script.Result;
    };
    return loader;
}

QByteArray Utf16Bytes(const QString& Text)
{
    // Two bytes per UTF-16 unit and no terminator. This is how base64 text looks when a string is
    // handed over as raw picture bytes.
    return QByteArray(reinterpret_cast<const char*>(Text.utf16()), Text.size() * 2);
}

} // namespace

class TaggerRulesTest : public TagLibraryTest
{
protected:
    void SetUp() override
    {
        TagLibraryTest::SetUp();
        // The helper switch and the factory must both be set before StartTagLoader, so that the
        // scripted functions are used in place of the real library.
        SystemIni()->TagReadHelper = true;
        SetTagHelperFactory([this] { return ScriptedBackEnd(Script); });
        StartTagLoader();
    }
    TScript Script;
};

TEST_F(TaggerRulesTest, ReadCopiesTextsCutAtTheirFirstZero)
{
    // Ten characters with a zero at index 3. The length has to be given, or the string would
    // already end at "Art" and the front end's cut would not be tested.
    Script.Artist = QString::fromUtf16(u"Art\0hidden", 10);
    TTagLibTagger tagger;
    ASSERT_TRUE(tagger.ReadFromFile("any.mp3"));
    EXPECT_TRUE(tagger.Exists());
    EXPECT_EQ(tagger.Artist(), "Art");
    EXPECT_EQ(tagger.Album(), "Al");
    // The script returns null for the title and an empty string for the genre. A null string must
    // read as empty text.
    EXPECT_EQ(tagger.Title(), "");
    EXPECT_EQ(tagger.Year(), ""); // year 0
    EXPECT_EQ(tagger.ReplayGain_T(), "-1.00 dB");
    EXPECT_EQ(tagger.Picture(), nullptr);
    EXPECT_EQ(Script.LastNeedPicture, SV_TAGLIB_FALSE);

    Script.Year = 1987;
    tagger.SetNeedPicture(true);
    Script.PictureIsNil = true;
    ASSERT_TRUE(tagger.ReadFromFile("any.mp3"));
    EXPECT_EQ(Script.LastNeedPicture, SV_TAGLIB_TRUE);
    EXPECT_EQ(tagger.Year(), "1987");
    ASSERT_NE(tagger.Picture(), nullptr); // asked for: an empty picture, not none
    EXPECT_EQ(tagger.Picture()->size(), 0);

    Script.Result = 3;
    // A new tagger is used because the first one already exists from its successful reads, which
    // would blur the check of Exists.
    TTagLibTagger failed;
    EXPECT_FALSE(failed.ReadFromFile("any.mp3"));
    EXPECT_FALSE(failed.Exists());
}

TEST_F(TaggerRulesTest, SaveWritesTheYearAsANumberOrNone)
{
    const struct
    {
        // Text that is not a non-negative number is written as 0, which stands for no year: "abc"
        // and "-5" both give 0. Surrounding blanks are ignored, so " 1999 " gives 1999.
        const char* Year;
        uint32_t Written;
    } cases[] = {{"2001", 2001}, {"", 0}, {"abc", 0}, {"-5", 0}, {" 1999 ", 1999}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Year);
        TTagLibTagger tagger;
        tagger.SetArtist("Writer");
        tagger.SetYear(c.Year);
        Script.Result = 0;
        EXPECT_TRUE(tagger.SaveToFile("any.mp3"));
        EXPECT_EQ(Script.WrittenYear, c.Written);
        EXPECT_EQ(Script.WrittenArtist, "Writer");
        // The back end's failure code must come out as false, after the same tagger has just saved
        // successfully.
        Script.Result = 1;
        EXPECT_FALSE(tagger.SaveToFile("any.mp3"));
    }
}

TEST_F(TaggerRulesTest, OggPictureIsDecodedWhateverItsPadding)
{
    const QByteArray image("\x89PNG-image-bytes", 16);
    // With a 16-byte image the block is 57 bytes plus the description. 57 divides by 3 and needs
    // no padding, 58 needs "==" and 59 needs "=". The truncated case keeps 20 base64 characters,
    // which decode to 15 bytes and end inside the MIME type, so there is no image to extract and
    // the returned bytes must stay unchanged.
    const struct
    {
        const char* Name;
        QByteArray Returned;
        QByteArray Expected;
    } cases[] = {
        {"==", Utf16Bytes(QString::fromLatin1(FlacPictureBlock(image, "a").toBase64())), image},
        {"=", Utf16Bytes(QString::fromLatin1(FlacPictureBlock(image, "ab").toBase64())), image},
        {"no padding needed", Utf16Bytes(QString::fromLatin1(FlacPictureBlock(image, "").toBase64())), image},
        {"padding left out",
         Utf16Bytes(QString::fromLatin1(FlacPictureBlock(image, "a").toBase64(QByteArray::OmitTrailingEquals))), image},
        {"line breaks", Utf16Bytes(QString::fromLatin1(FlacPictureBlock(image, "a").toBase64()).insert(8, "\r\n")),
         image},
        // Not base64 (raw image bytes from a non-Vorbis Ogg), or a block cut short: kept as returned.
        {"raw bytes", QByteArray("\xFF\xD8\xFF\xE0jpeg", 8), QByteArray("\xFF\xD8\xFF\xE0jpeg", 8)},
        {"truncated block", Utf16Bytes(QString::fromLatin1(FlacPictureBlock(image, "").left(20).toBase64())),
         Utf16Bytes(QString::fromLatin1(FlacPictureBlock(image, "").left(20).toBase64()))},
        {"empty", QByteArray(), QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Script.Picture = c.Returned;
        TOggVorbis tagger;
        tagger.SetNeedPicture(true);
        ASSERT_TRUE(tagger.ReadFromFile("any.ogg"));
        // Even the empty case must give a picture object, because one was asked for.
        ASSERT_NE(tagger.Picture(), nullptr);
        EXPECT_EQ(tagger.Picture()->data(), c.Expected);
        EXPECT_EQ(tagger.Picture()->pos(), 0);
    }
}

TEST(TaggerText, ChannelsAndFileNameRead)
{
    EXPECT_EQ(ChannelsToText(1), "Mono");
    EXPECT_EQ(ChannelsToText(2), "Stereo");
    EXPECT_EQ(ChannelsToText(6), "6 ch");
    EXPECT_EQ(ChannelsToText(0), "0 ch");

    // The path need not exist, since only its text is used. The folder and the extension are
    // dropped, and " - " separates artist from title.
    const QString name = QStringLiteral("/music/Some Band - Some Song.flac");
    BSTR out[8] = {};
    uint32_t year = 5;
    EXPECT_EQ(ReadTagFromFileName(reinterpret_cast<const SvWideChar*>(name.utf16()), SV_TAGLIB_TRUE, &out[0], &out[1],
                                  &out[2], &out[3], &out[4], &out[5], &year, &out[6], &out[7]),
              0);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(out[1])), "Some Band");
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(out[3])), "Some Song");
    // A picture was requested, but a file name has none, so its byte length is 0. The preset year
    // of 5 must likewise be reset to 0.
    EXPECT_EQ(SysStringByteLen(out[0]), 0u);
    EXPECT_EQ(year, 0u);
    for (BSTR text : out)
        SysFreeString(text);
}
