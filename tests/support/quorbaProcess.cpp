/*
 * Runs a program as a child process and collects its output, signal times, resource samples and
 * exit state. The constructor prepares everything, forks and keeps the reading ends of two pipes;
 * finish then loops over pump, sampleIfDue and signalIfDue until the process has ended, and reaps
 * it. The member pid ties these together: it is positive while the child is still to be reaped and
 * -1 afterwards. finish moves the collected outcome out, so it is the last call on an object. The
 * free functions look at processes through /proc, wait for files and orphans, and build expected
 * texts.
 */
#include "tests/support/quorbaProcess.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorba::testing {

namespace {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

std::chrono::milliseconds since(clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start);
}

// Reads what is there without blocking; false once the writer side is closed.
bool drain(int fd, std::string& into) {
    // Relies on O_NONBLOCK, which the constructor sets on both pipes; without it the read after
    // the last byte would hang until the program wrote again or closed its end.
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0) {
            return false;
        }
        // EAGAIN means empty for now and EINTR an interrupted read; in both cases the pipe stays
        // open and the next pump reads on. Other errors count as closed.
        return errno == EAGAIN || errno == EINTR;
    }
}

// A /proc file read whole; empty when the process has gone meanwhile.
std::string procFile(const std::string& path) {
    std::string content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        std::array<char, 4096> buffer;
        ssize_t got = 0;
        // Read to the end in pieces, since the size the system reports for a /proc file says
        // nothing about its length.
        while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
            content.append(buffer.data(), static_cast<std::size_t>(got));
        }
        ::close(fd);
    }
    return content;
}

std::size_t entriesOf(const std::string& folder) {
    std::size_t count = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            // Leaves out "." and "..", so for /proc/PID/fd the result is the number of open
            // descriptors. A folder that cannot be opened counts as 0.
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(dir);
    }
    return count;
}

// Copies of programs where nobody can reach them: the build folder may lie
// in a home that only its owner may enter (/root is mode 700). quorba loads
// nothing from the build folder for a run, so the binary alone is enough.
class copiesForNobody {
public:
    ~copiesForNobody() {
        if (!folder.empty()) {
            // The overload with an error code reports a failed removal without throwing, which a
            // destructor must not do.
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }

    const std::string& of(const std::string& program) {
        // The entry is added before the copy is made, so copies.size() already counts it: the
        // first program goes into subfolder 1, the second into 2, and two programs with the same
        // file name do not collide. References into a std::map stay valid as it grows.
        auto [at, added] = copies.try_emplace(program);
        if (added) {
            at->second = copy(program);
        }
        return at->second;
    }

private:
    std::string copy(const std::string& program) {
        if (folder.empty()) {
            std::string pattern = (fs::temp_directory_path() / "quorba-nobody-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) {
                throw std::runtime_error("cannot create a folder for nobody's programs");
            }
            // mkdtemp has put the real name in place of the X's, inside pattern itself.
            folder = pattern;
            // mkdtemp makes a folder for its owner alone; nobody needs read and enter rights to
            // reach the copy.
            fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        }
        const fs::path target = fs::path(folder) / std::to_string(copies.size()) / fs::path(program).filename();
        fs::create_directories(target.parent_path());
        // Set explicitly because the rights of a newly created folder depend on the umask.
        fs::permissions(target.parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                  fs::perms::others_read | fs::perms::others_exec);
        fs::copy_file(program, target);
        fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        return target.string();
    }

    std::string folder;
    std::map<std::string, std::string> copies;
};

std::string programFor(const launchOptions& options) {
    // Static, so each program is copied once per test process and the folder is removed when that
    // process exits normally.
    static copiesForNobody forNobody;
    const std::string program = options.program.empty() ? quorbaBinary() : options.program;
    return options.asNobody ? forNobody.of(program) : program;
}

// The test's environment without QUORBA_APP_DIR, with the given entries set.
std::vector<std::string> environmentFor(const launchOptions& options) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        bool replaced = text.starts_with("QUORBA_APP_DIR=");
        for (const auto& [name, value] : options.environment) {
            // The "=" keeps longer names: setting HOME drops "HOME=/root" but not "HOMEPAGE=x".
            // Dropping the inherited entry keeps the name from appearing twice once the new value
            // is added below.
            replaced = replaced || text.starts_with(name + "=");
        }
        if (!replaced) {
            environment.emplace_back(text);
        }
    }
    for (const auto& [name, value] : options.environment) {
        environment.push_back(name + "=" + value);
    }
    return environment;
}

