// The remote playlist and player commands against a real playback controller.
#include "sv_remote_target_fake.h"
#include "sv_remote_test_fixture.h"

#include "playout/audio_playback_queue.h"
#include "support/test_tags.h"
#include "support/test_util.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Sends remote control requests over HTTP to a server backed by a fake target, then reads the
// target's playlist, queue, switches and artwork to see what each command did. SetUp writes a few
// files into a temporary folder and installs a path check before it starts the server. A test
// fills Target, sends a query through Do and compares the reply text, and Files turns the
// resulting playlist into short names that fit in a table. Target keeps its state between
// requests, so steps within one test build on each other.
class RemoteCommands : public TRemoteServerTest
{
protected:
    void SetUp() override
    {
        TRemoteServerTest::SetUp();
        // Tracks to insert: real files of a playable type, in a folder the test allows.
        for (const char* name : {"new.wav", "x.wav", "notes.txt"})
            TestUtil::WriteFile(Music.path() + "/" + name, "");
        // The slash at the end keeps a sibling folder whose name merely begins like this one from
        // passing. The check is set outside the fixture and captures this, which is why TearDown
        // has to take it out again.
        SetRemotePathCheck([this](const QString& APath) { return APath.startsWith(Music.path() + "/"); });
        Start();
    }
    // Escapes the slashes too, so the whole path travels as one parameter value. Dot segments such
    // as "a/../x.wav" are not resolved here and reach the server as written.
    std::string InMusic(const QString& AName) { return QUrl::toPercentEncoding(Music.path() + "/" + AName).toStdString(); }
    void TearDown() override
    {
        // The installed check holds a pointer to this fixture, or in one test a reference to a
        // local list, so it must be gone before the fixture is destroyed.
        SetRemotePathCheck({});
        TRemoteServerTest::TearDown();
    }
    // The "+" in the password reads as a blank. Only the body comes back; tests that look at
    // header fields call Get themselves.
    std::string Do(const std::string& AQuery) { return Get("/?pass=top+secret&" + AQuery).Body; }
    // The playlist as the numbers of its items' files ("/music/t<n>.wav"), other files as they stand.
    QStringList Files()
    {
        QStringList out;
        for (int i = 0; i < Target.Playlist.Count(); ++i) {
            QString fn = Target.Playlist[i]->FN;
            // The prefix "/music/t" has 8 characters and ".wav" has 4, so "/music/t12.wav" with
            // its 14 characters gives mid(8, 2), which is "12". Real files are compared by the
            // canonical folder path, because inserted tracks are stored resolved and the temporary
            // folder may lie behind a symbolic link.
            if (fn.startsWith("/music/t") && fn.endsWith(".wav"))
                fn = fn.mid(8, fn.size() - 12);
            else if (const QString music = QFileInfo(Music.path()).canonicalFilePath(); fn.startsWith(music + "/"))
                fn = "/music" + fn.mid(music.size());
            if (fn == "/music/new.wav")
                fn = "/new";
            out << fn;
        }
        return out;
    }

    TFakeRemoteTarget Target;
    QTemporaryDir Music;
};

} // namespace

