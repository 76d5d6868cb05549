/*
 * Drives programs on a private virtual screen as a user would and reads back what they show.
 * TDesktop starts an X server and then a session bus, and connects to both; programs run with its
 * Environment() draw on that screen and publish their accessibility tree on that bus. Elements are
 * reached from Application() or Windows() downwards and hold references to remote objects, while
 * keys and clicks go in through XTest. Both sides use screen coordinates, so an element's
 * rectangle can be clicked or grabbed as it is. The functions at the end join tree and pixels to
 * judge visible rows and text contrast.
 */
#include "journey_desktop.h"

#include "support/test_util.h"

#include <QDir>
#include <QHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

// AT-SPI, GLib and X11 after Qt: X11 defines names that Qt's headers use.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <atspi/atspi.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <unistd.h>

namespace Journey {

// Owns one GObject reference for the TElement copies that share it; the last copy to go releases
// it.
struct TNode
{
    explicit TNode(AtspiAccessible* AObject) : Object(AObject) {}
    ~TNode()
    {
        if (Object)
            g_object_unref(Object);
    }
    // A copy would release the same reference a second time, so sharing goes through the
    // shared_ptr made in Wrap().
    TNode(const TNode&) = delete;
    TNode& operator=(const TNode&) = delete;
    AtspiAccessible* Object;
};

namespace {

// Takes ownership of AText: it is copied into a QString and freed, and null gives a null string.
QString TakeString(gchar* AText)
{
    const QString s = AText ? QString::fromUtf8(AText) : QString();
    g_free(AText);
    return s;
}

// Resetting the pointer lets the same variable go into the next call, since GLib expects an error
// variable to be null on entry.
void DropError(GError*& AError)
{
    if (AError)
        g_error_free(AError);
    AError = nullptr;
}

// Takes over the caller's reference instead of adding one. Code that only borrows an object must
// call g_object_ref() first, as the visitors in Find() and FindAll() do. Null gives an empty
// element.
TElement Wrap(AtspiAccessible* AObject)
{
    return AObject ? TElement(std::make_shared<TNode>(AObject)) : TElement();
}

// An object whose state set can't be read counts as not having the state, so a vanished element
// reads as hidden and disabled.
bool HasState(AtspiAccessible* AObject, AtspiStateType AState)
{
    AtspiStateSet* set = atspi_accessible_get_state_set(AObject);
    if (!set)
        return false;
    const bool on = atspi_state_set_contains(set, AState);
    g_object_unref(set);
    return on;
}

// The whole name must match: "Save" does not find "Save as", and "Open|Save" finds either word
// alone. An empty pattern accepts any name, including an empty one, and the dot option lets it
// span line breaks.
QRegularExpression Anchored(const QString& APattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(APattern.isEmpty() ? QStringLiteral(".*") : APattern),
                              QRegularExpression::DotMatchesEverythingOption);
}

// Depth-first walk; AVisit answers whether to stop. Hidden subtrees are skipped when AShowing.
bool Walk(AtspiAccessible* AObject, bool AShowing, const std::function<bool(AtspiAccessible*)>& AVisit, int ADepth = 0)
{
    // Bounds the recursion should a tree be very deep or loop back on itself. Depth 0 visits the
    // children of the start, so elements up to 41 levels below it are reached.
    if (ADepth > 40)
        return false;
    GError* error = nullptr;
    const int n = atspi_accessible_get_child_count(AObject, &error);
    DropError(error);
    for (int i = 0; i < n; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(AObject, i, &error);
        DropError(error);
        if (!child)
            continue;
        // The child is visited before its own children, so the first match is the first in
        // document order. AObject itself is not visited.
        bool stop = false;
        if (!AShowing || HasState(child, ATSPI_STATE_SHOWING))
            stop = AVisit(child) || Walk(child, AShowing, AVisit, ADepth + 1);
        // The walk's reference ends here, on the stopping path as well; a visitor that keeps the
        // child needs a reference of its own.
        g_object_unref(child);
        if (stop)
            return true;
    }
    return false;
}

// Two proxies can stand for one remote object, so when the pointers differ the bus name and object
// path decide. Pointers that differ must both be non-null, which is why ShowsBelow() checks the
// parent first.
bool SameObject(AtspiAccessible* A, AtspiAccessible* B)
{
    if (A == B)
        return true;
    const AtspiObject* a = ATSPI_OBJECT(A);
    const AtspiObject* b = ATSPI_OBJECT(B);
    return a->app && b->app && qstrcmp(a->path, b->path) == 0 && qstrcmp(a->app->bus_name, b->app->bus_name) == 0;
}

// Whether AObject is below ARoot with itself and every element between them showing: what a
// walk from ARoot that skips hidden subtrees would reach. A parent read per level.
bool ShowsBelow(AtspiAccessible* AObject, AtspiAccessible* ARoot)
{
    // An own reference to the start lets the loop release every level in the same way as it
    // climbs.
    AtspiAccessible* at = static_cast<AtspiAccessible*>(g_object_ref(AObject));
    // The same limit as in Walk(): 41 parent reads cover exactly the 41 levels a walk can reach.
    for (int depth = 0; depth <= 40; ++depth) {
        if (!HasState(at, ATSPI_STATE_SHOWING))
            break;
        GError* error = nullptr;
        AtspiAccessible* parent = atspi_accessible_get_parent(at, &error);
        DropError(error);
        g_object_unref(at);
        // The top was reached without meeting ARoot, as happens when the element was moved
        // elsewhere or its window is gone. The reference to the level below is already released.
        if (!parent)
            return false;
        if (SameObject(parent, ARoot)) {
            g_object_unref(parent);
            return true;
        }
        at = parent;
    }
    g_object_unref(at);
    return false;
}

// Handles whatever is pending in GLib's default context and returns without waiting for more.
// WaitUntil() and Application() call it so that AT-SPI messages are taken in between looks.
void HandleEvents()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

} // namespace

