/*
 * Checks the text helpers mainly with tables of rows, each run under a SCOPED_TRACE so that a
 * failure names its row. Replacement is examined from three sides: fixed rows that pin both the
 * text and the returned flag, random words compared with a plain restart loop, and large inputs
 * under a time limit. The tests share no state, so they can run in any order.
 */
#include "model/textHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quorba::model {
namespace {

using namespace std::string_literals;

// singlePass is the return value expected of replaceAll: true for a self-containing or runaway
// replacement that was made in one pass, false for a restarting one and for a text without an
// occurrence.
struct replaceRow {
    const char* name;
    std::string text;
    std::string find;
    std::string replacement;
    std::string expected;
    bool singlePass;
};

// The restart rows can be traced by hand: abab with ab -> ba goes through baab and baba to bbaa,
// and aaaab with ab -> b loses one a per step until only b is left.
TEST(ReplaceAllTest, RestartsAndSinglePass) {
    // The s suffix matters in the NUL row: a plain literal would end at its first NUL, which would
    // leave find empty, and replaceAll requires a find that is never empty.
    const std::vector<replaceRow> rows = {
        {"no occurrence leaves the text", "abc", "x", "y", "abc", false},
        {"every occurrence", "a.b.c", ".", "/", "a/b/c", false},
        {"replacement forms a new occurrence", "aab", "ab", "b", "b", false},
        {"cascade from the right", "aaaab", "ab", "b", "b", false},
        {"new occurrence across the left edge", "xaabby", "ab", "", "xy", false},
        {"CR LF to a blank", "a\r\nb\r\n", "\r\n", " ", "a b ", false},
        {"lone CR and lone LF stay", "a\rb\nc\n\r", "\r\n", " ", "a\rb\nc\n\r", false},
        {"CR CR LF LF", "\r\r\n\n", "\r\n", " ", "\r \n", false},
        {"replacement longer than find", "$(a)-$(a)", "$(a)", "a long value", "a long value-a long value", false},
        {"empty replacement", "a--b--", "--", "", "ab", false},
        {"swap bubbles to the end", "abab", "ab", "ba", "bbaa", false},
        {"self-overlapping find", "aaaa", "aa", "b", "bb", false},
        {"doubled separator", "src\\\\\\\\x\\", "\\\\", "\\*", "src\\*\\*x\\", false},
        {"NUL bytes", "a\0b\0"s, "\0"s, " ", "a b ", false},
        // The replacement holds the text to find: once, left to right.
        {"value holding its own key", "[$(a)]", "$(a)", "x$(a)y", "[x$(a)y]", true},
        {"placeholder inside a file name", "copy $@ out", "$@", "x$@y.c", "copy x$@y.c out", true},
        {"replacement equals find", "aXa", "a", "a", "aXa", true},
        {"inserted text never rescanned", "ab", "a", "aa", "aab", true},
        // Restarting here would double the text for each leading b.
        {"runaway growth is cut to one pass", std::string(64, 'b') + "a", "ba", "aab", std::string(63, 'b') + "aab",
         true},
        {"runaway that only grows", "aab", "ab", "bbaa", "abbaa", true},
    };
    for (const replaceRow& row : rows) {
        SCOPED_TRACE(row.name);
        // replaceAll works in place, so each row is run on a copy.
        std::string text = row.text;
        EXPECT_EQ(replaceAll(text, row.find, row.replacement), row.singlePass);
        EXPECT_EQ(text, row.expected);
    }
}

// The flag reports a pass that took place, not the shape of the arguments: this replacement
// contains find twice, yet the answer is false because the text has no occurrence.
TEST(ReplaceAllTest, SelfContainingReplacementWithoutOccurrenceIsNoReport) {
    std::string text = "nothing here";
    EXPECT_FALSE(replaceAll(text, "$(a)", "$(a)$(a)"));
    EXPECT_EQ(text, "nothing here");
}

// The restart-from-start loop written plainly, for comparison; nullopt when
// it has not ended after maxSteps replacements.
std::optional<std::string> restartedReplace(std::string text, const std::string& find, const std::string& replacement,
                                            int maxSteps) {
    // Exactly maxSteps replacements are allowed; nullopt comes back only if yet another occurrence
    // is found after them.
    for (std::size_t at = text.find(find); at != std::string::npos; at = text.find(find)) {
        if (maxSteps-- == 0) {
            return std::nullopt;
        }
        text.replace(at, find.size(), replacement);
    }
    return text;
}

TEST(ReplaceAllTest, AgreesWithRestartFromStart) {
    // A fixed seed gives the same words in every run, so a mismatch can be reproduced.
    std::mt19937 random(7);
    // Both lengths are inclusive: word(1, 3) adds random() % 3 to 1. An alphabet of three letters
    // makes occurrences frequent, also those formed with neighbours.
    auto word = [&](std::size_t minLength, std::size_t maxLength) {
        std::string out;
        const std::size_t length = minLength + random() % (maxLength - minLength + 1);
        for (std::size_t i = 0; i < length; ++i) {
            out.push_back("abc"[random() % 3]);
        }
        return out;
    };
    int shrinking = 0;
    int growing = 0;
    for (int round = 0; round < 40000; ++round) {
        const std::string find = word(1, 3);
        const std::string replacement = word(0, 4);
        // A replacement that contains find gets a single pass from replaceAll, while the restart
        // loop would never end once it met an occurrence, so the two cannot be compared.
        if (replacement.find(find) != std::string::npos) {
            continue;
        }
        const std::string text = word(0, 30);
        // Replacements as long as find or longer may grow without end; only
        // those runs that end in reasonable time are compared.
        const std::optional<std::string> expected = restartedReplace(text, find, replacement, 1000);
        if (!expected) {
            continue;
        }
        std::string ours = text;
        // False is expected whether or not something was replaced, so this also checks that
        // replaceAll does not fall back to one pass on a run that ends within 1000 steps.
        EXPECT_FALSE(replaceAll(ours, find, replacement));
        // ASSERT ends the test at the first mismatch instead of reporting thousands of them.
        ASSERT_EQ(ours, *expected) << "text " << text << " find " << find << " replacement " << replacement;
        // The conditional yields one of the two counters itself, which is then incremented; a
        // replacement as long as find counts as growing.
        ++(replacement.size() < find.size() ? shrinking : growing);
    }
    // The rounds skipped above are not counted, so these limits make sure that enough real
    // comparisons of both sorts remain.
    EXPECT_GT(shrinking, 1000);
    EXPECT_GT(growing, 1000);
}

TEST(ReplaceAllTest, LargeTextIsLinear) {
    std::string text;
    for (int i = 0; i < 200'000; ++i) {
        text += "line\t\r\n";
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(replaceAll(text, "\r\n", " "));
    // Each line shrinks from 7 bytes to 6, as CR LF becomes one blank.
    EXPECT_EQ(text.size(), 200'000u * 6);
    // Each removal at the seam brings the next a and b together, a million times over. A search
    // that restarted at the front would pass all remaining a's each time and take quadratic time.
    std::string cascade = std::string(1'000'000, 'a') + std::string(1'000'000, 'b');
    EXPECT_FALSE(replaceAll(cascade, "ab", ""));
    EXPECT_EQ(cascade, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The cut at the first blank comes before the search for the separator, and quotes have no
// meaning: "c:\Program Files\x.exe" is cut to "c:\Program, which leaves Program. The style is
// given in each row so that the results do not depend on the platform's native one.
TEST(CommandBaseNameTest, ProgramNameOfACommandLine) {
    struct row {
        const char* name;
        std::string commandLine;
        PathStyle style;
        std::string expected;
    };
    const std::vector<row> rows = {
        {"bare program name", "copy $@ $@.bak", PathStyle::windows(), "copy"},
        {"program with drive and folders", "d:\\bin\\cc.exe -c $@", PathStyle::windows(), "cc.exe"},
        {"folder path", "d:\\www\\site", PathStyle::windows(), "site"},
        {"folder path with trailing backslash", "d:\\www\\site\\", PathStyle::windows(), ""},
        {"leading blank", " copy a b", PathStyle::windows(), ""},
        {"empty text", "", PathStyle::windows(), ""},
        {"quoted path with a blank", "\"c:\\Program Files\\x.exe\" a", PathStyle::windows(), "Program"},
        {"quoted name with a blank, no backslash before it", "\"my tool.exe\" a", PathStyle::windows(), "\"my"},
        {"a tab does not end the name", "cc\t-c", PathStyle::windows(), "cc\t-c"},
        {"slash is no separator in Windows style", "/usr/bin/gzip -k", PathStyle::windows(), "/usr/bin/gzip"},
        {"POSIX program path", "/usr/bin/gzip -kf9 $@", PathStyle::posix(), "gzip"},
        {"POSIX folder path with trailing slash", "/usr/bin/", PathStyle::posix(), ""},
        {"backslash is no separator in POSIX style", "d:\\bin\\cc.exe -c", PathStyle::posix(), "d:\\bin\\cc.exe"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(commandBaseName(r.commandLine, r.style), r.expected);
    }
}

TEST(TrimTest, BlanksOnly) {
    struct row {
        const char* name;
        std::string text;
        // The results of trimBlanks, trimLeftBlanks and trimRightBlanks, in this order.
        std::string both, left, right;
    };
    const std::vector<row> rows = {
        {"empty", "", "", "", ""},
        {"all blanks", "   ", "", "", ""},
        {"blanks around", "  a b  ", "a b", "a b  ", "  a b"},
        {"tabs, line ends and NUL stay", "\t a\r\n\0"s, "\t a\r\n\0"s, "\t a\r\n\0"s, "\t a\r\n\0"s},
        {"blank inside tab", " \ta\t ", "\ta\t", "\ta\t ", " \ta\t"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(trimBlanks(r.text), r.both);
        EXPECT_EQ(trimLeftBlanks(r.text), r.left);
        EXPECT_EQ(trimRightBlanks(r.text), r.right);
    }
}

// Control characters in names become visible escapes; other text, bytes that
// are not UTF-8 included, stays as it is.
TEST(VisibleTest, ControlCharactersAreEscaped) {
    struct row {
        const char* name;
        std::string text;
        std::string shown;
    };
    // The C0 row passes its length of 7 because the text holds a NUL before its last byte.
    const std::vector<row> rows = {
        {"plain text", "sub/page.en.html", "sub/page.en.html"},
        {"C0, with TAB, CR and LF", std::string("a\x01\t\r\n\0b", 7), "a\\x01\\x09\\x0D\\x0A\\x00b"},
        {"escape sequences", "\x1b]0;title\x07\x1b[2J", "\\x1B]0;title\\x07\\x1B[2J"},
        {"DEL", "a\x7f", "a\\x7F"},
        {"C1 in UTF-8, first and last", "\xc2\x80-\xc2\x9b-\xc2\x9f", "\\x80-\\x9B-\\x9F"},
        {"letters beyond ASCII stay", "\xc2\xa0\xc3\xa9\xe6\x97\xa5", "\xc2\xa0\xc3\xa9\xe6\x97\xa5"},
        {"bytes that are not UTF-8 stay, a lone C1 byte too", "\x9b\xc2\xff\xc2", "\x9b\xc2\xff\xc2"},
        {"an overlong form is no control character", "\xc0\x9b", "\xc0\x9b"},
        {"a backslash stays as it is", "a\\x1B", "a\\x1B"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(visible(r.text), r.shown);
        // Starting from a text that is not empty shows that appendVisible adds to out and keeps
        // what was there.
        std::string appended = "> ";
        appendVisible(appended, r.text);
        EXPECT_EQ(appended, "> " + r.shown);
    }
}

} // namespace
} // namespace quorba::model
