// How events show: their names in lists and logs, their icons, and the scheduler panes' refreshes.

#include "scheduler/sv_scheduler_views.h"

#include "foundation/basetype_schedule.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_links.h"
#include "scheduler/sv_scheduler_tick.h"

#include <QHash>

#include <algorithm>

QString GetEventDisplayName(const TSchedule& AEvent)
{
    QString name = AEvent.TaskName.isEmpty() ? AEvent.FileName : AEvent.TaskName;
    name.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
    name.replace(QLatin1Char('\n'), QStringLiteral(" / "));
    return name;
}

QString FormatEventFileForLog(const QString& AText)
{
    if (AText.isEmpty() || IsURL(AText) || IsGeneratedItem(AText))
        return AText;
    static const QString invalidPath = QStringLiteral("\"<>|");
    static const QString invalidName = QStringLiteral("\"*:<>?|/\\");
    for (const QChar c : AText)
        if (c.unicode() < 0x20 || invalidPath.contains(c))
            return AText;
    const qsizetype sep = std::max(AText.lastIndexOf(QLatin1Char('/')), AText.lastIndexOf(QLatin1Char('\\')));
    QString name = AText.mid(sep + 1);
    // A drive letter ends the folder part of a Windows path too.
    if (sep < 0 && name.size() > 2 && name[1] == QLatin1Char(':'))
        name = name.mid(2);
    if (name.isEmpty())
        return AText;
    for (const QChar c : name)
        if (invalidName.contains(c))
            return AText;
    return name + QStringLiteral(" (") + AText + QLatin1Char(')');
}

namespace {

// What an event's icon was computed from. Starts refresh the icons of the whole list,
// so unchanged events are answered from here rather than classified again.
struct TIconKey
{
    QString FileName;
    QString TaskName;
    bool Repeat = false;
    int Icon = -1;
};
QHash<const TSchedule*, TIconKey>& IconCache()
{
    static QHash<const TSchedule*, TIconKey> cache;
    return cache;
}

int EventIcon(const TSchedule& AEvent)
{
    if (AEvent.TaskName == QLatin1String("[Osmerander]"))
        return 85;
    int icon;
    if (AEvent.FileName.contains(QLatin1Char('\r')))
        icon = 5;
    else if (ClassifyCommand(AEvent.FileName) != 0)
        icon = 2;
    else if (IsM3UPlaylist(AEvent.FileName) && !IsURL(AEvent.FileName))
        icon = 8;
    else
        icon = 11;
    return icon + (AEvent.bRepeat ? 1 : 0);
}

} // namespace

void UpdateEventIcons()
{
    ScheduleEventsChanged(false); // every shown edit comes this way
    const TScheduleList& list = SchedulerEvents();
    QHash<const TSchedule*, TIconKey>& cache = IconCache();
    if (cache.size() > 2 * list.Count() + 64)
        cache.clear(); // entries of freed events; the content check keeps stale ones harmless
    for (int32_t i = 0; i < list.Count(); ++i) {
        TSchedule* e = list[i];
        TIconKey& key = cache[e];
        // The key holds shared copies: an unchanged text is the same buffer.
        if (key.Icon < 0 || key.Repeat != e->bRepeat || !SameText(key.FileName, e->FileName) ||
            !SameText(key.TaskName, e->TaskName)) {
            key = {e->FileName, e->TaskName, e->bRepeat, EventIcon(*e)};
        }
        e->ItemImageIndex = key.Icon;
    }
}

namespace {
int GViewBatches = 0;
bool GViewRefreshWanted = false;
} // namespace

TSchedulerViewBatch::TSchedulerViewBatch()
{
    ++GViewBatches;
}

TSchedulerViewBatch::~TSchedulerViewBatch()
{
    if (--GViewBatches > 0 || !GViewRefreshWanted)
        return;
    GViewRefreshWanted = false;
    RefreshSchedulerViews();
}

void RefreshSchedulerViews()
{
    if (GViewBatches > 0) {
        GViewRefreshWanted = true;
        return;
    }
    UpdateEventIcons();
    for (TSchedulerPane* pane : SchedulerPanes())
        pane->RepaintTree();
}

void ClearSchedulerViews()
{
    for (TSchedulerPane* pane : SchedulerPanes())
        pane->ClearTree();
}

void UpdateSchedulerFrames(bool AActiveOnly)
{
    UpdateEventIcons();
    TSchedulerPane* active = SchedulerState().ActiveFrame();
    for (TSchedulerPane* pane : SchedulerPanes())
        if (!AActiveOnly || pane == active)
            pane->RebuildTree();
}

bool EventPassesFrameFilter(TSchedulerPane* APane, const TSchedule& AEvent)
{
    if (!APane || !APane->FilterBarVisible())
        return true;
    bool passes = false;
    for (int day = 0; day < 7 && !passes; ++day) {
        const bool ticked = AEvent.Days[size_t(day)] == '1';
        bool belongs;
        if (!AEvent.UseDate)
            belongs = !AEvent.UseDaysOfWeek || ticked;
        else if (!AEvent.UseDaysOfWeek)
            belongs = DayOfWeek(AEvent.Time) - 1 == day;
        else
            belongs = ticked;
        passes = belongs && APane->DayFilterChecked(day);
    }
    if (passes && APane->EnabledFilterChecked())
        passes = AEvent.EnabledEvent;
    return passes;
}
