#include "platform/processWatchPosix.h"

#include "platform/waitHelpersPosix.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorba::platform::posix {

namespace {

using std::chrono::milliseconds;

/// What a waiting thread shares with the process object; either may go first.
struct watchState {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    bool lost = false;
    bool watched = true;
    int status = -1;
    int signal = 0;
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

    int endSignal() const override {
        std::lock_guard lock(state->mutex);
        return state->signal;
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

    void endGroup(milliseconds grace) override {
        // The waiting thread reaps the leader under the lock, after which its
        // id may name another group: the group is signalled only before.
        {
            std::lock_guard lock(state->mutex);
            if (state->ended || !state->watched) {
                return;
            }
            ::kill(-pid, SIGTERM);
        }
        if (wait(grace) != waitOutcome::timedOut) {
            return;
        }
        {
            std::lock_guard lock(state->mutex);
            if (!state->ended) {
                ::kill(-pid, SIGKILL);
            }
        }
        wait(milliseconds(2000));
    }

private:
    pid_t pid;
    std::shared_ptr<watchState> state;
};

} // namespace

std::unique_ptr<process> watchWithThread(pid_t pid) {
    auto state = std::make_shared<watchState>();
    state->signalFd = ::eventfd(0, EFD_CLOEXEC);
    const bool started = startQuietThread([pid, state] {
        // Waits without reaping, then reaps under the lock: while the lock is
        // held the pid still names this process's group (see endGroup).
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        int waitStatus = 0;
        pid_t rc;
        {
            std::lock_guard lock(state->mutex);
            do {
                rc = ::waitpid(pid, &waitStatus, 0);
            } while (rc < 0 && errno == EINTR);
            state->ended = true;
            state->lost = rc != pid;
            if (rc == pid) {
                state->status = statusOf(waitStatus);
                state->signal = signalOf(waitStatus);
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

} // namespace quorba::platform::posix
