// Special playlist entries: written forms, recognition in Windows and Linux path
// forms, durations, spoken text, teasers, track lists, and the item classification
// built on them (special, generated, file-type rule, voice track).
#include "foundation/basetype.h"
#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_services.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "playout/audio_playback_playlist.h"
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

namespace {

// Every recogniser that answers true for the text, in a fixed order.
QString Kinds(const QString& text)
{
    // Names are collected in the order of the add() calls below and joined with commas, so a text
    // that satisfies two recognisers yields both: a podcast address gives "url,podcast". A text
    // that no recogniser knows gives an empty string, which the tables use for ordinary files.
    QStringList k;
    const auto add = [&](bool on, const char* name) {
        if (on)
            k << QLatin1String(name);
    };
    add(IsURL(text), "url");
    // The podcast test counts only together with an address. Without the second condition, a text
    // such as "podcast #60" could be named here although the table expects no kind for it.
    add(IsPodcastItem(text) && IsURL(text), "podcast");
    add(IsPauseItem(text), "pause");
    add(GetLineInputNumber(text) == 1, "line1");
    add(GetLineInputNumber(text) == 2, "line2");
    add(IsTtsItem(text), "tts");
    add(IsTimeAnnouncementItem(text), "saytime");
    add(IsDtmfItem(text), "dtmf");
    add(IsTeaserItem(text), "teaser");
    add(IsCommentItem(text), "comment");
    add(IsCommandFile(text), "command");
    add(IsTrackListItem(text), "tracklist");
    add(IsM3UPlaylist(text), "m3u");
    add(IsCDTrack(text), "cda");
    add(IsVideoFile(text), "video");
    return k.join(u',');
}

// Mixes Windows and Linux paths in one entry and gives the optional last field a value that
// differs from its default. The written form and the parser are both checked against these same
// values.
TTeaser SampleTeaser()
{
    TTeaser t;
    t.S = QStringLiteral("C:\\Jingles\\start.mp3");
    t.T = QStringLiteral("/srv/jingles/between");
    t.E = QStringLiteral("/srv/jingles/end.mp3");
    t.TrackSrcType = QStringLiteral("F");
    t.TrackAhead = 10;
    t.TrackSrc = QStringLiteral("/srv/music*");
    t.Cnt = 4;
    t.Shuffle = true;
    // A negative value shows that the minus sign survives writing and parsing.
    t.AutoHook = -5000;
    // False is the case that needs the tenth field: an entry with nine fields is parsed as true.
    t.ShuffleTransition = false;
    return t;
}

} // namespace

