#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <signal.h>
#include <sys/types.h>

// Small pieces shared by the ways of starting and watching a process.
namespace quorba::platform::posix {

/// The text of an errno value, safe from any thread.
std::string reasonText(int error);

/// A waitpid status as an exit status: the code, 128 + the signal, or -1.
int statusOf(int waitStatus);

/// The signal that ended a process with this waitpid status, else 0.
int signalOf(int waitStatus);

/// A pidfd for pid, or -1 with errno set (ENOSYS where the kernel has none).
int openPidfd(pid_t pid);

/// waitpid(pid, WNOHANG), tried again when a signal cuts it short.
pid_t waitWithoutBlocking(pid_t pid, int& waitStatus);

/// The end of a wait of at most timeout from now; nullopt waits without limit.
std::optional<std::chrono::steady_clock::time_point> deadlineAfter(std::chrono::milliseconds timeout);

/// What poll takes for the time left: rounded up, so a wait never ends early.
int pollTimeout(const std::optional<std::chrono::steady_clock::time_point>& deadline);

// Starts a detached thread with every signal blocked, so that signals meant
// for the program never land on a helper thread. False when no thread can be made.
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

} // namespace quorba::platform::posix