// --- TElement -------------------------------------------------------------------------------

QString TElement::Name() const
{
    if (!FNode)
        return {};
    GError* error = nullptr;
    const QString s = TakeString(atspi_accessible_get_name(FNode->Object, &error));
    DropError(error);
    return s;
}

QString TElement::Role() const
{
    if (!FNode)
        return {};
    GError* error = nullptr;
    const QString s = TakeString(atspi_accessible_get_role_name(FNode->Object, &error));
    DropError(error);
    return s;
}

QString TElement::Description() const
{
    if (!FNode)
        return {};
    GError* error = nullptr;
    const QString s = TakeString(atspi_accessible_get_description(FNode->Object, &error));
    DropError(error);
    return s;
}

// In screen coordinates, as Click() and Grab() take them. Null when the element has no component
// interface or its extents can't be read.
QRect TElement::Rect() const
{
    if (!FNode)
        return {};
    AtspiComponent* c = atspi_accessible_get_component_iface(FNode->Object);
    if (!c)
        return {};
    GError* error = nullptr;
    AtspiRect* r = atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, &error);
    DropError(error);
    g_object_unref(c);
    if (!r)
        return {};
    const QRect rect(r->x, r->y, r->width, r->height);
    g_free(r);
    return rect;
}

bool TElement::Showing() const
{
    return FNode && HasState(FNode->Object, ATSPI_STATE_SHOWING);
}

bool TElement::Checked() const
{
    if (!FNode)
        return false;
    AtspiStateSet* set = atspi_accessible_get_state_set(FNode->Object); // one read for both states
    if (!set)
        return false;
    const bool on =
        atspi_state_set_contains(set, ATSPI_STATE_CHECKED) || atspi_state_set_contains(set, ATSPI_STATE_PRESSED);
    g_object_unref(set);
    return on;
}

bool TElement::Enabled() const
{
    return FNode && HasState(FNode->Object, ATSPI_STATE_ENABLED);
}

// An element without the text interface, such as one that only carries a label, answers with its
// name instead.
QString TElement::Text() const
{
    if (!FNode)
        return {};
    AtspiText* t = atspi_accessible_get_text_iface(FNode->Object);
    if (!t)
        return Name();
    GError* error = nullptr;
    const int n = atspi_text_get_character_count(t, &error);
    DropError(error);
    const QString s = TakeString(atspi_text_get_text(t, 0, n, &error));
    DropError(error);
    g_object_unref(t);
    return s;
}

// Direct children only, hidden ones included; callers that want what is visible test Showing(). A
// child that can't be fetched is left out, so list positions may differ from the indexes on the
// bus.
QList<TElement> TElement::Children() const
{
    QList<TElement> list;
    if (!FNode)
        return list;
    GError* error = nullptr;
    const int n = atspi_accessible_get_child_count(FNode->Object, &error);
    DropError(error);
    for (int i = 0; i < n; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(FNode->Object, i, &error);
        DropError(error);
        if (child)
            list << Wrap(child);
    }
    return list;
}

// Returns the first match below this element, or an empty element. An empty role accepts every
// role. With AShowing, an element remembered from an earlier call is preferred as long as it still
// fits, even if another match has since appeared before it.
TElement TElement::Find(const QString& ARole, const QString& ANamePattern, bool AShowing) const
{
    TElement found;
    if (!FNode)
        return found;
    const QRegularExpression name = Anchored(ANamePattern);
    // The journeys look for the same elements again and again (a button, a label they wait
    // on): what the last walk found is taken again while it still answers the search (its
    // role, its name, showing below this element), for a few reads instead of a walk of the
    // whole window. One that no longer does (closed, hidden, renamed) is walked for anew.
    static QHash<QString, TElement> found_before;
    // The key joins bus name, path, role and pattern, so equal searches below different elements
    // stay apart. Searches that include hidden elements get an empty key, which turns the memory
    // off: ShowsBelow() could not confirm a hidden match.
    const AtspiObject* self = ATSPI_OBJECT(FNode->Object);
    const QString key = AShowing && self->app ? QStringLiteral("%1|%2|%3|%4")
                                                    .arg(QString::fromUtf8(self->app->bus_name),
                                                         QString::fromUtf8(self->path), ARole, ANamePattern)
                                              : QString();
    if (const auto it = found_before.constFind(key); !key.isEmpty() && it != found_before.cend()) {
        const TElement& e = *it;
        if ((ARole.isEmpty() || e.Role() == ARole) && name.match(e.Name()).hasMatch() &&
            ShowsBelow(e.FNode->Object, FNode->Object))
            return e;
    }
    Walk(FNode->Object, AShowing, [&](AtspiAccessible* AObject) {
        GError* error = nullptr;
        const QString role = TakeString(atspi_accessible_get_role_name(AObject, &error));
        DropError(error);
        // The role is tested before the name is asked for, which saves a bus read for each element
        // of another role.
        if (!ARole.isEmpty() && role != ARole)
            return false;
        const QString n = TakeString(atspi_accessible_get_name(AObject, &error));
        DropError(error);
        if (!name.match(n).hasMatch())
            return false;
        // Walk() releases the child after this visit, so the result needs its own reference.
        found = Wrap(static_cast<AtspiAccessible*>(g_object_ref(AObject)));
        return true;
    });
    // A failed search drops the old entry too, so its object is released and not tested again next
    // time.
    if (!key.isEmpty()) {
        if (found)
            found_before.insert(key, found);
        else
            found_before.remove(key);
    }
    return found;
}

