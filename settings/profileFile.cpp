#include "settings/profileFile.h"
#include "model/textHelpers.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace quorba::settings {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

std::string_view trimLeft(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && isBlank(text[start])) {
        ++start;
    }
    return text.substr(start);
}

std::string_view trim(std::string_view text) {
    text = trimLeft(text);
    std::size_t end = text.size();
    while (end > 0 && isBlank(text[end - 1])) {
        --end;
    }
    return text.substr(0, end);
}

std::string_view beforeNul(std::string_view text) { return text.substr(0, std::min(text.find('\0'), text.size())); }

/// Gives the lines of a text one by one: CR LF, LF and CR each end a line,
/// and a NUL ends the text of its line. Line ends are found with memchr and
/// remembered, so a file of one kind of line end is searched for the other
/// only once.
class lineReader {
public:
    lineReader(std::string_view source, std::size_t start) : text(source), position(start) {}

    bool next(std::string_view& line) {
        if (position >= text.size()) {
            return false;
        }
        std::size_t end = std::min(nextOf('\n', nextLineFeed), nextOf('\r', nextCarriageReturn));
        line = beforeNul(text.substr(position, end - position));
        if (end < text.size()) {
            end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
        }
        position = end;
        return true;
    }

    std::size_t at() const { return position; }

private:
    std::size_t nextOf(char wanted, std::size_t& remembered) {
        if (remembered == unknown || remembered < position) {
            const void* found = std::memchr(text.data() + position, wanted, text.size() - position);
            remembered = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
        }
        return remembered;
    }

    static constexpr std::size_t unknown = static_cast<std::size_t>(-1);
    std::string_view text;
    std::size_t position;
    std::size_t nextLineFeed = unknown;
    std::size_t nextCarriageReturn = unknown;
};

/// The name of a section header line (already trimmed on the left), or
/// nothing when the line is no header.
std::optional<std::string_view> headerName(std::string_view trimmedLine) {
    if (trimmedLine.empty() || trimmedLine.front() != '[') {
        return std::nullopt;
    }
    std::string_view inside = trimmedLine.substr(1);
    return trim(inside.substr(0, std::min(inside.find(']'), inside.size())));
}

bool isCommentOrBlank(std::string_view trimmedLine) { return trimmedLine.empty() || trimmedLine.front() == ';'; }

std::string_view unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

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
                appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : char32_t(unit));
    }
    return out;
}

} // namespace

profileText::profileText(std::string_view bytes) : text(bytes) { decode(); }

profileText::profileText(std::string&& bytes) : text(std::move(bytes)) { decode(); }

void profileText::decode() {
    if (text.size() >= 2 && text[0] == '\xFF' && text[1] == '\xFE') {
        text = utf16leToUtf8(std::string_view(text).substr(2));
    } else if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text.erase(0, 3);
    }
}

std::optional<std::size_t> profileText::findSection(std::string_view section) const {
    std::string_view wanted = trim(section);
    lineReader lines(text, 0);
    std::string_view line;
    while (lines.next(line)) {
        std::optional<std::string_view> name = headerName(trimLeft(line));
        if (name && model::equalIgnoringCase(*name, wanted)) {
            return lines.at();
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> profileText::findValue(std::string_view section, std::string_view key) const {
    std::optional<std::size_t> body = findSection(section);
    if (!body) {
        return std::nullopt;
    }
    lineReader lines(text, *body);
    std::string_view line;
    while (lines.next(line)) {
        std::string_view trimmed = trimLeft(line);
        if (headerName(trimmed)) {
            break;
        }
        if (isCommentOrBlank(trimmed)) {
            continue;
        }
        std::size_t equals = trimmed.find('=');
        if (equals != std::string_view::npos && model::equalIgnoringCase(trim(trimmed.substr(0, equals)), key)) {
            return unquote(trim(trimmed.substr(equals + 1)));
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
        number = 0u - number;
    }
    return static_cast<std::int32_t>(number);
}

std::string profileText::readSection(std::string_view section) const {
    std::string lineList;
    if (std::optional<std::size_t> body = findSection(section)) {
        lineReader lines(text, *body);
        std::string_view line;
        while (lines.next(line)) {
            std::string_view trimmed = trim(line);
            if (headerName(trimmed)) {
                break;
            }
            if (isCommentOrBlank(trimmed)) {
                continue;
            }
            lineList.append(trimmed);
            lineList += '\0';
        }
    }
    lineList += '\0';
    return lineList;
}

} // namespace quorba::settings
