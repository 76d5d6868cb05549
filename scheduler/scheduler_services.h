#pragma once

// What the foundation, audio, playout and library code uses of the scheduler.
// The scheduler installs its implementation at start-up; until then, and in tests
// that install none, SchedulerServices() is null and callers must check.

#include "foundation/basetype.h"
#include "foundation/basetype_schedule.h"

#include <memory>

class TCustomIniFile;

// Changes of the process-wide event list, as its notification handler sees them.
enum TScheduleListNotification : int { slnAdded, slnExtracted, slnRemoved };

class TSchedulerServices
{
public:
    virtual ~TSchedulerServices() = default;

    // Number of events in the process-wide event list (ScheduleList).
    virtual int32_t ScheduleCount() = 0;
    // Event AIdx of the list; an index outside the list raises std::out_of_range.
    virtual TSchedule* ScheduleItem(int32_t AIdx) = 0;
    // List notification: an added event whose Id another event holds gets a fresh unique Id.
    virtual void OnScheduleListNotify(TSchedule* AItem, TScheduleListNotification AAction) = 0;
    // True when no event of the list holds exactly AId (case-sensitive).
    virtual bool CheckUniqueId(const QString& AId) = 0;
    // "getrandomplaylist <folder>" for event AIdx (-1 none): the playlist taken, empty for an empty folder.
    virtual QString GetRandomPlaylist(const QString& ACmd, int32_t AIdx) = 0;
    // Writes AEvent's stored fields as section ASection of an event file.
    virtual void WriteEvent(TCustomIniFile* AIni, const QString& ASection, const TSchedule* AEvent) = 0;
    // Reads a section written by WriteEvent into a new event, with the file's defaults for missing keys.
    virtual std::unique_ptr<TSchedule> ReadEvent(TCustomIniFile* AIni, const QString& ASection) = 0;
    // False when the sweeper's artist played within the repeat-protection time.
    virtual bool SweeperArtistNotRepeated(const TPlaylistEntry& ASweeper) = 0;
    // False when the sweeper's file played within the repeat-protection time.
    virtual bool SweeperTrackNotRepeated(const TPlaylistEntry& ASweeper) = 0;
    // Starts the "WeatherUpdate" fetch that rewrites the weather values file.
    virtual void StartWeatherUpdate(const QString& ACmd) = 0;
    // "autointro enable|disable <names>": switches the profile's auto-intro rules by name.
    virtual void ProcessAutoIntroCommand(const QString& ACmd) = 0;
    // Deletes the files that a deleting "getfile" picked and that have since been placed.
    virtual void DeleteMarkedGetfileFiles() = 0;
    // Marks AFileName as placed when a deleting "getfile" picked it.
    virtual void MarkGetfileFileUsed(const QString& AFileName) = 0;
    // Places AFileName for AEvent (index AIdx) into the main playlist, the queue or an overlay;
    // true when it went into the main playlist.
    virtual bool LoadEventTracks(TSchedule* AEvent, const QString& AFileName, int32_t AIdx) = 0;
    // Runs the command wizard modally; on OK returns true with the command text in ARes.
    // ACommandOnly hides the playlist-generator choice and its template box.
    virtual bool ShowScheduleWizard(bool ACommandOnly, QString& ARes) = 0;
    // Opens the event editor of a new event whose command is ACmd (the scheduler pane's "Add...").
    virtual void AddEventWithCommand(const QString& ACmd) = 0;
    // "series advance <track list>": advances that series; other series commands do nothing.
    virtual void ProcessSeriesCommand(const QString& ACmd) = 0;
};

// The installed scheduler, or null.
TSchedulerServices* SchedulerServices();
void SetSchedulerServices(TSchedulerServices* AServices);
// Installs the scheduler's own implementation (once; later calls keep it).
void InstallSchedulerServices();
