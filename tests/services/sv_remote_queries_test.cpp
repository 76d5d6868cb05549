// The remote playback and playlist queries against a real playback controller.
#include "sv_remote_target_fake.h"
#include "sv_remote_test_fixture.h"

#include "foundation/qv_utils.h"
#include "foundation/sv_trackxml.h"
#include "playout/audio_playback_queue.h"
#include "services/sv_export.h"
#include "support/test_util.h"

#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Sends remote queries over HTTP to a server working on a fake target with a real playback
// controller, and checks the lines of XML that come back. A test first prepares Target, then calls
// Lines(), which checks the status, the byte order mark and the line ends and splits the body;
// Column() picks one attribute out of the track lines. The played history and the cast title live
// outside Target and outlast a test, so set-up clears both before the server starts.
class RemoteQueries : public TRemoteServerTest
{
protected:
    void SetUp() override
    {
        TRemoteServerTest::SetUp();
        ClearPlayedHistory();
        SetCurrentCastTitle(QString());
        Start();
    }
    void TearDown() override
    {
        ClearPlayedHistory();
        TRemoteServerTest::TearDown();
    }
    QStringList Lines(const std::string& AQuery)
    {
        // The plus sign is a space in a query string, so the password given is "top secret".
        const auto r = Get("/?pass=top+secret&" + AQuery);
        EXPECT_EQ(r.Status, 200) << AQuery << r.Body;
        EXPECT_EQ(r.Body.substr(0, 3), "\xEF\xBB\xBF") << AQuery;
        // EXPECT failures don't stop the helper, so it must survive a bad reply: substr throws
        // when the start lies past the end, and the min turns a body under three bytes into an
        // empty string.
        QString body = QString::fromStdString(r.Body.substr(std::min<size_t>(3, r.Body.size())));
        EXPECT_TRUE(body.endsWith(QStringLiteral("\r\n"))) << AQuery;
        // Dropping the final line end keeps split from adding an empty last entry, so tests can
        // compare sizes and use last().
        body.chop(2);
        return body.split(QStringLiteral("\r\n"));
    }
    // The PLAYLISTINDEX (or, for getplaylist, TITLE) of every TRACK line.
    static QStringList Column(const QStringList& ALines, const QString& AAttr)
    {
        QStringList out;
        // The leading space makes the name match whole: without it TITLE would also match inside
        // CASTTITLE, and INDEX inside PLAYLISTINDEX.
        const QRegularExpression re(' ' + AAttr + QStringLiteral("=\"([^\"]*)\""));
        for (const QString& l : ALines)
            if (l.startsWith(QStringLiteral("<TRACK ")))
                out << re.match(l).captured(1);
        // A track line without the attribute adds an empty string, so entry i still belongs to
        // track line i.
        return out;
    }
    // Appends to the global history, so a second call adds to the first one's entries. With
    // ASentEvery2nd the entries H0, H2, H4 and so on count as sent; otherwise all do.
    static void AddHistory(int ACount, bool ASentEvery2nd = false)
    {
        TPlayedHistoryWrite w;
        for (int i = 0; i < ACount; ++i) {
            TPlayedTrack e;
            e.T.Title = QStringLiteral("H%1").arg(i);
            e.Title = QStringLiteral("Cast H%1").arg(i);
            e.TitleSent = !ASentEvery2nd || i % 2 == 0;
            e.TS = 46000.5;
            w.List().push_back(e); // newest first: H0 is the newest
        }
    }

    TFakeRemoteTarget Target;
};

// Both ends are included: Seq(3, 6) gives "3", "4", "5", "6". A start above the end gives an empty
// list.
QStringList Seq(int AFrom, int ATo)
{
    QStringList out;
    for (int i = AFrom; i <= ATo; ++i)
        out << QString::number(i);
    return out;
}

} // namespace

TEST_F(RemoteQueries, PlaybackInfoWithNothingLoaded)
{
    const QStringList lines = Lines("action=playbackinfo");
    TPlaylistEntry empty;
    // Both track blocks are written even with nothing loaded, filled from an empty entry. The
    // order matters to other tests, which read the current track at index 3 and the Playback line
    // at index 5.
    EXPECT_EQ(lines,
              (QStringList{
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
                  "<Info>",
                  "<CurrentTrack>",
                  FormatTrackXmlEx(empty, false, QString()),
                  "</CurrentTrack>",
                  "<Playback pos=\"0\" len=\"0\" state=\"stop\" playlistpos=\"0\" streams=\"0\" netstream=\"\" />",
                  "<Options repeat_list=\"0\" shuffle=\"0\" />",
                  "<Features scheduler=\"0\" />",
                  "<Streaming listeners=\"0\" />",
                  "<NextTrack>",
                  AddTrackXmlAttr(FormatTrackXml(empty, false), "CASTTITLE", QString()),
                  "</NextTrack>",
                  "</Info>",
              }));
}

