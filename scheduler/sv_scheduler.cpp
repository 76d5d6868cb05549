/*
 * Keeps the process-wide list of scheduled events, moves it to and from INI event files and
 * converts single events to and from name=value lines. Loading turns each section into a new event
 * and adds it to the list, whose notification reports the change and renews an id that is already
 * taken. Saving builds the whole file in memory, then writes it at once or hands it to the
 * background writer. After a load, the DTMF detector is started or stopped by whether an event in
 * the list asks for it.
 */
#include "scheduler/sv_scheduler.h"

#include "foundation/com_classes.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/inifiles.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/random.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_filesaver.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_savestatus.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler_getfile.h"
#include "scheduler/sv_scheduler_links.h"
#include "scheduler/sv_scheduler_start.h"
#include "scheduler/sv_scheduler_tick.h"
#include "scheduler/sv_scheduler_views.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <cmath>
#include <typeinfo>

namespace {

// Length of the ids generated here; an id read from a file keeps whatever length it has.
constexpr int IdLength = 20;

QString GCurrentScheduleFile;
QString GLastScheduledEventName;
// The last answer found by UpdateDTMFChecker. Adding or deleting an event does not refresh it
// until that routine runs again.
bool GDTMFCheckerWanted = false;

// Tries the ISO form that WriteEvent produces, then the system's short date and long time, so that
// text in the local format can be read too. Text that neither form accepts yields 0.
TDateTime ReadEventDateTime(const TCustomIniFile& AIni, const QString& ASection, const QString& AKey)
{
    const QString text = AIni.ReadString(ASection, AKey, QString());
    TDateTime dt = 0;
    if (TryParseIsoDateTime(text, dt))
        return dt;
    const QDateTime local =
        QLocale::system().toDateTime(text, LocaleShortDateFormat() + QLatin1Char(' ') + LocaleLongTimeFormat());
    return local.isValid() ? DateTimeFromQt(local) : 0;
}

// The first match wins, so a base class has to be tested after the classes derived from it. An
// exception outside the four reads "Exception".
QString ExceptionClassName(const std::exception& AError)
{
    if (dynamic_cast<const EFCreateError*>(&AError))
        return QStringLiteral("EFCreateError");
    if (dynamic_cast<const EFOpenError*>(&AError))
        return QStringLiteral("EFOpenError");
    if (dynamic_cast<const EWriteError*>(&AError))
        return QStringLiteral("EWriteError");
    if (dynamic_cast<const EStreamError*>(&AError))
        return QStringLiteral("EStreamError");
    return QStringLiteral("Exception");
}

// --- The name=value form ---------------------------------------------------------

enum TFieldKind { fkBool, fkInt, fkColor, fkText, fkFloat, fkDateTime };

// One row of the field table: a name, a kind and a pointer to the member. Only the pointer that
// belongs to Kind is set and the rest stay null, so code that uses a row must choose the pointer
// by Kind; going through a null one is undefined behaviour.
struct TFieldDesc
{
    const char* Name;
    TFieldKind Kind;
    bool TSchedule::*B = nullptr;
    int32_t TSchedule::*I = nullptr;
    TColor TSchedule::*C = nullptr;
    QString TSchedule::*S = nullptr;
    double TSchedule::*D = nullptr; // floating-point and date-time fields
};

// These helpers tie each kind to its pointer type, so a row that pairs FB with an integer member
// does not compile. FF and FT are the exception: both take a double, and the compiler cannot tell
// a date-time entered as a plain number.
constexpr TFieldDesc FB(const char* n, bool TSchedule::*m)
{
    return {n, fkBool, m, nullptr, nullptr, nullptr, nullptr};
}
constexpr TFieldDesc FI(const char* n, int32_t TSchedule::*m)
{
    return {n, fkInt, nullptr, m, nullptr, nullptr, nullptr};
}
constexpr TFieldDesc FC(const char* n, TColor TSchedule::*m)
{
    return {n, fkColor, nullptr, nullptr, m, nullptr, nullptr};
}
constexpr TFieldDesc FS(const char* n, QString TSchedule::*m)
{
    return {n, fkText, nullptr, nullptr, nullptr, m, nullptr};
}
constexpr TFieldDesc FF(const char* n, double TSchedule::*m)
{
    return {n, fkFloat, nullptr, nullptr, nullptr, nullptr, m};
}
constexpr TFieldDesc FT(const char* n, double TSchedule::*m)
{
    return {n, fkDateTime, nullptr, nullptr, nullptr, nullptr, m};
}

// The event's fields in declaration order, without those the remote form leaves out
// (the day and week flags, run-time bookkeeping and owned objects).
const TFieldDesc FieldTable[] = {
    FB("EnabledEvent", &TSchedule::EnabledEvent),
    FT("Time", &TSchedule::Time),
    FB("UseDate", &TSchedule::UseDate),
    FB("EveryYear", &TSchedule::EveryYear),
    FB("Imm", &TSchedule::Imm),
    FB("Above", &TSchedule::Above),
    FS("FileName", &TSchedule::FileName),
    FI("MuteLev", &TSchedule::MuteLev),
    FB("DelPrev", &TSchedule::DelPrev),
    FB("DoNotRunIfStopped", &TSchedule::DoNotRunIfStopped),
    FB("bRepeat", &TSchedule::bRepeat),
    FI("nRepeatPer", &TSchedule::nRepeatPer),
    FB("DoNotMarkAsScheduled", &TSchedule::DoNotMarkAsScheduled),
    FI("nRepeat", &TSchedule::nRepeat),
    FB("RepeatLimit", &TSchedule::RepeatLimit),
    FS("TimeToStart", &TSchedule::TimeToStart),
    FS("NextRunStr", &TSchedule::NextRunStr),
    FB("Shuffle", &TSchedule::Shuffle),
    FB("PausePlaylist", &TSchedule::PausePlaylist),
    FB("UseWeeks", &TSchedule::UseWeeks),
    FB("Enqueue", &TSchedule::Enqueue),
    FI("DelTaskAction", &TSchedule::DelTaskAction),
    FT("DelTaskTime", &TSchedule::DelTaskTime),
    FB("DelTaskUseDate", &TSchedule::DelTaskUseDate),
    FB("DelTaskEveryYear", &TSchedule::DelTaskEveryYear),
    FS("TaskName", &TSchedule::TaskName),
    FB("ClearMainPlaylist", &TSchedule::ClearMainPlaylist),
    FB("AddToPlaylistEnd", &TSchedule::AddToPlaylistEnd),
    FB("UseDaysOfWeek", &TSchedule::UseDaysOfWeek),
    FS("Hours", &TSchedule::Hours),
    FS("Minutes", &TSchedule::Minutes),
    FS("Seconds", &TSchedule::Seconds),
    FI("TimeType", &TSchedule::TimeType),
    FB("TaskNameAsTitle", &TSchedule::TaskNameAsTitle),
    FF("IntTimeToStart", &TSchedule::IntTimeToStart),
    FI("ItemImageIndex", &TSchedule::ItemImageIndex),
    FC("FontColor", &TSchedule::FontColor),
    FC("BackColor", &TSchedule::BackColor),
    FS("GroupName", &TSchedule::GroupName),
    FB("DTMFOn", &TSchedule::DTMFOn),
    FS("DTMFString", &TSchedule::DTMFString),
    FB("DTMFOnly", &TSchedule::DTMFOnly),
    FB("DTMFExitOn", &TSchedule::DTMFExitOn),
    FS("DTMFExitString", &TSchedule::DTMFExitString),
    FB("MaxTimeWaitOn", &TSchedule::MaxTimeWaitOn),
    FI("MaxTimeWaitSec", &TSchedule::MaxTimeWaitSec),
    FI("MaxTimeWaitAction", &TSchedule::MaxTimeWaitAction),
    FB("UseFillers", &TSchedule::UseFillers),
    FS("FillersSource", &TSchedule::FillersSource),
    FB("FillersRecurse", &TSchedule::FillersRecurse),
    FI("FillerMaxAmount", &TSchedule::FillerMaxAmount),
    FB("FillerAllowMax", &TSchedule::FillerAllowMax),
    FS("Id", &TSchedule::Id),
};

// The writer and the reader of the name=value form share this locale, so both use the same decimal
// sign. Under a German system locale 1234.5 is written as "1234,5", with no point between the
// thousands.
QLocale NumberLocale()
{
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// Parses into 64 bits first, so that a value beyond 32 bits is refused and not wrapped:
// "2147483648" parses, then fails the range test. Blanks around the number are accepted, an empty
// text is not.
int32_t ParseIntValue(const QString& AValue)
{
    bool ok = false;
    const qlonglong v = AValue.trimmed().toLongLong(&ok, 10);
    if (!ok || v < INT32_MIN || v > INT32_MAX)
        throw EScheduleDeserializeError(QStringLiteral("'%1' is not a valid integer value").arg(AValue));
    return int32_t(v);
}

// The id rule of each event in turn, with the ids counted once instead of the whole
// list searched for every event: the first holders of an id take new ones, the last
// keeps it.
void RenewDuplicateIds(const std::vector<std::unique_ptr<TSchedule>>& AItems)
{
    QHash<QString, int> holders;
    holders.reserve(qsizetype(AItems.size()));
    for (const auto& e : AItems)
        ++holders[e->Id];
    // The count falls with each renewal. With id A on events 0, 1 and 2 it starts at 3; event 0
    // takes a new id (2 left), event 1 takes one (1 left), and event 2 finds a count below 2 and
    // keeps A.
    for (const auto& e : AItems) {
        if (holders.value(e->Id) < 2)
            continue;
        QString id;
        // The hash holds the ids found at the start and those handed out since, because each new
        // one is inserted below. A candidate is therefore checked against both.
        do
            id = RandomUpperCaseText(IdLength);
        while (holders.contains(id));
        --holders[e->Id];
        e->Id = id;
        holders.insert(id, 1);
    }
}

// Shared copies of the events' ids into AIds, in list order, while an open-addressed
// table of list indexes finds two equal ids (false, with AIds left part-filled). One
// pass over the events, with no copy or node an id beyond AIds: after a load of
// thousands the ids are cold in memory.
bool TakeUniqueIds(const std::vector<std::unique_ptr<TSchedule>>& AItems,
                   std::vector<std::pair<const TSchedule*, QString>>& AIds)
{
    // Finds the smallest power of two that is at least 16 and at least twice the number of items:
    // 1000 items give bits = 11, a table of 2048 slots. Being at most half full, the table has a
    // free slot to end every probe, and the power of two lets the mask wrap the index.
    int bits = 4;
    while ((size_t(1) << bits) < 2 * AItems.size())
        ++bits;
    const size_t mask = (size_t(1) << bits) - 1;
    std::vector<int32_t> table(mask + 1, -1);
    std::vector<size_t> hashes(AItems.size());
    AIds.reserve(AItems.size());
    for (size_t i = 0; i < AItems.size(); ++i) {
        // The reference is to the copy just placed in AIds, which shares its text buffer with the
        // event's Id. PutBackAll relies on that sharing to notice later changes.
        const QString& id = AIds.emplace_back(AItems[i].get(), AItems[i]->Id).second;
        const size_t hash = qHash(id);
        hashes[i] = hash;
        // The multiply spreads the hash over the index's bits.
        for (size_t k = size_t((uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> (64 - bits));; k = (k + 1) & mask) {
            const int32_t other = table[k];
            // Slots are never freed, so a free one proves that no earlier event has this id: an
            // equal id would have been met on the way here.
            if (other < 0) {
                table[k] = int32_t(i);
                break;
            }
            // The full hashes are compared first, and the texts are read only when those agree.
            // Any other occupant of the slot sends the probe on to the next one.
            if (hashes[size_t(other)] == hash && AIds[size_t(other)].second == id)
                return false;
        }
    }
    return true;
}

} // namespace

// --- The list ------------------------------------------------------------------------

int32_t TScheduleList::IndexOf(const TSchedule* AEvent) const
{
    // Compares addresses and not contents, so a copy of an event is not found.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == AEvent)
            return int32_t(i);
    return -1;
}

int32_t TScheduleList::Add(std::unique_ptr<TSchedule> AEvent)
{
    Insert(Count(), std::move(AEvent));
    return Count() - 1;
}

// AIndex may equal Count(), which appends. The event is passed by value, so when the index is
// refused it is destroyed along with the parameter.
void TScheduleList::Insert(int32_t AIndex, std::unique_ptr<TSchedule> AEvent)
{
    if (AIndex < 0 || AIndex > Count())
        throw EListError(AIndex);
    // Taken before the move, which leaves AEvent empty. The handler is called after the insertion
    // and so finds the event already in the list.
    TSchedule* event = AEvent.get();
    FItems.insert(FItems.begin() + AIndex, std::move(AEvent));
    Notify(event, slnAdded);
}

// The handler hears of a deletion twice, first slnExtracted from Extract and then slnRemoved. The
// event is still alive for both calls and is destroyed when this method returns.
void TScheduleList::Delete(int32_t AIndex)
{
    std::unique_ptr<TSchedule> event = Extract(AIndex);
    Notify(event.get(), slnRemoved);
}

// Passes ownership to the caller. The slot is erased before the handler runs, so the handler sees
// a list without this event, while the pointer it receives is still valid.
std::unique_ptr<TSchedule> TScheduleList::Extract(int32_t AIndex)
{
    CheckIndex(AIndex);
    std::unique_ptr<TSchedule> event = std::move(FItems[size_t(AIndex)]);
    FItems.erase(FItems.begin() + AIndex);
    Notify(event.get(), slnExtracted);
    return event;
}

void TScheduleList::Clear()
{
    // Deleting from the end moves no other event, and going through Delete gives every event its
    // two notifications.
    while (!FItems.empty())
        Delete(Count() - 1);
}

// Announces an event that is already in the list as if it had just been added, so that the
// standard handler checks its Id once more. Nothing is moved.
void TScheduleList::PutBack(int32_t AIndex)
{
    Notify(Items(AIndex), slnAdded);
}

void TScheduleList::PutBackAll()
{
    using TNotifyProc = void (*)(TSchedule*, TScheduleListNotification);
    // target() gives the stored function only when OnNotify holds a plain function pointer of this
    // type; for a lambda or an empty OnNotify it is null. Those cases, and any other function,
    // take the loop of single calls. The standard handler is replaced by the bulk check below,
    // since calling it for each of n events would scan the list n times. The bulk route makes no
    // notification, so it does not report a change of the events.
    const TNotifyProc* proc = OnNotify.target<TNotifyProc>();
    if (!proc || *proc != &TSchedulerHelperClass::OnScheduleListNotify) {
        for (int32_t i = 0; i < Count(); ++i)
            PutBack(i);
        return;
    }
    // Every start runs this over the whole list. The ids seen unique last time are
    // kept as shared copies: an id changed since then no longer shares their buffer.
    bool unchanged = FCheckedIds.size() == FItems.size();
    // The saved event pointer is only compared and never followed, so it may belong to an event
    // deleted since. A different order of the same events also counts as a change.
    for (size_t i = 0; unchanged && i < FItems.size(); ++i)
        unchanged = FCheckedIds[i].first == FItems[i].get() && SameText(FCheckedIds[i].second, FItems[i]->Id);
    if (unchanged)
        return;
    // Kept only when no two are equal; else the ids are renewed and taken again.
    FCheckedIds.clear();
    // A false return leaves FCheckedIds part-filled, hence the second clear. After the renewal no
    // two ids are equal, so the copies can be taken without another check.
    if (!TakeUniqueIds(FItems, FCheckedIds)) {
        RenewDuplicateIds(FItems);
        FCheckedIds.clear();
        for (const auto& e : FItems)
            FCheckedIds.emplace_back(e.get(), e->Id);
    }
}

// With OnNotify empty nothing happens; DoneSchedulerModule uses this to empty the list in silence.
void TScheduleList::Notify(TSchedule* AEvent, TScheduleListNotification AAction)
{
    if (OnNotify)
        OnNotify(AEvent, AAction);
}

// Stricter than the test in Insert: an index equal to Count() is refused here, as there is no
// event at it.
void TScheduleList::CheckIndex(int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw EListError(AIndex);
}

// The list is created on the first call and never deleted, so it can still be used by code that
// runs while static objects are destroyed at exit.
TScheduleList& SchedulerEvents()
{
    static TScheduleList* list = [] {
        auto* l = new TScheduleList;
        l->OnNotify = &TSchedulerHelperClass::OnScheduleListNotify;
        return l;
    }();
    return *list;
}

// All three actions report a change, but only an addition has its id checked. The check runs over
// SchedulerEvents(), whichever list raised the notification.
void TSchedulerHelperClass::OnScheduleListNotify(TSchedule* AItem, TScheduleListNotification AAction)
{
    ScheduleEventsChanged(true);
    if (AAction != slnAdded || !AItem)
        return;
    const TScheduleList& list = SchedulerEvents();
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TSchedule* other = list[i];
        // The added event is already in the list, so it must be skipped or it would clash with
        // itself. On a real clash the newcomer takes the new id and the earlier holder keeps its
        // own.
        if (other != AItem && other->Id == AItem->Id) {
            QString id;
            do
                id = RandomUpperCaseText(IdLength);
            while (!CheckUniqueId(id));
            AItem->Id = id;
            return;
        }
    }
}

// Makes no exception for the event being renewed: its current id counts as taken like any other.
bool TSchedulerHelperClass::CheckUniqueId(const QString& AId)
{
    const TScheduleList& list = SchedulerEvents();
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list[i]->Id == AId)
            return false;
    return true;
}

