/*
 * Starts the program under test as a child process and collects how it ended and what it wrote.
 * The constructor creates two temporary files, builds the argument and environment lists and
 * spawns the child with its output sent to those files, so a test can read them while it still
 * runs. finish waits for the child and marks it as gone by setting pid to -1; the destructor kills
 * a child that was never finished and removes the files. The free functions run a process to its
 * end, wait for a file and prepare expected texts.
 */
#include "tests/e2e/quorbaProcess.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorba::testing {

namespace {

// A file that can't be opened reads as empty text.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string temporaryFile(const char* role) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorba-e2e-").string() + role + "-XXXXXX";
    // mkstemp creates the file and writes its unique name over the six X in pattern, so pattern is
    // the real path afterwards.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw std::runtime_error("cannot create a temporary file");
    ::close(fd);
    return pattern;
}

} // namespace

std::string quorbaProcess::binaryPath() { return QUORBA_BINARY; }

quorbaProcess::quorbaProcess(std::vector<std::string> arguments, std::vector<std::pair<std::string, std::string>> env,
                             std::string program)
    : outPath(temporaryFile("out")), errPath(temporaryFile("err")) {
    // argv will point into these strings, so they must stay alive and unchanged until posix_spawn
    // returns. The same holds for environment and envp.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text = *entry;
        if (text.starts_with("QUORBA_APP_DIR="))
            continue;
        bool replaced = false;
        // The "=" is part of the comparison, so setting PATH replaces "PATH=..." but leaves a
        // variable such as "PATHS=..." alone.
        for (const auto& [name, value] : env)
            replaced = replaced || text.starts_with(name + "=");
        if (!replaced)
            environment.emplace_back(text);
    }
    for (const auto& [name, value] : env)
        environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // No O_CREAT is needed, since temporaryFile has already made both files.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_TRUNC, 0);
    // A test runner may ignore SIGINT; the program under test must see its own default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A blocked signal stays blocked in a spawned child, so an empty mask is set to let SIGINT
    // arrive.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags posix_spawn ignores the signal sets given above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // The program is taken as a path, without a search through PATH. The error comes back as the
    // return value, not in errno.
    const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw std::runtime_error("cannot start " + program);
}

quorbaProcess::~quorbaProcess() {
    // After finish pid is -1, which kill would take to mean every process it may signal, so the
    // test must be for a positive number.
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
}

// Call it before finish, for the same reason: pid must still name the child.
void quorbaProcess::interrupt() const { ::kill(pid, SIGINT); }

// The child may be in the middle of writing, so the text can end within a line.
std::string quorbaProcess::outputSoFar() const { return readAll(outPath); }

quorbaOutcome quorbaProcess::finish(std::chrono::seconds limit) {
    quorbaOutcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (true) {
        // WNOHANG returns at once while the child runs, which lets the loop check its deadline
        // between polls.
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            outcome.err = "(killed: still running after the test's limit)\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The child has been reaped and its number may be reused, so the destructor must not signal
    // it.
    pid = -1;
    if (WIFEXITED(status))
        outcome.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
    outcome.out = readAll(outPath);
    // Appended, so the note about a kill at the limit stays in front of the child's own errors.
    outcome.err += readAll(errPath);
    return outcome;
}

quorbaOutcome runQuorba(std::vector<std::string> arguments, std::vector<std::pair<std::string, std::string>> env) {
    quorbaProcess started(std::move(arguments), std::move(env));
    return started.finish();
}

bool waitForFile(const std::string& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Existence is checked before the time, so a file already there is found even with a limit of
    // zero. Its content may still be incomplete.
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string withRoot(std::string text, const std::string& root) {
    // The search moves on past the inserted root, so an "@R" inside root itself is not replaced
    // again.
    for (std::size_t at = 0; (at = text.find("@R", at)) != std::string::npos; at += root.size())
        text.replace(at, 2, root);
    return text;
}

std::string withCrLf(const std::string& text) {
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            result.push_back('\r');
        result.push_back(c);
    }
    return result;
}

} // namespace quorba::testing
