#pragma once

#include <QFont>

namespace quorba::window {

inline constexpr const char* parameterFontFamily = "ＭＳ ゴシック";
inline constexpr int parameterFontPoints = 9;

/// The window's own font, which the log keeps: a plain sans serif of 12
/// pixels (9 points at 96 dots per inch), whose "_" is 90 twips wide.
QFont windowDefaultFont();

/// The font of the parameter controls: the family asked for first, else a
/// fixed-pitch font whose backslash is a backslash.
QFont parameterFont();

/// Whether the font draws "\" as a backslash: a stroke from the top left to
/// the bottom right, not a yen sign (as Japanese fonts draw it).
bool drawsBackslash(const QFont& font);

} // namespace quorba::window
