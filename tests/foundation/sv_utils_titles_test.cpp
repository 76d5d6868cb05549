/*
 * Expands title macros, date masks, "?any" wildcards and weather tokens, and compares each result
 * with an exact string. The functions ending in "At" take the moment as an argument, so those
 * results do not depend on when the test runs. Around the tests stand program-wide settings that
 * change the results: the player settings, the main profile, the show name and the next-track
 * provider. A test installs the ones it needs, and the fixture clears them again. Wildcards and
 * weather values come from real files that the tests write below the Data folder.
 */
#include "foundation/basetype.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_utils_titles.h"
#include "settings_test_helpers.h"

#include <QDir>

namespace {

// Fills just the four fields that title texts depend on most; ms is the length in milliseconds.
// The file name matters even in tests about tags, because an empty artist and title are taken from
// it.
TPlaylistEntry Track(const QString& artist, const QString& title, int64_t ms, const QString& file = "/music/a.mp3")
{
    TPlaylistEntry t;
    t.Artist = artist;
    t.Title = title;
    t.Duration = ms;
    t.Filename = file;
    return t;
}

// Clears the program-wide settings before and after each test, so that no result depends on the
// order in which the tests run.
class TitlesTest : public SettingsFolderTest
{
protected:
    void SetUp() override
    {
        SettingsFolderTest::SetUp();
        SetPlayerIni(nullptr);
        SetMainProfile(nullptr);
    }
    void TearDown() override
    {
        SetPlayerIni(nullptr);
        SetMainProfile(nullptr);
        // The provider and the show name must not outlive a test: TitleMacros expects "%nextsong"
        // to stay as written while no provider is registered, and "%showname" to be empty at
        // first.
        SetNextTrackProvider(nullptr);
        SetShowName(QString());
        SettingsFolderTest::TearDown();
    }
    // Each line is a token with its question mark, an equals sign and the value, as in "?temp=21".
    void WriteWeather(const QByteArray& lines)
    {
        QDir().mkpath(Data + "Temp");
        WriteFile(Data + "Temp/weather.ini", lines);
    }
};

} // namespace

TEST_F(TitlesTest, TitleMacros)
{
    // Half past midnight tells 0 from 12 on the two dials, and the single digits of 1 March tell
    // "%m/%d" (3/1) from "%mm-%dd" (03-01).
    const TDateTime at0030 = EncodeDateTime(2024, 3, 1, 0, 30, 5, 0);
    const TDateTime at1507 = EncodeDateTime(2024, 12, 9, 15, 7, 0, 0);
    // 3723000 ms are 3723 s, that is 3600 + 2 * 60 + 3, shown as 1:02:03. Below one hour the hours
    // are left out, so 59000 ms give 00:59.
    TPlaylistEntry full = Track("Abba", "Waterloo", 3723000, "/music/Abba - Waterloo.mp3");
    // A value ends at its first null character, so "%album" must give "Waterloo" without the rest.
    full.Album = QString("Waterloo") + QChar(0) + "junk";
    full.Year = "1974";
    full.Comment = " c ";
    full.Genre = "Pop";
    full.PlayCount = 7;
    full.BPM = "120";
    full.SVField = {"u1", "u2", "u3", "u4", "u5"};
    TPlaylistEntry macroTitle = Track("%artist", "At %d %hh:%nn", 0);
    // A title of blanks counts as empty. Artist and title then come from the file name, split at "
    // - ", and the folder is cut off at backslashes too. With tmNoFileNameTitle both stay empty.
    TPlaylistEntry noTags = Track("", "  ", 59000, "C:\\Music\\Abba - Waterloo.mp3");
    // The accented letter is two bytes in UTF-8 (c3 a9) but the single byte e9 without tmUtf8.
    // Only inserted values are encoded: in "%h:%nn %title" the template's own colon and blank stay
    // as they are.
    TPlaylistEntry accented = Track("A", QString::fromUtf8("Caf\u00e9 au lait"), 1000);

    const struct
    {
        // A reference, so the entries above are not copied. The row that builds its Track in place
        // is still valid in the loop, as a temporary bound by brace initialisation of an aggregate
        // lives as long as the aggregate.
        const TPlaylistEntry& Entry;
        const char* Template;
        int Flags;
        TDateTime Now;
        QString Expected;
    } cases[] = {
        {full, "%artist - %title (%album, %year)", 0, at0030, "Abba - Waterloo (Waterloo, 1974)"},
        {full, "%len|%seconds|%playcount|%bpm|%genre|%comment", 0, at0030, "1:02:03|3723|7|120|Pop| c "},
        {full, "%filename_ext|%filename|%path", 0, at0030,
         "Abba - Waterloo.mp3|Abba - Waterloo|/music/Abba - Waterloo.mp3"},
        {full, "%user1%user2%user3%user4%user5|%listeners|%showname|", 0, at0030, "u1u2u3u4u5|0||"},
        {noTags, "%artist|%title|%len", 0, at0030, "Abba|Waterloo|00:59"},
        {noTags, "%artist|%title", tmNoFileNameTitle, at0030, "|"},
        {Track("", "", 0), "%len", 0, at0030, QString::fromUtf8("\u2013\u2013:\u2013\u2013")},
        // A value is never read as a macro.
        {macroTitle, "%title by %artist", 0, at0030, "At %d %hh:%nn by %artist"},
        {accented, "%title", tmUrlEncode | tmUtf8, at0030, "Caf%c3%a9+au+lait"},
        {accented, "%title", tmUrlEncode, at0030, "Caf%e9+au+lait"},
        {accented, "%h:%nn %title", tmUrlEncode, at0030, "0:30 Caf%e9+au+lait"},
        // Clock macros: longer forms first, the 12-hour dial only with %ampm.
        {full, "%yyyy-%mm-%dd %hh:%nn:%ss", 0, at0030, "2024-03-01 00:30:05"},
        {full, "%yy/%m/%d %h", 0, at0030, "24/3/1 0"},
        {full, "%h %ampm", 0, at0030, "12 AM"},
        {full, "%hh%ampm", 0, at1507, "03PM"},
        {full, "%h:%nn", 0, at1507, "15:07"},
        {full, "%nextsong 100%", 0, at0030, "%nextsong 100%"}, // no provider registered
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandTitleMacrosAt(c.Template, c.Entry, c.Flags, c.Now), c.Expected) << c.Template;

    // Must follow the table, whose rows expect an empty show name and no provider. Both texts
    // carry a macro of their own, which has to come out unexpanded.
    SetShowName("Morning %title");
    SetNextTrackProvider([] { return QString("Next %artist"); });
    EXPECT_EQ(ExpandTitleMacrosAt("%showname / %nextsong", full, 0, at0030), "Morning %title / Next %artist");
}

