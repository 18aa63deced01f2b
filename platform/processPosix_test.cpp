/*
 * Starts real commands through startPosixProcess and checks what they receive, where their streams
 * lead, how a failed start is worded, and how their end is awaited and reaped. The evidence is
 * what the child or the kernel leaves behind: files in a temporary folder, /proc entries and
 * descriptor counts. Tests of the processWait suite run once per exitWatch value, so both ways of
 * watching must behave alike. The zombie checks look at every child of the test process, so one
 * left unreaped by an earlier test can fail a later one.
 */
#include "platform/processPosix.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/tempFolder.h"

#include <gtest/gtest.h>

namespace quorba::platform {

// Names the way of watching in test output.
void PrintTo(exitWatch watch, std::ostream* out) { *out << (watch == exitWatch::pidfd ? "pidfd" : "thread"); }

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
namespace fs = std::filesystem;
using quorba::testing::tempFolder;

// Tests that run this program name a file in QUORBA_TEST_ARGV or QUORBA_TEST_FDS and expect its
// arguments or its open descriptors to be recorded there.
const std::string testChild = QUORBA_TEST_CHILD;

// Plain reads: a /proc entry may vanish mid-read, which a stream would throw for.
std::string readFile(const fs::path& path) {
    std::string content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A file that cannot be opened reads as empty, so a caller that polls for content need not
        // ask first whether the file exists.
        return content;
    }
    char buffer[4096];
    ssize_t got = 0;
    // Both the end of the file (0) and an error (-1) stop the loop, so a process that vanishes
    // mid-read gives what was read so far.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

// The temporary stream closes at the end of the statement, so the bytes are in place before the
// next step. Executing a file that is still open for writing can fail with ETXTBSY.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Pids of our children that have ended but were not reaped.
std::vector<int> zombieChildren() {
    std::vector<int> zombies;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // /proc also holds entries such as "self" and "meminfo"; a process has a name made of
        // digits alone.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = readFile(entry.path() / "stat");
        // "pid (comm) S ppid ...": comm may hold blanks and parentheses.
        const auto close = stat.rfind(')');
        // The process ended between the listing and the read, so there is no text to take apart.
        if (close == std::string::npos) {
            continue;
        }
        // The last parenthesis closes the name whatever the name holds: "42 (a) b) Z 7 ..." leaves
        // " Z 7 ...", which gives the state "Z" and the parent "7".
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        std::string parent;
        rest >> state >> parent;
        if (state == "Z" && parent == self) {
            zombies.push_back(std::stoi(name));
        }
    }
    return zombies;
}

std::string openDescriptorList() {
    std::string text;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        // The listing includes the descriptor of the iteration itself. A link that cannot be read
        // gives an empty target through the error code instead of an exception that would hide the
        // failure being reported.
        text += entry.path().filename().string() + " -> " + fs::read_symlink(entry.path(), ignored).string() + "\n";
    }
    return text;
}

