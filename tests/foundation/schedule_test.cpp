/*
 * Checks TSchedule: the values a new event starts with, its random Id, what CloneTo copies and
 * what the target keeps, and how the fixed-length day and week texts take new values. Describe
 * turns an event into a list of "name=value" texts, and the larger tests compare those lists
 * instead of the objects. Scramble moves an event away from the defaults, so a field that CloneTo
 * misses shows up as a difference. A field added to TSchedule needs a line in Describe, in
 * Scramble and in the expected defaults, or these comparisons do not cover it.
 */
#include "foundation/basetype_schedule.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Every field of an event as "name=value", in declaration order.
QStringList Describe(const TSchedule& s)
{
    const auto b = [](bool v) { return QString(v ? "1" : "0"); };
    // For a double, QString::number keeps six significant digits, so 46100.75 reads "46100.8".
    // Values that differ only beyond that describe alike; test values have to differ earlier.
    const auto n = [](auto v) { return QString::number(v); };
    // A missing list reads "null" and an empty one "[]", so the two cases stay apart in a
    // comparison.
    const auto list = [](const std::unique_ptr<QStringList>& l) {
        return l ? "[" + l->join("|") + "]" : QString("null");
    };
    // File names come first, each closed by ";", then TS and the inserted flag: a scrambled event
    // tagged "src" gives "src/sweeper.mp3;46000.4;1", a new one "0;0". Of each playlist entry only
    // Filename is compared.
    QString fillers;
    for (const TPlaylistEntry& e : s.FillerData.D)
        fillers += e.Filename + ";";
    fillers += QString::number(s.FillerData.TS) + ";" + (s.FillerData.FillerInserted ? "1" : "0");
    // The order matters. NewEventDefaults compares by position and drops the last entry as the
    // random one, so Id has to stay at the end and a new field goes in before it, at the same
    // place in the expected list.
    return {
        "EnabledEvent=" + b(s.EnabledEvent),
        "Time=" + n(s.Time),
        "UseDate=" + b(s.UseDate),
        "EveryYear=" + b(s.EveryYear),
        "Imm=" + b(s.Imm),
        "Above=" + b(s.Above),
        "FileName=" + s.FileName,
        "MuteLev=" + n(s.MuteLev),
        "DelPrev=" + b(s.DelPrev),
        "DoNotRunIfStopped=" + b(s.DoNotRunIfStopped),
        "StartFlag=" + b(s.StartFlag),
        "StartTime=" + n(s.StartTime),
        "StartedByDtmf=" + b(s.StartedByDtmf),
        "bRepeat=" + b(s.bRepeat),
        "nRepeatPer=" + n(s.nRepeatPer),
        "DoNotMarkAsScheduled=" + b(s.DoNotMarkAsScheduled),
        "nRepeat=" + n(s.nRepeat),
        "RepeatLimit=" + b(s.RepeatLimit),
        "TimeToStart=" + s.TimeToStart,
        "NextRunStr=" + s.NextRunStr,
        "Flashing=" + b(s.Flashing),
        "Shuffle=" + b(s.Shuffle),
        "PausePlaylist=" + b(s.PausePlaylist),
        "Days=" + s.Days.Text(),
        "Weeks=" + s.Weeks.Text(),
        "UseWeeks=" + b(s.UseWeeks),
        "Enqueue=" + b(s.Enqueue),
        "DelTaskAction=" + n(s.DelTaskAction),
        "DelTaskTime=" + n(s.DelTaskTime),
        "DelTaskUseDate=" + b(s.DelTaskUseDate),
        "DelTaskEveryYear=" + b(s.DelTaskEveryYear),
        "TaskName=" + s.TaskName,
        "ClearMainPlaylist=" + b(s.ClearMainPlaylist),
        "AddToPlaylistEnd=" + b(s.AddToPlaylistEnd),
        "UseDaysOfWeek=" + b(s.UseDaysOfWeek),
        "Hours=" + s.Hours,
        "Minutes=" + s.Minutes,
        "Seconds=" + s.Seconds,
        "TimeType=" + n(s.TimeType),
        "TaskNameAsTitle=" + b(s.TaskNameAsTitle),
        "IntTimeToStart=" + n(s.IntTimeToStart),
        "ItemImageIndex=" + n(s.ItemImageIndex),
        "WasStartedLast=" + b(s.WasStartedLast),
        "FontColor=" + n(s.FontColor),
        "BackColor=" + n(s.BackColor),
        "GroupName=" + s.GroupName,
        "DTMFOn=" + b(s.DTMFOn),
        "DTMFString=" + s.DTMFString,
        "DTMFOnly=" + b(s.DTMFOnly),
        "DTMFExitOn=" + b(s.DTMFExitOn),
        "DTMFExitString=" + s.DTMFExitString,
        "MaxTimeWaitOn=" + b(s.MaxTimeWaitOn),
        "MaxTimeWaitSec=" + n(s.MaxTimeWaitSec),
        "MaxTimeWaitAction=" + n(s.MaxTimeWaitAction),
        "RndPlaylist=" + list(s.RndPlaylist),
        "LastRndPlaylist=" + s.LastRndPlaylist,
        "Cooldown=" + n(s.Cooldown),
        "SkipNextRun=" + b(s.SkipNextRun),
        "UseFillers=" + b(s.UseFillers),
        "FillersSource=" + s.FillersSource,
        "FillersRecurse=" + b(s.FillersRecurse),
        "FillerMaxAmount=" + n(s.FillerMaxAmount),
        "FillerData=" + fillers,
        "FillerAllowMax=" + b(s.FillerAllowMax),
        "Id=" + s.Id,
    };
}

