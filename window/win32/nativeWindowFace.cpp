#include "window/win32/nativeWindow.h"

#include "platform/win32Text.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <cstring>

namespace quorba::window::win32 {

using platform::win32::narrow;
using platform::win32::wide;

namespace {

// A run that lists files yields far more often than anyone can click or see;
// letting events run at most every 4 ms is indistinguishable from every time.
constexpr ULONGLONG yieldIntervalMs = 4;
constexpr DWORD paintSliceMs = 50;
// During a run the log is drawn four times a second: it looks live, and each
// insertion into a long rich edit costs in proportion to its length.
constexpr ULONGLONG logFlushIntervalMs = 250;

// The reported length can be larger than the real one, so the string is cut to the count actually
// copied. For "abc" the buffer has 4 places, the last for the terminator, and 3 remain.
std::string textOf(HWND control) {
    const int length = ::GetWindowTextLengthW(control);
    std::wstring text(std::size_t(length) + 1, L'\0');
    const int got = ::GetWindowTextW(control, text.data(), length + 1);
    text.resize(std::size_t(std::max(got, 0)));
    return narrow(text);
}

// An index that names no item, such as the -1 of an empty selection, gives CB_ERR and so an empty
// string. CB_GETLBTEXT also writes a terminator that the length leaves out, hence the extra place
// that is cut off afterwards.
std::string itemText(HWND list, int index) {
    const LRESULT length = ::SendMessageW(list, CB_GETLBTEXTLEN, WPARAM(index), 0);
    if (length == CB_ERR)
        return {};
    std::wstring text(std::size_t(length) + 1, L'\0');
    ::SendMessageW(list, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::size_t(length));
    return narrow(text);
}

// Streamed in: a rich edit takes a long text given to EM_REPLACESEL in a
// time that grows with the square of its lines.
void streamIntoSelection(HWND edit, std::wstring_view text) {
    struct source {
        const char* next;
        std::size_t left;
    } from{reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)};
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&from);
    stream.pfnCallback = [](DWORD_PTR cookie, LPBYTE into, LONG wanted, LONG* given) -> DWORD {
        auto* read = reinterpret_cast<source*>(cookie);
        // Whole UTF-16 units only, and never a CR without its LF: the two
        // in separate reads make two line breaks.
        std::size_t count = std::min(read->left, std::size_t(std::max<LONG>(wanted, 0)) & ~std::size_t(1));
        auto unitAt = [&](std::size_t at) { return reinterpret_cast<const wchar_t*>(read->next)[at]; };
        const std::size_t units = count / sizeof(wchar_t);
        if (count < read->left && units > 1 && unitAt(units - 1) == L'\r' && unitAt(units) == L'\n')
            count -= sizeof(wchar_t);
        std::memcpy(into, read->next, count);
        read->next += count;
        read->left -= count;
        *given = LONG(count);
        return 0;
    };
    ::SendMessageW(edit, EM_STREAMIN, SF_TEXT | SF_UNICODE | SFF_SELECTION, reinterpret_cast<LPARAM>(&stream));
}

// Finds the console by the title that openConsole gave it; null when no window bears that title.
HWND findConsole() { return ::FindWindowW(nullptr, wide(consoleTitle).c_str()); }

} // namespace

// The face of the run.

void nativeWindow::logCleared() {
    pendingLog.clear();
    pendingNotices.clear();
    ::SetWindowTextW(txtLog, L"");
    logEndColour = CLR_INVALID; // whatever an empty rich edit keeps
    txtLog_Change();
}

void nativeWindow::logAppended(std::string_view piece) {
    // Shown in batches during a run: one edit per appended piece would pace
    // a run of quick commands by the painting.
    pendingLog += wide(piece);
    // Outside a run no yield can be counted on to show the text later.
    if (!syncDriver.running())
        flushLog();
}

void nativeWindow::logMarked(std::string_view piece, run::logPiece kind) {
    const std::size_t start = pendingLog.size();
    pendingLog += wide(piece);
    if (kind == run::logPiece::notice)
        pendingNotices.emplace_back(start, pendingLog.size() - start);
    if (!syncDriver.running())
        flushLog();
}

