// The list views over a virtual model of 100,000 rows: the internal drag's pairs,
// its arming, its error lines, the selection click below the rows, and auto-scroll
// zones that never scroll sideways.
#include "controls/qvvirtualtrees.h"
#include "foundation/com_settings.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"
#include "paint_screens.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Makes up its rows when asked and stores none of them, so 100,000 rows cost nothing and the text
// of a row follows from its number. The tests can then tell from a row's number alone what a view
// should report about it.
class RowsModel : public QAbstractTableModel
{
public:
    explicit RowsModel(int ARows) : FRows(ARows) {}
    // Rows have no children. A tree view asks this for a row's index too, and the full count there
    // would make each row a branch with 100,000 more below it.
    int rowCount(const QModelIndex& p = QModelIndex()) const override { return p.isValid() ? 0 : FRows; }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 3; }
    QVariant data(const QModelIndex& i, int role) const override
    {
        // Other roles get an empty value, which leaves fonts, colours and alignment to the view.
        if (role != Qt::DisplayRole)
            return {};
        switch (i.column()) {
        case 0:
            // Counts from 1 with leading zeros: row 0 reads 000001.
            return QString("%1").arg(i.row() + 1, 6, 10, QChar('0'));
        case 1:
            return QString("Artist %1 - Title of track %2").arg(i.row() % 97).arg(i.row());
        default:
            // A length made from the row number: row 61 gives 3 + 1 minutes and 1 second, "4:01".
            return QString("%1:%2").arg(3 + i.row() % 4).arg(i.row() % 60, 2, 10, QChar('0'));
        }
    }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // value() returns an empty string for a column beyond the list, where [] would read past
        // its end.
        return QStringList{"#", "Track", "Length"}.value(s);
    }

private:
    int FRows;
};

struct Fixture : ::testing::Test
{
    QTemporaryDir Dir;
    // Declared before Tree and so destroyed after it: the view does not outlive its model.
    RowsModel Model{100000};
    TVirtualTreePlaylist Tree;
    // The row numbers handed to OnIntDragging, in the order reported: the dragged row, then the
    // row under the mouse.
    std::vector<std::pair<int, int>> Pairs;
    int Done = 0;

    void SetUp() override
    {
        // The data folder must point into the temporary directory before the log is created.
        // TearDown frees the log again before Dir removes that directory.
        SetDataFolder(Dir.path());
        CreateMainLog();
        Tree.setModel(&Model);
        Tree.setHeaderHidden(true);
        // No header, no frame and no sideways scroll bar: the viewport is then as high as the
        // widget, and the tests can aim at plain coordinates.
        Tree.setFrameShape(QFrame::NoFrame);
        Tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
        Tree.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        Tree.resize(300, 400);
        Tree.InternalDrag = true;
        Tree.OnIntDragAllow = [](TQVVirtualTree*, bool& allow) { allow = true; };
        Tree.OnIntDragging = [this](TQVVirtualTree* s, const QModelIndex& a, const QModelIndex& b) {
            EXPECT_EQ(s, &Tree);
            Pairs.emplace_back(a.row(), b.row());
        };
        Tree.OnIntDragDone = [this](TQVVirtualTree*) { ++Done; };
        // Row positions are read from the laid-out view, so it has to be on screen before a test
        // presses on a row.
        ASSERT_TRUE(ShowExposed(&Tree));
        QApplication::processEvents();
    }
    void TearDown() override
    {
        FreeMainLog();
        // CursorPos is shared by all timers, and a test may have left a function there that refers
        // to its own locals. Putting the real cursor back keeps it from being called after they
        // are gone.
        TAutoScrollTimer::CursorPos = [] { return QCursor::pos(); };
    }

    // The middle of a row in the Track column. dy moves the point within the row, to test
    // movements that do not change rows.
    QPoint RowPoint(int row, int dy = 0)
    {
        const QRect r = Tree.visualRect(Model.index(row, 1));
        return r.center() + QPoint(0, dy);
    }
    void Mouse(QEvent::Type t, QPoint p, Qt::MouseButtons held, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Qt's rule for mouse events: a move names no button of its own, and the held buttons are
        // those down after the event. So a press lists the left button as held and a release does
        // not.
        const Qt::MouseButton button = t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(t, QPointF(p), Tree.viewport()->mapToGlobal(QPointF(p)), button, held, mods);
        // Item views take their mouse events through the viewport, so the event goes there and not
        // to Tree.
        QApplication::sendEvent(Tree.viewport(), &e);
    }
    void Press(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        Mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, mods);
    }
    void Move(QPoint p) { Mouse(QEvent::MouseMove, p, Qt::LeftButton); }
    void Release(QPoint p) { Mouse(QEvent::MouseButtonRelease, p, Qt::NoButton); }
    QStringList ErrorLines()
    {
        QStringList r;
        // The log keeps other kinds of entries too. Picking the errors lets a test compare the
        // whole list, and it grows over the length of a test.
        for (const TMainLogEntry& e : MainLog()->List())
            if (e.Kind == ReportTypeText(rtError))
                r << e.Event;
        return r;
    }
};

