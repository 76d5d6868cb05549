// The scheduler pane's display side: controls, the tree's rebuild, switches, sorting,
// filter bar, groups and search. The commands are in fr_scheduler_cmds.cpp.
#include "scheduler/fr_scheduler.h"

#include "controls/qvvirtualtrees.h"
#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "platform/sys/sys_msgbox.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_views.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDropEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace {

// The live panes: the constructor appends itself and the destructor removes itself, so the
// pointers here stay valid. SetItemHeight walks this list to reach all panes.
QList<TSchedulerFr*>& Frames()
{
    static QList<TSchedulerFr*> frames;
    return frames;
}

// Row height in pixels, common to all panes. SetItemHeight changes it and each pane's delegate
// applies it in sizeHint.
int GItemHeight = 0;

// The event icons, drawn once per set: set 0 coloured and filled, set 1 outlined.
QIcon DrawEventIcon(int AImageIndex, int ASet)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // These indexes get the small open circle added at the end. Index 3, for instance, is the
    // picture of index 2 plus that mark, and 12 is the note plus the mark.
    const bool repeat = AImageIndex == 3 || AImageIndex == 6 || AImageIndex == 9 || AImageIndex == 12;
    QColor colour;
    switch (AImageIndex) {
    case 2:
    case 3:
        colour = QColor(0x8E, 0x44, 0xAD); // command: a gear-like cog
        break;
    case 5:
    case 6:
        colour = QColor(0xD3, 0x54, 0x00); // several actions: stacked sheets
        break;
    case 8:
    case 9:
        colour = QColor(0x21, 0x7D, 0xBB); // playlist: lines
        break;
    case 85:
        colour = QColor(0x16, 0xA0, 0x85); // advertisement block
        break;
    default:
        colour = QColor(0x27, 0xAE, 0x60); // track, folder or stream: a note
        break;
    }
    const QPen pen(ASet == 0 ? colour.darker(130) : QColor(0x50, 0x50, 0x50), 1.2);
    p.setPen(pen);
    p.setBrush(ASet == 0 ? QBrush(colour) : Qt::NoBrush);
    switch (AImageIndex) {
    case 2:
    case 3:
        p.drawEllipse(QRectF(3, 3, 10, 10));
        p.setBrush(ASet == 0 ? QBrush(Qt::white) : Qt::NoBrush);
        p.drawEllipse(QRectF(6, 6, 4, 4));
        break;
    case 5:
    case 6:
        p.drawRect(QRectF(5, 2, 9, 9));
        p.drawRect(QRectF(2, 5, 9, 9));
        break;
    case 8:
    case 9:
        // Four bars, at y = 3, 6, 9 and 12.
        for (int y = 3; y <= 12; y += 3)
            p.drawRect(QRectF(2, y, 12, 1.5));
        break;
    case 85:
        p.drawRoundedRect(QRectF(2, 3, 12, 10), 2, 2);
        break;
    default: {
        p.drawEllipse(QRectF(3, 9, 5, 4));
        p.drawLine(QPointF(8, 11), QPointF(8, 2));
        p.drawLine(QPointF(8, 2), QPointF(13, 4));
        break;
    }
    }
    if (repeat) {
        p.setPen(QPen(ASet == 0 ? QColor(0xC0, 0x39, 0x2B) : QColor(0x20, 0x20, 0x20), 1.6));
        p.setBrush(Qt::NoBrush);
        // Qt measures arcs in sixteenths of a degree: this starts at 30 degrees and spans 300,
        // leaving a gap of 60 that makes it read as a loop.
        p.drawArc(QRectF(9, 9, 6, 6), 30 * 16, 300 * 16);
    }
    return QIcon(pm);
}

// Grid lines between the cells, and the selected row's text colour (a flashing selected
// row shows its text in the flash colour).
class TSchedulerItemDelegate : public QStyledItemDelegate
{
public:
    TSchedulerItemDelegate(TSchedulerTreeModel* AModel, QObject* AParent) : QStyledItemDelegate(AParent), FModel(AModel)
    {
    }
    QColor GridColor = QColor(0xF3, 0xF3, 0xF3);

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        QStyleOptionViewItem opt(AOption);
        const auto* node = FModel->NodeOf(AIndex);
        // Group rows have no Event, so they skip this and keep the ordinary selected text colour.
        if (node && node->Event && (opt.state & QStyle::State_Selected)) {
            const QColor c = FModel->TextColor(node, true);
            if (c.isValid() && node->Event->Flashing)
                opt.palette.setColor(QPalette::HighlightedText, c);
        }
        QStyledItemDelegate::paint(APainter, opt, AIndex);
        // Drawn after the cell, so the lines lie on top of its background. Each cell draws just
        // its right and bottom edge, so neighbours do not double a line. The save and restore keep
        // the pen from leaking into the next cell.
        APainter->save();
        APainter->setPen(GridColor);
        APainter->drawLine(opt.rect.topRight(), opt.rect.bottomRight());
        APainter->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
        APainter->restore();
    }

    // Rows of the height every pane shares (0: the style's own). Not through a style
    // sheet: that changes the view's metrics, and saved column widths would drift.
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(AOption, AIndex);
        if (GItemHeight > 0)
            size.setHeight(GItemHeight);
        return size;
    }