void nativeWindow::appendToLog(std::wstring_view text, COLORREF colour) {
    if (text.empty())
        return;
    // The plain edit control, where no rich edit loads, has one colour.
    if (!richLog) {
        const int end = ::GetWindowTextLengthW(txtLog);
        ::SendMessageW(txtLog, EM_SETSEL, WPARAM(end), LPARAM(end));
        ::SendMessageW(txtLog, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(std::wstring(text).c_str()));
        return;
    }
    const GETTEXTLENGTHEX ask{GTL_NUMCHARS | GTL_PRECISE, 1200};
    auto length = [&] { return ::SendMessageW(txtLog, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&ask), 0); };
    const LRESULT start = length();
    ::SendMessageW(txtLog, EM_SETSEL, WPARAM(start), LPARAM(start));
    streamIntoSelection(txtLog, text);
    // The inserted text takes the format before it: only a change of colour
    // is set, since setting it over a long range costs as much as inserting.
    if (logEndColour == colour)
        return;
    const LRESULT end = length();
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    format.dwMask = CFM_COLOR;
    format.crTextColor = colour;
    ::SendMessageW(txtLog, EM_SETSEL, WPARAM(start), LPARAM(end));
    ::SendMessageW(txtLog, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    ::SendMessageW(txtLog, EM_SETSEL, WPARAM(end), LPARAM(end));
    logEndColour = colour;
}

void nativeWindow::flushLog() {
    if (!txtLog || (pendingLog.empty() && pendingNotices.empty()))
        return;
    // Drawn once for the whole batch.
    ::SendMessageW(txtLog, WM_SETREDRAW, FALSE, 0);
    // A notice that came while the log was batched keeps its place in it.
    const std::wstring_view pending(pendingLog);
    std::size_t from = 0;
    for (const auto& [start, length] : pendingNotices) {
        appendToLog(pending.substr(from, start - from), logText);
        appendToLog(pending.substr(start, length), logNotice);
        from = start + length;
    }
    appendToLog(pending.substr(from), logText);
    pendingLog.clear();
    pendingNotices.clear();
    txtLog_Change();
    ::SendMessageW(txtLog, WM_SETREDRAW, TRUE, 0);
    // The scroll bars too: they moved while nothing was drawn.
    ::RedrawWindow(txtLog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
    lastLogFlush = ::GetTickCount64();
}

void nativeWindow::flushLogIfDue() {
    if (::GetTickCount64() - lastLogFlush >= logFlushIntervalMs)
        flushLog();
}

// The last lines from their start: the caret at the end of a long line would
// leave the log scrolled to its right.
void nativeWindow::txtLog_Change() {
    ::SendMessageW(txtLog, WM_VSCROLL, SB_BOTTOM, 0);
    ::SendMessageW(txtLog, WM_HSCROLL, SB_LEFT, 0);
}

void nativeWindow::popUpLogMenu(int x, int y) {
    HMENU menu = ::CreatePopupMenu();
    DWORD from = 0;
    DWORD to = 0;
    ::SendMessageW(txtLog, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    ::AppendMenuW(menu, MF_STRING | (from == to ? MF_GRAYED : 0), idLogCopy, L"&Copy");
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, idLogSelectAll, L"Select &All");
    const int chosen = int(
        ::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, x, y, 0, hwnd, nullptr));
    ::DestroyMenu(menu);
    if (chosen == idLogCopy)
        ::SendMessageW(txtLog, WM_COPY, 0, 0);
    else if (chosen == idLogSelectAll)
        ::SendMessageW(txtLog, EM_SETSEL, 0, -1);
}

void nativeWindow::moveLogCaretToStart() {
    // Text flushed later would move the caret and scroll the log back to its end.
    flushLog();
    ::SendMessageW(txtLog, EM_SETSEL, 0, 0);
    ::SendMessageW(txtLog, EM_SCROLLCARET, 0, 0);
}