TEST_F(RemoteQueries, PlaybackInfoHistoryNextAndOverlays)
{
    Target.Fill(3);
    Target.Playlist.SetCurrentTrack(Target.Playlist[0]);
    // The next track is worked out from the current one, so the current track must be set first.
    Target.P->EvaluateNextTrack();
    // The first overlay is idle and the second is playing. The idle one leaves out playing_file,
    // len and pos, which is why two spaces stand before its closing slash.
    Target.OverlayList = {{"Tab & 1", "/ads/a.m3u", false, {}, 0, 0},
                          {"Tab 2", "/ads/b.m3u", true, "/ads/b1.wav", 9000, 1500}};
    // One history entry is not enough for a PrevTrack block; the second AddHistory call below
    // makes it appear.
    AddHistory(1);
    QStringList lines = Lines("action=playbackinfo");
    EXPECT_FALSE(lines.contains("<PrevTrack>"));
    EXPECT_TRUE(lines.contains("<Overlay title=\"Tab &amp; 1\" file=\"/ads/a.m3u\"  />"));
    EXPECT_TRUE(lines.contains(
        "<Overlay title=\"Tab 2\" file=\"/ads/b.m3u\" playing_file=\"/ads/b1.wav\" len=\"9000\" pos=\"1500\" />"));
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "<Playback pos=\"0\" len=\"0\" state=\"stop\" playlistpos=\"1\" streams=\"0\" netstream=\"\" />")));
    const int next = int(lines.indexOf("<NextTrack>"));
    // indexOf gives -1 when the line is missing, so the test must stop here before it reads the
    // line after it.
    ASSERT_GT(next, 0);
    EXPECT_TRUE(lines[next + 1].contains("TITLE=\"Title 2\"")) << lines[next + 1].toStdString();

    AddHistory(1);
    lines = Lines("action=playbackinfo");
    const int prev = int(lines.indexOf("<PrevTrack>"));
    ASSERT_GT(prev, 0);
    // The history entries carry "Cast H0", so this cast title is not taken from them.
    EXPECT_TRUE(lines[prev + 1].endsWith(" CASTTITLE=\"Last &amp; bar\" />")) << lines[prev + 1].toStdString();
    // Here next is still the index from the first reply. A PrevTrack block of three lines put
    // ahead of NextTrack moves that to next + 3, so prev has to be smaller.
    EXPECT_LT(prev, next + 3); // before NextTrack, after the overlays
}

