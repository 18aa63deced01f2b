#pragma once

#include "model/pathStyle.h"

#include <string>
#include <string_view>

namespace quorba::model {

/// Replaces every occurrence of find (never empty) in text, restarting after
/// each replacement as if the search began again at the start, so occurrences
/// that a replacement forms with its neighbours are replaced too; linear in
/// the text for ordinary input. When the replacement itself contains find,
/// each occurrence is replaced once from left to right, without rescanning
/// what was inserted, and the result is true (the caller may report it).
/// The same single pass (and true) is the answer when restarting would not
/// end or would grow the text out of all proportion (a replacement such as
/// ba -> aab doubles the text for each b in front of an a).
/// The result is false whenever nothing was replaced.
bool replaceAll(std::string& text, std::string_view find, std::string_view replacement);

/// The program name of a command line: the text before the first blank,
/// then the part after its last separator.
std::string commandBaseName(std::string_view commandLine, PathStyle style = PathStyle::native());

/// Letters A-Z fold to a-z whatever the locale: names in definitions are
/// compared as their author typed them, not as a user's language folds them.
inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// Equal but for the case of the letters A-Z; every other byte must be equal.
inline bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

/// Removes leading and trailing blanks (the space character only).
std::string_view trimBlanks(std::string_view text);
std::string_view trimLeftBlanks(std::string_view text);
std::string_view trimRightBlanks(std::string_view text);

/// How appendVisible writes a character that must not reach a terminal.
enum class visibleForm {
    /// A control character as "\x" and the two upper-case hex digits of its
    /// code point; bytes that are not UTF-8 stay as they are.
    escaped,
    /// A control character, or a byte that is not UTF-8, as one "?", so that
    /// each character of a name takes one column of a line being fitted.
    oneColumn,
};

/// Appends text so that a name cannot move a terminal or start a line of its
/// own: each control character, C0 (TAB, CR and LF included), DEL and C1
/// (U+0080 to U+009F, in UTF-8 the bytes C2 80 to C2 9F, which give \x80 to
/// \x9F), is written in the form asked for. Everything else stays as it is.
void appendVisible(std::string& out, std::string_view text, visibleForm form = visibleForm::escaped);
std::string visible(std::string_view text, visibleForm form = visibleForm::escaped);

} // namespace quorba::model
