#include "platform/processPosix.h"

#include "platform/processWatchPosix.h"
#include "platform/spawnSetupPosix.h"
#include "platform/waitHelpersPosix.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorba::platform {

namespace {

// Set once a kernel says it has no pidfds: every later start uses a thread.
std::atomic<bool> pidfdsMissing{false};

/// Where PATH leads a program name, found once and kept for a second, as a
/// shell keeps it. posix_spawnp searches in the child while this process
/// waits for it, one failed exec per folder before the right one: with many
/// short commands that search was a good part of each start.
class programPaths {
public:
    /// The program's file in an absolute PATH folder, or "" where the
    /// standard search must decide (a name with a slash, nothing found, a
    /// relative PATH folder, whose meaning changes with the current folder).
    std::string find(const std::string& name) {
        if (name.empty() || name.find('/') != std::string::npos) {
            return {};
        }
        const char* value = std::getenv("PATH");
        const std::string path = value ? value : "";
        const auto now = std::chrono::steady_clock::now();
        const std::lock_guard<std::mutex> hold(guard);
        if (path != searchedPath || now - foundAt > std::chrono::seconds(1)) {
            found.clear();
            searchedPath = path;
            foundAt = now;
        }
        const auto known = found.find(name);
        if (known != found.end()) {
            return known->second;
        }
        return found.emplace(name, search(path, name)).first->second;
    }

    void forget(const std::string& name) {
        const std::lock_guard<std::mutex> hold(guard);
        found.erase(name);
    }

private:
    static std::string search(const std::string& path, const std::string& name) {
        for (std::size_t from = 0; from <= path.size();) {
            std::size_t to = path.find(':', from);
            if (to == std::string::npos) {
                to = path.size();
            }
            const std::string folder = path.substr(from, to - from);
            from = to + 1;
            const std::string candidate = folder + "/" + name;
            struct stat status {};
            if (::stat(candidate.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
                ::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) != 0) {
                continue;
            }
            return folder.starts_with('/') ? candidate : std::string();
        }
        return {};
    }

    std::mutex guard;
    std::unordered_map<std::string, std::string> found;
    std::string searchedPath;
    std::chrono::steady_clock::time_point foundAt;
};

programPaths knownPrograms;

} // namespace

startResult startPosixProcess(const processRequest& request) {
    return startPosixProcess(request,
                             pidfdsMissing.load(std::memory_order_relaxed) ? exitWatch::thread : exitWatch::pidfd);
}

startResult startPosixProcess(const processRequest& request, exitWatch watch) {
    if (request.words.empty()) {
        return model::failure{std::string(emptyCommandLine)};
    }
    const std::string& program = request.words.front();
    const auto failure = [&](const std::string& reason, model::failureKind kind = model::failureKind::other) {
        return model::failure{cannotStart(program, reason), kind};
    };
    const auto failedWith = [&](int rc) {
        const bool shortage = rc == EAGAIN || rc == EMFILE || rc == ENFILE;
        return failure(posix::reasonText(rc), shortage ? model::failureKind::shortage : model::failureKind::other);
    };
    std::vector<char*> arguments;
    arguments.reserve(request.words.size() + 1);
    for (const std::string& word : request.words) {
        // The program would see the word cut short at the NUL.
        if (word.find('\0') != std::string::npos) {
            return failure(std::string(nulInCommandLine));
        }
        arguments.push_back(const_cast<char*>(word.c_str()));
    }
    arguments.push_back(nullptr);

    pid_t pid = -1;
    {
        posix::spawnSetup setup;
        if (const int rc = setup.prepare(request); rc != 0) {
            return failedWith(rc);
        }
        // glibc's posix_spawn shares memory with the child until exec, so a
        // failed exec (ENOENT, EACCES, ENOEXEC) comes back here as the result.
        // A file found earlier that fails now goes through the standard
        // search, whose result and reason are the ones given.
        int rc = -1;
        if (const std::string file = knownPrograms.find(program); !file.empty()) {
            rc = posix_spawn(&pid, file.c_str(), &setup.actions, &setup.attributes, arguments.data(), environ);
            if (rc != 0) {
                knownPrograms.forget(program);
            }
        }
        if (rc != 0) {
            rc = posix_spawnp(&pid, arguments[0], &setup.actions, &setup.attributes, arguments.data(), environ);
        }
        if (rc != 0) {
            return failedWith(rc);
        }
    }

    if (watch == exitWatch::pidfd) {
        const int pidfd = posix::openPidfd(pid);
        if (pidfd >= 0) {
            return posix::watchWithPidfd(pid, pidfd);
        }
        if (errno == ENOSYS) {
            pidfdsMissing.store(true, std::memory_order_relaxed);
        }
    }
    return posix::watchWithThread(pid);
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

model::result<void> setEnvironmentVariable(const std::string& name, const std::string& value) {
    if (::setenv(name.c_str(), value.c_str(), 1) != 0) {
        return model::failure{"cannot set " + name + ": " + posix::reasonText(errno)};
    }
    return {};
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
