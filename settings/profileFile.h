#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::settings {

/// A section as the readers read it, with where each piece stands in the
/// decoded text. The texts are views into the profileText it came from.
struct profileSection {
    struct sectionLine {
        std::size_t offset;    // of the line's first character
        std::string_view text; // as readSection returns it
    };

    std::string_view name;
    std::size_t headerOffset = 0; // of the header's "["
    std::string_view tail;        // text after the header's "]", which is ignored
    std::size_t tailOffset = 0;
    std::vector<sectionLine> lines;

    void addLine(std::size_t offset, std::string_view text);
    /// The lines each followed by one NUL, then one more NUL.
    std::string joined() const;
    /// Offset in the decoded text of the character at joinedOffset of
    /// joined(); a line's NUL gives the place just behind that line.
    std::size_t textOffset(std::size_t joinedOffset) const;

private:
    std::vector<std::size_t> joinedStarts; // where each line begins in joined()
};

/// Every section of a profile text and where each line begins, for tools
/// that point into the file.
struct profileLayout {
    std::vector<profileSection> sections; // in file order, repeated ones included
    std::vector<std::size_t> lineStarts;  // every line, blank and comment lines too

    /// The first section of that name, the one every reader reads; nullptr
    /// when there is none.
    const profileSection* section(std::string_view name) const;
};

/// A profile (INI) file's bytes, read the way the platform's profile-file
/// functions read them. Pure: no file access, nothing cached.
class profileText {
public:
    explicit profileText(std::string_view bytes);
    /// Takes the bytes over, so a large file is not copied.
    explicit profileText(std::string&& bytes);
    explicit profileText(const char* bytes) : profileText(std::string_view(bytes)) {}

    /// The key's value (trimmed, one outer pair of matching quotes removed),
    /// or defaultValue before its first NUL when the section or key is missing.
    std::string readString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    /// The value readString finds, as a view into decodedText() so that its
    /// place can be told; nullopt when the section or key is missing.
    std::optional<std::string_view> valueOf(std::string_view section, std::string_view key) const {
        return findValue(section, key);
    }

    /// The key's value read as a whole number wrapping modulo 2^32; 0 when it
    /// does not begin with a digit after its sign; defaultValue when missing or empty.
    std::int32_t readInt(std::string_view section, std::string_view key, std::int32_t defaultValue) const;

    /// The section's lines (trimmed, comments and blank lines left out), each
    /// followed by one NUL, then one more NUL; a single NUL when missing.
    std::string readSection(std::string_view section) const;

    /// The text that offsets refer to: UTF-16 decoded, byte-order mark removed.
    const std::string& decodedText() const { return text; }

    /// Where every section and line stands; its texts are views into this
    /// object's text.
    profileLayout layout() const;

private:
    /// The first section of that name with its lines.
    std::optional<profileSection> findSection(std::string_view section) const;
    std::optional<std::string_view> findValue(std::string_view section, std::string_view key) const;
    void decode();

    std::string text; // decoded to UTF-8, BOM removed
};

} // namespace quorba::settings
