#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorba::check {

/// Why the wildcard matcher would reject a pattern, and where.
struct patternFault {
    std::size_t offset; // byte offset in the pattern of the "[" or of the range
    std::string reason;
};

/// The first fault of a pattern by the wildcard rules: a "[" never closed by
/// "]", or a range written high to low; nullopt for a valid pattern.
std::optional<patternFault> findPatternFault(std::string_view pattern);

/// True when every text that matches narrower surely matches wider, as far
/// as simple cases decide it: equal patterns, a narrower pattern without
/// wildcards that wider matches, and a wider pattern of the form
/// LITERAL*LITERAL whose pieces begin and end every text narrower matches.
/// False when it is not so or not decided. Both patterns must be valid.
bool patternCovers(std::string_view wider, std::string_view narrower);

} // namespace quorba::check
