#include "platform/processPosix.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorba::platform {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::string reasonText(int error) {
    char buffer[256];
    // GNU strerror_r: thread-safe, and it may return a static text instead of filling buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return -1;
}

// Straight through syscall: glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
int openPidfd(pid_t pid) {
#if defined(SYS_pidfd_open)
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Starts a thread with every signal blocked, so that signals meant for the
// program never land on a helper thread. False when no thread can be made.
template <typename body>
bool startQuietThread(body&& work) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    bool started = true;
    try {
        std::thread(std::forward<body>(work)).detach();
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

// The end of a wait of at most timeout from now; nullopt waits without limit.
std::optional<steady_clock::time_point> deadlineAfter(milliseconds timeout) {
    const auto now = steady_clock::now();
    timeout = std::max(timeout, milliseconds::zero());
    if (timeout >= std::chrono::duration_cast<milliseconds>(steady_clock::time_point::max() - now)) {
        return std::nullopt;
    }
    return now + timeout;
}

// What poll takes for the time left: rounded up, so a wait never ends early.
int pollTimeout(const std::optional<steady_clock::time_point>& deadline) {
    if (!deadline) {
        return -1;
    }
    const auto left = *deadline - steady_clock::now();
    if (left <= steady_clock::duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<milliseconds>(left).count();
    return static_cast<int>(std::min<std::int64_t>(ms, INT_MAX));
}

/// Reaps processes nobody waits for any more. One thread, started on first
/// need, polls an eventfd and the pidfds of those processes; it only ever
/// waits for its own pids, so no other wait in the program loses a child.
class reaper {
public:
    static reaper& instance() {
        // Never destroyed: the thread may outlive every static at exit.
        static reaper* const one = new reaper;
        return *one;
    }

    /// Takes over pid and its pidfd; never blocks.
    void adopt(pid_t pid, int pidfd) {
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            arriving.push_back({pid, pidfd});
            if (!running) {
                running = begin();
            }
            if (!running) {
                // No thread to be had: reap what has ended, keep the rest for later.
                std::erase_if(arriving, [](const orphan& o) { return reapIfEnded(o); });
            }
            wake = running;
        }
        if (wake) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
        }
    }

private:
    struct orphan {
        pid_t pid;
        int pidfd;
    };

    static bool reapIfEnded(const orphan& o) {
        int status = 0;
        pid_t rc;
        do {
            rc = ::waitpid(o.pid, &status, WNOHANG);
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            return false;
        }
        // Reaped, or gone already (ECHILD): nothing left to wait for.
        ::close(o.pidfd);
        return true;
    }

    bool begin() {
        if (wakeFd < 0) {
            wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (wakeFd < 0) {
                return false;
            }
        }
        return startQuietThread([this] { watch(); });
    }

    void watch() {
        std::vector<orphan> watched;
        std::vector<pollfd> descriptors;
        for (;;) {
            descriptors.assign(1, pollfd{wakeFd, POLLIN, 0});
            for (const orphan& o : watched) {
                descriptors.push_back({o.pidfd, POLLIN, 0});
            }
            if (::poll(descriptors.data(), descriptors.size(), -1) < 0) {
                // Only a shortage of memory gets here (every signal is blocked): let it pass.
                std::this_thread::sleep_for(milliseconds(10));
                continue;
            }
            std::size_t kept = 0;
            for (std::size_t i = 0; i < watched.size(); ++i) {
                if (descriptors[i + 1].revents == 0 || !reapIfEnded(watched[i])) {
                    watched[kept++] = watched[i];
                }
            }
            watched.resize(kept);
            if (descriptors[0].revents != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto got = ::read(wakeFd, &count, sizeof count);
                std::lock_guard lock(mutex);
                watched.insert(watched.end(), arriving.begin(), arriving.end());
                arriving.clear();
            }
        }
    }

    std::mutex mutex;
    std::vector<orphan> arriving;
    int wakeFd = -1;
    bool running = false;
};

/// A child watched through its pidfd, which turns readable when it ends.
class pidfdProcess final : public process {
public:
    pidfdProcess(pid_t child, int descriptor) : pid(child), pidfd(descriptor) {}

    ~pidfdProcess() override {
        if (reaped || tryReap()) {
            ::close(pidfd);
        } else {
            reaper::instance().adopt(pid, pidfd);
        }
    }

    int id() const override { return pid; }
    int exitStatus() const override { return status; }
    int waitDescriptor() const override { return pidfd; }

    waitOutcome wait(milliseconds timeout) override {
        if (reaped) {
            return lost ? waitOutcome::failed : waitOutcome::ended;
        }
        const auto deadline = deadlineAfter(timeout);
        for (;;) {
            pollfd descriptor{pidfd, POLLIN, 0};
            const int ready = ::poll(&descriptor, 1, pollTimeout(deadline));
            if (ready < 0) {
                if (errno == EINTR) {
                    continue; // the time left is taken afresh
                }
                return waitOutcome::failed;
            }
            if (ready == 0) {
                return waitOutcome::timedOut;
            }
            if (tryReap()) {
                return lost ? waitOutcome::failed : waitOutcome::ended;
            }
        }
    }

private:
    bool tryReap() {
        int waitStatus = 0;
        pid_t rc;
        do {
            rc = ::waitpid(pid, &waitStatus, WNOHANG);
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            return false;
        }
        reaped = true;
        if (rc == pid) {
            status = statusOf(waitStatus);
        } else {
            lost = true; // reaped behind our back (SIGCHLD ignored): no status to give
        }
        return true;
    }

    pid_t pid;
    int pidfd;
    bool reaped = false;
    bool lost = false;
    int status = -1;
};

/// What a waiting thread shares with the process object; either may go first.
struct watchState {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    bool lost = false;
    bool watched = true;
    int status = -1;
    int signalFd = -1; // readable once ended, for an event loop

    ~watchState() {
        if (signalFd >= 0) {
            ::close(signalFd);
        }
    }
};

/// A child watched by a thread blocked in waitpid, for kernels without pidfds.
class threadWatchedProcess final : public process {
public:
    threadWatchedProcess(pid_t child, std::shared_ptr<watchState> shared) : pid(child), state(std::move(shared)) {}

    int id() const override { return pid; }
    int waitDescriptor() const override { return state->signalFd; }

    int exitStatus() const override {
        std::lock_guard lock(state->mutex);
        return state->status;
    }

    waitOutcome wait(milliseconds timeout) override {
        std::unique_lock lock(state->mutex);
        if (!state->watched) {
            return waitOutcome::failed;
        }
        const auto done = [this] { return state->ended; };
        if (const auto deadline = deadlineAfter(timeout)) {
            if (!state->changed.wait_until(lock, *deadline, done)) {
                return waitOutcome::timedOut;
            }
        } else {
            state->changed.wait(lock, done);
        }
        return state->lost ? waitOutcome::failed : waitOutcome::ended;
    }

private:
    pid_t pid;
    std::shared_ptr<watchState> state;
};

std::unique_ptr<process> watchWithThread(pid_t pid) {
    auto state = std::make_shared<watchState>();
    state->signalFd = ::eventfd(0, EFD_CLOEXEC);
    const bool started = startQuietThread([pid, state] {
        int waitStatus = 0;
        pid_t rc;
        do {
            rc = ::waitpid(pid, &waitStatus, 0);
        } while (rc < 0 && errno == EINTR);
        {
            std::lock_guard lock(state->mutex);
            state->ended = true;
            state->lost = rc != pid;
            if (rc == pid) {
                state->status = statusOf(waitStatus);
            }
        }
        state->changed.notify_all();
        if (state->signalFd >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(state->signalFd, &one, sizeof one);
        }
    });
    if (!started) {
        // Out of threads: the process runs, but nothing can wait for it.
        state->watched = false;
    }
    return std::make_unique<threadWatchedProcess>(pid, std::move(state));
}

std::atomic<bool> pidfdsMissing{false};

/// Owns what one posix_spawn call needs and frees it on every path.
class spawnSetup {
public:
    spawnSetup() {
        actionsReady = posix_spawn_file_actions_init(&actions) == 0;
        attributesReady = posix_spawnattr_init(&attributes) == 0;
    }
    ~spawnSetup() {
        if (actionsReady) {
            posix_spawn_file_actions_destroy(&actions);
        }
        if (attributesReady) {
            posix_spawnattr_destroy(&attributes);
        }
        for (int fd : copies) {
            ::close(fd);
        }
    }
    spawnSetup(const spawnSetup&) = delete;
    spawnSetup& operator=(const spawnSetup&) = delete;

    /// 0, or the errno value of the first step that failed.
    int prepare(const processRequest& request) {
        if (!actionsReady || !attributesReady) {
            return ENOMEM;
        }
        const streamTarget* targets[] = {&request.input, &request.output, &request.error};
        for (int stream = 0; stream < 3; ++stream) {
            if (const int rc = addStream(stream, *targets[stream]); rc != 0) {
                return rc;
            }
        }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // Descriptors opened without O_CLOEXEC (by a library, say) stay ours too.
        if (const int rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3); rc != 0) {
            return rc;
        }
#endif
        // A child takes the signal mask and ignored signals across exec: give
        // it a clean mask, and SIGPIPE as a pipeline in a shell would have it
        // (SIGXFSZ too, which this program ignores for itself).
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGXFSZ);
        if (const int rc = posix_spawnattr_setsigmask(&attributes, &none); rc != 0) {
            return rc;
        }
        if (const int rc = posix_spawnattr_setsigdefault(&attributes, &defaults); rc != 0) {
            return rc;
        }
        return posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

private:
    int addStream(int stream, const streamTarget& target) {
        switch (target.how) {
        case streamTarget::kind::inherit:
            return 0;
        case streamTarget::kind::nullDevice:
            return posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY,
                                                    0);
        case streamTarget::kind::descriptor: {
            int source = target.descriptor;
            if (source >= 0 && source <= 2 && source != stream) {
                // The child rearranges 0, 1 and 2 in order; a copy above them
                // survives when an earlier stream is put over this source.
                source = ::fcntl(source, F_DUPFD_CLOEXEC, 3);
                if (source < 0) {
                    return errno;
                }
                copies.push_back(source);
            }
            return posix_spawn_file_actions_adddup2(&actions, source, stream);
        }
        }
        return EINVAL;
    }

    bool actionsReady = false;
    bool attributesReady = false;
    std::vector<int> copies;
};

} // namespace

