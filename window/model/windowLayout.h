#pragma once

#include "window/model/twipRect.h"

#include <functional>
#include <string>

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

/// The smallest inner area, in twips: the definition list and Sync side by
/// side with the margin at their right, and down to the log's top, so the
/// frame and the check box over it are whole and laid out for the width.
inline constexpr int innerWidthAtLeast = fixedPlaces::cmdSync.left + fixedPlaces::cmdSync.width + 120;
inline constexpr int innerHeightAtLeast = 1095;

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

/// The widest the expansion may be, in twips: from its place in the frame to
/// a gap before the check box, which lies over the frame's row of labels.
int expansionWidthLimit(const windowLayout& layout);

/// text when fits takes it; else as much of its start and its end as fits
/// with "…" between them (cut only between UTF-8 characters), "…" at least.
std::string elideMiddle(const std::string& text, const std::function<bool(const std::string&)>& fits);

/// The width of a button that keeps its place: the place's, or more where
/// its caption needs more ("Stopping\u2026" in Sync's place); it grows to the
/// right, where the top row has room.
inline int buttonWidth(int placeWidth, int captionNeeds) { return placeWidth > captionNeeds ? placeWidth : captionNeeds; }

/// The smallest font size, in pixels, the captioned controls may take so
/// that their captions fit the places of the layout.
inline constexpr int smallestCaptionPixels = 9;

/// The largest size from largest down to smallest at which a caption that
/// is widthAt(size) wide fits into available; smallest when none does.
int fittingSize(int largest, int smallest, int available, const std::function<int(int)>& widthAt);

} // namespace quorba::window
