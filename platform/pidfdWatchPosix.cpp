#include "platform/processWatchPosix.h"

#include "platform/reaperPosix.h"
#include "platform/waitHelpersPosix.h"

#include <cerrno>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace quorba::platform::posix {

namespace {

using std::chrono::milliseconds;

/// A child watched through its pidfd, which turns readable when it ends.
class pidfdProcess final : public process {
public:
    pidfdProcess(pid_t child, int descriptor) : pid(child), pidfd(descriptor) {}

    ~pidfdProcess() override {
        if (reaped || tryReap()) {
            ::close(pidfd);
        } else {
            reapWhenEnded(pid, pidfd);
        }
    }

    int id() const override { return pid; }
    int exitStatus() const override { return status; }
    int endSignal() const override { return signal; }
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

    void endGroup(milliseconds grace) override {
        if (reaped) {
            return;
        }
        // The leader is not reaped before the last signal, so its id still
        // names this group and no other: a zombie keeps its id taken.
        ::kill(-pid, SIGTERM);
        pollfd descriptor{pidfd, POLLIN, 0};
        const auto deadline = deadlineAfter(grace);
        while (::poll(&descriptor, 1, pollTimeout(deadline)) < 0 && errno == EINTR) {
        }
        ::kill(-pid, SIGKILL);
        wait(milliseconds(2000));
    }

private:
    bool tryReap() {
        int waitStatus = 0;
        const pid_t rc = waitWithoutBlocking(pid, waitStatus);
        if (rc == 0) {
            return false;
        }
        reaped = true;
        if (rc == pid) {
            status = statusOf(waitStatus);
            signal = signalOf(waitStatus);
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
    int signal = 0;
};

} // namespace

std::unique_ptr<process> watchWithPidfd(pid_t pid, int pidfd) { return std::make_unique<pidfdProcess>(pid, pidfd); }

} // namespace quorba::platform::posix