// The visitor answers false even on a match, which keeps the walk going through the whole tree.
// Nothing is remembered between calls.
QList<TElement> TElement::FindAll(const QString& ARole, const QString& ANamePattern, bool AShowing) const
{
    QList<TElement> list;
    if (!FNode)
        return list;
    const QRegularExpression name = Anchored(ANamePattern);
    Walk(FNode->Object, AShowing, [&](AtspiAccessible* AObject) {
        GError* error = nullptr;
        const QString role = TakeString(atspi_accessible_get_role_name(AObject, &error));
        DropError(error);
        if (!ARole.isEmpty() && role != ARole)
            return false;
        const QString n = TakeString(atspi_accessible_get_name(AObject, &error));
        DropError(error);
        if (name.match(n).hasMatch())
            list << Wrap(static_cast<AtspiAccessible*>(g_object_ref(AObject)));
        return false;
    });
    return list;
}

QStringList TElement::TableHeaders() const
{
    QStringList headers;
    for (const TElement& c : Children())
        if (c.Role() == QLatin1String("table column header") || c.Role() == QLatin1String("column header"))
            headers << c.Name();
    return headers;
}

// Rebuilds rows from a flat list of children by counting headers, so the headers must come before
// the cells. With 3 headers, 7 cells give rows of 3, 3 and 1. Without headers all the cells end up
// in a single row.
QList<QList<QString>> TElement::TableRows() const
{
    QList<QStringList> rows;
    const QList<TElement> children = Children();
    int columns = 0;
    QStringList row;
    for (const TElement& c : children) {
        const QString role = c.Role();
        if (role == QLatin1String("table column header") || role == QLatin1String("column header")) {
            ++columns;
            continue;
        }
        if (role != QLatin1String("table cell") && role != QLatin1String("tree item"))
            continue;
        row << c.Text();
        if (columns > 0 && row.size() == columns) {
            rows << row;
            row.clear();
        }
    }
    if (!row.isEmpty())
        rows << row;
    return rows;
}

// A negative x in AOffset selects the centre; otherwise the offset counts from the top left
// corner. The click is a real pointer event at that place, so it goes to whatever window lies on
// top there.
void TElement::Click(QPoint AOffset) const
{
    const QRect r = Rect();
    const QPoint at = AOffset.x() < 0 ? r.center() : r.topLeft() + AOffset;
    TDesktop::Get().Click(at);
}

void TElement::DoubleClick() const
{
    TDesktop::Get().Click(Rect().center(), 1, 2);
}

// Runs the action through the accessibility interface, without pointer or keyboard. Names are
// compared without regard to case, and the loop ends at the first matching action that reports
// success.
bool TElement::Act(const QString& AAction) const
{
    if (!FNode)
        return false;
    AtspiAction* a = atspi_accessible_get_action_iface(FNode->Object);
    if (!a)
        return false;
    GError* error = nullptr;
    const int n = atspi_action_get_n_actions(a, &error);
    DropError(error);
    bool done = false;
    for (int i = 0; i < n && !done; ++i) {
        const QString name = TakeString(atspi_action_get_action_name(a, i, &error));
        DropError(error);
        if (name.compare(AAction, Qt::CaseInsensitive) == 0) {
            done = atspi_action_do_action(a, i, &error);
            DropError(error);
        }
    }
    g_object_unref(a);
    return done;
}

// Replaces the whole content over the bus, so the program gets no key events; Type() is the way to
// send those.
bool TElement::SetText(const QString& AText) const
{
    if (!FNode)
        return false;
    AtspiEditableText* t = atspi_accessible_get_editable_text_iface(FNode->Object);
    if (!t)
        return false;
    GError* error = nullptr;
    const bool done = atspi_editable_text_set_text_contents(t, AText.toUtf8().constData(), &error);
    DropError(error);
    g_object_unref(t);
    return done;
}

