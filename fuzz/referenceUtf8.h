#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quorba::fuzz {

// An independent reading of text as characters, to judge the engine's own:
// a valid UTF-8 sequence (shortest form, no surrogate, at most U+10FFFF) is
// one code point, any other byte one character of its own, numbered above
// every code point.
inline constexpr char32_t strayByte = 0x110000;

inline std::vector<char32_t> characters(std::string_view text) {
    std::vector<char32_t> result;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        char32_t least = 0;
        if (b < 0x80) {
            length = 1;
            code = b;
        } else if (b >= 0xC0 && b < 0xE0) {
            length = 2;
            code = b & 0x1F;
            least = 0x80;
        } else if (b >= 0xE0 && b < 0xF0) {
            length = 3;
            code = b & 0x0F;
            least = 0x800;
        } else if (b >= 0xF0 && b < 0xF8) {
            length = 4;
            code = b & 0x07;
            least = 0x10000;
        }
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            valid = (c & 0xC0) == 0x80;
            code = (code << 6) | (c & 0x3F);
        }
        valid = valid && code >= least && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (valid) {
            result.push_back(code);
            i += length;
        } else {
            result.push_back(strayByte + b);
            ++i;
        }
    }
    return result;
}

} // namespace quorba::fuzz
