/*
 * Turns a byte offset in the decoded text into a line and column by looking up the line's start in
 * the layout and walking the characters from there.
 */
#include "check/profileDocument.h"

#include "check/codePoints.h"

#include <algorithm>

namespace quorba::check {

filePlace profileDocument::placeOf(std::size_t offset) const {
    const std::string& decoded = text();
    const std::vector<std::size_t>& lineStarts = layout.lineStarts;
    // An offset past the end gives the place just behind the last byte.
    offset = std::min(offset, decoded.size());
    const auto next = std::upper_bound(lineStarts.begin(), lineStarts.end(), offset);
    // An empty text has no line, but its one place is 1:1.
    const std::size_t lineIndex =
        next == lineStarts.begin() ? 0 : static_cast<std::size_t>(next - lineStarts.begin()) - 1;
    std::size_t column = 1;
    for (std::size_t at = lineStarts.empty() ? 0 : lineStarts[lineIndex]; at < offset;) {
        if (decoded[at] == '\t') {
            // Goes to the next tab stop: from column 12, 11 / 8 * 8 + 9 gives 17.
            column = (column - 1) / 8 * 8 + 9;
            ++at;
        } else {
            ++column;
            at += codePointLength(decoded, at);
        }
    }
    return {lineIndex + 1, column};
}

} // namespace quorba::check
