#include "tests/faults/faultFixture.h"

#include <string>

namespace quorba::testing {
namespace {

// 41 lines that double at each step: the value of p0 would be 2^40 bytes.
std::string doublingChain() {
    std::string text = "[parameters]\n";
    for (int i = 0; i < 40; ++i) {
        text += "p" + std::to_string(i) + "=$(p" + std::to_string(i + 1) + ")$(p" + std::to_string(i + 1) + ")\n";
    }
    return text + "p40=x\n[instructions]\n@R/tree { *.txt : none ( @R/none/$(p0) : ) true ; }\n";
}

using MemoryFaults = faultRun;

// The run stops at the bound with a message naming the parameter, runs
// nothing, still writes its summary and report, and ends with status 2.
TEST_F(MemoryFaults, DoublingParametersStopTheRunAtTheBound) {
    writeFile("tree/a.txt", "a");
    writeDefinition(doublingChain());
    launchOptions options;
    options.limit = std::chrono::seconds(60);
    const launchOutcome outcome = sync(options);

    EXPECT_FALSE(outcome.killedAtLimit);
    EXPECT_EQ(outcome.exitStatus, 2) << outcome.err;
    EXPECT_TRUE(outcome.out.ends_with("processing:0files\n")) << outcome.out;
    EXPECT_TRUE(report().ends_with("processing:0files\r\n")) << report();
    EXPECT_NE(outcome.err.find("the value of $(p0) grows by more than 64 MiB when $(p23) is put in: nothing is run"),
              std::string::npos)
        << outcome.err;
    EXPECT_LT(outcome.took, std::chrono::seconds(20));
    expectTouchedOnly({});
}

// --check gives an error at the line of that parameter, as quickly.
TEST_F(MemoryFaults, DoublingParametersAreAnErrorOfTheCheck) {
    writeDefinition(doublingChain());
    const launchOutcome outcome = runQuorba({"--check", "--app-dir", app()});
    EXPECT_EQ(outcome.exitStatus, 2) << outcome.err;
    EXPECT_NE(outcome.out.find("faults.quorba.ini:2:1: error: the value of \"$(p0)\" grows by more than 64 MiB when "
                               "\"$(p23)\" is put in"),
              std::string::npos)
        << outcome.out;
    EXPECT_LT(outcome.took, std::chrono::seconds(20));
}

// Memory that runs out is told and ends the program with status 2, not an
// abort. The sanitizers reserve more address space than any such limit.
TEST_F(MemoryFaults, RunningOutOfMemoryIsToldPlainly) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit cannot hold under the address sanitizer";
#else
    std::string definition = "[instructions]\n";
    for (int i = 0; i < 400000; ++i) {
        definition += root() + "/tree { *.x" + std::to_string(i) + " : none ( " + root() + "/none/$@ : ) true ; }\n";
    }
    writeDefinition(definition);
    launchOptions options;
    options.program = "/bin/sh";
    options.arguments = {"-c", "ulimit -v 60000 && exec \"$0\" --check --app-dir \"$1\"", quorbaBinary(), app()};
    const launchOutcome outcome = launch(options);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exitStatus, 2) << outcome.err;
    EXPECT_EQ(outcome.err, "quorba: out of memory while checking the definitions\n");
#endif
}

} // namespace
} // namespace quorba::testing
