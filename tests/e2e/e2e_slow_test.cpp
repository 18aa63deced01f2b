#include "tests/e2e/e2eFixture.h"
#include "tests/e2e/outcomeTable.h"

namespace quorba::testing {
namespace {

using SlowCommand = quorbaE2E;

// long.sh outlives its 3 s wait; check.sh, run next, waits for it to end
// and then counts the zombies among quorba's children.
TEST_F(SlowCommand, ACommandPastItsWaitIsLeftRunningAndReapedWhenItEnds) {
    writeDefinition("slow.quorba.ini", "[instructions]\n@R/files {\n"
                                       "  a.txt : none ( : ) sh @R/bin/long.sh ;\n"
                                       "  b.txt : none ( : ) sh @R/bin/check.sh ;\n}\n");
    writeScript("long.sh", "sleep 3.5\necho late >&2\ntouch @R/long-ended\n");
    writeScript("check.sh", "i=0\n"
                            "while [ ! -e @R/long-ended ] && [ $i -lt 80 ]; do sleep 0.1; i=$((i+1)); done\n"
                            "sleep 0.5\n"
                            "zombies=0\n"
                            "for s in /proc/[0-9]*/stat; do\n"
                            "  line=$(cat \"$s\" 2>/dev/null) || continue\n"
                            "  set -- ${line##*) }\n"
                            "  if [ \"$1\" = Z ] && [ \"$2\" = \"$PPID\" ]; then zombies=$((zombies+1)); fi\n"
                            "done\n"
                            "echo $zombies > @R/zombies\n");
    writeFile("files/a.txt");
    writeFile("files/b.txt");

    const launchOutcome outcome = sync({"--timeout", "3"});
    // Its late output went into its own output file, never into the next command's.
    const std::string log =
        expected("[ @R/files ]\nfiles/\n  none \tsh\t\ta.txt - time out\n  none \tsh\t\tb.txt\n\n") + summary(2, 1);
    EXPECT_EQ(outcome.out, log);
    EXPECT_EQ(outcome.exitStatus, 1); // how it ended was not known in time
    EXPECT_TRUE(folder.exists("long-ended")); // not killed
    EXPECT_EQ(folder.readFile("zombies"), "0\n");
}

// The outcome table's rows that outlive their wait, at both running levels.
TEST_F(CommandOutcome, PastTheWaitAtLevelsZeroAndOne) {
    for (const char* level : {"0", "1"}) {
        for (const outcomeRow& r : outcomeRows()) {
            if (r.pastTheWait) {
                expectRow(r, level);
            }
        }
    }
}

} // namespace
} // namespace quorba::testing