// Positions count from 1. Both 0 and 1 insert at the front, while -1 and numbers past the end
// append. Without a position the track goes straight after the current one, or to the front when
// there is none, even if the next item is scheduled. With -3 it also passes the scheduled items
// that follow the current one: after item 2 it skips 3 and 4 and lands before 5.
TEST_F(RemoteCommands, InsertTrackPositions)
{
    struct TRow
    {
        const char* Pos; // empty: not given
        int Current;     // -1: none
        QStringList Expected;
    } rows[] = {
        {"1", 2, {"/new", "1", "2", "3", "4", "5"}},   {"0", 2, {"/new", "1", "2", "3", "4", "5"}},
        {"999", 2, {"1", "2", "3", "4", "5", "/new"}}, {"-1", 2, {"1", "2", "3", "4", "5", "/new"}},
        {"", 2, {"1", "2", "3", "/new", "4", "5"}},    {"", -1, {"/new", "1", "2", "3", "4", "5"}},
        {"-3", 1, {"1", "2", "3", "4", "/new", "5"}}, // items 3 and 4 are scheduled
        {"4", 2, {"1", "2", "3", "/new", "4", "5"}},
    };
    // Each row starts from a fresh list, since the insertion changes it. Current and the indexes
    // below count from 0, so 2 and 3 are the items "3" and "4".
    for (const auto& row : rows) {
        Target.Playlist.ClearPlaylist();
        Target.Fill(5);
        Target.Playlist[2]->Scheduled = Target.Playlist[3]->Scheduled = true;
        Target.Playlist.SetCurrentTrack(row.Current < 0 ? nullptr : Target.Playlist[row.Current]);
        // An empty Pos leaves the parameter out altogether instead of sending it without a value.
        const std::string pos = *row.Pos ? std::string("&pos=") + row.Pos : std::string();
        EXPECT_EQ(Do("action=inserttrack&filename=" + InMusic("new.wav") + "&streamingtitle=On+air" + pos), "OK")
            << row.Pos;
        EXPECT_EQ(Files(), row.Expected) << row.Pos << " current " << row.Current;
    }
}

// Records each path handed to the check, which shows both what was checked and in which order. The
// check sees resolved paths and runs before the tests for type and existence: "/etc/passwd" gets
// E006, while the text file and the missing file pass the check and then get E102.
TEST_F(RemoteCommands, InsertTrackChecksTheResolvedPath)
{
    QStringList checked;
    SetRemotePathCheck([&](const QString& APath) {
        checked << APath;
        return !APath.startsWith("/etc/");
    });
    Target.Fill(2);
    // The first ".." cancels "new", which does not exist on disk, and the others climb to the
    // root, where further ones have no effect. What remains is "/etc/passwd".
    EXPECT_EQ(Do("action=inserttrack&filename=" + InMusic("new/../../../../../../../etc/passwd") + "&pos=-1"),
              "E006: Path not allowed");
    EXPECT_EQ(Do("action=inserttrack&filename=" + InMusic("a/../x.wav") + "&pos=-1&streamingtitle=Title+x"), "OK");
    // A stream address is accepted without being handed to the path check, so it is absent from
    // the list compared below.
    EXPECT_EQ(Do("action=inserttrack&filename=http%3A%2F%2Fstream.example%2Flive&pos=-1"), "OK");
    EXPECT_EQ(Do("action=inserttrack&filename="), "E102: incorrect parameter");
    // Where a track is meant: a regular file of a playable type; a NUL never reaches the check.
    EXPECT_EQ(Do("action=inserttrack&filename=" + InMusic("notes.txt")), "E102: incorrect parameter");
    EXPECT_EQ(Do("action=inserttrack&filename=" + InMusic("missing.wav")), "E102: incorrect parameter");
    EXPECT_EQ(Do("action=inserttrack&filename=" + InMusic("x.wav") + "%00.mp3"), "E006: Path not allowed");
    const QString music = QFileInfo(Music.path()).canonicalFilePath();
    EXPECT_EQ(checked, (QStringList{"/etc/passwd", music + "/x.wav", music + "/notes.txt", music + "/missing.wav"}));
    EXPECT_EQ(Files(), (QStringList{"1", "2", "/music/x.wav", "http://stream.example/live"}));
    EXPECT_EQ(Target.Playlist[2]->BroadcastTitle, "Title x");
    EXPECT_TRUE(Log().contains("1|Remote (API): inserttrack " + music + "/x.wav [127.0.0.1]"));
}

