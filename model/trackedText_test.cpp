#include "model/trackedText.h"

#include "model/processingInstruction.h"
#include "model/replacingParameter.h"
#include "model/textHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorba::model {
namespace {

// Every byte with its origin and number, replaced the slow and obvious way:
// the search starts again at the beginning after each replacement.
struct bytes {
    std::string text;
    std::vector<std::size_t> origin;
    std::vector<std::uint32_t> by;
};

bytes bytesOf(std::string_view text) {
    bytes result{std::string(text), {}, std::vector<std::uint32_t>(text.size(), 0)};
    for (std::size_t i = 0; i < text.size(); ++i) {
        result.origin.push_back(i);
    }
    return result;
}

void spliceAt(bytes& b, std::size_t at, std::size_t length, std::string_view replacement, std::uint32_t number) {
    const std::size_t from = b.origin[at];
    b.text.replace(at, length, replacement);
    b.origin.erase(b.origin.begin() + static_cast<std::ptrdiff_t>(at),
                   b.origin.begin() + static_cast<std::ptrdiff_t>(at + length));
    b.origin.insert(b.origin.begin() + static_cast<std::ptrdiff_t>(at), replacement.size(), from);
    b.by.erase(b.by.begin() + static_cast<std::ptrdiff_t>(at), b.by.begin() + static_cast<std::ptrdiff_t>(at + length));
    b.by.insert(b.by.begin() + static_cast<std::ptrdiff_t>(at), replacement.size(), number);
}

void replaceSlowly(bytes& b, std::string_view find, std::string_view replacement, std::uint32_t number) {
    const bool once = replacement.find(find) != std::string_view::npos;
    for (std::size_t at = b.text.find(find); at != std::string::npos;
         at = b.text.find(find, once ? at + replacement.size() : 0)) {
        spliceAt(b, at, find.size(), replacement, number);
    }
}

void expectSameBytes(const trackedText& tracked, const bytes& expected) {
    ASSERT_EQ(tracked.text(), expected.text);
    for (std::size_t i = 0; i < expected.text.size(); ++i) {
        EXPECT_EQ(tracked.originOf(i), expected.origin[i]) << "byte " << i;
        EXPECT_EQ(tracked.insertedBy(i), expected.by[i]) << "byte " << i;
    }
}

// The traced replacement gives the plain one's text, and each byte the
// origin and number that replacing one occurrence at a time gives it.
TEST(trackedTextTest, ReplacesAsThePlainTextAndTracesEveryByte) {
    struct row {
        const char* name;
        const char* text;
        std::vector<std::pair<std::string, std::string>> replacements; // numbered 1, 2, ...
    };
    const std::vector<row> rows = {
        {"no occurrence", "abc", {{"$(x)", "y"}}},
        {"every occurrence", "$(x)/$(x)/", {{"$(x)", "value"}}},
        {"formed with a neighbour", "aab", {{"ab", "b"}}},
        {"formed again and again", "aaaab", {{"ab", "b"}}},
        {"empty replacement forms a key", "$($(x)x)", {{"$(x)", ""}}},
        {"replacement holds the key", "a$(x)b$(x)", {{"$(x)", "<$(x)>"}}},
        {"growing replacement", "bbba", {{"ba", "aab"}}},
        {"restart runs into the replacement", "xaaa", {{"xa", "ax"}}},
        {"nested values", "a $(x) b $(y) $(x)", {{"$(x)", "1$(y)2"}, {"$(y)", "Y"}}},
        {"single bytes next to each other", "xxxx", {{"x", "y"}, {"y", "zz"}}},
    };
    for (const row& item : rows) {
        SCOPED_TRACE(item.name);
        trackedText tracked = trackedText::of(item.text);
        bytes expected = bytesOf(item.text);
        std::string plain = item.text;
        std::uint32_t number = 0;
        for (const auto& [find, replacement] : item.replacements) {
            ++number;
            EXPECT_EQ(replaceAll(tracked, find, replacement, number), replaceAll(plain, find, replacement));
            replaceSlowly(expected, find, replacement, number);
            expectSameBytes(tracked, expected);
        }
        EXPECT_EQ(tracked.text(), plain);
    }
}

// Past its budget the restarting replacement gives up for one pass; the
// traced one gives up at the same point.
TEST(trackedTextTest, GivesUpWhereThePlainReplacementGivesUp) {
    const std::string text = std::string(40, 'b') + "a";
    std::string plain = text;
    trackedText tracked = trackedText::of(text);
    EXPECT_TRUE(replaceAll(plain, "ba", "aab"));
    EXPECT_TRUE(replaceAll(tracked, "ba", "aab", 1));
    EXPECT_EQ(tracked.text(), plain);
    EXPECT_EQ(tracked.originOf(plain.size() - 1), 39u);
}

TEST(trackedTextTest, TableAndLineEndsTraceAsTheRunReplaces) {
    replacingParameter table;
    table.analyze(std::string_view("root=/srv\0out=$(root)/o\0\0", 25));
    const std::string text("$(out)\r\n\t$(root)\0", 17);
    trackedText tracked = trackedText::of(text);
    table.replace(tracked);
    blankLineEnds(tracked);
    std::string plain = text;
    table.replace(plain);
    blankLineEnds(plain);
    EXPECT_EQ(tracked.text(), plain);
    EXPECT_EQ(tracked.text(), "$(root)/o  /srv ");
    EXPECT_EQ(tracked.insertedBy(0), 2u);  // $(root) came in with out and stays
    EXPECT_EQ(tracked.originOf(10), 8u);   // the tab
    EXPECT_EQ(tracked.insertedBy(11), 1u); // /srv
    EXPECT_EQ(tracked.originOf(11), 9u);
    EXPECT_EQ(tracked.originOf(15), 16u); // the NUL
    // A text of plain runs stays one span however many line ends it had.
    trackedText lines = trackedText::of(std::string("a\0b\0c\0", 6));
    blankLineEnds(lines);
    EXPECT_EQ(lines.spans().size(), 1u);
}

} // namespace
} // namespace quorba::model