// Runs each text through all recognisers at once, so a row fails both when its own kind is missed
// and when another recogniser also claims it.
TEST(SpecialEntries, EveryKindIsWrittenAndRecognised)
{
    struct TCase
    {
        QString Text;
        const char* Kinds;
        int64_t DurationMs; // GetItemDurationMs, for the kinds that carry one
        // Special and Generated are separate answers. A pause is special but not generated, a
        // spoken text is both, and a plain music file is neither.
        bool Special;
        bool Generated;
    };
    // A number after "#" is seconds and a bare number is minutes: "#5" gives 5000 ms and "live 2"
    // gives 120000 ms. Track list flags count only as one or two upper-case hex digits, so "*1c"
    // and "*123" leave an ordinary name. The bare text "stop" has no recogniser of its own, yet it
    // is still classified as special and generated.
    const TCase cases[] = {
        {FormatUrlItem("http://radio.example/live", 0, false), "url", 0, true, false},
        {QStringLiteral("http://radio.example/live 2"), "url", 120000, true, false},
        {FormatUrlItem("https://feeds.example/show.xml", 60, true), "url,podcast", 60000, true, false},
        {QStringLiteral("MMS://old.example/stream #5"), "url", 5000, true, false},
        {FormatPauseItem(15), "pause", 15000, true, false},
        {QStringLiteral("Pause 1"), "pause", 60000, true, false},
        {QStringLiteral("C:\\Data\\Line.In #30"), "line1", 30000, true, false},
        {QStringLiteral("/srv/data/Line.In #30"), "line1", 30000, true, false},
        {QStringLiteral("D:\\x\\line2.in"), "line2", 0, true, false},
        {FormatLineInputItem("/var/lib/selvantro/", 2, 45), "line2", 45000, true, false},
        {FormatLineInputItem("C:\\Data\\", 1, 0), "line1", 0, true, false},
        {FormatTtsItem(5, "Now %h:%m"), "tts", 0, true, true},
        {FormatTimeAnnouncementItem("C:\\Time"), "saytime", 0, true, true},
        {FormatTimeAnnouncementItem("/srv/time"), "saytime", 0, true, true},
        {FormatDtmfItem("12#a"), "dtmf", 0, true, true},
        {FormatTeaserItem(SampleTeaser()), "teaser", 0, true, true},
        {FormatCommentItem("News at six"), "comment", 0, true, false},
        {FormatCommandItem("stop"), "command", 0, true, true},
        {QStringLiteral("stop"), "", 0, true, true}, // a bare command text
        {FormatTrackListItem("C:\\Music\\Rock", tlfSeries | tlfSubfolders | tlfIgnoreRepeatRules), "tracklist", 0, true,
         false},
        {FormatTrackListItem("/srv/music/rock", tlfRandom), "tracklist", 0, true, false},
        {QStringLiteral("/srv/music/rock*1c"), "", 0, false, false},
        {QStringLiteral("/srv/music/rock*123"), "", 0, false, false},
        {QStringLiteral("C:\\Lists\\x.M3U8"), "m3u", 0, false, false},
        {QStringLiteral("/srv/lists/news.m3u"), "m3u", 0, false, false},
        {QStringLiteral("/media/cd/Track01.cda"), "cda", 0, false, false},
        {QStringLiteral("D:\\Video\\clip.MKV"), "video", 0, false, false},
        {QStringLiteral("/srv/music/song.mp3"), "", 0, false, false},
        {QStringLiteral("D:\\Music\\song.mp3"), "", 0, false, false},
        {QStringLiteral("podcast #60"), "", 0, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(Kinds(c.Text), QLatin1String(c.Kinds));
        // Durations are compared for addresses, pauses and line inputs alone. The 0 in the other
        // rows is a filler and says nothing about what GetItemDurationMs returns for them.
        if (IsURL(c.Text) || IsPauseItem(c.Text) || IsLineInput(c.Text)) {
            EXPECT_EQ(GetItemDurationMs(c.Text), c.DurationMs);
        }
        EXPECT_EQ(IsSpecialItem(c.Text), c.Special);
        EXPECT_EQ(IsGeneratedItem(c.Text), c.Generated);
    }
}

// These strings are stored in playlists and read back by the parsers, so a change in sign, letter
// case or separator changes the file format.
TEST(SpecialEntries, WrittenFormsAreExact)
{
    // The duration is written as plain seconds: 1 h 2 min 3 s is 3723.
    EXPECT_EQ(FormatUrlItem("http://a.example/x", 3723, true), "http://a.example/x podcast #3723");
    // Line breaks are dropped without a blank in their place, which keeps the entry on one line
    // but joins the two words.
    EXPECT_EQ(FormatTtsItem(5, "Hello\r\nworld"), "TTS=+5;Helloworld");
    EXPECT_EQ(FormatTtsItem(-3, "x"), "TTS=-3;x");
    // The sign is written even for zero, so the rate has a sign in all three forms.
    EXPECT_EQ(FormatTtsItem(0, "x"), "TTS=+0;x");
    // Flags are written as upper-case hex without padding: D is 13, and 14 in the next check is 20
    // in decimal. No flags at all still writes "0", because a star without a digit is not a track
    // list.
    EXPECT_EQ(FormatTrackListItem("/m", tlfRandom | tlfSubfolders | tlfIgnoreRepeatRules), "/m*D");
    EXPECT_EQ(FormatTrackListItem("/m", tlfSeries | tlfSubfolders), "/m*14");
    EXPECT_EQ(FormatTrackListItem("/m", 0), "/m*0");
    EXPECT_EQ(FormatTeaserItem(SampleTeaser()), "TEASER=C:\\Jingles\\start.mp3|/srv/jingles/between|"
                                                "/srv/jingles/end.mp3|F|10|/srv/music*|4|R|-5000|S");
    EXPECT_EQ(FormatLineInputItem("C:\\Data\\", 2, 90), "C:\\Data\\line2.in #90");
}

// The duration is whatever follows the last blank. StripItemDuration removes that part even when
// it is no number, so "pause #abc" lasts 0 ms and still strips to "pause". For "pause 50000" the
// result is 50000 * 60 * 1000 = 3,000,000,000 ms, above the signed 32-bit limit of 2,147,483,647,
// so the arithmetic has to be 64-bit.
TEST(SpecialEntries, DurationSuffix)
{
    const struct
    {
        const char* Text;
        int64_t Ms;
        const char* Stripped;
    } cases[] = {
        {"pause #15", 15000, "pause"},
        {"http://x.example/s #0", 0, "http://x.example/s"},
        {"http://x.example/s   #7  ", 0, "http://x.example/s   #7"}, // trailing blank: the last part is empty
        {"pause #abc", 0, "pause"},
        {"pause", 0, "pause"},
        {"pause 50000", 3000000000LL, "pause"}, // minutes beyond 32 bits of milliseconds
        {"http://x.example/s podcast #60", 60000, "http://x.example/s podcast"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(GetItemDurationMs(QLatin1String(c.Text)), c.Ms);
        EXPECT_EQ(StripItemDuration(QLatin1String(c.Text)), QLatin1String(c.Stripped));
    }
    // Positions count from 1, which leaves 0 free to mean "not found". The second star of "a*b*c"
    // has index 3 and therefore position 4.
    EXPECT_EQ(LastPos("*", "a*b*c"), 4);
    EXPECT_EQ(LastPos("*", "abc"), 0);
}

TEST(SpecialEntries, SpokenText)
{
    const TDateTime at = EncodeDateTime(2026, 3, 2, 9, 5, 7, 0); // a Monday
    EXPECT_EQ(GetTtsRate("tts=+5;Now %h:%m"), 5);
    EXPECT_EQ(GetTtsRate("TTS=-3;x"), -3);
    // A rate that is not a number falls back to 0, and the entry stays usable.
    EXPECT_EQ(GetTtsRate("TTS=xx;x"), 0);
    // Numbers are inserted without leading zeros, so 09:05 becomes "9:5".
    EXPECT_EQ(GetTtsTextAt("tts=+5;Now %h:%m", at), "Now 9:5");
    // Day and month names follow the system's language. The expected text is built from the same
    // locale, so the test does not depend on the machine's settings.
    const QLocale locale = QLocale::system();
    // Letter case matters in placeholders: %m is the minute and %M the month name. %dw has to be
    // taken as a whole, giving the day's name.
    EXPECT_EQ(GetTtsTextAt("TTS=+0;%dw %D %M, %s s", at),
              locale.dayName(1, QLocale::LongFormat) + " 2 " + locale.monthName(3, QLocale::LongFormat) + ", 7 s");
    EXPECT_EQ(GetDtmfDigits("dtmf=12ab#"), "12AB#");
}

TEST(SpecialEntries, SpokenTextFromFile)
{
    QTemporaryDir dir;
    // Returns the full path of the new file. The QFile closes when the lambda ends, which flushes
    // the bytes before the loader opens the file.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // The mark selects UTF-8 and is removed, together with the blanks and the line break around
    // the text.
    const QString utf8 = write("utf8.txt", QByteArray("\xEF\xBB\xBF  Gr\xC3\xBC\xC3\x9F Gott \r\n"));
    // The length 6 is passed explicitly because the text contains zero bytes. Without it,
    // QByteArray would stop at the first one and hold just the mark and "H".
    const QString utf16 = write("utf16.txt", QByteArray("\xFF\xFE"
                                                        "H\0i\0",
                                                        6));
    // A lone E9 byte is not valid UTF-8 and there is no mark, so the expected "é" can only come
    // from the ANSI reading.
    const QString ansi = write("ansi.txt", QByteArray("caf\xE9"));

    // The prefix with the rate is kept in each case. A text that looks like a path but has no file
    // behind it becomes empty, so the path itself is not left to be spoken. Text that is no path
    // stays untouched.
    const struct
    {
        QString Entry;
        QString Expected;
    } cases[] = {
        {"TTS=+2;" + utf8, QStringLiteral("TTS=+2;Gr\u00FC\u00DF Gott")},
        {"TTS=+2;" + utf16, QStringLiteral("TTS=+2;Hi")},
        {"TTS=-1;" + ansi, QStringLiteral("TTS=-1;caf\u00E9")},
        {"TTS=+0;" + dir.filePath("missing.txt"), QStringLiteral("TTS=+0;")},
        {QStringLiteral("TTS=+0;C:\\Speech\\missing.txt"), QStringLiteral("TTS=+0;")},
        {QStringLiteral("TTS=+0;Just words"), QStringLiteral("TTS=+0;Just words")},
    };
    for (const auto& c : cases) {
        // LoadTtsTextFile changes its argument in place, so it works on a copy and the original
        // entry remains for the failure message.
        QString entry = c.Entry;
        LoadTtsTextFile(entry);
        EXPECT_EQ(entry, c.Expected) << c.Entry.toStdString();
    }
}

TEST(SpecialEntries, TeaserRoundTripAndFieldChecks)
{
    TTeaser parsed;
    // A failed parse ends the test here, since the checks below read the parsed fields.
    ASSERT_TRUE(ParseTeaserItem(FormatTeaserItem(SampleTeaser()), parsed));
    EXPECT_EQ(parsed.S, SampleTeaser().S);
    EXPECT_EQ(parsed.TrackSrc, "/srv/music*");
    EXPECT_EQ(parsed.AutoHook, -5000);
    EXPECT_TRUE(parsed.Shuffle);
    EXPECT_FALSE(parsed.ShuffleTransition);

    TTeaser nine;
    // Nine fields are accepted as well as ten. With the last one missing, ShuffleTransition is
    // true.
    EXPECT_TRUE(ParseTeaserItem("teaser=a|b|c|P|10|src|3|S|5000", nine));
    EXPECT_TRUE(nine.ShuffleTransition);
    // One bad number, here "1x", rejects the whole entry.
    EXPECT_FALSE(ParseTeaserItem("teaser=a|b|c|P|1x|src|3|S|5000", nine));
}

TEST(SpecialEntries, TrackListFlagsAndSource)
{
    // The suffix is hexadecimal: 1C is 1 * 16 + 12 = 28.
    EXPECT_EQ(GetTrackListFlags("C:\\Music\\Rock*1C"), 28);
    EXPECT_EQ(GetTrackListSource("C:\\Music\\Rock*1C"), "C:\\Music\\Rock");
    // The split is at the last star, so a star inside a folder name stays part of the source.
    EXPECT_EQ(GetTrackListSource("/srv/a*b/list.m3u8*9"), "/srv/a*b/list.m3u8");
    // Lower-case digits do not make a track list. The flags are then 0 and, as the next check
    // shows for three digits, the source is empty.
    EXPECT_EQ(GetTrackListFlags("/srv/rock*1c"), 0);
    EXPECT_EQ(GetTrackListSource("/srv/rock*123"), "");
    // A star needs at least one digit after it, but the source in front may be empty.
    EXPECT_FALSE(IsTrackListItem("*"));
    EXPECT_TRUE(IsTrackListItem("*F"));
}

// A pause or line-input name inside a URL's path is part of the address.
TEST(SpecialEntries, UrlPathsAreNotFileNames)
{
    EXPECT_FALSE(IsPauseItem("http://host.example/pause 5"));
    EXPECT_FALSE(IsLineInput("http://host.example/line.in"));
    EXPECT_TRUE(IsPauseItem("/srv/x/pause #5"));
    EXPECT_TRUE(IsPauseItem("C:\\x\\PAUSE 2"));
    // Only the last part's extension makes a playlist, in any case.
    EXPECT_TRUE(IsM3UPlaylist("http://host.example/list.M3u"));
    // With a query the last part ends in ".m3u?x=1", which is not a playlist extension.
    EXPECT_FALSE(IsM3UPlaylist("http://host.example/list.m3u?x=1"));
    EXPECT_FALSE(IsM3UPlaylist("/srv/a.m3u/b"));
    EXPECT_FALSE(IsM3UPlaylist("/srv/a.m3u8.mp3"));
    EXPECT_FALSE(IsM3UPlaylist("m3u"));
    TTeaser teaser;
    EXPECT_FALSE(ParseTeaserItem("teaser=a|b|c|P|10|src|3|S", teaser));          // 8 fields
    EXPECT_FALSE(ParseTeaserItem("teaser=a|b|c|P|10|src|3|S|5000|S|x", teaser)); // 11
    // Without "=" there is no field list to parse.
    EXPECT_FALSE(ParseTeaserItem("teaser", teaser));
}

// --- File-type rules and voice tracks ---------------------------------------------------

namespace {

struct TRule
{
    const char* Id;
    const char* Folder;
    int IdentSearch;
    bool VoiceTrack;
};

// Puts the two built-in types at indexes 0 and 1, so the first user rule has index 2. The numbers
// expected in the tests below count from there. Clearing first lets a test refill the same array.
void FillRules(TFileTypesArray& rules, std::initializer_list<TRule> user)
{
    rules.Clear();
    rules.Add()->Name = QStringLiteral("Reserve");
    rules.Add()->Name = QStringLiteral("General");
    for (const TRule& r : user) {
        TPlFileType* t = rules.Add();
        t->Id = QLatin1String(r.Id);
        t->FileTypeFolders = QLatin1String(r.Folder);
        t->IdentSearch = r.IdentSearch;
        t->VoiceTrack = r.VoiceTrack;
    }
}

} // namespace

// The default passed in is 9, beyond the last rule index 7, so a fallback cannot be mistaken for a
// match. For "Advert spot" both "ad" and "advert" fit and the longer one wins, giving 3.
TEST(FileTypeRules, ChoosesFolderOrLongestId)
{
    TFileTypesArray rules;
    FillRules(rules, {{"ad", "", 0, false},           // 2
                      {"advert", "", 0, false},       // 3
                      {"ar", "", 0, false},           // 4: as long as "ad"
                      {"", "/srv/jingles", 0, false}, // 5
                      {"news", "", 1, false},         // 6: never searched in titles
                      {"stream", "", 0, false}});     // 7
    const struct
    {
        const char* File;
        const char* Title;
        const char* Ident;
        int Expected;
    } cases[] = {
        {"/m/a.mp3", "", "Advert spot", 3},
        {"/m/a.mp3", "", "ad ar", 2},              // first of two equally long matches
        {"/srv/jingles/x/j.mp3", "", "advert", 5}, // a folder rule wins at once
        {"/srv/jingles2/j.mp3", "", "", 9},        // beside the folder, not in it
        {"/srv/jingles*5", "", "", 5},             // a track list's own source
        {"/m/a.mp3", "Evening NEWS", "", 9},       // title search skips rule 6
        {"/m/a.mp3", "", "news", 6},
        {"http://x.example/stream", "", "", 7},      // URLs are matched on their text
        {"http://x.example/other", "", "stream", 9}, // ... and never on tags
        {"TTS=+0;stream of words", "", "", 7},
    };
    // Built once from the rule texts and then asked for every file. It must agree with
    // GetFileTypeIndex, which is handed the rule array on each call.
    const TFileTypeMatcher prepared(FileTypeRuleTexts(&rules));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        EXPECT_EQ(GetFileTypeIndex(QLatin1String(c.File), QLatin1String(c.Title), QLatin1String(c.Ident), 9, &rules),
                  c.Expected);
        EXPECT_EQ(prepared.Match(QLatin1String(c.File), QLatin1String(c.Title), QLatin1String(c.Ident), 9), c.Expected);
    }

    // Without user rules the default comes back. The same holds for a matcher built from an empty
    // list.
    TFileTypesArray builtInOnly;
    FillRules(builtInOnly, {});
    EXPECT_EQ(GetFileTypeIndex("/m/advert.mp3", "", "advert", 1, &builtInOnly), 1);
    EXPECT_EQ(TFileTypeMatcher(FileTypeRuleTexts(&builtInOnly)).Match("/m/advert.mp3", "", "advert", 1), 1);
    EXPECT_EQ(TFileTypeMatcher({}).Match("/m/advert.mp3", "", "advert", 1), 1);
    // Windows rule folders still match Windows paths written in playlists.
    FillRules(rules, {{"", "C:\\Jingles", 0, false}});
    EXPECT_EQ(GetFileTypeIndex("C:\\Jingles\\j.mp3", "", "", 1, &rules), 2);
}

namespace {

// Stands in for an open main window by returning a non-zero handle; no real window is involved.
class TFakeMainWindow : public TNoMainWindow
{
public:
    HWND MainWindowHandle() override { return Handle; }
    HWND Handle = 1;
};

} // namespace

// Two ways lead to a voice track: a file directly in the configured folder, or an item whose
// matching file type has the flag. The second needs a profile and a main window, so they are
// installed one after the other with a check at each stage.
TEST(FileTypeRules, VoiceTracks)
{
    TPathSettingsSource paths;
    paths.VoiceTracksFolder = [] { return QStringLiteral("/srv/VoiceTracks/"); };
    SetPathSettingsSource(paths);
    TProfileStd profile;
    FillRules(*profile.FileTypes, {{"vt", "", 0, true}, {"ad", "", 0, false}});
    TFakeMainWindow mainWindow;

    // Both files lie outside the voice track folder, which leaves the identifier to decide.
    TPlaylistItem vt, ad;
    vt.T.Filename = QStringLiteral("/m/x.mp3");
    vt.T.Identifier = QStringLiteral("vt");
    ad.T.Filename = QStringLiteral("/m/y.mp3");
    ad.T.Identifier = QStringLiteral("ad");

    // The folder alone decides, before any profile exists.
    EXPECT_TRUE(IsVoiceTrack("/srv/voicetracks/a.mp3", nullptr));
    // Backslashes and different letter case still match the folder, but a file in a subfolder does
    // not.
    EXPECT_TRUE(IsVoiceTrack("\\srv\\VoiceTracks\\a.mp3", nullptr));
    EXPECT_FALSE(IsVoiceTrack("/srv/VoiceTracks/sub/a.mp3", nullptr));
    EXPECT_FALSE(IsVoiceTrack(vt.T.Filename, &vt)); // no profile yet

    SetMainProfile(&profile);
    EXPECT_FALSE(IsVoiceTrack(vt.T.Filename, &vt)); // no main window yet
    InstallServices<TMainWindowServices>(&mainWindow);
    EXPECT_TRUE(IsVoiceTrack(vt.T.Filename, &vt));
    EXPECT_FALSE(IsVoiceTrack(ad.T.Filename, &ad));
    // Without the item there is no identifier to match, and the file name alone fits no rule.
    EXPECT_FALSE(IsVoiceTrack(vt.T.Filename, nullptr));
    // Index 2 is the "vt" rule. The changed flag takes effect on the next call, without installing
    // the profile again.
    profile.FileTypes->GetItem(2)->VoiceTrack = false;
    EXPECT_FALSE(IsVoiceTrack(vt.T.Filename, &vt));

    // Profile and window are locals of this test, so the global pointers to them must be cleared
    // before they are destroyed. Later tests then also start without either.
    InstallServices<TMainWindowServices>(nullptr);
    SetMainProfile(nullptr);
    SetPathSettingsSource(TPathSettingsSource());
}
