/*
 * Starts a program in a child process, gathers its two output streams through pipes and reports
 * how it ended, how long it took and how much memory it used. The parent polls both pipes and a
 * descriptor for the process itself, so it notices the end even while a descendant keeps a pipe
 * open. Between polls it can sample the child through /proc and kill it at the time limit. The
 * child is reaped after that loop, so its pid stays valid for sampling and killing.
 */
#include "tests/faults/launch.h"

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorba::testing {

namespace {

using clock = std::chrono::steady_clock;

std::chrono::milliseconds since(clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start);
}

// Reads what is there without blocking; false once the writer side is closed.
bool drain(int fd, std::string& into) {
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            // The pipe may hold more than one buffer, so reading goes on until it is empty or
            // closed.
            into.append(buffer.data(), static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0) {
            return false;
        }
        // Empty for now or interrupted means still open; another error counts as closed, so the
        // caller stops polling this pipe.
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
        // Files in /proc commonly report size 0, so the content is read until read returns 0 or
        // fails, not by a size asked for beforehand.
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
            // Skips "." and ".."; a folder that cannot be opened counts as 0.
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(dir);
    }
    return count;
}

} // namespace

std::string quorbaBinary() { return QUORBA_BINARY; }

unsigned nobodyId() {
    const passwd* entry = ::getpwnam("nobody");
    // 65534 is the customary id of nobody, used where the account has no entry.
    return entry != nullptr ? entry->pw_uid : 65534;
}

processSample sampleProcess(int pid) {
    processSample sample;
    const std::string self = "/proc/" + std::to_string(pid);
    sample.descriptors = entriesOf(self + "/fd");
    const std::string status = procFile(self + "/status");
    // The 7 skips the line break and "VmRSS:"; strtoul then passes over blanks and stops before
    // the unit. A zombie has no such line, and residentKb keeps its initial value.
    if (const std::size_t at = status.find("\nVmRSS:"); at != std::string::npos) {
        sample.residentKb = std::strtoul(status.c_str() + at + 7, nullptr, 10);
    }
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
                continue;
            }
            const std::string stat = procFile(std::string("/proc/") + entry->d_name + "/stat");
            // pid (comm) state ppid ...: comm may hold blanks and parentheses.
            const std::size_t close = stat.rfind(')');
            // A process that vanished since readdir gives an empty text, which has no parenthesis,
            // and is passed over.
            if (close == std::string::npos) {
                continue;
            }
            // For "41 (a) b) S 7" the last parenthesis leaves " S 7": state S, parent 7. Searching
            // for the first one would read "b)" as the state.
            std::istringstream fields(stat.substr(close + 1));
            char state = 0;
            int parent = 0;
            fields >> state >> parent;
            // Direct children count, not grandchildren; a zombie adds to both counters.
            if (parent == pid) {
                ++sample.children;
                sample.zombies += state == 'Z' ? 1 : 0;
            }
        }
        ::closedir(proc);
    }
    return sample;
}

launchOutcome launch(const launchOptions& options) {
    // Everything the child needs is built before fork: after it only
    // async-signal-safe calls are made.
    std::vector<std::string> words{options.program.empty() ? quorbaBinary() : options.program};
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    // These pointers lead into the strings of words, which must not grow or be changed before
    // execve.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // The runner's own setting of this variable is kept from the program, so a test has to
        // name its folder itself.
        if (std::string_view(*entry).rfind("QUORBA_APP_DIR=", 0) != 0) {
            environment.emplace_back(*entry);
        }
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // Looked up here because getpwnam may allocate and take locks, which is not allowed in the
    // child after fork.
    const unsigned nobody = nobodyId();

    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the program; the copies dup2 makes on 1
    // and 2 lack that flag and stay open.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot create pipes");
    }
    const clock::time_point start = clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        // The program gets default dispositions and an empty mask, whatever the runner set.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Ignored signals would stay ignored across execve, unlike handlers. SIGKILL and SIGSTOP
        // cannot be changed.
        for (int s = 1; s < NSIG; ++s) {
            if (s != SIGKILL && s != SIGSTOP) {
                ::signal(s, SIG_DFL);
            }
        }
        // Exit status 126 means that preparing the child failed, 127 that execve did.
        if (!options.workingFolder.empty() && ::chdir(options.workingFolder.c_str()) != 0) {
            ::_exit(126);
        }
        if (options.fileSizeLimit) {
            // Soft and hard limit are equal, so a program without privileges cannot raise it
            // again; it holds across execve.
            const rlimit limit{static_cast<rlim_t>(*options.fileSizeLimit),
                               static_cast<rlim_t>(*options.fileSizeLimit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                ::_exit(126);
            }
        }
        // Groups go first: once the user id is given up, the process may no longer change them.
        if (options.asNobody && (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
                                 ::setresuid(nobody, nobody, nobody) != 0)) {
            ::_exit(126);
        }
        ::syscall(SYS_close_range, 3U, ~0U, 0U);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ::fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
    // Becomes readable when the process ends, so one poll can wait for output and for the end
    // together.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

    launchOutcome outcome;
    bool outOpen = true;
    bool errOpen = true;
    clock::time_point nextSample = start + options.sampleEvery;
    for (;;) {
        // poll ignores a negative descriptor; a closed pipe left in the set would wake it at once
        // on each turn.
        pollfd watched[3] = {
            {outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}, {ended, POLLIN, 0}};
        // Without sampling, a silent child still wakes the loop every 100 ms, so that the time
        // limit is checked.
        int wait = 100;
        if (options.sampleEvery.count() > 0) {
            // Sleeps until the next sample is due: with one due at 50 ms and 30 ms gone, 20 ms. An
            // overdue sample gives 0, since a negative wait would block without end.
            wait = static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(nextSample - clock::now()).count()));
        }
        ::poll(watched, 3, wait);
        if (outOpen) {
            outOpen = drain(outPipe[0], outcome.out);
        }
        if (errOpen) {
            errOpen = drain(errPipe[0], outcome.err);
        }
        if ((watched[2].revents & POLLIN) != 0) {
            break;
        }
        if (options.sampleEvery.count() > 0 && clock::now() >= nextSample) {
            processSample sample = sampleProcess(pid);
            sample.at = since(start);
            outcome.samples.push_back(sample);
            // Advances from the planned time, not from now, so a late sample does not shift the
            // later ones.
            nextSample += options.sampleEvery;
        }
        if (clock::now() - start > options.limit && !outcome.killedAtLimit) {
            ::kill(pid, SIGKILL);
            // Set so that the kill is sent once; the loop goes on until the process descriptor
            // reports the end.
            outcome.killedAtLimit = true;
        }
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    outcome.took = since(start);
    // What it wrote before it ended is in the pipes; a descendant that still
    // holds them is not waited for.
    drain(outPipe[0], outcome.out);
    // The pipes do not block, so this returns once they are empty, even if a descendant still
    // holds the writing end.
    drain(errPipe[0], outcome.err);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    ::close(ended);
    outcome.peakResidentKb = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        outcome.exitStatus = WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

} // namespace quorba::testing
