#pragma once

namespace quorba::window {

/// Lets screen readers read the log box, which paints its text itself: its
/// text, caret and selection through Qt's accessibility interface. Called
/// once by every log box; the first call installs it.
void installLogViewAccessibility();

} // namespace quorba::window
