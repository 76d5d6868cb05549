// The scheduler pane's event tree model, its cell texts, colours and sort order.
#include "scheduler/fr_scheduler_model.h"

#include "foundation/basetype_schedule.h"
#include "foundation/com_classes.h"
#include "foundation/com_profile.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_paths.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_tick.h"
#include "scheduler/sv_scheduler_views.h"

#include <QFont>
#include <QIcon>
#include <QLocale>
#include <QMimeData>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Rows are addressed by column number, by SchedulerColumnDef as well as by the model's
// constructor, so their order must follow the sc column constants.
const TSchedulerColumnDef GColumns[scColumnCount] = {
    {"Run in", 0, 85, "c0"},    {"Date", 6, 85, "c1"},        {"Time", 1, 85, "c2"}, {"No wait", 4, 25, "c3"},
    {"Week days", 7, 70, "c9"}, {"Action", 2, 90, "c6"},      {"Name", 3, 90, "c7"}, {"Next run", 8, 80, "c8"},
    {"Overlay", 5, 25, "c4"},   {"Music level", 9, 25, "c5"},
};

// One flash colour is shared by every tree model in the program. The starting value clWindow also
// stands for no flash: TextColor skips it, and RowColor lets ListColor take its place.
TColor GFlashColor = clWindow;

// Sort key that CompareNodes uses for disabled events in the countdown columns; btsaddClick stores
// the same number in a newly added event.
constexpr double NotScheduled = 2147483647.0;
const QString Dash = QStringLiteral("\u2013");
const QString Dot = QStringLiteral("\u25CF");

bool DtmfOnly(const TSchedule& e)
{
    return e.DTMFOn && e.DTMFOnly;
}

// The sign of the stored value is dropped before conversion, and a value that gives no valid date
// yields an empty cell.
QString FormatDate(TDateTime ADate, const QString& AFormat, const QLocale& ALocale)
{
    const QDateTime dt = DateTimeToQt(std::fabs(ADate));
    return dt.isValid() ? ALocale.toString(dt.date(), AFormat) : QString();
}

QString FormatTime(TDateTime ATime, const QString& AFormat, const QLocale& ALocale)
{
    const QDateTime dt = DateTimeToQt(std::fabs(ATime));
    return dt.isValid() ? ALocale.toString(dt.time(), AFormat) : QString();
}

// Packs the seven day flags into a number for sorting, with the first day of the week as the
// highest bit. The flags start with Sunday; for a week starting on Monday, Sunday moves to the
// end. A Sunday-only event, 1000000, gives 64, or 1 when Monday comes first. Missing flags are
// padded as switched on, which also guarantees the seven characters the loop reads.
int DaysBits(const TSchedule& e, bool AMondayFirst)
{
    QString days = DayFlagsText(e.Days.data(), 7).leftJustified(7, QLatin1Char('1'));
    if (AMondayFirst)
        days = days.mid(1) + days.at(0);
    int bits = 0;
    for (int i = 0; i < 7; ++i)
        bits = (bits << 1) | (days.at(i) == QLatin1Char('1') ? 1 : 0);
    return bits;
}

