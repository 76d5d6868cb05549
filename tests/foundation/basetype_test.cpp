/*
 * Checks the basic records for copying, resetting and their starting values, then the audio
 * exception and the table of service interfaces. The service tests install small fakes, call them
 * through the global accessors and take them out again. Slots and the voice-over switch are
 * process-wide, so each of those tests first checks the starting state and finally restores it.
 */
#include "foundation/basetype.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_services.h"
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The values differ from zero and empty, so a field that Reset forgets shows up in the comparison
// with a new entry.
TPlaylistEntry FilledEntry()
{
    TPlaylistEntry e;
    e.Title = "Title";
    e.Artist = "Artist";
    e.Filename = "/music/a.mp3";
    e.Duration = 5'000'000'000LL;
    e.FileSize = 123;
    e.Bitrate = 320;
    e.Intro = e.Outro = e.CueIn = e.CueOut = e.FadeIn = e.FadeOut = e.MixPoint = -1;
    e.HookIn = e.HookOut = e.VoiceIns = -1;
    e.Level = -3.5;
    e.DisableSong = true;
    e.SVField = {"u1", "u2", "u3", "u4", "u5"};
    e.TagsList = "tag";
    e.SkipReport = true;
    e.Priority = 7;
    e.TrackId = -1;
    return e;
}

} // namespace

TEST(BaseType, PlaylistEntryCopyIsIndependent)
{
    const TPlaylistEntry source = FilledEntry();
    TPlaylistEntry copy = source;
    // Qt strings share one buffer until somebody writes to it. The copy is changed by index, by
    // appending and by clearing, and none of these may reach the source.
    copy.Title[0] = QChar(u'X');
    copy.SVField[2] += "changed";
    copy.Artist.clear();
    EXPECT_EQ(source.Title, "Title");
    EXPECT_EQ(source.SVField[2], "u3");
    EXPECT_EQ(source.Artist, "Artist");

    // Records holding records copy deeply too.
    TAJParams aj;
    aj.T = source;
    TAJParams ajCopy = aj;
    ajCopy.T.Filename.append("x");
    EXPECT_EQ(aj.T.Filename, "/music/a.mp3");
}

TEST(BaseType, ResetClearsEverythingToZeroNotMinusOne)
{
    TPlaylistEntry e = FilledEntry();
    e.Reset();
    // Equality alone would also pass if a new entry started with -1 in its cue fields, so the loop
    // below checks for 0 itself.
    EXPECT_EQ(e, TPlaylistEntry());
    for (int32_t v :
         {e.Intro, e.Outro, e.CueIn, e.CueOut, e.FadeIn, e.FadeOut, e.MixPoint, e.HookIn, e.HookOut, e.VoiceIns})
        EXPECT_EQ(v, 0);
    EXPECT_EQ(e.TrackId, 0);
    for (const QString& f : e.SVField)
        EXPECT_TRUE(f.isEmpty());
    EXPECT_FALSE(e.DisableSong);
    EXPECT_EQ(e.Level, 0.0);
}

TEST(BaseType, AJParamsInitAndSetPos)
{
    TAJParams p;
    p.Enabled = true;
    p.FN = "jingle.mp3";
    p.Pos = 9000;
    p.StartAt = true;
    p.T.Title = "Jingle";
    p.Init();
    EXPECT_TRUE(p.FN.isEmpty());
    EXPECT_EQ(p.Pos, 0);
    EXPECT_FALSE(p.StartAt);
    EXPECT_TRUE(p.Enabled); // kept
    EXPECT_EQ(p.T.Title, "Jingle");

    // The sign must survive the step from 32 to 64 bits: the smallest value has to read back as
    // -2147483648, not as 2147483648.
    const struct
    {
        int32_t in;
        int64_t out;
    } cases[] = {
        {-5, -5},
        {std::numeric_limits<int32_t>::min(), -2147483648LL},
        {std::numeric_limits<int32_t>::max(), 2147483647LL},
    };
    for (const auto& c : cases) {
        p.SetPos(c.in);
        EXPECT_EQ(p.Pos, c.out) << c.in;
    }
}

