// The "getplaylist2" reply byte for byte over a table of items (non-ASCII and XML special
// texts, every kind of file-type match, cue marks, unknown lengths, queue and item types),
// and its file types following edits of the rules and of the items.
#include "sv_remote_target_fake.h"
#include "sv_remote_test_fixture.h"

#include "foundation/qv_utils.h"
#include "playout/audio_playback_queue.h"

#include <QTime>

namespace {

// One playlist item per row, in plain literals that FillTable converts from UTF-8. The row number
// is the item's PLAYLISTINDEX, and INDEX is one more.
struct TItemRow
{
    const char* FN;
    const char* Artist;
    const char* Title;
    const char* Identifier;
    // Milliseconds. Values of 0, -1 and -5 all come out as the dashes for an unknown length,
    // except for "pause 2", whose length of 02:00 comes from its name.
    int64_t Duration;
    // Milliseconds, -1 for a mark that isn't set. Cue marks shorten the duration: 61500 - 1500 =
    // 60000 gives "01:00" for an item of 180000. Intro and outro are shown as they are, cut to
    // whole seconds: 65500 gives "01:05", 999 gives "00:00".
    int32_t CueIn, CueOut, Intro, Outro;
    int32_t Rating, PlayCount;
    const char* Bpm;
    // Together they decide ITEMTYPE: neither gives TRACK, played alone TRACK_PLAYED, scheduled
    // alone SCHEDULE_NP, and both SCHEDULE.
    bool Scheduled, Played;
    // The fraction is the time of day: 46000.75 gives 18:00:00. The value 46000.999999 lies 0.09 s
    // before midnight and has to give 23:59:59, so seconds are cut off, not rounded up. With -1
    // STARTTIME stays empty.
    double StartTime; // TDateTime; -1 none
};

// The rules from index 2 on: id, folder, no search in titles.
struct TRuleRow
{
    // Text to look for, without regard to case. When several rules match, the longest one is
    // expected to win.
    const char* Id;
    const char* Folder;
    // With 0 the item's title is searched too; with 1 a match in the title doesn't count.
    int IdentSearch;
};

// The position here plus 2 is the FT_IDX in the reply. "JINGLE top" contains both "jingle" and
// "jin", and rule 2 wins over rule 7 by its length.
const TRuleRow kRules[] = {
    {"jingle", "", 0},       // 2
    {"", "/srv/ads", 0},     // 3: a folder
    {"news", "", 1},         // 4: never in titles
    {"stream", "", 0},       // 5
    {"\xC3\x9C-Ton", "", 0}, // 6: "Ü-Ton", matched without case
    {"jin", "", 0},          // 7: shorter than rule 2
};

// The order is fixed: kCurrent, the queue entries, the lines of kWhole and the indices in the
// tests all refer to rows by position. A new row needs its own line in kWhole and a new COUNT
// there. In row 3 the tab and the line break have to come out as character references, while the
// byte 01 has to vanish.
const TItemRow kItems[] = {
    {"/music/plain.mp3", "Artist", "Plain", "", 4000, -1, -1, -1, -1, 0, 0, "", false, false, -1},
    {"/music/Caf\xC3\xA9/\xC3\x9Cn\xC3\xAF \xE2\x98\x83.flac", "Bj\xC3\xB8rk",
     "\xE6\x97\xA5\xE6\x9C\xAC title \xF0\x9F\x98\x80", "", 3725000, -1, -1, 65500, 3600000, 3, 7, "", false, true,
     46000.75},
    {"/music/a&b <c> \"d\" 'e'.mp3", "Tom & Jerry", "<live> \"x\" 'y'", "JINGLE top", 59999, -1, -1, 999, 61000, 5,
     123456, "120<&>", true, false, 46000.5 + 1.0 / 86400},
    {"/music/ctl.mp3", "Tab\there", "line\r\nbreak\x01 end", "", 600000, -1, -1, 0, 0, 0, 0, "128.5", true, true,
     46000.999999},
    {"/srv/ads/spot.mp3", "Ad", "Spot", "", 0, -1, -1, -1, -1, 0, 0, "", true, false, -1},
    {"/music/evening.mp3", "Desk", "Evening NEWS", "", -5, -1, -1, -1, -1, 0, 0, "", false, false, -1},
    {"/music/flash.mp3", "Desk", "Flash", "news flash", 120000, -1, -1, -1, -1, 0, 0, "", false, false, -1},
    {"http://radio.example/stream?x=1&y=2", "", "Web", "", 0, -1, -1, -1, -1, 0, 0, "", false, false, -1},
    {"pause 2", "", "Pause", "", 0, -1, -1, -1, -1, 0, 0, "", false, false, -1},
    {"/music/cued.mp3", "Cue", "Marks", "", 180000, 1500, 61500, 2000, 170000, 1, 1, "", false, false, -1},
    {"/music/unknown.mp3", "Who", "Knows", "", -1, -1, -1, -1, -1, 0, 0, "", false, true, -1},
    {"/music/current.mp3", "Now", "Playing", "", 200000, -1, -1, -1, -1, 0, 0, "", false, false, 46001.25},
    {"/music/umlaut.mp3", "\xC3\x9C-TON", "Spezial", "", 1000, -1, -1, -1, -1, 0, 0, "", false, false, -1},
    {"/music/run.command", "", "Cmd", "", 0, -1, -1, -1, -1, 0, 0, "", false, false, -1},
    {"/srv/ads*5", "", "List", "", 0, -1, -1, -1, -1, 0, 0, "", false, false, -1},
    {"TTS=+0;the stream of words", "", "Speech", "", 3000, -1, -1, -1, -1, 0, 0, "", false, false, -1},
    {"/music/long.mp3", "Long", "Mix", "jingle", 36000000, -1, -1, 3600000 * 2, -1, 0, 2, "", false, false, -1},
};
constexpr int kCurrent = 11; // "/music/current.mp3", whose file is another one

// SetUp installs a profile holding the rules, FillTable adds the items, and Reply or FileTypes
// fetches the result over HTTP. The tests edit the profile and the items in place between
// requests, so each reply has to reflect their state at that moment.
class RemotePlaylistReply : public TRemoteServerTest
{
protected:
    void SetUp() override
    {
        TRemoteServerTest::SetUp();
        // The list is emptied and given two blank entries, so that the first row of kRules lands
        // at index 2.
        Profile.FileTypes->Clear();
        Profile.FileTypes->Add(); // 0
        Profile.FileTypes->Add(); // 1
        for (const TRuleRow& r : kRules) {
            TPlFileType* t = Profile.FileTypes->Add();
            t->Id = QString::fromUtf8(r.Id);
            t->FileTypeFolders = QString::fromUtf8(r.Folder);
            t->IdentSearch = r.IdentSearch;
        }
        // Fixes the form of STARTTIME, so that the expected text doesn't depend on the locale of
        // the machine.
        Profile.ForceClock24h = true;
        // Only the address is handed over, so later edits of Profile take effect without another
        // call; it is set before the server starts to answer.
        SetMainProfile(&Profile);
        Start();
    }
    void TearDown() override
    {
        // The server is taken down first because its replies use the main profile; only then is
        // the pointer cleared, before Profile is destroyed with the fixture.
        TRemoteServerTest::TearDown();
        SetMainProfile(nullptr);
    }