// Three-way comparison built on the less-than operator alone, so it serves numbers, flags and list
// positions alike.
template <class T> int Cmp(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

// A column outside the table is clamped to the nearest end, so -1 gives the first definition and
// the table is never read out of bounds.
const TSchedulerColumnDef& SchedulerColumnDef(int AColumn)
{
    return GColumns[std::clamp(AColumn, 0, scColumnCount - 1)];
}

// Takes a snapshot of the system's formats, day names and week start. Later changes to these
// settings reach the cells only when a new context is made.
TSchedulerTextContext TSchedulerTextContext::System()
{
    TSchedulerTextContext c;
    c.ShortDateFormat = LocaleShortDateFormat();
    c.LongTimeFormat = LocaleLongTimeFormat();
    const QLocale locale = QLocale::system();
    c.Locale = locale;
    for (int i = 0; i < 7; ++i) {
        // Index 0 is Sunday throughout the scheduler's day arrays, whereas QLocale counts Monday
        // as 1 and Sunday as 7.
        const QString name = locale.dayName(i == 0 ? 7 : i, QLocale::ShortFormat);
        c.ShortDayNames << name;
        // An empty day name becomes a question mark, so that DayLetters keeps one character per
        // day and can be indexed by day.
        c.DayLetters += name.isEmpty() ? QStringLiteral("?") : name.left(1);
    }
    c.MondayFirst = WeekStartsMonday();
    c.Clock24h = MainProfile() && MainProfile()->ForceClock24h;
    c.Today = [] { return ::Date(); };
    return c;
}

// Splits a group name such as News[#Red] into the shown name, News, and a colour. After the
// marker, a second # starts a hexadecimal value, a digit starts a decimal one, and anything else
// is looked up as a colour name with cl in front. So [##FF] and [#255] both give 255, and [#Red]
// looks up clRed. AShownName may be null.
TColor GroupSuffixColor(const QString& AGroupName, QString* AShownName)
{
    const qsizetype at = AGroupName.indexOf(QLatin1String("[#"));
    // The shown name is set before the colour is parsed, so the marker is hidden even when the
    // colour turns out to be unreadable and clNone is returned.
    if (AShownName)
        *AShownName = at < 0 ? AGroupName : AGroupName.left(at);
    if (at < 0)
        return clNone;
    QString rest = AGroupName.mid(at + 2);
    const qsizetype close = rest.indexOf(QLatin1Char(']'));
    if (close >= 0)
        rest.remove(close, 1);
    if (rest.isEmpty())
        return clNone;
    bool ok = false;
    if (rest.at(0) == QLatin1Char('#')) {
        const uint value = rest.mid(1).toUInt(&ok, 16);
        return ok && !rest.mid(1).isEmpty() ? TColor(value) : clNone;
    }
    if (rest.at(0).isDigit()) {
        const int value = rest.toInt(&ok, 10);
        return ok ? TColor(uint32_t(value)) : clNone;
    }
    uint32_t colour = 0;
    return IdentToColor(QStringLiteral("cl") + rest, colour) ? colour : clNone;
}

// Replaces the year by asterisks, as the event recurs each year: dd.MM.yyyy becomes dd.MM.**** and
// a two-digit year becomes **. Asterisks are not format letters, so QLocale prints them as they
// are.
QString EveryYearDateFormat(const QString& AShortDateFormat)
{
    static const QRegularExpression yy(QStringLiteral("yy"), QRegularExpression::CaseInsensitiveOption);
    QString f = AShortDateFormat;
    return f.replace(yy, QStringLiteral("**"));
}

// Shows either the weekly pattern or the weekday of a dated event. An event with neither weekdays
// nor a date shows all seven letters.
QString SchedulerWeekDaysText(const TSchedule& AEvent, const TSchedulerTextContext& AContext)
{
    const QString letters = AContext.DayLetters.leftJustified(7, QLatin1Char('?'));
    // Each day gives exactly one character, a letter or a dash, which is what lets Sunday be moved
    // by cutting off the first character. With the letters SMTWTFS and the flags 0111110 the text
    // is –MTWTF–, or MTWTF–– when the week starts on Monday.
    if (AEvent.UseDaysOfWeek || !AEvent.UseDate) {
        QString text;
        for (int i = 0; i < 7; ++i)
            text += AEvent.UseDaysOfWeek && AEvent.Days[size_t(i)] == '0' ? Dash : letters.mid(i, 1);
        if (AContext.MondayFirst)
            text = text.mid(1) + text.at(0);
        return text;
    }
    const TDateTime day = DateOf(std::fabs(AEvent.Time));
    // The context can supply its own idea of today; without one the system date is used. A date
    // before today gives an empty cell.
    const TDateTime today = AContext.Today ? AContext.Today() : ::Date();
    if (day < DateOf(today))
        return {};
    // DayOfWeek counts from 1 for Sunday, so one is subtracted to match the letters: a Wednesday
    // is 4, gives position 3 and appears as –––[W]–––.
    const int pos = DayOfWeek(day) - 1;
    QString text;
    for (int i = 0; i < 7; ++i)
        text += i == pos ? QStringLiteral("[") + letters.at(i) + QStringLiteral("]") : Dash;
    return text;
}

// Produces the display text of one cell from the event and the context alone, without touching the
// model. An unknown column gives empty text.
QString SchedulerCellText(const TSchedule& AEvent, int AColumn, const TSchedulerTextContext& AContext)
{
    switch (AColumn) {
    case scRunIn:
        // The asterisk sets events started by DTMF only apart from those with an ordinary
        // countdown. An empty countdown stays empty rather than showing a lone asterisk.
        return DtmfOnly(AEvent) && !AEvent.TimeToStart.isEmpty() ? AEvent.TimeToStart + QLatin1Char('*')
                                                                 : AEvent.TimeToStart;
    case scDate:
        if (!AEvent.UseDate)
            return {};
        return FormatDate(AEvent.Time,
                          AEvent.EveryYear ? EveryYearDateFormat(AContext.ShortDateFormat) : AContext.ShortDateFormat,
                          AContext.Locale);
    case scTime:
        // For a DTMF-only event the column shows the tone string, as the clock time does not
        // apply. Otherwise a time appears just for TimeType 0.
        if (DtmfOnly(AEvent))
            return AEvent.DTMFString;
        if (AEvent.TimeType == 0)
            return FormatTime(AEvent.Time, AContext.Clock24h ? QStringLiteral("HH:mm:ss") : AContext.LongTimeFormat,
                              AContext.Locale);
        return {};
    case scNoWait:
        return AEvent.Imm ? Dot : QString();
    case scWeekDays:
        return SchedulerWeekDaysText(AEvent, AContext);
    case scAction: {
        const QStringList lines = SplitActionLines(AEvent.FileName);
        // A line break would spoil a one-line cell, so several actions are joined: two lines a and
        // b become "multiple: a | b". The tooltip in data() still gives the full text.
        if (AEvent.FileName.contains(QLatin1Char('\n')) || AEvent.FileName.contains(QLatin1Char('\r')))
            return QStringLiteral("multiple: ") + lines.join(QStringLiteral(" | "));
        return FormatEventFileForLog(AEvent.FileName);
    }
    case scName:
        return AEvent.TaskName;
    case scNextRun:
        return AEvent.NextRunStr;
    case scOverlay:
        return AEvent.Above ? Dot : QString();
    case scMusicLevel:
        return AEvent.Above ? QString::number(AEvent.MuteLev) : QString();
    default:
        return {};
    }
}

TColor SchedulerFlashColor()
{
    return GFlashColor;
}

// Stores the colour and nothing more. No view is told, so the caller has to see to the repaint.
void SetSchedulerFlashColor(TColor AColor)
{
    GFlashColor = AColor;
}

QColor ResolveSchedulerColor(TColor AColor)
{
    return ColorToQColor(AColor);
}

// ---------------------------------------------------------------------------

TSchedulerTreeModel::TSchedulerTreeModel(QObject* AParent) : QAbstractItemModel(AParent)
{
    Context = TSchedulerTextContext::System();
    for (int i = 0; i < scColumnCount; ++i)
        FCaptions[i] = QString::fromLatin1(GColumns[i].Caption);
}

TSchedulerTreeModel::~TSchedulerTreeModel() = default;

void TSchedulerTreeModel::Clear()
{
    // During a rebuild the model reset is already open, and beginResetModel must not be nested.
    // The nodes are dropped here, and EndRebuild closes the reset.
    if (FRebuilding) {
        FRoots.clear();
        FGroups.clear();
        return;
    }
    beginResetModel();
    FRoots.clear();
    FGroups.clear();
    FListOrder.clear();
    endResetModel();
}

// Opens a model reset that EndRebuild must close. In between, AddEvent is called once for each
// event in list order; it sends no row signals of its own, so rows may be added only inside this
// pair. Nodes and indexes from before are invalid from here on.
void TSchedulerTreeModel::BeginRebuild()
{
    beginResetModel();
    FRebuilding = true;
    FRoots.clear();
    FGroups.clear();
    FListOrder.clear();
}

// Adds a row for the event, creating its group row when the first event of that group arrives.
// Groups match without regard to case and show the first spelling. For A without a group, B in
// News and C in news, the roots are A in row 0 and News in row 1, with B and C as its rows 0 and
// 1. The model points at the event but does not own it.
TSchedulerTreeModel::TNode* TSchedulerTreeModel::AddEvent(TSchedule* AEvent, bool AShowGroups)
{
    auto node = std::make_unique<TNode>();
    node->Event = AEvent;
    // The number of events added so far becomes the event's list position. Sorting relies on it
    // for ties and for returning to list order.
    FListOrder.insert(AEvent, FListOrder.size());
    // The pointer is taken before ownership moves into a list. The node itself stays at its
    // address, so the pointer remains good for the return value.
    TNode* p = node.get();
    if (AShowGroups && !AEvent->GroupName.isEmpty()) {
        const QString key = AEvent->GroupName.toLower();
        TNode* group = FGroups.value(key);
        if (!group) {
            auto g = std::make_unique<TNode>();
            g->GroupName = AEvent->GroupName;
            g->GroupColor = GroupSuffixColor(g->GroupName);
            group = g.get();
            group->Row = int(FRoots.size());
            FRoots.push_back(std::move(g));
            FGroups.insert(key, group);
        }
        node->Parent = group;
        node->Row = int(group->Children.size());
        group->Children.push_back(std::move(node));
    } else {
        node->Row = int(FRoots.size());
        FRoots.push_back(std::move(node));
    }
    return p;
}

void TSchedulerTreeModel::EndRebuild()
{
    FRebuilding = false;
    // The group lookup serves only AddEvent and is dropped with the rebuild. FListOrder is kept,
    // because later sorts need it.
    FGroups.clear();
    endResetModel();
}

// Indexes carry their node as the internal pointer, so the argument must come from this model and
// from after its last reset. The invalid index gives null, which callers treat as the root or as
// no row.
TSchedulerTreeModel::TNode* TSchedulerTreeModel::NodeOf(const QModelIndex& AIndex) const
{
    return AIndex.isValid() ? static_cast<TNode*>(AIndex.internalPointer()) : nullptr;
}

// Builds the index from the node's stored Row, so Row must match the node's place in its list
// whenever this is called. AddEvent and SortChildren keep it so.
QModelIndex TSchedulerTreeModel::IndexOf(const TNode* ANode, int AColumn) const
{
    if (!ANode)
        return {};
    return createIndex(ANode->Row, AColumn, const_cast<TNode*>(ANode));
}

// Searches the rows one by one and gives an invalid index if the event has none. AEvent must not
// be null, since group rows hold a null Event and would match.
QModelIndex TSchedulerTreeModel::IndexOfEvent(const TSchedule* AEvent) const
{
    for (TNode* n : AllNodes())
        if (n->Event == AEvent)
            return IndexOf(n);
    return {};
}

// Lists each top-level row followed by its children, in current display order. Two levels are
// enough because groups contain events and never other groups. The pointers hold until the tree is
// cleared or rebuilt.
std::vector<TSchedulerTreeModel::TNode*> TSchedulerTreeModel::AllNodes() const
{
    std::vector<TNode*> out;
    for (const auto& r : FRoots) {
        out.push_back(r.get());
        for (const auto& c : r->Children)
            out.push_back(c.get());
    }
    return out;
}

// Orders two rows for a column. Three rules ignore the direction: event rows come before group
// rows, groups run by ascending name, and enabled events come before disabled ones.
int TSchedulerTreeModel::CompareNodes(const TNode* P, const TNode* Q, int AColumn, bool ADescending) const
{
    const bool pGroup = !P->Event, qGroup = !Q->Event;
    if (pGroup && qGroup) {
        // Groups by name, always ascending.
        const int c = QString::compare(P->GroupName, Q->GroupName, Qt::CaseInsensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (pGroup != qGroup)
        return pGroup ? 1 : -1; // event rows before group rows, in both directions
    const TSchedule& p = *P->Event;
    const TSchedule& q = *Q->Event;
    int r = 0;
    switch (AColumn) {
    case scRunIn:
    case scNextRun:
        r = Cmp(p.EnabledEvent ? p.IntTimeToStart : NotScheduled, q.EnabledEvent ? q.IntTimeToStart : NotScheduled);
        break;
    case scDate:
        r = Cmp(std::floor(std::fabs(p.Time)), std::floor(std::fabs(q.Time)));
        break;
    case scTime:
        r = Cmp(TimeOf(p.Time), TimeOf(q.Time));
        break;
    case scNoWait:
        r = Cmp(p.Imm, q.Imm);
        break;
    case scOverlay:
        r = Cmp(p.Above, q.Above);
        break;
    case scMusicLevel:
        // The level counts as 0 without the overlay flag, in line with the cell, which is blank in
        // that case.
        r = Cmp(p.MuteLev * int(p.Above), q.MuteLev * int(q.Above));
        break;
    case scWeekDays:
        r = Cmp(DaysBits(p, Context.MondayFirst), DaysBits(q, Context.MondayFirst));
        break;
    case scAction:
        r = QString::localeAwareCompare(p.FileName.toLower(), q.FileName.toLower());
        break;
    case scName:
        r = QString::localeAwareCompare(p.TaskName.toLower(), q.TaskName.toLower());
        break;
    default:
        break;
    }
    r = r < 0 ? -1 : (r > 0 ? 1 : 0);
    // The direction is applied before the checks that follow, so it cannot reverse them. Sorted
    // downwards by Run in, events at 10 and 50 and a disabled one come out as 50, 10, disabled.
    if (ADescending)
        r = -r;
    // Enabled events come first whatever the direction.
    if (p.EnabledEvent != q.EnabledEvent)
        return p.EnabledEvent ? -1 : 1;
    // Equal events fall back to their list position, in ascending order for either direction,
    // which keeps the result the same from one sort to the next.
    if (r == 0)
        r = Cmp(FListOrder.value(&p, -1), FListOrder.value(&q, -1));
    return r;
}

// Sorts one level, renumbers it and then does the same for the children of each row. A negative
// column means no sort column and restores the list order.
void TSchedulerTreeModel::SortChildren(std::vector<std::unique_ptr<TNode>>& AList, int AColumn, bool ADescending)
{
    if (AColumn < 0) {
        // Back to list order; groups keep the order of their first event.
        auto firstOrder = [this](const TNode* n) {
            if (n->Event)
                return FListOrder.value(n->Event, 0);
            // A group stands where its earliest event does: with events 0 and 2 in a group and
            // event 1 outside, the group has key 0 and comes first. A group without children would
            // go last.
            int best = INT32_MAX;
            for (const auto& c : n->Children)
                best = std::min(best, FListOrder.value(c->Event, 0));
            return best;
        };
        std::stable_sort(AList.begin(), AList.end(),
                         [&](const auto& a, const auto& b) { return firstOrder(a.get()) < firstOrder(b.get()); });
    } else {
        std::stable_sort(AList.begin(), AList.end(), [&](const auto& a, const auto& b) {
            return CompareNodes(a.get(), b.get(), AColumn, ADescending) < 0;
        });
    }
    for (size_t i = 0; i < AList.size(); ++i) {
        // IndexOf builds indexes from Row, so it has to be rewritten as soon as the order changes.
        AList[i]->Row = int(i);
        SortChildren(AList[i]->Children, AColumn, ADescending);
    }
}

// Sorts in place as a layout change instead of a reset, so that selection, current row and
// expanded groups survive. Sorting moves the owning pointers but not the nodes, which is why nodes
// can be remembered before and turned into new indexes afterwards.
void TSchedulerTreeModel::Sort(int AColumn, bool ADescending)
{
    emit layoutAboutToBeChanged();
    // The persistent indexes are read after the signal, because views may create more of them in
    // response to it.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::pair<TNode*, int>> nodes;
    nodes.reserve(size_t(before.size()));
    for (const QModelIndex& i : before)
        nodes.push_back({NodeOf(i), i.column()});
    // Countdowns age between refreshes, so they are brought up to date before being compared, and
    // not during the sort, where changing keys would upset the order.
    if (AColumn == scRunIn || AColumn == scNextRun)
        RefreshTimesToStart();
    SortChildren(FRoots, AColumn, ADescending);
    QModelIndexList after;
    after.reserve(before.size());
    for (const auto& [n, col] : nodes)
        after << IndexOf(n, col);
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

QModelIndex TSchedulerTreeModel::index(int ARow, int AColumn, const QModelIndex& AParent) const
{
    if (ARow < 0 || AColumn < 0 || AColumn >= scColumnCount)
        return {};
    const TNode* parent = NodeOf(AParent);
    // No parent node means the top level. An event row has an empty child list, so any row asked
    // for beneath it fails the range check.
    const auto& list = parent ? parent->Children : FRoots;
    if (ARow >= int(list.size()))
        return {};
    return createIndex(ARow, AColumn, list[size_t(ARow)].get());
}

QModelIndex TSchedulerTreeModel::parent(const QModelIndex& AIndex) const
{
    const TNode* n = NodeOf(AIndex);
    return n && n->Parent ? IndexOf(n->Parent) : QModelIndex();
}

int TSchedulerTreeModel::rowCount(const QModelIndex& AParent) const
{
    // By Qt's convention only column 0 has children; other columns report none.
    if (AParent.isValid() && AParent.column() != 0)
        return 0;
    const TNode* n = NodeOf(AParent);
    return int(n ? n->Children.size() : FRoots.size());
}

int TSchedulerTreeModel::columnCount(const QModelIndex&) const
{
    return scColumnCount;
}

// Background of a row; an invalid colour leaves it to the view. Later steps win: the event's own
// colour, then the flash if the row is not selected, then clWindow for a disabled event, which
// neither flashes nor shows its colour. Whatever ends as clWindow is replaced by ListColor if one
// is set.
QColor TSchedulerTreeModel::RowColor(const TNode* ANode, bool ASelected) const
{
    if (!ANode || !ANode->Event || !SchedulerOn)
        return {};
    const TSchedule& e = *ANode->Event;
    TColor c = e.BackColor;
    if (e.Flashing && !ASelected)
        c = SchedulerFlashColor();
    if (!e.EnabledEvent)
        c = clWindow;
    if (c == clWindow && ListColor.isValid())
        return ListColor;
    return ResolveSchedulerColor(c);
}

// Text colour, the counterpart of RowColor. A selected row flashes in its text, as RowColor leaves
// its background alone. Group rows use the colour from their name, and grey marks a disabled event
// or a scheduler that is switched off.
QColor TSchedulerTreeModel::TextColor(const TNode* ANode, bool ASelected) const
{
    if (!ANode)
        return {};
    if (!ANode->Event)
        return ANode->GroupColor != clNone ? ResolveSchedulerColor(ANode->GroupColor) : QColor();
    const TSchedule& e = *ANode->Event;
    if (!SchedulerOn || !e.EnabledEvent)
        return QColor(Qt::gray);
    TColor c = e.FontColor;
    if (e.Flashing && ASelected && SchedulerFlashColor() != clWindow)
        c = SchedulerFlashColor();
    if (c == clWindowText && ListTextColor.isValid())
        return ListTextColor;
    return ResolveSchedulerColor(c);
}

// Group rows show text in the icon column alone, with the colour marker cut off. The model does
// not know the selection, so both colour methods are asked for the unselected state. An empty
// QVariant tells the view to use its own default.
QVariant TSchedulerTreeModel::data(const QModelIndex& AIndex, int ARole) const
{
    const TNode* n = NodeOf(AIndex);
    if (!n)
        return {};
    const int col = AIndex.column();
    if (!n->Event) {
        switch (ARole) {
        case Qt::DisplayRole:
            if (col == IconColumn) {
                QString shown;
                GroupSuffixColor(n->GroupName, &shown);
                return shown;
            }
            return {};
        case Qt::FontRole: {
            QFont f;
            f.setBold(true);
            return f;
        }
        case Qt::ForegroundRole: {
            const QColor c = TextColor(n, false);
            return c.isValid() ? QVariant(c) : QVariant();
        }
        default:
            return {};
        }
    }
    switch (ARole) {
    case Qt::DisplayRole:
        return SchedulerCellText(*n->Event, col, Context);
    case Qt::ToolTipRole:
        return col == scAction ? QVariant(n->Event->FileName) : QVariant();
    case Qt::DecorationRole:
        // The icon source is a callback that may be unset, and a negative image index means the
        // event has no icon.
        if (col == IconColumn && Icon && n->Event->ItemImageIndex >= 0)
            return Icon(n->Event->ItemImageIndex);
        return {};
    case Qt::BackgroundRole: {
        const QColor c = RowColor(n, false);
        return c.isValid() ? QVariant(c) : QVariant();
    }
    case Qt::ForegroundRole:
        return TextColor(n, false);
    default:
        return {};
    }
}

QVariant TSchedulerTreeModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation == Qt::Horizontal && ARole == Qt::DisplayRole && ASection >= 0 && ASection < scColumnCount)
        return FCaptions[ASection];
    return {};
}

bool TSchedulerTreeModel::setHeaderData(int ASection, Qt::Orientation AOrientation, const QVariant& AValue, int ARole)
{
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole || ASection < 0 || ASection >= scColumnCount)
        return false;
    FCaptions[ASection] = AValue.toString();
    // Header views repaint a caption only when told, so the signal must follow the change.
    emit headerDataChanged(AOrientation, ASection, ASection);
    return true;
}

Qt::ItemFlags TSchedulerTreeModel::flags(const QModelIndex& AIndex) const
{
    // The invalid index stands for the empty area of the tree. It accepts drops, though DropOn
    // changes nothing when there is no target row.
    if (!AIndex.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList TSchedulerTreeModel::mimeTypes() const
{
    return {QStringLiteral("application/x-selvantro-scheduler-rows")};
}

QMimeData* TSchedulerTreeModel::mimeData(const QModelIndexList&) const
{
    // The drop reads the selection of its own tree: the data only marks the drag.
    auto* m = new QMimeData;
    // The type is taken from mimeTypes so that the drag and the check for accepted types cannot
    // drift apart. Ownership of the new object passes to the caller, as Qt expects.
    m->setData(mimeTypes().first(), QByteArray("rows"));
    return m;
}