void TElement::Focus() const
{
    if (!FNode)
        return;
    if (AtspiComponent* c = atspi_accessible_get_component_iface(FNode->Object)) {
        GError* error = nullptr;
        atspi_component_grab_focus(c, &error);
        DropError(error);
        g_object_unref(c);
    }
}

// Lists this element and its showing descendants, two spaces of indent for each level. ADepth 0
// gives this element alone, and an empty element gives an empty string.
QString TElement::Dump(int ADepth) const
{
    QString out;
    const std::function<void(const TElement&, int)> dump = [&](const TElement& AElement, int ALevel) {
        const QRect r = AElement.Rect();
        out += QStringLiteral("%1%2 '%3' [%4,%5 %6x%7]\n")
                   .arg(QString(ALevel * 2, u' '), AElement.Role(), AElement.Name())
                   .arg(r.x())
                   .arg(r.y())
                   .arg(r.width())
                   .arg(r.height());
        if (ALevel < ADepth)
            for (const TElement& c : AElement.Children())
                if (c.Showing())
                    dump(c, ALevel + 1);
    };
    if (FNode)
        dump(*this, 0);
    return out;
}

// --- TDesktop -------------------------------------------------------------------------------

struct TDesktop::TImpl
{
    QProcess Xvfb;
    QProcess Bus;
    Display* X = nullptr;
    AtspiAccessible* Root = nullptr;
};

// The desktop is built on the first call and lives until the process exits. Only that first call's
// AScreen has an effect; later calls get the same screen whatever size they pass.
TDesktop& TDesktop::Get(QSize AScreen)
{
    static TDesktop desktop(AScreen);
    return desktop;
}

// Each step needs the one before it: the bus is given the display number, and AT-SPI needs both in
// this process's environment. A step that fails leaves its reason in FError and ends the
// construction there.
TDesktop::TDesktop(QSize AScreen) : FScreen(AScreen), FImpl(std::make_unique<TImpl>())
{
    // The X server: it prints the display number it took.
    FImpl->Xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    FImpl->Xvfb.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(AScreen.width()).arg(AScreen.height()),
                       QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")});
    if (!FImpl->Xvfb.waitForStarted(10000)) {
        FError = QStringLiteral("Xvfb does not start (scripts/install-deps installs it)");
        return;
    }
    QElapsedTimer t;
    t.start();
    QByteArray out;
    // The number can arrive in pieces, so output is gathered until its line is complete. The loop
    // also ends after 20 seconds or when the server exits, instead of waiting for a line that
    // won't come.
    while (!out.contains('\n') && t.elapsed() < 20000 && FImpl->Xvfb.state() == QProcess::Running) {
        FImpl->Xvfb.waitForReadyRead(200);
        out += FImpl->Xvfb.readAllStandardOutput();
    }
    if (!out.contains('\n')) {
        FError = QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(FImpl->Xvfb.readAllStandardError());
        return;
    }
    // The server prints only the number: "99" and a newline become ":99".
    FDisplay = QStringLiteral(":") + QString::fromLatin1(out.trimmed());

    // The session bus, in a process group of its own: the accessibility bus and registry it
    // starts end with it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), FDisplay);
    // An inherited address would point whatever the new bus starts at the user's own session bus.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    FImpl->Bus.setProcessEnvironment(env);
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed. The
    // group id becomes the daemon's own process id, which the destructor relies on when it signals
    // the group.
    FImpl->Bus.setChildProcessModifier([] { ::setpgid(0, 0); });
    FImpl->Bus.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!FImpl->Bus.waitForStarted(10000)) {
        FError = QStringLiteral("dbus-daemon does not start");
        return;
    }
    out.clear();
    t.restart();
    while (!out.contains('\n') && t.elapsed() < 20000 && FImpl->Bus.state() == QProcess::Running) {
        FImpl->Bus.waitForReadyRead(200);
        out += FImpl->Bus.readAllStandardOutput();
    }
    FBus = QString::fromLatin1(out.trimmed());
    if (FBus.isEmpty()) {
        FError = QStringLiteral("dbus-daemon gave no address");
        return;
    }

    // This process reads the programs' accessibility tree over that bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", FBus.toLatin1());
    // Both variables must be in place before atspi_init(), which finds its bus through them.
    qputenv("DISPLAY", FDisplay.toLatin1());
    FImpl->X = XOpenDisplay(FDisplay.toLatin1().constData());
    if (!FImpl->X) {
        FError = QStringLiteral("cannot open the display ") + FDisplay;
        return;
    }
    int ev, er, major, minor;
    // Without XTest no key or pointer event could be sent, so this is settled before any journey
    // begins.
    if (!XTestQueryExtension(FImpl->X, &ev, &er, &major, &minor)) {
        FError = QStringLiteral("the X server has no XTest");
        return;
    }
    if (atspi_init() < 0) {
        FError = QStringLiteral("AT-SPI does not start");
        return;
    }
    FImpl->Root = atspi_get_desktop(0);
    // Only what an object keeps for its life is cached: its role and its interfaces. Its
    // name, text, states, place and children are asked every time, so a label read now is
    // what it shows now. The programs' objects take this mask from the desktop's.
    atspi_accessible_set_cache_mask(FImpl->Root, AtspiCache(ATSPI_CACHE_ROLE | ATSPI_CACHE_INTERFACES));
    // Reached only when every step above has succeeded; without it Application() returns an empty
    // element at once.
    FOk = FImpl->Root != nullptr;
}

