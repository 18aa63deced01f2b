#include "tests/faults/faultFixture.h"

#include <string>

namespace quorba::testing {
namespace {

// A parameter set to nothing must not turn an instruction into a walk of
// the whole file system, or into nothing said: --check calls it an error and
// a run refuses the definition with the reason, running nothing.
struct emptiedRow {
    const char* name;
    const char* folder; // the instruction's folder selector as written
    const char* value;  // given to $(root) with --set
    const char* told;   // in what --check and the run say
};

const emptiedRow rows[] = {
    {"RootThroughAnEmptyParameter", "$(root)/*", "",
     "the folder of the instruction \"$(root)/*\" is the root of the file system only because $(root) is empty"},
    {"RootThroughABlankParameter", "$(root)/*", " ",
     "the folder of the instruction \"$(root)/*\" is the root of the file system only because $(root) is empty"},
    {"NoFolderThroughAnEmptyParameter", "$(root)", "",
     "the folder of the instruction \"$(root)\" is empty only because $(root) is empty"},
};

void PrintTo(const emptiedRow& row, std::ostream* out) { *out << row.name; }

class EmptiedFolderFaults : public faultRun, public ::testing::WithParamInterface<emptiedRow> {};

TEST_P(EmptiedFolderFaults, CheckErrorAndRunRefusal) {
    const emptiedRow& row = GetParam();
    writeFile("tree/a.txt", "a");
    // Any file the walk would meet at the root: the command must never run.
    writeDefinition(std::string("[parameters]\nroot=@R/tree\n[instructions]\n") + row.folder +
                    " { * : none ( @R/none/$@ : ) touch @R/ran ; }\n");
    const std::string set = std::string("root=") + row.value;

    launchOptions check;
    check.arguments = {"--check", "--app-dir", app(), "--set", set};
    const launchOutcome checked = launch(check);
    EXPECT_EQ(checked.exitStatus, 2) << checked.out << checked.err;
    EXPECT_NE((checked.out + checked.err).find(row.told), std::string::npos) << checked.out << checked.err;

    const launchOutcome outcome = sync({}, {"--set", set});
    EXPECT_EQ(outcome.exitStatus, 2) << outcome.err;
    EXPECT_NE(outcome.err.find(std::string(row.told) + "; nothing of the definition runs"), std::string::npos)
        << outcome.err;
    EXPECT_FALSE(folder.exists("ran")) << "a command ran";
    expectTouchedOnly({});
}

INSTANTIATE_TEST_SUITE_P(Rows, EmptiedFolderFaults, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<emptiedRow>& row) { return std::string(row.param.name); });

// Without HOME and XDG_CONFIG_HOME, --where says why no per-user folder is used.
TEST_F(EmptiedFolderFaults, WhereWithoutHomeSaysNoPerUserFolderCanBeUsed) {
    launchOptions where;
    where.arguments = {"--where"};
    where.environment = {{"HOME", ""}, {"XDG_CONFIG_HOME", ""}};
    const launchOutcome outcome = launch(where);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_NE(outcome.out.find("no per-user folder can be used, since neither XDG_CONFIG_HOME nor HOME"),
              std::string::npos)
        << outcome.out;
}

} // namespace
} // namespace quorba::testing
