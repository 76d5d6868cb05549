#pragma once

// Event start: an event's action lines run as commands through the command
// interpreter, or its tracks go into the main playlist (and the queue) or into an
// overlay player. Main thread only.

#include <QString>

#include <cstdint>

class TSchedule;

// 1 when tracks went into the main playlist or a load command ran; 0 otherwise.
// Every start clears the other events' WasStartedLast and renews ids that slipped in twice.
int32_t StartScheduledEvent(int32_t AIndex, bool AForced);
// While one lives, the starts are one walk's burst: between two of them only the started
// events' own commands run. The first start settles the whole list as above; a later one
// clears the previous start's mark alone, unless an edit of the list was announced
// meanwhile (ScheduleEventsChanged) or the previous event is gone from its place.
class TEventStartBurst
{
public:
    TEventStartBurst();
    ~TEventStartBurst();
    TEventStartBurst(const TEventStartBurst&) = delete;
    TEventStartBurst& operator=(const TEventStartBurst&) = delete;
};
// Places a file, folder, playlist, URL or special entry for the event; true when it
// went into the main playlist, or goes there later: a large playlist file or a folder is
// read on a worker and placed when its items arrive, against the playlist as it is then,
// and every placement waits for those started before it. A placement whose event is
// gone by then places nothing (logged). A name beginning "*api_temp*" is accepted for an
// event outside the list (the playlist generator's temporary event).
bool LoadEventTracks(TSchedule* AEvent, const QString& AFileName, int32_t AIdx);
// Placements started and not placed yet.
int32_t PendingEventPlacements();
// Drops the placements not placed yet, each logged with AReason: nothing of them arrives
// afterwards (a scheduler stop, shutdown).
void CancelEventPlacements(const QString& AReason);
// makelibrary, createbackup, download and weather run even in Manual mode.
bool IsBackgroundCommandEvent(const TSchedule& AEvent);
// The placement counter: 1000, 1001, ... from program start.
int32_t NextPlacementId();
// "<data folder>Temp/tmpevent.m3u8": the lines of the last multi-line event.
QString GetMultiActionFileName();
