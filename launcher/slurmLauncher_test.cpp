/*
 * Feeds fixed exit statuses and captured text to one shared launcher and compares what it makes of
 * them, so no process is started. The first test walks a table through endOf and checks kind,
 * signal and reason for each row. The second checks where a time limit lands among the command
 * words and how it is rounded and written.
 */
#include "launcher/slurmLauncher.h"

#include <gtest/gtest.h>

#include <array>

namespace quorba::launcher {
namespace {

using kind = run::launchedEnd::kind;

const slurmLauncher srun({"srun", "--quiet", "--"}, false);

// srun's lines as srun 22.05 writes them, taken from runs on a real cluster.
TEST(SlurmLauncher, TellsTheCommandsEndingFromSrunsLines) {
    struct row {
        const char* name;
        int status;
        const char* captured;
        kind how;
        int signal;
        const char* reason;
    };
    // The status alone does not settle the kind: 143 is signal 15 (143 - 128) when the task line
    // says "Terminated", but an ordinary exit when it says "Exited with exit code 143". Likewise
    // 251 counts as srun's own failure only when no task line is there.
    const std::array rows{
        row{"an exit status of the command", 7, "oops\nsrun: error: localhost: task 0: Exited with exit code 7\n",
            kind::asExited, 0, ""},
        row{"the command exits with the reserved status itself", 251,
            "srun: error: localhost: task 0: Exited with exit code 251\n", kind::asExited, 0, ""},
        row{"a signal, told in words", 143, "srun: error: localhost: task 0: Terminated\n", kind::bySignal, 15, ""},
        row{"an exit of 128 + N is no signal", 143, "srun: error: node7: task 0: Exited with exit code 143\n",
            kind::asExited, 0, ""},
        row{"a program that cannot be started", 2,
            "srun: error: localhost: task 0: Exited with exit code 2\r\n"
            "slurmstepd-localhost: error: execve(): no-such: No such file or directory\r\n",
            kind::notStarted, 0, "cannot start no-such: No such file or directory"},
        row{"the controller unreachable", 251,
            "srun: error: Unable to allocate resources: Unable to contact slurm controller (connect failure)\n",
            kind::launcherFailed, 0, "srun could not run the command (exit status 251)"},
        row{"srun's error without the reserved status", 1, "srun: error: Unable to create step for job 12: Bad\n",
            kind::launcherFailed, 0, "srun could not run the command (exit status 1)"},
        row{"the reserved status without a line", 251, "", kind::launcherFailed, 0,
            "srun could not run the command (exit status 251)"},
        row{"the command's own text naming srun", 1,
            "see srun: error: below\nsrun: error: localhost: task 0: Exited with exit code 1\n", kind::asExited, 0,
            ""},
    };
    for (const row& r : rows) {
        // Names the row in a failure message; EXPECT lets the remaining rows run.
        SCOPED_TRACE(r.name);
        const run::launchedEnd told = srun.endOf(r.status, r.captured);
        EXPECT_EQ(told.how, r.how);
        EXPECT_EQ(told.signal, r.signal);
        EXPECT_EQ(told.reason, r.reason);
    }
}

TEST(SlurmLauncher, PassesATimeLimitOnAsTimeRightAfterSrun) {
    EXPECT_EQ(srun.wordsFor({"sh", "-c", "x"}, std::nullopt),
              (std::vector<std::string>{"srun", "--quiet", "--", "sh", "-c", "x"}));
    // 90500 ms rounds up to 91 s, hence 1:31. The option must stand before "--", which ends srun's
    // own options.
    EXPECT_EQ(srun.wordsFor({"true"}, std::chrono::milliseconds(90500)),
              (std::vector<std::string>{"srun", "--time=1:31", "--quiet", "--", "true"}));
    EXPECT_EQ(slurmLauncher::timeLimitText(std::chrono::milliseconds(1)), "0:01");
    // Minutes are not carried into hours: 7200 s / 60 gives 120.
    EXPECT_EQ(slurmLauncher::timeLimitText(std::chrono::hours(2)), "120:00");
}

} // namespace
} // namespace quorba::launcher
