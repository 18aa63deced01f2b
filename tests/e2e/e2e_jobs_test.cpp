#include "tests/e2e/e2eFixture.h"

#include <filesystem>

namespace quorba::testing {
namespace {

class Jobs : public quorbaE2E {
protected:
    void SetUp() override {
        // Each command says it has started, takes a while, then makes its
        // target or fails as its name asks.
        writeScript("step.sh", "touch @R/started-${1##*/}\nsleep 0.4\n"
                               "case $1 in *bad*) echo \"$1 failed\" >&2 && exit 4 ;; esac\n"
                               "echo made > @R/out/$1\n");
        writeDefinition("steps.quorba.ini",
                        "[instructions]\n@R/files//*{ * : none ( @R/out/$@ : ) sh @R/bin/step.sh $@ ; }\n");
        for (const char* name : {"a.txt", "bad1.txt", "c.txt", "d.txt", "sub/bad2.txt", "sub/f.txt"}) {
            writeFile(std::string("files/") + name);
        }
    }

    // A first run again: no outputs, no failures remembered.
    void reset() const {
        std::filesystem::remove(folder / "app/steps.quorba.failures");
        std::filesystem::remove_all(folder / "out");
        folder.makeFolder("out");
        folder.makeFolder("out/sub");
    }
};

TEST_F(Jobs, ParallelRunWritesTheLogAndReportOfOneAtATime) {
    reset();
    const launchOutcome one = sync({"--level", "1"});
    const std::string oneReport = report();
    reset();
    const launchOutcome four = sync({"--level", "1", "--jobs", "4"});
    EXPECT_EQ(four.out, one.out);
    EXPECT_EQ(report(), oneReport);
    EXPECT_EQ(four.exitStatus, 1);
    EXPECT_NE(oneReport.find("processing:6files failure:2files"), std::string::npos) << oneReport;
    EXPECT_TRUE(folder.exists("out/sub/f.txt"));
    // Six pauses one after another against two rounds of four.
    EXPECT_LT(four.took, one.took) << four.took.count() << " ms against " << one.took.count() << " ms";
}

TEST_F(Jobs, CtrlCStartsNoFurtherCommandAndWaitsForTheRunningOnes) {
    reset();
    quorbaProcess running(syncOptions({"-j", "2"}));
    ASSERT_TRUE(waitForFile(folder / "started-a.txt"));
    ASSERT_TRUE(waitForFile(folder / "started-bad1.txt"));
    running.interrupt();
    const launchOutcome outcome = running.finish();
    // Both running commands ended in the log, in walk order; no third started. The
    // walk still hands over the next folder, which gets its line and no more.
    EXPECT_EQ(outcome.out, expected("[ @R/files//* ]\n/\n  none \tsh\t\ta.txt\n  none \tsh\t\tbad1.txt"
                                    " - failure\n   - bad1.txt failed\n      exit status 4\nsub/\n\n") +
                               summary(2, 1))
        << outcome.out;
    EXPECT_EQ(report(), withCrLf(outcome.out));
    EXPECT_TRUE(folder.exists("out/a.txt"));
    EXPECT_FALSE(folder.exists("started-c.txt"));
    EXPECT_EQ(outcome.exitStatus, 1);
}

} // namespace
} // namespace quorba::testing