TEST(BaseType, VIParamsInit)
{
    TVIParams v{"/vi.mp3", 1500, 30};
    v.Init();
    EXPECT_TRUE(v.Path.isEmpty());
    EXPECT_EQ(v.Position, 0);
    // Probability goes to 100, not 0, so Init cannot be replaced by plain zeroing.
    EXPECT_EQ(v.Probability, 100);
}

TEST(BaseType, AudioExceptionMessage)
{
    const struct
    {
        int32_t code;
        const char* msg;
    } cases[] = {
        {-1, "Internal audio manager error -1"},
        {0, "Internal audio manager error 0"},
        {41, "Internal audio manager error 41"},
    };
    for (const auto& c : cases) {
        try {
            throw EAudioException(c.code);
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.msg);
            // The exception is caught through its standard base, so the cast is needed to reach
            // ErrCode and Message.
            const auto* ae = dynamic_cast<const EAudioException*>(&e);
            ASSERT_NE(ae, nullptr);
            EXPECT_EQ(ae->ErrCode, c.code);
            EXPECT_EQ(ae->Message(), QString::fromLatin1(c.msg));
        }
    }
}

// The service interfaces: each can be implemented and installed in a slot of its own,
// and reads back as null once removed.
namespace {

struct FakeBroadcast : TBroadcastServices
{
    int32_t GetTotalListeners() override { return 42; }
    void StartBroadcastOutput(int32_t) override {}
};

struct FakeMainWindow : TNoMainWindow
{
    // Echoes the index and the command text, which lets the test see that both arguments arrived.
    TScheduleCmdRes ExecCmd(const TCommand& ACmd, int32_t AIdx) override { return {AIdx, ACmd.Text, {}}; }
};

struct FakeRemote : TRemoteServices
{
    void SendNotification(const QString&, TNotificationKind) override {}
    QString FormatTrackXml(const TPlaylistEntry&, bool) override { return "<TRACK />"; }
};

} // namespace

TEST(NeighbourServices, InstallAndRemove)
{
    EXPECT_EQ(BroadcastServices(), nullptr);
    EXPECT_EQ(MainWindowServices(), nullptr);
    EXPECT_EQ(RemoteServices(), nullptr);

    // The fakes live on the stack while the slots keep only their addresses. The slots must
    // therefore be emptied before this test returns, or later callers would reach destroyed
    // objects.
    FakeBroadcast broadcast;
    FakeMainWindow main;
    FakeRemote remote;
    InstallServices<TBroadcastServices>(&broadcast);
    InstallServices<TMainWindowServices>(&main);
    InstallServices<TRemoteServices>(&remote);

    EXPECT_EQ(BroadcastServices()->GetTotalListeners(), 42);
    const TScheduleCmdRes r = MainWindowServices()->ExecCmd(ParseCommand("stop"), 3);
    EXPECT_EQ(r.Code, 3);
    EXPECT_EQ(r.StrRes, "stop");
    EXPECT_EQ(RemoteServices()->FormatTrackXml(TPlaylistEntry(), false), "<TRACK />");

    InstallServices<TBroadcastServices>(nullptr);
    EXPECT_EQ(BroadcastServices(), nullptr);
    EXPECT_EQ(MainWindowServices(), &main); // each interface has a slot of its own
    InstallServices<TMainWindowServices>(nullptr);
    InstallServices<TRemoteServices>(nullptr);
    EXPECT_EQ(MainWindowServices(), nullptr);
    EXPECT_EQ(RemoteServices(), nullptr);
}

TEST(NeighbourServices, VoiceOverSwitchStartsOn)
{
    EXPECT_TRUE(VoiceOverEnabled());
    SetVoiceOverEnabled(false);
    EXPECT_FALSE(VoiceOverEnabled());
    SetVoiceOverEnabled(true);
    EXPECT_TRUE(VoiceOverEnabled());
}
