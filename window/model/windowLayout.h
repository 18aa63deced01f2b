#pragma once

#include "window/model/twipRect.h"

namespace quorba::window {

/// The inner area of the window at creation.
inline constexpr int innerWidthAtCreation = 6375;
inline constexpr int innerHeightAtCreation = 3735;

/// The places at creation of the controls that keep them, in twips; those of
/// the frame are in the frame's own coordinates.
namespace fixedPlaces {
inline constexpr twipRect cmbfileProcessingDefinitions{120, 30, 3135, 300};
inline constexpr twipRect cmdSync{3360, 30, 735, 300};
inline constexpr twipRect cmbParameters{120, 360, 2535, 300};
inline constexpr twipRect Label1{2790, 420, 90, 180};
inline constexpr twipRect Label2{240, 720, 270, 180};
inline constexpr twipRect lbldefaultParameter{600, 720, 1080, 180};
} // namespace fixedPlaces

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
