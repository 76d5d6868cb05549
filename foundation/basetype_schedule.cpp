#include "foundation/basetype_schedule.h"

#include "foundation/random.h"

namespace {
constexpr int IdLength = 20;

QString NewScheduleId()
{
    QString s(IdLength, QChar(u'A'));
    for (QChar& c : s)
        c = QChar(u'A' + Random(26));
    return s;
}
} // namespace

TSchedule::TSchedule() : Id(NewScheduleId()) {}

TSchedule::~TSchedule() = default;

void TSchedule::CloneTo(TSchedule& Dest) const
{
    if (&Dest == this)
        return;
    Dest.EnabledEvent = EnabledEvent;
    Dest.Time = Time;
    Dest.UseDate = UseDate;
    Dest.EveryYear = EveryYear;
    Dest.Imm = Imm;
    Dest.Above = Above;
    Dest.FileName = FileName;
    Dest.MuteLev = MuteLev;
    Dest.DelPrev = DelPrev;
    Dest.DoNotRunIfStopped = DoNotRunIfStopped;
    Dest.StartFlag = StartFlag;
    Dest.StartTime = StartTime;
    Dest.bRepeat = bRepeat;
    Dest.nRepeatPer = nRepeatPer;
    Dest.DoNotMarkAsScheduled = DoNotMarkAsScheduled;
    Dest.nRepeat = nRepeat;
    Dest.RepeatLimit = RepeatLimit;
    Dest.TimeToStart = TimeToStart;
    Dest.NextRunStr = NextRunStr;
    Dest.Flashing = Flashing;
    Dest.Shuffle = Shuffle;
    Dest.PausePlaylist = PausePlaylist;
    Dest.Days = Days;
    Dest.Weeks = Weeks;
    Dest.UseWeeks = UseWeeks;
    Dest.Enqueue = Enqueue;
    Dest.DelTaskAction = DelTaskAction;
    Dest.DelTaskTime = DelTaskTime;
    Dest.DelTaskUseDate = DelTaskUseDate;
    Dest.DelTaskEveryYear = DelTaskEveryYear;
    Dest.TaskName = TaskName;
    Dest.ClearMainPlaylist = ClearMainPlaylist;
    Dest.AddToPlaylistEnd = AddToPlaylistEnd;
    Dest.UseDaysOfWeek = UseDaysOfWeek;
    Dest.Hours = Hours;
    Dest.Minutes = Minutes;
    Dest.Seconds = Seconds;
    Dest.TimeType = TimeType;
    Dest.TaskNameAsTitle = TaskNameAsTitle;
    Dest.IntTimeToStart = IntTimeToStart;
    Dest.ItemImageIndex = ItemImageIndex;
    Dest.WasStartedLast = WasStartedLast;
    Dest.FontColor = FontColor;
    Dest.BackColor = BackColor;
    Dest.GroupName = GroupName;
    Dest.DTMFOn = DTMFOn;
    Dest.DTMFString = DTMFString;
    Dest.DTMFOnly = DTMFOnly;
    Dest.DTMFExitOn = DTMFExitOn;
    Dest.DTMFExitString = DTMFExitString;
    Dest.MaxTimeWaitOn = MaxTimeWaitOn;
    Dest.MaxTimeWaitSec = MaxTimeWaitSec;
    Dest.MaxTimeWaitAction = MaxTimeWaitAction;
    Dest.LastRndPlaylist = LastRndPlaylist;
    Dest.SkipNextRun = SkipNextRun;
    Dest.UseFillers = UseFillers;
    Dest.FillersSource = FillersSource;
    Dest.FillersRecurse = FillersRecurse;
    Dest.FillerMaxAmount = FillerMaxAmount;
    Dest.FillerAllowMax = FillerAllowMax;
}