void nativeWindow::yield() {
    const ULONGLONG now = ::GetTickCount64();
    if (syncDriver.running() && now - lastEventsRan < yieldIntervalMs)
        return;
    flushLogIfDue();
    pumpMessages(false);
    lastEventsRan = ::GetTickCount64();
}

platform::waitOutcome nativeWindow::waitFor(platform::process& started, std::chrono::milliseconds timeout) {
    // The window keeps painting while the command runs, but takes no input
    // until the run's next yield.
    flushLogIfDue();
    const ULONGLONG until = ::GetTickCount64() + ULONGLONG(std::max<long long>(timeout.count(), 0));
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        const auto slice = std::chrono::milliseconds(now >= until ? 0 : std::min<ULONGLONG>(until - now, paintSliceMs));
        const platform::waitOutcome outcome = started.wait(slice);
        if (outcome != platform::waitOutcome::timedOut || now >= until)
            return outcome;
        flushLogIfDue();
        pumpMessages(true);
    }
}

void nativeWindow::waitForAny(std::span<platform::process* const> running, std::chrono::milliseconds timeout) {
    // One slice, as in waitFor: the pool asks again while none has ended.
    flushLogIfDue();
    platform::waitForAny(running,
                         std::clamp(timeout, std::chrono::milliseconds(0), std::chrono::milliseconds(paintSliceMs)));
    pumpMessages(true);
}

void nativeWindow::hideConsoleUnlessKept() {
    if (!consoleMarked())
        showConsole(false);
}

void nativeWindow::beep(run::sound which) { ::MessageBeep(which == run::sound::standard ? MB_OK : MB_ICONEXCLAMATION); }

void nativeWindow::showMessage(UINT icon, std::string_view message) {
    // The box holds up the caller until it is closed, so the log is brought up to date first.
    flushLog();
    ::MessageBoxW(hwnd, wide(message).c_str(), L"Quorba", MB_OK | icon);
}

void nativeWindow::showFailure(std::string_view message) { showMessage(MB_ICONERROR, message); }

void nativeWindow::notice(run::noticeKind kind, std::string_view message) { handlers.notice(kind, message); }

void nativeWindow::showWarning(std::string_view message) { showMessage(MB_ICONWARNING, message); }

bool nativeWindow::windowActive() const { return ::GetForegroundWindow() == hwnd; }

// Where the shell has no notification area, the desktop is told nothing.
void nativeWindow::notifyDesktop(const std::string& text) { balloons.showBalloon(text); }

std::size_t nativeWindow::underscoreCount() {
    HDC dc = ::GetDC(txtLog);
    // A fresh device context carries the system font, so the window's font must be selected for
    // the width to match the log. The old font goes back before the release.
    HGDIOBJ old = ::SelectObject(dc, windowFont);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, L"_", 1, &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(txtLog, dc);
    // Both widths are in twips, so the count does not mix units.
    return window::underscoreCount(double(layout.txtLog.width), twips(size.cx));
}

void nativeWindow::showRunning(bool running) {
    // The last batch has no later yield to show it.
    if (!running)
        flushLog();
    handlers.showRunning(running);
}

void nativeWindow::writeToConsole(std::string_view line) {
    const std::wstring text = wide(std::string(line) + "\r\n");
    // Asked for on each call, since AllocConsole and FreeConsole can change what the standard
    // handles refer to.
    HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    // Succeeds only for a real console; when the error output is redirected to a file or pipe, the
    // bytes are written as they came.
    if (::GetConsoleMode(error, &mode))
        ::WriteConsoleW(error, text.c_str(), DWORD(text.size()), &written, nullptr);
    else if (error && error != INVALID_HANDLE_VALUE)
        ::WriteFile(error, line.data(), DWORD(line.size()), &written, nullptr);
}

// The controls as the handlers use them.

void nativeWindow::setWindowCaption(const std::string& caption) { ::SetWindowTextW(hwnd, wide(caption).c_str()); }

