/*
 * Turns wait statuses, errno values and time limits into forms that the process-watching code can
 * use. A relative timeout becomes a fixed end once, in deadlineAfter, and pollTimeout works out
 * what is left of it on each call, so repeating an interrupted poll doesn't lengthen the wait.
 */
#include "platform/waitHelpersPosix.h"

#include "platform/system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorba::platform::posix {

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
        // Signal 9 gives 137, the same as a plain exit with code 137; signalOf tells them apart,
        // with 9 for the first and 0 for the second.
        return 128 + WTERMSIG(waitStatus);
    }
    return -1;
}

int signalOf(int waitStatus) { return WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0; }

} // namespace quorba::platform::posix

namespace quorba::platform {

std::string signalName(int signal) {
    // glibc's own abbreviations ("SEGV"); real-time signals have none.
    if (const char* abbreviation = ::sigabbrev_np(signal)) {
        return std::string("SIG") + abbreviation;
    }
    return "signal " + std::to_string(signal);
}

std::string exitStatusText(int status) { return "exit status " + std::to_string(status); }

} // namespace quorba::platform

namespace quorba::platform::posix {

// Straight through syscall: glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
int openPidfd(pid_t pid) {
#if defined(SYS_pidfd_open)
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    // Mimics a kernel without the call, so callers handle one kind of failure.
    errno = ENOSYS;
    return -1;
#endif
}

pid_t waitWithoutBlocking(pid_t pid, int& waitStatus) {
    pid_t rc;
    do {
        // Returns 0 while the child still runs, and waitStatus then holds nothing to decode.
        rc = ::waitpid(pid, &waitStatus, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

std::optional<steady_clock::time_point> deadlineAfter(milliseconds timeout) {
    const auto now = steady_clock::now();
    timeout = std::max(timeout, milliseconds::zero());
    // Compared before adding, since now + timeout would overflow for something like
    // milliseconds::max().
    if (timeout >= std::chrono::duration_cast<milliseconds>(steady_clock::time_point::max() - now)) {
        return std::nullopt;
    }
    return now + timeout;
}

int pollTimeout(const std::optional<steady_clock::time_point>& deadline) {
    if (!deadline) {
        return -1;
    }
    const auto left = *deadline - steady_clock::now();
    if (left <= steady_clock::duration::zero()) {
        return 0;
    }
    // With 0.4 ms left this gives 1; rounding down would give 0 and make a polling loop spin until
    // the deadline.
    const auto ms = std::chrono::ceil<milliseconds>(left).count();
    return static_cast<int>(std::min<std::int64_t>(ms, INT_MAX));
}

} // namespace quorba::platform::posix
