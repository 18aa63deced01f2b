#pragma once

#include "model/utf8.h"

#include <cstddef>
#include <string_view>

namespace quorba::check {

/// Length in bytes of the character at text[at], as the wildcard matcher
/// reads characters (a byte that begins no valid UTF-8 sequence is one).
inline std::size_t codePointLength(std::string_view text, std::size_t at) {
    return model::utf8::decodeAt(text, at).length;
}

/// The character at text[at], compared as the wildcard matcher compares
/// the ends of a range.
inline char32_t codePointAt(std::string_view text, std::size_t at) { return model::utf8::decodeAt(text, at).code; }

} // namespace quorba::check