std::size_t openDescriptorCount() {
    // The iterator's own descriptor is counted too. Each count holds that same extra one, so two
    // counts can still be compared.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Runs check until it holds or the time is up; true when it held.
template <typename condition>
bool settles(condition check, milliseconds limit = 10s) {
    const auto end = steady_clock::now() + limit;
    while (!check()) {
        // The clock is looked at only after a failed check, so check runs at least once even with
        // a limit of zero. The limit bounds a failing test; a passing one goes on within about 5
        // ms of the condition holding.
        if (steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

bool isRunningChild(int pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    // False for a vanished process and for a zombie, whose text after the name starts with " Z ",
    // as in "42 (sleep) Z 7". Any other state counts as running, and the parent is not looked at.
    return close != std::string::npos && stat.compare(close + 1, 3, " Z ") != 0;
}

// Standard input keeps the request's default, which the stream tests below show to be the null
// device.
processRequest quiet(std::vector<std::string> words) {
    processRequest request;
    request.words = std::move(words);
    request.output = streamTarget::null();
    request.error = streamTarget::null();
    return request;
}

/// A file created for a child's stream; closed with the object.
class streamFile {
public:
    // O_CLOEXEC keeps the original descriptor out of the child, which gets the file only through
    // streamTarget::to. Pass other flags to open an existing file, since the default ones empty
    // it.
    explicit streamFile(const fs::path& where, int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC)
        : path(where), fd(::open(where.c_str(), flags, 0644)) {}
    ~streamFile() { ::close(fd); }
    fs::path path;
    int fd;
};

std::unique_ptr<process> startOrFail(const processRequest& request, exitWatch watch = exitWatch::pidfd) {
    startResult result = startPosixProcess(request, watch);
    // ASSERT cannot be used in a function that returns a value, so a failed start is recorded here
    // and given back as nullptr. Asking for a pidfd is no guarantee of one: startPosixProcess
    // falls back to a thread when none can be opened.
    EXPECT_TRUE(result) << result.reason();
    return result ? std::move(*result) : nullptr;
}

// --- what reaches the program -------------------------------------------------

struct argumentsRow {
    const char* name;
    std::string commandLine;
    // The words after the program itself, which the test puts in front.
    std::vector<std::string> expected;
};

TEST(processStart, ArgumentsReachTheProgramLiterally) {
    tempFolder scratch;
    writeFile(scratch / "a.c", "");
    const fs::path record = scratch / "argv";
    ::setenv("QUORBA_TEST_ARGV", record.c_str(), 1);

    const std::vector<argumentsRow> rows = {
        {"command separators", "a;b ; c && d || e &", {"a;b", ";", "c", "&&", "d", "||", "e", "&"}},
        {"pipes and redirections", "| x > out < in 2>&1 >>log", {"|", "x", ">", "out", "<", "in", "2>&1", ">>log"}},
        {"substitutions", "$(id) `id` ${HOME} $HOME $$", {"$(id)", "`id`", "${HOME}", "$HOME", "$$"}},
        {"wildcards", "* *.c ? [a]", {"*", "*.c", "?", "[a]"}},
        {"parentheses", "( ) (x)", {"(", ")", "(x)"}},
        {"quoted newline", "'line one\nline two'", {"line one\nline two"}},
        {"quoted value with everything", "\"a;b|c>d $(e) `f` *\"", {"a;b|c>d $(e) `f` *"}},
        {"empty word", "'' x", {"", "x"}},
    };
    for (const argumentsRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, a child that recorded nothing could pass on the file left by the row
        // before.
        fs::remove(record);
        std::vector<std::string> words = splitCommandLine(row.commandLine);
        words.insert(words.begin(), testChild);
        processRequest request = quiet(words);
        const auto child = startOrFail(request);
        ASSERT_NE(child, nullptr);
        ASSERT_EQ(child->wait(10s), waitOutcome::ended);
        ASSERT_EQ(child->exitStatus(), 0);

        std::string expected;
        for (const std::string& word : row.expected) {
            // A NUL after each word keeps the borders visible: the row '' x expects "\0x\0", so a
            // lost empty word shows, and a newline inside a word is not taken for a border.
            expected += word + '\0';
        }
        EXPECT_EQ(readFile(record), expected);
    }
    ::unsetenv("QUORBA_TEST_ARGV");
    EXPECT_FALSE(fs::exists(scratch / "out")) << "a redirection took effect";
}

TEST(processStart, ChildSeesOnlyTheStandardDescriptors) {
    tempFolder scratch;
    const fs::path record = scratch / "fds";
    ::setenv("QUORBA_TEST_FDS", record.c_str(), 1);

    // Opened without O_CLOEXEC on purpose: even these must stay ours.
    const int inheritable = ::open("/dev/null", O_RDONLY);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // O_CLOEXEC is left out here too, so the stream's own target is inheritable: it must arrive as
    // descriptor 2 and not a second time under its old number.
    streamFile errors(scratch / "errors", O_WRONLY | O_CREAT | O_TRUNC);
    // Were the file itself opened as 0, 1 or 2, a leak of it would not show in the recorded list.
    ASSERT_GE(errors.fd, 3);

    processRequest request = quiet({testChild});
    request.error = streamTarget::to(errors.fd);
    const auto child = startOrFail(request);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->wait(10s), waitOutcome::ended);
    ::unsetenv("QUORBA_TEST_FDS");
    EXPECT_EQ(readFile(record), "0 1 2");

    ::close(inheritable);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST(processStart, StartReturnsAtOnceForALongCommand) {
    const auto before = steady_clock::now();
    const auto child = startOrFail(quiet({"sleep", "5"}));
    const auto took = steady_clock::now() - before;
    ASSERT_NE(child, nullptr);
    EXPECT_GT(child->id(), 0);
    // The limit lies well below the command's five seconds, so a start that waited for the end
    // would fail here.
    EXPECT_LT(took, 1s);
    // A zero timeout only asks. Until the end has been collected, the exit status stays at -1.
    EXPECT_EQ(child->wait(0ms), waitOutcome::timedOut);
    EXPECT_EQ(child->exitStatus(), -1);
    // Not left behind when this test ends.
    ::kill(child->id(), SIGKILL);
    EXPECT_EQ(child->wait(10s), waitOutcome::ended);
    // An end by signal reads as 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(child->exitStatus(), 128 + SIGKILL);
}

// --- start failures -----------------------------------------------------------

struct failureRow {
    const char* name;
    std::vector<std::string> words;
    // The whole reason text, compared word for word.
    std::string expected;
};

TEST(processStart, FailureGivesNoProcessAndTheReason) {
    tempFolder scratch;
    const std::string plain = scratch / "plain";
    writeFile(plain, "#!/bin/sh\nexit 0\n");
    ::chmod(plain.c_str(), 0644);
    // Executable, but neither a binary nor a script with "#!": no shell steps in.
    const std::string noFormat = scratch / "noFormat";
    // Only a shell could run this line, so the file "ran" would betray one stepping in after exec
    // refused the format.
    writeFile(noFormat, "echo started > " + scratch / "ran" + "\n");
    ::chmod(noFormat.c_str(), 0755);
    const std::string folder = scratch.path();

    // The empty line and the NUL are refused before anything is spawned; the other rows come back
    // as the error of a failed exec. The length 3 in the last row keeps the bytes from the NUL on,
    // which a plain literal would lose.
    const std::vector<failureRow> rows = {
        {"empty command line", {}, "cannot start: empty command line"},
        {"no such program on PATH",
         {"quorba-no-such-program", "x"},
         "cannot start quorba-no-such-program: No such file or directory"},
        {"no such path", {folder + "/missing"}, "cannot start " + folder + "/missing: No such file or directory"},
        // Root too is refused a file without any execute bit.
        {"no execute permission", {plain}, "cannot start " + plain + ": Permission denied"},
        {"a folder", {folder}, "cannot start " + folder + ": Permission denied"},
        {"not an executable format", {noFormat}, "cannot start " + noFormat + ": Exec format error"},
        {"NUL inside a word",
         {"printf", std::string("a\0b", 3)},
         "cannot start printf: a word of the command line holds a NUL character"},
    };
    for (const exitWatch watch : {exitWatch::pidfd, exitWatch::thread}) {
        for (const failureRow& row : rows) {
            SCOPED_TRACE(row.name);
            const startResult result = startPosixProcess(quiet(row.words), watch);
            EXPECT_FALSE(result);
            EXPECT_EQ(result.reason(), row.expected);
            // Shortage is kept for EAGAIN, EMFILE and ENFILE, and no row here ends in one of
            // these.
            EXPECT_FALSE(result.failedAs(model::failureKind::shortage));
        }
    }
    EXPECT_FALSE(fs::exists(scratch / "ran"));
    // A child whose exec failed must already be reaped when the start returns, as the caller gets
    // no process object to wait on.
    EXPECT_EQ(zombieChildren(), std::vector<int>{});
}

// A program found through PATH is remembered: what changes after that (the
// file gone, another PATH) gives what a fresh search gives.
TEST(processStart, ProgramsFoundThroughPathFollowChanges) {
    tempFolder scratch;
    const auto install = [&](const std::string& folder, const std::string& said) {
        fs::create_directories(scratch / folder);
        const std::string program = scratch / (folder + "/quorba-path-probe");
        // The script needs only /bin/sh and the shell's own echo, so it still runs when PATH holds
        // nothing but the probe's folder.
        writeFile(program, "#!/bin/sh\necho " + said + " > \"$1\"\n");
        ::chmod(program.c_str(), 0755);
        return program;
    };
    const std::string first = install("one", "one");
    install("two", "two");
    const char* saved = std::getenv("PATH");
    // Copied at once, because the setenv calls below may invalidate the pointer that getenv gave.
    const std::string kept = saved ? saved : "";
    const std::string said = scratch / "said";
    const auto runProbe = [&] {
        // Output of an earlier run must not pass for this one's.
        fs::remove(said);
        startResult result = startPosixProcess(quiet({"quorba-path-probe", said}));
        if (result) {
            EXPECT_EQ((*result)->wait(10s), waitOutcome::ended);
        }
        return result ? readFile(said) : result.reason();
    };

    ::setenv("PATH", (scratch / "one").c_str(), 1);
    EXPECT_EQ(runProbe(), "one\n");
    // The second run can use the remembered file, and must give the same result as the search did.
    EXPECT_EQ(runProbe(), "one\n");
    ::setenv("PATH", (scratch / "two" + ":" + scratch / "one").c_str(), 1);
    // A changed PATH empties what was remembered, so the copy in the folder now listed first wins
    // although "one" was just found.
    EXPECT_EQ(runProbe(), "two\n");
    ::setenv("PATH", (scratch / "one").c_str(), 1);
    EXPECT_EQ(runProbe(), "one\n");
    ::chmod(first.c_str(), 0644);
    // The remembered file now fails to start, is forgotten, and the standard search supplies the
    // reason.
    EXPECT_EQ(runProbe(), "cannot start quorba-path-probe: Permission denied");
    ::chmod(first.c_str(), 0755);
    // The failed entry must not stick: with the execute bit back, the same name starts again
    // without a change of PATH.
    EXPECT_EQ(runProbe(), "one\n");
    fs::remove(first);
    // Again the remembered file fails first, this time with the file gone, and the reason is that
    // of the standard search.
    EXPECT_EQ(runProbe(), "cannot start quorba-path-probe: No such file or directory");
    ::setenv("PATH", kept.c_str(), 1);
    EXPECT_EQ(zombieChildren(), std::vector<int>{});
}

TEST(processStart, BadDescriptorIsAStartFailure) {
    processRequest request = quiet({"true"});
    // A descriptor that cannot be used must fail the whole start, rather than let the command run
    // without its error stream.
    request.error = streamTarget::to(-1);
    const startResult result = startPosixProcess(request);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.reason(), "cannot start true: Bad file descriptor");
}

// --- streams ------------------------------------------------------------------

TEST(processStreams, EachStreamGoesWhereAsked) {
    tempFolder scratch;
    // The third echo shows order: a second write to standard output has to land after the error
    // line.
    const std::string script = "echo out; echo err >&2; echo out again";

    {
        SCOPED_TRACE("error to a file, output to the null device");
        streamFile errors(scratch / "errors");
        processRequest request = quiet({"sh", "-c", script});
        request.error = streamTarget::to(errors.fd);
        ASSERT_EQ(startOrFail(request)->wait(10s), waitOutcome::ended);
        EXPECT_EQ(readFile(errors.path), "err\n");
    }
    {
        SCOPED_TRACE("output and error into one file, in order");
        // One descriptor serves both streams, so they share one file offset and each write goes
        // behind the last. Two separate opens would each start at 0 and overwrite one another.
        streamFile both(scratch / "both");
        processRequest request = quiet({"sh", "-c", script});
        request.output = streamTarget::to(both.fd);
        request.error = streamTarget::to(both.fd);
        ASSERT_EQ(startOrFail(request)->wait(10s), waitOutcome::ended);
        EXPECT_EQ(readFile(both.path), "out\nerr\nout again\n");
    }
    {
        SCOPED_TRACE("standard input is the null device by default");
        streamFile output(scratch / "input");
        // /proc/self is the readlink process itself, so it prints where its own standard input
        // leads.
        processRequest request = quiet({"readlink", "/proc/self/fd/0"});
        request.output = streamTarget::to(output.fd);
        ASSERT_EQ(startOrFail(request)->wait(10s), waitOutcome::ended);
        EXPECT_EQ(readFile(output.path), "/dev/null\n");
    }
    {
        SCOPED_TRACE("reading standard input meets its end at once");
        streamFile output(scratch / "cat");
        // With an input that stays open and silent, cat would not end and the wait below would
        // time out.
        processRequest request = quiet({"cat"});
        request.output = streamTarget::to(output.fd);
        const auto child = startOrFail(request);
        ASSERT_EQ(child->wait(10s), waitOutcome::ended);
        EXPECT_EQ(child->exitStatus(), 0);
        EXPECT_EQ(readFile(output.path), "");
    }
    {
        SCOPED_TRACE("standard input from a descriptor");
        writeFile(scratch / "text", "hello\n");
        // The flags replace the default ones, which would truncate the text just written.
        streamFile input(scratch / "text", O_RDONLY | O_CLOEXEC);
        streamFile output(scratch / "copy");
        processRequest request = quiet({"cat"});
        request.input = streamTarget::to(input.fd);
        request.output = streamTarget::to(output.fd);
        ASSERT_EQ(startOrFail(request)->wait(10s), waitOutcome::ended);
        EXPECT_EQ(readFile(output.path), "hello\n");
    }
}

/// Puts files in place of our own standard output and error for a while.
class standardStreamsSwap {
public:
    standardStreamsSwap(int output, int error) {
        // Text still buffered belongs to the real streams; flushed after the swap, it would end up
        // in the test's files.
        std::fflush(stdout);
        std::fflush(stderr);
        // The copies are numbered from 3 up, clear of the standard descriptors, and close on exec
        // so that a started child does not hold our real streams.
        savedOutput = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
        savedError = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
        ::dup2(output, 1);
        ::dup2(error, 2);
    }
    ~standardStreamsSwap() {
        // Flushed before the real streams return, so that text printed during the swap stays in
        // the files.
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(savedOutput, 1);
        ::dup2(savedError, 2);
        ::close(savedOutput);
        ::close(savedError);
    }

private:
    int savedOutput;
    int savedError;
};

TEST(processStreams, StandardDescriptorsAsTargets) {
    tempFolder scratch;
    streamFile first(scratch / "first");
    streamFile second(scratch / "second");
    const std::vector<std::string> script = {"sh", "-c", "echo out; echo err >&2"};
    {
        SCOPED_TRACE("inherited streams are ours");
        processRequest request;
        request.words = script;
        std::unique_ptr<process> child;
        {
            // The swap needs to cover only the start, since the child has its own copies from then
            // on. The real streams are back before any check reports a failure.
            standardStreamsSwap swap(first.fd, second.fd);
            child = startOrFail(request);
        }
        ASSERT_EQ(child->wait(10s), waitOutcome::ended);
        EXPECT_EQ(readFile(first.path), "out\n");
        EXPECT_EQ(readFile(second.path), "err\n");
    }
    // Truncating does not move the offset, which the child's writes advanced through the shared
    // open file. Without the seek, the next "err\n" would land at byte 4, behind four NUL bytes.
    ASSERT_EQ(::ftruncate(first.fd, 0), 0);
    ASSERT_EQ(::ftruncate(second.fd, 0), 0);
    ::lseek(first.fd, 0, SEEK_SET);
    ::lseek(second.fd, 0, SEEK_SET);
    {
        SCOPED_TRACE("our output and error, crossed over");
        processRequest request;
        request.words = script;
        // Each target is a descriptor that the other stream replaces. Copying 2 onto 1 and then 1
        // onto 2 would send both streams to the second file; a correct start keeps both originals
        // until they are placed.
        request.output = streamTarget::to(2);
        request.error = streamTarget::to(1);
        std::unique_ptr<process> child;
        {
            standardStreamsSwap swap(first.fd, second.fd);
            child = startOrFail(request);
        }
        ASSERT_EQ(child->wait(10s), waitOutcome::ended);
        EXPECT_EQ(readFile(first.path), "err\n");
        EXPECT_EQ(readFile(second.path), "out\n");
    }
}

// --- waiting and reaping, for both ways of watching ----------------------------

class processWait : public ::testing::TestWithParam<exitWatch> {};

INSTANTIATE_TEST_SUITE_P(watches, processWait, ::testing::Values(exitWatch::pidfd, exitWatch::thread),
                         [](const ::testing::TestParamInfo<exitWatch>& row) {
                             // Gives the tests names ending in "pidfd" or "thread" instead of a
                             // bare index.
                             return row.param == exitWatch::pidfd ? std::string("pidfd") : std::string("thread");
                         });

struct statusRow {
    const char* name;
    std::vector<std::string> words;
    int expected;
    // 0 for a program that exited by itself. This is what tells "exit 139" from an end by signal
    // 11, as both give the status 128 + 11 = 139.
    int signal;
};

TEST_P(processWait, ExitStatus) {
    const std::vector<statusRow> rows = {
        {"success", {"true"}, 0, 0},
        {"exit code", {"sh", "-c", "exit 3"}, 3, 0},
        {"killed by a signal", {"sh", "-c", "kill -KILL $$"}, 128 + SIGKILL, SIGKILL},
        {"exit code that reads like a signal", {"sh", "-c", "exit 139"}, 139, 0},
    };
    for (const statusRow& row : rows) {
        SCOPED_TRACE(row.name);
        const auto child = startOrFail(quiet(row.words), GetParam());
        ASSERT_NE(child, nullptr);
        ASSERT_EQ(child->wait(10s), waitOutcome::ended);
        EXPECT_EQ(child->exitStatus(), row.expected);
        EXPECT_EQ(child->endSignal(), row.signal);
        // Asking again gives the same answer.
        EXPECT_EQ(child->wait(0ms), waitOutcome::ended);
        EXPECT_EQ(child->exitStatus(), row.expected);
    }
}

TEST_P(processWait, TimedOutWaitLeavesTheProcessRunning) {
    const auto child = startOrFail(quiet({"sleep", "2"}), GetParam());
    ASSERT_NE(child, nullptr);
    const auto before = steady_clock::now();
    EXPECT_EQ(child->wait(200ms), waitOutcome::timedOut);
    const auto waited = steady_clock::now() - before;
    EXPECT_GE(waited, 200ms);
    // Still short of the command's two seconds, so the wait ended by its timeout and not by the
    // end of the process.
    EXPECT_LT(waited, 1500ms);
    EXPECT_EQ(child->exitStatus(), -1);
    EXPECT_TRUE(isRunningChild(child->id()));

    EXPECT_EQ(child->wait(10s), waitOutcome::ended);
    EXPECT_EQ(child->exitStatus(), 0);
    // Less than the full two seconds, because the clock was read after the start, when the sleep
    // may already have begun.
    EXPECT_GE(steady_clock::now() - before, 1900ms);
    EXPECT_EQ(zombieChildren(), std::vector<int>{});
}

TEST_P(processWait, AbandonedProcessIsReapedWhenItEnds) {
    std::vector<int> pids;
    // One process is dropped after a wait that timed out, the other without any wait, as both have
    // to be handed over for reaping.
    for (const bool waitedOnce : {true, false}) {
        // Long enough that a destruction waiting for its end would show.
        auto child = startOrFail(quiet({"sleep", "30"}), GetParam());
        ASSERT_NE(child, nullptr);
        if (waitedOnce) {
            ASSERT_EQ(child->wait(20ms), waitOutcome::timedOut);
        }
        // Kept here because the object that knows the pid is about to go.
        pids.push_back(child->id());
        const auto before = steady_clock::now();
        child.reset();
        EXPECT_LT(steady_clock::now() - before, 10s) << "destruction blocked";
        EXPECT_TRUE(isRunningChild(pids.back())) << "destruction ended the process";
    }
    for (const int pid : pids) {
        ::kill(pid, SIGTERM); // ended from outside, as by the user
    }
    // A zombie keeps its /proc entry, so only a reaped process makes it disappear. Reaping happens
    // after the object is gone, hence the polling.
    EXPECT_TRUE(settles([&] {
        return !fs::exists("/proc/" + std::to_string(pids[0])) && !fs::exists("/proc/" + std::to_string(pids[1]));
    })) << "an abandoned process was not reaped";
}

TEST_P(processWait, WaitOutlastsASignal) {
    struct sigaction handler {};
    // The handler does nothing but must exist: the default action of SIGUSR1 would end the test
    // program, and an ignored signal would interrupt nothing.
    handler.sa_handler = [](int) {};
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = 0; // no SA_RESTART: the wait sees EINTR
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &handler, &previous), 0);

    const auto child = startOrFail(quiet({"sleep", "2"}), GetParam());
    ASSERT_NE(child, nullptr);
    // The signal is aimed at this thread, since one sent to the whole process could be delivered
    // to another and leave the wait undisturbed.
    const pthread_t waiter = ::pthread_self();
    std::thread interrupter([waiter] {
        std::this_thread::sleep_for(50ms);
        ::pthread_kill(waiter, SIGUSR1);
    });
    const auto before = steady_clock::now();
    // The signal comes about 50 ms in. The wait has to go on for the time left, about 250 ms, and
    // neither fail nor return early.
    EXPECT_EQ(child->wait(300ms), waitOutcome::timedOut);
    EXPECT_GE(steady_clock::now() - before, 300ms);
    interrupter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST_P(processWait, WaitDescriptorTurnsReadableAtTheEnd) {
    const auto child = startOrFail(quiet({"sleep", "0.2"}), GetParam());
    ASSERT_NE(child, nullptr);
    pollfd descriptor{child->waitDescriptor(), POLLIN, 0};
    ASSERT_GE(descriptor.fd, 0);
    EXPECT_EQ(::poll(&descriptor, 1, 0), 0);
    EXPECT_EQ(::poll(&descriptor, 1, 10000), 1);
    // Polling only notices the end; this wait collects it, and needs no time once the descriptor
    // is readable.
    EXPECT_EQ(child->wait(0ms), waitOutcome::ended);
    EXPECT_EQ(child->exitStatus(), 0);
}

TEST_P(processWait, ManyStartsLeaveNoZombieAndNoDescriptor) {
    // The first abandoned process brings up what reaps them; count after that.
    startOrFail(quiet({"sleep", "0.01"}), GetParam()).reset();
    // The warm-up process must be reaped before descriptors are counted, or what it still holds
    // would widen the allowance.
    ASSERT_TRUE(settles([] { return zombieChildren().empty(); }));
    const std::size_t descriptorsBefore = openDescriptorCount();

    // Many enough that losing one descriptor per start would run past the common soft limit of
    // 1024 open files before the loop ends.
    constexpr int starts = 2000;
    for (int i = 0; i < starts; ++i) {
        auto child = startOrFail(quiet({"true"}), GetParam());
        ASSERT_NE(child, nullptr);
        // Every other one is waited for; the rest are dropped at once, as begin
        // and end commands are.
        if (i % 2 == 0) {
            ASSERT_EQ(child->wait(10s), waitOutcome::ended);
            ASSERT_EQ(child->exitStatus(), 0);
        }
    }
    // The dropped processes may still be running or waiting to be reaped when the loop ends, so
    // the count is given time to fall to zero.
    EXPECT_TRUE(settles([] { return zombieChildren().empty(); })) << zombieChildren().size() << " zombies";
    // At most: the count before may still hold the warm-up's last descriptor.
    EXPECT_TRUE(settles([&] { return openDescriptorCount() <= descriptorsBefore; }))
        << openDescriptorCount() << " descriptors open, " << descriptorsBefore << " before:\n"
        << openDescriptorList();
}

} // namespace
} // namespace quorba::platform