// All positions refer to the list as it was when the request came. Deleting "3,1,2" one after
// another would leave 2 and 5, because the later items move up; the expected result is 4 and 5.
// Repeated numbers count once, blanks around a number are ignored, and unknown or unreadable
// positions are skipped with the reply still OK.
TEST_F(RemoteCommands, DeleteCountsEachPositionOnceInOneUpdate)
{
    struct TRow
    {
        const char* Pos;
        QStringList Expected;
        int Changes;
    } rows[] = {
        {"3,1,2", {"4", "5"}, 1},
        {"3,3", {"1", "2", "4", "5"}, 1},
        {" 2 ,99", {"1", "3", "4", "5"}, 1},
        {"0,99,x", {"1", "2", "3", "4", "5"}, 0},
        {"", {"1", "2", "3", "4", "5"}, 0},
    };
    for (const auto& row : rows) {
        Target.Playlist.ClearPlaylist();
        Target.Fill(5);
        int changes = 0;
        // Attached after Fill so that building the list is not counted, and removed after the
        // request because it refers to a local of this pass and the next ClearPlaylist could still
        // call it.
        Target.Playlist.OnPlaylistChange = [&] { ++changes; };
        EXPECT_EQ(Do(std::string("action=delete&pos=") + QByteArray(row.Pos).toPercentEncoding().toStdString()), "OK");
        Target.Playlist.OnPlaylistChange = nullptr;
        EXPECT_EQ(Files(), row.Expected) << row.Pos;
        // With both bounds, a row that deletes something must report exactly one change, and a row
        // that deletes nothing may report none or one.
        EXPECT_LE(changes, 1) << row.Pos;
        EXPECT_GE(changes, row.Changes) << row.Pos;
    }
}

