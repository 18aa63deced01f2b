#pragma once

#include <cstdint>

namespace quorba::window {

/// The global hot key Alt+S. On X11 a passive grab on the root window, with
/// the NumLock and CapsLock variants; without X11, or when another program
/// holds the combination, there is silently no hot key.
class hotKey {
public:
    hotKey() = default;
    hotKey(const hotKey&) = delete;
    hotKey& operator=(const hotKey&) = delete;
    ~hotKey() { unregister(); }

    /// true when the combination is now ours.
    bool registerKey();
    /// Whether the last registerKey found another program holding it.
    bool heldElsewhere() const { return held; }
    /// For a press of the hot key while the keyboard focus is in another
    /// Quorba's window: hands the press on to that window and returns true.
    /// The window that has the focus runs, never this one.
    bool passOnToAnotherQuorba(const void* nativeEvent) const;
    void unregister();
    bool registered() const { return keycode != 0; }

    /// Whether a native event of the window system (an xcb event) is the
    /// press of the hot key.
    bool isHotKeyPress(const void* nativeEvent) const;

private:
    void* connection = nullptr; // xcb_connection_t of the application
    std::uint32_t root = 0;
    std::uint8_t keycode = 0;
    bool held = false;
};

} // namespace quorba::window
