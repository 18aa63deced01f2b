/*
 * Checks the line and column given for byte offsets. The first test uses plain offsets in a text
 * that mixes CR LF, LF and a lone CR. The second uses the offsets stored in the parsed sections
 * and lines, so it also fails when the reader places those differently.
 */
#include "check/profileDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorba::check {
namespace {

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

TEST(profileDocumentTest, PlacesOfTheReadersPieces) {
    const profileDocument document("[one]\n  a = b \n[one] more\n[two]\n\n\tc\n");
    ASSERT_EQ(document.sections().size(), 3u);
    // The lookup ignores the blanks and the case, and gives the first of the two sections of that
    // name.
    const settings::profileSection* one = document.section(" ONE ");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(document.placeOf(one->lines[0].offset), (filePlace{2, 3}));
    EXPECT_EQ(document.placeOf(one->textOffset(5)), (filePlace{2, 8})) << "a line's NUL stands behind it";
    EXPECT_EQ(document.placeOf(document.sections()[1].headerOffset), (filePlace{3, 1}));
    EXPECT_EQ(document.placeOf(document.sections()[1].tailOffset), (filePlace{3, 7}));
    EXPECT_EQ(document.placeOf(document.section("two")->lines[0].offset), (filePlace{6, 9}));
    EXPECT_EQ(profileDocument("").placeOf(0), (filePlace{1, 1})) << "an empty file has its one place";
}

} // namespace
} // namespace quorba::check