    // Called by each test after SetUp. Items go in first, in table order, since the steps after
    // the loop reach them by index.
    void FillTable()
    {
        for (const TItemRow& r : kItems) {
            auto item = BareItem(QString::fromUtf8(r.FN), r.Duration);
            item->T.Artist = QString::fromUtf8(r.Artist);
            item->T.Title = QString::fromUtf8(r.Title);
            item->T.Identifier = QString::fromUtf8(r.Identifier);
            item->T.CueIn = r.CueIn;
            item->T.CueOut = r.CueOut;
            item->T.Intro = r.Intro;
            item->T.Outro = r.Outro;
            item->T.Rating = r.Rating;
            item->T.PlayCount = r.PlayCount;
            item->T.BPM = QString::fromUtf8(r.Bpm);
            item->Scheduled = r.Scheduled;
            item->Played = r.Played;
            item->StartTime = r.StartTime;
            // The list takes over the item here, so from now on it is reached through
            // Target.Playlist.
            Target.Playlist.AddItem(std::move(item));
        }
        // A lone surrogate, never valid in XML, in one title.
        Target.Playlist[3]->T.Title += QChar(0xD800);
        // FN and T.Filename now differ: the reply has to show FN as FILENAME, yet give FT_IDX 3,
        // because only T.Filename lies in the folder of rule 3.
        Target.Playlist[kCurrent]->T.Filename = QStringLiteral("/srv/ads/now.mp3");
        // The current item is the centre of the window when a reply is limited to some number of
        // items.
        Target.Playlist.SetCurrentTrack(Target.Playlist[kCurrent]);
        // The order of these two calls gives the queue positions: item 16 gets PQUEUE 1 and item 2
        // gets 2, while 0 stands for an item that isn't queued.
        Target.P->PlaybackQueue()->Add(&Target.Playlist, Target.Playlist[16]);
        Target.P->PlaybackQueue()->Add(&Target.Playlist, Target.Playlist[2]);
    }

