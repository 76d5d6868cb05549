/*
 * Tests the small parsing and formatting helpers, mostly through tables of input and expected
 * result: URLs and file names, audio error texts, replay gain, teaser and voice insert parameters,
 * playable extensions, encoder names and stored dates. Most cases are plain calls on text. The
 * playable extension list, the player settings and the main profile are process-wide, so the tests
 * that change them put them back or clear them at the end.
 */
#include "foundation/sv_utils.h"

#include "foundation/basetype.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/qv_utils.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

// The scheme must stand at the very start, in any letter case, so a leading blank or a scheme
// further inside does not count.
TEST(SvUtils, UrlsAndFileTitles)
{
    for (const char* url : {"http://a.b/x.mp3", "HTTPS://a.b", "ftp://host/f", "mms://host/s", "Http://x"})
        EXPECT_TRUE(IsURL(url)) << url;
    for (const char* other : {"http:/x", "rtsp://host", " http://x", "C:\\http://x", "", "/music/http.mp3"})
        EXPECT_FALSE(IsURL(other)) << other;

    // Only the last extension goes, so a.b.flac gives a.b, and a dot in a folder name is no
    // extension. Both kinds of slash separate folders; a URL is returned whole.
    struct Case
    {
        const char* Path;
        const char* Title;
    } cases[] = {
        {"D:\\Music\\Intro.mp3", "Intro"},
        {"/music/a.b.flac", "a.b"},
        {"/music/noext", "noext"},
        {"rel/dir.x/file", "file"},
        {"http://host/x.mp3", "http://host/x.mp3"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractFileTitle(c.Path), QString::fromUtf8(c.Title)) << c.Path;
}

// The name is split at the first dash, or at an underscore if it has no dash. Remaining
// underscores and %20 become blanks and runs of blanks shrink to one, so "Song  -  Live" stays in
// the title as "Song - Live".
TEST(SvUtils, ArtistAndTitleFromFileNames)
{
    struct Case
    {
        const char* Path;
        const char* Artist;
        const char* Title;
    } cases[] = {
        {"D:\\Music\\The_Band - My_Song.mp3", "The Band", "My Song"},
        {"D:\\Music\\Intro.mp3", "Intro", ""},
        {"/m/A_B-C.mp3", "A B", "C"}, // "-" is tried before "_"
        {"/m/Artist_-_Title.ogg", "Artist", "Title"},
        {"/m/Artist%20Name - Song  -  Live.mp3", "Artist Name", "Song - Live"},
        {"/m/One_Two.wav", "One", "Two"},
        {"/m/Band \u2013 Song.mp3", "Band", "Song"},
        {"/m/Band\u2013Song.mp3", "Band", "Song"},
        {"/m/ - Title.mp3", "", "Title"},
        {"http://radio.example/live - x", "http://radio.example/live - x", ""},
    };
    for (const Case& c : cases) {
        // Filled beforehand to prove that both results are written even when they are empty.
        QString artist = "old", title = "old";
        SplitArtistTitleFromFileName(QString::fromUtf8(c.Path), artist, title);
        EXPECT_EQ(artist, QString::fromUtf8(c.Artist)) << c.Path;
        EXPECT_EQ(title, QString::fromUtf8(c.Title)) << c.Path;
    }
}

// Code 0 and codes without a text share the same fallback, and the flag appends the number in
// brackets to either kind.
TEST(SvUtils, AudioErrorTexts)
{
    struct Case
    {
        int Code;
        bool WithCode;
        const char* Text;
    } cases[] = {
        {41, true, "unsupported file format (41)"},
        {2, false, "unable to open the file/invalid server address"},
        {46, false, "the device is busy"},
        {902, false, "too few upcoming tracks"},
        {3003, true, "minute file not found (3003)"},
        {0, false, "No description"},
        {14, true, "No description (14)"},
        {-1, true, "No description (-1)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetAudioErrorText(c.Code, c.WithCode), QString::fromLatin1(c.Text)) << c.Code;
}

// The number is read with a decimal point only, its unit is optional and the result is limited to
// -100 to 100. Text that is no number, "nan" included, counts as 0.
TEST(SvUtils, ReplayGain)
{
    using namespace std::string_literals;
    struct Case
    {
        std::string Text;
        double Db;
    } cases[] = {
        {"-6.5 dB", -6.5},           {"+250 dB", 100}, {"-250", -100}, {"+3.21 DB", 3.21}, {"1.5db", 1.5},
        {"  -0.40 dB\0junk"s, -0.4}, {"abc", 0},       {"", 0},        {"6,5 dB", 0},      {"nan", 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ParseReplayGainDb(QString::fromStdString(c.Text)), c.Db) << c.Text;

    TPlaylistEntry e;
    double gain = 0;
    // Without any gain value the call returns false and hands back its fourth argument.
    EXPECT_FALSE(GetReplayGain(e, 1, 3, -7, gain));
    EXPECT_EQ(gain, -7);
    e.ReplayGain_A = "-2 dB";
    EXPECT_TRUE(GetReplayGain(e, 1, 3, -7, gain)); // no track gain: the album's
    // The third argument is added to the stored gain: -2 + 3 = 1.
    EXPECT_DOUBLE_EQ(gain, 1);
    e.ReplayGain_T = "-5.5 dB";
    EXPECT_TRUE(GetReplayGain(e, 1, 0, -7, gain));
    EXPECT_DOUBLE_EQ(gain, -5.5);
    // Mode 2 prefers the album gain, where mode 1 takes the track gain first.
    EXPECT_TRUE(GetReplayGain(e, 2, 0, -7, gain));
    EXPECT_DOUBLE_EQ(gain, -2);
    // The explicit length keeps the zero character, so the string is not empty until it is
    // trimmed.
    e.ReplayGain_A = QString::fromUtf8(" \0", 2);
    EXPECT_TRUE(GetReplayGain(e, 2, 1, -7, gain)); // album empty after trimming: the track's
    EXPECT_DOUBLE_EQ(gain, -4.5);
    // Mode 0 ignores both stored gains, so the fallback of 4 comes back as it is.
    EXPECT_FALSE(GetReplayGain(e, 0, 1, 4, gain));
    EXPECT_EQ(gain, 4);
}

// An item has nine fields, or ten with the transition flag. The keyword is accepted in any letter
// case, but the shuffle flag is not.
TEST(SvUtils, TeaserItems)
{
    TTeaser t;
    ASSERT_TRUE(ParseTeaserItem("TEASER=s.mp3|t.mp3|e.mp3|F|10|/music*|3|R|-8000", t));
    EXPECT_EQ(t.S, "s.mp3");
    EXPECT_EQ(t.T, "t.mp3");
    EXPECT_EQ(t.E, "e.mp3");
    EXPECT_EQ(t.TrackSrcType, "F");
    EXPECT_EQ(t.TrackAhead, 10);
    EXPECT_EQ(t.TrackSrc, "/music*");
    EXPECT_EQ(t.Cnt, 3);
    EXPECT_TRUE(t.Shuffle);
    EXPECT_EQ(t.AutoHook, -8000);
    EXPECT_TRUE(t.ShuffleTransition); // nine fields: on

    // Text fields may be empty, numeric ones may not. The same t is reused, so the flags must be
    // set anew by each call.
    ASSERT_TRUE(ParseTeaserItem("teaser=|||P|0||1|S|500|S", t));
    EXPECT_FALSE(t.Shuffle);
    EXPECT_FALSE(t.ShuffleTransition);
    ASSERT_TRUE(ParseTeaserItem("teaser=|||P|0||1|r|500|R", t));
    EXPECT_FALSE(t.Shuffle); // exactly "R"
    EXPECT_TRUE(t.ShuffleTransition);

    for (const char* bad : {"TEASER=s|t|e|F|10|src|3|R",       // 8 fields
                            "TEASER=s|t|e|F|10|src|3|R|5|R|x", // 11 fields
                            "TEASER=s|t|e|F|1x|src|3|R|5",     // field 5 not a number
                            "TEASER=s|t|e|F|10|src||R|5",      // field 7 empty
                            "TEASER=s|t|e|F|10|src|3|R|5.5", "TEASER", ""})
        EXPECT_FALSE(ParseTeaserItem(bad, t)) << bad;
}

// Exactly three parts are required. An unreadable position becomes 0 and an empty probability 100.
TEST(SvUtils, VoiceInsertParameters)
{
    TVIParams p;
    ASSERT_TRUE(ParseVIParams("/vi/hello.mp3|1500|75", p));
    EXPECT_EQ(p.Path, "/vi/hello.mp3");
    EXPECT_EQ(p.Position, 1500);
    EXPECT_EQ(p.Probability, 75);
    ASSERT_TRUE(ParseVIParams("x|abc|", p));
    EXPECT_EQ(p.Position, 0);
    EXPECT_EQ(p.Probability, 100);
    EXPECT_FALSE(ParseVIParams("x|1", p));
    EXPECT_EQ(p.Path, ""); // reset even on failure
    EXPECT_EQ(p.Probability, 100);
    EXPECT_FALSE(ParseVIParams("x|1|2|3", p));
}

// The extension list is global and the tests rebuild it without video, so the full list is
// restored for whatever runs next.
class PlayableList : public ::testing::Test
{
protected:
    void TearDown() override { BuildPlayableExtensionList(true); }
};

TEST_F(PlayableList, ExtensionsWithAndWithoutVideo)
{
    EXPECT_EQ(AudioExtensions().size(), 37);
    // The audio list names mp3 twice, so its size of 37 is not the number of different extensions.
    EXPECT_EQ(AudioExtensions().count("mp3"), 2);
    EXPECT_EQ(VideoExtensions().size(), 12);
    EXPECT_EQ(PlayableExtensions().size(), 37 + 12 + 1); // video is in from the start

    struct Case
    {
        const char* Ext;
        bool WithVideo, WithoutVideo;
    } cases[] = {
        {".MP3", true, true},  {".cmd", true, true}, {"mp3", false, false}, {".m2ts", true, false},
        {".mkv", true, false}, {".wmv", true, true}, {".mp+", true, true},  {".txt", false, false},
        {"", false, false},    {".", false, false},  {".Opus", true, true},
    };
    // The order matters: the last round leaves the list without video, which the size check after
    // the loop relies on.
    for (bool video : {true, false}) {
        BuildPlayableExtensionList(video);
        // The argument is an extension with its dot, so "mp3" alone fails. wmv stays playable
        // without video, unlike mkv.
        for (const Case& c : cases)
            EXPECT_EQ(IsPlayableFile(c.Ext), video ? c.WithVideo : c.WithoutVideo) << c.Ext << " video " << video;
    }
    EXPECT_EQ(PlayableExtensions().size(), 37 + 1);
    EXPECT_EQ(PlayableExtensions().last(), "cmd");
    EXPECT_TRUE(IsExtensionInList(".M2TS", VideoExtensions()));
    EXPECT_FALSE(IsExtensionInList(".mp3", VideoExtensions()));
}

// The filter has two halves parted by a bar, extension names joined with slashes and then patterns
// joined with semicolons, both in list order with cmd last.
TEST_F(PlayableList, FilterAndDirectoryEntries)
{
    const QString filter = GetPlayableExtensionsFilter();
    const QStringList halves = filter.split(u'|');
    ASSERT_EQ(halves.size(), 2);
    EXPECT_TRUE(halves[0].startsWith("wav/mp3/ogg/"));
    EXPECT_TRUE(halves[0].endsWith("/m2ts/cmd"));
    EXPECT_TRUE(halves[1].startsWith("*.wav;*.mp3"));
    EXPECT_TRUE(halves[1].endsWith(";*.cmd"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"Song.FLAC", "notes.txt", "mp3", "clip.mkv"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(IsPlayableSearchRec(QFileInfo(dir.filePath("Song.FLAC"))));
    EXPECT_FALSE(IsPlayableSearchRec(QFileInfo(dir.filePath("notes.txt"))));
    // A file named just mp3 has no extension and is therefore not playable.
    EXPECT_FALSE(IsPlayableSearchRec(QFileInfo(dir.filePath("mp3"))));
    EXPECT_TRUE(IsPlayableSearchRec(QFileInfo(dir.filePath("clip.mkv"))));
    BuildPlayableExtensionList(false);
    EXPECT_FALSE(IsPlayableSearchRec(dir.filePath("clip.mkv")));
    // The dot belongs to the folder, so the file itself has no extension.
    EXPECT_FALSE(IsPlayableSearchRec("/music.mp3/readme"));
    EXPECT_TRUE(IsPlayableSearchRec("D:\\Music\\a.Mp3"));
}

TEST(SvUtils, EncoderFormatNames)
{
    const char* names[] = {"MP3", "OGG", "AAC", "AAC+", "FLAC", "OPUS", "WMA"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(GetEncoderFormatName(i), names[i]);
    EXPECT_EQ(GetEncoderFormatName(-1), "");
    EXPECT_EQ(GetEncoderFormatName(100), "");
    // Custom encoders of the player settings follow from 7 on.
    auto* ini = new TPlayerIni;
    ini->GetCustomEncoders()->Add()->Name = "Speex";
    SetPlayerIni(ini);
    // Index 7 is custom encoder 0; index 8 is past the single one added and gives an empty name.
    EXPECT_EQ(GetEncoderFormatName(7), "Speex");
    EXPECT_EQ(GetEncoderFormatName(8), "");
    SetPlayerIni(nullptr);
}

// Text that is not a date is returned unchanged. The profile is a local, so the former one is put
// back before it goes out of scope.
TEST(SvUtils, StoredDateTimesShowInTheDisplayForm)
{
    EXPECT_EQ(FormatStoredDateTime("not a date"), "not a date");
    TProfileStd profile;
    TProfileStd* before = MainProfile();
    SetMainProfile(&profile);
    profile.ForceClock24h = true;
    // Only the time is compared, which leaves the form of the date open.
    EXPECT_TRUE(FormatStoredDateTime("2024-03-01 21:05:09").endsWith(" 21:05:09"));
    profile.ForceClock24h = false;
    EXPECT_EQ(DisplayTimeFormat(), LocaleLongTimeFormat());
    SetMainProfile(before);
}
