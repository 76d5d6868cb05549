// The playlist view's keys and mouse: the tree's and the header's events.

#include "mainwindow/fr_playlist.h"

#include "foundation/uac.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

// Steers input reaching the tree, its viewport, the search field and the header's viewport into
// the view's own actions. A branch that returns true consumes the event; one that breaks or falls
// through ends in QWidget::eventFilter, so the watched widget normally still handles it. Enter in
// the search field and clicks on the header continue into the search and sort code, which keep
// their state between events.
bool TPlaylistFr::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == FLV && AEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(AEvent);
        // Masking drops KeypadModifier, so Delete on the numeric keypad still counts as
        // unmodified.
        const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        if (mods == Qt::NoModifier && key->key() == Qt::Key_Escape) {
            HideSearchPane();
            return true;
        }
        if (mods == Qt::NoModifier && key->key() == Qt::Key_Delete) {
            DeleteSelected();
            return true;
        }
        if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
            // The digit row, shifted or not (US layout symbols included).
            static const QString shifted = QStringLiteral(")!@#$%^&*(");
            // Stays -1 for other keys, which then pass on. Ctrl+Shift+3 may arrive as Key_3 or as
            // '#', found at index 3 of shifted; both give 3.
            int digit = -1;
            if (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9)
                digit = key->key() - Qt::Key_0;
            else if (key->key() < 0x80 && shifted.contains(QChar(key->key())))
                digit = int(shifted.indexOf(QChar(key->key())));
            if (digit >= 0) {
                // Digits 1 to 9 rate as themselves and 0 stands for 10.
                SetRatingSelected(digit == 0 ? 10 : digit);
                return true;
            }
        }
    }
    if (AWatched == edSearch && AEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(AEvent);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Mode 2 steps forward from FSearchPos, so repeated Enter walks the matches; a miss
            // resets it to -1 and the next Enter starts at the top.
            SearchPlaylist(2);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            HideSearchPane();
            return true;
        }
    }
    // Deferred to the event loop, because the mouse press that gave the focus would otherwise
    // place the cursor and drop the selection.
    if (AWatched == edSearch && AEvent->type() == QEvent::FocusIn)
        QTimer::singleShot(0, edSearch, [e = edSearch] { e->selectAll(); });
    if (AWatched == FLV->viewport()) {
        switch (AEvent->type()) {
        case QEvent::MouseButtonPress:
            FPauseSelChange = false;
            if (FLV->isVisible() && FLV->focusPolicy() != Qt::NoFocus)
                FLV->setFocus();
            break;
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(AEvent);
            if (m->button() == Qt::LeftButton && (m->modifiers() & Qt::AltModifier))
                ClickPrelisten();
            break;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(AEvent);
            // Returning true even when refusing keeps the tree's own drag handling from running.
            if (!UAC::HasPerm(ucEditPlaylist, false) || drag->source() == FLV) {
                drag->ignore();
                return true;
            }
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(AEvent);
            HandleDrop(drop->mimeData(), drop->source(), drop->position().toPoint());
            // The source keeps its items.
            drop->setDropAction(Qt::IgnoreAction);
            // accept() leaves the action set above in place, whereas acceptProposedAction() would
            // replace it.
            drop->accept();
            return true;
        }
        default:
            break;
        }
    }
    if (AWatched == FLV->header()->viewport() && AEvent->type() == QEvent::MouseButtonRelease) {
        auto* m = static_cast<QMouseEvent*>(AEvent);
        if (m->button() != Qt::LeftButton) {
            const int section = FLV->header()->logicalIndexAt(m->position().toPoint());
            // Past the last section the index is -1. For these buttons HeaderClick only flips the
            // direction and keeps the sort column, whichever section was hit.
            if (section >= 0)
                HeaderClick(section, m->button());
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