private:
    TSchedulerTreeModel* FModel;
};

} // namespace

QList<TSchedulerFr*> GetSchedulerFrames()
{
    // Returned by value, so a caller can walk its copy while panes are created or destroyed. The
    // pointers in it are not kept alive by that.
    return Frames();
}

TSchedulerFr::TSchedulerFr(ISchedulerPaneHost* AHost, QWidget* AParent)
    : QWidget(AParent), FHost(AHost), FMsgWnd([this](UINT Msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
          // Taken as handled until the last branch says otherwise, so messages other than these
          // two are passed on as not handled.
          handled = true;
          if (Msg == WM_APP)
              UpdateSchedulerFrames(false);
          else if (Msg == WM_APP + 1)
              btsaddClick(1);
          else
              handled = false;
          return 0;
      })
{
    setObjectName(QStringLiteral("SchedulerFr"));
    MarkAsFrame(this);
    // The controls come first, as everything later works on them, and the pane enters the lists
    // last, so whoever reaches it through them finds its widgets in place.
    CreateControls();
    CreateMenus();
    Frames().append(this);
    RegisterSchedulerPane(this);
}

TSchedulerFr::~TSchedulerFr()
{
    // The shared state may still name this pane as the active one; it is cleared only in that
    // case, so another pane's role is untouched.
    if (SchedulerState().ActiveFrame() == this)
        SchedulerState().SetActiveFrame(nullptr);
    UnregisterSchedulerPane(this);
    Frames().removeAll(this);
    // The dialog's parent can be the host's window, in which case it would outlive the pane. If it
    // was never opened the pointer is null and the delete does nothing.
    delete FindDialog.data();
}