startResult startPosixProcess(const processRequest& request) {
    return startPosixProcess(request,
                             pidfdsMissing.load(std::memory_order_relaxed) ? exitWatch::thread : exitWatch::pidfd);
}

startResult startPosixProcess(const processRequest& request, exitWatch watch) {
    startResult result;
    if (request.words.empty()) {
        result.error = "cannot start: empty command line";
        return result;
    }
    const std::string& program = request.words.front();
    const auto failure = [&](const std::string& reason) {
        result.error = "cannot start " + program + ": " + reason;
        return std::move(result);
    };
    std::vector<char*> arguments;
    arguments.reserve(request.words.size() + 1);
    for (const std::string& word : request.words) {
        // The program would see the word cut short at the NUL.
        if (word.find('\0') != std::string::npos) {
            return failure("a word of the command line holds a NUL character");
        }
        arguments.push_back(const_cast<char*>(word.c_str()));
    }
    arguments.push_back(nullptr);

    pid_t pid = -1;
    {
        spawnSetup setup;
        if (const int rc = setup.prepare(request); rc != 0) {
            return failure(reasonText(rc));
        }
        // glibc's posix_spawnp shares memory with the child until exec, so a
        // failed exec (ENOENT, EACCES, ENOEXEC) comes back here as the result.
        if (const int rc =
                posix_spawnp(&pid, arguments[0], &setup.actions, &setup.attributes, arguments.data(), environ);
            rc != 0) {
            return failure(reasonText(rc));
        }
    }

    if (watch == exitWatch::pidfd) {
        const int pidfd = openPidfd(pid);
        if (pidfd >= 0) {
            result.started = std::make_unique<pidfdProcess>(pid, pidfd);
            return result;
        }
        if (errno == ENOSYS) {
            pidfdsMissing.store(true, std::memory_order_relaxed);
        }
    }
    result.started = watchWithThread(pid);
    return result;
}

} // namespace quorba::platform
