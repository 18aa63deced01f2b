/*
 * Starts a real helper program through realSystem() and checks what reached it, how it ended and
 * what became of the processes it started. For a simple run, startChild opens a fresh output file
 * and hands its descriptor to the child, then runChild waits, closes the descriptor and reads the
 * file back into a childRun. Cases that need a live process, such as a time-out or ending a tree,
 * keep the started process themselves.
 */
#include "platform/system.h"
#include "platform/win32Text.h"
#include "tests/support/tempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <windows.h>

namespace quorba::platform {
namespace {

using namespace std::chrono_literals;
using words = std::vector<std::string>;

std::string childProgram() { return realSystem().executableFolder() + "\\quorba_win32_child.exe"; }

/// Runs the child with its output into a file of its own; gives what it wrote.
struct childRun {
    waitOutcome outcome = waitOutcome::failed;
    int status = -1;
    std::string output;
    std::string startError;
};

/// Starts program with its output and errors into a new file at outputPath, whose descriptor fd gets.
startResult startChild(const words& arguments, std::string program, const std::string& outputPath, int& fd) {
    // On failure fd is -1 and the test is marked failed, yet the start is still tried; the caller
    // owns fd either way and must close it.
    fd = realSystem().createFresh(outputPath).valueOr(-1);
    EXPECT_GE(fd, 0);
    processRequest request;
    request.words.push_back(std::move(program));
    request.words.insert(request.words.end(), arguments.begin(), arguments.end());
    request.output = streamTarget::to(fd);
    request.error = streamTarget::to(fd);
    return realSystem().start(request);
}

childRun runChild(const words& arguments, std::string program = childProgram()) {
    testing::tempFolder temp;
    system& sys = realSystem();
    const std::string outputPath = temp / "out.txt";
    int fd = -1;
    startResult started = startChild(arguments, std::move(program), outputPath, fd);
    childRun run;
    run.startError = started.reason();
    if (started) {
        run.outcome = (*started)->wait(10s);
        run.status = (*started)->exitStatus();
    }
    sys.closeDescriptor(fd);
    // "?" tells an unreadable file from a child that wrote nothing.
    run.output = sys.readWholeFile(outputPath).valueOr("?");
    return run;
}

// Each word ends with a NUL instead of being parted by one, so empty words survive: "a\0\0" gives
// "a" and "". Bytes after the last NUL are dropped.
words printedWords(const std::string& output) {
    words result;
    std::size_t from = 0;
    for (std::size_t end; (end = output.find('\0', from)) != std::string::npos; from = end + 1) {
        result.push_back(output.substr(from, end - from));
    }
    return result;
}

TEST(win32Process, EveryWordReachesTheProgramAsOneArgument) {
    const std::vector<words> tables = {
        {"plain", "two words", "", "tab\there"},
        {R"(say "hi")", R"(")", R"(""")", R"(a"b"c)"},
        {R"(back\slash)", R"(before\"quote)", R"(\\"\\)", R"(C:\dir\sub\file.c)"},
        {R"(trailing\)", R"(C:\dir with blank\)", R"(two\\)", R"(\)"},
        {"\xC3\xA4rger.txt", "\xE6\x97\xA5\xE6\x9C\xAC \xE8\xAA\x9E.c", "\xF0\x9F\x98\x80", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"-dash", "$@", "a|b>c", "*.c;", "%PATH%", "^&"},
    };
    for (const words& table : tables) {
        words arguments{"args"};
        arguments.insert(arguments.end(), table.begin(), table.end());
        const childRun run = runChild(arguments);
        ASSERT_EQ(run.startError, "");
        EXPECT_EQ(run.outcome, waitOutcome::ended);
        EXPECT_EQ(printedWords(run.output), table);
    }
}

TEST(win32Process, AProgramWhosePathHoldsBlanksAndLettersBeyondAscii) {
    testing::tempFolder temp;
    temp.makeFolder("dir with blank");
    const std::string copy = temp / "dir with blank\\\xC3\xA4 child.exe";
    ASSERT_TRUE(::CopyFileW(win32::wide(childProgram()).c_str(), win32::wide(copy).c_str(), FALSE));
    const childRun run = runChild({"args", "x y"}, copy);
    ASSERT_EQ(run.startError, "");
    EXPECT_EQ(printedWords(run.output), words{"x y"});
}

TEST(win32Process, ExitStatusWaitsAndTimeOuts) {
    EXPECT_EQ(runChild({"exit", "3"}).status, 3);
    EXPECT_EQ(runChild({"exit", "0"}).status, 0);

    processRequest request;
    request.words = {childProgram(), "sleep", "1500"};
    startResult started = realSystem().start(request);
    ASSERT_TRUE(started.ok());
    EXPECT_EQ((*started)->wait(50ms), waitOutcome::timedOut);
    // -1 stands until a wait has seen the end; a timed-out wait leaves it.
    EXPECT_EQ((*started)->exitStatus(), -1);
    EXPECT_EQ((*started)->wait(10s), waitOutcome::ended);
    EXPECT_EQ((*started)->exitStatus(), 0);
    // Answered from the outcome the earlier wait kept, without asking the system again.
    EXPECT_EQ((*started)->wait(0ms), waitOutcome::ended);
}

// An exception's code, as GetExitCodeProcess gives it, reads in hexadecimal
// with the system's name, not as a negative number.
TEST(win32Process, AnExceptionsExitStatusReadsInHexadecimalWithItsName) {
    const childRun run = runChild({"crash"});
    // As an int the code is negative, -1073741819, so it is cast back before comparing.
    EXPECT_EQ(static_cast<DWORD>(run.status), 0xC0000005u);
    EXPECT_EQ(exitStatusText(run.status), "exit status 0xC0000005 (STATUS_ACCESS_VIOLATION)");
    struct row {
        DWORD code;
        const char* text;
    };
    // 0x80000003 lies below 0xC0000000 and so reads in decimal; 0xE06D7363 lies above it but has
    // no entry in the name table, so the hexadecimal stands alone.
    for (const row& r : {row{1, "exit status 1"}, row{0x80000003, "exit status 2147483651"},
                         row{0xC00000FD, "exit status 0xC00000FD (STATUS_STACK_OVERFLOW)"},
                         row{0xC0000409, "exit status 0xC0000409 (STATUS_STACK_BUFFER_OVERRUN)"},
                         row{0xE06D7363, "exit status 0xE06D7363"}}) {
        EXPECT_EQ(exitStatusText(static_cast<int>(r.code)), r.text);
    }
}

TEST(win32Process, StandardInputIsTheNullDeviceAndErrorHasItsTarget) {
    EXPECT_EQ(runChild({"stdin"}).output, "0");
    const childRun failed = runChild({"err", "went wrong\r\n", "2"});
    EXPECT_EQ(failed.output, "went wrong\r\n");
    EXPECT_EQ(failed.status, 2);
}

TEST(win32Process, AProgramThatCannotStartSaysWhy) {
    const childRun missing = runChild({}, "quorba-no-such-program");
    EXPECT_TRUE(missing.startError.starts_with("cannot start quorba-no-such-program: ")) << missing.startError;
    EXPECT_GT(missing.startError.size(), std::string("cannot start quorba-no-such-program: ").size());

    processRequest request;
    // The length keeps the NUL; from the bare literal the string would stop at "a".
    request.words = {childProgram(), std::string("a\0b", 3)};
    EXPECT_EQ(realSystem().start(request).reason(),
              "cannot start " + childProgram() + ": a word of the command line holds a NUL character");
    request.words = {"to\"ol"};
    EXPECT_EQ(realSystem().start(request).reason(), "cannot start to\"ol: a program name cannot hold a quote");
}

// What a command started goes with it: a time-out or a second Ctrl+C ends
// the whole tree, not the first process alone.
TEST(win32Process, EndingAProcessEndsWhatItStarted) {
    testing::tempFolder temp;
    system& sys = realSystem();
    const std::string outputPath = temp / "out.txt";
    int fd = -1;
    startResult started = startChild({"tree", "60000"}, childProgram(), outputPath, fd);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(started.ok()) << started.reason();
    std::string pid;
    // Waits for the newline, so a half-written pid is not parsed; gives up after 1000 rounds of 10
    // ms, about ten seconds.
    for (int i = 0; i < 1000 && pid.find('\n') == std::string::npos; ++i) {
        ::Sleep(10); // until the child tells its own child's pid
        pid = sys.readWholeFile(outputPath).valueOr("");
    }
    sys.closeDescriptor(fd);
    ASSERT_NE(pid.find('\n'), std::string::npos) << pid;
    // Opened before the tree is ended: the handle keeps the process object, so the wait below
    // cannot hit another process that got the same pid.
    HANDLE grandchild = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(pid)));
    ASSERT_NE(grandchild, nullptr);
    (*started)->endGroup(100ms);
    EXPECT_EQ((*started)->wait(0ms), waitOutcome::ended);
    // endGroup waits for the first process only, so the grandchild gets time of its own to end.
    EXPECT_EQ(::WaitForSingleObject(grandchild, 10000), WAIT_OBJECT_0);
    ::CloseHandle(grandchild);
}

TEST(win32Process, ALeftProcessRunsOnAndEnds) {
    testing::tempFolder temp;
    processRequest request;
    request.words = {childProgram(), "copy", childProgram(), temp / "copied.exe"};
    {
        startResult started = realSystem().start(request);
        ASSERT_TRUE(started.ok());
    } // handle closed while the copy may still run
    // No handle is left to wait on, so the copied file is the sign that the child kept running;
    // the limit is 200 rounds of 20 ms, about four seconds.
    for (int i = 0; i < 200 && !temp.exists("copied.exe"); ++i) {
        ::Sleep(20);
    }
    EXPECT_TRUE(temp.exists("copied.exe"));
}

} // namespace
} // namespace quorba::platform
