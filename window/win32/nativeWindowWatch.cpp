#include "window/win32/nativeWindow.h"

#include <algorithm>

namespace quorba::window::win32 {

namespace {

UINT timerMs(std::chrono::milliseconds after) {
    return UINT(std::max<long long>(after.count(), USER_TIMER_MINIMUM));
}

} // namespace

void nativeWindow::setSyncOnChangeMark(bool checked) {
    syncOnChangeChecked = checked;
    ::CheckMenuItem(mnu, idSyncOnChange, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void nativeWindow::mnuSyncOnChange_Click() {
    if (syncOnChangeChecked) {
        stopSyncOnChange();
        return;
    }
    if (handlers.chosenDefinition().index < 0)
        return; // nothing to follow
    setSyncOnChangeMark(true);
    startSyncOnChange();
}

void nativeWindow::startSyncOnChange() {
    if (!syncOnChangeChecked || follower || unloadDone || !hwnd)
        return;
    if (syncDriver.running()) {
        // A run under way still has the folder: the watch starts after it.
        ::SetTimer(hwnd, timerStartWatch, timerMs(changeFollower::settle), nullptr);
        return;
    }
    retired.reset();
    follower = changeFollower::start(syncDriver, recorder, handlers.chosenDefinition().name, *this);
    if (!follower) {
        setSyncOnChangeMark(false);
        syncDriver.appendLog(noFolderWatchNotice);
        return;
    }
    follower->due = [this](const run::syncPlan& plan) { syncChanges(plan); };
    handlers.setWatching(true);
}

void nativeWindow::stopSyncOnChange() {
    setSyncOnChangeMark(false);
    if (hwnd)
        ::KillTimer(hwnd, timerStartWatch);
    if (!follower)
        return;
    handlers.setWatching(false);
    stopFollowing(follower, retired);
}

void nativeWindow::followOnly(int index) {
    // Another definition: the watch of the one before ends with it.
    if (follower && follower->definition() != definitionText(index)) {
        const std::string ended = follower->definition();
        stopSyncOnChange();
        handlers.watchEnded(ended);
    }
}

void nativeWindow::syncChanges(const run::syncPlan& plan) {
    changeFollower* watch = follower.get();
    if (!watch || syncDriver.running())
        return;
    window::syncChanges(handlers, *watch, plan);
    flushLog();
    if (handlers.closing())
        ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

void nativeWindow::timerFired(UINT_PTR id) {
    switch (id) {
    case timerQuiet:
        ::KillTimer(hwnd, timerQuiet); // a single wait
        if (follower)
            follower->settled();
        break;
    case timerRescan:
        if (follower)
            follower->gather();
        break;
    case timerStartWatch:
        ::KillTimer(hwnd, timerStartWatch);
        startSyncOnChange();
        break;
    default:
        break;
    }
}

void nativeWindow::startQuiet(std::chrono::milliseconds after) {
    ::SetTimer(hwnd, timerQuiet, timerMs(after), nullptr);
}

void nativeWindow::stopQuiet() { ::KillTimer(hwnd, timerQuiet); }

void nativeWindow::startRescan(std::chrono::milliseconds every) {
    ::SetTimer(hwnd, timerRescan, timerMs(every), nullptr);
}

void nativeWindow::stopRescan() { ::KillTimer(hwnd, timerRescan); }

} // namespace quorba::window::win32
