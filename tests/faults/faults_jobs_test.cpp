#include "tests/faults/faultFixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quorba::testing {
namespace {

// With several jobs a later instruction sees what the commands before it
// made, as with one job: a folder a running command is making below one the
// walk lists, and a target written through a link to its folder, are waited
// for. Each command takes its time before it makes its target, so that a
// missed wait shows.
struct jobsRow {
    const char* name;
    const char* makeTarget; // the first instruction's target ("@R" allowed)
    const char* script;     // bin/make.sh, given the file's name: makes that target
    const char* second;     // the second instruction, which depends on the targets
};

const jobsRow rows[] = {
    {"FolderMadeBelowAWalkedFolder", "@R/out$/@_d/x.o", "sleep 0.3; mkdir -p @R/out$1_d && : > @R/out$1_d/x.o",
     "@R/out//* { *.o : none ( @R/none/$@ : ) true ; }"},
    {"TargetThroughALinkToItsFolder", "@R/outL$/@_o", "sleep 0.3; : > @R/outL$1_o",
     "@R/other { *.txt : none ( @R/none/$@ : @R/out$/@_o ) sh @R/bin/use.sh $/@ ; }"},
};

void PrintTo(const jobsRow& row, std::ostream* out) { *out << row.name; }

class JobsFaults : public faultRun, public ::testing::WithParamInterface<jobsRow> {};

TEST_P(JobsFaults, LaterInstructionSeesWhatEarlierCommandsMade) {
    const jobsRow& row = GetParam();
    constexpr int files = 4;
    for (int i = 0; i < files; ++i) {
        writeFile("src/f" + std::to_string(i) + ".txt", "f");
        writeFile("other/f" + std::to_string(i) + ".txt", "f"); // other files, whose own commands wait for nothing
    }
    folder.makeFolder("out");
    std::filesystem::create_directory_symlink(folder / "out", folder / "outL");
    writeScript("make.sh", row.script);
    writeScript("use.sh", "test -e @R/out$1_o || echo \"@R/out$1_o is not there yet\" >&2\n");
    writeDefinition(std::string("[instructions]\n@R/src { *.txt : none ( ") + row.makeTarget +
                    " : ) sh @R/bin/make.sh $/@ ; }\n" + row.second + "\n");
    const launchOutcome outcome = sync({}, {"--jobs", "16"}); // more than the files: no start waits for a free place

    expectIdleEnd(outcome, 2 * files, 0);
    expectTouchedOnly({"out/"});
}

INSTANTIATE_TEST_SUITE_P(Rows, JobsFaults, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<jobsRow>& row) { return std::string(row.param.name); });

// Short of descriptors, a start waits for a running command to end and tries
// again: with 32 descriptors and a hundred jobs every file is still done,
// where the run had stopped after fourteen ("Too many open files").
TEST_F(JobsFaults, ShortOfDescriptorsEachCommandWaitsItsTurn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own reports need descriptors beyond the limit";
#endif
    constexpr int files = 100;
    for (int i = 0; i < files; ++i) {
        writeFile("src/f" + std::to_string(i) + ".txt", "f");
    }
    writeDefinition("[instructions]\n@R/src { *.txt : none ( @R/none/$@ : ) sleep 0.2 ; }\n");
    launchOptions options;
    options.openFileLimit = 32;
    const launchOutcome outcome = sync(options, {"--jobs", "100"});

    expectIdleEnd(outcome, files, 0);
    EXPECT_EQ(outcome.err, "");
    std::vector<std::string> captures;
    for (int slot = 1; slot <= files; ++slot) {
        captures.push_back("app/quorba.log." + std::to_string(slot));
    }
    expectTouchedOnly(captures);
}

} // namespace
} // namespace quorba::testing
