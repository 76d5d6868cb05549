#pragma once

// Calls of the start-up stages and the close sequence into subsystems that are built
// beside the main window core and bound to it later: the title thread, the stream
// archive, the listener statistics and their database, the scheduler pane and the
// secondary windows. Each entry is empty until its owner binds it; an empty entry does
// nothing, and the step's start-up log line is written either way. Main thread only.

#include <QString>

#include <functional>

class QWidget;

struct TCoreHooks
{
    // Windows the entry creates after the player module (notes, video, microphone DSP,
    // additional work zone) and the statistics module; each owns what it makes.
    std::function<void(QWidget* AMainWindow)> CreateNotesWindow;
    std::function<void(QWidget* AMainWindow)> CreateVideoWindow;
    std::function<void(QWidget* AMainWindow)> CreateMicDSPWindow;
    std::function<void(QWidget* AMainWindow)> CreateZoneWindow;
    std::function<void()> CreateStatsModule;

    // Stream archive.
    std::function<void(QWidget* AMainWindow)> InitStreamArchive;
    std::function<void(bool AOn)> StreamArchiveSwitch;
    // Listener statistics reader and database.
    std::function<void()> StartStatsReader;
    std::function<void()> StopStatsReader;
    std::function<void()> StatsDatabaseStart;
    std::function<void()> StatsDatabaseStop;
    // Title thread.
    std::function<void()> StopTitleThread;
    // Scheduler pane in the page it is given, and the zone loaders of its views.
    std::function<QWidget*(QWidget* APage)> CreateSchedulerPane;
    std::function<void()> LoadZoneSchedulerViews;
    std::function<void()> LoadZoneStatsPeriods;
    // A scheduler text arrived (PendingEventFileName): the main scheduler pane opens the
    // event editor on a new event.
    std::function<void()> SchedulerTextPending;
    // Secondary windows closed by the close sequence.
    std::function<void()> CloseZoneWindow;
    std::function<void()> CloseNotesWindow;
    // The additional zone window adapts its border to the logged-in user.
    std::function<void()> ZoneWindowUserRights;
};

TCoreHooks& CoreHooks();

// Calls the hook when it is bound.
template <class F, class... A> void CallHook(const F& AHook, A&&... AArgs)
{
    if (AHook)
        AHook(std::forward<A>(AArgs)...);
}