void TSchedulerFr::CreateControls()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    pnSchedulerTop = new QWidget(this);
    pnSchedulerTop->setObjectName(QStringLiteral("pnSchedulerTop"));
    auto* top = new QHBoxLayout(pnSchedulerTop);
    top->setContentsMargins(4, 2, 2, 2);
    cbSchedule = new QCheckBox(QStringLiteral("On"), pnSchedulerTop);
    cbSchedule->setObjectName(QStringLiteral("cbSchedule"));
    cbSchedule->setChecked(true);
    chManual = new QCheckBox(QStringLiteral("Manual"), pnSchedulerTop);
    chManual->setObjectName(QStringLiteral("chManual"));
    btsstart = new QPushButton(QStringLiteral("Run Now"), pnSchedulerTop);
    btsstart->setObjectName(QStringLiteral("btsstart"));
    btsstart->setEnabled(false);
    btRunNowOpt = new QToolButton(pnSchedulerTop);
    btRunNowOpt->setObjectName(QStringLiteral("btRunNowOpt"));
    btRunNowOpt->setArrowType(Qt::DownArrow);
    btRunNowOpt->setEnabled(false);
    top->addWidget(cbSchedule);
    top->addWidget(chManual);
    top->addStretch(1);
    top->addWidget(btsstart);
    top->addWidget(btRunNowOpt);
    top->setSpacing(2);
    root->addWidget(pnSchedulerTop);

    Panel26 = new QWidget(this);
    Panel26->setObjectName(QStringLiteral("Panel26"));
    auto* filter = new QHBoxLayout(Panel26);
    filter->setContentsMargins(4, 0, 4, 0);
    cb_all = new QCheckBox(QStringLiteral("all"), Panel26);
    cb_all->setObjectName(QStringLiteral("cb_all"));
    cb_all->setChecked(true);
    filter->addWidget(cb_all);
    // Index 0 is Sunday. The same index serves cb_day, DayFilterChecked and the language keys cb_0
    // to cb_6, so the order of this array must not change; LayoutDayBoxes alters only where the
    // boxes stand.
    static const char* const days[7] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
    for (int i = 0; i < 7; ++i) {
        cb_day[i] = new QCheckBox(QString::fromLatin1(days[i]), Panel26);
        cb_day[i]->setObjectName(QStringLiteral("cb_%1").arg(i));
        cb_day[i]->setChecked(true);
        filter->addWidget(cb_day[i]);
        connect(cb_day[i], &QCheckBox::clicked, this, [this] { DayBoxClick(); });
    }
    chFilterEnabled = new QCheckBox(QStringLiteral("Enabled"), Panel26);
    chFilterEnabled->setObjectName(QStringLiteral("chFilterEnabled"));
    filter->addWidget(chFilterEnabled);
    filter->addStretch(1);
    Panel26->hide();
    root->addWidget(Panel26);

    EventList = new TVirtualTreeScheduler(this);
    EventList->setObjectName(QStringLiteral("EventList"));
    Model = new TSchedulerTreeModel(this);
    Model->Icon = [this](int AIdx) { return EventIcon(AIdx); };
    EventList->setModel(Model);
    EventList->setItemDelegate(new TSchedulerItemDelegate(Model, EventList));
    EventList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    EventList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Lets the view measure one row and use that height for all. SetItemHeight relies on this when
    // it asks for a new layout.
    EventList->setUniformRowHeights(true);
    EventList->setIndentation(ScaleForPPI(12));
    EventList->setAllColumnsShowFocus(true);
    EventList->setMouseTracking(true); // hot tracking
    EventList->setDragEnabled(true);
    EventList->setAcceptDrops(true);
    EventList->setDragDropMode(QAbstractItemView::DragDrop);
    EventList->setDefaultDropAction(Qt::MoveAction);
    EventList->setContextMenuPolicy(Qt::CustomContextMenu);
    // Two filters are needed: drag and drop events arrive at the viewport, key presses at the view
    // itself. eventFilter tells them apart by the object.
    EventList->viewport()->installEventFilter(this);
    EventList->installEventFilter(this);
    QHeaderView* header = EventList->header();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Section -1 means that no column carries the sort arrow; SetSort uses the same value for the
    // unsorted state.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setStretchLastSection(false);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // Widths go by the logical column index, which the moves below do not change. Those moves fill
    // the positions from left to right, so a column already placed is not shifted by a later one.
    for (int i = 0; i < scColumnCount; ++i)
        header->resizeSection(i, ScaleForPPI(SchedulerColumnDef(i).Width));
    // The initial display order.
    for (int pos = 0; pos < scColumnCount; ++pos)
        for (int i = 0; i < scColumnCount; ++i)
            if (SchedulerColumnDef(i).Position == pos)
                header->moveSection(header->visualIndex(i), pos);
    // Has to follow the moves, since the tree column depends on the display order. IconColumn then
    // copies it, so that the icon is drawn in the column that holds the tree.
    UpdateMainColumn(EventList);
    Model->IconColumn = EventList->treePosition();
    root->addWidget(EventList, 1);

    pnSchedulerBottom = new QWidget(this);
    pnSchedulerBottom->setObjectName(QStringLiteral("pnSchedulerBottom"));
    btsadd = new QPushButton(QStringLiteral("Add..."), pnSchedulerBottom);
    btsadd->setObjectName(QStringLiteral("btsadd"));
    btsedit = new QPushButton(QStringLiteral("Edit..."), pnSchedulerBottom);
    btsedit->setObjectName(QStringLiteral("btsedit"));
    btsedit->setEnabled(false);
    btsdel = new QPushButton(QStringLiteral("Delete"), pnSchedulerBottom);
    btsdel->setObjectName(QStringLiteral("btsdel"));
    btsdel->setEnabled(false);
    bts_listedit = new QPushButton(QStringLiteral("List \u25BE"), pnSchedulerBottom);
    bts_listedit->setObjectName(QStringLiteral("bts_listedit"));
    pnSchedulerBottom->setFixedHeight(btsadd->sizeHint().height() + 4);
    // The bottom buttons have no layout. This filter catches the panel's resize and
    // LayoutBottomBar places them by hand.
    pnSchedulerBottom->installEventFilter(this);
    root->addWidget(pnSchedulerBottom);

    tmrScheduleListSort = new QTimer(this);
    tmrScheduleListSort->setInterval(5000);
    // These two columns depend on the current time, so their order can go stale without any edit.
    // For other sort columns the tick does nothing.
    connect(tmrScheduleListSort, &QTimer::timeout, this, [this] {
        if (FSortColumn == scRunIn || FSortColumn == scNextRun)
            DoSortScheduleList();
    });
    tmrScheduleListSort->start();

    // The handlers hang on clicked, which setChecked and setCheckState do not emit. That is why
    // ShowSchedulerOn and ShowManual call their handler themselves after setting the box.
    connect(cbSchedule, &QCheckBox::clicked, this, [this] { cbScheduleClick(); });
    connect(chManual, &QCheckBox::clicked, this, [this] { chManualClick(); });
    connect(cb_all, &QCheckBox::clicked, this, [this] { cb_allClick(); });
    connect(chFilterEnabled, &QCheckBox::clicked, this, [this] {
        SchedulerState().SetActiveFrame(this);
        UpdateSchedulerFrames(true);
    });
    connect(header, &QHeaderView::sectionClicked, this, [this](int ASection) { EventListHeaderClick(ASection); });
    connect(header, &QHeaderView::sectionMoved, this, [this] { EventListHeaderDragged(); });
    connect(EventList, &QTreeView::collapsed, this, [this](const QModelIndex& AIndex) {
        const auto* n = Model->NodeOf(AIndex);
        // FRebuilding is tested because RebuildTree expands and collapses groups itself, and those
        // signals must not be recorded as the user's choice. The contains test keeps each name in
        // the list once.
        if (!FRebuilding && n && !n->Event && !MinimizedGroups.contains(n->GroupName))
            MinimizedGroups << n->GroupName;
    });
    connect(EventList, &QTreeView::expanded, this, [this](const QModelIndex& AIndex) {
        const auto* n = Model->NodeOf(AIndex);
        if (!FRebuilding && n && !n->Event)
            MinimizedGroups.removeAll(n->GroupName);
    });
    connect(EventList, &QTreeView::doubleClicked, this, [this] {
        // The Edit button's state decides, so a double click does nothing whenever Edit itself is
        // unavailable.
        if (btsedit->isEnabled())
            btsaddClick(0);
    });
    connect(EventList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { EventListChange(); });
    // A model reset empties the selection without a selectionChanged signal, so the dependent
    // controls need this second trigger.
    connect(Model, &QAbstractItemModel::modelReset, this, [this] { EventListChange(); });
}

