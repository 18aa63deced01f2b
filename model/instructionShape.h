#pragma once

#include "model/pathStyle.h"

#include <string_view>

namespace quorba::model::shape {

// The fixed shape tests of the instruction parser, written out directly.
// Each gives exactly what matchesWildcard gives for its pattern.

/// "*{*}": ends with "}" and holds a "{" before that last character.
bool isInstructionText(std::string_view text);

/// A folder selector that names a root: Windows "?:\*" (one character, then
/// ":" and "\") or a share "\\server\share\*", POSIX "/*".
bool isRootedSelector(std::string_view selector, PathStyle style);

/// "*[?*]*": holds a "?" or a "*".
bool holdsWildcard(std::string_view text);

/// "*:*(*:*)*;": a ":", later a "(", later a ":", later a ")", and a final ";".
bool isExpressionText(std::string_view text);

} // namespace quorba::model::shape
