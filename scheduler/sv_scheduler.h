#pragma once

// The scheduler's event list and its event files (.sdl): loading, saving, the
// advertisement import, the name=value form of the remote interface, event ids,
// icons, the panes' refresh, the DTMF detector's demand, and the lists of the
// getrandomplaylist and getfile commands. Main thread only.

#include "foundation/basetype_schedule.h"

#include <QFlags>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

class TCustomIniFile;
class TSchedulerPane;

// Changes of the process-wide event list, as its notification handler sees them.
enum TScheduleListNotification : int { slnAdded, slnExtracted, slnRemoved };

// The ordered list of events, which owns them; an event's position is its index
// everywhere (tick, interpreter, remote interface).
class TScheduleList
{
public:
    int32_t Count() const { return int32_t(FItems.size()); }
    // Raises EListError outside the list.
    TSchedule* Items(int32_t AIndex) const
    {
        if (size_t(uint32_t(AIndex)) >= FItems.size())
            CheckIndex(AIndex);
        return FItems[size_t(AIndex)].get();
    }
    TSchedule* operator[](int32_t AIndex) const { return Items(AIndex); }
    int32_t IndexOf(const TSchedule* AEvent) const;
    int32_t Add(std::unique_ptr<TSchedule> AEvent);
    void Insert(int32_t AIndex, std::unique_ptr<TSchedule> AEvent);
    void Delete(int32_t AIndex); // frees the event
    std::unique_ptr<TSchedule> Extract(int32_t AIndex);
    void Clear();
    // Puts the event back into its place, which runs the id rule on it again.
    void PutBack(int32_t AIndex);
    // PutBack of every event in list order, in one pass.
    void PutBackAll();

    std::function<void(TSchedule*, TScheduleListNotification)> OnNotify;

private:
    void Notify(TSchedule* AEvent, TScheduleListNotification AAction);
    void CheckIndex(int32_t AIndex) const;
    std::vector<std::unique_ptr<TSchedule>> FItems;
    std::vector<std::pair<const TSchedule*, QString>> FCheckedIds; // list of the last PutBackAll
};

// The process-wide event list, bound to the id rule on first use.
TScheduleList& SchedulerEvents();

// Carries the scheduler's handlers, as the list and the timer call them.
class TSchedulerHelperClass
{
public:
    static void OnScheduleListNotify(TSchedule* AItem, TScheduleListNotification AAction);
    static bool CheckUniqueId(const QString& AId);
    static void OnSchedulerTimer();
};

// The list's tear-down: frees every event and forgets the current file.
void DoneSchedulerModule();

QString CurrentScheduleFile();
void SetCurrentScheduleFile(const QString& AFileName);
QString LastScheduledEventName();
void SetLastScheduledEventName(const QString& AName);
bool DTMFCheckerWanted();

// "<data folder>Presets/Schedule/<profile file name without its extension>.sdl".
QString GetProfileEventFileName();
QString GetDefaultEventFileName(); // "<data folder>Presets/DefaultEvent.sdl"

enum TScheduleSaveOption : int { soSelectedOnly = 0x1, soDoNotChangeCurrentFile = 0x2 };
Q_DECLARE_FLAGS(TScheduleSaveOptions, TScheduleSaveOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TScheduleSaveOptions)

void LoadEvents(const QString& AFileName, bool AAppend);
// True when the file was written; a failure is shown and answers false.
bool SaveEvents(const QString& AFileName, TScheduleSaveOptions AOptions = {});
// The same file, formatted here and written on the playlist saver's thread in order with
// the file's other writes; a failure is noted (NoteSaveFailed), never shown in a box.
void SaveEventsInBackground(const QString& AFileName, TScheduleSaveOptions AOptions = {});
void ReadEvent(const TCustomIniFile& AIni, TSchedule& AEvent, const QString& ASection);
void WriteEvent(TCustomIniFile& AIni, const QString& ASection, const TSchedule& AEvent);
void ClearEvents(bool ARefresh);
void DeleteEvent(int32_t AIndex, bool AClearViews);
void ImportOsmerandEvents(const QString& AFileName);

// Raised by ScheduleFromStrings.
class EScheduleDeserializeError : public std::runtime_error
{
public:
    explicit EScheduleDeserializeError(const QString& AMessage) : std::runtime_error(AMessage.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};
QStringList ScheduleToStrings(const TSchedule& AEvent);
void ScheduleFromStrings(TSchedule& AEvent, const QStringList& AList);

void UpdateDTMFChecker();

// The file name part of a path: after the last "/", "\\" or ":".
QString ExtractFileNamePart(const QString& APath);
// Lines of an action text: CR LF, LF or CR end a line; a final break adds no line.
QStringList SplitActionLines(const QString& AText);
// Days and Weeks from a text: at most N characters in the ANSI code page over the
// old values, and a zero character after a shorter text (a zero counts as "on").
void CopyDayFlags(char* AFlags, int AN, const QString& AText);
// The flags as stored: up to the first zero character.
QString DayFlagsText(const char* AFlags, int AN);
