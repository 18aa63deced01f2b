#include "check/profileDocument.h"

#include "check/codePoints.h"
#include "model/textHelpers.h"

#include <algorithm>

namespace quorba::check {

namespace {

bool isLineBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

void appendUtf8(std::string& out, char32_t value) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

std::string decodeUtf16le(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t value = unit(i);
        if (value >= 0xD800 && value <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (value >= 0xD800 && value <= 0xDFFF) {
            value = 0xFFFD; // a lone surrogate
        }
        appendUtf8(out, value);
    }
    return out;
}

std::string decode(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) {
        return decodeUtf16le(bytes.substr(2));
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    return std::string(bytes);
}

std::string_view trimLineBlanks(std::string_view text) {
    while (!text.empty() && isLineBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isLineBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::string profileSection::joined() const {
    std::string text;
    for (const sectionLine& line : lines) {
        text += line.text;
        text += '\0';
    }
    text += '\0';
    return text;
}

std::size_t profileSection::textOffset(std::size_t joinedOffset) const {
    if (lines.empty()) {
        return headerOffset;
    }
    const auto next = std::upper_bound(joinedStarts.begin(), joinedStarts.end(), joinedOffset);
    const std::size_t index = static_cast<std::size_t>(next - joinedStarts.begin()) - 1;
    const sectionLine& line = lines[index];
    // A line's NUL, and the closing NUL, stand just behind the line.
    return line.offset + std::min(joinedOffset - joinedStarts[index], line.text.size());
}

profileDocument::profileDocument(std::string_view bytes) : decoded(decode(bytes)) {
    const std::string_view all = decoded;
    std::size_t current = allSections.max_size(); // no section yet
    std::size_t begin = 0;
    while (begin <= all.size()) {
        std::size_t end = all.find_first_of("\r\n", begin);
        if (end == std::string_view::npos) {
            end = all.size();
        }
        lineStarts.push_back(begin);

        std::string_view line = all.substr(begin, end - begin);
        line = line.substr(0, line.find('\0'));
        std::size_t first = 0;
        while (first < line.size() && isLineBlank(line[first])) {
            ++first;
        }
        if (first < line.size() && line[first] == '[') {
            const std::size_t close = line.find(']', first + 1);
            const std::string_view name =
                line.substr(first + 1, (close == std::string_view::npos ? line.size() : close) - first - 1);
            allSections.push_back({std::string(trimLineBlanks(name)), begin + first, {}, {}});
            current = allSections.size() - 1;
            if (close != std::string_view::npos) {
                const std::string_view rest = line.substr(close + 1);
                const std::size_t lead = rest.find_first_not_of(" \t\v");
                if (lead != std::string_view::npos) {
                    headerTexts.push_back({begin + close + 1 + lead, std::string(trimLineBlanks(rest))});
                }
            }
        } else if (first < line.size() && line[first] != ';' && current < allSections.size()) {
            const std::string_view kept = trimLineBlanks(line);
            profileSection& section = allSections[current];
            section.joinedStarts.push_back(
                section.lines.empty() ? 0 : section.joinedStarts.back() + section.lines.back().text.size() + 1);
            section.lines.push_back({begin + first, std::string(kept)});
        }

        if (end == all.size()) {
            break;
        }
        begin = end + (all[end] == '\r' && end + 1 < all.size() && all[end + 1] == '\n' ? 2 : 1);
        if (begin == all.size()) {
            break; // the last line break ends the text; no empty line follows it
        }
    }
}

const profileSection* profileDocument::section(std::string_view name) const {
    name = trimLineBlanks(name);
    for (const profileSection& candidate : allSections) {
        if (model::equalIgnoringCase(candidate.name, name)) {
            return &candidate;
        }
    }
    return nullptr;
}

filePlace profileDocument::placeOf(std::size_t offset) const {
    offset = std::min(offset, decoded.size());
    const auto next = std::upper_bound(lineStarts.begin(), lineStarts.end(), offset);
    const std::size_t lineIndex = static_cast<std::size_t>(next - lineStarts.begin()) - 1;
    std::size_t column = 1;
    for (std::size_t at = lineStarts[lineIndex]; at < offset;) {
        if (decoded[at] == '\t') {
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
