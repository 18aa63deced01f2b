/*
 * Checks the text helpers directly, then runs real shell commands through a driver whose
 * application folder is temporary, and last provokes output file faults on a fake system. The real
 * commands go through the fixture's run, which returns the log text for that one command. The
 * driver lives for one test, so a changed commandWait and the success count carry over between the
 * runs in it. The fault test drives a whole run through cmdSync_Click and checks the message
 * shown.
 */
#include "run/commandExecution.h"

#include "run/runDriver.h"
#include "settings/applicationFolder.h"
#include "tests/support/fakeSystem.h"
#include "tests/support/recordingFrontEnd.h"
#include "tests/support/runLog.h"
#include "tests/support/tempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace quorba::run {
namespace {

using namespace std::chrono_literals;
using testing::expectCommandOutcomes;
using testing::fakeSystem;
using testing::logSeparator;
using testing::recordingFrontEnd;
using testing::tempFolder;

TEST(commandExecutionTest, FormatCapturedText) {
    struct formatRow {
        const char* name;
        std::string captured;
        std::string expected;
    };
    // The last row gives its length, 5, because a string built from the literal alone would stop
    // at the NUL byte. In "a  \t  " the trim stops at the tab, so the blanks before it stay.
    const std::array<formatRow, 10> rows{{
        {"empty", "", ""},
        {"one line without break", "oops", "oops"},
        {"two lines, each ended", "error one\r\nerror two\r\n", "error one\r\n      error two\r\n"},
        {"one leading line break is dropped", "\r\nfirst\r\n", "first\r\n"},
        {"only one leading line break is dropped", "\r\n\r\nx", "\r\n      x"},
        {"trailing blanks go, tabs stay", "a  \t  ", "a  \t"},
        {"a lone LF is no line break", "a\nb\n", "a\nb\n"},
        {"a lone CR is no line break", "a\rb", "a\rb"},
        {"only blanks", "   ", ""},
        {"bytes pass unchanged", std::string("\xe6\x97\xa5\0x", 5), std::string("\xe6\x97\xa5\0x", 5)},
    }};
    for (const formatRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(formatCapturedText(row.captured), row.expected);
    }
}

TEST(commandExecutionTest, FailureMessageFields) {
    folderHandles handles;
    handles.hProcess = 4242;
    handles.lnghFile = 7;
    handles.fileName = "main.c";
    EXPECT_EQ(failureMessage("cannot read /app/quorba.log", "/app", handles),
              "cannot read /app/quorba.log\r\n APP_PATH:/app\r\n hProcess:4242\r\n lnghFile:7\r\n strnameFile:main.c");
    // Default handles still print each label, with 0 or nothing after it.
    EXPECT_EQ(failureMessage("x", "", folderHandles{}),
              "x\r\n APP_PATH:\r\n hProcess:0\r\n lnghFile:0\r\n strnameFile:");
}

// runFileCommand against real processes, with the application folder in a temp folder.
struct realCommand : ::testing::Test {
    // The order of these members matters: folder is built from app's path, and driver from folder
    // and face. They are destroyed in reverse, so the driver goes first.
    tempFolder app;
    settings::applicationFolder folder{platform::realSystem(), app.path()};
    recordingFrontEnd face;
    runDriver driver{folder, face, model::PathStyle::posix()};

    // At level 0 a command's standard output goes to the console target; the null target keeps it
    // out of the test's own output.
    realCommand() { face.consoleTarget = platform::streamTarget::null(); }

