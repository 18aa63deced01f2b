#include "platform/processPosix.h"

#include "platform/processWatchPosix.h"
#include "platform/spawnSetupPosix.h"
#include "platform/waitHelpersPosix.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <unistd.h>

namespace quorba::platform {

namespace {

// Set once a kernel says it has no pidfds: every later start uses a thread.
std::atomic<bool> pidfdsMissing{false};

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
        posix::spawnSetup setup;
        if (const int rc = setup.prepare(request); rc != 0) {
            return failure(posix::reasonText(rc));
        }
        // glibc's posix_spawnp shares memory with the child until exec, so a
        // failed exec (ENOENT, EACCES, ENOEXEC) comes back here as the result.
        if (const int rc =
                posix_spawnp(&pid, arguments[0], &setup.actions, &setup.attributes, arguments.data(), environ);
            rc != 0) {
            return failure(posix::reasonText(rc));
        }
    }

    if (watch == exitWatch::pidfd) {
        const int pidfd = posix::openPidfd(pid);
        if (pidfd >= 0) {
            result.started = posix::watchWithPidfd(pid, pidfd);
            return result;
        }
        if (errno == ENOSYS) {
            pidfdsMissing.store(true, std::memory_order_relaxed);
        }
    }
    result.started = posix::watchWithThread(pid);
    return result;
}

void waitForAny(std::span<process* const> running, std::chrono::milliseconds timeout) {
    std::vector<pollfd> watched;
    watched.reserve(running.size());
    for (const process* one : running) {
        if (const int fd = one->waitDescriptor(); fd >= 0) {
            watched.push_back({fd, POLLIN, 0});
        } else {
            // Nothing to sleep on for this one: its own wait is asked again soon.
            timeout = std::min(timeout, std::chrono::milliseconds(10));
        }
    }
    const auto deadline = posix::deadlineAfter(timeout);
    while (::poll(watched.data(), watched.size(), posix::pollTimeout(deadline)) < 0 && errno == EINTR) {
    }
}

unsigned processorCount() {
    // The processors this process may use (taskset, a container's cpuset), not all the machine has.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        if (const int count = CPU_COUNT(&allowed); count > 0) {
            return static_cast<unsigned>(count);
        }
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

} // namespace quorba::platform