// The connections are closed while their servers still run: Xlib treats a lost server as a fatal
// error and by default ends the process.
TDesktop::~TDesktop()
{
    if (FImpl->Root)
        g_object_unref(FImpl->Root);
    if (FImpl->X)
        XCloseDisplay(FImpl->X);
    // The negative id sends the signal to the daemon's whole process group. The state check
    // matters, since a process that is not running has id 0, and kill() with 0 would signal this
    // process's own group.
    if (FImpl->Bus.state() == QProcess::Running) {
        ::kill(-pid_t(FImpl->Bus.processId()), SIGTERM);
        FImpl->Bus.waitForFinished(3000);
    }
    if (FImpl->Xvfb.state() == QProcess::Running) {
        FImpl->Xvfb.terminate();
        FImpl->Xvfb.waitForFinished(3000);
    }
}

// The environment for a program under test: this process's own, with the display, bus, home and
// runtime directory replaced.
QProcessEnvironment TDesktop::Environment(const QString& AHome, const QString& ARuntimeDir) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An inherited platform or Wayland setting could keep a program off this X display, and
    // inherited XDG directories would take its files outside AHome, where the defaults lie.
    for (const char* name : {"QT_QPA_PLATFORM", "SELVANTRO_NONINTERACTIVE", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                             "SELVANTRO_PROGRAM_DIR", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("DISPLAY"), FDisplay);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FBus);
    // Makes Qt programs publish their accessibility tree without waiting for the desktop to
    // announce an assistive tool.
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), AHome);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), ARuntimeDir);
    return env;
}

// Finds the first program registered under exactly this name, or gives an empty element. The list
// is read afresh on every call, so a program that has just started or ended is noticed.
TElement TDesktop::Application(const QString& AName) const
{
    if (!FOk)
        return {};
    HandleEvents();
    TElement app;
    GError* error = nullptr;
    const int n = atspi_accessible_get_child_count(FImpl->Root, &error);
    DropError(error);
    for (int i = 0; i < n && !app; ++i) {
        AtspiAccessible* a = atspi_accessible_get_child_at_index(FImpl->Root, i, &error);
        DropError(error);
        if (!a)
            continue;
        // A match hands its reference to the wrapper; any other application is released here.
        if (TakeString(atspi_accessible_get_name(a, &error)) == AName)
            app = Wrap(a);
        else
            g_object_unref(a);
        DropError(error);
    }
    return app;
}

QList<TElement> TDesktop::Windows(const QString& AApplication) const
{
    QList<TElement> list;
    for (const TElement& w : Application(AApplication).Children())
        if (w.Showing())
            list << w;
    return list;
}

// Each look starts again from the application list, so this may be called before the program has
// registered or opened a window. An empty element means the time ran out.
TElement TDesktop::WaitWindow(const QString& AApplication, const QString& ANamePattern, int ATimeoutMs) const
{
    const QRegularExpression name = Anchored(ANamePattern);
    TElement found;
    WaitUntil(
        [&] {
            for (const TElement& w : Windows(AApplication))
                if (name.match(w.Name()).hasMatch()) {
                    found = w;
                    return true;
                }
            return false;
        },
        ATimeoutMs);
    return found;
}