// The order matters: the font and the translated captions come first, because the panel height,
// the button width and the menu texts below are taken from them.
void TSchedulerFr::Init()
{
    // The locale's formats and the profile's 24-hour setting as they are now.
    Model->Context = TSchedulerTextContext::System();
    if (TProfileStd* profile = MainProfile())
        if (TFont* f = profile->GetWindowFont(); f && !f->Name.isEmpty())
            SetFormFont(this, TFontToQFont(*f), false);
    TranslateColumns();
    TranslateForm(this, QStringLiteral("Form1.MenuItems"), true);
    TranslateForm(this, QStringLiteral("Form1.Captions"), true);
    // The menu items borrow the buttons' captions after translation, so both show the same words.
    Add1->setText(btsadd->text());
    Edit1->setText(btsedit->text());
    Delete1->setText(btsdel->text());
    RunNow1->setText(btsstart->text());
    pnSchedulerBottom->setFixedHeight(btsadd->sizeHint().height() + ScaleForPPI(4));
    btsstart->setFixedWidth(EventList->fontMetrics().horizontalAdvance(btsstart->text()) + ScaleForPPI(18));
    ScheduleFolder = GetDataFolder() + QStringLiteral("Presets/Schedule/");
    // Passing -1 keeps the shared height and only lays out the rows again, which the font set
    // above may call for.
    SetItemHeight(-1);
    EventList->header()->setFixedHeight(ScaleForPPI(27));
    UpdateColors();
}

void TSchedulerFr::UpdateColors()
{
    // These three defaults hold when there is no profile; otherwise the list and text colours are
    // replaced, and the grid colour just for a dark list.
    TColor lists = clWindow;
    TColor text = clWindowText;
    TColor grid = 0xF3F3F3;
    if (const TProfileStd* profile = MainProfile()) {
        lists = profile->ListsColor;
        text = ListsTextColor(*profile);
        // Light grid lines would stripe a dark list: the frame colour there.
        if (ColorLuminance(ColorToRGB(lists)) <= 100)
            grid = profile->FrameColor;
    }
    Model->ListColor = ResolveSchedulerColor(lists);
    Model->ListTextColor = ResolveSchedulerColor(text);
    // The cast relies on CreateControls having installed this delegate class; setting another
    // delegate on the tree would break it.
    static_cast<TSchedulerItemDelegate*>(EventList->itemDelegate())->GridColor = ResolveSchedulerColor(grid);
    QPalette pal = EventList->palette();
    pal.setColor(QPalette::Text, Model->ListTextColor);
    EventList->setPalette(pal);
    // Runs after Model->ListColor is set, because Recolour takes the background from there, and it
    // keeps the text colour just put into the palette.
    Recolour();
    RepaintTree();
}

void TSchedulerFr::TranslateColumns()
{
    QHeaderView* header = EventList->header();
    // Captions are assigned by column index, so a header with a different number of columns cannot
    // be translated sensibly and the call ends with an error.
    if (header->count() != scColumnCount)
        throw std::runtime_error("Scheduler list column name read error.");
    TQVMemIniFile ini(GetLangFileName());
    for (int i = 0; i < scColumnCount; ++i) {
        // The present caption serves as the fallback, so a key absent from the language file
        // leaves the column's title as it is.
        const QString current = Model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        Model->setHeaderData(i, Qt::Horizontal,
                             ini.ReadString(QStringLiteral("ScheduleColumns"),
                                            QString::fromLatin1(SchedulerColumnDef(i).LangKey), current),
                             Qt::DisplayRole);
    }
}

void TSchedulerFr::SetItemHeight(int AHeight)
{
    // The value -1 means "keep the height and just refresh". Other values, 0 included, are stored,
    // and 0 goes back to the style's own height.
    if (AHeight != -1)
        GItemHeight = AHeight;
    for (TSchedulerFr* pane : Frames())
        pane->EventList->doItemsLayout(); // uniform rows: the first row's height is measured again
    UpdateSchedulerFrames(false);
}

int TSchedulerFr::ItemHeight()
{
    return GItemHeight;
}

