/*
 * Runs patternCovers over a table of pattern pairs and compares each answer with the expected one.
 * False also stands for undecided: "?*" matches every text "*.c" matches, yet false is expected.
 */
#include "model/patternCoverage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorba::model {
namespace {

TEST(PatternCoversTest, CoversOnlyWhatItCanDecide) {
    struct row {
        const char* wider;
        const char* narrower;
        bool covers;
    };
    // "ma*" over "m[a]*" is false because the narrower pattern's leading run stops at the bracket,
    // leaving "m", which doesn't begin with "ma".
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
} // namespace quorba::model