namespace quorba::platform {
namespace {

// --- process groups --------------------------------------------------------------

// The process group of a process, from /proc (field 5 of its stat).
int groupOf(int pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        // No process has this group, so a vanished process fails the comparisons below.
        return -1;
    }
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    int parent = 0;
    int group = -1;
    // For "50 (sh) S 7 50 ..." this reads the state S, the parent 7 and the group 50.
    rest >> state >> parent >> group;
    return group;
}

TEST_P(processWait, EachCommandLeadsAGroupThatEndGroupEndsWhole) {
    tempFolder scratch;
    const fs::path grandchild = scratch / "grandchild";
    // Deaf to SIGTERM, and with a child of its own that is deaf too.
    const std::string script =
        "trap '' TERM; sh -c 'trap \"\" TERM; echo $$ > " + grandchild.string() + "; sleep 30' & sleep 30";
    // The ignored SIGTERM is passed on through fork and exec, so the sleep commands are deaf to it
    // as well and only SIGKILL can end the group.
    const auto child = startOrFail(quiet({"sh", "-c", script}), GetParam());
    ASSERT_NE(child, nullptr);
    // The redirection creates the file before echo fills it, so the wait is for content: stoi
    // would throw on an empty text.
    ASSERT_TRUE(settles([&] { return !readFile(grandchild).empty(); }));
    const int grandchildPid = std::stoi(readFile(grandchild));
    // A group is named after its leader's pid. The command's own child inherits the group, and
    // ours must differ, or signals meant for the command could reach the test program.
    EXPECT_EQ(groupOf(child->id()), child->id());
    EXPECT_EQ(groupOf(grandchildPid), child->id());
    EXPECT_NE(groupOf(child->id()), groupOf(::getpid()));

    const auto before = steady_clock::now();
    child->endGroup(300ms);
    const auto took = steady_clock::now() - before;
    EXPECT_GE(took, 300ms) << "SIGKILL came before the grace";
    // In the pidfd watch, endGroup takes at most the 300 ms of grace and then up to 2000 ms for
    // the end to be collected, about 2.3 s.
    EXPECT_LT(took, 3s);
    EXPECT_EQ(child->wait(0ms), waitOutcome::ended);
    EXPECT_EQ(child->exitStatus(), 128 + SIGKILL);
    // The grandchild is not ours to reap: once its parent is dead, it is left to whatever process
    // adopts it, which may take a moment.
    EXPECT_TRUE(settles([&] { return !fs::exists("/proc/" + std::to_string(grandchildPid)); }))
        << "the command's own child outlived its group's end";
}

TEST_P(processWait, EndGroupAfterTheEndDoesNothing) {
    const auto child = startOrFail(quiet({"true"}), GetParam());
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->wait(10s), waitOutcome::ended);
    const auto before = steady_clock::now();
    // Once the process is reaped its id may belong to another group, so this call must return
    // without sending a signal or waiting.
    child->endGroup(30s);
    EXPECT_LT(steady_clock::now() - before, 10s) << "waited out the grace";
    EXPECT_EQ(child->exitStatus(), 0);
}

TEST_P(processWait, CommandThatEndsAtSigtermEndsEndGroupAtOnce) {
    const auto child = startOrFail(quiet({"sleep", "30"}), GetParam());
    ASSERT_NE(child, nullptr);
    const auto before = steady_clock::now();
    // The plain sleep dies of SIGTERM, so the grace is cut short when its end is noticed.
    child->endGroup(30s);
    EXPECT_LT(steady_clock::now() - before, 10s) << "waited out the grace";
    // 128 + 15 = 143. The SIGKILL that the pidfd watch still sends finds the leader already dead
    // and does not change how it ended.
    EXPECT_EQ(child->exitStatus(), 128 + SIGTERM);
}

} // namespace
} // namespace quorba::platform