// Sets every field away from its default.
void Scramble(TSchedule& s, const QString& tag)
{
    s.EnabledEvent = false;
    s.Time = 46000.5;
    s.UseDate = s.EveryYear = s.Imm = s.Above = true;
    // The line break inside the text checks that a file name of several lines is copied whole.
    s.FileName = tag + "/a.m3u\r\nstop";
    s.MuteLev = 77;
    s.DelPrev = s.DoNotRunIfStopped = s.StartFlag = true;
    s.StartTime = 46000.25;
    s.StartedByDtmf = true;
    s.bRepeat = true;
    s.nRepeatPer = 15;
    s.DoNotMarkAsScheduled = true;
    s.nRepeat = 4;
    s.RepeatLimit = true;
    s.TimeToStart = tag + "tts";
    s.NextRunStr = tag + "next";
    s.Flashing = s.Shuffle = s.PausePlaylist = true;
    s.Days.SetText("0101010");
    s.Weeks.SetText("10001");
    s.UseWeeks = true;
    s.Enqueue = false;
    s.DelTaskAction = 2;
    s.DelTaskTime = 46100.75;
    s.DelTaskUseDate = s.DelTaskEveryYear = true;
    s.TaskName = tag + "task";
    s.ClearMainPlaylist = s.AddToPlaylistEnd = true;
    s.UseDaysOfWeek = false;
    s.Hours = QString(24, QChar(u'1'));
    s.Minutes = "0,15,30";
    s.Seconds = "20";
    s.TimeType = 1;
    s.TaskNameAsTitle = true;
    s.IntTimeToStart = 0.125;
    s.ItemImageIndex = -1;
    s.WasStartedLast = true;
    s.FontColor = 0x000000FF;
    s.BackColor = 0x00FF0000;
    s.GroupName = tag + "group";
    s.DTMFOn = true;
    s.DTMFString = "12#";
    s.DTMFOnly = s.DTMFExitOn = true;
    s.DTMFExitString = "*9";
    s.MaxTimeWaitOn = true;
    s.MaxTimeWaitSec = 300;
    s.MaxTimeWaitAction = 1;
    // The list is owned through a unique_ptr, so the clone test can compare both its content and
    // its address with the target's.
    s.RndPlaylist = std::make_unique<QStringList>(QStringList{tag + "b.m3u", tag + "listing"});
    s.LastRndPlaylist = tag + "a.m3u";
    s.Cooldown = 0.01;
    s.SkipNextRun = true;
    s.UseFillers = true;
    s.FillersSource = tag + "/sweepers";
    s.FillersRecurse = false;
    s.FillerMaxAmount = 45;
    TPlaylistEntry sweeper;
    sweeper.Filename = tag + "/sweeper.mp3";
    s.FillerData = {{sweeper}, 46000.4, true};
    s.FillerAllowMax = true;
    // Padded with Q and cut to 20 characters: "src" gives "src" and 17 times Q. The lower-case tag
    // keeps it from equalling a generated Id, which has capitals only.
    s.Id = (tag + QString(20, QChar(u'Q'))).left(20);
}

