#include "tests/faults/faultFixture.h"

#include <string_view>

namespace quorba::testing {
namespace {

using namespace std::string_literals;

// A command that misbehaves: the run captures what it can, ends idle, and
// changes nothing but the output file and the report.
struct commandRow {
    const char* name;
    const char* script;   // the body of bin/run.sh, run for the one file a.txt
    std::size_t failed;   // 0 or 1
    std::string inReport; // what follows the file line in the report
};

const commandRow rows[] = {
    {"WritesBinaryBytesAndNuls", R"(printf 'a\000b\001\377\r\n\000end' >&2)", 1,
     " - failure\r\n   - a\0b\x01\xff\r\n      \0end\r\n_"s},
    {"ClosesItsStandardErrorAtOnce", "exec 2>&-\necho lost >&2\nexit 0", 0, "\r\n\r\n"},
    {"ReadsItsStandardInput", "cat", 0, "\r\n\r\n"},
    {"KillsItselfAfterWriting", "echo dying >&2\nkill -KILL $$", 1,
     " - failure\r\n   - dying\r\n      ended by signal SIGKILL\r\n"},
    {"KillsItselfSilently", "kill -SEGV $$", 1, " - failure\r\n   - ended by signal SIGSEGV\r\n"},
};

void PrintTo(const commandRow& row, std::ostream* out) { *out << row.name; }

class CommandFaults : public faultRun, public ::testing::WithParamInterface<commandRow> {
public:
    void oneFile() {
        writeFile("tree/a.txt", "a");
        writeDefinition("[instructions]\n@R/tree { *.txt : none ( @R/none/$@ : ) sh @R/bin/run.sh ; }\n");
    }
};

TEST_P(CommandFaults, RunEndsIdleWithWhatTheCommandWrote) {
    const commandRow& row = GetParam();
    oneFile();
    writeScript("run.sh", row.script);
    const launchOutcome outcome = sync();

    expectIdleEnd(outcome, 1, row.failed);
    const std::string fileLine = expected("[ @R/tree ]\r\ntree/\r\n  none \tsh\t\ta.txt");
    const std::string written = report();
    EXPECT_EQ(written.substr(0, fileLine.size()), fileLine);
    EXPECT_EQ(written.substr(std::min(fileLine.size(), written.size()), row.inReport.size()), row.inReport);
    expectTouchedOnly({});
}

// A command whose child outlives it, keeping the output file open: the run
// does not wait for the child, and what the child writes later lands in the
// old output file, never in the next command's.
TEST_F(CommandFaults, ChildThatKeepsTheOutputFileOpenWritesOnlyIntoItsOwn) {
    writeFile("tree/a.txt", "a");
    writeFile("tree/b.txt", "b");
    writeDefinition("[instructions]\n@R/tree { *.txt : none ( @R/none/$@ : ) sh @R/bin/run.sh $@ ; }\n");
    writeScript("run.sh", "case \"$1\" in\n"
                          "  *a.txt) ( sleep 2; echo late >&2; echo late > @R/late.txt ) & echo first >&2 ;;\n"
                          "  *) echo second >&2 ;;\n"
                          "esac\n");
    adoptOrphans(); // the child outlives its command
    const launchOutcome outcome = sync();

    expectIdleEnd(outcome, 2, 2);
    EXPECT_LT(outcome.took, std::chrono::milliseconds(1800)) << "the run waited for the child";
    const std::string written = report();
    EXPECT_NE(written.find("a.txt - failure\r\n   - first\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("b.txt - failure\r\n   - second\r\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("late"), std::string::npos);

    ASSERT_TRUE(waitForOrphans()) << "the child still runs";
    ASSERT_TRUE(folder.exists("late.txt")) << "the child never ran to its end";
    EXPECT_EQ(folder.readFile("app/quorba.log"), "second\n");
    after = snapshotOf(root());
    expectTouchedOnly({"late.txt"});
}

INSTANTIATE_TEST_SUITE_P(Rows, CommandFaults, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<commandRow>& row) { return std::string(row.param.name); });

} // namespace
} // namespace quorba::testing
