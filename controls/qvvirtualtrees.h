#pragma once

// The system's list views. TQVVirtualTree adds an internal drag of one row within
// the list: while the left button is held on a row and the mouse passes onto another,
// the owner is asked to exchange the two, with vertical auto-scrolling near the top
// and bottom edges. It clears the selection on a click below the rows and never
// auto-scrolls sideways. The four named classes mark which list a view is, so the
// source of a drop or the focused list is told by its class (qobject_cast).
// Models stay virtual (uniform row heights), so 100,000 rows stay fast. Main thread only.
#include <QPersistentModelIndex>
#include <QTreeView>

#include <functional>

class QTimer;

class TQVVirtualTree : public QTreeView
{
    Q_OBJECT
public:
    using TIntDragDoneEvent = std::function<void(TQVVirtualTree* Sender)>;
    using TIntDragExchangeItemsEvent =
        std::function<void(TQVVirtualTree* Sender, const QModelIndex& Source, const QModelIndex& Target)>;
    using TIntDragAllowEvent = std::function<void(TQVVirtualTree* Sender, bool& AllowDrag)>;

    explicit TQVVirtualTree(QWidget* AParent = nullptr);

    bool InternalDrag = false;
    // Asked at each press; with no handler the drag is not armed.
    TIntDragAllowEvent OnIntDragAllow;
    // (previous drag row, row now under the mouse): the owner exchanges or moves them.
    TIntDragExchangeItemsEvent OnIntDragging;
    TIntDragDoneEvent OnIntDragDone;

    bool NowIntDragging() const { return FNowIntDragging; }
    QModelIndex IntDragItem() const { return FIntDragItem; }
    QTimer* AutoScrollTimer() const { return FAutoScrollTimer; }
    // One auto-scroll step: a line up or down when the cursor is in the top or bottom
    // edge zone of the client area, nothing left or right of it.
    void AutoScrollTick();

protected:
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    bool viewportEvent(QEvent* AEvent) override;
    void timerEvent(QTimerEvent* AEvent) override;

private:
    bool FNowIntDragging = false;
    bool FKeepSelectionOnRelease = false; // a press below the rows with Ctrl or Alt
    QPersistentModelIndex FIntDragItem;
    QTimer* FAutoScrollTimer;
};

class TVirtualTreePlaylist : public TQVVirtualTree
{
    Q_OBJECT
public:
    using TQVVirtualTree::TQVVirtualTree;
};

class TVirtualTreeScheduler : public TQVVirtualTree
{
    Q_OBJECT
public:
    using TQVVirtualTree::TQVVirtualTree;
};

class TVirtualTreeSearch : public QTreeView
{
    Q_OBJECT
public:
    explicit TVirtualTreeSearch(QWidget* AParent = nullptr);
};

class TVirtualTreeLog : public QTreeView
{
    Q_OBJECT
public:
    explicit TVirtualTreeLog(QWidget* AParent = nullptr);
};
