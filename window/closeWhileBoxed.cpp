/*
 * Passes on the window manager's wish to close one window, found among the application's raw X11
 * events. The constructor installs the object as a native event filter and the destructor removes
 * it, so it listens just for its own lifetime. Each event goes from nativeEventFilter to
 * isCloseOf, and a match calls the callback. Without QUORBA_WITH_XCB nothing is matched and the
 * callback never runs.
 */
#include "window/closeWhileBoxed.h"

#include <QCoreApplication>
#include <QWidget>

#ifdef QUORBA_WITH_XCB
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace quorba::window {

#ifdef QUORBA_WITH_XCB

namespace {

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
    // The 1 asks for existing atoms only: an unknown name gives XCB_ATOM_NONE instead of a new
    // atom.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

struct closeAtoms {
    xcb_atom_t protocols = XCB_ATOM_NONE;
    xcb_atom_t deleteWindow = XCB_ATOM_NONE;
};

/// The window manager's close: a WM_PROTOCOLS message carrying WM_DELETE_WINDOW.
bool isCloseOf(const void* message, std::uintptr_t window) {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event that a client sent; masking it off makes 0xa1 compare as 33, a
    // client message.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11)
        return false;
    // Looked up at the first client message and kept, so later ones need no round trip to the
    // server.
    static const closeAtoms atoms = [x11] {
        return closeAtoms{atomNamed(x11->connection(), "WM_PROTOCOLS"),
                          atomNamed(x11->connection(), "WM_DELETE_WINDOW")};
    }();
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    return client->window == window && client->format == 32 && client->type == atoms.protocols &&
           client->data.data32[0] == atoms.deleteWindow;
}

} // namespace

#endif

closeWhileBoxed::closeWhileBoxed(const QWidget& window, std::function<void()> closeAsked)
    : blocked(window), asked(std::move(closeAsked)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

closeWhileBoxed::~closeWhileBoxed() { QCoreApplication::instance()->removeNativeEventFilter(this); }

bool closeWhileBoxed::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#ifdef QUORBA_WITH_XCB
    // internalWinId() is 0 while no native window exists; winId() would create one.
    if (eventType == "xcb_generic_event_t" && message && blocked.internalWinId() != 0 &&
        isCloseOf(message, std::uintptr_t(blocked.internalWinId())))
        asked();
#else
    (void)eventType;
    (void)message;
#endif
    return false; // Qt goes on as before: the box stays until it is answered
}

} // namespace quorba::window