// The pointers lead into the strings of words, which must stay alive and unchanged until execve.
// The closing null is how execve finds the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// In the child after fork: only async-signal-safe calls from here on.
[[noreturn]] void becomeProgram(const launchOptions& options, int out, int err, char* const* argv, char* const* envp) {
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Standard input is at its end from the start, so a program that reads it does not wait.
    // Descriptors made by dup2 lack the close-on-exec flag and so survive execve, unlike the pipe
    // ends they were copied from.
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    // A blocked signal stays blocked across execve, so the program would otherwise inherit the
    // test's mask.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals also stay ignored across execve, hence the reset. SIGKILL and SIGSTOP cannot
    // be changed.
    for (int s = 1; s < NSIG; ++s) {
        if (s != SIGKILL && s != SIGSTOP) {
            ::signal(s, SIG_DFL);
        }
    }
    // Has to follow the reset above, which would undo it.
    for (const int s : options.ignoredSignals) {
        ::signal(s, SIG_IGN);
    }
    if (options.ownProcessGroup) {
        ::setpgid(0, 0);
    }
    // Done before the change of user, so the folder is entered with the test's own rights. Status
    // 126 marks a failed preparation, 127 a failed execve.
    if (!options.workingFolder.empty() && ::chdir(options.workingFolder.c_str()) != 0) {
        ::_exit(126);
    }
    for (const auto& [resource, value] :
         {std::pair{RLIMIT_FSIZE, options.fileSizeLimit}, std::pair{RLIMIT_NOFILE, options.openFileLimit}}) {
        // The 0 only fills the struct when no limit was asked for; setrlimit is then not called.
        // Soft and hard limit are equal, so the program cannot raise the soft one by itself.
        const rlimit limit{static_cast<rlim_t>(value.value_or(0)), static_cast<rlim_t>(value.value_or(0))};
        if (value && ::setrlimit(resource, &limit) != 0) {
            ::_exit(126);
        }
    }
    const unsigned nobody = nobodyId();
    // The order matters: once the user id is given up, the process may no longer change its
    // groups. Setting real, effective and saved ids together leaves no way back to root.
    if (options.asNobody && (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
                             ::setresuid(nobody, nobody, nobody) != 0)) {
        ::_exit(126);
    }
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

} // namespace