TEST_F(Fixture, DragReportsPairsOfRowsPassed)
{
    Press(RowPoint(10));
    ASSERT_TRUE(Tree.NowIntDragging());
    // Arming also starts the auto-scroll timer, before the mouse has moved at all.
    EXPECT_TRUE(Tree.AutoScrollTimer()->isActive());
    Move(RowPoint(10, 3)); // within the row: nothing
    // Each row is entered near its top and then crossed. Entering reports a pair and the second
    // move adds none, because the row under the mouse is still the same.
    for (int row = 11; row <= 13; ++row) {
        Move(RowPoint(row, -3));
        Move(RowPoint(row, 3));
    }
    // The first row of a pair is where the previous pair ended, not where the press was: the
    // dragged item moves along with the mouse.
    EXPECT_EQ(Pairs, (std::vector<std::pair<int, int>>{{10, 11}, {11, 12}, {12, 13}}));
    // Three calls for one drag that is still going on: OnIntDragDone follows each reported pair
    // and does not mean the release.
    EXPECT_EQ(Done, 3);
    Move(RowPoint(20)); // a fast move pairs distant rows
    EXPECT_EQ(Pairs.back(), std::make_pair(13, 20));
    Release(RowPoint(20));
    EXPECT_FALSE(Tree.NowIntDragging());
    EXPECT_FALSE(Tree.AutoScrollTimer()->isActive());
    Pairs.clear();
    Move(RowPoint(31));
    EXPECT_TRUE(Pairs.empty()) << "no drag after the release";
}

TEST_F(Fixture, ArmedOnlyOnARowWithConsent)
{
    struct Case
    {
        const char* Name;
        bool InternalDrag;
        int Allow; // -1 no handler, 0 refuses, 1 consents
        // A press arms the drag only when InternalDrag is on and a handler agrees. With no handler
        // the answer is no.
        bool Armed;
    } cases[] = {
        {"consent", true, 1, true},
        {"refused", true, 0, false},
        {"no handler", true, -1, false},
        {"internal drag off", false, 1, false},
    };
    for (const Case& c : cases) {
        Tree.InternalDrag = c.InternalDrag;
        if (c.Allow < 0)
            Tree.OnIntDragAllow = nullptr;
        else
            Tree.OnIntDragAllow = [&c](TQVVirtualTree*, bool& allow) { allow = c.Allow == 1; };
        Press(RowPoint(5));
        EXPECT_EQ(Tree.NowIntDragging(), c.Armed) << c.Name;
        // The release puts the tree back to unarmed, so a case cannot pass on what the one before
        // it left.
        Release(RowPoint(5));
    }
}

TEST_F(Fixture, LeavingEndsTheDragButNotTheTimer)
{
    Press(RowPoint(5));
    // Leaving clears the armed state, yet the timer runs on until the button comes up. A move with
    // the button still held reports nothing in between.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(Tree.viewport(), &leave);
    EXPECT_FALSE(Tree.NowIntDragging());
    EXPECT_TRUE(Tree.AutoScrollTimer()->isActive());
    Move(RowPoint(8));
    EXPECT_TRUE(Pairs.empty());
    Release(RowPoint(8));
    EXPECT_FALSE(Tree.AutoScrollTimer()->isActive());
}

TEST_F(Fixture, MissingHandlersAreLoggedAndTheDragStaysArmed)
{
    // Without the pair handler there is nobody to do the move, so the tree logs error 1 and keeps
    // row 5 as the dragged item instead of going on to row 6.
    Tree.OnIntDragging = nullptr;
    Press(RowPoint(5));
    Move(RowPoint(6));
    EXPECT_EQ(ErrorLines(), QStringList{"Internal drag error 1"});
    EXPECT_TRUE(Tree.NowIntDragging());
    EXPECT_EQ(Tree.IntDragItem().row(), 5);
    Release(RowPoint(6));

    Tree.OnIntDragging = [this](TQVVirtualTree*, const QModelIndex& a, const QModelIndex& b) {
        Pairs.emplace_back(a.row(), b.row());
    };
    // Now the pair is reported first, and the missing second handler is noticed after it, as error
    // 2. The list of errors still holds the line from the first half.
    Tree.OnIntDragDone = nullptr;
    Press(RowPoint(5));
    Move(RowPoint(6));
    EXPECT_EQ(ErrorLines(), (QStringList{"Internal drag error 1", "Internal drag error 2"}));
    EXPECT_EQ(Pairs, (std::vector<std::pair<int, int>>{{5, 6}}));
    EXPECT_TRUE(Tree.NowIntDragging());
}

