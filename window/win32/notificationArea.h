#pragma once

#include <windows.h>

#include <string>

namespace quorba::window::win32 {

/// The class of the hidden window that owns Quorba's notification-area icon;
/// its title is the text of the last balloon the shell took.
inline constexpr const wchar_t* noticeClassName = L"QuorbaNotice";

/// Quorba's icon in the notification area, added with the first balloon and
/// removed when this goes.
class notificationArea {
public:
    notificationArea() = default;
    ~notificationArea();
    notificationArea(const notificationArea&) = delete;
    notificationArea& operator=(const notificationArea&) = delete;

    /// A balloon titled "Quorba" with text; false where the shell has no
    /// notification area (nothing is shown then, and nothing said).
    bool showBalloon(const std::string& text);
    /// The icon gone from the notification area.
    void remove();

private:
    bool addIcon();

    HWND owner = nullptr;
    bool added = false;
};

} // namespace quorba::window::win32