TEST_F(TitlesTest, FormatTrackTitle)
{
    EXPECT_EQ(FormatTrackTitle(Track("", "Song", 0)), "Song"); // " - Song" trimmed
    EXPECT_EQ(FormatTrackTitle(Track("Abba", "", 0)), "Abba");
    EXPECT_EQ(FormatTrackTitle(Track("", "", 0, "/m/Abba - Waterloo.mp3")), "Abba - Waterloo");
    // For a stream address the text from the first blank on is dropped, here " 3600".
    EXPECT_EQ(FormatTrackTitle(Track("", "", 0, "http://radio.example/live 3600")), "http://radio.example/live");
    // A format passed in replaces the default one, brackets included.
    EXPECT_EQ(FormatTrackTitle(Track("A", "B", 0), "[%title]"), "[B]");
    EXPECT_EQ(FormatTrackTitle(Track("", "", 0, "SAYTIME=/voices")), "(Time Announcement)");

    SetPlayerIni(new TPlayerIni);
    PlayerIni()->StrTeaser = "- Coming up -";
    auto* profile = new TProfileStd;
    // Used when the caller passes no format: artist "A" and title "B" then give "B / A" instead of
    // "A - B".
    profile->TitleFormat = "%title / %artist";
    SetMainProfile(profile);
    EXPECT_EQ(FormatTrackTitle(Track("", "", 0, "teaser=a|b")), "- Coming up -"); // as set, no trimming
    EXPECT_EQ(FormatTrackTitle(Track("A", "B", 0)), "B / A");
    // The profile belongs to the test, so the global pointer is cleared before the object is
    // deleted.
    SetMainProfile(nullptr);
    delete profile;
}

