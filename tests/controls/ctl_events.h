/*
 * Builds mouse and key events by hand and gives them to a widget through sendEvent, so the
 * widget's handlers have run by the time a helper returns. A click is Press followed by Release;
 * no helper sends both.
 */
#pragma once

// Input sent straight to a widget, as the window system would deliver it, and the
// folder the control renders go to.
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace CtlTest {

inline void Mouse(QWidget* AW, QEvent::Type AType, Qt::MouseButton AButton, QPoint APos)
{
    // In Qt, buttons() on a release no longer holds the button that went up, while on a press it
    // does.
    const Qt::MouseButtons held = AType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(AButton);
    QMouseEvent e(AType, QPointF(APos), QPointF(AW->mapToGlobal(APos)), AButton, held, Qt::NoModifier);
    QApplication::sendEvent(AW, &e);
}

inline void Press(QWidget* AW, QPoint APos, Qt::MouseButton AButton = Qt::LeftButton)
{
    Mouse(AW, QEvent::MouseButtonPress, AButton, APos);
}

inline void Release(QWidget* AW, QPoint APos, Qt::MouseButton AButton = Qt::LeftButton)
{
    Mouse(AW, QEvent::MouseButtonRelease, AButton, APos);
}

inline void Move(QWidget* AW, QPoint APos, Qt::MouseButtons AHeld = Qt::LeftButton)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(APos), QPointF(AW->mapToGlobal(APos)), Qt::NoButton, AHeld,
                  Qt::NoModifier);
    QApplication::sendEvent(AW, &e);
}

inline void Key(QWidget* AW, QEvent::Type AType, int AKey)
{
    QKeyEvent e(AType, AKey, Qt::NoModifier, AKey == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QApplication::sendEvent(AW, &e);
}

inline QString ScreensDir()
{
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + QStringLiteral("/../screens");
    // Made on demand, so a test can save its image without preparing the folder; mkpath also
    // succeeds when it already exists.
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

} // namespace CtlTest