// Exactly 20 characters, each from A to Z; an empty or shorter text fails on the size before a
// letter is looked at.
bool IsScheduleId(const QString& id)
{
    if (id.size() != 20)
        return false;
    for (QChar c : id)
        if (c < u'A' || c > u'Z')
            return false;
    return true;
}

} // namespace

TEST(Schedule, NewEventDefaults)
{
    const TSchedule s;
    QStringList d = Describe(s);
    // The count is tied to the list in Describe: 64 fields with a fixed default and the Id. It
    // fails when a line is added there without the table below being extended.
    ASSERT_EQ(d.size(), 65);
    ASSERT_TRUE(IsScheduleId(s.Id)) << s.Id.toStdString();
    d.removeLast(); // the Id is random
    const QStringList expected = {
        "EnabledEvent=1",
        "Time=0",
        "UseDate=0",
        "EveryYear=0",
        "Imm=0",
        "Above=0",
        "FileName=",
        "MuteLev=50",
        "DelPrev=0",
        "DoNotRunIfStopped=0",
        "StartFlag=0",
        "StartTime=0",
        "StartedByDtmf=0",
        "bRepeat=0",
        "nRepeatPer=10",
        "DoNotMarkAsScheduled=0",
        "nRepeat=1",
        "RepeatLimit=0",
        "TimeToStart=",
        "NextRunStr=",
        "Flashing=0",
        "Shuffle=0",
        "PausePlaylist=0",
        "Days=1111111",
        "Weeks=00000",
        "UseWeeks=0",
        "Enqueue=1",
        "DelTaskAction=0",
        "DelTaskTime=0",
        "DelTaskUseDate=0",
        "DelTaskEveryYear=0",
        "TaskName=",
        "ClearMainPlaylist=0",
        "AddToPlaylistEnd=0",
        "UseDaysOfWeek=1",
        "Hours=",
        "Minutes=",
        "Seconds=",
        "TimeType=0",
        "TaskNameAsTitle=0",
        "IntTimeToStart=0",
        "ItemImageIndex=0",
        "WasStartedLast=0",
        "FontColor=" + QString::number(0xFF000008u),
        "BackColor=" + QString::number(0xFF000005u),
        "GroupName=",
        "DTMFOn=0",
        "DTMFString=",
        "DTMFOnly=0",
        "DTMFExitOn=0",
        "DTMFExitString=",
        "MaxTimeWaitOn=0",
        "MaxTimeWaitSec=0",
        "MaxTimeWaitAction=0",
        "RndPlaylist=null",
        "LastRndPlaylist=",
        "Cooldown=0",
        "SkipNextRun=0",
        "UseFillers=0",
        "FillersSource=",
        "FillersRecurse=1",
        "FillerMaxAmount=120",
        "FillerData=0;0",
        "FillerAllowMax=0",
    };
    // Stops the test on unequal sizes, because the loop below indexes both lists with the same i.
    // Comparing entry by entry makes a failure name the field concerned.
    ASSERT_EQ(d.size(), expected.size());
    for (int i = 0; i < d.size(); ++i)
        EXPECT_EQ(d[i].toStdString(), expected[i].toStdString());
}