// Placements are cancelled while their events still exist. The handler is detached during the
// clearing, so that the deletions report no changes, and then put back, which leaves the empty
// list ready for use.
void DoneSchedulerModule()
{
    CancelEventPlacements(QStringLiteral("the scheduler closes"));
    TScheduleList& list = SchedulerEvents();
    list.OnNotify = nullptr;
    ClearGetfileList();
    list.Clear();
    list.OnNotify = &TSchedulerHelperClass::OnScheduleListNotify;
    GCurrentScheduleFile.clear();
    GLastScheduledEventName.clear();
}

QString CurrentScheduleFile()
{
    return GCurrentScheduleFile;
}

void SetCurrentScheduleFile(const QString& AFileName)
{
    GCurrentScheduleFile = AFileName;
}

QString LastScheduledEventName()
{
    return GLastScheduledEventName;
}

void SetLastScheduledEventName(const QString& AName)
{
    GLastScheduledEventName = AName;
}

bool DTMFCheckerWanted()
{
    return GDTMFCheckerWanted;
}

QString GetProfileEventFileName()
{
    const QString profile = QFileInfo(GetCurrentProfileFileName()).fileName();
    // Cuts four characters, the dot and a three-letter extension, so the profile "Main.ini" gives
    // "Presets/Schedule/Main.sdl" under the data folder. A profile with an extension of another
    // length would need a different cut.
    return GetDataFolder() + QStringLiteral("Presets/Schedule/") + profile.left(profile.size() - 4) +
           QStringLiteral(".sdl");
}

