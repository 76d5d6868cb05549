#pragma once

// The scheduler pane's event tree: its node data (event rows and group rows), the
// texts of its ten columns, the group colour suffix, the colours of rows and texts,
// and the sort order. The model holds pointers into SchedulerEvents; whoever frees
// events resets the model first (Clear). Main thread only.

#include "foundation/basetype.h"
#include "foundation/tdatetime.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TSchedule;

// Column indexes (sorting and texts use these, whatever the display order).
enum TSchedulerColumn : int {
    scRunIn = 0,
    scDate,
    scTime,
    scNoWait,
    scWeekDays,
    scAction,
    scName,
    scNextRun,
    scOverlay,
    scMusicLevel,
    scColumnCount
};

struct TSchedulerColumnDef
{
    const char* Caption;
    int Position; // initial display position
    int Width;
    const char* LangKey; // key in section "ScheduleColumns"
};
const TSchedulerColumnDef& SchedulerColumnDef(int AColumn);

// What the texts depend on besides the event: the locale's formats and day letters,
// the week start, the 24-hour setting and today's date. Tests set their own.
struct TSchedulerTextContext
{
    QLocale Locale = QLocale::c(); // names and AM/PM designators of the formats
    QString ShortDateFormat;       // a QDateTime format
    QString LongTimeFormat;        // a QDateTime format, no zone
    QString DayLetters;            // seven letters, Sunday first
    QStringList ShortDayNames;     // seven names, Sunday first
    bool MondayFirst = false;
    bool Clock24h = false;
    std::function<TDateTime()> Today; // the computer's date
    // From the system locale, the profile and the local clock.
    static TSchedulerTextContext System();
};

// The colour of a group name's "[#...]" suffix; clNone when there is none or it is
// no colour. AShownName gets the part before "[#".
TColor GroupSuffixColor(const QString& AGroupName, QString* AShownName = nullptr);

QString SchedulerCellText(const TSchedule& AEvent, int AColumn, const TSchedulerTextContext& AContext);
QString SchedulerWeekDaysText(const TSchedule& AEvent, const TSchedulerTextContext& AContext);
// The locale's short date format with every "yy" (any case) replaced by "**".
QString EveryYearDateFormat(const QString& AShortDateFormat);

// The process-wide flash colour that the host toggles every 400 ms.
TColor SchedulerFlashColor();
void SetSchedulerFlashColor(TColor AColor);

// A TColor as drawn: window and window-text system colours resolve to the palette.
QColor ResolveSchedulerColor(TColor AColor);

class TSchedulerTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    struct TNode
    {
        TSchedule* Event = nullptr; // none for a group node
        QString GroupName;          // group nodes: the name with any colour suffix
        TColor GroupColor = clNone;
        TNode* Parent = nullptr;
        int Row = 0; // position among its siblings
        std::vector<std::unique_ptr<TNode>> Children;
    };

    explicit TSchedulerTreeModel(QObject* AParent = nullptr);
    ~TSchedulerTreeModel() override;

    // Empties the tree (before events are freed).
    void Clear();
    // Begins a rebuild: the tree is empty until EndRebuild.
    void BeginRebuild();
    TNode* AddEvent(TSchedule* AEvent, bool AShowGroups);
    void EndRebuild();

    TNode* NodeOf(const QModelIndex& AIndex) const;
    QModelIndex IndexOf(const TNode* ANode, int AColumn = 0) const;
    QModelIndex IndexOfEvent(const TSchedule* AEvent) const;
    int TopCount() const { return int(FRoots.size()); }
    TNode* Top(int ARow) const { return FRoots[size_t(ARow)].get(); }
    // Every node in tree order (a group, then its events).
    std::vector<TNode*> AllNodes() const;

    // Sorts the tree by column (-1: back to list order); ADescending inverts.
    void Sort(int AColumn, bool ADescending);
    // -1, 0 or 1 for two nodes under the same parent, ascending, before the direction.
    int CompareNodes(const TNode* P, const TNode* Q, int AColumn, bool ADescending) const;

    TSchedulerTextContext Context;
    bool SchedulerOn = true; // the pane's "On" box: colours only while it is checked
    // The list's own colours (invalid: the system's): a row or text of the system window
    // colours (clWindow, clWindowText) takes them, so a dark list shows no white rows.
    QColor ListColor;
    QColor ListTextColor;
    int IconColumn = 0;      // the logical column shown at display position 0
    std::function<QIcon(int AImageIndex)> Icon;

    QModelIndex index(int ARow, int AColumn, const QModelIndex& AParent = {}) const override;
    QModelIndex parent(const QModelIndex& AIndex) const override;
    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;
    bool setHeaderData(int ASection, Qt::Orientation AOrientation, const QVariant& AValue, int ARole) override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
    // Internal moves only: the pane handles the drop itself.
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& AIndexes) const override;

    // The selected row's background and text colours, as the pane paints them.
    QColor RowColor(const TNode* ANode, bool ASelected) const;
    QColor TextColor(const TNode* ANode, bool ASelected) const;

private:
    void SortChildren(std::vector<std::unique_ptr<TNode>>& AList, int AColumn, bool ADescending);
    std::vector<std::unique_ptr<TNode>> FRoots;
    QHash<QString, TNode*> FGroups;          // lower-cased name -> top-level group node (during a rebuild)
    QHash<const TSchedule*, int> FListOrder; // the events' list positions, for ties
    QString FCaptions[scColumnCount];
    bool FRebuilding = false;
};
