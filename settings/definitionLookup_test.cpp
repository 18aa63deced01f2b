/*
 * Checks findDefinition against one fixed list, row by row, including which match wins and which
 * names fit nothing.
 */
#include "settings/definitionLookup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorba::settings {
namespace {

TEST(findDefinitionTest, NameAsListedOrWithoutItsEnding) {
    // The order matters: plain "web" stands behind "web.quorba.ini", so a lookup that took the
    // first fit of either form would return 2 instead of 3.
    const std::vector<std::string> names{"a.quorba.ini", "Web.QUORBA.ini", "web.quorba.ini", "web"};
    struct row {
        const char* name;
        std::string wanted;
        std::optional<std::size_t> expected;
    };
    const std::vector<row> rows{
        {"full name", "web.quorba.ini", 2},
        {"exact name wins over a short form", "web", 3},
        {"short form, ending in other case", "Web", 1},
        {"short form is case-sensitive", "A", std::nullopt},
        {"full name is case-sensitive", "WEB.QUORBA.INI", std::nullopt},
        {"unknown", "site", std::nullopt},
        {"empty name", "", std::nullopt},
        {"the ending alone", ".quorba.ini", std::nullopt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(findDefinition(names, r.wanted), r.expected);
    }
    // With no names, neither pass has anything to compare.
    EXPECT_EQ(findDefinition({}, "web"), std::nullopt);
}

} // namespace
} // namespace quorba::settings