// Positions outside the list make move do nothing yet answer OK, whereas setnexttrack answers
// E004. After the move the list reads 2, 3, 1, 4, 5, and the later positions refer to that order.
TEST_F(RemoteCommands, MoveAndSetNextTrack)
{
    Target.Fill(5);
    EXPECT_EQ(Do("action=move&pos1=0&pos2=2"), "OK");
    EXPECT_EQ(Do("action=move&pos1=2&pos2=9"), "OK");
    EXPECT_EQ(Files(), (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(Do("action=move&pos1=1&pos2=3"), "OK");
    EXPECT_EQ(Files(), (QStringList{"2", "3", "1", "4", "5"}));

    TPlaybackQueue* q = Target.P->PlaybackQueue();
    EXPECT_EQ(Do("action=setnexttrack&pos=6"), "E004: Invalid position");
    EXPECT_EQ(Do("action=setnexttrack&pos=0"), "E004: Invalid position");
    EXPECT_EQ(Do("action=setnexttrack&pos=4"), "OK");
    EXPECT_EQ(Do("action=setnexttrack&pos=4&queue=1"), "OK"); // already queued: unchanged
    // With queue=2 the track goes ahead of the one already queued, so position 5, index 4, comes
    // first and index 3 second.
    EXPECT_EQ(Do("action=setnexttrack&pos=5&queue=2"), "OK");
    ASSERT_EQ(q->Count(), 2);
    EXPECT_EQ(q->GetItem(0).Item, Target.Playlist[4]);
    EXPECT_EQ(q->GetItem(1).Item, Target.Playlist[3]);
    // The removal with queue=3 and the unknown value 7 both answer OK, and together they leave
    // just the track from position 4.
    EXPECT_EQ(Do("action=setnexttrack&pos=5&queue=3"), "OK");
    EXPECT_EQ(Do("action=setnexttrack&pos=1&queue=7"), "OK");
    ASSERT_EQ(q->Count(), 1);
    EXPECT_EQ(q->GetItem(0).Item, Target.Playlist[3]);
}

TEST_F(RemoteCommands, ShuffleAndMicrophone)
{
    Target.RepeatList = true; // the same as shuffle at first: the toggle makes them opposite
    auto r = Get("/?pass=top+secret&action=toggleshuffle");
    EXPECT_EQ(r.Body, "<HTML><BODY><B>200 OK</B></BODY></HTML>");
    EXPECT_TRUE(Target.Shuffle && !Target.RepeatList);
    EXPECT_TRUE(Target.P->Options()->Shuffle());
    Do("action=toggleshuffle");
    EXPECT_TRUE(!Target.Shuffle && Target.RepeatList);

    struct TRow
    {
        const char* On;
        bool Visible;
        bool Before, After;
    } rows[] = {
        {"0", true, true, false},  {"1", true, false, true},   {"yes", true, false, true},
        {"0", true, false, false}, {"1", false, false, false}, {"0", false, false, true},
    };
    for (const auto& row : rows) {
        Target.MicVisible = row.Visible;
        Target.MicButton = row.Before;
        EXPECT_EQ(Do(std::string("action=mic&on=") + row.On), "OK");
        EXPECT_EQ(Target.MicButton, row.After) << row.On << " visible " << row.Visible << " before " << row.Before;
        // Without the "on" parameter the action reports the button's state and changes nothing.
        EXPECT_EQ(Do("action=mic"), row.After ? "1" : "0");
    }
}

TEST_F(RemoteCommands, ArtworkAndArchiveState)
{
    EXPECT_EQ(Do("action=trackartwork"), "<HTML><BODY><B>200 OK</B></BODY></HTML>");
    Target.Fill(2); // files that do not exist
    Target.Playlist.SetCurrentTrack(Target.Playlist[0]);
    // The next track has to be worked out first, or nexttrackartwork would have no track to look
    // at.
    Target.P->EvaluateNextTrack();
    EXPECT_EQ(Do("action=trackartwork"), "<HTML><BODY><B>200 OK</B></BODY></HTML>");
    EXPECT_EQ(Do("action=nexttrackartwork"), "<HTML><BODY><B>200 OK</B></BODY></HTML>");
    EXPECT_EQ(Do("action=streamarchivestatus"), "0");

    // A picture whose Base64 holds a "+": sent escaped ("%2B") it arrives whole; sent as
    // "+" it reads as a blank and is refused.
    QByteArray base64;
    // Whether a "+" occurs depends on the compressed picture bytes, so the colour is varied until
    // one turns up. The buffer is new in each pass and therefore holds a single picture.
    for (int shade = 0; shade < 256 && !base64.contains('+'); ++shade) {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(QColor(255, shade, 0));
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        image.save(&png, "PNG");
        base64 = png.data().toBase64();
    }
    ASSERT_TRUE(base64.contains('+'));
    EXPECT_EQ(Do("action=setartwork&data=" + base64.toPercentEncoding().toStdString()), "OK");
    // Excluding "+" and "/" from the escaping sends them raw. The cases are no data, text that is
    // not Base64, valid Base64 that is no picture, and the good picture spoiled by its unescaped
    // "+".
    for (const QByteArray& data : {QByteArray(), QByteArray("not base64!"),
                                   QByteArray("plain text, not a picture").toBase64(), base64})
        EXPECT_EQ(Do("action=setartwork&data=" + data.toPercentEncoding("+/").toStdString()),
                  "E102: incorrect parameter")
            << data.toStdString();
}

TEST_F(RemoteCommands, ArtworkAsStoredInTheTag)
{
    QTemporaryDir dir;
    TestUtil::StartApeTagging(dir.path());
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString cover = dir.filePath("cover.png");
    ASSERT_TRUE(image.save(cover, "PNG"));
    const QByteArray png = TestUtil::ReadFile(cover);
    // The picture comes back byte for byte from an MP3's and a FLAC's tag.
    for (const char* codec : {"libmp3lame", "flac"}) {
        const QString ext = codec == std::string("flac") ? ".flac" : ".mp3";
        const QString plain = dir.filePath("plain" + ext), tagged = dir.filePath("tagged" + ext);
        QString error;
        ASSERT_TRUE(
            TestUtil::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-c:a", codec, plain}, &error))
            << error.toStdString();
        // Stream copy puts the PNG into the tag without encoding it again, which is what makes the
        // comparison byte for byte possible. The attached_pic flag marks the stream as a cover and
        // not as video.
        ASSERT_TRUE(TestUtil::Ffmpeg({"-i", plain, "-i", cover, "-map", "0", "-map", "1", "-c", "copy",
                                      "-disposition:v:0", "attached_pic", tagged},
                                     &error))
            << error.toStdString();
        Target.Playlist.ClearPlaylist();
        Target.Playlist.AddItem(BareItem(tagged, 4000));
        Target.Playlist.AddItem(BareItem(plain, 4000));
        Target.Playlist.SetCurrentTrack(Target.Playlist[0]);
        Target.P->EvaluateNextTrack();
        auto r = Get("/?pass=top+secret&action=trackartwork");
        EXPECT_EQ(r.Body, png.toStdString()) << codec;
        EXPECT_EQ(r.Field("Content-Type"), "<none>");
        r = Get("/?pass=top+secret&action=nexttrackartwork");
        // An existing file without a picture gives an empty body, unlike the missing files in the
        // test before, which give the HTML page.
        EXPECT_EQ(r.Body, "") << codec;
        EXPECT_EQ(r.Field("Content-Type"), "<none>");
    }
    FreeTagLoader();
    FinalizeTagEdit();
}

// The steps depend on each other, as the values set by one request are the starting point of the
// next. A parameter left out keeps its value, so value0=6 and value4=500 change just those two.
TEST_F(RemoteCommands, Compressor)
{
    const std::string head = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<DSP>\r\n";
    EXPECT_EQ(Do("action=getcompressor"), head + "<Compressor On=\"False\" Value0=\"3\" Value1=\"-16\" Value2=\"5\" "
                                                 "Value3=\"10\" Value4=\"200\" />\r\n</DSP>\r\n");
    EXPECT_EQ(Do("action=setcompressor&on=True"), "OK");
    EXPECT_TRUE(Target.Compressor.On);
    EXPECT_EQ(Target.Compressor.Values, (QStringList{"3", "-16", "5", "10", "200"})); // kept, not emptied
    EXPECT_EQ(Do("action=setcompressor&on=True&value0=6&value4=500"), "OK");
    EXPECT_EQ(Target.Compressor.Values, (QStringList{"6", "-16", "5", "10", "500"}));
    const int writes = Target.CompressorWrites;
    // One bad value refuses the whole request: the On="False" sent along is not applied either,
    // and no write reaches the target. The list covers numbers out of range, text that is no
    // number, and a value given but empty.
    for (const char* bad : {"value2=0", "value1=5", "value0=abc", "value4=2001", "value3="})
        EXPECT_EQ(Do(std::string("action=setcompressor&on=False&") + bad), "E102: incorrect parameter") << bad;
    EXPECT_EQ(Target.CompressorWrites, writes);
    EXPECT_TRUE(Target.Compressor.On);
    EXPECT_EQ(Do("action=setcompressor&on=true"), "OK"); // lower case switches off
    EXPECT_FALSE(Target.Compressor.On);
    EXPECT_EQ(Do("action=getcompressor"), head + "<Compressor On=\"False\" Value0=\"6\" Value1=\"-16\" Value2=\"5\" "
                                                 "Value3=\"10\" Value4=\"500\" />\r\n</DSP>\r\n");

    // Without a compressor, reading yields an empty body still labelled as XML, and setting is
    // accepted with OK.
    Target.HasCompressor = false;
    const auto r = Get("/?pass=top+secret&action=getcompressor");
    EXPECT_EQ(r.Body, "");
    EXPECT_EQ(r.Field("Content-Type"), "text/xml; charset=UTF-8");
    EXPECT_EQ(Do("action=setcompressor&on=True"), "OK");
}
