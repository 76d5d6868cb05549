#pragma once

// What a person at the station's screen has: an X server (Xvfb, 1920x1080 unless a suite
// asks for another size) with a session
// bus and the accessibility bus, a keyboard and a mouse (XTest), eyes (screen captures) and
// the accessibility tree of the programs on it (AT-SPI), through which the journeys find a
// button, read a label or a playlist cell, and where to click.
#include <QImage>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace Journey {

struct TNode; // an accessible object of a program (AT-SPI), kept alive while referenced

// One accessible element: a window, a button, a label, a cell. Empty when not found.
class TElement
{
public:
    TElement() = default;
    explicit TElement(std::shared_ptr<TNode> ANode) : FNode(std::move(ANode)) {}
    explicit operator bool() const { return FNode != nullptr; }

    QString Name() const;
    QString Role() const; // "push button", "label", "table cell", "frame" ...
    QString Description() const;
    QRect Rect() const;   // on the screen
    bool Showing() const; // on screen: its window is up and it is not hidden
    bool Checked() const;
    bool Enabled() const;
    QString Text() const; // a text element's text, else its name
    QList<TElement> Children() const;

    // The first element below this one (depth first) whose role is ARole (empty: any) and
    // whose name matches the pattern (a regular expression, anchored); only showing ones
    // when AShowing.
    TElement Find(const QString& ARole, const QString& ANamePattern, bool AShowing = true) const;
    QList<TElement> FindAll(const QString& ARole, const QString& ANamePattern, bool AShowing = true) const;
    // The rows of a table or tree below this element: each row's cell texts, in order.
    QList<QStringList> TableRows() const;
    // The column headers of a table below this element.
    QStringList TableHeaders() const;

    // A click of the left button in the middle (or at AOffset from its top left).
    void Click(QPoint AOffset = {-1, -1}) const;
    void DoubleClick() const;
    // Its own action ("press", "click", "Toggle" ...), as a screen reader triggers it.
    bool Act(const QString& AAction) const;
    // Replaces the text of an editable text.
    bool SetText(const QString& AText) const;
    void Focus() const;

    // The tree below this element, one "role 'name' [rect]" line each, ADepth levels deep:
    // what a failed search prints, and how a new journey finds its way.
    QString Dump(int ADepth = 6) const;

private:
    std::shared_ptr<TNode> FNode;
};

class TDesktop
{
public:
    // The one desktop of this test process, started at the first call with a screen of
    // AScreen pixels; later calls get that desktop, whatever size they name.
    static TDesktop& Get(QSize AScreen = QSize(1920, 1080));
    ~TDesktop();

    bool Ok() const { return FOk; }
    QSize ScreenSize() const { return FScreen; }
    QString Error() const { return FError; }
    // The environment of a program started on this desktop (display, session bus,
    // accessibility on), given HOME and XDG_RUNTIME_DIR.
    QProcessEnvironment Environment(const QString& AHome, const QString& ARuntimeDir) const;

    // The accessible application of that name (its process's application name), or empty.
    TElement Application(const QString& AName) const;
    // Its top-level windows that show, newest last.
    QList<TElement> Windows(const QString& AApplication) const;
    // The first showing window whose name matches the pattern, waiting up to ATimeoutMs.
    TElement WaitWindow(const QString& AApplication, const QString& ANamePattern, int ATimeoutMs = 20000) const;

    // Keys as a person presses them: "Return", "ctrl+o", "alt+F4", "Down" (X key names).
    void Key(const QString& AKeys) const;
    void Type(const QString& AText) const;
    void Click(QPoint AScreen, int AButton = 1, int ACount = 1) const;
    void MoveTo(QPoint AScreen) const;

    // Moves and sizes the top-level window of that accessible window to ARect (the screen's
    // coordinates), as a window manager does when the person drags or maximises it; false
    // when no such window shows.
    bool Place(const TElement& AWindow, const QRect& ARect) const;

    QImage Grab(const QRect& ARect) const;
    // Saves what the rectangle shows as build/screens/journeys/<name>.png; the path.
    QString Capture(const QString& AName, const QRect& ARect) const;

    // Waits for ADone, handling the accessibility events meanwhile (the deadline is
    // stretched for a sanitized build, as TestUtil::Scaled).
    bool WaitUntil(const std::function<bool()>& ADone, int ATimeoutMs = 20000) const;

private:
    explicit TDesktop(QSize AScreen);
    bool FOk = false;
    QSize FScreen;
    QString FError, FDisplay, FBus;
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// The rows of a list or table that it shows in their full height (below its column headers), each
// row's cell texts, top to bottom.
QList<QStringList> RowsShowing(const TElement& AList);
// The commonest colour of AArea: its ground.
QRgb GroundColor(const QImage& AArea);
// The part of AArea drawn in something other than its commonest colour (its ground) at a
// contrast of 2:1 or more; empty when nothing is.
QRect InkBounds(const QImage& AArea);
// The contrast ratio of two colours (1 to 21), from their relative luminance in sRGB.
double ContrastRatio(QRgb A, QRgb B);
// The texts of AWindow (labels, buttons, tabs, headers, cells, fields ...) that its capture
// shows at a contrast below AMinRatio against their ground, one "role 'name': ratio" each.
// A text's ground is the commonest colour of its rectangle, its ink the pixels that stand
// out most from it. Left out: disabled controls, those ASkip names, texts without a letter
// or digit, rows a list does not show whole, and elements that draw nothing on their ground.
QStringList LowContrastTexts(const TElement& AWindow, double AMinRatio = 4.5,
                             const std::function<bool(const TElement&)>& ASkip = {});

} // namespace Journey
