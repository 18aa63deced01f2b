/*
 * Checks the tracked text in two respects: its characters and its record of where they came from.
 * The replacement table takes model::replaceAll as the measure, so both must give the same text
 * for each row. The other tests spell out the expected origins, which stay offsets into the first
 * text however many steps follow.
 */
#include "check/trackedText.h"

#include "model/textHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorba::check {
namespace {

// The traced substitution must give exactly the run's text.
TEST(trackedTextTest, ReplacesAsTheRunReplaces) {
    struct row {
        const char* name;
        const char* text;
        const char* find;
        const char* replacement;
    };
    // "aaaab" shrinks to "aaab", "aab", "ab" and "b", since each new b forms the key again with
    // the a before it. "<$(x)>" holds its own key, so restarting there would never end.
    const std::vector<row> rows = {
        {"no occurrence", "abc", "$(x)", "y"},
        {"every occurrence", "$(x)/$(x)/", "$(x)", "value"},
        {"formed with a neighbour", "aab", "ab", "b"},
        {"formed again and again", "aaaab", "ab", "b"},
        {"empty replacement forms a key", "$($(x)x)", "$(x)", ""},
        {"replacement holds the key", "a$(x)b$(x)", "$(x)", "<$(x)>"},
        {"growing replacement", "bbba", "ba", "aab"},
        {"restart runs into the replacement", "xaaa", "xa", "ax"},
    };
    for (const row& item : rows) {
        SCOPED_TRACE(item.name);
        std::string byRun = item.text;
        model::replaceAll(byRun, item.find, item.replacement);
        trackedText tracked = trackedText::of(item.text);
        replaceAllTracked(tracked, item.find, item.replacement, 1);
        EXPECT_EQ(tracked.text, byRun);
        EXPECT_EQ(tracked.origin.size(), tracked.text.size());
        EXPECT_EQ(tracked.insertedBy.size(), tracked.text.size());
    }
}

TEST(trackedTextTest, InsertedBytesPointAtTheKeyTheyReplaced) {
    trackedText tracked = trackedText::of("a $(x) b $(y)");
    replaceAllTracked(tracked, "$(x)", "1$(y)2", 1);
    // The first $(y) came in with value 1, so its Y keeps origin 2 but is marked 2, between
    // neighbours still marked 1. The second stood in the original at offset 9.
    replaceAllTracked(tracked, "$(y)", "Y", 2);
    EXPECT_EQ(tracked.text, "a 1Y2 b Y");
    EXPECT_EQ(tracked.origin, (std::vector<std::size_t>{0, 1, 2, 2, 2, 6, 7, 8, 9}));
    EXPECT_EQ(tracked.insertedBy, (std::vector<std::uint32_t>{0, 0, 1, 2, 1, 0, 0, 0, 2}));
}

TEST(trackedTextTest, LineEndsAndTabsBecomeBlanksInPlace) {
    // The length is given because the text holds a NUL. The CR at offset 7 stays, as only the one
    // at 8 has an LF behind it.
    trackedText tracked = trackedText::of(std::string_view("a\r\nb\tc\0\r\r\n", 10));
    blankLineEnds(tracked);
    EXPECT_EQ(tracked.text, "a b c \r ");
    EXPECT_EQ(tracked.origin, (std::vector<std::size_t>{0, 1, 3, 4, 5, 6, 7, 8}));
}

} // namespace
} // namespace quorba::check
