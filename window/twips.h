/*
 * Converts rectangles between twips and pixels. Position and size are converted separately, so the
 * right and bottom edges follow from already converted values.
 */
#pragma once

#include "window/model/twipRect.h"

#include <QRect>

namespace quorba::window {

inline QRect toPixels(const twipRect& r) {
    return {pixelsFromTwips(r.left), pixelsFromTwips(r.top), pixelsFromTwips(r.width), pixelsFromTwips(r.height)};
}

inline twipRect twipRectFromPixels(const QRect& r) {
    return {twipsFromPixels(r.x()), twipsFromPixels(r.y()), twipsFromPixels(r.width()), twipsFromPixels(r.height())};
}

} // namespace quorba::window
