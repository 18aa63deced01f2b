/*
 * Computes where the resizable controls go, in twips, from the window's inner size alone.
 */
#include "window/model/windowLayout.h"

namespace quorba::window {

namespace {
constexpr int logTop = 1095;
constexpr int rightMargin = 120;
} // namespace

windowLayout initialLayout() {
    return {
        .txtLog = {0, logTop, innerWidthAtCreation, innerHeightAtCreation - logTop},
        .Frame1 = {0, 90, innerWidthAtCreation, 975},
        .chkDebug = {4440, 780, 1815, 255},
        .txtParameter = {3000, 360, 3255, 300},
    };
}

void applyResizeRule(windowLayout& layout, int innerWidth, int innerHeight, bool minimised) {
    // From a height of 1095 on, the log's height below cannot become negative.
    if (minimised || innerHeight < logTop)
        return;
    layout.txtLog = {0, logTop, innerWidth, innerHeight - logTop};
    // Set first, as both controls below are placed from it. At 6375 the box lands at 6375 - 1815 -
    // 120 = 4440 and the value box gets 6375 - 3000 - 120 = 3255, as at creation.
    layout.Frame1.width = innerWidth;
    // In a very narrow window the box slides out to the left; that is accepted.
    layout.chkDebug.left = layout.Frame1.width - layout.chkDebug.width - rightMargin;
    if (innerWidth >= layout.txtParameter.left + rightMargin)
        layout.txtParameter.width = layout.Frame1.width - layout.txtParameter.left - rightMargin;
}

} // namespace quorba::window
