#include "tests/faults/faultFixture.h"

namespace quorba::testing {
namespace {

// Commands that run 3 s, past a 1 s wait, and write afterwards: the run goes
// on without them, reports what they wrote in time, counts them as failed,
// and their late output goes into their own old output files, never into a
// later command's.
class TimeOut : public faultRun {};

TEST_F(TimeOut, CommandsPastTheWaitWriteOnlyIntoTheirOwnOutputFiles) {
    writeFile("tree/a.txt", "a");
    writeFile("tree/b.txt", "b");
    writeFile("tree/c.txt", "c");
    writeDefinition("[instructions]\n@R/tree { *.txt : none ( @R/none/$@ : ) sh @R/bin/run.sh $@ ; }\n");
    writeScript("run.sh", "case \"$1\" in\n"
                          "  *a.txt) sleep 3; echo late a >&2; echo a > @R/late-a ;;\n"
                          "  *b.txt) echo early b >&2; sleep 3; echo late b >&2; echo b > @R/late-b ;;\n"
                          "  *) echo c >&2 ;;\n"
                          "esac\n");
    launchOptions options;
    options.limit = std::chrono::seconds(60);
    adoptOrphans();
    const launchOutcome outcome = sync(options, {"--timeout", "1"});

    expectIdleEnd(outcome, 3, 3);
    // Waiting for each command to end before the next would take 6 s.
    EXPECT_LT(outcome.took, std::chrono::milliseconds(5500)) << "the run waited past the time-out";
    const std::string written = report();
    EXPECT_NE(written.find("a.txt - time out\r\n  "), std::string::npos) << written;
    EXPECT_NE(written.find("b.txt - time out - failure\r\n   - early b\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("c.txt - failure\r\n   - c\r\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("late"), std::string::npos);

    ASSERT_TRUE(waitForOrphans()) << "a late command still runs";
    EXPECT_TRUE(folder.exists("late-a") && folder.exists("late-b")) << "the commands never ran to their end";
    EXPECT_EQ(folder.readFile("app/quorba.log"), "c\n");
    after = snapshotOf(root());
    expectTouchedOnly({"late-a", "late-b"});
}

} // namespace
} // namespace quorba::testing