// Takes X key names joined by plus signs, with short forms for three modifiers. "ctrl+s" presses
// Control_L, then s, and releases s before Control_L, so the modifier is held around the key.
void TDesktop::Key(const QString& AKeys) const
{
    if (!FImpl->X)
        return;
    QList<KeyCode> codes;
    for (const QString& part : AKeys.split(u'+')) {
        QString name = part;
        if (name == QLatin1String("ctrl"))
            name = QStringLiteral("Control_L");
        else if (name == QLatin1String("alt"))
            name = QStringLiteral("Alt_L");
        else if (name == QLatin1String("shift"))
            name = QStringLiteral("Shift_L");
        const KeySym sym = XStringToKeysym(name.toLatin1().constData());
        codes << XKeysymToKeycode(FImpl->X, sym);
    }
    // All presses go out before the first release; otherwise the keys would not form a chord.
    for (KeyCode c : codes)
        XTestFakeKeyEvent(FImpl->X, c, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        XTestFakeKeyEvent(FImpl->X, *it, False, CurrentTime);
    XFlush(FImpl->X);
    QThread::msleep(30);
}

// Sends one key stroke per character. Latin-1 characters have keysyms equal to their code points,
// so the character value serves as the keysym; a line break is sent as Return.
void TDesktop::Type(const QString& AText) const
{
    if (!FImpl->X)
        return;
    const KeyCode shift = XKeysymToKeycode(FImpl->X, XK_Shift_L);
    for (const QChar ch : AText) {
        const KeySym sym = ch == u'\n' ? XK_Return : KeySym(ch.unicode());
        const KeyCode code = XKeysymToKeycode(FImpl->X, sym);
        // The keyboard map has no key for this character, so it is passed over and typing goes on.
        if (!code)
            continue;
        // Shift is needed when the symbol is on the key's second level but not its first. For "A"
        // the key gives "a" plain and "A" shifted, so shift is held; for "a" it is not.
        const bool shifted =
            XkbKeycodeToKeysym(FImpl->X, code, 0, 0) != sym && XkbKeycodeToKeysym(FImpl->X, code, 0, 1) == sym;
        if (shifted)
            XTestFakeKeyEvent(FImpl->X, shift, True, CurrentTime);
        XTestFakeKeyEvent(FImpl->X, code, True, CurrentTime);
        XTestFakeKeyEvent(FImpl->X, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(FImpl->X, shift, False, CurrentTime);
        XFlush(FImpl->X);
        QThread::msleep(5);
    }
}

void TDesktop::MoveTo(QPoint AScreen) const
{
    if (!FImpl->X)
        return;
    // Screen -1 means the one the pointer is already on.
    XTestFakeMotionEvent(FImpl->X, -1, AScreen.x(), AScreen.y(), CurrentTime);
    XFlush(FImpl->X);
    QThread::msleep(30);
}

void TDesktop::Click(QPoint AScreen, int AButton, int ACount) const
{
    if (!FImpl->X)
        return;
    // Button events carry no position, so the pointer has to be in place first.
    MoveTo(AScreen);
    for (int i = 0; i < ACount; ++i) {
        XTestFakeButtonEvent(FImpl->X, unsigned(AButton), True, CurrentTime);
        XTestFakeButtonEvent(FImpl->X, unsigned(AButton), False, CurrentTime);
        XFlush(FImpl->X);
        // Pauses after each click; the presses of a double click follow each other by about 40 ms.
        QThread::msleep(ACount > 1 ? 40 : 60);
    }
}

bool TDesktop::Place(const TElement& AWindow, const QRect& ARect) const
{
    if (!FImpl->X || !AWindow)
        return false;
    // The top-level windows are the root's children (no window manager reparents them);
    // the one of that name and place is the accessible window's.
    const QString name = AWindow.Name();
    const QRect now = AWindow.Rect();
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(FImpl->X, DefaultRootWindow(FImpl->X), &root, &parent, &children, &count))
        return false;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        char* title = nullptr;
        // Unmapped windows are passed over, as a program may keep several under the same title.
        if (!XGetWindowAttributes(FImpl->X, children[i], &a) || a.map_state != IsViewable)
            continue;
        if (XFetchName(FImpl->X, children[i], &title) && title) {
            // The title alone could fit two windows, so the places must overlap as well. The
            // attributes are relative to the parent, here the root, and so compare directly with
            // the element's screen rectangle.
            if (QString::fromUtf8(title) == name && QRect(a.x, a.y, a.width, a.height).intersects(now))
                found = children[i];
            XFree(title);
        }
    }
    if (children)
        XFree(children);
    if (!found)
        return false;
    XMoveResizeWindow(FImpl->X, found, ARect.x(), ARect.y(), unsigned(ARect.width()), unsigned(ARect.height()));
    XFlush(FImpl->X);
    // The request is asynchronous, so this waits until the program reports the new size over the
    // bus. Only the size is compared, not the position.
    return WaitUntil([&] { return AWindow.Rect().size() == ARect.size(); }, 10000);
}

// Copies what the screen shows in ARect, including any window lying on top.
QImage TDesktop::Grab(const QRect& ARect) const
{
    if (!FImpl->X || ARect.isEmpty())
        return {};
    const Window root = DefaultRootWindow(FImpl->X);
    const QRect screen(0, 0, DisplayWidth(FImpl->X, 0), DisplayHeight(FImpl->X, 0));
    // X refuses an image that reaches beyond the screen, so the area is cut to it first. The
    // result is then smaller than ARect and starts at the cut corner.
    const QRect r = ARect.intersected(screen);
    if (r.isEmpty())
        return {};
    XImage* img =
        XGetImage(FImpl->X, root, r.x(), r.y(), unsigned(r.width()), unsigned(r.height()), AllPlanes, ZPixmap);
    if (!img)
        return {};
    QImage out(r.width(), r.height(), QImage::Format_RGB32);
    for (int y = 0; y < r.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        // Pixels of the 24-bit screen are taken as 0xRRGGBB; the top byte is set because
        // Format_RGB32 expects it to be 0xFF.
        for (int x = 0; x < r.width(); ++x)
            line[x] = QRgb(XGetPixel(img, x, y)) | 0xFF000000u;
    }
    XDestroyImage(img);
    return out;
}

QString TDesktop::Capture(const QString& AName, const QRect& ARect) const
{
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + QStringLiteral("/../screens/journeys/");
    QDir().mkpath(dir);
    // Resolves the ".." step: with a program directory of /b/bin the picture "main" goes to
    // /b/screens/journeys/main.png.
    const QString path = QDir::cleanPath(dir + AName + QStringLiteral(".png"));
    Grab(ARect).save(path);
    return path;
}

