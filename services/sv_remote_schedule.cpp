// The remote scheduler actions. Every touch of the event list runs on the main thread.
#include "services/sv_remote_schedule.h"
#include "scheduler/sv_scheduler_views.h"
#include "services/sv_remote_dispatch.h"

#include "foundation/basetype_schedule.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_services.h"
#include "foundation/sv_utils_items.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"
#include "services/sv_remote_files.h"

#include <memory>

namespace {

using remote_replies::OK;

// The answer of delete and run for an empty or unknown id. Update answers an unknown id with
// BadParameter instead.
const QString NoEvent = QStringLiteral("E101: event does not exist");
using remote_replies::BadParameter;

using remote_replies::Text;

// Main thread.
int32_t FindEventById(const QString& AId)
{
    // Letter case is ignored and the first match wins. The index holds only until the list
    // changes, so callers look it up in the same main-thread step that uses it.
    TScheduleList& list = SchedulerEvents();
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list[i]->Id.compare(AId, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Main thread: the panes rebuilt and the profile saved with the scheduler's file kept.
void AfterChange()
{
    // Without a remote target, the events are written straight to the profile's event file.
    UpdateSchedulerFrames(false);
    if (IRemoteTarget* target = RemoteTarget())
        target->SaveProfileKeepingScheduleFile();
    else
        SaveEvents(GetProfileEventFileName(), soDoNotChangeCurrentFile);
}

// One event as a single empty element, an attribute for each "Name=value" string. AddUpdate reads
// the same shape back.
QString EventElement(const TSchedule& AEvent)
{
    QString line = QStringLiteral("<item ");
    for (const QString& pair : ScheduleToStrings(AEvent)) {
        // Split at the first '=' only, so "FileName=a=b" gives the name FileName and the value
        // "a=b".
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        line += QStringLiteral("%1=\"%2\" ").arg(XmlEscape(pair.left(eq)), XmlEscape(pair.mid(eq + 1)));
    }
    return line + QStringLiteral("/>");
}

TRemoteReply List(const TRemoteCall& ACall)
{
    QStringList lines{RemoteXmlHead(QStringLiteral("Events"))};
    // The event texts are built inside the main-thread call, so nothing refers to an event
    // afterwards. As in the other actions, locals filled by the lambda are read right after Main,
    // which relies on it having run by then.
    ACall.Main([&] {
        const TScheduleList& list = SchedulerEvents();
        for (int32_t i = 0; i < list.Count(); ++i)
            lines << EventElement(*list[i]);
    });
    lines << QStringLiteral("</Events>");
    return TRemoteReply::MakeXml(lines);
}

// Whether an event's FileName names a file, rather than commands or a special entry.
bool NamesAFile(const QString& AFileName)
{
    const QString t = AFileName.trimmed();
    // Text of several lines counts as commands, so it is not checked as a path.
    if (t.isEmpty() || t.contains(QLatin1Char('\n')) || t.contains(QLatin1Char('\r')))
        return false;
    return !IsSpecialItem(t) && ClassifyCommand(t) == 0;
}

// Both actions share the id check, the lookup and the log line; ARun picks what happens to the
// event found.
TRemoteReply DeleteOrRun(const TRemoteCall& ACall, bool ARun)
{
    const QString id = ACall.Params.Value(QStringLiteral("id"));
    if (id.trimmed().isEmpty())
        return Text(NoEvent);
    // Only "1" sets the flag; any other value, or none, clears it on the event that was run.
    // Delete does not use it.
    const bool skip = ACall.Params.Value(QStringLiteral("skipnext")) == QLatin1String("1");
    bool found = false;
    ACall.Main([&] {
        const int32_t ix = FindEventById(id);
        if (ix < 0)
            return;
        found = true;
        if (ARun) {
            IRemoteTarget* target = RemoteTarget();
            if (!target)
                throw std::runtime_error("no main window");
            target->RunNowEvent(ix);
            // The event's commands may have replaced the list: set the flag on the event run.
            const int32_t again = FindEventById(id);
            if (again >= 0)
                SchedulerEvents()[again]->SkipNextRun = skip;
        } else {
            // Only delete rebuilds the panes and saves here; the run branch leaves both alone.
            DeleteEvent(ix, true);
            AfterChange();
        }
    });
    if (!found)
        return Text(NoEvent);
    ACall.LogChange(QStringLiteral("schedule %1 %2").arg(ARun ? QStringLiteral("run") : QStringLiteral("delete"), id));
    return Text(OK);
}

// The text is parsed before going to the main thread, and every check comes before the list is
// touched, so a refused or malformed request leaves the events as they were.
TRemoteReply AddUpdate(const TRemoteCall& ACall, bool AAdd)
{
    // For add this is only a placeholder: it is never looked up, and the new event gets a random
    // Id below.
    const QString id = AAdd ? QStringLiteral("0") : ACall.Params.Value(QStringLiteral("id"));
    QList<TXmlElementAttrs> elements;
    QString error;
    if (!ReadXmlElements(ACall.Params.Value(QStringLiteral("event")), elements, error)) {
        RemoteLog(QStringLiteral("Remote (API): schedule: malformed event text [%1]").arg(ACall.Peer), rtError);
        return Text(BadParameter);
    }
    QStringList pairs;
    bool hasItem = false;
    // The attributes of all "item" elements go into one list, so a request describes one event
    // however many items it holds. Other elements are skipped.
    for (const TXmlElementAttrs& e : elements)
        if (e.Name == QLatin1String("item")) {
            hasItem = true;
            for (const auto& a : e.Attributes)
                pairs << a.first + QLatin1Char('=') + a.second;
        }
    // An item without attributes passes: add then makes an event with default values, and update
    // keeps the event's own.
    if (!hasItem)
        return Text(BadParameter);

    bool known = true;
    bool refused = false;
    ACall.Main([&] {
        const int32_t ix = AAdd ? -1 : FindEventById(id);
        if (!AAdd && ix < 0) {
            known = false;
            return;
        }
        // Update works on a copy of the found event, so unnamed fields keep their values;
        // the copy replaces the event only when every value was read.
        auto event = std::make_unique<TSchedule>();
        if (!AAdd)
            SchedulerEvents()[ix]->CloneTo(*event);
        try {
            ScheduleFromStrings(*event, pairs);
        } catch (const EScheduleDeserializeError& e) {
            // Thrown before anything is added or copied back, so one unreadable value rejects the
            // whole request.
            throw ERemoteRequestError(e.Message());
        }
        // Checked on the merged event, so an update that doesn't name FileName still has the
        // existing path tested.
        if (NamesAFile(event->FileName) &&
            !RemotePathAllowed(RemoteResolvePath(ResolveDataPath(event->FileName)))) {
            refused = true;
            return;
        }
        if (AAdd) {
            // Set after the attributes are read, so an Id sent by the client is replaced.
            event->Id = RandomUpperCaseText(20);
            SchedulerEvents().Add(std::move(event));
        } else {
            // The values are copied into the event already in the list, which keeps its place. The
            // Id is set again because the attributes may have carried another one; it takes the
            // letter case of the request's id.
            TSchedule& target = *SchedulerEvents()[ix];
            event->CloneTo(target);
            target.Id = id;
        }
        AfterChange();
    });
    if (!known)
        return Text(BadParameter);
    if (refused) {
        RemoteLog(QStringLiteral("Remote (API): schedule: path not allowed [%1]").arg(ACall.Peer), rtSystem);
        return Text(QStringLiteral("E006: Path not allowed"));
    }
    ACall.LogChange(AAdd ? QStringLiteral("schedule add") : QStringLiteral("schedule update ") + id);
    return Text(OK);
}

// Answers the state read back after any change, so a call without "set" is a plain query. Unlike
// "type", "set" must be in lower case; other values change nothing and are not logged.
TRemoteReply State(const TRemoteCall& ACall)
{
    const QString set = ACall.Params.Value(QStringLiteral("set"));
    bool on = false;
    ACall.Main([&] {
        if (set == QLatin1String("on"))
            SchedulerState().SetSchedulerOn(cbChecked);
        else if (set == QLatin1String("off"))
            SchedulerState().SetSchedulerOn(cbUnchecked);
        on = SchedulerState().SchedulerOn() == cbChecked;
    });
    if (set == QLatin1String("on") || set == QLatin1String("off"))
        ACall.LogChange(QStringLiteral("schedule state ") + set);
    return Text(on ? QStringLiteral("on") : QStringLiteral("off"));
}

// Picks the action by "type" in any letter case. A missing or unknown type ends at E100 without
// touching the scheduler.
TRemoteReply Schedule(const TRemoteCall& ACall)
{
    const QString type = ACall.Params.Value(QStringLiteral("type")).toLower();
    if (type == QLatin1String("list"))
        return List(ACall);
    if (type == QLatin1String("add"))
        return AddUpdate(ACall, true);
    if (type == QLatin1String("update"))
        return AddUpdate(ACall, false);
    if (type == QLatin1String("delete"))
        return DeleteOrRun(ACall, false);
    if (type == QLatin1String("run"))
        return DeleteOrRun(ACall, true);
    if (type == QLatin1String("state"))
        return State(ACall);
    return Text(QStringLiteral("E100: incorrect request type"));
}

} // namespace

void AddRemoteScheduleActions(std::vector<TRemoteAction>& ATable)
{
    TRemoteAction row{QStringLiteral("schedule"), TRemoteReplyKind::Text, false, Schedule};
    // Only "list" counts as read-only; "state" does not, even without "set". The type is
    // lower-cased as in Schedule, and the two must agree, or "LIST" would be listed but treated as
    // a change.
    row.ReadOnlyFor = [](const TRemoteParams& AParams) {
        return AParams.Value(QStringLiteral("type")).toLower() == QLatin1String("list");
    };
    ATable.push_back(row);
}