    // A count of 0 asks for the whole playlist. The body is added to the failure message, since it
    // holds the server's error text.
    std::string Reply(int ACnt)
    {
        const auto r = Get("/?pass=top+secret&action=getplaylist2&cnt=" + std::to_string(ACnt));
        EXPECT_EQ(r.Status, 200) << r.Body;
        return r.Body;
    }
    // The FT_IDX of every TRACK line.
    std::vector<int> FileTypes()
    {
        std::vector<int> out;
        const std::string body = Reply(0);
        // The 8 is the length of FT_IDX=" and atoi stops at the closing quote. Quotes inside texts
        // are escaped, so a title can't produce a false match.
        for (size_t at = body.find("FT_IDX=\""); at != std::string::npos; at = body.find("FT_IDX=\"", at + 1))
            out.push_back(std::atoi(body.c_str() + at + 8));
        return out;
    }

    TProfileStd Profile;
    TFakeRemoteTarget Target;
};

// The document as the server has always written it, lines joined by "\n" here; "@TS@"
// stands for the playlist's change stamp.
const char* const kWhole = R"xml(<?xml version="1.0" encoding="utf-8"?>
<Playlist COUNT="17" TS="@TS@">
<TRACK STARTTIME="" CASTTITLE="Artist - Plain" DURATION="00:04" FILENAME="/music/plain.mp3" RATING="0" PLAYCOUNT="0" INTRO="00:00" OUTRO="00:00" BPM="" PLAYLISTINDEX="0" INDEX="1" FT_IDX="-1" ITEMTYPE="TRACK" PQUEUE="0" />
<TRACK STARTTIME="18:00:00" CASTTITLE="Bjørk - 日本 title 😀" DURATION="1:02:05" FILENAME="/music/Café/Ünï ☃.flac" RATING="3" PLAYCOUNT="7" INTRO="01:05" OUTRO="1:00:00" BPM="" PLAYLISTINDEX="1" INDEX="2" FT_IDX="-1" ITEMTYPE="TRACK_PLAYED" PQUEUE="0" />
<TRACK STARTTIME="12:00:01" CASTTITLE="Tom &amp; Jerry - &lt;live&gt; &quot;x&quot; &#39;y&#39;" DURATION="00:59" FILENAME="/music/a&amp;b &lt;c&gt; &quot;d&quot; &#39;e&#39;.mp3" RATING="5" PLAYCOUNT="123456" INTRO="00:00" OUTRO="01:01" BPM="120&lt;&amp;&gt;" PLAYLISTINDEX="2" INDEX="3" FT_IDX="2" ITEMTYPE="SCHEDULE_NP" PQUEUE="2" />
<TRACK STARTTIME="23:59:59" CASTTITLE="Tab&#09;here - line&#13;&#10;break end" DURATION="10:00" FILENAME="/music/ctl.mp3" RATING="0" PLAYCOUNT="0" INTRO="00:00" OUTRO="00:00" BPM="128.5" PLAYLISTINDEX="3" INDEX="4" FT_IDX="-1" ITEMTYPE="SCHEDULE" PQUEUE="0" />
<TRACK STARTTIME="" CASTTITLE="Ad - Spot" DURATION="––:––" FILENAME="/srv/ads/spot.mp3" RATING="0" PLAYCOUNT="0" INTRO="00:00" OUTRO="00:00" BPM="" PLAYLISTINDEX="4" INDEX="5" FT_IDX="3" ITEMTYPE="SCHEDULE_NP" PQUEUE="0" />
<TRACK STARTTIME="" CASTTITLE="Desk - Evening NEWS" DURATION="––:––" FILENAME="/music/evening.mp3" RATING="0" PLAYCOUNT="0" INTRO="00:00" OUTRO="00:00" BPM="" PLAYLISTINDEX="5" INDEX="6" FT_IDX="-1" ITEMTYPE="TRACK" PQUEUE="0" />
<TRACK STARTTIME="" CASTTITLE="Desk - Flash" DURATION="02:00" FILENAME="/music/flash.mp3" RATING="0" PLAYCOUNT="0" INTRO="00:00" OUTRO="00:00" BPM="" PLAYLISTINDEX="6" INDEX="7" FT_IDX="4" ITEMTYPE="TRACK" PQUEUE="0" />
<TRACK STARTTIME="" CASTTITLE=" - Web" DURATION="––:––" FILENAME="http://radio.example/stream?x=1&amp;y=2" RATING="0" PLAYCOUNT="0" INTRO="00:00" OUTRO="00:00" BPM="" PLAYLISTINDEX="7" INDEX="8" FT_IDX="5" ITEMTYPE="TRACK" PQUEUE="0" />
<TRACK STARTTIME="" CASTTITLE=" - Pause" DURATION="02:00" FILENAME="pause 2" RATING="0" PLAYCOUNT="0" INTRO="00:00" OUTRO="00:00" BPM="" PLAYLISTINDEX="8" INDEX="9" FT_IDX="-1" ITEMTYPE="TRACK" PQUEUE="0" />
<TRACK STARTTIME="" CASTTITLE="Cue - Marks" DURATION="01:00" FILENAME="/music/cued.mp3" RATING="1" PLAYCOUNT="1" INTRO="00:02" OUTRO="02:50" BPM="" PLAYLISTINDEX="9" INDEX="10" FT_IDX="-1" ITEMTYPE="TRACK" PQUEUE="0" />
<TRACK STARTTIME="" CASTTITLE="Who - Knows" DURATION="––:––" FILENAME="/music/unknown.mp3" RATING="0" PLAYCOUNT="0" INTRO="00:00" OUTRO="00:00" BPM="" PLAYLISTINDEX="10" INDEX="11" FT_IDX="-1" ITEMTYPE="TRACK_PLAYED" PQUEUE="0" />
<TRACK STARTTIME="06:00:00" CASTTITLE="Now - Playing" DURATION="03:20" FILENAME="/music/current.mp3" RATING="0" PLAYCOUNT="0" INTRO="00:00" OUTRO="00:00" BPM="" PLAYLISTINDEX="11" INDEX="12" FT_IDX="3" ITEMTYPE="TRACK" PQUEUE="0" />
<TRACK STARTTIME="" CASTTITLE="Ü-TON - Spezial" DURATION="00:01" FILENAME="/music/umlaut.mp3" RATING="0" PLAYCOUNT="0" INTRO="00:00" OUTRO="00:00" BPM="" PLAYLISTINDEX="12" INDEX="13" FT_IDX="6" ITEMTYPE="TRACK" PQUEUE="0" />
<TRACK STARTTIME="" CASTTITLE=" - Cmd" DURATION="––:––" FILENAME="/music/run.command" RATING="0" PLAYCOUNT="0" INTRO="00:00" OUTRO="00:00" BPM="" PLAYLISTINDEX="13" INDEX="14" FT_IDX="-1" ITEMTYPE="TRACK" PQUEUE="0" />
<TRACK STARTTIME="" CASTTITLE=" - List" DURATION="––:––" FILENAME="/srv/ads*5" RATING="0" PLAYCOUNT="0" INTRO="00:00" OUTRO="00:00" BPM="" PLAYLISTINDEX="14" INDEX="15" FT_IDX="3" ITEMTYPE="TRACK" PQUEUE="0" />
<TRACK STARTTIME="" CASTTITLE=" - Speech" DURATION="00:03" FILENAME="TTS=+0;the stream of words" RATING="0" PLAYCOUNT="0" INTRO="00:00" OUTRO="00:00" BPM="" PLAYLISTINDEX="15" INDEX="16" FT_IDX="5" ITEMTYPE="TRACK" PQUEUE="0" />
<TRACK STARTTIME="" CASTTITLE="Long - Mix" DURATION="10:00:00" FILENAME="/music/long.mp3" RATING="0" PLAYCOUNT="2" INTRO="2:00:00" OUTRO="00:00" BPM="" PLAYLISTINDEX="16" INDEX="17" FT_IDX="2" ITEMTYPE="TRACK" PQUEUE="1" />
</Playlist>
)xml";

