// Auto-intro rules: which rule a track meets, the roll and the jingle's place on
// the track, date validity, and jingles read ahead from a folder.
#include <gtest/gtest.h>

#include "audio/sv_autointro.h"
#include "foundation/com_profile.h"
#include "foundation/sv_paths.h"
#include "foundation/tdatetime.h"
#include "playback_test_util.h"

#include <QDate>
#include <QTemporaryDir>

namespace {

// Each test starts from a cleared rule list and a track with known tags and marks. Info only
// points at the file type rows inside Profile, and T is compared against the rules directly, so a
// test changes one field and asks again.
class AutoIntroTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Profile.GetFileTypes()->Clear();
        AddDefaultFileTypeRows(Profile.GetFileTypes());
        // Row 2 is the index the file type test passes as PrevFileType. Its lower-case name
        // differs from the "Ads" in the rule's list, so that a match proves letter case is
        // ignored.
        Profile.GetFileTypes()->GetItem(2)->Name = "ads";
        Rules = Profile.GetAutoJingles();
        Rules->Clear();
        Info.FileTypes = Profile.GetFileTypes();
        T.Reset();
        T.Filename = "/music/The Band - Song.mp3";
        T.Genre = "Hard Rock";
        T.Year = "1985";
        T.CueIn = 500;
        T.FadeIn = 3000;
        T.Intro = 12000;
    }
    // The pointer returned is to the rule in the list itself, so fields set through it after this
    // call are what GetAutoIntro sees when it is given Rules.
    TAutoJingle* AddRule(const QString& name)
    {
        TAutoJingle* r = Rules->Add();
        r->Name = name;
        r->Path = Dir.path();
        return r;
    }

    TProfileStd Profile;
    TAutoJingles* Rules = nullptr;
    TAutoIntroPlayerInfo Info;
    TPlaylistEntry T;
    QTemporaryDir Dir;
};

} // namespace

