#include "tests/e2e/e2eFixture.h"

#include <csignal>

namespace quorba::testing {
namespace {

class CancelAndFailure : public quorbaE2E {
protected:
    void SetUp() override {
        writeDefinition("steps.quorba.ini", "[instructions]\n"
                                            "@R/first { * : none ( : ) sh @R/bin/step.sh $@ ; }\n"
                                            "@R/second { * : none ( : ) sh @R/bin/step.sh $@ ; }\n");
        // Each command says it has started, then takes a while.
        writeScript("step.sh", "touch @R/started-${1##*/}\nsleep 2\n");
        writeFile("first/a.txt");
        writeFile("first/b.txt");
        writeFile("second/c.txt");
    }
};

TEST_F(CancelAndFailure, CtrlCCancelsTheRunWhichStillEndsWithItsFrame) {
    quorbaProcess running(syncOptions());
    ASSERT_TRUE(waitForFile(folder / "started-a.txt"));
    // The log shows as it grows: the running file's line is already out.
    EXPECT_EQ(running.outputSoFar(), expected("[ @R/first ]\nfirst/\n  none \tsh\t\ta.txt"));
    running.interrupt();
    const launchOutcome outcome = running.finish();

    // The running command is finished; b.txt and c.txt are never started. The
    // walk of the second instruction still hands over the first folder it
    // reaches, which gets its line and no more.
    const std::string log =
        expected("[ @R/first ]\nfirst/\n  none \tsh\t\ta.txt\n\n[ @R/second ]\nsecond/\n\n") + summary(1);
    EXPECT_EQ(outcome.out, log);
    EXPECT_EQ(report(), withCrLf(log));
    EXPECT_FALSE(folder.exists("started-b.txt"));
    EXPECT_FALSE(folder.exists("started-c.txt"));
    EXPECT_NE(outcome.err.find("stopping the run"), std::string::npos) << outcome.err;
    // A cancelled run has not done its work.
    EXPECT_EQ(outcome.exitStatus, 1);
}

TEST_F(CancelAndFailure, ASecondCtrlCEndsTheRunningCommandAndStillWritesTheReport) {
    quorbaProcess running(syncOptions());
    ASSERT_TRUE(waitForFile(folder / "started-a.txt"));
    running.interrupt();
    ASSERT_TRUE(running.waitForError("stopping the run")) << "the first Ctrl+C answered";
    running.interrupt();
    const launchOutcome outcome = running.finish();
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exitStatus, 130);
    // The command ended by the second Ctrl+C is a failure.
    EXPECT_TRUE(outcome.out.ends_with("\n" + summary(1, 1))) << outcome.out;
    EXPECT_TRUE(report().ends_with(withCrLf("\n" + summary(1, 1)))) << report();
    EXPECT_FALSE(folder.exists("started-b.txt"));
}

// With jobs every running command is ended, each a failure, and none starts after.
TEST_F(CancelAndFailure, ASecondCtrlCEndsEveryRunningCommandWithJobs) {
    quorbaProcess running(syncOptions({"--jobs", "2"}));
    ASSERT_TRUE(waitForFile(folder / "started-a.txt"));
    ASSERT_TRUE(waitForFile(folder / "started-b.txt"));
    const auto begun = std::chrono::steady_clock::now();
    running.interrupt();
    ASSERT_TRUE(running.waitForError("stopping the run")) << "the first Ctrl+C answered";
    running.interrupt();
    const launchOutcome outcome = running.finish();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(1500)) << "not waited for";
    EXPECT_EQ(outcome.exitStatus, 130);
    EXPECT_TRUE(outcome.out.ends_with("\n" + summary(2, 2))) << outcome.out;
    EXPECT_TRUE(report().ends_with(withCrLf("\n" + summary(2, 2)))) << report();
    EXPECT_FALSE(folder.exists("started-c.txt"));
}

TEST_F(CancelAndFailure, AFailureInsideTheFolderGoesThroughTheHandlerAndStopsTheRun) {
    // A file pattern with a reversed range cannot be matched.
    writeDefinition("steps.quorba.ini", "[instructions]\n"
                                        "@R/first { [z-a].txt : none ( : ) sh @R/bin/step.sh $@ ; }\n"
                                        "@R/second { * : none ( : ) sh @R/bin/step.sh $@ ; }\n");
    const launchOutcome outcome = sync();
    const std::string log = expected("[ @R/first ]\nfirst/\n\n[ @R/second ]\nsecond/\n\n") + summary(0);
    EXPECT_EQ(outcome.out, log);
    EXPECT_EQ(report(), withCrLf(log));
    EXPECT_EQ(outcome.err.rfind("quorba: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find("[z-a]"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(expected("\n APP_PATH:@R/app\n hProcess:0\n lnghFile:0\n strnameFile:a.txt\n")),
              std::string::npos)
        << outcome.err;
    EXPECT_FALSE(folder.exists("started-c.txt"));
    // Nothing failed by the counts, but the run was stopped by a failure.
    EXPECT_EQ(outcome.exitStatus, 1);
}

} // namespace
} // namespace quorba::testing