// Turns the readable form into the bytes sent: byte order mark in front, CR LF for every line
// feed, and the change stamp in place of the marker.
std::string Expected(const std::string& ALines, int64_t AStamp)
{
    std::string out = "\xEF\xBB\xBF";
    for (char c : ALines) {
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    // The marker stands in the Playlist line, which Slice always keeps. Without it find would give
    // npos and replace would throw.
    const size_t ts = out.find("@TS@");
    return out.replace(ts, 4, std::to_string(AStamp));
}

// The lines of items AFirst..ALast of kWhole, with its head and end.
std::string Slice(int AFirst, int ALast)
{
    const std::string whole = kWhole;
    std::vector<std::string> lines;
    // Each piece keeps its line feed. The text ends with one, so find succeeds on every pass.
    for (size_t at = 0; at < whole.size();) {
        const size_t nl = whole.find('\n', at);
        lines.push_back(whole.substr(at, nl - at + 1));
        at = nl + 1;
    }
    std::string out = lines[0] + lines[1];
    for (int i = AFirst; i <= ALast; ++i)
        out += lines[size_t(2 + i)];
    return out + lines.back();
}

} // namespace

TEST_F(RemotePlaylistReply, IsByteIdenticalOverATableOfItems)
{
    FillTable();
    // Read after the table is filled, because filling changes the playlist. One value serves every
    // case, so asking for a reply must not count as a change.
    const int64_t ts = Target.Playlist.LastChanged();
    const int last = int(std::size(kItems)) - 1;
    // The window is centred on the current item: a count of 5 gives 11 - 2 to 11 + 2, items 9 to
    // 13. Sixteen items around 11 would run past the last index, 16, so the window moves back to 1
    // to 16.
    const struct
    {
        int Cnt, First, Last;
    } cases[] = {
        {0, 0, last}, // every item
        {1, kCurrent, kCurrent},
        {5, kCurrent - 2, kCurrent + 2},
        {20, 0, last}, // more than there are
        {17, 0, last},
        {16, 1, last}, // pushed back from the end
    };
    for (const auto& c : cases) {
        // Adds the requested count to a failure message, which otherwise wouldn't show which case
        // failed.
        SCOPED_TRACE(c.Cnt);
        EXPECT_EQ(Reply(c.Cnt), Expected(Slice(c.First, c.Last), ts));
    }
}

