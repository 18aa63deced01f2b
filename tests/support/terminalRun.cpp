/*
 * Runs the quorba binary on a pseudo-terminal and gathers what arrives on the terminal and on the
 * optional output and error pipes. The argument and environment arrays are ready before the fork;
 * the child then only arranges its session, streams and signal mask and calls execve. The parent
 * polls whatever is still open, types the requested text once the awaited one has appeared, and
 * stops when all streams have ended, when the program is over and quiet, or at the deadline.
 */
#include "tests/support/terminalRun.h"

#include "tests/support/quorbaProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace quorba::testing {

namespace {

// Reads what is there; false once the descriptor is at its end.
bool drain(int fd, std::string& into) {
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
        into.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    // An interrupted read is no end: the next poll tries again. Zero bytes or another error closes
    // the stream for the caller.
    return got < 0 && errno == EINTR;
}

// Inherited variables that are unset or replaced are left out first and the replacements appended
// last, so no inherited duplicate remains and a name in both lists ends up set.
std::vector<std::string> environmentFor(const terminalLaunch& launch) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool dropped = name == "QUORBA_APP_DIR";
        for (const std::string& unset : launch.unset)
            dropped = dropped || name == unset;
        for (const auto& [setName, value] : launch.environment)
            dropped = dropped || name == setName;
        if (!dropped)
            variables.push_back(text);
    }
    for (const auto& [name, value] : launch.environment)
        variables.push_back(name + "=" + value);
    return variables;
}

} // namespace

terminalOutcome runOnTerminal(const terminalLaunch& launch) {
    terminalOutcome outcome;
    int controller = -1;
    int terminal = -1;
    winsize size{};
    size.ws_col = launch.columns;
    size.ws_row = 24;
    termios mode{};
    ::cfmakeraw(&mode); // bytes arrive as written: no LF turned into CR LF
    // cfmakeraw has cleared ISIG, and without it a typed Ctrl+C would reach the program as a plain
    // byte instead of SIGINT.
    if (!launch.typed.empty()) {
        mode.c_lflag |= ISIG;
        mode.c_cc[VINTR] = '\x03';
    }
    if (::openpty(&controller, &terminal, nullptr, &mode, &size) != 0)
        return outcome;
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (!launch.outputOnTerminal && ::pipe(outPipe) != 0)
        return outcome;
    if (!launch.errorOnTerminal && ::pipe(errPipe) != 0)
        return outcome;

    std::vector<std::string> words{quorbaBinary()};
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    // argv and envp point into words and variables, so neither of those may change before execve.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = environmentFor(launch);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    // setsid comes first because only a session leader without a terminal can take one as its
    // controlling terminal. The signal mask survives execve and so is emptied here, and closefrom
    // drops the spare copies of the descriptors.
    if (pid == 0) {
        ::setsid();
        ::ioctl(terminal, TIOCSCTTY, 0);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(launch.inputOnTerminal ? terminal : devNull, STDIN_FILENO);
        ::dup2(launch.outputOnTerminal ? terminal : outPipe[1], STDOUT_FILENO);
        ::dup2(launch.errorOnTerminal ? terminal : errPipe[1], STDERR_FILENO);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::closefrom(3);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(terminal);
    // While the parent held a write end, the pipe would never report its end.
    if (outPipe[1] >= 0)
        ::close(outPipe[1]);
    if (errPipe[1] >= 0)
        ::close(errPipe[1]);

    // The terminal reads EIO once no process holds it open any more; a
    // command left running may hold it, so the program's own end counts.
    const auto deadline = std::chrono::steady_clock::now() + launch.limit;
    bool open[3] = {true, outPipe[0] >= 0, errPipe[0] >= 0};
    const int fds[3] = {controller, outPipe[0], errPipe[0]};
    std::string* into[3] = {&outcome.terminal, &outcome.out, &outcome.err};
    int status = 0;
    bool ended = false;
    bool lastLook = false;
    bool typed = launch.typed.empty();
    while ((open[0] || open[1] || open[2]) && std::chrono::steady_clock::now() < deadline) {
        // Once reaped, the process must not be waited for again, which ended ensures.
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid)
            ended = true;
        pollfd watched[3];
        nfds_t count = 0;
        int which[3];
        for (int i = 0; i < 3; ++i) {
            if (open[i]) {
                watched[count] = {fds[i], POLLIN, 0};
                // Maps a poll slot back to its stream: with only the error on a pipe, which starts
                // as {0, 2}.
                which[count++] = i;
            }
        }
        const int ready = ::poll(watched, count, ended ? 50 : 100);
        if (ready <= 0) {
            // After the exit is noticed, one quiet poll sets lastLook and the next quiet one
            // leaves the loop, so late output still gets read.
            if (ended && lastLook)
                break; // what it wrote has been read
            lastLook = ended;
            continue;
        }
        for (nfds_t k = 0; k < count; ++k) {
            if (watched[k].revents != 0 && !drain(fds[which[k]], *into[which[k]]))
                open[which[k]] = false;
        }
        // The search covers all text so far, so waitFor is found even when split between two
        // reads.
        if (!typed && outcome.terminal.find(launch.waitFor) != std::string::npos)
            typed = ::write(controller, launch.typed.data(), launch.typed.size()) > 0;
    }
    // Reached at the deadline, or when every stream closed before the exit was noticed; the kill
    // keeps the blocking wait short.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    for (const int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
    // A program ended by a signal, such as the kill above, gives -1.
    outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

} // namespace quorba::testing