QString GetDefaultEventFileName()
{
    return GetDataFolder() + QStringLiteral("Presets/DefaultEvent.sdl");
}

QString ExtractFileNamePart(const QString& APath)
{
    // Takes the last of the three separators, on any platform: both "C:\music\a.mp3" and "C:a.mp3"
    // give "a.mp3". With no separator the maximum is -1 and the whole text is returned; a path
    // that ends in a separator gives an empty text.
    const qsizetype sep = std::max({APath.lastIndexOf(QLatin1Char('/')), APath.lastIndexOf(QLatin1Char('\\')),
                                    APath.lastIndexOf(QLatin1Char(':'))});
    return APath.mid(sep + 1);
}

// --- Files ----------------------------------------------------------------------------

QStringList SplitActionLines(const QString& AText)
{
    // CR, LF and CR LF each end a line. Empty lines in the middle are kept, but a break at the end
    // adds none: "a\n\nb\n" gives "a", an empty line and "b".
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = AText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = AText[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << AText.mid(start, i - start);
        // Steps over the LF of a CR LF pair, which would otherwise count as a second break and add
        // an empty line.
        if (c == QLatin1Char('\r') && i + 1 < n && AText[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << AText.mid(start);
    return lines;
}

void CopyDayFlags(char* AFlags, int AN, const QString& AText)
{
    StrToAnsiBuf(AText, AFlags, AN - 1);
}

// Stops at the first zero character or after AN characters, so the array needs no closing zero and
// is not read past its end.
QString DayFlagsText(const char* AFlags, int AN)
{
    int n = 0;
    while (n < AN && AFlags[n])
        ++n;
    return QString::fromLatin1(AFlags, n);
}

// A missing key takes the default given here and not the event's earlier value. Several keys
// differ from their fields, such as "Immediately" for Imm or "WaitAction" for MaxTimeWaitAction;
// renaming a key would make existing event files fall back to the default.
void ReadEvent(const TCustomIniFile& AIni, TSchedule& AEvent, const QString& ASection)
{
    const QString& s = ASection;
    AEvent.EnabledEvent = AIni.ReadBool(s, QStringLiteral("EnabledEvent"), true);
    AEvent.Time = ReadEventDateTime(AIni, s, QStringLiteral("DateTime"));
    AEvent.FileName = AIni.ReadString(s, QStringLiteral("FileName"), QString());
    // Undoes the replacement in WriteEvent, where a tab stands for a line break. A real tab in the
    // text therefore comes back as a break.
    AEvent.FileName.replace(QLatin1Char('\t'), QStringLiteral("\r\n"));
    AEvent.TaskName = AIni.ReadString(s, QStringLiteral("TaskName"), QString());
    AEvent.UseDate = AIni.ReadBool(s, QStringLiteral("UseDate"), false);
    AEvent.EveryYear = AIni.ReadBool(s, QStringLiteral("EveryYear"), false);
    AEvent.Imm = AIni.ReadBool(s, QStringLiteral("Immediately"), false);
    AEvent.Above = AIni.ReadBool(s, QStringLiteral("Above"), false);
    AEvent.MuteLev = AIni.ReadInteger(s, QStringLiteral("MuteLev"), 50);
    // Without these two keys every day is on and no week is.
    CopyDayFlags(AEvent.Days.data(), 7, AIni.ReadString(s, QStringLiteral("Days"), QStringLiteral("1111111")));
    CopyDayFlags(AEvent.Weeks.data(), 5, AIni.ReadString(s, QStringLiteral("Weeks"), QStringLiteral("00000")));
    AEvent.UseWeeks = AIni.ReadBool(s, QStringLiteral("UseWeeks"), false);
    AEvent.DelPrev = AIni.ReadBool(s, QStringLiteral("DelPrev"), true);
    AEvent.DoNotRunIfStopped = AIni.ReadBool(s, QStringLiteral("DoNotRunIfStopped"), false);
    AEvent.PausePlaylist = AIni.ReadBool(s, QStringLiteral("PausePlaylist"), false);
    AEvent.Shuffle = AIni.ReadBool(s, QStringLiteral("Shuffle"), false);
    AEvent.bRepeat = AIni.ReadBool(s, QStringLiteral("Repeat"), false);
    AEvent.nRepeatPer = AIni.ReadInteger(s, QStringLiteral("RepeatPeriod"), 10);
    AEvent.nRepeat = AIni.ReadInteger(s, QStringLiteral("RepeatCount"), 1);
    AEvent.RepeatLimit = AIni.ReadBool(s, QStringLiteral("RepeatLimit"), false);
    AEvent.Enqueue = AIni.ReadBool(s, QStringLiteral("Enqueue"), false);
    AEvent.ClearMainPlaylist = AIni.ReadBool(s, QStringLiteral("ClearPlaylist"), false);
    AEvent.AddToPlaylistEnd = AIni.ReadBool(s, QStringLiteral("AddToPlaylistEnd"), false);
    AEvent.UseDaysOfWeek = AIni.ReadBool(s, QStringLiteral("UseDaysOfWeek"), true);
    // The default is 24 zeros, one for each hour: no hour chosen.
    AEvent.Hours = AIni.ReadString(s, QStringLiteral("Hours"), QString(24, QLatin1Char('0')));
    AEvent.Minutes = AIni.ReadString(s, QStringLiteral("Minutes"), QStringLiteral("0"));
    AEvent.Seconds = AIni.ReadString(s, QStringLiteral("Seconds"), QStringLiteral("0"));
    AEvent.TimeType = AIni.ReadInteger(s, QStringLiteral("TimeType"), 0);
    AEvent.MaxTimeWaitOn = AIni.ReadBool(s, QStringLiteral("MaxTimeWaitOn"), false);
    AEvent.DoNotMarkAsScheduled = AIni.ReadBool(s, QStringLiteral("DoNotMarkAsScheduled"), false);
    AEvent.MaxTimeWaitSec = AIni.ReadInteger(s, QStringLiteral("MaxTimeWaitSec"), 0);
    AEvent.MaxTimeWaitAction = AIni.ReadInteger(s, QStringLiteral("WaitAction"), 0);
    AEvent.TaskNameAsTitle = AIni.ReadBool(s, QStringLiteral("TaskNameAsTitle"), false);
    AEvent.DTMFOn = AIni.ReadBool(s, QStringLiteral("DTMFOn"), false);
    AEvent.DTMFString = AIni.ReadString(s, QStringLiteral("DTMFString"), QString());
    AEvent.DTMFExitOn = AIni.ReadBool(s, QStringLiteral("DTMFExitOn"), false);
    AEvent.DTMFExitString = AIni.ReadString(s, QStringLiteral("DTMFExitString"), QString());
    AEvent.DTMFOnly = AIni.ReadBool(s, QStringLiteral("DTMFOnly"), false);
    // Colours are stored as signed 32-bit integers; the casts here and in WriteEvent must match.
    AEvent.FontColor = TColor(AIni.ReadInteger(s, QStringLiteral("FontColor"), int32_t(clWindowText)));
    AEvent.BackColor = TColor(AIni.ReadInteger(s, QStringLiteral("BackColor"), int32_t(clWindow)));
    AEvent.GroupName = AIni.ReadString(s, QStringLiteral("GroupName"), QString());
    AEvent.UseFillers = AIni.ReadBool(s, QStringLiteral("UseFillers"), false);
    AEvent.FillersRecurse = AIni.ReadBool(s, QStringLiteral("FillersRecurse"), true);
    AEvent.FillersSource = AIni.ReadString(s, QStringLiteral("FillersSource"), QString());
    AEvent.FillerMaxAmount = AIni.ReadInteger(s, QStringLiteral("FillerMaxAmount"), 120);
    AEvent.FillerAllowMax = AIni.ReadBool(s, QStringLiteral("FillerAllowMax"), false);
    AEvent.DelTaskAction = AIni.ReadInteger(s, QStringLiteral("DelTask"), 0);
    AEvent.DelTaskTime = ReadEventDateTime(AIni, s, QStringLiteral("DelTaskTime"));
    AEvent.DelTaskUseDate = AIni.ReadBool(s, QStringLiteral("DelTaskUseDate"), false);
    AEvent.DelTaskEveryYear = AIni.ReadBool(s, QStringLiteral("DelTaskEveryYear"), false);
    // Only a missing key gets a random id; a key that is present is used as it stands. A clash
    // with another event is not noticed here but when the event is added to the list.
    AEvent.Id = AIni.ValueExists(s, QStringLiteral("ID")) ? AIni.ReadString(s, QStringLiteral("ID"), QString())
                                                          : RandomUpperCaseText(IdLength);

    // WriteEvent stores none of these four, so they are set to their starting state here.
    AEvent.IntTimeToStart = NoTimeToStart;
    AEvent.FillerData.FillerInserted = false;
    AEvent.ItemImageIndex = -1;
    AEvent.WasStartedLast = false;
}

// The counterpart of ReadEvent: a new field needs a line in both, with the same key, or it is lost
// between saving and loading.
void WriteEvent(TCustomIniFile& AIni, const QString& ASection, const TSchedule& AEvent)
{
    const QString& s = ASection;
    // A lone CR or LF would break the line of the INI file as well as CR LF does.
    QString fileName = TrimLowChars(AEvent.FileName);
    // The pair must be replaced before the single characters. Otherwise each CR LF would become
    // two tabs, and the command text would gain an empty line with every save and load.
    fileName.replace(QStringLiteral("\r\n"), QStringLiteral("\t"));
    fileName.replace(QLatin1Char('\r'), QLatin1Char('\t'));
    fileName.replace(QLatin1Char('\n'), QLatin1Char('\t'));

    AIni.WriteBool(s, QStringLiteral("EnabledEvent"), AEvent.EnabledEvent);
    // The ISO form does not depend on the system's locale, so the file can be read on a machine
    // with other date settings.
    AIni.WriteString(s, QStringLiteral("DateTime"), FormatIsoDateTime(AEvent.Time));
    AIni.WriteString(s, QStringLiteral("FileName"), fileName);
    AIni.WriteString(s, QStringLiteral("TaskName"), AEvent.TaskName);
    AIni.WriteBool(s, QStringLiteral("UseDate"), AEvent.UseDate);
    AIni.WriteBool(s, QStringLiteral("EveryYear"), AEvent.EveryYear);
    AIni.WriteBool(s, QStringLiteral("Immediately"), AEvent.Imm);
    AIni.WriteBool(s, QStringLiteral("Above"), AEvent.Above);
    AIni.WriteInteger(s, QStringLiteral("MuteLev"), AEvent.MuteLev);
    AIni.WriteString(s, QStringLiteral("Days"), DayFlagsText(AEvent.Days.data(), 7));
    AIni.WriteString(s, QStringLiteral("Weeks"), DayFlagsText(AEvent.Weeks.data(), 5));
    AIni.WriteBool(s, QStringLiteral("UseWeeks"), AEvent.UseWeeks);
    AIni.WriteBool(s, QStringLiteral("DelPrev"), AEvent.DelPrev);
    AIni.WriteBool(s, QStringLiteral("DoNotRunIfStopped"), AEvent.DoNotRunIfStopped);
    AIni.WriteBool(s, QStringLiteral("PausePlaylist"), AEvent.PausePlaylist);
    AIni.WriteBool(s, QStringLiteral("Shuffle"), AEvent.Shuffle);
    AIni.WriteBool(s, QStringLiteral("Repeat"), AEvent.bRepeat);
    AIni.WriteInteger(s, QStringLiteral("RepeatPeriod"), AEvent.nRepeatPer);
    AIni.WriteInteger(s, QStringLiteral("RepeatCount"), AEvent.nRepeat);
    AIni.WriteBool(s, QStringLiteral("RepeatLimit"), AEvent.RepeatLimit);
    AIni.WriteBool(s, QStringLiteral("Enqueue"), AEvent.Enqueue);
    AIni.WriteBool(s, QStringLiteral("ClearPlaylist"), AEvent.ClearMainPlaylist);
    AIni.WriteBool(s, QStringLiteral("AddToPlaylistEnd"), AEvent.AddToPlaylistEnd);
    AIni.WriteBool(s, QStringLiteral("UseDaysOfWeek"), AEvent.UseDaysOfWeek);
    AIni.WriteString(s, QStringLiteral("Hours"), AEvent.Hours);
    AIni.WriteString(s, QStringLiteral("Minutes"), AEvent.Minutes);
    AIni.WriteString(s, QStringLiteral("Seconds"), AEvent.Seconds);
    AIni.WriteInteger(s, QStringLiteral("TimeType"), AEvent.TimeType);
    AIni.WriteBool(s, QStringLiteral("MaxTimeWaitOn"), AEvent.MaxTimeWaitOn);
    AIni.WriteBool(s, QStringLiteral("DoNotMarkAsScheduled"), AEvent.DoNotMarkAsScheduled);
    AIni.WriteInteger(s, QStringLiteral("MaxTimeWaitSec"), AEvent.MaxTimeWaitSec);
    AIni.WriteInteger(s, QStringLiteral("WaitAction"), AEvent.MaxTimeWaitAction);
    AIni.WriteBool(s, QStringLiteral("TaskNameAsTitle"), AEvent.TaskNameAsTitle);
    AIni.WriteBool(s, QStringLiteral("DTMFOn"), AEvent.DTMFOn);
    AIni.WriteString(s, QStringLiteral("DTMFString"), AEvent.DTMFString);
    AIni.WriteBool(s, QStringLiteral("DTMFExitOn"), AEvent.DTMFExitOn);
    AIni.WriteString(s, QStringLiteral("DTMFExitString"), AEvent.DTMFExitString);
    AIni.WriteBool(s, QStringLiteral("DTMFOnly"), AEvent.DTMFOnly);
    AIni.WriteInteger(s, QStringLiteral("FontColor"), int32_t(AEvent.FontColor));
    AIni.WriteInteger(s, QStringLiteral("BackColor"), int32_t(AEvent.BackColor));
    AIni.WriteString(s, QStringLiteral("GroupName"), AEvent.GroupName);
    AIni.WriteBool(s, QStringLiteral("UseFillers"), AEvent.UseFillers);
    AIni.WriteBool(s, QStringLiteral("FillersRecurse"), AEvent.FillersRecurse);
    AIni.WriteString(s, QStringLiteral("FillersSource"), AEvent.FillersSource);
    AIni.WriteInteger(s, QStringLiteral("FillerMaxAmount"), AEvent.FillerMaxAmount);
    AIni.WriteBool(s, QStringLiteral("FillerAllowMax"), AEvent.FillerAllowMax);
    AIni.WriteInteger(s, QStringLiteral("DelTask"), AEvent.DelTaskAction);
    AIni.WriteString(s, QStringLiteral("DelTaskTime"), FormatIsoDateTime(AEvent.DelTaskTime));
    AIni.WriteBool(s, QStringLiteral("DelTaskUseDate"), AEvent.DelTaskUseDate);
    AIni.WriteBool(s, QStringLiteral("DelTaskEveryYear"), AEvent.DelTaskEveryYear);
    AIni.WriteString(s, QStringLiteral("ID"), AEvent.Id);
}

// Replaces the list with the file's events, or adds to it when AAppend is set. A missing file
// returns before the list, the views or the detector are touched. An error further on is shown in
// a message, and the events added before it stay in the list.
void LoadEvents(const QString& AFileName, bool AAppend)
{
    PlaylistFileSaver().Flush(); // a timer's write of the file lands before it is read, not after
    if (!QFileInfo::exists(AFileName))
        return;
    try {
        TMemIniFile ini(AFileName);
        ini.Reload(); // an unreadable file raises here, before the list is touched
        // An appended file does not become the current one. The clearing skips its own refresh
        // because the views are updated once at the end.
        if (!AAppend) {
            SetCurrentScheduleFile(AFileName);
            ClearEvents(false);
        }
        for (const QString& section : ini.ReadSections()) {
            auto event = std::make_unique<TSchedule>();
            ReadEvent(ini, *event, section);
            // Adding raises the notification, so an id already used in the list is replaced at
            // this point.
            SchedulerEvents().Add(std::move(event));
        }
    } catch (const std::exception& e) {
        MyMessageBox(QStringLiteral("Unable to load scheduled events! (") + QString::fromUtf8(e.what()) +
                         QLatin1Char(')'),
                     QStringLiteral("Error!"), MB_ICONERROR);
    }
    // Runs after a failure too, since the list may have been emptied or part-filled by then.
    UpdateSchedulerFrames(false);
    UpdateDTMFChecker();
}

namespace {

// The events file's bytes: the list, or the active pane's selection, as sections
// "event0", "event1", ...
QByteArray EventsFileBytes(TScheduleSaveOptions AOptions)
{
    TMemIniFile ini(QString(), TMemIniFile::ieUtf8Bom); // built whole: the old file is not read
    if (AOptions & soSelectedOnly) {
        TSchedulerPane* pane = SchedulerState().ActiveFrame();
        // Without an active pane the selection is empty and the file gets no events. For an event,
        // a group and another event the sections are "event0" and "event2"; the gap does not
        // matter to LoadEvents, which takes the sections as it finds them.
        const QList<TSchedule*> nodes = pane ? pane->SelectedNodes() : QList<TSchedule*>();
        // Group nodes take a number too: the numbering follows the tree.
        for (qsizetype n = 0; n < nodes.size(); ++n)
            if (nodes[n])
                WriteEvent(ini, QStringLiteral("event%1").arg(n), *nodes[n]);
    } else {
        const TScheduleList& list = SchedulerEvents();
        for (int32_t i = 0; i < list.Count(); ++i)
            WriteEvent(ini, QStringLiteral("event%1").arg(i), *list[i]);
    }
    return ini.Bytes();
}

QString EventsSaveErrorText(const std::exception& e)
{
    return QStringLiteral("Unable to save scheduled events! %1: %2")
        .arg(ExceptionClassName(e), QString::fromUtf8(e.what()));
}

} // namespace

// Returns true only after the write has gone through. The bytes are built first, so a failure
// there leaves both the file and the current file name alone. A failure of the write itself comes
// after AFileName has become current.
bool SaveEvents(const QString& AFileName, TScheduleSaveOptions AOptions)
{
    try {
        const QByteArray bytes = EventsFileBytes(AOptions);
        if (!(AOptions & soDoNotChangeCurrentFile))
            SetCurrentScheduleFile(AFileName);
        // In order with a timer's write of the file still queued or under way.
        PlaylistFileSaver().WriteNow(AFileName, [&] { WriteFileAtomic(AFileName, bytes); });
        NoteSaved(AFileName);
        return true;
    } catch (const std::exception& e) {
        ReportSaveError(AFileName, EventsSaveErrorText(e));
        return false;
    }
}

// Builds the bytes on the calling thread and posts only the writing, so later changes to the list
// do not reach this write. Nothing is returned: a failure to build is noted here, and
// EventsSaveErrorText is passed along to word a failed write.
void SaveEventsInBackground(const QString& AFileName, TScheduleSaveOptions AOptions)
{
    QByteArray bytes;
    try {
        bytes = EventsFileBytes(AOptions);
    } catch (const std::exception& e) {
        NoteSaveFailed(AFileName, EventsSaveErrorText(e));
        return;
    }
    if (!(AOptions & soDoNotChangeCurrentFile))
        SetCurrentScheduleFile(AFileName);
    PostFileWrite(AFileName, std::move(bytes), EventsSaveErrorText);
}

// The views go first because the panes work with plain TSchedule pointers, which would be left
// dangling once Clear destroys the events.
void ClearEvents(bool ARefresh)
{
    ClearSchedulerViews();
    SchedulerEvents().Clear();
    if (ARefresh)
        UpdateSchedulerFrames(false);
}

// With AClearViews false the caller has to see to it that no view still uses the event, which is
// destroyed here.
void DeleteEvent(int32_t AIndex, bool AClearViews)
{
    if (AClearViews)
        ClearSchedulerViews();
    SchedulerEvents().Delete(AIndex);
}

void ImportOsmerandEvents(const QString& AFileName)
{
    // Events with the marker task name are swapped for those of the file; all others stay.
    ClearSchedulerViews();
    TScheduleList& list = SchedulerEvents();
    // Runs backwards so that a deletion does not shift the indexes still to be visited.
    for (int32_t i = list.Count() - 1; i >= 0; --i)
        if (list[i]->TaskName == QLatin1String("[Osmerander]"))
            list.Delete(i);
    LoadEvents(AFileName, true);
    const TDateTime now = SchedulerNow();
    // Covers the whole list and not just the imported events, since the event that asked for the
    // update may be among those that stayed.
    for (int32_t i = 0; i < list.Count(); ++i) {
        TSchedule* e = list[i];
        // The whole command text has to match, apart from case. An event with further lines or
        // parameters is not marked.
        if (TrimLowChars(e->FileName).compare(CommandWord(cmdAdsUpdate), Qt::CaseInsensitive) != 0)
            continue;
        // The command that asked for this update must not run again at once.
        e->StartFlag = true;
        // The event now looks as if it had started at this moment, with no countdown left over
        // from before.
        e->StartTime = now;
        e->Flashing = false;
        e->TimeToStart.clear();
        e->IntTimeToStart = NoTimeToStart;
    }
    LogEvent(QStringLiteral("Osmerander: events successfully updated"), rtSystem);
}

// --- The name=value form ---------------------------------------------------------------

QStringList ScheduleToStrings(const TSchedule& AEvent)
{
    const QLocale locale = NumberLocale();
    QStringList list;
    // Date-times are left to the end, where they are added in ISO form. Their place in the list
    // does not matter, as the reader looks lines up by name.
    for (const TFieldDesc& f : FieldTable) {
        if (f.Kind == fkDateTime)
            continue;
        QString value;
        switch (f.Kind) {
        case fkBool:
            value = AEvent.*f.B ? QStringLiteral("True") : QStringLiteral("False");
            break;
        case fkInt:
            value = QString::number(AEvent.*f.I);
            break;
        case fkColor:
            value = QString::number(int32_t(AEvent.*f.C));
            break;
        case fkText:
            // The text goes out unchanged, line breaks included, so a command of two lines stays
            // in one list entry. Joining the entries with line breaks and splitting them again
            // would cut it apart.
            value = AEvent.*f.S;
            break;
        case fkFloat:
            // At most 15 significant digits, which writes 0.1 as 0.1 and not with the tail of its
            // binary value.
            value = locale.toString(AEvent.*f.D, 'g', 15);
            break;
        // Not reached, as the loop skips this kind above; it only completes the switch.
        case fkDateTime:
            break;
        }
        list << QLatin1String(f.Name) + QLatin1Char('=') + value;
    }
    list << QStringLiteral("Days=") + DayFlagsText(AEvent.Days.data(), 7);
    list << QStringLiteral("Weeks=") + DayFlagsText(AEvent.Weeks.data(), 5);
    list << QStringLiteral("Time=") + FormatIsoDateTime(AEvent.Time);
    list << QStringLiteral("DelTaskTime=") + FormatIsoDateTime(AEvent.DelTaskTime);
    return list;
}

void ScheduleFromStrings(TSchedule& AEvent, const QStringList& AList)
{
    QHash<QString, QString> values; // names compare without case; the first line of a name counts
    for (const QString& line : AList) {
        // Only the first "=" splits, so a value may contain more of them: "FileName=a=b" gives
        // "a=b". A line without "=", or with nothing before it, is skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString name = line.left(eq).toLower();
        if (!values.contains(name))
            values.insert(name, line.mid(eq + 1));
    }
    const QLocale locale = NumberLocale();
    // A field without a line keeps its value, so a short list works as a partial update, and
    // unknown names are ignored. A bad value throws midway, after the fields before it in the
    // table have been set; a caller that needs all or nothing has to work on a copy of the event.
    for (const TFieldDesc& f : FieldTable) {
        const auto it = values.constFind(QString::fromLatin1(f.Name).toLower());
        if (it == values.constEnd())
            continue;
        const QString& v = it.value();
        switch (f.Kind) {
        case fkBool:
            // Values, unlike names, are compared with case: only "True" switches the field on,
            // while "true" or "1" switch it off.
            AEvent.*f.B = v == QLatin1String("True");
            break;
        case fkInt:
            AEvent.*f.I = ParseIntValue(v);
            break;
        case fkColor:
            AEvent.*f.C = TColor(ParseIntValue(v));
            break;
        case fkText:
            AEvent.*f.S = v;
            break;
        case fkFloat: {
            bool ok = false;
            const double d = locale.toDouble(v.trimmed(), &ok);
            if (!ok)
                throw EScheduleDeserializeError(QStringLiteral("'%1' is not a valid floating point value").arg(v));
            AEvent.*f.D = d;
            break;
        }
        case fkDateTime: {
            TDateTime dt = 0;
            // Accepts the ISO form alone, without the local format that is allowed when reading an
            // event file.
            if (!TryParseIsoDateTime(v, dt))
                throw EScheduleDeserializeError(QStringLiteral("Deserialize failed (date time error)"));
            AEvent.*f.D = dt;
            break;
        }
        }
    }
    // An update that leaves the flags out keeps them: an empty text would switch Sunday
    // (or the first week) on through its zero character.
    const auto days = values.constFind(QStringLiteral("days"));
    if (days != values.constEnd())
        CopyDayFlags(AEvent.Days.data(), 7, days.value());
    const auto weeks = values.constFind(QStringLiteral("weeks"));
    if (weeks != values.constEnd())
        CopyDayFlags(AEvent.Weeks.data(), 5, weeks.value());
}

// Brings the detector into line with the list. One event with DTMFOn is enough to want it, and
// whether that event is enabled is not asked.
void UpdateDTMFChecker()
{
    const TScheduleList& list = SchedulerEvents();
    GDTMFCheckerWanted = false;
    for (int32_t i = 0; i < list.Count() && !GDTMFCheckerWanted; ++i)
        GDTMFCheckerWanted = list[i]->DTMFOn;
    // The flag above is set even when no link is installed, so DTMFCheckerWanted answers correctly
    // in that case too.
    TSchedulerDtmfLink* dtmf = SchedulerDtmf();
    if (!dtmf)
        return;
    if (!GDTMFCheckerWanted) {
        dtmf->Stop();
        return;
    }
    // A running detector is left alone, so a changed source or address takes effect only after the
    // detector has been stopped and started again.
    if (dtmf->Active() || !PlayerIni())
        return;
    // The numbers do not follow the inputs: 0 is line input 0, 2 is line input 1, and 1 is the
    // network address. Any other value starts nothing.
    switch (PlayerIni()->DTMFSource) {
    case 0:
        dtmf->StartOnLineInput(0);
        break;
    case 2:
        dtmf->StartOnLineInput(1);
        break;
    case 1:
        dtmf->StartOnUrl(PlayerIni()->DTMFUrl);
        break;
    default:
        break;
    }
}
