/*
 * Turns findings into printed lines, orders them, and shortens definition text for use in their
 * messages. The functions share no state: excerpt serves the message text, while the other two
 * work on findings already built.
 */
#include "check/finding.h"

#include "check/codePoints.h"

#include <algorithm>

namespace quorba::check {

std::string formatFinding(const finding& item, std::string_view fileName) {
    std::string line(fileName);
    if (item.place) {
        line += ':' + std::to_string(item.place->line) + ':' + std::to_string(item.place->column);
    }
    line += item.level == severity::error ? ": error: " : ": warning: ";
    line += item.message;
    return line;
}

void sortFindings(std::vector<finding>& findings) {
    // Stable, so findings at one place keep the order they were added in; two without a place
    // compare equal.
    std::stable_sort(findings.begin(), findings.end(), [](const finding& a, const finding& b) {
        if (!a.place || !b.place) {
            return !a.place && b.place;
        }
        return a.place->line != b.place->line ? a.place->line < b.place->line : a.place->column < b.place->column;
    });
}

std::string excerpt(std::string_view text, std::size_t limit) {
    std::string shown;
    bool blank = false;
    for (char c : text) {
        const bool isBlank = c == ' ' || c == '\t' || c == '\0' || c == '\r' || c == '\n';
        if (isBlank) {
            blank = !shown.empty();
            continue;
        }
        if (blank) {
            shown += ' ';
            blank = false;
        }
        shown += c;
    }
    std::size_t characters = 0;
    for (std::size_t at = 0; at < shown.size(); at += codePointLength(shown, at)) {
        // Counts code points, not bytes, and the dots come on top: with limit 3, "abcd" gives
        // "abc...".
        if (++characters > limit) {
            return shown.substr(0, at) + "...";
        }
    }
    return shown;
}

} // namespace quorba::check
