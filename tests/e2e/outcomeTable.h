#pragma once

#include "tests/e2e/e2eFixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quorba::testing {

// How a command ends decides its outcome: its exit status and a signal
// count as much as what it wrote.
struct outcomeRow {
    const char* name;
    const char* command;      // the file command; scripts are bin/run.sh
    const char* script;       // the body of bin/run.sh
    const char* afterProgram; // the file line from the program's name on, and what follows it
    bool succeeded;
    bool pastTheWait = false; // outlives a 1 s wait: run by the slow tests
};

inline std::vector<outcomeRow> outcomeRows() {
    return {
        outcomeRow{"silent exit 0", "sh @R/bin/run.sh", "exit 0", "sh\t\ta.txt\n", true},
        outcomeRow{"silent exit 1", "sh @R/bin/run.sh", "exit 1", "sh\t\ta.txt - failure\n   - exit status 1\n", false},
        outcomeRow{"exit 0 with error output", "sh @R/bin/run.sh", "echo warning >&2; exit 0",
                   "sh\t\ta.txt - failure\n   - warning\n", false},
        outcomeRow{"exit 1 with error output", "sh @R/bin/run.sh", "echo broken >&2; exit 1",
                   "sh\t\ta.txt - failure\n   - broken\n      exit status 1\n", false},
        outcomeRow{"output without a final line break, then the status", "sh @R/bin/run.sh", "printf oops >&2; exit 2",
                   "sh\t\ta.txt - failure\n   - oops\n      exit status 2\n", false},
        outcomeRow{"an exit status that reads like a signal", "sh @R/bin/run.sh", "exit 139",
                   "sh\t\ta.txt - failure\n   - exit status 139\n", false},
        outcomeRow{"ended by a signal", "sh @R/bin/run.sh", "kill -SEGV $$",
                   "sh\t\ta.txt - failure\n   - ended by signal SIGSEGV\n", false},
        outcomeRow{"past the wait, silent: no status to count yet", "sh @R/bin/run.sh", "sleep 2; exit 1",
                   "sh\t\ta.txt - time out\n", false, true},
        outcomeRow{"cannot start", "quorba-no-such-program $@", "exit 0",
                   "quorba-no-such-program\ta.txt - failure\n"
                   "   - cannot start quorba-no-such-program: No such file or directory\n",
                   false},
    };
}

/// One file whose command ends as a row says, its file line, summary, report
/// and exit status checked.
class CommandOutcome : public quorbaE2E {
protected:
    void expectRow(const outcomeRow& r, const char* level) {
        SCOPED_TRACE(std::string(r.name) + " at level " + level);
        writeFile("files/a.txt");
        std::filesystem::remove(folder / "app/capture.quorba.failures"); // each row a first run
        writeDefinition("capture.quorba.ini",
                        std::string("[instructions]\n@R/files { * : none ( : ) ") + r.command + " ; }\n");
        writeScript("run.sh", r.script);
        std::vector<std::string> options{"--level", level};
        if (r.pastTheWait)
            options.insert(options.end(), {"--timeout", "1"});
        const launchOutcome outcome = sync(options);
        const bool levelOne = level[0] == '1';
        const std::string entry =
            expected(std::string("[ @R/files ]\nfiles/\n  ") + (levelOne ? "0002 " : "") + "none \t" + r.afterProgram) +
            (levelOne ? "\n -------------------------------------------------------------------\n" : "");
        const std::string log = entry + "\n" + summary(1, r.succeeded ? 0 : 1);
        EXPECT_EQ(outcome.out, log);
        EXPECT_EQ(report(), withCrLf(log));
        EXPECT_EQ(outcome.exitStatus, r.succeeded ? 0 : 1);
        EXPECT_EQ(outcome.err, r.pastTheWait ? "quorba: waiting for 1 command past its time-out (Ctrl+C ends them)\n" : "");
    }
};

} // namespace quorba::testing
