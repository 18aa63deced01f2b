#pragma once

namespace quorba::window {

// Places and sizes are kept in twips (1/1440 inch); at 96 dots per inch 15
// twips make one pixel, the logical pixel of both faces.
inline constexpr int twipsPerPixel = 15;

constexpr int pixelsFromTwips(int twips) { return twips / twipsPerPixel; }
constexpr int twipsFromPixels(int pixels) { return pixels * twipsPerPixel; }

/// A rectangle in twips: Left, Top, Width, Height.
struct twipRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    bool operator==(const twipRect&) const = default;
};

} // namespace quorba::window
