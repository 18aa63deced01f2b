/*
 * Runs tables of patterns through the two pattern rules and compares each answer with the expected
 * one. The fault table also asks the matcher itself whether it compiles the pattern, so a
 * disagreement between the two on a row fails the test. The coverage table fixes which pairs must
 * be decided as covered and which must give false.
 */
#include "check/patternRules.h"

#include "model/textHelpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorba::check {
namespace {

// A pattern is faulty exactly when the wildcard matcher refuses it, and the
// fault names the place.
TEST(patternRulesTest, FaultsAreThoseTheMatcherRefuses) {
    struct row {
        const char* pattern;
        std::optional<std::size_t> offset;
        const char* reason;
    };
    // A "]" right after "[" closes it, so "[]x" is valid, and a "-" at either edge of a set makes
    // no range. In "[a-c9-0]" the bad range starts at byte 4, behind the valid "a-c".
    const std::vector<row> rows = {
        {"*.c", std::nullopt, ""},
        {"[a-z]#?[!0-9-]*", std::nullopt, ""},
        {"[-a][a-][!-]", std::nullopt, ""},
        {"[]x", std::nullopt, ""},
        {"a[bc", 1, "\"[\" is never closed by \"]\""},
        {"[a]b[", 4, "\"[\" is never closed by \"]\""},
        {"x[z-a]", 2, "the range \"z-a\" is written high to low"},
        {"[a-c9-0]", 4, "the range \"9-0\" is written high to low"},
        {"[\xC3\xA9-e]", 1, "the range \"\xC3\xA9-e\" is written high to low"},
        {"[e-\xC3\xA9]", std::nullopt, ""},
    };
    for (const row& item : rows) {
        SCOPED_TRACE(item.pattern);
        const std::optional<patternFault> fault = findPatternFault(item.pattern);
        EXPECT_EQ(fault.has_value(), !model::wildcardPattern::compile(item.pattern).has_value());
        // Ends the test at a mismatch, since the block below reads item.offset, which is empty in
        // a row without a fault.
        ASSERT_EQ(fault.has_value(), item.offset.has_value());
        if (fault) {
            EXPECT_EQ(fault->offset, *item.offset);
            EXPECT_EQ(fault->reason, item.reason);
        }
    }
}

TEST(patternRulesTest, CoversOnlyWhatItCanDecide) {
    struct row {
        const char* wider;
        const char* narrower;
        bool covers;
    };
    // False also stands for undecided: "*.[ch]" matches every text that "*.c" does, yet its row
    // expects false.
    const std::vector<row> rows = {
        {"*", "*.c", true},          {"*", "", true},
        {"*.c", "*.c", true},        {"*c", "*.c", true},
        {"*.c", "main.c", true},     {"m*.c", "main.c", true},
        {"ma*", "m[a]*", false},     {"a*", "ab*.c", true},
        {"*.c", "*.h", false},       {"*.c", "*.c?", false},
        {"ab*", "a*", false},        {"a*b", "ab*", false},
        {"/w/*", "/w/*src/", true},  {"/w/*src/", "/w/*x/src/", true},
        {"/w/*src/", "/w/*", false}, {"?*", "*.c", false},
        {"*.[ch]", "*.c", false},
    };
    for (const row& item : rows) {
        SCOPED_TRACE(std::string(item.wider) + " over " + item.narrower);
        EXPECT_EQ(patternCovers(item.wider, item.narrower), item.covers);
    }
}

} // namespace
} // namespace quorba::check