TEST(Schedule, IdsAreTwentyCapitalsDrawnFromAllLetters)
{
    std::set<QString> ids;
    std::set<QChar> letters;
    // 300 events give 6000 letters, so the chance that one of the 26 never turns up is negligible,
    // and a missing letter means that the draw leaves it out. Two equal Ids among 300 are just as
    // unlikely.
    for (int i = 0; i < 300; ++i) {
        const TSchedule s;
        ASSERT_TRUE(IsScheduleId(s.Id)) << s.Id.toStdString();
        ids.insert(s.Id);
        letters.insert(s.Id.begin(), s.Id.end());
    }
    EXPECT_EQ(ids.size(), 300u);
    EXPECT_EQ(letters.size(), 26u); // "Z" included
}

TEST(Schedule, CloneToCopiesAllButTheFiveOwnFields)
{
    TSchedule source;
    Scramble(source, "src");
    TSchedule dest;
    // The target gets values of its own that differ from the scrambled source in each field it
    // should keep: Cooldown 0.5 against 0.01, FillerData "12;0" against
    // "src/sweeper.mp3;46000.4;1". With equal values a wrongly copied field would pass unnoticed.
    dest.StartedByDtmf = false;
    dest.Cooldown = 0.5;
    dest.FillerData.FillerInserted = false;
    dest.FillerData.TS = 12;
    dest.RndPlaylist = std::make_unique<QStringList>(QStringList{"own.m3u", "own listing"});
    const QString destId = dest.Id;
    // Taken before the clone, since the kept fields are compared with the target's earlier state.
    const QStringList destBefore = Describe(dest);

    source.CloneTo(dest);

    const QStringList src = Describe(source);
    const QStringList got = Describe(dest);
    const std::set<QString> kept = {"StartedByDtmf", "Cooldown", "FillerData", "Id", "RndPlaylist"};
    for (int i = 0; i < got.size(); ++i) {
        // The part before the first "=" is the field name. It decides whether the entry has to
        // match the target's old text or the source's; for "Cooldown=0.5" the name is Cooldown, so
        // the old value counts.
        const QString name = got[i].section('=', 0, 0);
        EXPECT_EQ(got[i].toStdString(), (kept.count(name) ? destBefore[i] : src[i]).toStdString());
    }
    EXPECT_EQ(dest.Id, destId);
    // Equal addresses would mean two unique_ptr owners of one list, and a double delete at the end
    // of the test.
    EXPECT_NE(dest.RndPlaylist.get(), source.RndPlaylist.get());
}

TEST(Schedule, CloneOutlivesItsSource)
{
    TSchedule fresh; // no RndPlaylist of its own
    {
        // The source lives on the heap and is destroyed at the end of this block, so the checks
        // that follow read the clone after its source is gone.
        auto source = std::make_unique<TSchedule>();
        Scramble(*source, "gone");
        source->CloneTo(fresh);
    }
    // RndPlaylist is one of the fields the target keeps. This one had none, so it stays null
    // although the source had a list.
    EXPECT_EQ(fresh.RndPlaylist, nullptr);
    EXPECT_EQ(fresh.FileName, "gone/a.m3u\r\nstop");
    EXPECT_EQ(fresh.Days.Text(), "0101010");
    fresh.FileName.append("x"); // the text is the clone's own
    fresh.RndPlaylist = std::make_unique<QStringList>(QStringList{"later.m3u"});
    EXPECT_EQ(fresh.RndPlaylist->first(), "later.m3u");

    // Cloning onto itself changes nothing.
    const QStringList before = Describe(fresh);
    // Source and target are the same object here, so a copy that cleared the target first would
    // lose the values.
    fresh.CloneTo(fresh);
    EXPECT_EQ(Describe(fresh), before);
}

TEST(Schedule, CharArraysTakeAtMostTheirLength)
{
    TSchedule s;
    // Days holds seven characters: of these ten the first seven are taken and the "111" is
    // dropped.
    s.Days.SetText("0000000111");
    EXPECT_EQ(s.Days.Text(), "0000000");
    // Weeks holds five characters and starts as "00000", so "11" replaces the first two and gives
    // "11000".
    s.Weeks.SetText("11"); // shorter: the rest keeps its value
    EXPECT_EQ(s.Weeks.Text(), "11000");
}
