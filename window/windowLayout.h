#pragma once

#include "window/twips.h"

namespace quorba::window {

/// The places of the controls that follow the window's size, in twips.
struct windowLayout {
    twipRect txtLog;
    twipRect Frame1;
    twipRect chkDebug;
    twipRect txtParameter;
};

/// The places at creation, for an inner area of 6375 x 3735.
windowLayout initialLayout();

/// Lays the controls out for an inner area of the given size. A minimised
/// window, or one too low for the log, keeps every place; a value box that
/// would get a negative width keeps its width.
void applyResizeRule(windowLayout& layout, int innerWidth, int innerHeight, bool minimised);

} // namespace quorba::window
