/*
 * Pins down how a definition is picked by name and how settings reach a parameter table. The first
 * test runs a table of names against one fixed list; the second applies settings to a small table
 * of keys and words, then checks both the stored words and the wording of failures.
 */
#include "cli/definitionChoice.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quorba::cli {
namespace {

TEST(DefinitionChoice, FindsTheNamedDefinition) {
    // The order matters: "web" stands after "web.quorba.ini", so index 3 for "web" shows that an
    // exact name is preferred to an earlier short form.
    const std::vector<std::string> names{"a.quorba.ini", "Web.QUORBA.ini", "web.quorba.ini", "web"};
    struct row {
        const char* name;
        std::optional<std::string> wanted;
        int expected;
    };
    const std::array rows{
        row{"none given takes the first", std::nullopt, 0},
        row{"full name", "web.quorba.ini", 2},
        row{"exact name wins over a short form", "web", 3},
        row{"short form, ending in other case", "Web", 1},
        row{"short form is case-sensitive", "A", -1},
        row{"full name is case-sensitive", "WEB.QUORBA.INI", -1},
        row{"unknown", "site", -1},
        row{"empty name", "", -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(definitionIndex(names, r.wanted), r.expected);
    }
    // Without a name the first definition is taken, but an empty list has no first, so the answer
    // is -1 and not 0.
    EXPECT_EQ(definitionIndex({}, std::nullopt), -1);
}

// Keys and words belong together by position, so both lists need the same length.
model::replacingParameter table(std::vector<std::string> keys, std::vector<std::string> words) {
    model::replacingParameter parameters;
    parameters.parameterKeys = std::move(keys);
    parameters.parameterWords = std::move(words);
    return parameters;
}

TEST(DefinitionChoice, SettingsAreStoredInOrderAndAnUnknownNameChangesNothing) {
    model::replacingParameter parameters = table({"$(root)", "$(out)"}, {"/w", "$(root)/out"});
    // "OUT" reaches $(out), so case and the $( ) around a key do not count. The parameter is set
    // twice, and /y, the later value, remains.
    const model::result<void> applied =
        applySettings(parameters, {{"OUT", "/x"}, {"root", "/r"}, {"out", "/y"}}, "web.quorba.ini");
    ASSERT_TRUE(applied) << applied.reason();
    EXPECT_EQ(parameters.parameterWords, (std::vector<std::string>{"/r", "/y"}));
    EXPECT_EQ(parameters.parameterKeys, (std::vector<std::string>{"$(root)", "$(out)"}));

    // The known name comes first on purpose: /r surviving shows that nothing is stored before
    // every name has been checked.
    const model::result<void> unknown = applySettings(parameters, {{"root", "/z"}, {"site", "/s"}}, "web.quorba.ini");
    ASSERT_FALSE(unknown);
    const std::string& error = unknown.reason();
    EXPECT_EQ(parameters.parameterWords, (std::vector<std::string>{"/r", "/y"}));
    EXPECT_NE(error.find("\"site\""), std::string::npos) << error;
    EXPECT_NE(error.find("web.quorba.ini"), std::string::npos) << error;
    EXPECT_NE(error.find("$(root)"), std::string::npos) << error;

    model::replacingParameter none;
    const model::result<void> noneThere = applySettings(none, {{"root", "/z"}}, "bare.quorba.ini");
    ASSERT_FALSE(noneThere);
    EXPECT_NE(noneThere.reason().find("no parameters"), std::string::npos) << noneThere.reason();
}

} // namespace
} // namespace quorba::cli