// Calls ADone until it answers true or the scaled time is over. It is called at least once, even
// with a timeout of 0.
bool TDesktop::WaitUntil(const std::function<bool()>& ADone, int ATimeoutMs) const
{
    const int deadline = TestUtil::Scaled(ATimeoutMs); // a sanitized program is slower
    QElapsedTimer t;
    t.start();
    // Each look may walk a window over the bus, which costs the program as much as this
    // process: the first looks follow each other closely (most conditions come at once), a
    // longer wait looks less often. The last look is made at the deadline.
    qint64 pause = 50;
    while (true) {
        HandleEvents();
        if (ADone())
            return true;
        const qint64 left = deadline - t.elapsed();
        if (left < 0)
            return false;
        // One millisecond more than what is left carries the clock past the deadline, so the loop
        // looks once more and then gives up.
        QThread::msleep(std::min(pause, left + 1));
        // Grows by half each time up to the limit: 50, 75, 112, 168, 252, 378, then 400 ms.
        pause = std::min<qint64>(pause * 3 / 2, 400);
    }
}

// --- Contrast -------------------------------------------------------------------------------

double ContrastRatio(QRgb A, QRgb B)
{
    const auto luminance = [](QRgb AColor) {
        const auto channel = [](int AValue) {
            const double c = AValue / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(AColor)) + 0.7152 * channel(qGreen(AColor)) + 0.0722 * channel(qBlue(AColor));
    };
    const double a = luminance(A), b = luminance(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

namespace {

QHash<QRgb, int> ColorCounts(const QImage& AArea)
{
    QHash<QRgb, int> counts;
    // The alpha byte is forced to 0xFF so that a colour is counted once and compares equal to
    // other opaque values.
    for (int y = 0; y < AArea.height(); ++y)
        for (int x = 0; x < AArea.width(); ++x)
            ++counts[AArea.pixel(x, y) | 0xFF000000u];
    return counts;
}

QRgb Commonest(const QHash<QRgb, int>& ACounts)
{
    QRgb ground = 0;
    // Starting below zero lets the first colour win; on a tie the one met first in the hash stays.
    // An empty table gives 0.
    int most = -1;
    for (auto it = ACounts.cbegin(); it != ACounts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    return ground;
}

} // namespace

QRgb GroundColor(const QImage& AArea)
{
    return Commonest(ColorCounts(AArea));
}

// The smallest rectangle around the pixels that reach a ratio of 2 against the commonest colour.
// It is relative to AArea, and null when nothing stands out.
QRect InkBounds(const QImage& AArea)
{
    const QRgb ground = GroundColor(AArea);
    QRect ink;
    for (int y = 0; y < AArea.height(); ++y)
        for (int x = 0; x < AArea.width(); ++x)
            if (ContrastRatio(AArea.pixel(x, y) | 0xFF000000u, ground) >= 2)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

namespace {

// The contrast of the ink of AArea against its ground: the commonest colour is the ground,
// the ink the pixels that stand out most (the fifth strongest, so that a stray pixel does
// not count). 0 when nothing but the ground is drawn.
double InkContrast(const QImage& AArea)
{
    const QHash<QRgb, int> counts = ColorCounts(AArea);
    const QRgb ground = Commonest(counts);
    QList<double> ratios;
    // Five entries per colour are enough to settle the fifth place, however many pixels share the
    // colour.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.key() != ground)
            for (int i = 0; i < it.value() && i < 5; ++i)
                ratios << ContrastRatio(it.key(), ground);
    // Fewer than five pixels off the ground colour count as nothing drawn.
    if (ratios.size() < 5)
        return 0;
    // Places the fifth largest at index 4 without a full sort. Three pixels at 12 and forty at 7
    // give 12, 12, 12, 7, 7 and so 7.
    std::nth_element(ratios.begin(), ratios.begin() + 4, ratios.end(), std::greater<double>());
    return ratios[4];
}

} // namespace

namespace {

bool IsColumnHeader(const QString& ARole)
{
    return ARole == QLatin1String("column header") || ARole == QLatin1String("table column header");
}

// The elements below AElement that show, each with the rectangle of the list or table that
// holds it (AClip where none does). A list's rows are held below its column headers: a row
// scrolled out of view keeps its place on the bus, under the headers.
void ShowingWithin(const TElement& AElement, const QRect& AClip, QList<std::pair<TElement, QRect>>& AOut, int ADepth = 0)
{
    static const QStringList containers = {QStringLiteral("table"), QStringLiteral("tree table"), QStringLiteral("tree"),
                                           QStringLiteral("list"), QStringLiteral("list box")};
    if (ADepth > 40)
        return;
    const QList<TElement> children = AElement.Children();
    // The top of the rows' area moves below the lowest header. A header at y 100 with height 24
    // ends at 123, so rows are clipped from 124.
    QRect rows = AClip;
    for (const TElement& c : children)
        if (IsColumnHeader(c.Role()))
            rows.setTop(std::max(rows.top(), c.Rect().bottom() + 1));
    for (const TElement& c : children) {
        if (!c.Showing())
            continue;
        // Headers keep the full area, as the narrowed one would exclude them.
        const QRect clip = IsColumnHeader(c.Role()) ? AClip : rows;
        AOut.append({c, clip});
        // A container narrows the area for what it holds, also by what already clips the container
        // itself, so a list within a scrolled list is cut by both.
        ShowingWithin(c, containers.contains(c.Role()) ? c.Rect().intersected(clip) : clip, AOut, ADepth + 1);
    }
}

} // namespace

// The texts of the rows a list shows at full height, top to bottom as the tree gives them. It
// counts on a row's cells following one another there, since a change of top starts a new row.
QList<QStringList> RowsShowing(const TElement& AList)
{
    QList<std::pair<TElement, QRect>> elements;
    ShowingWithin(AList, AList.Rect(), elements);
    // A row's cells share their top; hidden columns have no cells that show.
    QList<QStringList> rows;
    int top = INT_MIN;
    // Belongs to the row being filled and is judged by its first cell.
    bool whole = false;
    for (const auto& [e, within] : elements) {
        if (const QString role = e.Role(); role != QLatin1String("table cell") && role != QLatin1String("tree item"))
            continue;
        const QRect r = e.Rect(); // whole in height: a wide row may run past the view's side
        if (r.top() != top) {
            // A row is dropped only once the next one begins, so its remaining cells still have a
            // row to go into. With a view from 124 to 323, a row from 320 to 343 is dropped.
            if (!rows.isEmpty() && !whole)
                rows.removeLast();
            rows.append(QStringList());
            top = r.top();
            whole = r.top() >= within.top() && r.bottom() <= within.bottom();
        }
        rows.last() << e.Text();
    }
    // No further row follows to trigger the check above, so the last one is checked here.
    if (!rows.isEmpty() && !whole)
        rows.removeLast();
    return rows;
}

// Describes each enabled text in the window whose measured contrast is below AMinRatio. Texts that
// can't be measured are left out, so an empty list means only that no measured text fell short.
QStringList LowContrastTexts(const TElement& AWindow, double AMinRatio, const std::function<bool(const TElement&)>& ASkip)
{
    // Roles that draw their name or text; the inset keeps a control's frame out of its area.
    static const QHash<QString, int> insets = {
        {QStringLiteral("label"), 0},           {QStringLiteral("push button"), 3},
        {QStringLiteral("toggle button"), 3},   {QStringLiteral("check box"), 0},
        {QStringLiteral("radio button"), 0},    {QStringLiteral("page tab"), 3},
        {QStringLiteral("column header"), 2},   {QStringLiteral("table column header"), 2},
        {QStringLiteral("table cell"), 1},      {QStringLiteral("list item"), 0},
        {QStringLiteral("tree item"), 1},       {QStringLiteral("menu"), 1},
        {QStringLiteral("text"), 2},            {QStringLiteral("combo box"), 3},
        {QStringLiteral("status bar"), 1},      {QStringLiteral("filler"), 2},
    };
    // Rows and headers of lists count only where their list shows them whole: one scrolled
    // out of view keeps its rectangle on the bus.
    static const QStringList rows = {QStringLiteral("table cell"), QStringLiteral("list item"),
                                     QStringLiteral("tree item"), QStringLiteral("column header"),
                                     QStringLiteral("table column header")};
    static const QRegularExpression letters(QStringLiteral("[\\p{L}\\p{N}]"));
    const QRect window = AWindow.Rect();
    // One picture serves all elements, cut up below, which saves a grab for each.
    const QImage shot = TDesktop::Get().Grab(window);
    QList<std::pair<TElement, QRect>> elements;
    ShowingWithin(AWindow, window, elements);
    QStringList low;
    for (const auto& [e, within] : elements) {
        const QString role = e.Role();
        const auto inset = insets.constFind(role);
        // Roles outside the table, disabled controls and whatever ASkip picks are not measured;
        // ASkip may be empty.
        if (inset == insets.cend() || !e.Enabled() || (ASkip && ASkip(e)))
            continue;
        // Dots and signs alone are too small to measure by their ink.
        const QString text = role == QLatin1String("text") ? e.Text() : e.Name();
        if (!text.contains(letters))
            continue;
        const QRect rect = e.Rect();
        if (rows.contains(role) && !within.contains(rect))
            continue;
        // A push button of 80x24 with inset 3 is measured over 74x18. The cut to the visible area
        // keeps neighbouring pixels out.
        const QRect r = rect.adjusted(*inset, *inset, -*inset, -*inset).intersected(within);
        // Too little is left to tell ink from ground.
        if (r.width() < 4 || r.height() < 4)
            continue;
        // Nothing drawn over the ground: a picture's name, an empty cell.
        const double ratio = InkContrast(shot.copy(r.translated(-window.topLeft())));
        // A ratio of 0 means no ink was found, which is not low contrast.
        if (ratio > 0 && ratio < AMinRatio)
            low << QStringLiteral("%1 '%2' [%3,%4 %5x%6]: %7")
                       .arg(role, text.left(40))
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height())
                       .arg(ratio, 0, 'f', 2);
    }
    return low;
}

} // namespace Journey