TEST_F(AutoIntroTest, RuleMatching)
{
    // A range needs both a number and an upper bound: "1980-" is not open-ended, it matches
    // nothing here. Text rules compare trimmed and caseless, so " ROCK " is found in "Hard Rock".
    struct
    {
        const char* What;
        TAJConditionField Field;
        TAJConditionRule Rule;
        const char* Text;
        // Goes into the tag that Field names. The cfPath row leaves it empty, as that condition is
        // tested on T.Filename: "/music/The Band - Song.mp3" is compared as "The Band - Song".
        QString TrackValue;
        bool Matches;
    } cases[] = {
        {"year in range", cfYear, crRange, "1980-1989", "1985", true},
        {"year outside range", cfYear, crRange, "1980-1984", "1985", false},
        {"empty year is -1", cfYear, crRange, "1980-1989", "", false},
        {"range without high", cfYear, crRange, "1980-", "1985", false},
        {"range of three parts", cfYear, crRange, "1-2-3", "2", false},
        {"genre containment ignores case", cfGenre, crContains, " ROCK ", "Hard Rock", true},
        {"genre not contained", cfGenre, crNotContains, "rock", "Hard Rock", false},
        {"genre starts", cfGenre, crStarts, "hard", "Hard Rock", true},
        {"genre ends", cfGenre, crEnds, "hard", "Hard Rock", false},
        {"genre equals trimmed", cfGenre, crEquals, "hard rock", " Hard Rock ", true},
        {"genre differs", cfGenre, crNotEquals, "hard rock", "Hard Rock", false},
        {"file name without folder and extension", cfPath, crEquals, "the band - song", "", true},
        {"bpm range", cfBpm, crRange, "100-130", "128", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Rules->Clear();
        TAutoJingle* r = AddRule("r");
        r->Condition = true;
        r->CondField = c.Field;
        r->CondRule = c.Rule;
        r->CondText = c.Text;
        // A copy, so that the tag changed for one case does not reach the next.
        TPlaylistEntry t = T;
        if (c.Field == cfYear)
            t.Year = c.TrackValue;
        else if (c.Field == cfGenre)
            t.Genre = c.TrackValue;
        else if (c.Field == cfBpm)
            t.BPM = c.TrackValue;
        EXPECT_EQ(MatchesAutoIntroRule(t, *r, Info), c.Matches);
    }
}

// The conditions are switched on one after another on the same rule and stay on. Each step
// therefore has to leave the earlier ones passing, or a later EXPECT_TRUE would fail for the wrong
// reason.
TEST_F(AutoIntroTest, FileTypeAndLabelConditions)
{
    TAutoJingle* r = AddRule("r");
    EXPECT_TRUE(MatchesAutoIntroRule(T, *r, Info));
    r->Enabled = false;
    EXPECT_FALSE(MatchesAutoIntroRule(T, *r, Info));
    r->Enabled = true;

    // No jingle after a track of a listed user file type (names compared ignoring case).
    r->SkipAfterFileTypes = true;
    r->SkipFTList = {"Ads"};
    Info.PrevFileType = 2;
    EXPECT_FALSE(MatchesAutoIntroRule(T, *r, Info));
    Info.PrevFileType = 3;
    EXPECT_TRUE(MatchesAutoIntroRule(T, *r, Info));
    Info.PrevFileType = 99; // out of range
    EXPECT_TRUE(MatchesAutoIntroRule(T, *r, Info));
    Info.PrevFileType = 0;

    // No jingle before a track of any user file type.
    r->SkipFileTypes = true;
    Info.LastFileType = 2;
    EXPECT_FALSE(MatchesAutoIntroRule(T, *r, Info));
    Info.LastFileType = 1;
    EXPECT_TRUE(MatchesAutoIntroRule(T, *r, Info));

    // Labels match exactly: all of them, or any one.
    r->TagsFilter = true;
    r->TagsList = "Morning\tUpbeat";
    // "morning" is not "Morning", so the demand for all labels fails, while the shared "Upbeat" is
    // enough when any one will do.
    T.TagsList = "Upbeat\tmorning";
    r->TagsType = 0;
    EXPECT_FALSE(MatchesAutoIntroRule(T, *r, Info));
    r->TagsType = 1;
    EXPECT_TRUE(MatchesAutoIntroRule(T, *r, Info));
    // A list of blanks asks for nothing: the filter passes although it is still on and set to want
    // all labels.
    r->TagsList = "  ";
    r->TagsType = 0;
    EXPECT_TRUE(MatchesAutoIntroRule(T, *r, Info));
}

TEST_F(AutoIntroTest, FirstMatchingRuleDecidesAndPlacesTheJingle)
{
    // The file must be there before the folder is read, and the wait must end before the first
    // choice. Otherwise the answer would be enabled but carry no file name.
    PlaybackTest::MakeExpr(Dir.path(), "j.wav", "0.1", 1);
    PrepareAutoJingleSource(Dir.path());
    ASSERT_TRUE(WaitForAutoJingles(10000));

    TAutoJingle* first = AddRule("first");
    first->Probability = 0; // its roll fails: the second rule is not asked
    TAutoJingle* second = AddRule("second");
    (void)second;
    TAJParams p;
    p.Init();
    GetAutoIntro(p, T, Info, Rules);
    EXPECT_FALSE(p.Enabled);

    // The marks come from SetUp. The fade-in is counted from the cue-in, 500 + 3000 = 3500, and so
    // is a plain value, 500 + 2500 = 3000. The intro mark is taken as it stands, 12000.
    struct
    {
        TAJPosSpecial Special;
        TAJPosType Type;
        int PosValue;
        int64_t Pos;
    } cases[] = {{TAutoJingle::psFadeIn, ptEndAt, 0, 3500},
                 {TAutoJingle::psIntro, ptStartAt, 0, 12000},
                 {TAutoJingle::psNone, ptEndAt, 2500, 3000}};
    // A probability of 100 makes the roll certain, so the positions can be checked without chance.
    first->Probability = 100;
    for (auto c : cases) {
        SCOPED_TRACE(int(c.Special));
        first->PosSpecial = c.Special;
        first->PosType = c.Type;
        first->PosValue = c.PosValue;
        GetAutoIntro(p, T, Info, Rules);
        EXPECT_TRUE(p.Enabled);
        EXPECT_EQ(p.Pos, c.Pos);
        EXPECT_EQ(p.StartAt, c.Type == ptStartAt);
        EXPECT_EQ(p.FN, Dir.path() + "/j.wav");
    }
    // A missing mark on the track: the rule matches, but no jingle.
    first->PosSpecial = TAutoJingle::psIntro;
    T.Intro = -1;
    // p still holds the enabled answer of the last case, so this also shows that the call itself
    // turns Enabled off.
    GetAutoIntro(p, T, Info, Rules);
    EXPECT_FALSE(p.Enabled);
}

TEST_F(AutoIntroTest, SourceNotReadYetGivesAnEnabledAnswerWithoutFile)
{
    // This folder has not been handed to PrepareAutoJingleSource, so the first choice finds
    // nothing read ahead and must answer without waiting.
    QTemporaryDir other;
    PlaybackTest::MakeExpr(other.path(), "k.wav", "0.1", 1);
    TAutoJingle* r = AddRule("r");
    r->Path = other.path();
    TAJParams p;
    p.Init();
    GetAutoIntro(p, T, Info, Rules);
    EXPECT_TRUE(p.Enabled);
    EXPECT_TRUE(p.FN.isEmpty());
    ASSERT_TRUE(WaitForAutoJingles(10000)); // the choice asked for the source to be read
    GetAutoIntro(p, T, Info, Rules);
    EXPECT_EQ(p.FN, other.path() + "/k.wav");
}

TEST_F(AutoIntroTest, DateValidityAndSynchronousSearch)
{
    // Today is taken from AdjustedNow, not from the system clock, so that the dates stay on either
    // side of the day the validity check is meant to use.
    const QDate today = DateTimeToQt(AdjustedNow()).date();
    const QString yesterday = today.addDays(-1).toString("yyyy-MM-dd");
    const QString tomorrow = today.addDays(1).toString("yyyy-MM-dd");
    TPlaylistEntry t;
    t.Reset();
    EXPECT_TRUE(IsTrackValidToday(t));
    t.DisableSong = true;
    EXPECT_FALSE(IsTrackValidToday(t));
    t.DisableSong = false;
    t.StartDate = yesterday;
    t.EndDate = tomorrow;
    EXPECT_TRUE(IsTrackValidToday(t));
    t.StartDate = tomorrow;
    t.EndDate = tomorrow;
    EXPECT_FALSE(IsTrackValidToday(t));

    // Nothing is prepared or waited for here: the search reads the folder during the call. A file
    // made between two calls is therefore found by the second.
    EXPECT_TRUE(GetAutoJingleTrack(Dir.path()).Filename.isEmpty()); // an empty folder
    const QString fn = PlaybackTest::MakeExpr(Dir.path(), "one.wav", "0.1", 1);
    EXPECT_EQ(GetAutoJingleTrack(Dir.path()).Filename, fn);
    // A path that names a file instead of a folder gives that file.
    EXPECT_EQ(GetAutoJingleTrack(fn).Filename, fn);
}

TEST(AutoIntro, NumberRanges)
{
    EXPECT_TRUE(IsNumberInRange("5", "-10")); // low 0 when the first part is empty
    // Text that is no number is refused outright. Read as 0 it would lie inside this range.
    EXPECT_FALSE(IsNumberInRange("x", "0-10"));
    // Both bounds belong to the range, and blanks around the number are ignored.
    EXPECT_TRUE(IsNumberInRange(" 10 ", "10-10"));
}
