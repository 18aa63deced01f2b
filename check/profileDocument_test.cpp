#include "check/profileDocument.h"

#include "settings/profileFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorba::check {
namespace {

// A literal's bytes, NULs inside it included.
template <std::size_t size>
std::string bytesOf(const char (&literal)[size]) {
    return std::string(literal, size - 1);
}

// The places are only right when this reader returns what the run's reader
// returns: the same lines of the same section, for every rule of the format.
TEST(profileDocumentTest, SectionsReadAsTheRunReadsThem) {
    struct row {
        const char* name;
        std::string bytes;
    };
    const std::vector<row> rows = {
        {"line ends of every kind", "[instructions]\r\na\nb\rc\r\n\r\nd"},
        {"comments, blank lines and blanks", "[instructions]\n  ; comment\n\t\v\n \t x = y \t\n;\n  z"},
        {"text after a NUL", bytesOf("[instructions]\nab\0cd\n\0only\nef")},
        {"header forms", "[ instructions ] tail\nx\n[sect\ny\n[a]b]\nz\n[[a]\nw"},
        {"first occurrence only", "[INSTRUCTIONS]\nfirst\n[other]\nq\n[instructions]\nsecond"},
        {"lines before any section", "loose\n[instructions]\nkept"},
        {"byte-order marks", "\xEF\xBB\xBF[instructions]\nkept\n"},
        {"UTF-16", bytesOf("\xFF\xFE[\0i\0n\0s\0t\0r\0u\0c\0t\0i\0o\0n\0s\0]\0\n\0x\0=\0\xE9\0")},
        {"missing section", "[parameters]\nroot=/\n"},
        {"empty file", ""},
    };
    for (const row& item : rows) {
        SCOPED_TRACE(item.name);
        const profileDocument document(item.bytes);
        const settings::profileText run(item.bytes);
        for (const char* section : {"instructions", "parameters", "[a", "sect", "a"}) {
            SCOPED_TRACE(section);
            const profileSection* found = document.section(section);
            EXPECT_EQ(found != nullptr ? found->joined() : std::string(1, '\0'), run.readSection(section));
        }
    }
}

TEST(profileDocumentTest, PlacesCountCharactersAndTabStops) {
    const profileDocument document("[s]\r\n\tab\xC3\xA9\tz\n\n12345678\tx\ry");
    struct row {
        const char* name;
        std::size_t offset;
        filePlace place;
    };
    const std::vector<row> rows = {
        {"start", 0, {1, 1}},
        {"after CR LF", 5, {2, 1}},
        {"after a tab", 6, {2, 9}},
        {"after a two-byte character", 10, {2, 12}},
        {"tab from column 12", 11, {2, 17}},
        {"empty line", 13, {3, 1}},
        {"tab after eight characters", 22, {4, 9}},
        {"after a lone CR", 25, {5, 1}},
    };
    for (const row& item : rows) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(document.placeOf(item.offset), item.place);
    }
}

TEST(profileDocumentTest, KeepsWhereEachLineAndHeaderStands) {
    const profileDocument document("[one]\n  a = b \n[one] more\n[two]\n\n\tc\n");
    ASSERT_EQ(document.sections().size(), 3u);
    const profileSection* one = document.section(" ONE ");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->headerOffset, 0u);
    ASSERT_EQ(one->lines.size(), 1u);
    EXPECT_EQ(one->lines[0].text, "a = b");
    EXPECT_EQ(document.placeOf(one->lines[0].offset), (filePlace{2, 3}));
    EXPECT_EQ(document.placeOf(one->textOffset(5)), (filePlace{2, 8})) << "a line's NUL stands behind it";
    EXPECT_EQ(document.placeOf(document.sections()[1].headerOffset), (filePlace{3, 1}));
    ASSERT_EQ(document.ignoredHeaderTexts().size(), 1u);
    EXPECT_EQ(document.ignoredHeaderTexts()[0].text, "more");
    EXPECT_EQ(document.placeOf(document.ignoredHeaderTexts()[0].offset), (filePlace{3, 7}));
    EXPECT_EQ(document.placeOf(document.section("two")->lines[0].offset), (filePlace{6, 9}));
}

} // namespace
} // namespace quorba::check
