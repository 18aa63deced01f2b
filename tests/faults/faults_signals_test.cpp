#include "tests/faults/faultFixture.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace quorba::testing {
namespace {

using namespace std::chrono_literals;

// Signals from outside, from the commands and from a parent's settings: the
// run always ends with its summary, its report and its end command.
class SignalFaults : public faultRun {
public:
    // Three files; each command marks that it started, then runs bin/run.sh.
    // The end command leaves "ended" behind.
    void threeFiles(std::string_view script) {
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            writeFile(std::string("tree/") + name, "x");
        }
        writeDefinition("[command]\nend=sh @R/bin/end.sh\n"
                        "[instructions]\n@R/tree { *.txt : none ( @R/none/$@ : ) sh @R/bin/run.sh $@ ; }\n");
        writeScript("end.sh", "touch @R/ended");
        writeScript("run.sh", "touch @R/started-$(basename $1)\n" + std::string(script));
    }

    std::string started(std::string_view name = "a.txt") const { return folder / ("started-" + std::string(name)); }

    // The end command is not waited for: it shows shortly after the end.
    bool endCommandRan() const {
        for (int i = 0; i < 100 && !folder.exists("ended"); ++i) {
            std::this_thread::sleep_for(20ms);
        }
        return folder.exists("ended");
    }

    void expectOnError(const launchOutcome& outcome, std::string_view piece) const {
        EXPECT_NE(outcome.err.find(piece), std::string::npos) << "no \"" << piece << "\" in:\n" << outcome.err;
    }
};

// A reader that goes away (`| head -n 1`) does not kill the run: the log
// cannot be written, which is said, and the run still ends as a run ends.
TEST_F(SignalFaults, ClosedStandardOutputIsAFailedWriteNotTheEnd) {
    threeFiles("sleep 0.2");
    launchOptions options;
    options.program = "/bin/bash";
    options.arguments = {"-c",           "\"$0\" \"$@\" | head -n 1 >/dev/null; exit ${PIPESTATUS[0]}",
                         quorbaBinary(), "--sync",
                         "--app-dir",    app()};
    options.workingFolder = root();
    const launchOutcome outcome = launch(options);

    EXPECT_EQ(outcome.exitStatus, 1) << outcome.err;
    expectOnError(outcome, "the log could not be written");
    EXPECT_TRUE(report().ends_with(expected("\r\nprocessing:3files\r\n"))) << report();
    EXPECT_TRUE(endCommandRan());
}

// A command that signals its whole group (kill 0) reaches only itself and
// what it started.
TEST_F(SignalFaults, CommandThatSignalsItsGroupEndsOnlyItself) {
    threeFiles("echo ending my group >&2\nkill 0\nsleep 5");
    launchOptions options;
    options.ownProcessGroup = true; // so that a fault here never reaches the test
    const launchOutcome outcome = sync(options);

    expectIdleEnd(outcome, 3, 3);
    EXPECT_NE(report().find("a.txt - failure\r\n   - ending my group\r\n"), std::string::npos) << report();
    EXPECT_TRUE(endCommandRan());
    expectTouchedOnly({"started-a.txt", "started-b.txt", "started-c.txt", "ended"});
}

// A terminal's Ctrl+C goes to its foreground group, quorba's: the command
// is not in it, runs to its end and is shown as it ended; the run stops after it.
TEST_F(SignalFaults, TerminalCtrlCLetsTheRunningCommandFinish) {
    threeFiles("sleep 1\nmkdir -p @R/out && echo done > @R/out/$(basename $1)");
    launchOptions options;
    options.ownProcessGroup = true;
    options.signals = {{SIGINT, 200ms, started(), true}};
    const launchOutcome outcome = sync(options);

    expectIdleEnd(outcome, 1, 0, 1);
    EXPECT_EQ(folder.readFile("out/a.txt"), "done\n") << "the command was interrupted";
    EXPECT_FALSE(folder.exists("started-b.txt")) << "the run did not stop after the current command";
    EXPECT_TRUE(endCommandRan());
}

// A parent that ignores SIGCHLD would have the kernel reap every command
// before its status is read.
TEST_F(SignalFaults, ParentThatIgnoresSigchldChangesNothing) {
    threeFiles("exit 0");
    launchOptions options;
    options.ignoredSignals = {SIGCHLD};
    const launchOutcome outcome = sync(options);

    expectIdleEnd(outcome, 3, 0);
    EXPECT_EQ(report().find("waiting failed"), std::string::npos) << report();
}

// SIGTERM and SIGHUP are a Cancel: the command in hand finishes, the run
// winds down with its summary and report, the end command runs.
struct cancelRow {
    const char* name;
    int signal;
};

void PrintTo(const cancelRow& row, std::ostream* out) { *out << row.name; }

class CancelBySignal : public SignalFaults, public ::testing::WithParamInterface<cancelRow> {};

