#pragma once

// How events show: their names in lists and logs, their icons, and the scheduler panes'
// refreshes. Main thread.
#include <QString>

class TSchedule;
class TSchedulerPane;

QString GetEventDisplayName(const TSchedule& AEvent);
QString FormatEventFileForLog(const QString& AText);
void UpdateEventIcons();
void RefreshSchedulerViews();
// While one lives, the views' refreshes asked for become one, made when the outermost
// batch ends: a tick that starts dozens of events repaints once, not once a start.
class TSchedulerViewBatch
{
public:
    TSchedulerViewBatch();
    ~TSchedulerViewBatch();
    TSchedulerViewBatch(const TSchedulerViewBatch&) = delete;
    TSchedulerViewBatch& operator=(const TSchedulerViewBatch&) = delete;
};
void ClearSchedulerViews();
void UpdateSchedulerFrames(bool AActiveOnly);
bool EventPassesFrameFilter(TSchedulerPane* APane, const TSchedule& AEvent);
