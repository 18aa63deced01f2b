#include "window/win32/notificationArea.h"

#include "platform/win32Text.h"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>

namespace quorba::window::win32 {

namespace {

constexpr UINT iconId = 1;

NOTIFYICONDATAW iconData(HWND owner) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = iconId;
    return data;
}

/// As much of text as fits into a field of the icon's data, always ended.
template <std::size_t N> void copyInto(wchar_t (&field)[N], const std::wstring& text) {
    const std::size_t length = std::min(text.size(), N - 1);
    std::wmemcpy(field, text.data(), length);
    field[length] = L'\0';
}

} // namespace

notificationArea::~notificationArea() {
    remove();
    if (owner)
        ::DestroyWindow(owner);
}

bool notificationArea::addIcon() {
    if (added)
        return true;
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    if (!owner) {
        WNDCLASSEXW kind{};
        kind.cbSize = sizeof kind;
        kind.lpfnWndProc = &::DefWindowProcW;
        kind.hInstance = instance;
        kind.lpszClassName = noticeClassName;
        ::RegisterClassExW(&kind);
        // Never shown; a top-level window, so that others can find it by its class.
        owner = ::CreateWindowExW(WS_EX_TOOLWINDOW, noticeClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  instance, nullptr);
        if (!owner)
            return false;
    }
    NOTIFYICONDATAW data = iconData(owner);
    data.uFlags = NIF_ICON | NIF_TIP;
    data.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    copyInto(data.szTip, L"Quorba");
    added = ::Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    return added;
}

bool notificationArea::showBalloon(const std::string& text) {
    if (!addIcon())
        return false;
    const std::wstring shown = platform::win32::wide(text);
    NOTIFYICONDATAW data = iconData(owner);
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_INFO;
    copyInto(data.szInfoTitle, L"Quorba");
    copyInto(data.szInfo, shown);
    if (!::Shell_NotifyIconW(NIM_MODIFY, &data))
        return false;
    ::SetWindowTextW(owner, shown.c_str());
    return true;
}

void notificationArea::remove() {
    if (!added)
        return;
    NOTIFYICONDATAW data = iconData(owner);
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    added = false;
}

} // namespace quorba::window::win32
