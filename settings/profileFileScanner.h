#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorba::settings {

/// Space, tab and vertical tab: the blanks removed around lines, names and values.
inline bool isProfileBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

/// The text without its blanks at both ends.
std::string_view trimProfileBlanks(std::string_view text);

/// One line of a decoded profile text as every reader sees it. Offsets are
/// byte offsets in that text.
struct profileLine {
    enum class kind : std::uint8_t {
        blank,
        comment, // first character after the blanks is ";"
        header,  // first character after the blanks is "["
        text     // any other line: a key line or a line without "="
    };
    kind what = kind::blank;
    std::size_t start = 0;        // the line's first byte
    std::size_t contentStart = 0; // where content begins
    std::string_view content;     // up to the line's first NUL, blanks removed at both ends
    /// A header's name: from after the "[" to the first "]" (or the line's
    /// end), blanks removed at both ends.
    std::string_view sectionName;
    /// A header's text after its "]", which no reader reads, blanks removed;
    /// empty when there is none.
    std::string_view tail;
    std::size_t tailStart = 0;
};

/// Reads a decoded profile text line by line: CR LF, LF and CR each end a
/// line, a NUL ends the text of its line, and a last line without a line
/// break is read too; no empty line follows a final line break. Line ends
/// are found with memchr and remembered, so a file of one kind of line end
/// is searched for the other only once.
class profileScanner {
public:
    explicit profileScanner(std::string_view decodedText, std::size_t from = 0) : text(decodedText), position(from) {}

    /// The next line; false at the end of the text.
    bool next(profileLine& line);

private:
    std::size_t nextOf(char wanted, std::size_t& remembered);

    static constexpr std::size_t unknown = static_cast<std::size_t>(-1);
    std::string_view text;
    std::size_t position;
    std::size_t nextLineFeed = unknown;
    std::size_t nextCarriageReturn = unknown;
};

/// True when a section header's name is the name a caller asks for: equal
/// without regard to case, the caller's name trimmed first.
bool isSectionNamed(std::string_view headerName, std::string_view wanted);

} // namespace quorba::settings
