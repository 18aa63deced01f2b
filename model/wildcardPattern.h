#pragma once

#include "model/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorba::model {

/// Why the wildcard matcher refuses a pattern, and where.
struct patternFault {
    enum class kind : std::uint8_t {
        unclosedList,   // a "[" never closed by "]"
        descendingRange // a range written high to low
    };
    kind what;
    std::size_t offset; // byte offset in the pattern of the "[" or of the range
    std::string range;  // descendingRange: the range as written ("z-a")

    /// The reason in words: "\"[\" is never closed by \"]\"" or
    /// "the range \"z-a\" is written high to low".
    std::string reason() const;
};

/// The first fault of a pattern by the matcher's own rules; nullopt when the
/// matcher takes it.
std::optional<patternFault> checkPattern(std::string_view pattern);

/// Whole-text, case-sensitive wildcard match with ?, *, # (one digit),
/// [list] and [!list], on code points (an invalid UTF-8 byte counts as one
/// character). An invalid pattern (a "[" never closed, a range written high
/// to low) fails with a reason that names the pattern and the place. The
/// whole pattern is checked before any matching, so a faulty pattern is
/// refused whatever the text. The empty list "[]" names no character (it
/// never matches); "[!]" matches any one.
result<bool> matchesWildcard(std::string_view text, std::string_view pattern);

/// A pattern checked and prepared once, for matching many texts.
class wildcardPattern {
public:
    /// Fails for an invalid pattern, as matchesWildcard.
    static result<wildcardPattern> compile(std::string_view pattern);
    bool matches(std::string_view text) const;
    const std::string& text() const { return pattern; }

private:
    enum class elementKind : std::uint8_t {
        literal,
        anyOne,
        digit,
        list,
        star
    };
    struct element {
        elementKind kind;
        char32_t character; // literal: the code point; list: index into lists
    };
    struct characterList {
        bool negated = false;
        std::array<std::uint64_t, 2> ascii{};              // bit c for each ASCII c named
        std::vector<std::pair<char32_t, char32_t>> ranges; // the rest, inclusive
        bool names(char32_t c) const;
    };

    bool matchElement(const element& e, char32_t c) const;
    void addList(std::string_view patternText, std::size_t open);
    void findLastStar();

    std::string pattern;
    std::vector<element> elements;
    std::vector<characterList> lists;
    std::size_t lastStar = std::string::npos; // index of the last star element
    std::size_t tailLength = 0;               // elements behind it
};

} // namespace quorba::model
