#pragma once

#include <cstddef>
#include <string_view>

namespace quorba::model::utf8 {

// A byte that does not start a valid UTF-8 sequence stands for itself, as a
// value above every code point, so it equals only the same byte.
constexpr char32_t invalidByteBase = 0x110000;

struct decodedCharacter {
    char32_t code;
    std::size_t length;
};

/// A character whose first byte is not ASCII; see decodeAt.
decodedCharacter decodeBeyondAscii(std::string_view text, std::size_t i);

/// The character that begins at byte i (i < text.size()): a valid UTF-8
/// sequence (no overlong forms, no surrogates, nothing above U+10FFFF) is one
/// code point; any other byte is one character of its own.
inline decodedCharacter decodeAt(std::string_view text, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        return {b0, 1};
    }
    return decodeBeyondAscii(text, i);
}

/// How many characters text holds, cut as decodeAt cuts them: a byte that
/// begins no valid sequence (a stray continuation byte too) is one.
std::size_t characterCount(std::string_view text);

/// The last count characters of text, or all of it when it holds fewer.
std::string_view lastCharacters(std::string_view text, std::size_t count);

} // namespace quorba::model::utf8