// Offsets shift the moment first, wherever they stand in the text, and the masks are filled in
// from the shifted moment. In "news?yyyy?mm?dd?-1d.mp3" the offset comes last, yet 1 March 2024
// gives 20240229.
TEST_F(TitlesTest, DateMasks)
{
    // A month or year step keeps the day where it can and otherwise takes the month's last one: 31
    // January plus one month is 29 February 2024. For "?+2h?-90n" the sum is 30 minutes, so 23:00
    // becomes 23:30.
    const struct
    {
        const char* Text;
        TDateTime Now;
        const char* Expected;
    } cases[] = {
        {"news?yyyy?mm?dd?-1d.mp3", EncodeDate(2024, 3, 1), "news20240229.mp3"},
        {"news?yy?mm?dd?-1d.mp3", EncodeDate(2025, 1, 1), "news241231.mp3"},
        {"?YYYY-?Mm-?dD ?HH:?nN", EncodeDateTime(2024, 3, 1, 7, 5, 0, 0), "2024-03-01 07:05"},
        {"?yyyy?mm?dd?+1m", EncodeDate(2024, 1, 31), "20240229"}, // calendar months
        {"?yyyy?mm?dd?-1y", EncodeDate(2024, 2, 29), "20230228"},
        {"?hh?nn?+2h?-90n", EncodeDateTime(2024, 3, 1, 23, 0, 0, 0), "2330"}, // offsets add up
        {"?dd?-d", EncodeDate(2024, 3, 1), "01"},                             // no digits: 0
        {"a?+1x.mp3", EncodeDate(2024, 3, 1), "a.mp3"},                       // unknown unit: removed only
        {"a?+1D?dd", EncodeDate(2024, 3, 1), "a01"},                          // units are lower case
        {"file?yyyy?+2", EncodeDate(2024, 3, 1), "file2024"},                 // offset at the very end
        {"?yyyy?+99999999999y", EncodeDate(2024, 3, 1), "2024"},              // beyond the calendar: ignored
        {"?noeval?yyyy", EncodeDate(2024, 3, 1), "?noeval2024"},              // not honoured here
        {"no masks", EncodeDate(2024, 3, 1), "no masks"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandDateMasksAt(c.Text, false, c.Now), c.Expected) << c.Text;

    // The second argument switches "?noeval" on. Only the lower-case spelling stops the expansion,
    // but once it does, the marker is removed in any case; "?NOEVAL" alone does nothing and stays
    // in the text.
    EXPECT_EQ(ExpandDateMasksAt("?noeval?yyyy", true, EncodeDate(2024, 3, 1)), "?yyyy");
    EXPECT_EQ(ExpandDateMasksAt("?noeval?yyyy?NOEVAL", true, EncodeDate(2024, 3, 1)), "?yyyy");
    EXPECT_EQ(ExpandDateMasksAt("?NOEVAL?yyyy", true, EncodeDate(2024, 3, 1)), "?NOEVAL2024");

    // 2024-03-01 is a Friday.
    EXPECT_EQ(ExpandDateMasksAt("?dw?WD", false, EncodeDate(2024, 3, 1)), WeekStartsMonday() ? "0505" : "0606");

    SetPlayerIni(new TPlayerIni);
    PlayerIni()->Preload = true;
    // With Preload on, the masks look ahead by this many milliseconds: 23:59:55 plus 10 s is
    // 00:00:05 on the next day, hence 20250101. With Preload off the same value has no effect.
    PlayerIni()->PreloadTime = 10000;
    EXPECT_EQ(ExpandDateMasksAt("?yyyy?mm?dd", false, EncodeDateTime(2024, 12, 31, 23, 59, 55, 0)), "20250101");
    PlayerIni()->Preload = false;
    EXPECT_EQ(ExpandDateMasksAt("?yyyy?mm?dd", false, EncodeDateTime(2024, 12, 31, 23, 59, 55, 0)), "20241231");
}

TEST_F(TitlesTest, AnyWildcard)
{
    const QString news = Data + "News/";
    QDir().mkpath(news + "sub.mp3");
    WriteFile(news + "notes.txt", "x");
    // In plain character order "Zulu" would come before "bulletin", so the expected result below
    // also shows that sorting ignores case.
    WriteFile(news + "Zulu.mp3", "x");
    WriteFile(news + "bulletin.mp3", "x");
    EXPECT_EQ(ResolveAnyWildcard(news + "?any.mp3"), news + "bulletin.mp3"); // sorted by name, no folders
    EXPECT_EQ(ResolveAnyWildcard(news + "?ANY.txt"), news + "notes.txt");
    EXPECT_EQ(ResolveAnyWildcard(news + "z?any"), news + "z"); // case-sensitive match
    // Without a match, "?any" is simply removed and the rest of the path is kept; a folder that
    // does not exist gives the same.
    EXPECT_EQ(ResolveAnyWildcard(news + "?any.wav"), news + ".wav");
    EXPECT_EQ(ResolveAnyWildcard(Data + "none/?any.mp3"), Data + "none/.mp3");
    // Date masks pick the file after the other masks are filled in.
    WriteFile(news + "n20240301-7.mp3", "x");
    EXPECT_EQ(ExpandDateMasksAt(news + "n?yyyy?mm?dd?any.mp3", false, EncodeDate(2024, 3, 1)),
              news + "n20240301-7.mp3");
}

// "?any" stands for any text; the rest of the name matches itself, whole and literally.
TEST_F(TitlesTest, AnyWildcardMatchesTheWholeNameLiterally)
{
    struct TCase
    {
        const char* Mask;
        const char* File; // the folder's only file
        const char* Result;
    };
    // Brackets, plus signs and parentheses stand for themselves. Read as a pattern, "[top+10]"
    // would be one character of a set and would accept "t 1.mp3"; here that file is no match and
    // the mask just loses its "?any".
    const TCase cases[] = {
        {"news?any.mp3", "news1.mp3", "news1.mp3"},
        {"news?any.mp3", "xnews1.mp3.bak", "news.mp3"},
        {"news?any.mp3", "news.mp3", "news.mp3"},
        {"news?any.mp3", "newsXmp3", "news.mp3"},
        {"show (live) ?any.mp3", "show (live) 1.mp3", "show (live) 1.mp3"},
        {"[top+10] ?any.mp3", "[top+10] week 3.mp3", "[top+10] week 3.mp3"},
        {"[top+10] ?any.mp3", "t 1.mp3", "[top+10] .mp3"},
        {"a?anyb?anyc", "abc", "abc"},
        {"a?anyb?anyc", "axxbyyc", "axxbyyc"},
        {"ab?anybc", "abc", "abbc"}, // the pieces may not share the "b"
        {"?any(?any", "x(y", "x(y"},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Mask) + " / " + c.File);
        // Each row gets a folder of its own, or a file left by an earlier row could match a later
        // mask.
        const QString folder = Data + QString("any%1/").arg(n++);
        QDir().mkpath(folder);
        WriteFile(folder + c.File, "x");
        EXPECT_EQ(ResolveAnyWildcard(folder + c.Mask), folder + c.Result);
    }
}

