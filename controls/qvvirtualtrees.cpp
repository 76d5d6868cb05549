// The list views: internal drag with vertical auto-scroll, and the named list classes.
#include "controls/qvvirtualtrees.h"

#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

TQVVirtualTree::TQVVirtualTree(QWidget* AParent) : QTreeView(AParent)
{
    setUniformRowHeights(true);
    FAutoScrollTimer = new QTimer(this);
    FAutoScrollTimer->setInterval(80);
    connect(FAutoScrollTimer, &QTimer::timeout, this, &TQVVirtualTree::AutoScrollTick);
}

void TQVVirtualTree::AutoScrollTick()
{
    QWidget* client = viewport();
    const QPoint p = client->mapFromGlobal(TAutoScrollTimer::CursorPos());
    const int direction =
        TAutoScrollTimer::ScrollDirection(client->width(), client->height(), p.x(), p.y(), GetCurrentMonitorPPI());
    if (direction < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (direction > 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

void TQVVirtualTree::timerEvent(QTimerEvent* AEvent)
{
    // The view's own auto-scroll (drag-selecting, drag-and-drop) runs on its timer while
    // a button is held: it keeps its vertical steps, and the horizontal position is put back.
    if (QGuiApplication::mouseButtons() == Qt::NoButton && state() != DraggingState) {
        QTreeView::timerEvent(AEvent);
        return;
    }
    QScrollBar* h = horizontalScrollBar();
    const int x = h->value();
    QTreeView::timerEvent(AEvent);
    if (h->value() != x)
        h->setValue(x);
}

void TQVVirtualTree::mousePressEvent(QMouseEvent* AEvent)
{
    QTreeView::mousePressEvent(AEvent);
    const QPoint pos = AEvent->position().toPoint();
    const QModelIndex hit = indexAt(pos);
    const bool keepKeys = AEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    FKeepSelectionOnRelease = AEvent->button() == Qt::LeftButton && keepKeys && !hit.isValid();
    if (AEvent->button() == Qt::LeftButton && !keepKeys && !hit.isValid())
        clearSelection();
    bool allow = false;
    if (InternalDrag && OnIntDragAllow)
        OnIntDragAllow(this, allow);
    if (InternalDrag && allow && AEvent->button() == Qt::LeftButton && state() != DraggingState && hit.isValid()) {
        FNowIntDragging = true;
        FAutoScrollTimer->start();
        FIntDragItem = hit.siblingAtColumn(0);
    }
}

void TQVVirtualTree::mouseReleaseEvent(QMouseEvent* AEvent)
{
    if (FKeepSelectionOnRelease) {
        // The view clears the selection at the release over empty space unless Ctrl is
        // held; Alt keeps it here as well.
        FKeepSelectionOnRelease = false;
        QMouseEvent kept(AEvent->type(), AEvent->position(), AEvent->globalPosition(), AEvent->button(),
                         AEvent->buttons(), AEvent->modifiers() | Qt::ControlModifier);
        QTreeView::mouseReleaseEvent(&kept);
    } else
        QTreeView::mouseReleaseEvent(AEvent);
    FNowIntDragging = false;
    FAutoScrollTimer->stop();
}

bool TQVVirtualTree::viewportEvent(QEvent* AEvent)
{
    const bool handled = QTreeView::viewportEvent(AEvent);
    // Leaving ends the drag; the timer runs on until the next release.
    if (AEvent->type() == QEvent::Leave)
        FNowIntDragging = false;
    return handled;
}

void TQVVirtualTree::mouseMoveEvent(QMouseEvent* AEvent)
{
    QTreeView::mouseMoveEvent(AEvent);
    if (!InternalDrag || !FNowIntDragging || !FIntDragItem.isValid())
        return;
    const QModelIndex node = indexAt(AEvent->position().toPoint()).siblingAtColumn(0);
    if (!node.isValid() || node == QModelIndex(FIntDragItem))
        return;
    // A missing handler is a fault of the owner: logged, this move's handling stops,
    // and the drag stays armed (an exception cannot leave an event handler).
    if (!OnIntDragging) {
        LogEvent("Internal drag error 1", rtError);
        return;
    }
    const QModelIndex source = FIntDragItem;
    FIntDragItem = node;
    OnIntDragging(this, source, node);
    if (!OnIntDragDone) {
        LogEvent("Internal drag error 2", rtError);
        return;
    }
    OnIntDragDone(this);
}

TVirtualTreeSearch::TVirtualTreeSearch(QWidget* AParent) : QTreeView(AParent)
{
    setUniformRowHeights(true);
}

TVirtualTreeLog::TVirtualTreeLog(QWidget* AParent) : QTreeView(AParent)
{
    setUniformRowHeights(true);
}
