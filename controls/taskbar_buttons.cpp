/*
 * Shows or hides a window's task bar tab by editing its X11 window state. AddTaskbarTab and
 * DeleteTaskbarTab both go through Run, which calls SetSkipTaskbar and turns its exceptions into a
 * message box. SetSkipTaskbar waits for the server's answer to its requests, so a failure is
 * reported by the call that caused it.
 */
#include "controls/taskbar_buttons.h"

#include "foundation/qv_utils_thread.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <stdexcept>

namespace {

xcb_atom_t Atom(xcb_connection_t* AConn, const char* AName)
{
    // The 0 asks the server to create the name if it does not know it yet, so a missing atom means
    // that the request failed.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(AConn, 0, uint16_t(strlen(AName)), AName);
    xcb_generic_error_t* error = nullptr;
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(AConn, cookie, &error);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (reply)
        atom = reply->atom;
    // Either pointer may be null here, which free accepts. Both are released before the throw
    // below.
    free(reply);
    free(error);
    if (atom == XCB_ATOM_NONE)
        throw std::runtime_error(std::string("the X server has no atom ") + AName);
    return atom;
}

void Check(xcb_connection_t* AConn, xcb_void_cookie_t ACookie, const char* AWhat)
{
    if (xcb_generic_error_t* error = xcb_request_check(AConn, ACookie)) {
        // The code is copied out because the error block is freed before the message is built.
        const int code = error->error_code;
        free(error);
        throw std::runtime_error(std::string(AWhat) + " failed (X error " + std::to_string(code) + ")");
    }
}

// Sets or clears the skip-taskbar state: on the window's property, which the window
// manager reads when the window is mapped, and by a message to the root window, which
// it follows for a window already shown.
void SetSkipTaskbar(QWidget* AWindow, bool ASkip)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !AWindow || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    xcb_connection_t* conn = x11->connection();
    if (!conn)
        return;
    // The state belongs to the top-level window, so a child widget may be passed. winId creates
    // the native window if there is none yet.
    const xcb_window_t window = xcb_window_t(AWindow->window()->winId());
    const xcb_atom_t state = Atom(conn, "_NET_WM_STATE");
    const xcb_atom_t skip = Atom(conn, "_NET_WM_STATE_SKIP_TASKBAR");

    // The property holds all the window's states, such as maximised, and is replaced as a whole
    // below, so the others are collected first. Leaving out the skip atom here and adding it once
    // afterwards prevents duplicates: {A, skip} becomes {A, skip} when setting and {A} when
    // clearing.
    QList<xcb_atom_t> atoms;
    // The length counts 32-bit units, so up to 1024 atoms are read.
    const xcb_get_property_cookie_t pc = xcb_get_property(conn, 0, window, state, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(conn, pc, nullptr)) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int n = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < n; ++i)
            if (values[i] != skip)
                atoms.append(values[i]);
        free(reply);
    }
    if (ASkip)
        atoms.append(skip);
    Check(conn,
          xcb_change_property_checked(conn, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                                      uint32_t(atoms.size()), atoms.constData()),
          "Setting the window state");

    if (AWindow->window()->isVisible()) {
        // Zeroed so that data32[2], the place for a second state to change, says there is none.
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = state;
        event.data.data32[0] = ASkip ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
        event.data.data32[1] = skip;
        event.data.data32[3] = 1; // from a normal application
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        // The window manager listens on the root window with these masks, which is how the message
        // gets to it.
        Check(conn,
              xcb_send_event_checked(conn, 0, root,
                                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                     reinterpret_cast<const char*>(&event)),
              "Asking the window manager");
    }
    xcb_flush(conn);
}

void Run(QWidget* AWindow, bool ASkip, const QString& AMessage)
{
    // Errors end here, so callers of the two public functions need no handler for them.
    try {
        SetSkipTaskbar(AWindow, ASkip);
    } catch (const std::runtime_error& e) {
        MyMessageBox(AMessage + QString::fromUtf8(e.what()), QStringLiteral("Error"), 16);
    }
}

} // namespace

void AddTaskbarTab(QWidget* AWindow)
{
    // Having a tab means not being skipped, hence false; deleting passes true.
    Run(AWindow, false, QStringLiteral("An error occured while adding a taskbar tab: "));
}

void DeleteTaskbarTab(QWidget* AWindow)
{
    Run(AWindow, true, QStringLiteral("An error occured while deleting a taskbar tab: "));
}