TEST_F(Fixture, ClickBelowTheRowsClearsTheSelectionUnlessCtrlOrAlt)
{
    RowsModel few(5);
    Tree.setModel(&few);
    // Five rows do not reach y 390. The check below makes sure of it, since a click on a row would
    // test something else.
    const QPoint below(100, 390);
    ASSERT_FALSE(Tree.indexAt(below).isValid());
    // The modifier cases run first and must keep the selection; the plain click comes last and
    // must clear it. The row is selected afresh for each.
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                       Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers(Qt::NoModifier)}) {
        Tree.selectionModel()->select(few.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        Press(below, mods);
        Mouse(QEvent::MouseButtonRelease, below, Qt::NoButton, mods);
        EXPECT_EQ(Tree.selectionModel()->hasSelection(), mods != Qt::NoModifier) << int(mods);
        EXPECT_FALSE(Tree.NowIntDragging()) << "a press on empty space arms nothing";
    }
}

TEST_F(Fixture, AutoScrollZonesAreVerticalOnly)
{
    ASSERT_EQ(GetCurrentMonitorPPI(), 96);
    // With the bar hidden the viewport keeps its width of 300 at both heights, and the x limits in
    // the table depend on that.
    Tree.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    struct Case
    {
        // At height 100 the zones are the top and bottom 25 pixels, at height 400 they are 50, and
        // the inner limits do not scroll: 49 does, 50 does not. Sideways, x from 0 to 300 counts,
        // and with the mouse at -1 or 301 nothing scrolls.
        int Height, X, Y, Step; // Step: -1 a line up, 1 a line down
    } cases[] = {
        {100, 150, 24, -1}, {100, 150, 25, 0},  {100, 150, 75, 0},  {100, 150, 76, 1}, {400, 150, 49, -1},
        {400, 150, 50, 0},  {400, 150, 350, 0}, {400, 150, 351, 1}, {400, -1, 0, 0},   {400, 301, 0, 0},
        {400, -1, 399, 0},  {400, 301, 399, 0}, {400, 300, 399, 1}, {400, 0, 0, -1},
    };
    for (const Case& c : cases) {
        Tree.resize(300, c.Height);
        ASSERT_EQ(Tree.viewport()->height(), c.Height);
        // A start far from both ends, so that a step up and a step down are both possible.
        Tree.verticalScrollBar()->setValue(5000);
        const int x = Tree.horizontalScrollBar()->value();
        // Stands in for the real cursor and gives a screen position, which is what the tick
        // expects to read.
        TAutoScrollTimer::CursorPos = [&] { return Tree.viewport()->mapToGlobal(QPoint(c.X, c.Y)); };
        // Called directly, so the test sees the effect of exactly one tick and need not wait for
        // the timer.
        Tree.AutoScrollTick();
        EXPECT_EQ(Tree.verticalScrollBar()->value() - 5000, c.Step * Tree.verticalScrollBar()->singleStep())
            << c.Height << " " << c.X << "," << c.Y;
        EXPECT_EQ(Tree.horizontalScrollBar()->value(), x);
    }
}

TEST(Trees, TheirClassesTellTheListApart)
{
    TVirtualTreePlaylist playlist;
    TVirtualTreeScheduler scheduler;
    TVirtualTreeSearch search;
    TVirtualTreeLog log;
    QObject* views[] = {&playlist, &scheduler, &search, &log};
    // Entry k counts how many of the four views pass as class k. A count of 1 for each means that
    // no list is a kind of another; had the scheduler come from the playlist class, the first
    // entry would be 2.
    int found[4] = {};
    for (QObject* o : views) {
        found[0] += qobject_cast<TVirtualTreePlaylist*>(o) != nullptr;
        found[1] += qobject_cast<TVirtualTreeScheduler*>(o) != nullptr;
        found[2] += qobject_cast<TVirtualTreeSearch*>(o) != nullptr;
        found[3] += qobject_cast<TVirtualTreeLog*>(o) != nullptr;
    }
    EXPECT_EQ(std::vector<int>(found, found + 4), std::vector<int>(4, 1));
    EXPECT_TRUE(qobject_cast<TQVVirtualTree*>(views[1]));
    // The search list shares no TQVVirtualTree base with the scheduler, so code that looks for
    // that class will not find it.
    EXPECT_FALSE(qobject_cast<TQVVirtualTree*>(views[2]));
}

TEST(Trees, Screen)
{
    RowsModel model(100000);
    TVirtualTreePlaylist tree;
    tree.setModel(&model);
    tree.setRootIsDecorated(false);
    tree.setAlternatingRowColors(true);
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree.setSelectionBehavior(QAbstractItemView::SelectRows);
    tree.resize(520, 260);
    tree.setColumnWidth(0, 70);
    tree.setColumnWidth(1, 340);
    ASSERT_TRUE(ShowExposed(&tree));
    // Scrolls to the middle of the 100,000 rows, so the picture shows that far rows are drawn. The
    // row selected next is the fourth from the top.
    tree.scrollTo(model.index(49990, 0), QAbstractItemView::PositionAtTop);
    tree.selectionModel()->select(model.index(49993, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(SavePaintScreen(&tree, "tree_view"));
}

} // namespace
