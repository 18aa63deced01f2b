// Input: section name, NUL, key name, NUL, the file's bytes. The three
// readers must agree with each other, keep the line-list shape, and read
// the same text the same way whatever its line ends and encoding; the
// scanner's positions must point at what the readers read.
#include "fuzz/propertyCheck.h"
#include "fuzz/referenceUtf8.h"
#include "settings/profileFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using quorba::fuzz::require;
using quorba::settings::profileLayout;
using quorba::settings::profileSection;
using quorba::settings::profileText;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string folded(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + ('a' - 'A'));
        }
    }
    return result;
}

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - ('a' - 'A'));
        }
    }
    return result;
}

// The lines are views into the caller's string. The list must end with a NUL: without one, find
// gives npos, npos + 1 wraps to 0, and the loop never advances.
std::vector<std::string_view> linesOf(std::string_view lineList) {
    std::vector<std::string_view> lines;
    // The NUL left at the end closes the list and is no line: "a=1\0b=2\0\0" gives "a=1" and
    // "b=2", and a lone NUL gives no lines.
    while (lineList.size() > 1) {
        const std::size_t nul = lineList.find('\0');
        lines.push_back(lineList.substr(0, nul));
        lineList.remove_prefix(nul + 1);
    }
    return lines;
}

// Takes off one matching pair at most; a lone quote, or two different ones, stay in the value.
std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// The value of key as the section's line list says: the first key line whose
// name equals it without regard to case.
std::optional<std::string> valueInLines(const std::vector<std::string_view>& lines, std::string_view key) {
    for (const std::string_view line : lines) {
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos && folded(trimmed(line.substr(0, equals))) == folded(key)) {
            // Trimming comes before unquoting, so blanks inside the quotes survive. A line with
            // nothing after "=" gives an empty string, not nullopt, and the callers tell the two
            // apart.
            return std::string(unquoted(trimmed(line.substr(equals + 1))));
        }
    }
    return std::nullopt;
}

// Reads an optional sign and the digits after it, stopping at the first other character; a value
// without such digits gives 0.
std::int32_t wholeNumber(std::string_view value) {
    std::size_t i = 0;
    const bool negative = !value.empty() && value[0] == '-';
    if (!value.empty() && (value[0] == '-' || value[0] == '+')) {
        ++i;
    }
    std::uint64_t number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        // Reducing at each digit keeps number below 2^32, so the next step can't overflow 64 bits
        // however long the value is: 4294967297 ends as 1.
        number = (number * 10 + static_cast<std::uint64_t>(value[i] - '0')) % (std::uint64_t{1} << 32);
    }
    if (negative) {
        // For "-5" this gives 4294967291, which reads as -5 in 32 bits; the outer modulo turns the
        // 2^32 of "-0" back into 0.
        number = ((std::uint64_t{1} << 32) - number) % (std::uint64_t{1} << 32);
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
}

