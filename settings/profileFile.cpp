#include "settings/profileFile.h"

#include "model/textHelpers.h"
#include "settings/profileFileScanner.h"

#include <algorithm>
#include <optional>

namespace quorba::settings {

namespace {

// find gives npos when there is no NUL, and min turns that into the whole length. Only the default
// needs this cut, since the scanner already ends each line at its first NUL.
std::string_view beforeNul(std::string_view text) { return text.substr(0, std::min(text.find('\0'), text.size())); }

std::string_view unquote(std::string_view value) {
    // The length test keeps a lone quote, which is both first and last character, from counting as
    // a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Writes one to four bytes by range: U+00E9 becomes 0xC3 0xA9, its top bits 0xE9 >> 6 = 3 joining
// 0xC0 and its low six, 0x29, joining 0x80.
void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

/// UTF-16LE (after its byte-order mark) as UTF-8; an unpaired surrogate
/// becomes U+FFFD and an odd last byte is dropped.
std::string utf16leToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    auto unitAt = [&](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            char16_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of
                // i below then skips the low unit, which would otherwise come out as U+FFFD.
                appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : char32_t(unit));
    }
    return out;
}

// A section begun by its header line; the caller adds its lines.
profileSection sectionOf(const profileLine& header) {
    profileSection section;
    section.name = header.sectionName;
    section.headerOffset = header.contentStart;
    section.tail = header.tail;
    section.tailOffset = header.tailStart;
    return section;
}

} // namespace

profileText::profileText(std::string_view bytes) : text(bytes) { decode(); }

profileText::profileText(std::string&& bytes) : text(std::move(bytes)) { decode(); }

void profileText::decode() {
    if (text.size() >= 2 && text[0] == '\xFF' && text[1] == '\xFE') {
        // The converter builds a separate string before the assignment replaces text, so the view
        // stays valid while it is read.
        text = utf16leToUtf8(std::string_view(text).substr(2));
    } else if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text.erase(0, 3);
    }
}

void profileSection::addLine(std::size_t offset, std::string_view lineText) {
    // Each start is the previous one plus that line's length and its NUL: after a first line of 5
    // characters the second begins at 6. This must run before the push below, while lines.back()
    // is still the previous line.
    joinedStarts.push_back(lines.empty() ? 0 : joinedStarts.back() + lines.back().text.size() + 1);
    lines.push_back({offset, lineText});
}

std::string profileSection::joined() const {
    std::string lineList;
    std::size_t length = 1;
    for (const sectionLine& line : lines) {
        length += line.text.size() + 1;
    }
    lineList.reserve(length);
    for (const sectionLine& line : lines) {
        lineList.append(line.text);
        lineList += '\0';
    }
    lineList += '\0';
    return lineList;
}

std::size_t profileSection::textOffset(std::size_t joinedOffset) const {
    if (lines.empty()) {
        return headerOffset;
    }
    // The first start is 0, so upper_bound lands past at least one entry and the subtraction
    // cannot underflow.
    const auto next = std::upper_bound(joinedStarts.begin(), joinedStarts.end(), joinedOffset);
    const std::size_t index = static_cast<std::size_t>(next - joinedStarts.begin()) - 1;
    const sectionLine& line = lines[index];
    // A line's NUL, and the closing NUL, stand just behind the line.
    return line.offset + std::min(joinedOffset - joinedStarts[index], line.text.size());
}

const profileSection* profileLayout::section(std::string_view name) const {
    for (const profileSection& candidate : sections) {
        if (isSectionNamed(candidate.name, name)) {
            return &candidate;
        }
    }
    return nullptr;
}

profileLayout profileText::layout() const {
    profileLayout result;
    profileScanner lines(text);
    profileLine line;
    while (lines.next(line)) {
        result.lineStarts.push_back(line.start);
        if (line.what == profileLine::kind::header) {
            result.sections.push_back(sectionOf(line));
        } else if (line.what == profileLine::kind::text && !result.sections.empty()) {
            // A text line belongs to the latest header; before the first header it has no section
            // and only its start is kept.
            result.sections.back().addLine(line.contentStart, line.content);
        }
    }
    return result;
}

std::optional<profileSection> profileText::findSection(std::string_view section) const {
    profileScanner lines(text);
    profileLine line;
    while (lines.next(line)) {
        if (line.what == profileLine::kind::header && isSectionNamed(line.sectionName, section)) {
            profileSection found = sectionOf(line);
            // Stopping at the next header, even one of the same name, keeps later repeats out.
            while (lines.next(line) && line.what != profileLine::kind::header) {
                if (line.what == profileLine::kind::text) {
                    found.addLine(line.contentStart, line.content);
                }
            }
            return found;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> profileText::findValue(std::string_view section, std::string_view key) const {
    const std::optional<profileSection> found = findSection(section);
    if (!found) {
        return std::nullopt;
    }
    for (const profileSection::sectionLine& line : found->lines) {
        const std::size_t equals = line.text.find('=');
        if (equals != std::string_view::npos &&
            model::equalIgnoringCase(trimProfileBlanks(line.text.substr(0, equals)), key)) {
            // Blanks go before quotes, so those inside the quotes survive.
            return unquote(trimProfileBlanks(line.text.substr(equals + 1)));
        }
    }
    return std::nullopt;
}

std::string profileText::readString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
    std::optional<std::string_view> value = findValue(section, key);
    return std::string(value ? *value : beforeNul(defaultValue));
}

std::int32_t profileText::readInt(std::string_view section, std::string_view key, std::int32_t defaultValue) const {
    std::optional<std::string_view> value = findValue(section, key);
    // A value of empty quotes counts as empty here too, as findValue has already removed them.
    if (!value || value->empty()) {
        return defaultValue;
    }
    std::size_t i = 0;
    bool negative = false;
    if ((*value)[0] == '+' || (*value)[0] == '-') {
        negative = (*value)[0] == '-';
        ++i;
    }
    std::uint32_t number = 0; // unsigned, so that overflow wraps modulo 2^32
    for (; i < value->size() && (*value)[i] >= '0' && (*value)[i] <= '9'; ++i) {
        number = number * 10u + static_cast<std::uint32_t>((*value)[i] - '0');
    }
    if (negative) {
        // The subtraction wraps as well: 4294967297 has become 1, and with a minus sign
        // 4294967295, which the cast reads as -1.
        number = 0u - number;
    }
    return static_cast<std::int32_t>(number);
}

std::string profileText::readSection(std::string_view section) const {
    const std::optional<profileSection> found = findSection(section);
    return found ? found->joined() : std::string(1, '\0');
}

} // namespace quorba::settings
