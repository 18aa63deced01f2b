/*
 * Translates stored 32-bit colour values into Qt colours and puts them into a palette.
 * colourOfValue decodes the value, looking system colours up in the palette itself, and
 * applyColourValue writes the result only if it is valid.
 */
#include "window/logColours.h"

#include <QColor>

#include <optional>

namespace quorba::window {

namespace {

// The system colours a user may plausibly name, as the desktop's palette has them.
std::optional<QPalette::ColorRole> roleOfSystemColour(std::uint32_t index) {
    switch (index) {
    case 4:
        return QPalette::Window; // menu
    case 5:
        return QPalette::Base; // window background
    case 7:
        return QPalette::WindowText; // menu text
    case 8:
        return QPalette::Text; // window text
    case 13:
        return QPalette::Highlight;
    case 14:
        return QPalette::HighlightedText;
    case 15:
        return QPalette::Button; // button face
    case 17:
        return QPalette::PlaceholderText; // grey text
    case 18:
        return QPalette::ButtonText;
    case 23:
        return QPalette::ToolTipText;
    case 24:
        return QPalette::ToolTipBase;
    default:
        return std::nullopt;
    }
}

} // namespace

// For example, 0x00112233 gives red 0x33, green 0x22 and blue 0x11, while 0x80000005 has index 5
// and gives the palette's Base colour.
QColor colourOfValue(const QPalette& palette, std::uint32_t value) {
    if (!(value & 0x80000000u))
        return QColor(int(value & 0xffu), int((value >> 8) & 0xffu), int((value >> 16) & 0xffu));
    const auto systemRole = roleOfSystemColour(value & 0x7fffffffu);
    return systemRole ? palette.color(QPalette::Active, *systemRole) : QColor();
}

void applyColourValue(QPalette& palette, QPalette::ColorRole role, std::uint32_t value) {
    const QColor colour = colourOfValue(palette, value);
    if (!colour.isValid())
        return;
    // The Disabled group keeps its colour. The colour was read before this loop, so both groups
    // get the same one even when role is also its source.
    for (auto group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, role, colour);
}

} // namespace quorba::window