// The bytes as UTF-16LE with its byte-order mark, when they are valid UTF-8.
std::optional<std::string> asUtf16(std::string_view bytes) {
    std::string out = "\xFF\xFE";
    auto unit = [&out](char32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    for (const char32_t c : quorba::fuzz::characters(bytes)) {
        // Values from strayByte up stand for bytes outside valid UTF-8, which have no UTF-16 form.
        if (c >= quorba::fuzz::strayByte) {
            return std::nullopt;
        }
        // Code points beyond 16 bits need a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
        // gives 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

// find must not be empty, or the search would match at the same place for ever. The search goes on
// in the source text, so a replacement is never searched again.
std::string replacedEach(std::string text, std::string_view find, std::string_view replacement) {
    std::string result;
    std::size_t from = 0;
    for (std::size_t at = text.find(find); at != std::string::npos; at = text.find(find, from)) {
        result.append(text, from, at - from).append(replacement);
        from = at + find.size();
    }
    return result.append(text, from);
}

void checkSameReading(const profileText& a, const profileText& b, std::string_view section, std::string_view key,
                      std::string_view property) {
    require(a.readSection(section) == b.readSection(section), property);
    require(a.readString(section, key, "-") == b.readString(section, key, "-"), property);
}

// Where each line begins, found without the scanner: at the start of a
// non-empty text and after each line break that is not the text's end.
std::vector<std::size_t> lineStartsOf(std::string_view text) {
    std::vector<std::size_t> starts;
    if (!text.empty()) {
        starts.push_back(0);
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // CR LF counts once, at its LF; a CR counts by itself only when no LF follows. "a\r\nb\rc"
        // has lines starting at 0, 3 and 5.
        const bool lineBreak = text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
        if (lineBreak && i + 1 < text.size()) {
            starts.push_back(i + 1);
        }
    }
    return starts;
}

void checkSectionPlaces(std::string_view text, const profileSection& found) {
    require(found.headerOffset < text.size() && text[found.headerOffset] == '[', "a header offset points at its \"[\"");
    require(text.substr(found.tailOffset, found.tail.size()) == found.tail, "a header's tail stands at its offset");
    for (const profileSection::sectionLine& line : found.lines) {
        require(text.substr(line.offset, line.text.size()) == line.text, "a section line stands at its offset");
    }
    const std::string joined = found.joined();
    for (std::size_t at = 0; at < joined.size(); ++at) {
        const std::size_t offset = found.textOffset(at);
        require(offset <= text.size(), "a joined offset lies inside the text");
        // The NULs that end lines in the joined form need not stand in the text, so for them only
        // the offset's range is tested.
        if (joined[at] != '\0') {
            require(text[offset] == joined[at], "a joined character comes from its place in the text");
        }
    }
}

void checkPositions(const profileText& profile, std::string_view section) {
    const std::string& text = profile.decodedText();
    const profileLayout layout = profile.layout();
    require(layout.lineStarts == lineStartsOf(text), "every line begins where a line break ends");
    for (const profileSection& found : layout.sections) {
        checkSectionPlaces(text, found);
    }
    // A section the layout doesn't have must read as a lone NUL, the empty line list.
    const profileSection* read = layout.section(section);
    require((read != nullptr ? read->joined() : std::string(1, '\0')) == profile.readSection(section),
            "the layout's section is the one readSection reads");
}

} // namespace

// Tests the line list's shape first, then the string and number readers against that list, then
// the layout's positions, and last the same text rewritten in other forms.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a NUL the whole input is the section name, and key and text are empty.
    // "s\0k\0[s]\nk=1" asks for k in section s of a two-line text.
    const auto [section, afterSection] = quorba::fuzz::splitAtNul(data, size);
    const auto [key, bytes] =
        quorba::fuzz::splitAtNul(reinterpret_cast<const std::uint8_t*>(afterSection.data()), afterSection.size());
    const profileText profile(bytes);

    const std::string lineList = profile.readSection(section);
    // This check and the next come before linesOf, which relies on the closing NUL.
    require(!lineList.empty() && lineList.back() == '\0', "a line list ends with its NUL");
    require(lineList.size() == 1 || lineList.ends_with(std::string_view("\0\0", 2)), "the last line has its own NUL");
    const std::vector<std::string_view> lines = linesOf(lineList);
    for (const std::string_view line : lines) {
        require(!line.empty(), "blank lines are never listed");
        require(line == trimmed(line), "listed lines are trimmed");
        require(line.find_first_of("\r\n") == std::string_view::npos, "a listed line holds no line break");
        require(line.front() != ';', "comment lines are never listed");
        require(line.front() != '[', "a header line ends the section");
    }
    require(profile.readSection(upper(section)) == lineList && profile.readSection(folded(section)) == lineList,
            "section names are compared without regard to case");
    require(profile.readSection(" " + std::string(section) + "\t") == lineList, "the caller's section name is trimmed");

    // The key readers agree with the line list.
    const std::optional<std::string> value = valueInLines(lines, key);
    // The default is 11 bytes with a NUL inside, and the answer must stop at that NUL. A key
    // present with an empty value gives the empty string here, not the default.
    require(profile.readString(section, key, std::string_view("default\0cut", 11)) == value.value_or("default"),
            "readString gives the first key line's value, or the default before its NUL");
    const std::int32_t number = profile.readInt(section, key, -77);
    // Unlike readString, readInt takes the default for an empty value too, while a value such as
    // "x" counts as 0.
    require(number == (value && !value->empty() ? wholeNumber(*value) : -77),
            "readInt reads the value as a whole number modulo 2^32");
    for (const std::string_view line : lines) {
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos) {
            const std::string_view name = trimmed(line.substr(0, equals));
            // Where a name is listed twice, the first line's value is expected, not this line's
            // own.
            require(profile.readString(section, upper(name), "-") == valueInLines(lines, name).value_or("-"),
                    "every listed key line is found by its name in any case");
        }
    }

    checkPositions(profile, section);

    // The same text with other line ends, another encoding or a byte-order mark.
    const std::string text(bytes);
    // The rewrites below work on single bytes. In UTF-16LE a byte equal to CR or LF can be half of
    // another character, so a text that opens with that mark is left out.
    if (!text.starts_with("\xFF\xFE")) {
        const std::string unixText = replacedEach(text, "\r\n", "\n");
        checkSameReading(profile, profileText(unixText), section, key, "CR LF reads as LF");
        // Starting from unixText turns each CR LF into a single CR; replacing LF in the original
        // would give CR CR, an extra line break.
        checkSameReading(profile, profileText(replacedEach(unixText, "\n", "\r")), section, key, "CR reads as LF");
        if (!text.starts_with("\xEF\xBB\xBF")) {
            checkSameReading(profile, profileText("\xEF\xBB\xBF" + text), section, key,
                             "a UTF-8 byte-order mark is skipped");
            if (const std::optional<std::string> utf16 = asUtf16(text)) {
                checkSameReading(profile, profileText(*utf16), section, key, "UTF-16LE reads as the same text");
            }
        }
    }
    return 0;
}