    std::string run(int level, const std::string& commandLine) {
        return testing::runOneCommand(driver, level, commandLine);
    }
};

TEST_F(realCommand, CapturedOutputPerLevel) {
    // Each row holds a name, the debug level, the command, the expected log text and whether it
    // counts as a success. Captured output makes a failure even when the exit status is 0, as with
    // "oops". The command false writes nothing, so its text is the reason line "exit status 1".
    expectCommandOutcomes(
        driver,
        {
            {"silent command", 0, "true", "\r\n", true},
            {"silent command at level 1 closes with the separator", 1, "true", "\r\n" + logSeparator, true},
            {"two error lines", 0, R"(sh -c "printf 'error one\r\nerror two\r\n' >&2")",
             " - failure\r\n   - error one\r\n      error two\r\n", false},
            {"leading line break dropped", 0, R"(sh -c "printf '\r\nfirst\r\n' >&2")", " - failure\r\n   - first\r\n",
             false},
            {"no final line break: the log goes on on that line", 0, R"(sh -c "printf oops >&2")",
             " - failure\r\n   - oops", false},
            {"standard output at level 0 is not captured", 0, "sh -c 'echo banner'", "\r\n", true},
            {"standard output at level 1 is captured, in order with errors", 1, R"(sh -c "printf out; printf err >&2")",
             " - failure\r\n   - outerr" + logSeparator, false},
            {"UTF-8 text passes unchanged", 0, "sh -c 'printf \"\xe6\x97\xa5\xe6\x9c\xac \xc3\xa9\" >&2'",
             " - failure\r\n   - \xe6\x97\xa5\xe6\x9c\xac \xc3\xa9", false},
            {"a failing exit status alone is a failure", 0, "false", " - failure\r\n   - exit status 1\r\n", false},
            {"arguments reach the program without a shell", 0, "sh -c 'printf \"%s|\" \"$@\" >&2' x a;b $HOME '>' *",
             " - failure\r\n   - a;b|$HOME|>|*|", false},
        });
    // The output file keeps the last command's output.
    EXPECT_EQ(app.readFile("quorba.log"), "a;b|$HOME|>|*|");
}

TEST_F(realCommand, StandardOutputGoesToTheConsoleAtLevel0) {
    face.consoleTarget = platform::streamTarget::null();
    // O_CLOEXEC keeps this descriptor itself from passing to the child, which should reach the
    // file only as its standard output.
    int console = ::open((app / "console.txt").c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(console, 0);
    face.consoleTarget = platform::streamTarget::to(console);
    // The echo ends its line with a lone LF; the log shows CR LF because the pool converts line
    // breaks before it formats the capture.
    EXPECT_EQ(run(0, "sh -c 'echo banner; echo problem >&2'"), " - failure\r\n   - problem\r\n");
    ::close(console);
    // This text bypasses the capture, so its LF stays as written.
    EXPECT_EQ(app.readFile("console.txt"), "banner\n");
}

TEST_F(realCommand, StartFailureIsNoSuccess) {
    std::string log = run(0, "quorba-no-such-program --flag");
    // Only the start is compared, as the rest of the reason is not fixed here; rfind with position
    // 0 matches at the front or not at all.
    EXPECT_EQ(log.rfind(" - failure\r\n   - cannot start quorba-no-such-program: ", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    EXPECT_EQ(driver.counts.succeededCount(), 0u);
    // The pool's finish yields three times, for a command that never started as well: twice around
    // letting go of the process and once after writing the entry.
    EXPECT_EQ(face.yields, 3u);
}

TEST_F(realCommand, TimeOutLeavesTheCommandRunningInItsOwnFile) {
    // The command cannot end before the file "go" exists, so this wait is sure to run out, however
    // fast the machine is.
    driver.commandWait = 100ms;
    // The command writes only once the test lets it, so the run cannot have waited for its end.
    const std::string late = "sh -c 'until [ -e " + app / "go" + " ]; do sleep 0.05; done; echo late >&2; touch " +
                             app / "wrote" + "'";
    // Nothing has been written by then, so the capture is empty and the entry ends with the mark
    // and a line break, without " - failure".
    EXPECT_EQ(run(0, late), " - time out\r\n");
    EXPECT_EQ(driver.counts.succeededCount(), 0u);

    // The next command gets a new output file; the late writer never reaches it.
    driver.commandWait = 10s;
    // This start creates quorba.log afresh while the first command still holds the descriptor of
    // its own file.
    EXPECT_EQ(run(0, "true"), "\r\n");
    app.writeFile("go", "");
    // Polls for up to about 10 seconds (400 times 25 ms). The command touches "wrote" after its
    // echo, so once that file exists the late text has been written.
    for (int i = 0; i < 400 && !app.exists("wrote"); ++i) {
        std::this_thread::sleep_for(25ms);
    }
    ASSERT_TRUE(app.exists("wrote")) << "the late command never wrote";
    // Empty because true wrote nothing; "late" here would mean that the two commands shared a
    // file.
    EXPECT_EQ(app.readFile("quorba.log"), "");
}

TEST_F(realCommand, NoLimitWaitsForTheCommandToEnd) {
    // Zero means no limit: the pool sets a deadline that never comes, so a command of more than a
    // second is waited for and its output is captured.
    driver.commandWait = 0ms;
    EXPECT_EQ(run(0, "sh -c 'sleep 1.2; echo ended >&2'"), " - failure\r\n   - ended\r\n");
}

TEST_F(realCommand, NoExecuteLevelsRunNothing) {
    EXPECT_EQ(run(2, "sh -c 'echo ran > ran.txt'"), "\r\n");
    EXPECT_EQ(run(3, "sh -c 'echo ran > ran.txt'"), logSeparator);
    // The pool creates the output file before it starts a command, so its absence shows that the
    // pool was never reached. The zero yields below show the same.
    EXPECT_FALSE(app.exists("quorba.log"));
    EXPECT_TRUE(face.failures.empty());
    EXPECT_EQ(face.yields, 0u);
}

// Output files that cannot be created or read back stop the run through the
// failure handler, with the handles of the moment in the message.
TEST(commandExecutionFaults, OutputFileFailuresReachTheFailureHandler) {
    struct faultRow {
        const char* name;
        bool failCreate;
        std::string expectedMessage;
        std::size_t expectedStarts;
    };
    // In the first row creation fails before a process is tried, so hProcess keeps its 0 and
    // lnghFile becomes -1. In the second the command has started, so the message carries the
    // process id 100 and descriptor 3 that were noted at the start.
    const std::array<faultRow, 2> rows{{
        {"the output file cannot be created: the command does not run", true,
         "cannot create /app/quorba.log: Read-only file system\r\n APP_PATH:/app\r\n hProcess:0\r\n lnghFile:-1\r\n "
         "strnameFile:a.c",
         0},
        {"the output file cannot be read back", false,
         "cannot read /app/quorba.log\r\n APP_PATH:/app\r\n hProcess:100\r\n lnghFile:3\r\n strnameFile:a.c", 1},
    }};
    for (const faultRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new system for each row keeps the faults apart and lets the expected descriptor and
        // process id not depend on the row before.
        fakeSystem system;
        system.addFolder("/app");
        system.addFile("/w/a.c", "x", 1);
        // The second matching file is there to show that the run stops after the first.
        system.addFile("/w/b.c", "x", 1);
        if (row.failCreate) {
            system.failCreating("/app/quorba.log", "cannot create /app/quorba.log: Read-only file system");
        } else {
            system.failReading("/app/quorba.log");
        }
        settings::applicationFolder folder(system, "/app");
        recordingFrontEnd face;
        runDriver driver(folder, face, model::PathStyle::posix());
        system.addFile("/app/t.quorba.ini", "[instructions]\n/w//*{ *.c : none ( /w/$@.o : /w/$@ ) cc $@ ; }\n");
        runRequest request;
        request.definition = {0, "t.quorba.ini"};
        const runOutcome outcome = driver.cmdSync_Click(request);
        ASSERT_EQ(face.failures.size(), 1u);
        EXPECT_EQ(face.failures[0], row.expectedMessage);
        EXPECT_EQ(system.started.size(), row.expectedStarts);
        // The descriptor must be given back on the failing path too; in the second row the pool
        // closes it before reporting the failed read.
        EXPECT_EQ(system.openDescriptors(), 0);
        EXPECT_TRUE(outcome.failureShown);
        // b.c is never looked at.
        EXPECT_EQ(driver.log().find("b.c"), std::string::npos) << driver.log();
    }
}

} // namespace
} // namespace quorba::run
