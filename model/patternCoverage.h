#pragma once

#include <string_view>

namespace quorba::model {

/// True when every text that matches narrower surely matches wider, as far
/// as simple cases decide it: equal patterns, a narrower pattern without
/// wildcards that wider matches, and a wider pattern of the form
/// LITERAL*LITERAL whose pieces begin and end every text narrower matches.
/// False when it is not so or not decided. Both patterns must be valid.
bool patternCovers(std::string_view wider, std::string_view narrower);

} // namespace quorba::model
