#pragma once

// Sweepers (fillers): short station pieces from an event's folder, preloaded on a
// worker thread when the event comes close and inserted after the current track so
// that the music runs up to the event's time. Each choice is logged to
// "Log/sweeperlog.txt".
//
// Threading: everything here runs on the main thread inside the scheduler tick,
// except the preload threads. A preload thread keeps only copies (folder, event Id)
// and hands its result to the main thread by a queued call that looks the event up
// by its Id; a stop makes every later hand-over do nothing. The preload register has
// a lock of its own.

#include "foundation/basetype.h"

#include <cstdint>

class QWidget;
class TSchedule;
struct TTrackScanData;

// Installs PrepareFillers as the scheduler's sweeper step.
void InstallSweepers();

// The sweeper step for an event that has not started, on every tick.
void PrepareFillers(TSchedule* AEvent, int32_t AIdx);
void StartSweeperPreload(TSchedule* AEvent);
// Chooses and inserts one sweeper for a gap of AFillMs; true when one was added.
bool InsertSweeper(TSchedule* AEvent, int64_t AFillMs);
// Asks every preload to stop and waits up to 2 s; hand-overs still on their way are dropped.
void StopSweeperPreloads();
int SweeperPreloadsRunning();

// The usable length of a sweeper file: its extra information's validity dates and
// DisableSong (Duration -1: left out), cues, and the silence scan when cues are unknown.
void MeasureSweeperLength(const QString& AFile, TPlaylistEntry& AEntry);
// The arithmetic of it: ADuration less the cut start and end, from the cues of AInfo or
// (AScan, when given and no cues are known) the scan.
int64_t SweeperUsableLength(const TPlaylistEntry& AInfo, int64_t ADuration, const TTrackScanData* AScan);

// Modal repeat-protection dialog; true after OK.
bool ShowSweeperRepeatProtection(QWidget* AParent = nullptr);