TEST_P(CancelBySignal, RunStopsAfterTheCurrentCommandWithSummaryAndReport) {
    threeFiles("sleep 0.5");
    launchOptions options;
    options.signals = {{GetParam().signal, 100ms, started(), false}};
    const launchOutcome outcome = sync(options);

    expectIdleEnd(outcome, 1, 0, 1);
    expectOnError(outcome, "stopping the run after the current command");
    EXPECT_FALSE(folder.exists("started-b.txt"));
    EXPECT_TRUE(endCommandRan());
}

INSTANTIATE_TEST_SUITE_P(Rows, CancelBySignal,
                         ::testing::Values(cancelRow{"Sigterm", SIGTERM}, cancelRow{"Sighup", SIGHUP}),
                         [](const ::testing::TestParamInfo<cancelRow>& row) { return std::string(row.param.name); });

// The first Ctrl+C is answered at once, also in the middle of a long wait
// for a command, which then still runs to its end.
TEST_F(SignalFaults, FirstCtrlCIsAnsweredAtOnceDuringAWait) {
    threeFiles("sleep 3");
    launchOptions options;
    options.signals = {{SIGINT, 200ms, started(), false}};
    const launchOutcome outcome = sync(options);

    expectIdleEnd(outcome, 1, 0, 1);
    expectOnError(outcome, "stopping the run after the current command");
    ASSERT_EQ(outcome.signalledAt.size(), 1u);
    // Waiting for the command would take some 2.8 s.
    EXPECT_LT(outcome.firstErrorAt - outcome.signalledAt[0], 1500ms) << "the answer waited for the command";
    EXPECT_GE(outcome.took, 3s) << "the command was not let finish";
    EXPECT_TRUE(endCommandRan());
}

// The second Ctrl+C ends the command's whole group, even a command deaf to
// SIGTERM and its own child; summary, report and end command still come.
TEST_F(SignalFaults, SecondCtrlCEndsTheCommandsGroupAndExits130) {
    threeFiles("trap '' TERM\n(trap '' TERM; echo $$ > @R/child; sleep 30; touch @R/survived) &\nsleep 30");
    launchOptions options;
    options.signals = {{SIGINT, 200ms, started(), false}, {SIGINT, 300ms, {}, false}};
    const launchOutcome outcome = sync(options);

    expectIdleEnd(outcome, 1, 1, 130); // the ended command is a failure
    ASSERT_EQ(outcome.signalledAt.size(), 2u);
    EXPECT_LT(outcome.took - outcome.signalledAt[1], 4s) << "the group was not ended within its grace";
    EXPECT_GE(outcome.took - outcome.signalledAt[1], 2s) << "SIGKILL came before the grace";
    EXPECT_TRUE(endCommandRan());
    // The command's own child is gone too (it would outlive its parent by 30 s).
    const pid_t child = static_cast<pid_t>(std::stol(folder.readFile("child")));
    bool gone = false;
    for (int i = 0; i < 400 && !gone; ++i) {
        // Ended: no process, or only its entry left for its parent to reap.
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string line;
        gone = !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
        if (!gone)
            std::this_thread::sleep_for(25ms);
    }
    EXPECT_TRUE(gone) << "the command's child " << child << " outlived its group's end";
    EXPECT_FALSE(folder.exists("survived"));
}

// Hidden temporary reports of runs killed before they could rename theirs
// are removed by the next run; a killed run leaves none of its own.
TEST_F(SignalFaults, NoTemporaryReportOfAKilledRunStays) {
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) {
        ::_exit(0);
    }
    ::waitpid(dead, nullptr, 0);
    threeFiles("exit 0");
    const std::string leftover = "app/.processing.quorba.log.new-" + std::to_string(dead) + "-0";
    writeFile(leftover, "half a report");
    // A large log, so that killing the runs at several moments meets the report's writing.
    for (int i = 0; i < 3000; ++i) {
        writeFile("many/f" + std::to_string(i) + ".txt", "x");
    }
    writeDefinition("[instructions]\n@R/many { *.txt : none ( @R/none/$@ : ) true ; }\n");
    for (const auto delay : {50ms, 80ms, 110ms, 140ms}) {
        launchOptions options;
        options.arguments = {"--level", "2"};
        options.signals = {{SIGKILL, delay, {}, false}};
        sync(options);
    }
    launchOptions options;
    options.arguments = {"--level", "2"};
    const launchOutcome outcome = sync(options);
    expectIdleEnd(outcome, 3000, 3000);
    std::vector<std::string> hidden;
    for (const auto& entry : std::filesystem::directory_iterator(app())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".") && name != ".quorba.lock") {
            hidden.push_back(name);
        }
    }
    EXPECT_EQ(hidden, std::vector<std::string>{});
}

} // namespace
} // namespace quorba::testing
