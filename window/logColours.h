#pragma once

#include "window/model/windowModel.h"

#include <QPalette>

#include <cstdint>

namespace quorba::window {

/// Sets one colour role of palette from a stored colour value: with the high
/// bit set the low bits name a system colour, taken from the palette's own
/// role for it (5 window background, 8 window text, ...); otherwise the value
/// is 0x00BBGGRR. An unknown system colour leaves the palette as it is.
void applyColourValue(QPalette& palette, QPalette::ColorRole role, std::uint32_t value);

/// The colour a stored value names, system colours from palette; invalid
/// for an unknown system colour.
QColor colourOfValue(const QPalette& palette, std::uint32_t value);

} // namespace quorba::window
