/*
 * Splits decoded profile text into classified lines, one per call of next, and holds the
 * blank-trimming and name-matching rules the readers share. A caller can hand the same profileLine
 * in again; next refills it and moves position past the line break, keeping the places of the
 * coming LF and CR between calls. Contents are views, so the scanned text must outlive them.
 */
#include "settings/profileFileScanner.h"

#include "model/textHelpers.h"

#include <algorithm>
#include <cstring>

namespace quorba::settings {

namespace {

std::size_t firstNonBlank(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && isProfileBlank(text[start])) {
        ++start;
    }
    return start;
}

// Fills in a header line's name and ignored tail; line.content begins with "[".
void readHeader(profileLine& line) {
    const std::string_view inside = line.content.substr(1);
    const std::size_t close = inside.find(']');
    line.sectionName = trimProfileBlanks(inside.substr(0, std::min(close, inside.size())));
    if (close == std::string_view::npos) {
        return;
    }
    const std::string_view after = inside.substr(close + 1);
    const std::size_t lead = firstNonBlank(after);
    line.tail = trimProfileBlanks(after);
    // Counts the "[", the name, the "]" and the leading blanks: for "[one] more" at 16 this is 16
    // + 1 + 3 + 1 + 1 = 22.
    line.tailStart = line.contentStart + 1 + close + 1 + lead;
}

} // namespace

std::string_view trimProfileBlanks(std::string_view text) {
    text.remove_prefix(firstNonBlank(text));
    std::size_t end = text.size();
    while (end > 0 && isProfileBlank(text[end - 1])) {
        --end;
    }
    return text.substr(0, end);
}

bool profileScanner::next(profileLine& line) {
    if (position >= text.size()) {
        return false;
    }
    std::size_t end = std::min(nextOf('\n', nextLineFeed), nextOf('\r', nextCarriageReturn));
    std::string_view raw = text.substr(position, end - position);
    raw = raw.substr(0, std::min(raw.find('\0'), raw.size()));

    // Clears the name and tail a previous header left in the caller's object.
    line = profileLine{};
    line.start = position;
    line.contentStart = position + firstNonBlank(raw);
    line.content = trimProfileBlanks(raw);
    if (line.content.empty()) {
        line.what = profileLine::kind::blank;
    } else if (line.content.front() == ';') {
        line.what = profileLine::kind::comment;
    } else if (line.content.front() == '[') {
        line.what = profileLine::kind::header;
        readHeader(line);
    } else {
        line.what = profileLine::kind::text;
    }

    if (end < text.size()) {
        end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    }
    position = end;
    return true;
}

std::size_t profileScanner::nextOf(char wanted, std::size_t& remembered) {
    // With no match left, remembered is text.size(), which position does not exceed here, so no
    // second search runs.
    if (remembered == unknown || remembered < position) {
        const void* found = std::memchr(text.data() + position, wanted, text.size() - position);
        remembered = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
    }
    return remembered;
}

// Only wanted is trimmed; readHeader has already trimmed the header's name.
bool isSectionNamed(std::string_view headerName, std::string_view wanted) {
    return model::equalIgnoringCase(headerName, trimProfileBlanks(wanted));
}

} // namespace quorba::settings
