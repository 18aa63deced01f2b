#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::check {

/// A place in a definition file. Lines count from 1; columns count
/// characters from 1, with tab stops every 8 columns (the GNU rule, so
/// editors jump to the right place).
struct filePlace {
    std::size_t line = 1;
    std::size_t column = 1;
    bool operator==(const filePlace&) const = default;
};

/// One section as the profile reader returns its lines, each line with the
/// offset (in the decoded text) of its first character, so that text taken
/// from the section can be traced back to the file.
struct profileSection {
    struct sectionLine {
        std::size_t offset;
        std::string text; // trimmed, as the section reader returns it
    };

    std::string name;
    std::size_t headerOffset = 0; // offset of the header's "["
    std::vector<sectionLine> lines;
    std::vector<std::size_t> joinedStarts; // where each line begins in joined()

    /// The lines each followed by one NUL, then one more NUL.
    std::string joined() const;
    /// Offset in the decoded text of the character at joinedOffset of
    /// joined(); a line's NUL gives the place just behind that line.
    std::size_t textOffset(std::size_t joinedOffset) const;
};

/// A section header line with text after its "]": the reader ignores it.
struct ignoredHeaderText {
    std::size_t offset; // of the ignored text
    std::string text;
};

/// The bytes of a profile file read line by line with the profile reader's
/// rules (line ends, comments, blank lines, headers, first occurrence of a
/// section wins), keeping where each piece stands.
class profileDocument {
public:
    explicit profileDocument(std::string_view bytes);

    /// The text the places refer to: UTF-16 decoded, byte-order mark removed.
    const std::string& text() const { return decoded; }

    /// Every section in file order, repeated ones included.
    const std::vector<profileSection>& sections() const { return allSections; }
    /// The first section of that name (case ignored), as the reader reads it;
    /// nullptr when there is none.
    const profileSection* section(std::string_view name) const;

    const std::vector<ignoredHeaderText>& ignoredHeaderTexts() const { return headerTexts; }

    filePlace placeOf(std::size_t offset) const;

private:
    std::string decoded;
    std::vector<std::size_t> lineStarts;
    std::vector<profileSection> allSections;
    std::vector<ignoredHeaderText> headerTexts;
};

} // namespace quorba::check
