/*
 * Grabs one key combination on the root window of the X server and recognises its press among
 * native events. registerKey() finds the keycode, asks for one grab per state of the lock keys and
 * stores connection, root and keycode only when all of them succeed. A keycode other than 0 is
 * what counts as registered, so unregister() and isHotKeyPress() test that first. Built without
 * XCB, the class keeps the same methods, which do nothing or return false.
 */
#include "window/hotKey.h"

#include <QGuiApplication>

#ifdef QUORBA_WITH_XCB
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <cstdlib>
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

// Null when there is no application object yet or Qt does not run on X11. The connection belongs
// to Qt, so nothing here closes it.
xcb_connection_t* applicationConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Returns 0 when the symbol table cannot be had or no key carries the symbol. X keycodes start at
// 8, so 0 cannot be mistaken for a key. Of several keys with the symbol, the first is taken.
std::uint8_t keycodeOf(xcb_connection_t* conn, xcb_keysym_t keysym) {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(conn);
    if (!symbols)
        return 0;
    std::uint8_t found = 0;
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym)) {
        if (codes[0] != XCB_NO_SYMBOL)
            found = codes[0];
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
    // All requests go out before the first answer is awaited, which saves a round trip for each
    // grab.
    for (std::size_t i = 0; i < grabbedModifiers.size(); ++i)
        cookies[i] = xcb_grab_key_checked(conn, 1, screen->root, grabbedModifiers[i], code, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC);
    bool allTaken = true;
    // Every cookie is checked even after a failure, so that each error is collected and freed
    // here.
    for (auto cookie : cookies)
        if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
            allTaken = false; // another program holds it
            std::free(error);
        }
    if (!allTaken) {
        // All or nothing: if only the NumLock variant was refused, the other three are given back.
        // Ungrabbing a combination this client does not hold has no effect.
        for (auto modifiers : grabbedModifiers)
            xcb_ungrab_key(conn, code, screen->root, modifiers);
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
    // Cleared even when no request could be sent, so that a later call, such as the destructor's,
    // returns at once.
    connection = nullptr;
    root = 0;
    keycode = 0;
}

bool hotKey::isHotKeyPress(const void* nativeEvent) const {
    if (!registered() || !nativeEvent)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(nativeEvent);
    // The top bit only marks events made with SendEvent, so it is masked off before the type is
    // compared.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(nativeEvent);
    // Mouse buttons held and the lock keys do not matter; Shift or Ctrl do.
    const unsigned relevant = press->state & 0xffu & ~unsigned(XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK);
    // Alt with NumLock gives state 0x18, which leaves 0x08 and matches; Alt with Shift gives 0x09
    // and does not.
    return press->detail == keycode && press->event == root && relevant == XCB_MOD_MASK_1;
}

#else

bool hotKey::registerKey() { return false; }
void hotKey::unregister() {}
bool hotKey::isHotKeyPress(const void*) const { return false; }

#endif

} // namespace quorba::window