quorbaProcess::quorbaProcess(launchOptions given) : options(std::move(given)) {
    // Everything the child needs is built before fork.
    std::vector<std::string> words{programFor(options)};
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> environment = environmentFor(options);
    const std::vector<char*> argv = pointersTo(words);
    const std::vector<char*> envp = pointersTo(environment);

    int outPipe[2];
    int errPipe[2];
    // With O_CLOEXEC a program started later does not keep these ends open, which would hide the
    // end of output from drain.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot create pipes");
    }
    // Taken before fork, so all times in the outcome include the start-up of the program.
    start = clock::now();
    nextSample = start + options.sampleEvery;
    pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (pid == 0) {
        // Does not return, so everything below runs in the parent alone.
        becomeProgram(options, outPipe[1], errPipe[1], argv.data(), envp.data());
    }
    if (options.ownProcessGroup) {
        ::setpgid(pid, pid); // here too: a signal to the group may come before the child has run
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The writing ends were closed just above: while the parent held one, drain would never see
    // the end of the output.
    outFd = outPipe[0];
    errFd = errPipe[0];
    ::fcntl(outFd, F_SETFL, O_NONBLOCK);
    ::fcntl(errFd, F_SETFL, O_NONBLOCK);
    // A pidfd becomes readable when its process ends, so one poll can wait for output and for the
    // end together.
    endedFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

quorbaProcess::~quorbaProcess() {
    // Still positive when finish was not reached, for instance after a failed assertion. The
    // process is then killed and reaped so that it does not outlive the test; its descendants are
    // not touched.
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    for (const int fd : {outFd, errFd, endedFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Call it only before finish: afterwards pid is -1, which kill takes to mean every process the
// caller may signal.
void quorbaProcess::interrupt() const { ::kill(pid, SIGINT); }

const std::string& quorbaProcess::outputSoFar() {
    if (pid > 0) {
        // A wait of 0 takes what is there and returns at once.
        pump(0);
    }
    return outcome.out;
}

const std::string& quorbaProcess::errorSoFar() {
    if (pid > 0) {
        pump(0);
    }
    return outcome.err;
}

bool quorbaProcess::waitForError(std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = clock::now() + limit;
    while (outcome.err.find(text) == std::string::npos) {
        if (pid <= 0 || clock::now() > deadline || pump(20)) {
            // Looks once more because the last pump may have brought the text together with the
            // end of the process.
            return outcome.err.find(text) != std::string::npos;
        }
    }
    return true;
}

// Reads what arrived within waitMs; true once the process has ended.
bool quorbaProcess::pump(int waitMs) {
    // poll skips negative descriptors. A closed pipe would otherwise report its hang-up on every
    // call, and the loop in finish would spin without waiting.
    pollfd watched[3] = {{outOpen ? outFd : -1, POLLIN, 0}, {errOpen ? errFd : -1, POLLIN, 0}, {endedFd, POLLIN, 0}};
    ::poll(watched, 3, waitMs);
    if (outOpen) {
        outOpen = drain(outFd, outcome.out);
    }
    if (errOpen) {
        errOpen = drain(errFd, outcome.err);
    }
    // A negative time means not set yet, so only the first error text is timed.
    if (outcome.firstErrorAt.count() < 0 && !outcome.err.empty()) {
        outcome.firstErrorAt = since(start);
    }
    // The end was noticed before the pipes were drained, so when this is true, all that the
    // process itself wrote has been read, as long as its streams were still open.
    return (watched[2].revents & POLLIN) != 0;
}

void quorbaProcess::signalIfDue() {
    if (nextSignal >= options.signals.size()) {
        return;
    }
    const signalLater& next = options.signals[nextSignal];
    // The delay counts from the moment the file is first seen: with a delay of 50 ms and a file
    // noticed at 200 ms, the signal goes out at the first check from 250 ms on. Without a file the
    // delay starts at once.
    if (!signalArmed && (next.whenExists.empty() || ::access(next.whenExists.c_str(), F_OK) == 0)) {
        signalArmed = true;
        signalDue = clock::now() + next.delay;
    }
    // Sends at most one signal per call, so the next entry is armed in a later call and its delay
    // starts after this signal. A negative pid addresses the whole group, which needs
    // ownProcessGroup.
    if (signalArmed && clock::now() >= signalDue) {
        ::kill(next.toGroup ? -pid : pid, next.signal);
        outcome.signalledAt.push_back(since(start));
        signalArmed = false;
        ++nextSignal;
    }
}

void quorbaProcess::sampleIfDue() {
    if (options.sampleEvery.count() > 0 && clock::now() >= nextSample) {
        processSample sample = sampleProcess(pid);
        sample.at = since(start);
        outcome.samples.push_back(sample);
        // Steps from the planned time and not from now, so delays do not add up: with samples
        // every 100 ms, one due at 100 and taken at 130 is still followed by one due at 200.
        nextSample += options.sampleEvery;
    }
}

launchOutcome quorbaProcess::finish() {
    for (;;) {
        // Shorter while signals are pending, because their files and due times are only looked at
        // between two pumps.
        int wait = nextSignal < options.signals.size() ? 10 : 100;
        if (options.sampleEvery.count() > 0) {
            // Sleeps just until the next sample: 30 ms ahead gives 30, 5 ms overdue gives 0. A
            // negative timeout would make poll wait without limit.
            wait = static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(nextSample - clock::now()).count()));
        }
        if (pump(wait)) {
            break;
        }
        sampleIfDue();
        signalIfDue();
        // Does not leave the loop: the kill is reported through the pidfd like any other end, and
        // the flag keeps it from being sent twice.
        if (clock::now() - start > options.limit && !outcome.killedAtLimit) {
            ::kill(pid, SIGKILL);
            outcome.killedAtLimit = true;
        }
    }
    int status = 0;
    // wait4 reaps the child as waitpid does but also hands over its resource use, from which the
    // peak memory below is taken.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // The number may now be given to another process, so the destructor must not signal it.
    pid = -1;
    outcome.took = since(start);
    // What it wrote before it ended is in the pipes; a descendant that still
    // holds them is not waited for.
    drain(outFd, outcome.out);
    drain(errFd, outcome.err);
    if (outcome.killedAtLimit) {
        outcome.err += "(killed: still running after the test's limit)\n";
    }
    outcome.peakResidentKb = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        outcome.exitStatus = WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    // A member is not moved by a plain return, so without std::move the outcome would be copied.
    return std::move(outcome);
}

launchOutcome launch(launchOptions options) { return quorbaProcess(std::move(options)).finish(); }

launchOutcome runQuorba(std::vector<std::string> arguments,
                        std::vector<std::pair<std::string, std::string>> environment) {
    launchOptions options;
    options.arguments = std::move(arguments);
    options.environment = std::move(environment);
    return launch(std::move(options));
}

std::string quorbaBinary() { return QUORBA_BINARY; }

unsigned nobodyId() {
    const passwd* entry = ::getpwnam("nobody");
    // 65534 is the usual id of nobody on Linux, used when the user database has no such entry.
    return entry != nullptr ? entry->pw_uid : 65534;
}

// An empty result means that quorba can be run as nobody; otherwise the text gives the reason why
// not.
std::string nobodyUnavailable() {
    if (::getpwnam("nobody") == nullptr) {
        return "there is no user nobody on this machine to run quorba as";
    }
    if (::geteuid() != 0) {
        return "only root can run quorba as nobody (these tests run as uid " + std::to_string(::geteuid()) + ")";
    }
    return {};
}

processSample sampleProcess(int pid) {
    processSample sample;
    const std::string self = "/proc/" + std::to_string(pid);
    sample.descriptors = entriesOf(self + "/fd");
    const std::string status = procFile(self + "/status");
    if (const std::size_t at = status.find("\nVmRSS:"); at != std::string::npos) {
        // Skips the 7 characters of the search text, the line break included; strtoul passes over
        // the blanks and stops before the unit. The line break in the search ties the match to the
        // start of a line.
        sample.residentKb = std::strtoul(status.c_str() + at + 7, nullptr, 10);
    }
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            // Only the entries of /proc named by a number are processes.
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
                continue;
            }
            const std::string stat = procFile(std::string("/proc/") + entry->d_name + "/stat");
            // pid (comm) state ppid ...: comm may hold blanks and parentheses.
            const std::size_t close = stat.rfind(')');
            // A process that ended since its name was read gives an empty text and is passed over.
            if (close == std::string::npos) {
                continue;
            }
            std::istringstream fields(stat.substr(close + 1));
            char state = 0;
            int parent = 0;
            // From "12 (a b) S 7 ..." this takes state S and parent 7.
            fields >> state >> parent;
            if (parent == pid) {
                ++sample.children;
                // A zombie counts among the children as well.
                sample.zombies += state == 'Z' ? 1 : 0;
            }
        }
        ::closedir(proc);
    }
    return sample;
}

