#include "window/win32/nativeWindow.h"

#include "platform/win32Text.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>

namespace quorba::window::win32 {

using platform::win32::narrow;
using platform::win32::wide;

namespace {

// A run that lists files yields far more often than anyone can click or see;
// letting events run at most every 4 ms is indistinguishable from every time.
constexpr ULONGLONG yieldIntervalMs = 4;
constexpr DWORD paintSliceMs = 50;

std::string textOf(HWND control) {
    const int length = ::GetWindowTextLengthW(control);
    std::wstring text(std::size_t(length) + 1, L'\0');
    const int got = ::GetWindowTextW(control, text.data(), length + 1);
    text.resize(std::size_t(std::max(got, 0)));
    return narrow(text);
}

std::string itemText(HWND list, int index) {
    const LRESULT length = ::SendMessageW(list, CB_GETLBTEXTLEN, WPARAM(index), 0);
    if (length == CB_ERR)
        return {};
    std::wstring text(std::size_t(length) + 1, L'\0');
    ::SendMessageW(list, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::size_t(length));
    return narrow(text);
}

HWND findConsole() { return ::FindWindowW(nullptr, wide(consoleTitle).c_str()); }

} // namespace

// The face of the run.

void nativeWindow::logCleared() {
    pendingLog.clear();
    pendingNotices.clear();
    ::SetWindowTextW(txtLog, L"");
    txtLog_Change();
}

void nativeWindow::logAppended(std::string_view piece) {
    // Shown in batches during a run: one edit per appended piece would pace
    // a run of quick commands by the painting.
    pendingLog += wide(piece);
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

void nativeWindow::appendToLog(const std::wstring& text, COLORREF colour) {
    if (text.empty())
        return;
    const GETTEXTLENGTHEX ask{GTL_NUMCHARS | GTL_PRECISE, 1200};
    auto length = [&] { return ::SendMessageW(txtLog, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&ask), 0); };
    const LRESULT start = length();
    ::SendMessageW(txtLog, EM_SETSEL, WPARAM(start), LPARAM(start));
    ::SendMessageW(txtLog, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    // The inserted text takes the format next to it; its range gets its own.
    const LRESULT end = length();
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    format.dwMask = CFM_COLOR;
    format.crTextColor = colour;
    ::SendMessageW(txtLog, EM_SETSEL, WPARAM(start), LPARAM(end));
    ::SendMessageW(txtLog, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    ::SendMessageW(txtLog, EM_SETSEL, WPARAM(end), LPARAM(end));
}

void nativeWindow::flushLog() {
    if (!txtLog || (pendingLog.empty() && pendingNotices.empty()))
        return;
    // A notice that came while the log was batched keeps its place in it.
    std::size_t from = 0;
    for (const auto& [start, length] : pendingNotices) {
        appendToLog(pendingLog.substr(from, start - from), logText);
        appendToLog(pendingLog.substr(start, length), logNotice);
        from = start + length;
    }
    appendToLog(from == 0 ? pendingLog : pendingLog.substr(from), logText);
    pendingLog.clear();
    pendingNotices.clear();
    txtLog_Change();
}

// The last lines from their start: the caret at the end of a long line would
// leave the log scrolled to its right.
void nativeWindow::txtLog_Change() {
    ::SendMessageW(txtLog, WM_VSCROLL, SB_BOTTOM, 0);
    ::SendMessageW(txtLog, WM_HSCROLL, SB_LEFT, 0);
}

void nativeWindow::moveLogCaretToStart() {
    flushLog();
    ::SendMessageW(txtLog, EM_SETSEL, 0, 0);
    ::SendMessageW(txtLog, EM_SCROLLCARET, 0, 0);
}

void nativeWindow::yield() {
    const ULONGLONG now = ::GetTickCount64();
    if (syncDriver.running() && now - lastEventsRan < yieldIntervalMs)
        return;
    flushLog();
    pumpMessages(false);
    lastEventsRan = ::GetTickCount64();
}

platform::waitOutcome nativeWindow::waitFor(platform::process& started, std::chrono::milliseconds timeout) {
    // The window keeps painting while the command runs, but takes no input
    // until the run's next yield.
    flushLog();
    const ULONGLONG until = ::GetTickCount64() + ULONGLONG(std::max<long long>(timeout.count(), 0));
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        const auto slice = std::chrono::milliseconds(now >= until ? 0 : std::min<ULONGLONG>(until - now, paintSliceMs));
        const platform::waitOutcome outcome = started.wait(slice);
        if (outcome != platform::waitOutcome::timedOut || now >= until)
            return outcome;
        pumpMessages(true);
    }
}

void nativeWindow::waitForAny(std::span<platform::process* const> running, std::chrono::milliseconds timeout) {
    // One slice, as in waitFor: the pool asks again while none has ended.
    flushLog();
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
    HGDIOBJ old = ::SelectObject(dc, windowFont);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, L"_", 1, &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(txtLog, dc);
    return window::underscoreCount(double(layout.txtLog.width), twips(size.cx));
}

void nativeWindow::showRunning(bool running) {
    if (!running)
        flushLog();
    handlers.showRunning(running);
}

void nativeWindow::writeToConsole(std::string_view line) {
    const std::wstring text = wide(std::string(line) + "\r\n");
    HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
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
    if (HWND found = findConsole())
        ::ShowWindow(found, shown ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void nativeWindow::popUpMenu(float x, float y) {
    POINT at{pixels(int(x)), pixels(int(y))};
    ::ClientToScreen(Frame1, &at);
    ::TrackPopupMenu(mnu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd, nullptr);
}

bool nativeWindow::debugBoxChecked() const { return ::SendMessageW(chkDebug, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void nativeWindow::addDefinition(const std::string& name) {
    ::SendMessageW(cmbfileProcessingDefinitions, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(name).c_str()));
}

int nativeWindow::selectedDefinition() const {
    return int(::SendMessageW(cmbfileProcessingDefinitions, CB_GETCURSEL, 0, 0));
}

std::string nativeWindow::definitionText(int index) const { return itemText(cmbfileProcessingDefinitions, index); }

void nativeWindow::setSelectedDefinition(int index) {
    ::SendMessageW(cmbfileProcessingDefinitions, CB_SETCURSEL, WPARAM(index), 0);
}

void nativeWindow::setDefinitionListEnabled(bool enabled) { ::EnableWindow(cmbfileProcessingDefinitions, enabled); }

void nativeWindow::setSyncEnabled(bool enabled) { ::EnableWindow(cmdSync, enabled); }

void nativeWindow::setSyncCaption(const std::string& caption) { ::SetWindowTextW(cmdSync, wide(caption).c_str()); }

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
