/*
 * Holds the usage table to the options that the parser declares. Names and values are read from
 * the table's shown text with namesOf, showsValue and showsOptionalValue, so these tests cover
 * that reading as well as the entries.
 */
#include "cli/optionTable.h"

#include "cli/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace quorba::cli {
namespace {

TEST(OptionTable, HoldsEveryOptionTheParserDeclaresAndNoOther) {
    // Every spelling goes in by itself, "-j" and "--jobs" alike, so a short form missing on one
    // side is noticed too.
    std::set<std::string> declared;
    std::set<std::string> valued;
    for (const optionShape& shape : declaredOptions()) {
        declared.insert(shape.names.begin(), shape.names.end());
        if (shape.takesValue)
            valued.insert(shape.names.begin(), shape.names.end());
    }
    std::set<std::string> tabled;
    for (const optionEntry& entry : optionTable()) {
        for (const std::string& name : namesOf(entry)) {
            SCOPED_TRACE(name);
            tabled.insert(name);
            EXPECT_EQ(showsValue(entry), valued.count(name) == 1) << "the usage and the parser disagree on a value";
        }
    }
    // Comparing whole sets finds a name missing from either side.
    EXPECT_EQ(tabled, declared);
}

TEST(OptionTable, ShowsTheNumberOfJobsAsOptional) {
    const std::vector<optionEntry>& entries = optionTable();
    const auto jobs = std::find_if(entries.begin(), entries.end(), [](const optionEntry& entry) {
        return namesOf(entry) == std::vector<std::string>{"-j", "--jobs"};
    });
    // Stops the test here, as the next line would otherwise dereference the end.
    ASSERT_NE(jobs, entries.end());
    EXPECT_TRUE(showsOptionalValue(*jobs));
}

TEST(OptionTable, UsageLinesFitEightyColumns) {
    std::istringstream lines(usageText());
    // The line break is not part of the line, and the length is counted in bytes.
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
}

} // namespace
} // namespace quorba::cli
