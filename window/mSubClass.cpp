/*
 * Puts the object into the running Qt application's native event filters and takes it out again.
 * While it is there, XCB events that match the hot key and are not passed on run the click
 * callback synchronously.
 */
#include "window/mSubClass.h"

#include "window/hotKey.h"

#include <QCoreApplication>

namespace quorba::window {

// The hot key is kept by reference, so it must outlive this object.
windowHook::windowHook(const hotKey& hotKeyToWatch, std::function<void()> syncClick)
    : key(hotKeyToWatch), cmdSync_Click(std::move(syncClick)) {}

windowHook::~windowHook() { unhookWindow(); }

void windowHook::hookWindow() {
    if (installed || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installNativeEventFilter(this);
    installed = true;
}

void windowHook::unhookWindow() {
    if (!installed)
        return;
    // If the application is already gone there is nothing to remove, and only the flag is cleared.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    installed = false;
}

bool windowHook::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    return hookedWindowProc(eventType, message);
}

bool windowHook::hookedWindowProc(const QByteArray& eventType, void* message) {
    // A whole run may take place inside this call; the event reaches Qt after it.
    if (eventType == "xcb_generic_event_t" && key.isHotKeyPress(message) && !key.passOnToAnotherQuorba(message))
        cmdSync_Click();
    return false;
}

} // namespace quorba::window