TEST_F(RemotePlaylistReply, StartTimesFollowTheClockSetting)
{
    FillTable();
    Profile.ForceClock24h = false;
    // A count of 1 gives the current item alone, so the only start time in the body is that of
    // 46001.25, six in the morning.
    const std::string body = Reply(1);
    // Built with the same locale format that the reply has to use, so the test holds for any
    // system locale. The text is escaped before the search in case the format contains special
    // characters.
    const QString expected =
        QTime::fromMSecsSinceStartOfDay(MilliSecondOfTheDay(46001.25)).toString(LocaleLongTimeFormat());
    EXPECT_NE(body.find(" STARTTIME=\"" + XmlEscape(expected).toStdString() + "\" "), std::string::npos) << body;
}

TEST_F(RemotePlaylistReply, FileTypesFollowEditedRulesAndItems)
{
    FillTable();
    const std::vector<int> before = FileTypes();
    // Fatal, because the checks below index the vector directly.
    ASSERT_EQ(before.size(), std::size(kItems));
    EXPECT_EQ(before[2], 2);
    EXPECT_EQ(before[4], 3);
    EXPECT_EQ(before[6], 4);

    // A rule edited in the settings.
    Profile.FileTypes->GetItem(2)->Id = QStringLiteral("flash");
    // With its folder emptied, rule 3 has nothing left to match, and the spot in /srv/ads has to
    // fall back to -1.
    Profile.FileTypes->GetItem(3)->FileTypeFolders = QString();
    std::vector<int> now = FileTypes();
    EXPECT_EQ(now[2], 7);  // "jin" is left
    EXPECT_EQ(now[4], -1); // the folder is gone
    EXPECT_EQ(now[6], 2);  // "flash" is longer than "news"
    // Item 5 has "NEWS" only in its title, so it starts to match only when this rule is allowed to
    // search titles.
    Profile.FileTypes->GetItem(4)->IdentSearch = 0;
    EXPECT_EQ(FileTypes()[5], 4); // now looked for in titles too

    // Rules added and removed.
    Profile.FileTypes->Add()->Id = QStringLiteral("plain");
    // Two blank entries and six rules take indices 0 to 7, so the added one is 8.
    EXPECT_EQ(FileTypes()[0], 8);
    // Deletes by index; item 0 then has no matching rule again.
    Profile.FileTypes->Delete(8);
    EXPECT_EQ(FileTypes()[0], -1);

    // Items changed in place: identifier, title and file.
    Profile.FileTypes->GetItem(3)->FileTypeFolders = QStringLiteral("/srv/ads");
    // These fields are written directly, with no call that announces a change, so any file type
    // remembered from an earlier reply has to be noticed as outdated.
    Target.Playlist[0]->T.Identifier = QStringLiteral("news");
    // The lower-case "ü" has to match the rule's "Ü", so ignoring case must work beyond ASCII.
    Target.Playlist[1]->T.Title = QString::fromUtf8("The \xC3\xBC-ton");
    // Works only because the folder of rule 3 was put back just above.
    Target.Playlist[10]->FN = QStringLiteral("/srv/ads/moved.mp3");
    now = FileTypes();
    EXPECT_EQ(now[0], 4);
    EXPECT_EQ(now[1], 6);
    EXPECT_EQ(now[10], 3);

    // Another profile.
    TProfileStd other;
    // With no rules at all, every item has to give -1, even those that matched under the other
    // profile.
    other.FileTypes->Clear();
    SetMainProfile(&other);
    EXPECT_EQ(FileTypes(), std::vector<int>(std::size(kItems), -1));
    // The main profile must not go on pointing at the local one, which is destroyed when the test
    // returns.
    SetMainProfile(&Profile);
}
