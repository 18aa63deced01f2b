#pragma once

#include "model/pathStyle.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorba::model {

/// Whole-text, case-sensitive wildcard match with ?, *, # (one digit),
/// [list] and [!list], on code points (an invalid UTF-8 byte counts as one
/// character). Returns nullopt for an invalid pattern (a "[" never closed, a
/// range written high to low) and then sets *fault, when given, to a message
/// that names the pattern and the place.
std::optional<bool> matchesWildcard(std::string_view text, std::string_view pattern,
                                    std::string* fault = nullptr);

/// A pattern checked and prepared once, for matching many texts.
class wildcardPattern {
public:
    /// nullopt (and *fault) for an invalid pattern, as matchesWildcard.
    static std::optional<wildcardPattern> compile(std::string_view pattern,
                                                  std::string* fault = nullptr);
    bool matches(std::string_view text) const;
    const std::string& text() const { return pattern; }

private:
    std::string pattern;
    // the prepared form follows (private; shaped by textHelpers.cpp)
};

/// Replaces every occurrence of find (never empty) in text, restarting after
/// each replacement as if the search began again at the start, so occurrences
/// that a replacement forms with its neighbours are replaced too; linear in
/// the text for ordinary input. When the replacement itself contains find,
/// each occurrence is replaced once from left to right, without rescanning
/// what was inserted, and the result is true (the caller may report it).
bool replaceAll(std::string& text, std::string_view find, std::string_view replacement);

/// The program name of a command line: the text before the first blank,
/// then the part after its last separator.
std::string commandBaseName(std::string_view commandLine, PathStyle style = PathStyle::native());

/// Removes leading and trailing blanks (the space character only).
std::string_view trimBlanks(std::string_view text);
std::string_view trimLeftBlanks(std::string_view text);
std::string_view trimRightBlanks(std::string_view text);

} // namespace quorba::model
