/*
 * Runs the window's message loops and turns messages of the window and its inner frame into calls
 * on handlers and on the class's own methods. Each static procedure finds its nativeWindow through
 * GWLP_USERDATA, stored at WM_NCCREATE, and passes the message on to handle or frameMessage. While
 * a sync keeps run's loop blocked, pumpMessages stands in for it, and both offer a message to
 * takeKey and the dialog handling before dispatching it. hwnd also says whether the window exists,
 * since WM_DESTROY sets it to null. Closing goes through closeRequested, then Form_Unload, then
 * DestroyWindow.
 */
#include "window/win32/nativeWindow.h"

#include "platform/win32Text.h"

#include <richedit.h>
#include <windowsx.h>

#include <cstdio>
#include <string_view>

namespace quorba::window::win32 {

using platform::win32::wide;

namespace {

/// A stored colour value: with the high bit set the low bits name a system colour.
COLORREF colourOf(std::uint32_t value) {
    // 0x80000005 asks for system colour 5; 0x000000FF lacks the high bit and is taken as it is,
    // pure red, since a COLORREF keeps red in its low byte.
    if (value & 0x80000000u)
        return ::GetSysColor(int(value & 0xFFu));
    return COLORREF(value & 0x00FFFFFFu);
}

int buttonBit(UINT message) {
    switch (message) {
    case WM_LBUTTONUP:
        return 1;
    case WM_RBUTTONUP:
        return 2;
    case WM_MBUTTONUP:
        return 4;
    default:
        return 0;
    }
}

// Releases count as well as presses, so that takeKey can take both. F10 is a system key and
// arrives as WM_SYSKEYDOWN, hence the second pair of cases.
bool isMenuKey(const MSG& message) {
    switch (message.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
        return message.wParam == VK_APPS;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return message.wParam == VK_F10 && ::GetKeyState(VK_SHIFT) < 0;
    default:
        return false;
    }
}

// Shift is 1, Ctrl 2 and Alt 4, so Ctrl with Alt gives 6. A mouse message's wParam carries no Alt,
// which is therefore read from the keyboard state.
int shiftBits(WPARAM keys) {
    return ((keys & MK_SHIFT) ? 1 : 0) | ((keys & MK_CONTROL) ? 2 : 0) | (::GetKeyState(VK_MENU) < 0 ? 4 : 0);
}

} // namespace

int nativeWindow::run() {
    createWindow();
    if (!hwnd) {
        const std::string reason = platform::win32::reasonOf(::GetLastError());
        std::fprintf(stderr, "quorba: cannot open the window: %s\n", reason.c_str());
        return 2;
    }
    Form_Load();
    ::ShowWindow(hwnd, SW_SHOWNORMAL);
    ::SetForegroundWindow(hwnd);
    MSG message;
    // Ends on WM_QUIT, which gives 0, and on an error, which gives -1.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (takeKey(message))
            continue;
        // Moves the focus by Tab and the arrow keys as in a dialog. A message it has handled must
        // not be dispatched again. hwnd can be null here, between WM_DESTROY and the WM_QUIT that
        // follows.
        if (hwnd && ::IsDialogMessageW(hwnd, &message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}

// With paintOnly, input stays in the queue, in order, for the next full pump; waitFor and
// waitForAny use it so. Without it, handlers can run inside the caller, a second cmdSync_Click
// included.
void nativeWindow::pumpMessages(bool paintOnly) {
    MSG message;
    // A close is taken while a command is waited for too: the window says at
    // once that it is stopping, not only after the command.
    if (paintOnly && hwnd && ::PeekMessageW(&message, hwnd, WM_CLOSE, WM_CLOSE, PM_REMOVE))
        ::DispatchMessageW(&message);
    const UINT filter = paintOnly ? PM_REMOVE | PM_QS_PAINT : PM_REMOVE;
    while (::PeekMessageW(&message, nullptr, 0, 0, filter)) {
        if (message.message == WM_QUIT) {
            // For the loop of run(), once the run is over.
            ::PostQuitMessage(int(message.wParam));
            // Going on would fetch the WM_QUIT just posted again, without end.
            return;
        }
        if (!paintOnly && (takeKey(message) || (hwnd && ::IsDialogMessageW(hwnd, &message))))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// When this returns true the caller must neither translate nor dispatch the message. Messages of
// windows outside this one's tree, such as a message box, are left alone.
bool nativeWindow::takeKey(const MSG& message) {
    if (!hwnd || (message.hwnd != hwnd && !::IsChild(hwnd, message.hwnd)))
        return false;
    // The edit boxes' own menus give way to the window's, from every control.
    if (isMenuKey(message)) {
        // The handler is called on the press alone. The release is still taken, as default
        // handling makes a WM_CONTEXTMENU of the menu key's release.
        if (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN)
            handlers.menuKey_Press();
        return true;
    }
    if (message.message != WM_KEYDOWN)
        return false;
    // Outside a run Escape goes on to IsDialogMessageW, which makes it an IDCANCEL command that
    // command() ignores.
    if (message.wParam == VK_ESCAPE && syncDriver.running()) {
        handlers.escapeKey_Press();
        return true;
    }
    // A multi-line box keeps Tab for itself; the log is read-only and passes it on.
    if (message.wParam == VK_TAB && message.hwnd == txtLog) {
        ::SetFocus(::GetNextDlgTabItem(hwnd, txtLog, ::GetKeyState(VK_SHIFT) < 0));
        return true;
    }
    return false;
}

void nativeWindow::openConsole() {
    // A console of our own: one shared with the program that started us (a
    // command prompt) would be hidden and shown with this window.
    DWORD sharing[2];
    // The call returns the number of attached processes even when they do not fit the array, so
    // two places are enough to tell 1 from more.
    if (::GetConsoleWindow() && ::GetConsoleProcessList(sharing, 2) > 1)
        ::FreeConsole();
    if (!::GetConsoleWindow())
        ::AllocConsole();
    ::SetConsoleTitleW(wide(consoleTitle).c_str());
}

void nativeWindow::setLogColours(const logColourValues& colours) {
    logBackground = colourOf(colours.background);
    logText = colourOf(colours.text);
    logNotice = colourOf(colours.notice);
    if (logBrush)
        ::DeleteObject(logBrush);
    // This object owns the brush: WM_CTLCOLORSTATIC only lends it to the log, so it has to outlive
    // that message.
    logBrush = ::CreateSolidBrush(logBackground);
    // A rich edit asks its parent for no colour: it is told them.
    ::SendMessageW(txtLog, EM_SETBKGNDCOLOR, 0, LPARAM(logBackground));
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    format.dwMask = CFM_COLOR;
    format.crTextColor = logText;
    ::SendMessageW(txtLog, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
    // SCF_ALL has recoloured the text already there, notices included, so appendToLog need not set
    // the colour for the next plain piece.
    logEndColour = logText;
}

void nativeWindow::Form_Load() { handlers.Form_Load(appFolder); }

void nativeWindow::letEventsRun() { pumpMessages(false); }

void nativeWindow::hookWindow() {
    // The window's message procedure replaced, the old one kept.
    previousWindowProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&nativeWindow::hookedWindowProc)));
}

hotKeyState nativeWindow::registerHotKey() {
    if (::RegisterHotKey(hwnd, hotKeyId, MOD_ALT, 'S'))
        return hotKeyState::ours;
    // Read straight after the failed call, before another can replace the error.
    return ::GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED ? hotKeyState::heldElsewhere : hotKeyState::unavailable;
}

// Must run while hwnd is still valid, as the hot key and the window procedure are given back
// through it. unloadDone makes a second call do nothing. The console goes last, so it is still
// there while the handlers unload.
void nativeWindow::Form_Unload() {
    if (unloadDone)
        return;
    unloadDone = true;
    stopSyncOnChange();
    retired.reset();
    balloons.remove();
    ::UnregisterHotKey(hwnd, hotKeyId);
    if (previousWindowProc)
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousWindowProc));
    handlers.Form_Unload();
    ::FreeConsole();
}

void nativeWindow::cmdSync_Click(syncStart started) {
    // Read before the handler, which can change the answer. A click during a run arrives nested,
    // through pumpMessages; it returns early and leaves the flush and the close to the outer call.
    const bool idle = !syncDriver.running();
    const bool closeNow = handlers.cmdSync_Click(started);
    if (!idle)
        return;
    flushLog();
    // Posted, so that the window is destroyed from a later message and not inside this call.
    if (closeNow)
        ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK nativeWindow::hookedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<nativeWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == WM_HOTKEY && wParam == hotKeyId) {
        // Pressed in another Quorba's window: that one runs, never this one.
        HWND front = ::GetForegroundWindow();
        // Room enough for mainClassName; a longer class name is cut off and cannot compare equal.
        wchar_t kind[32] = {};
        if (front && front != window && ::GetClassNameW(front, kind, 32) && std::wstring_view(kind) == mainClassName)
            ::PostMessageW(front, WM_COMMAND, MAKEWPARAM(idSync, BN_CLICKED), 0);
        else
            self->cmdSync_Click(syncStart::hotKey);
    }
    WNDPROC previous = self ? self->previousWindowProc : &nativeWindow::mainProc;
    return ::CallWindowProcW(previous, window, message, wParam, lParam);
}