TEST_F(RemoteQueries, PlaybackInfoWhilePlaying)
{
    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.wav");
    QString error;
    ASSERT_TRUE(TestUtil::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=4", tone}, &error))
        << error.toStdString();
    SetSystemIni(new TSystemIni);
    // The 4000 milliseconds match the four-second tone and come back as len below.
    auto item = BareItem(tone, 4000);
    item->T.Title = "Sine & co";
    Target.Playlist.AddItem(std::move(item));
    Target.Playlist.SetCurrentTrack(Target.Playlist[0]);
    SetCurrentCastTitle("On air: Sine");
    Target.P->Play(-1, true);
    ASSERT_NE(Target.P->MainStream(), nullptr);
    const QStringList lines = Lines("action=playbackinfo");
    // Playback is stopped and the settings are cleared before the reply is checked, so a failed
    // check below can't leave the stream running for later tests.
    Target.P->Stop(0);
    SetSystemIni(nullptr);
    ASSERT_GE(lines.size(), 6);
    EXPECT_TRUE(lines[3].contains(" TITLE=\"Sine &amp; co\"")) << lines[3].toStdString();
    EXPECT_TRUE(lines[3].contains(" CASTTITLE=\"On air: Sine\"")) << lines[3].toStdString();
    // The position moves while the request is served, so any number is accepted for it; the other
    // values are fixed. A playing local file reports netstream as "n/a", where a stopped player
    // leaves it empty.
    EXPECT_TRUE(QRegularExpression("^<Playback pos=\"\\d+\" len=\"4000\" state=\"play\" playlistpos=\"1\" "
                                   "streams=\"1\" netstream=\"n/a\" />$")
                    .match(lines[5])
                    .hasMatch())
        << lines[5].toStdString();
}

TEST_F(RemoteQueries, StatusAndTrackInfo)
{
    const QStringList status = Lines("action=status");
    ASSERT_EQ(status.size(), 4);
    EXPECT_TRUE(QRegularExpression("^<Player version=\"\\d+\\.\\d+\\.\\d+\\.\\d+\" uptime=\"\\d+\" />$")
                    .match(status[2])
                    .hasMatch())
        << status[2].toStdString();
    Target.Fill(3);
    // Positions count from 1, so with three tracks both 0 and 4 are outside. That is no error
    // here: the reply has status 200 and an empty Info element.
    EXPECT_EQ(Lines("action=trackinfo&pos=0"),
              (QStringList{"<?xml version=\"1.0\" encoding=\"utf-8\"?>", "<Info>", "</Info>"}));
    EXPECT_EQ(Lines("action=trackinfo&pos=4").size(), 3);
    const QStringList two = Lines("action=trackinfo&pos=2");
    ASSERT_EQ(two.size(), 6);
    // Position 2 is the playlist's index 1.
    EXPECT_EQ(two[3], FormatTrackXml(Target.Playlist[1]->T, false));
}

TEST_F(RemoteQueries, GetPlaylistRanges)
{
    Target.Fill(5);
    // Both bounds count from 1 and are included. An end past the last track is cut to it, so 4 to
    // 99 of five tracks gives tracks 4 and 5, while an end before the start gives no tracks.
    struct TRow
    {
        const char* Query;
        QStringList Titles;
    } rows[] = {
        {"", {"Title 1", "Title 2", "Title 3", "Title 4", "Title 5"}},
        {"&from=3&to=2", {}},
        {"&from=2", {"Title 2", "Title 3", "Title 4", "Title 5"}},
        {"&from=4&to=99", {"Title 4", "Title 5"}},
        {"&from=2&to=3", {"Title 2", "Title 3"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Column(Lines(std::string("action=getplaylist") + row.Query), "TITLE"), row.Titles) << row.Query;
    // Lines() expects status 200 and a byte order mark, so the refused request goes through Get()
    // instead.
    const auto r = Get("/?pass=top+secret&action=getplaylist&from=-1");
    EXPECT_EQ(r.Status, 400);
    EXPECT_EQ(r.Body, "position out of range");
}

TEST_F(RemoteQueries, GetPlaylistFastWindows)
{
    EXPECT_EQ(Lines("action=getplaylist2&cnt=5"), (QStringList{"<?xml version=\"1.0\" encoding=\"utf-8\"?>",
                                                               "<Playlist COUNT=\"0\" TS=\"0\">", "</Playlist>"}));
    Target.Fill(10);
    // With no current track the window starts at the top. PLAYLISTINDEX counts from 0, unlike the
    // from and to of getplaylist.
    EXPECT_EQ(Column(Lines("action=getplaylist2&cnt=5"), "PLAYLISTINDEX"), Seq(0, 4));
    EXPECT_EQ(Column(Lines("action=getplaylist2"), "PLAYLISTINDEX"), Seq(0, 9));
    Target.Playlist.SetCurrentTrack(Target.Playlist[8]);
    // Centred on index 8, five tracks would be 6 to 10; the list ends at 9, so the window moves
    // back to 5 to 9 and keeps its size.
    EXPECT_EQ(Column(Lines("action=getplaylist2&cnt=5"), "PLAYLISTINDEX"), Seq(5, 9));
    Target.Playlist.SetCurrentTrack(Target.Playlist[4]);
    // An even window can't be centred: around index 4 it takes one track before and two after, 3
    // to 6.
    EXPECT_EQ(Column(Lines("action=getplaylist2&cnt=4"), "PLAYLISTINDEX"), Seq(3, 6));
}

// Long playlists are copied a slice at a time and spooled: every item once, in order, across
// the slices' edges, with the queue mark of an item in a later slice.
TEST_F(RemoteQueries, LongPlaylistsAcrossSlices)
{
    Target.Fill(1234);
    Target.P->PlaybackQueue()->Add(&Target.Playlist, Target.Playlist[1100]);
    const QStringList fast = Lines("action=getplaylist2");
    EXPECT_EQ(Column(fast, "PLAYLISTINDEX"), Seq(0, 1233));
    // PQUEUE is the place in the queue counting from 1, and 0 for a track that isn't queued, so
    // one track shows "1" and the other 1233 show "0".
    EXPECT_EQ(Column(fast, "PQUEUE").indexOf("1"), 1100);
    EXPECT_EQ(Column(fast, "PQUEUE").count("0"), 1233);
    EXPECT_TRUE(fast.value(1).startsWith("<Playlist COUNT=\"1234\"")) << fast.value(1).toStdString();
    EXPECT_EQ(fast.last(), "</Playlist>");
    const QStringList titles = Column(Lines("action=getplaylist&from=499&to=1002"), "TITLE");
    // Both ends count: 1002 - 499 + 1 = 504 tracks, from index 498 to index 1001.
    ASSERT_EQ(titles.size(), 504);
    EXPECT_EQ(titles.first(), Target.Playlist[498]->T.Title);
    EXPECT_EQ(titles.last(), Target.Playlist[1001]->T.Title);
    EXPECT_EQ(Column(Lines("action=getplaylist"), "TITLE").size(), 1234);
}

TEST_F(RemoteQueries, GetPlaylistFastFields)
{
    Target.Fill(3);
    Target.Playlist[0]->T.Duration = 0; // the dash form
    Target.Playlist[0]->Scheduled = true;
    // 3725 seconds are one hour, two minutes and five seconds, shown as 1:02:05.
    Target.Playlist[1]->T.Duration = 3725000;
    // 65.5 seconds come out as 01:05: the half second is dropped, not rounded up.
    Target.Playlist[1]->T.Intro = 65500;
    Target.Playlist[1]->Played = true;
    Target.Playlist[1]->T.Title = "A \"quoted\" & title";
    // The third track is queued before the second, so PQUEUE reads 0, 2, 1 in playlist order.
    Target.P->PlaybackQueue()->Add(&Target.Playlist, Target.Playlist[2]);
    Target.P->PlaybackQueue()->Add(&Target.Playlist, Target.Playlist[1]);
    const QStringList lines = Lines("action=getplaylist2");
    const QStringList tracks = lines.filter("<TRACK ");
    ASSERT_EQ(tracks.size(), 3);
    EXPECT_EQ(Column(lines, "DURATION"),
              (QStringList{QString::fromUtf8("\u2013\u2013:\u2013\u2013"), "1:02:05", "00:04"}));
    // Scheduled and Played are set on different tracks, so each flag's effect on the type shows by
    // itself, and the third track has neither.
    EXPECT_EQ(Column(lines, "ITEMTYPE"), (QStringList{"SCHEDULE_NP", "TRACK_PLAYED", "TRACK"}));
    EXPECT_EQ(Column(lines, "PQUEUE"), (QStringList{"0", "2", "1"}));
    EXPECT_EQ(Column(lines, "INTRO"), (QStringList{"00:00", "01:05", "00:00"}));
    EXPECT_EQ(Column(lines, "INDEX"), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(Column(lines, "STARTTIME"), (QStringList{"", "", ""}));
    EXPECT_TRUE(tracks[1].contains("CASTTITLE=\"Artist 2 - A &quot;quoted&quot; &amp; title\""))
        << tracks[1].toStdString();
    EXPECT_TRUE(tracks[0].endsWith("FT_IDX=\"-1\" ITEMTYPE=\"SCHEDULE_NP\" PQUEUE=\"0\" />"))
        << tracks[0].toStdString();
}

TEST_F(RemoteQueries, LastPlayedIsCappedAndFilteredInsideTheCap)
{
    AddHistory(120, true);
    const QStringList all = Lines("action=getlastplayed");
    // The reply stops at 101 entries, H0 to H100, although 120 are stored.
    EXPECT_EQ(all.filter("<TRACK ").size(), 101);
    EXPECT_TRUE(all[2].contains("TITLE=\"H0\"") &&
                all[2].endsWith(" STARTTIME=\"" + FormatIsoDateTime(46000.5) + "\" CASTTITLE=\"Cast H0\" />"))
        << all[2].toStdString();
    const QStringList sent = Lines("action=getlastplayed&filter=1");
    // The cap comes before the filter: H0 to H100 hold 51 even numbers. Filtering first would have
    // found 60 sent entries among the 120, all within the cap.
    EXPECT_EQ(sent.filter("<TRACK ").size(), 51); // the even ones of the newest 101
}
