/*
 * Takes Alt+S for the whole X11 display and recognises its presses. registerKey finds the key's
 * code, grabs it on the root window once for each lock-key state, and only then stores the
 * connection, root and keycode. Those three fields are the shared state: isHotKeyPress compares
 * events with them and unregister releases by them, and a keycode other than 0 is what counts as
 * registered. passOnToAnotherQuorba reads the stored connection and the event unchecked, so it
 * belongs after isHotKeyPress has returned true for the same event. Without QUORBA_WITH_XCB the
 * methods report false or do nothing.
 */
#include "window/hotKey.h"

#include <QGuiApplication>

#ifdef QUORBA_WITH_XCB
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>
#endif

namespace quorba::window {

#ifdef QUORBA_WITH_XCB

namespace {

constexpr xcb_keysym_t keysymS = 0x0073; // XK_s

// Alt, and Alt with NumLock, CapsLock or both, so the key works whatever
// the lock keys say.
constexpr std::array<std::uint16_t, 4> grabbedModifiers = {
    XCB_MOD_MASK_1,
    XCB_MOD_MASK_1 | XCB_MOD_MASK_2,
    XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK,
    XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK,
};

xcb_connection_t* applicationConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Returns the first keycode that produces keysym, or 0 for none; X keycodes start at 8, so 0 can't
// be a real key.
std::uint8_t keycodeOf(xcb_connection_t* conn, xcb_keysym_t keysym) {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(conn);
    if (!symbols)
        return 0;
    std::uint8_t found = 0;
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym)) {
        if (codes[0] != XCB_NO_SYMBOL)
            found = codes[0];
        // The library allocates the list with malloc and leaves freeing it to the caller.
        std::free(codes);
    }
    xcb_key_symbols_free(symbols);
    return found;
}

} // namespace

bool hotKey::registerKey() {
    if (registered())
        return true;
    xcb_connection_t* conn = applicationConnection();
    if (!conn || xcb_connection_has_error(conn))
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const std::uint8_t code = screen ? keycodeOf(conn, keysymS) : 0;
    if (code == 0)
        return false;
    std::array<xcb_void_cookie_t, grabbedModifiers.size()> cookies{};
    // The requests all go out before any answer is awaited, so the grabs cost about one round trip
    // together. The asynchronous modes keep keyboard and pointer running; a synchronous grab would
    // freeze them until the events were released.
    for (std::size_t i = 0; i < grabbedModifiers.size(); ++i)
        cookies[i] = xcb_grab_key_checked(conn, 1, screen->root, grabbedModifiers[i], code, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC);
    bool allTaken = true;
    for (auto cookie : cookies)
        if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
            allTaken = false; // another program holds it
            std::free(error);
        }
    held = !allTaken;
    // All or nothing: with only some variants granted, the key would work or fail depending on
    // NumLock and CapsLock. Ungrabbing a variant that was refused has no effect.
    if (!allTaken) {
        for (auto modifiers : grabbedModifiers)
            xcb_ungrab_key(conn, code, screen->root, modifiers);
        // Ungrab requests wait in the output buffer, and nothing after this would send them.
        xcb_flush(conn);
        return false;
    }
    connection = conn;
    root = screen->root;
    keycode = code;
    return true;
}

void hotKey::unregister() {
    if (!registered())
        return;
    auto* conn = static_cast<xcb_connection_t*>(connection);
    // The connection may already be gone when the application shuts down.
    if (conn == applicationConnection() && !xcb_connection_has_error(conn)) {
        for (auto modifiers : grabbedModifiers)
            xcb_ungrab_key(conn, keycode, root, modifiers);
        xcb_flush(conn);
    }
    // Cleared even when the connection is gone, so a second call, such as the destructor's,
    // returns at once.
    connection = nullptr;
    root = 0;
    keycode = 0;
}