LRESULT CALLBACK nativeWindow::mainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
    }
    auto* self = reinterpret_cast<nativeWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // WM_GETMINMAXINFO can come before WM_NCCREATE, while self is null, and WM_NCDESTROY comes
    // after hwnd was cleared. handle works with hwnd, so these take the default with the window's
    // own handle.
    if (!self || !self->hwnd)
        return ::DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

LRESULT nativeWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        command(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_SIZE:
        // A size can arrive before the log exists, when there is nothing to lay out.
        if (txtLog)
            Form_Resize();
        return 0;
    case WM_TIMER:
        timerFired(wParam);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE)
            handlers.Form_Activate();
        break;
    case WM_CONTEXTMENU:
        // The keyboard's way to the context menu opens the frame's; the
        // right button over the log opens the log's own.
        if (lParam == -1)
            handlers.menuKey_Press();
        else if (reinterpret_cast<HWND>(wParam) == txtLog)
            popUpLogMenu(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_CTLCOLORSTATIC:
        // A read-only edit control asks for its colours by this message, not by WM_CTLCOLOREDIT.
        if (reinterpret_cast<HWND>(lParam) == txtLog) {
            ::SetTextColor(HDC(wParam), logText);
            ::SetBkColor(HDC(wParam), logBackground);
            return reinterpret_cast<LRESULT>(logBrush);
        }
        break;
    case WM_DPICHANGED: {
        // Set before the fonts and places that depend on the scale: 144 means 150 %.
        dpi = HIWORD(wParam);
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        createFonts();
        ::SendMessageW(txtLog, WM_SETFONT, WPARAM(windowFont), TRUE);
        // A control keeps using the font handle it was given, so each one has to be sent its new
        // font.
        for (HWND control : {cmbfileProcessingDefinitions, chkDebug, cmdSync})
            ::SendMessageW(control, WM_SETFONT, WPARAM(captionFont), TRUE);
        for (HWND control : {cmbParameters, txtParameter, Label1, Label2, lbldefaultParameter})
            ::SendMessageW(control, WM_SETFONT, WPARAM(parameterFont), TRUE);
        ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        // Needed besides the WM_SIZE of SetWindowPos, which comes only if the size changes.
        placeAll();
        return 0;
    }
    case WM_GETMINMAXINFO: {
        // The definition list, Sync and the check box stay whole.
        RECT least{0, 0, pixels(innerWidthAtLeast), pixels(innerHeightAtLeast)};
        ::AdjustWindowRectExForDpi(&least, DWORD(::GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                                   DWORD(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi);
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        // The adjusted rectangle includes the borders and caption, so its left and top are
        // negative: from -8 to 408 is a width of 416, not 408.
        limits->ptMinTrackSize = {least.right - least.left, least.bottom - least.top};
        return 0;
    }
    case WM_CLOSE:
        if (handlers.closeRequested() == closeAnswer::closeNow) {
            Form_Unload();
            ::DestroyWindow(hwnd);
        }
        // Any other answer keeps the window open, since the default handling, which would destroy
        // it, is not reached.
        return 0;
    case WM_DESTROY:
        hwnd = nullptr;
        ::PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    // Reached by WM_ACTIVATE too, whose default handling sets the keyboard focus.
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

void nativeWindow::command(int id, int code) {
    // The level's index is its distance from idLevel0: 202 gives 2.
    if (id >= idLevel0 && id < idLevel0 + levelCount) {
        handlers.mnuDebugLv_Click(id - idLevel0);
        return;
    }
    switch (id) {
    case idConsole:
        handlers.mnuConsole_Click();
        break;
    case idSyncOnChange:
        mnuSyncOnChange_Click();
        break;
    case idSync:
        // Buttons can send other codes under the same id. The WM_COMMAND that hookedWindowProc
        // posts to another window carries BN_CLICKED to pass this test.
        if (code == BN_CLICKED)
            cmdSync_Click();
        break;
    case idDebug:
        if (code == BN_CLICKED)
            handlers.chkDebug_Click();
        break;
    case idDefinitions:
        // Sent for the user's choice only: CB_SETCURSEL, as in setSelectedDefinition, does not
        // notify.
        if (code == CBN_SELCHANGE) {
            // Before the handler, so that a watch of the former definition has ended when the new
            // choice is acted on.
            followOnly(selectedDefinition());
            handlers.cmbfileProcessingDefinitions_Click();
        }
        break;
    case idParameters:
        if (code == CBN_SELCHANGE)
            handlers.cmbParameters_Click();
        break;
    default:
        break;
    }
}

LRESULT CALLBACK nativeWindow::frameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(frame, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
    }
    auto* self = reinterpret_cast<nativeWindow*>(::GetWindowLongPtrW(frame, GWLP_USERDATA));
    if (!self)
        return ::DefWindowProcW(frame, message, wParam, lParam);
    // The handle is passed along because messages arrive while the frame is still being created,
    // before its creator has a handle to store.
    return self->frameMessage(frame, message, wParam, lParam);
}

LRESULT nativeWindow::frameMessage(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        handlers.Frame1_MouseUp(buttonBit(message), shiftBits(wParam), float(twips(GET_X_LPARAM(lParam))),
                                float(twips(GET_Y_LPARAM(lParam))));
        return 0;
    // Controls in the frame pass an unhandled request up to it; it ends here and does not climb on
    // to the window.
    case WM_CONTEXTMENU:
        return 0; // the release above is the frame's only way to its menu
    // Sent, not posted: the colour messages need the brush that comes back as the result.
    case WM_COMMAND:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
        // The controls inside the frame are the window's.
        return ::SendMessageW(hwnd, message, wParam, lParam);
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(frame, &paint);
        RECT edge{};
        ::GetClientRect(frame, &edge);
        ::DrawEdge(dc, &edge, EDGE_ETCHED, BF_RECT);
        ::EndPaint(frame, &paint);
        return 0;
    }
    default:
        return ::DefWindowProcW(frame, message, wParam, lParam);
    }
}

} // namespace quorba::window::win32
