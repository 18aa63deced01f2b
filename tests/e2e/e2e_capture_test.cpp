/*
 * Runs the built quorba on commands that write text, fail or cannot start, and compares console,
 * report and exit status with the expected log. The table test rewrites one script for each row
 * and runs the same definition again, so a row differs from the next in script and level alone.
 * The later tests cover what is not captured at level 0, commands that never start, and the shared
 * outcome rows. Text written with LF on the console is expected with CR LF in the report.
 */
#include "tests/e2e/e2eFixture.h"
#include "tests/e2e/outcomeTable.h"

#include <array>
#include <filesystem>

namespace quorba::testing {
namespace {

// Each row is one file whose command writes something; the file's line and
// what follows it in the log are the row's expectation.
struct captureRow {
    const char* name;
    // Doubled backslashes in the rows leave \r and \n for the shell's printf to turn into bytes.
    const char* script; // the body of bin/run.sh
    const char* level;
    // Starts directly behind "a.txt", so it brings its own line break where one is expected.
    const char* afterFileLine;
    bool succeeded;
    const char* afterFileLineInReport = nullptr; // when not afterFileLine with CR LF
};

using OutputCapture = quorbaE2E;

TEST_F(OutputCapture, CapturedTextIsFormattedIntoTheLog) {
    // printf ends with status 0, so in the rows that write text the captured text alone makes the
    // failure. The first line follows "   - " and later ones are indented by six blanks. With two
    // leading breaks one is dropped and the other leaves the first line empty.
    const std::array rows{
        captureRow{"nothing written: success", "exit 0", "0", "\n", true},
        captureRow{"a failing status alone is a failure", "exit 3", "0", " - failure\n   - exit status 3\n", false},
        captureRow{"two lines on standard error", "printf 'error one\\r\\nerror two\\r\\n' >&2", "0",
                   " - failure\n   - error one\n      error two\n", false},
        captureRow{"no final line break: the log goes on on that line", "printf 'no break' >&2", "0",
                   " - failure\n   - no break", false},
        captureRow{"a leading line break is dropped once", "printf '\\r\\n\\r\\nafter two breaks\\r\\n' >&2", "0",
                   " - failure\n   - \n      after two breaks\n", false},
        captureRow{"LF line breaks read as CR LF; trailing blanks go", "printf 'error one\\nerror two   ' >&2", "0",
                   " - failure\n   - error one\n      error two", false},
        captureRow{"UTF-8 multibyte text", "printf 'Gr\\303\\266\\303\\237e \\346\\227\\245\\346\\234\\254\\r\\n' >&2",
                   "0",
                   " - failure\n   - Gr\xc3\xb6\xc3\x9f"
                   "e \xe6\x97\xa5\xe6\x9c\xac\n",
                   false},
        captureRow{"standard output is captured at level 1", "printf 'banner\\r\\n'", "1",
                   " - failure\n   - banner\n\n -------------------------------------------------------------------\n",
                   false},
        captureRow{"both streams in the order written at level 1",
                   "printf 'out\\r\\n'; printf 'err\\r\\n' >&2; printf 'out2\\r\\n'", "1",
                   " - failure\n   - out\n      err\n      out2\n\n "
                   "-------------------------------------------------------------------\n",
                   false},
    };
    // The instruction names no target, so a.txt is selected again in every row.
    writeDefinition("capture.quorba.ini", "[instructions]\n@R/files { * : none ( : ) sh @R/bin/run.sh ; }\n");
    writeFile("files/a.txt");
    for (const captureRow& r : rows) {
        SCOPED_TRACE(r.name);
        writeScript("run.sh", r.script);
        const launchOutcome outcome = sync({"--level", r.level});
        // Level 1 puts a number before the word none; level 0 leaves it out.
        const std::string status = r.level[0] == '1' ? "0002 " : "";
        // The "\n" before the summary closes the instruction. After "no break" it merely ends that
        // line, while after a text ending in "\n" it gives an empty line.
        const std::string log = expected("[ @R/files ]\nfiles/\n  " + status + "none \tsh\t\ta.txt") + r.afterFileLine +
                                "\n" + summary(1, r.succeeded ? 0 : 1);
        EXPECT_EQ(outcome.out, log);
        const std::string inReport = r.afterFileLineInReport ? r.afterFileLineInReport : withCrLf(r.afterFileLine);
        EXPECT_EQ(report(), withCrLf(expected("[ @R/files ]\nfiles/\n  " + status + "none \tsh\t\ta.txt")) + inReport +
                                withCrLf("\n" + summary(1, r.succeeded ? 0 : 1)));
        EXPECT_EQ(outcome.exitStatus, r.succeeded ? 0 : 1);
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_F(OutputCapture, StandardOutputGoesToTheConsoleAtLevelZero) {
    writeDefinition("capture.quorba.ini", "[instructions]\n@R/files { * : none ( : ) sh @R/bin/run.sh ; }\n");
    writeFile("files/a.txt");
    writeScript("run.sh", "echo banner");
    const launchOutcome outcome = sync();
    // The file line is out before the command starts; its own output follows it.
    EXPECT_EQ(outcome.out, expected("[ @R/files ]\nfiles/\n  none \tsh\t\ta.txtbanner\n\n\n") + summary(1));
    // The report is the console text without "banner\n", as output that is not captured never
    // reaches it.
    EXPECT_EQ(report(), withCrLf(expected("[ @R/files ]\nfiles/\n  none \tsh\t\ta.txt\n\n") + summary(1)));
    EXPECT_EQ(outcome.exitStatus, 0);
}

TEST_F(OutputCapture, ACommandThatCannotStartFailsWithItsReason) {
    // Three files give three outcomes in one run: a program that is not found, a file that may not
    // be executed, and a command that works. The last shows that a failed start does not stop the
    // run.
    writeDefinition("capture.quorba.ini", "[instructions]\n@R/files {\n"
                                          "  a.txt : none ( : ) quorba-no-such-program $@ ;\n"
                                          "  b.txt : none ( : ) @R/bin/not-executable ;\n"
                                          "  c.txt : none ( : ) sh @R/bin/run.sh ;\n}\n");
    writeFile("files/a.txt");
    writeFile("files/b.txt");
    writeFile("files/c.txt");
    // Must stay without execute permission for the expected error. run.sh needs none, because sh
    // just reads it.
    writeScript("not-executable", "exit 0");
    writeScript("run.sh", "exit 0");
    const launchOutcome outcome = sync();
    const std::string log = expected("[ @R/files ]\nfiles/\n"
                                     "  none \tquorba-no-such-program\ta.txt - failure\n"
                                     "   - cannot start quorba-no-such-program: No such file or directory\n"
                                     "  none \tnot-executable\tb.txt - failure\n"
                                     "   - cannot start @R/bin/not-executable: Permission denied\n"
                                     "  none \tsh\t\tc.txt\n\n") +
                            summary(3, 2);
    EXPECT_EQ(outcome.out, log);
    EXPECT_EQ(outcome.exitStatus, 1);
}

// Runs the rows not marked pastTheWait at both levels, since capturing standard output must not
// change how a status or signal counts.
TEST_F(CommandOutcome, ExitStatusAndSignalsCountAtLevelsZeroAndOne) {
    for (const char* level : {"0", "1"}) {
        for (const outcomeRow& r : outcomeRows()) {
            if (!r.pastTheWait) {
                expectRow(r, level);
            }
        }
    }
}

} // namespace
} // namespace quorba::testing
