#pragma once

// One timed event of the scheduler. Fields are public and read and written
// directly by their users; fields marked run-time are never stored in event files.

#include "foundation/basetype.h"

#include <QStringList>
#include <memory>

// A fixed run of one-byte characters ("1"/"0" flags of days and weeks).
template <std::size_t N> struct TAnsiChars : std::array<char, N>
{
    static TAnsiChars FromText(const char* AText)
    {
        TAnsiChars r{};
        for (std::size_t i = 0; i < N && AText[i]; ++i)
            r[i] = AText[i];
        return r;
    }
    QString Text() const { return QString::fromLatin1(this->data(), static_cast<qsizetype>(N)); }
    // Takes at most N characters; positions beyond a shorter text keep their value.
    void SetText(const QString& AText)
    {
        const QByteArray b = AText.toLatin1();
        for (std::size_t i = 0; i < N && i < static_cast<std::size_t>(b.size()); ++i)
            (*this)[i] = b[static_cast<qsizetype>(i)];
    }
};

// Run-time, the scheduler tick's own: the fields its next-run rule reads, as it last
// read them, and when the rule must run again. CloneTo leaves it alone and no file
// stores it; an edited field shows as a difference from Inputs.
struct TScheduleDueMemo
{
    struct TInputs
    {
        bool EnabledEvent = false, UseDate = false, EveryYear = false, UseDaysOfWeek = false, UseWeeks = false;
        bool bRepeat = false, RepeatLimit = false, DTMFOn = false, UseFillers = false;
        int32_t TimeType = 0, nRepeatPer = 0, nRepeat = 0, FillerMaxAmount = 0;
        TDateTime Time = 0;
        TAnsiChars<7> Days{};
        TAnsiChars<5> Weeks{};
        QString Hours, Minutes, Seconds;
    };
    TInputs Inputs;
    uint32_t Epoch = 0;    // the tick's epoch it belongs to; 0 never
    TDateTime CheckAt = 0; // scheduler clock time from which the rule runs again
    TDateTime StartAt = 0; // the next start on the rule's clock; 0 none known
    double Offset = 0;     // the clock less the rule's clock
};

class TSchedule
{
public:
    TSchedule();
    ~TSchedule();
    // Events live in the scheduler's list by identity; copies go through CloneTo.
    TSchedule(const TSchedule&) = delete;
    TSchedule& operator=(const TSchedule&) = delete;

    // Copies every field into Dest except StartedByDtmf, Cooldown, FillerData, Id and
    // RndPlaylist, which keep Dest's values: a clone is a new event, not the same run.
    void CloneTo(TSchedule& Dest) const;

    bool EnabledEvent = true;
    TDateTime Time = 0; // its date counts only with UseDate
    bool UseDate = false;
    bool EveryYear = false;
    bool Imm = false;
    bool Above = false; // own player above the playlist
    QString FileName;   // playlist, track or commands, one a line (CR LF)
    int32_t MuteLev = 50;
    bool DelPrev = false;
    bool DoNotRunIfStopped = false;
    bool StartFlag = false;     // run-time
    TDateTime StartTime = 0;    // run-time
    bool StartedByDtmf = false; // run-time
    bool bRepeat = false;
    int32_t nRepeatPer = 10; // minutes
    bool DoNotMarkAsScheduled = false;
    int32_t nRepeat = 1;
    bool RepeatLimit = false;
    QString TimeToStart;   // run-time
    QString NextRunStr;    // run-time
    bool Flashing = false; // run-time
    bool Shuffle = false;
    bool PausePlaylist = false;
    TAnsiChars<7> Days = TAnsiChars<7>::FromText("1111111"); // Sunday .. Saturday
    TAnsiChars<5> Weeks = TAnsiChars<5>::FromText("00000");  // 1st .. 4th, last
    bool UseWeeks = false;
    bool Enqueue = true;
    int32_t DelTaskAction = 0; // 0 nothing, 1 delete, 2 disable
    TDateTime DelTaskTime = 0;
    bool DelTaskUseDate = false;
    bool DelTaskEveryYear = false;
    QString TaskName;
    bool ClearMainPlaylist = false;
    bool AddToPlaylistEnd = false;
    bool UseDaysOfWeek = true;
    QString Hours;   // 24 x "1"/"0"
    QString Minutes; // comma-separated
    QString Seconds;
    int32_t TimeType = 0; // 0 one start time, 1 hour mode
    bool TaskNameAsTitle = false;
    double IntTimeToStart = 0;   // run-time; 2147483647 = not computed
    int32_t ItemImageIndex = 0;  // run-time; -1 none
    bool WasStartedLast = false; // run-time
    TColor FontColor = clWindowText;
    TColor BackColor = clWindow;
    QString GroupName;
    bool DTMFOn = false;
    QString DTMFString;
    bool DTMFOnly = false;
    bool DTMFExitOn = false;
    QString DTMFExitString;
    bool MaxTimeWaitOn = false;
    int32_t MaxTimeWaitSec = 0;
    int32_t MaxTimeWaitAction = 0;            // 0 delete, 1 play
    std::unique_ptr<QStringList> RndPlaylist; // run-time, owned; null until used
    QString LastRndPlaylist;                  // run-time
    double Cooldown = 0;                      // run-time
    bool SkipNextRun = false;                 // run-time
    bool UseFillers = false;
    QString FillersSource;
    bool FillersRecurse = true;
    int32_t FillerMaxAmount = 120; // seconds
    TFillerData FillerData;        // run-time
    bool FillerAllowMax = false;
    QString Id;
    TScheduleDueMemo DueMemo; // run-time
};
