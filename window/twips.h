#pragma once

#include <QPoint>
#include <QRect>

namespace quorba::window {

// Places and sizes are kept in twips; the screen works in logical pixels.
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

    QRect toPixels() const {
        return {pixelsFromTwips(left), pixelsFromTwips(top), pixelsFromTwips(width), pixelsFromTwips(height)};
    }
    static twipRect fromPixels(const QRect& r) {
        return {twipsFromPixels(r.x()), twipsFromPixels(r.y()), twipsFromPixels(r.width()),
                twipsFromPixels(r.height())};
    }
};

} // namespace quorba::window