TEST_F(TitlesTest, WeatherTokens)
{
    SetMainProfile(nullptr);
    EXPECT_EQ(ExpandWeatherTokens("?temp and ?humidity"), "?temp and ?humidity"); // no file yet
    // The clock text is kept until the next update, so each change of file or profile below is
    // followed by this call. Without a profile the Celsius form is used.
    UpdateClockWeatherText(false);
    EXPECT_EQ(GetClockWeatherText(), QString::fromUtf8("?temp\u00b0C ?humidity%"));

    WriteWeather("?temp=21\r\n?temp_tom=25\r\n?TEMP_F=70\r\n?wind_speed_tom_m=3\r\n?wind_name=N\r\n");
    UpdateClockWeatherText(false);
    EXPECT_EQ(GetClockWeatherText(), QString::fromUtf8("21\u00b0C %"));
    // True gives the text with its tokens unfilled, even though the file now has values.
    UpdateClockWeatherText(true);
    EXPECT_EQ(GetClockWeatherText(), QString::fromUtf8("?temp\u00b0C ?humidity%"));

    // Longer names must win over their beginnings: "?temp_tom" is 25, not 21 followed by "_tom". A
    // known token that the file does not list becomes empty.
    const std::pair<const char*, const char*> cases[] = {
        {"?temp_tom/?temp/?temp_f", "25/21/70"},
        {"?wind_speed_tom_m ?wind_name ?wind_speed", "3 N "},
        {"?temp ?TEMP", "21 21"},     // written once as named: every case is replaced
        {"?TEMP only", "?TEMP only"}, // never written as named: not handled
        {"?humidity_tom%", "%"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ExpandWeatherTokens(text), expected) << text;
    // Tokens are filled in before the date masks.
    EXPECT_EQ(ExpandDateMasksAt("?temp-?yyyy", false, EncodeDate(2024, 3, 1)), "21-2024");

    auto* profile = new TProfileStd;
    // Unit 1 takes "?temp_f" (70) instead of "?temp" (21); unit 2 leaves the clock text empty.
    profile->WeatherUnit = 1;
    SetMainProfile(profile);
    UpdateClockWeatherText(false);
    EXPECT_EQ(GetClockWeatherText(), QString::fromUtf8("70\u00b0F %"));
    profile->WeatherUnit = 2;
    UpdateClockWeatherText(false);
    EXPECT_EQ(GetClockWeatherText(), "");
    SetMainProfile(nullptr);
    delete profile;

    QFile::remove(Data + "Temp/weather.ini");
    // An unreadable file gives "error", while a missing one leaves the tokens as written.
    QDir().mkpath(Data + "Temp/weather.ini"); // there, but cannot be read
    EXPECT_EQ(ExpandWeatherTokens("?temp"), "error");

    // A number without a file leaves the caller's string untouched, so a caller has to give it a
    // value beforehand.
    QString path = "kept";
    GetWeatherFilePath(3, path);
    EXPECT_EQ(path, "kept");
    GetWeatherFilePath(1, path);
    EXPECT_EQ(path, Data + "Temp/weather-tomorrow.txt");
}