bool hotKey::isHotKeyPress(const void* nativeEvent) const {
    if (!registered() || !nativeEvent)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(nativeEvent);
    // The top bit only marks events made by a send request: 0x82 & 0x7f is 2, a key press.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(nativeEvent);
    // Mouse buttons held and the lock keys do not matter; Shift or Ctrl do.
    const unsigned relevant = press->state & 0xffu & ~unsigned(XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK);
    // Alt with NumLock gives state 0x18, which the mask reduces to 0x08, Alt alone; with Shift as
    // well 0x09 remains and doesn't match. A press reported for a window other than the root is
    // not taken as the hot key.
    return press->detail == keycode && press->event == root && relevant == XCB_MOD_MASK_1;
}

namespace {

// Reads at most 64 four-byte units, 256 bytes. The result is empty when the property is absent or
// has another type, and may contain zero bytes.
std::string propertyOf(xcb_connection_t* conn, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(conn, xcb_get_property(conn, 0, window, property, type, 0, 64), nullptr);
    if (!reply)
        return {};
    const std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                            std::size_t(xcb_get_property_value_length(reply)));
    std::free(reply);
    return value;
}

// Asks only for an atom that already exists, so an unknown name gives XCB_ATOM_NONE and creates
// nothing on the server.
xcb_atom_t atomOf(xcb_connection_t* conn, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 1, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

/// The top-level window of another process whose class is Quorba's that
/// holds window or is it; none otherwise.
xcb_window_t otherQuorbaHolding(xcb_connection_t* conn, xcb_window_t window, xcb_window_t root) {
    const xcb_atom_t pidAtom = atomOf(conn, "_NET_WM_PID");
    // The focus is often in a child window while the class is set on the top-level one, so the
    // search climbs through the parents until the root. A focus value that names no window ends it
    // at the failed tree query.
    for (int depth = 0; window != XCB_NONE && window != root && depth < 32; ++depth) {
        const std::string wmClass = propertyOf(conn, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        // WM_CLASS holds the instance name and the class name, each ended by a zero.
        if (wmClass.find(std::string("\0Quorba", 7)) != std::string::npos) {
            const std::string pid = propertyOf(conn, window, pidAtom, XCB_ATOM_CARDINAL);
            std::uint32_t owner = 0;
            // An absent property leaves owner at 0, which counts as no other process.
            if (pid.size() == sizeof owner)
                std::memcpy(&owner, pid.data(), sizeof owner);
            return owner != 0 && owner != std::uint32_t(::getpid()) ? window : xcb_window_t(XCB_NONE);
        }
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, window), nullptr);
        if (!tree)
            return XCB_NONE;
        window = tree->parent;
        std::free(tree);
    }
    return XCB_NONE;
}

} // namespace

bool hotKey::passOnToAnotherQuorba(const void* nativeEvent) const {
    auto* conn = static_cast<xcb_connection_t*>(connection);
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr);
    if (!focus)
        return false;
    const xcb_window_t focused = focus->focus;
    std::free(focus);
    if (otherQuorbaHolding(conn, focused, root) == XCB_NONE)
        return false;
    // As if the key had gone to the focus: that window's own Alt+S is Sync.
    xcb_key_press_event_t press = *static_cast<const xcb_key_press_event_t*>(nativeEvent);
    // The copy keeps the keycode and modifier state, so the receiver still sees Alt+S; only the
    // addressing changes.
    press.event = focused;
    press.child = XCB_NONE;
    press.same_screen = 1;
    xcb_send_event(conn, 0, focused, XCB_EVENT_MASK_KEY_PRESS, reinterpret_cast<const char*>(&press));
    xcb_flush(conn);
    return true;
}

#else

bool hotKey::registerKey() { return false; }
bool hotKey::passOnToAnotherQuorba(const void*) const { return false; }
void hotKey::unregister() {}
bool hotKey::isHotKeyPress(const void*) const { return false; }

#endif

} // namespace quorba::window