QIcon TSchedulerFr::EventIcon(int AImageIndex) const
{
    // An IconSetIdx of 1 chooses the outlined icons; other values, or no profile, choose the
    // coloured ones.
    const int set = MainProfile() && MainProfile()->IconSetIdx == 1 ? 1 : 0;
    // Shared by all panes and kept per set, so changing the set needs no clearing: lookups simply
    // move to the other half. There is no lock, as icons and pixmaps are for the GUI thread alone.
    static QHash<int, QIcon> cache[2];
    auto it = cache[set].find(AImageIndex);
    if (it == cache[set].end())
        it = cache[set].insert(AImageIndex, DrawEventIcon(AImageIndex, set));
    return *it;
}

// ---------------------------------------------------------------------------
// Tree

void TSchedulerFr::ClearTree()
{
    // Points at a node of the model, so it is dropped before the nodes are cleared.
    FFindPos = nullptr;
    Model->Clear();
}

void TSchedulerFr::RebuildTree()
{
    // A pending skip uses up this call: it is cancelled and the tree stays as it is, with its
    // selection and scroll position untouched.
    if (FSkipListUpdate) {
        CancelSkipListUpdate();
        return;
    }
    // While this is set, the collapsed and expanded handlers leave MinimizedGroups alone, so the
    // rebuild can read that list without altering it.
    FRebuilding = true;
    const int scroll = EventList->verticalScrollBar()->value();
    const TSchedulerTreeModel::TNode* first = FirstSelected();
    // The event is remembered rather than its node, because nodes do not survive the rebuild. Only
    // the first selected row is carried over, and a group row gives null, so then nothing is
    // selected again.
    TSchedule* remembered = first ? first->Event : nullptr;
    FFindPos = nullptr;
    Model->BeginRebuild();
    const TScheduleList& list = SchedulerEvents();
    for (int32_t i = 0; i < list.Count(); ++i)
        if (EventPassesFrameFilter(this, *list[i]))
            Model->AddEvent(list[i], FShowGroups);
    Model->EndRebuild();
    if (FShowGroups) {
        // Names of groups that are no longer shown are removed from MinimizedGroups, so such a
        // group appears expanded if it comes back.
        QStringList present;
        for (int r = 0; r < Model->TopCount(); ++r)
            if (!Model->Top(r)->Event)
                present << Model->Top(r)->GroupName;
        // Walked from the end, so that removing entry 2, say, leaves entries 1 and 0 where the
        // loop will look for them.
        for (qsizetype i = MinimizedGroups.size() - 1; i >= 0; --i)
            if (!present.contains(MinimizedGroups[i]))
                MinimizedGroups.removeAt(i);
        for (int r = 0; r < Model->TopCount(); ++r) {
            const auto* g = Model->Top(r);
            if (!g->Event)
                EventList->setExpanded(Model->IndexOf(g), !MinimizedGroups.contains(g->GroupName));
        }
    }
    if (remembered) {
        // The event may have been filtered out or deleted by now. The pointer is only looked up,
        // and an invalid index means that nothing gets selected.
        const QModelIndex idx = Model->IndexOfEvent(remembered);
        if (idx.isValid()) {
            EventList->selectionModel()->select(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            // NoUpdate moves the keyboard position without touching the selection made by the line
            // above.
            EventList->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
        }
    }
    DoSortScheduleList();
    // Set after the rows, their expansion and their order are final, since the bar's range depends
    // on them. A value beyond the new range is cut to its end by the scroll bar.
    EventList->verticalScrollBar()->setValue(scroll);
    FRebuilding = false;
    if (FHost)
        FHost->UpdateTimeLabels();
    RepaintTree();
}

void TSchedulerFr::RepaintTree()
{
    EventList->viewport()->update();
}

QList<TSchedulerTreeModel::TNode*> TSchedulerFr::SelectedTreeNodes() const
{
    // Tree order: a group row, then its events, then the next top-level row.
    QList<TSchedulerTreeModel::TNode*> out;
    // Asking for column 0 gives one index for each selected row. They come in the order of
    // selection, which is why they are sorted below.
    for (const QModelIndex& i : EventList->selectionModel()->selectedRows(0))
        if (auto* n = Model->NodeOf(i))
            out << n;
    // Sorts by top-level row, then by place inside it. The group in row 2 has key (2, 0), its
    // first event (2, 1), and the next top-level row (3, 0); the + 1 keeps a group ahead of its
    // own first event.
    auto key = [](const TSchedulerTreeModel::TNode* n) {
        return n->Parent ? std::pair(n->Parent->Row, n->Row + 1) : std::pair(n->Row, 0);
    };
    std::sort(out.begin(), out.end(), [&](const auto* a, const auto* b) { return key(a) < key(b); });
    return out;
}

TSchedulerTreeModel::TNode* TSchedulerFr::FirstSelected() const
{
    const auto nodes = SelectedTreeNodes();
    return nodes.isEmpty() ? nullptr : nodes.first();
}

// The result has one entry for each selected row in tree order. A group row contributes a null
// pointer, which callers have to expect.
QList<TSchedule*> TSchedulerFr::SelectedNodes()
{
    QList<TSchedule*> out;
    for (const auto* n : SelectedTreeNodes())
        out << n->Event;
    return out;
}

bool TSchedulerFr::FilterBarVisible()
{
    // Asks whether the bar itself was hidden, not whether it can be seen, so the filter still
    // counts while the window around the pane is not shown.
    return !Panel26->isHidden();
}

bool TSchedulerFr::DayFilterChecked(int ADay)
{
    // A day outside 0 to 6 gives false; the range test comes first and protects the array access.
    return ADay >= 0 && ADay < 7 && cb_day[ADay]->isChecked();
}

bool TSchedulerFr::EnabledFilterChecked()
{
    return chFilterEnabled->isChecked();
}

// ---------------------------------------------------------------------------
// Switches

void TSchedulerFr::ShowSchedulerOn(int AState)
{
    // Meant to run while SchedulerState().Updating() holds. Outside an update the handler called
    // below would take the change for a user's click and switch the scheduler over.
    cbSchedule->setCheckState(AState == cbChecked ? Qt::Checked
                                                  : (AState == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked));
    cbScheduleClick();
}

void TSchedulerFr::cbScheduleClick()
{
    // One handler serves two cases. On a click the new state follows from the shared state, not
    // from what the box now shows; during an update the shared state is already set and only this
    // pane's colours and the status need to follow.
    if (!SchedulerState().Updating()) {
        // A user click: grayed and off turn on, on turns off.
        SchedulerState().SetSchedulerOn(SchedulerState().SchedulerOn() == cbChecked ? cbUnchecked : cbChecked);
        return;
    }
    Recolour();
    RepaintTree();
    if (SchedulerState().CbUpdateStatus)
        SchedulerState().CbUpdateStatus();
}

void TSchedulerFr::Recolour()
{
    // Only a full check counts as on; the grayed state gets the same colours as off.
    const bool on = cbSchedule->checkState() == Qt::Checked;
    Model->SchedulerOn = on;
    QPalette pal = EventList->palette();
    QPalette cap = cbSchedule->palette();
    // The lists' colour (UpdateColors) while on; off, a grey of the same darkness.
    const QColor lists = Model->ListColor.isValid() ? Model->ListColor : QApplication::palette().color(QPalette::Base);
    if (on) {
        pal.setColor(QPalette::Base, lists);
        cap.setColor(QPalette::WindowText, QColor(0x00, 0x80, 0x00));
    } else {
        cap.setColor(QPalette::WindowText, QColor(0xFF, 0x00, 0x00));
        // The brightness runs from 0 to 255, with green weighing most. White gives 255 and the
        // light grey; a list of 32, 32, 32 gives 32, which is at most 100, and so the dark grey.
        const double lum = 0.2126 * lists.red() + 0.7152 * lists.green() + 0.0722 * lists.blue();
        pal.setColor(QPalette::Base, lum <= 100 ? QColor(0x25, 0x25, 0x25) : QColor(0xF4, 0xF4, 0xF4));
    }
    EventList->setPalette(pal);
    cbSchedule->setPalette(cap);
}

void TSchedulerFr::ShowManual(bool AChecked)
{
    // setChecked does not emit clicked, so the handler is called by hand. During an update it does
    // nothing more, which keeps the value from being sent back to where it came from.
    chManual->setChecked(AChecked);
    chManualClick();
}

void TSchedulerFr::chManualClick()
{
    if (!SchedulerState().Updating())
        SchedulerState().SetManual(chManual->isChecked());
}

void TSchedulerFr::ShowManualVisible(bool AVisible)
{
    chManual->setVisible(AVisible);
}

void TSchedulerFr::ShowSkipNextRun(bool AChecked)
{
    mSkipNextRun->setChecked(AChecked);
    mSkipNextRunClick();
}

void TSchedulerFr::mSkipNextRunClick()
{
    // During an update the value comes from the shared state and is only noted in the profile. On
    // a click it goes to the shared state instead, and the profile is not written here.
    if (SchedulerState().Updating()) {
        if (TProfileStd* profile = MainProfile())
            profile->SkipNextRunChecked = mSkipNextRun->isChecked();
    } else {
        SchedulerState().SetSkipNextRun(mSkipNextRun->isChecked());
    }
}

void TSchedulerFr::EnableSwitches(bool AEnabled)
{
    cbSchedule->setEnabled(AEnabled);
    chManual->setEnabled(AEnabled);
}

// ---------------------------------------------------------------------------
// Sorting

void TSchedulerFr::SetSort(int AColumn, bool ADescending)
{
    // A column outside the valid range becomes -1, unsorted. This sets the fields and the header
    // arrow only; the rows move when DoSortScheduleList is called.
    FSortColumn = AColumn >= 0 && AColumn < scColumnCount ? AColumn : -1;
    FSortDescending = ADescending;
    EventList->header()->setSortIndicator(FSortColumn, FSortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TSchedulerFr::DoSortScheduleList()
{
    // Without the profile's permission the rows keep the order they have.
    if (!MainProfile() || !MainProfile()->AllowScheduleSort)
        return;
    // Unsorted goes back to the list order.
    Model->Sort(FSortColumn, FSortDescending);
}

void TSchedulerFr::EventListHeaderClick(int AColumn)
{
    const bool allow = MainProfile() && MainProfile()->AllowScheduleSort;
    // With sorting allowed, repeated clicks on column 3 go from ascending to descending to
    // unsorted, and a click on another column starts there with ascending.
    if (AColumn != FSortColumn && allow)
        SetSort(AColumn, false);
    else if (FSortColumn >= 0 && !FSortDescending)
        SetSort(FSortColumn, true);
    else
        SetSort(-1, false);
    DoSortScheduleList();
}

void TSchedulerFr::EventListHeaderDragged()
{
    // Dragging can put another column first, so the tree column is worked out again and the icon
    // follows it, as after the initial ordering in CreateControls.
    UpdateMainColumn(EventList);
    Model->IconColumn = EventList->treePosition();
    RepaintTree();
}

// ---------------------------------------------------------------------------
// Filter bar and groups

bool TSchedulerFr::ShowFilters() const
{
    return Filter1->isChecked();
}

void TSchedulerFr::LayoutDayBoxes()
{
    auto* layout = static_cast<QHBoxLayout*>(Panel26->layout());
    // All seven boxes are taken out first, so the insert positions below count from a row holding
    // just cb_all in front and the remaining items behind.
    for (QCheckBox* box : cb_day)
        layout->removeWidget(box);
    // Position 0 belongs to cb_all, hence 1 + k. With Monday first, k = 0 picks index 1 (Mo) and k
    // = 6 picks (6 + 1) % 7 = 0 (Su).
    const bool monday = Model->Context.MondayFirst;
    for (int k = 0; k < 7; ++k)
        layout->insertWidget(1 + k, cb_day[monday ? (k + 1) % 7 : k]);
}

void TSchedulerFr::Filter1Click(bool AChecked)
{
    // The call may come from the menu or from code, so the action's tick is brought into line;
    // ShowFilters reads that tick.
    if (Filter1->isChecked() != AChecked)
        Filter1->setChecked(AChecked);
    Panel26->setVisible(AChecked);
    if (AChecked) {
        QFont f = cb_all->font();
        f.setBold(true);
        cb_all->setFont(f);
        // Done at the first showing and not in CreateControls, because the week's first day is
        // read from Model->Context, which Init fills later.
        if (!FDayBoxesLaidOut) {
            FDayBoxesLaidOut = true;
            LayoutDayBoxes();
        }
        // The captions are read each time the bar is shown, so a changed language takes effect at
        // the next showing. The built-in names step in for absent keys.
        TQVMemIniFile ini(GetLangFileName());
        const QString section = QStringLiteral("Schedule.Captions");
        cb_all->setText(ini.ReadString(section, QStringLiteral("cb_all"), QStringLiteral("All")));
        static const char* const days[7] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
        for (int i = 0; i < 7; ++i)
            cb_day[i]->setText(ini.ReadString(section, QStringLiteral("cb_%1").arg(i), QString::fromLatin1(days[i])));
    }
    SchedulerState().SetActiveFrame(this);
    UpdateSchedulerFrames(true);
}

void TSchedulerFr::cb_allClick()
{
    // While this is set DayBoxClick returns at once, so ticking the seven boxes cannot untick
    // cb_all again, and the panes are updated once rather than for each box.
    FMuteDayBoxes = true;
    for (QCheckBox* box : cb_day)
        box->setChecked(cb_all->isChecked());
    FMuteDayBoxes = false;
    SchedulerState().SetActiveFrame(this);
    UpdateSchedulerFrames(true);
}

void TSchedulerFr::DayBoxClick()
{
    if (FMuteDayBoxes)
        return;
    // A click on a single day unticks "all", even if all seven days are ticked afterwards.
    cb_all->setChecked(false);
    SchedulerState().SetActiveFrame(this);
    UpdateSchedulerFrames(true);
}

void TSchedulerFr::Showgroups1Click(bool AChecked)
{
    if (Showgroups1->isChecked() != AChecked)
        Showgroups1->setChecked(AChecked);
    SetShowGroups(AChecked);
    SchedulerState().SetActiveFrame(this);
    UpdateSchedulerFrames(true);
}

void TSchedulerFr::LayoutBottomBar()
{
    QPushButton* buttons[4] = {btsadd, btsedit, btsdel, bts_listedit};
    const int gap = ScaleForPPI(5);
    // Without scaling, a bar 400 wide gives min(75, 388 / 4 = 97) = 75, with the buttons at x = 5,
    // 85, 165 and 245. In a very narrow bar w can become negative, so the width is held at 0 or
    // more below.
    const int w = std::min(ScaleForPPI(75), (pnSchedulerBottom->width() - ScaleForPPI(12)) / 4);
    const int h = btsadd->sizeHint().height();
    int x = gap;
    for (QPushButton* b : buttons) {
        b->setGeometry(x, (pnSchedulerBottom->height() - h) / 2, std::max(w, 0), h);
        x += w + gap;
    }
}

// ---------------------------------------------------------------------------
// Search

bool TSchedulerFr::FindNext(const QString& AText, bool ADown)
{
    const QString text = AText.toLower();
    // Another text starts a fresh search. The comparison is in lower case, so changing only the
    // case of the text continues from the last hit.
    if (text != FPrevFindText)
        FFindPos = nullptr;
    FPrevFindText = text;
    const auto nodes = Model->AllNodes();
    int pos = -1;
    // Finds the last hit by comparing pointers, without reading through it. If that node is no
    // longer in the list, pos stays -1.
    for (size_t i = 0; FFindPos && i < nodes.size(); ++i)
        if (nodes[i] == FFindPos)
            pos = int(i);
    // A fresh search going down examines the first row as well.
    if (!FFindPos)
        pos = ADown ? -1 : 0;
    const int step = ADown ? 1 : -1;
    for (int i = pos + step; i >= 0 && i < int(nodes.size()); i += step) {
        const auto* n = nodes[size_t(i)];
        // An event matches by its file name or its task name, a group by its name. An empty text
        // is contained in everything, so it steps from row to row.
        const bool match =
            n->Event ? (n->Event->FileName.toLower().contains(text) || n->Event->TaskName.toLower().contains(text))
                     : n->GroupName.toLower().contains(text);
        if (!match)
            continue;
        const QModelIndex idx = Model->IndexOf(n);
        EventList->clearSelection();
        EventList->setFocus();
        EventList->selectionModel()->setCurrentIndex(idx,
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        EventList->scrollTo(idx, QAbstractItemView::PositionAtCenter);
        // Remembered so that the next call goes on from the row beyond this one instead of finding
        // it again.
        FFindPos = n;
        return true;
    }
    MyMessageBox(QStringLiteral("No more items found."), QStringLiteral("Search"), MB_ICONINFORMATION);
    // After a miss the search starts over, so pressing "Find next" again in the downward direction
    // wraps round to the first row.
    FFindPos = nullptr;
    return false;
}

void TSchedulerFr::Find1Click()
{
    // Opening the dialog begins a fresh search, even if the text is still the one used before.
    FFindPos = nullptr;
    // Built at first use and only hidden when closed, so the text and direction are still there
    // next time. It is shown without blocking, and the user can work in the tree meanwhile.
    if (!FindDialog) {
        FindDialog = new QDialog(FHost ? FHost->DialogParent() : this);
        FindDialog->setObjectName(QStringLiteral("FindDialog1"));
        FindDialog->setWindowTitle(QStringLiteral("Find"));
        auto* l = new QVBoxLayout(FindDialog);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Find what:"), FindDialog));
        FindText = new QLineEdit(FindDialog);
        row->addWidget(FindText, 1);
        auto* next = new QPushButton(QStringLiteral("Find next"), FindDialog);
        next->setDefault(true);
        row->addWidget(next);
        l->addLayout(row);
        auto* dir = new QHBoxLayout;
        auto* up = new QRadioButton(QStringLiteral("Up"), FindDialog);
        FindDown = new QRadioButton(QStringLiteral("Down"), FindDialog);
        FindDown->setChecked(true);
        dir->addWidget(up);
        dir->addWidget(FindDown);
        dir->addStretch(1);
        l->addLayout(dir);
        connect(next, &QPushButton::clicked, this, [this] { FindNext(FindText->text(), FindDown->isChecked()); });
    }
    FindDialog->show();
    FindDialog->raise();
}

// ---------------------------------------------------------------------------
// Events of the controls

bool TSchedulerFr::eventFilter(QObject* AObject, QEvent* AEvent)
{
    if (AObject == pnSchedulerBottom && AEvent->type() == QEvent::Resize) {
        LayoutBottomBar();
    } else if (AObject == EventList->viewport()) {
        switch (AEvent->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // One cast serves both cases, because Qt derives the enter event from the move event.
            auto* e = static_cast<QDragMoveEvent*>(AEvent);
            // Only rows of this very tree.
            if (e->source() == EventList) {
                e->setDropAction(Qt::MoveAction);
                e->accept();
            } else {
                e->ignore();
            }
            // Returning true keeps the view's own drag handling out, so the decision made here
            // stands.
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(AEvent);
            if (e->source() == EventList) {
                // Below the last row there is no item, and DropOn then receives an invalid index.
                DropOn(EventList->indexAt(e->position().toPoint()));
                // Qt's view removes the dragged rows itself when a drag ends as a move; reporting
                // no action prevents that.
                e->setDropAction(Qt::IgnoreAction); // the rows are moved in the list, not by the view
                e->accept();
            }
            return true;
        }
        default:
            break;
        }
    } else if (AObject == EventList && AEvent->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(AEvent);
        if (k->key() == Qt::Key_Delete) {
            btsdelClick();
            // The key ends here and does not reach the tree view as well.
            return true;
        }
    }
    // The panel's resize arrives here too, since LayoutBottomBar only reacts to it and the panel
    // must still handle its own event.
    return QWidget::eventFilter(AObject, AEvent);
}