bool waitForFile(const std::string& path, std::chrono::milliseconds limit) {
    const auto deadline = clock::now() + limit;
    // Waits only for the name to exist; whoever creates the file may still be writing it.
    while (!fs::exists(path)) {
        if (clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Makes descendants whose parent has died children of this process, so that waitForOrphans can
// reap them. It must run before they are orphaned, as those already handed to init stay there.
void adoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

bool waitForOrphans(std::chrono::milliseconds limit) {
    const auto deadline = clock::now() + limit;
    for (;;) {
        // Takes any child, even one that a quorbaProcess still watches, so finish such objects
        // first. 0 means children are left but still running, and ECHILD that there are none.
        const pid_t ended = ::waitpid(-1, nullptr, WNOHANG);
        if (ended < 0 && errno == ECHILD) {
            return true;
        }
        if (ended > 0) {
            continue;
        }
        if (clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string withRoot(std::string text, const std::string& root) {
    // Continues after the inserted path, so an "@R" inside the root itself is not replaced again:
    // "sh @R/x" with root "/t" becomes "sh /t/x" and the search goes on at index 5.
    for (std::size_t at = 0; (at = text.find("@R", at)) != std::string::npos; at += root.size()) {
        text.replace(at, 2, root);
    }
    return text;
}

// Expects plain line breaks: a "\r\n" already in the text would come out as "\r\r\n".
std::string withCrLf(std::string_view text) {
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') {
            result.push_back('\r');
        }
        result.push_back(c);
    }
    return result;
}

// For 3 processed and 1 failed, the line under the 64 underscores reads "processing:3files
// failure:1files"; with no failures the second part is left out.
std::string runSummary(std::size_t processed, std::size_t failed) {
    std::string text(64, '_');
    text += "\nprocessing:" + std::to_string(processed) + "files";
    if (failed > 0) {
        text += " failure:" + std::to_string(failed) + "files";
    }
    return text + "\n";
}

} // namespace quorba::testing