void nativeWindow::setLevelMark(int index, bool checked) {
    // One of the four is chosen: a radio mark.
    if (checked)
        ::CheckMenuRadioItem(mnuDebug, idLevel0, idLevel0 + levelCount - 1, UINT(idLevel0 + index), MF_BYCOMMAND);
    else
        ::CheckMenuItem(mnuDebug, UINT(idLevel0 + index), MF_BYCOMMAND | MF_UNCHECKED);
}

bool nativeWindow::consoleMarked() const { return consoleChecked; }

void nativeWindow::setConsoleMark(bool checked) {
    consoleChecked = checked;
    ::CheckMenuItem(mnu, idConsole, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void nativeWindow::showConsole(bool shown) {
    // SW_SHOWNOACTIVATE shows the console without taking the focus from this window.
    if (HWND found = findConsole())
        ::ShowWindow(found, shown ? SW_SHOWNOACTIVATE : SW_HIDE);
}

// The point is in twips from the frame's corner, while the menu wants screen pixels. The chosen
// item comes back to the main window as WM_COMMAND and ends in the command method.
void nativeWindow::popUpMenu(float x, float y) {
    POINT at{pixels(int(x)), pixels(int(y))};
    ::ClientToScreen(Frame1, &at);
    ::TrackPopupMenu(mnu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd, nullptr);
}

bool nativeWindow::debugBoxChecked() const { return ::SendMessageW(chkDebug, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void nativeWindow::addDefinition(const std::string& name) {
    ::SendMessageW(cmbfileProcessingDefinitions, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(name).c_str()));
}

// Gives -1 when nothing is selected.
int nativeWindow::selectedDefinition() const {
    return int(::SendMessageW(cmbfileProcessingDefinitions, CB_GETCURSEL, 0, 0));
}

std::string nativeWindow::definitionText(int index) const { return itemText(cmbfileProcessingDefinitions, index); }

// CB_SETCURSEL sends no CBN_SELCHANGE, so a selection set here does not run the handler for a
// user's choice. An index of -1 clears the selection.
void nativeWindow::setSelectedDefinition(int index) {
    ::SendMessageW(cmbfileProcessingDefinitions, CB_SETCURSEL, WPARAM(index), 0);
}

void nativeWindow::setDefinitionListEnabled(bool enabled) { ::EnableWindow(cmbfileProcessingDefinitions, enabled); }

void nativeWindow::setSyncEnabled(bool enabled) { ::EnableWindow(cmdSync, enabled); }

void nativeWindow::setSyncCaption(const std::string& caption) {
    ::SetWindowTextW(cmdSync, wide(caption).c_str());
    fitSyncButton();
}

void nativeWindow::clearParameterKeys() { ::SendMessageW(cmbParameters, CB_RESETCONTENT, 0, 0); }

void nativeWindow::addParameterKey(const std::string& key) {
    ::SendMessageW(cmbParameters, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(key).c_str()));
}

int nativeWindow::selectedParameter() const { return int(::SendMessageW(cmbParameters, CB_GETCURSEL, 0, 0)); }

void nativeWindow::setSelectedParameter(int index) { ::SendMessageW(cmbParameters, CB_SETCURSEL, WPARAM(index), 0); }

void nativeWindow::setParameterControlsEnabled(bool enabled) {
    for (HWND control : {cmbParameters, txtParameter, lbldefaultParameter, Label1, Label2})
        ::EnableWindow(control, enabled);
}

std::string nativeWindow::parameterText() const { return textOf(txtParameter); }

void nativeWindow::setParameterText(const std::string& text) { ::SetWindowTextW(txtParameter, wide(text).c_str()); }

void nativeWindow::showInformation(const std::vector<std::string>& items) {
    for (; informationCount > 0; --informationCount)
        ::DeleteMenu(mnu, UINT(idInformation + informationCount - 1), MF_BYCOMMAND);
    for (const std::string& item : items) {
        // Plain text that cannot be chosen: not greyed, as a broken item would be.
        ::AppendMenuW(mnu, MF_STRING | MF_DISABLED, UINT(idInformation + informationCount), wide(item).c_str());
        ++informationCount;
    }
}

void nativeWindow::setExpansion(const std::string& text) {
    expansionText = text;
    showExpansion();
}

} // namespace quorba::window::win32
