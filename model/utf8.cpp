#include "model/utf8.h"

namespace quorba::model::utf8 {

namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

} // namespace

decodedCharacter decodeBeyondAscii(std::string_view text, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    const decodedCharacter invalid{invalidByteBase + b0, 1};
    const std::size_t left = text.size() - i;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    // C0 and C1 are left out because they could only encode values below 0x80. C3 A9 gives 3 << 6
    // | 0x29, which is 0xE9.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (left < 2 || !isContinuation(at(1))) {
            return invalid;
        }
        return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (at(1) & 0x3F)), 2};
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left < 3) {
            return invalid;
        }
        const unsigned char b1 = at(1);
        // No overlong forms, no surrogates.
        const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
        if (b1 < low || b1 > high || !isContinuation(at(2))) {
            return invalid;
        }
        return {static_cast<char32_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (at(2) & 0x3F)), 3};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 4) {
            return invalid;
        }
        const unsigned char b1 = at(1);
        // After F0, a second byte below 90 would be overlong; after F4, one above 8F would pass
        // U+10FFFF.
        const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
        if (b1 < low || b1 > high || !isContinuation(at(2)) || !isContinuation(at(3))) {
            return invalid;
        }
        return {
            static_cast<char32_t>(((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((at(2) & 0x3F) << 6) | (at(3) & 0x3F)),
            4};
    }
    return invalid;
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += decodeAt(text, i).length) {
        ++count;
    }
    return count;
}

std::string_view lastCharacters(std::string_view text, std::size_t count) {
    const std::size_t total = characterCount(text);
    std::size_t at = 0;
    for (std::size_t skip = total > count ? total - count : 0; skip > 0; --skip) {
        at += decodeAt(text, at).length;
    }
    return text.substr(at);
}

} // namespace quorba::model::utf8
