/*
 * Turns the arrival of a signal into flags that ordinary code reads at its own pace, and into a
 * byte in a pipe that ends a poll at once. The handler only counts, stores atomics, writes
 * messages and wakes. The waiting functions poll the pipe beside the descriptors of the commands
 * and then look at the flags, so process groups are ended outside the handler. watchInterrupt()
 * has to come first: until it has made the pipe, the waits fall back to plain ones.
 */
#include "cli/interruptSignal.h"

#include "platform/folderWatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quorba::cli {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::atomic<int> arrived{0}; // signals since watchInterrupt
std::atomic<bool> cancelDue{false};
std::atomic<int> lastSignal{0};
std::atomic<int> ending{0};
std::atomic<bool> statusShown{false};
std::atomic<bool> underwayNow{true};
std::atomic<bool> cancelEnds{false};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// A pipe that a signal makes readable, so that a wait wakes at once.
int wakeRead = -1;
int wakeWrite = -1;

void say(const char* text, std::size_t length) {
    // Only write(2) is safe here; a message cut short is no harm.
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text, length);
}

void onInterrupt(int signal) {
    // The writes below may change errno, which the code the signal broke into may be about to
    // read.
    const int saved = errno;
    // Each signal gets a number of its own, even when two threads run the handler at once: 1 makes
    // the Cancel due, 2 and later set ending, and from 3 on nothing more is said.
    const int count = arrived.fetch_add(1) + 1;
    lastSignal.store(signal);
    if (statusShown.load() && count <= 2) {
        say("\r\x1b[K", 4); // the status line goes; the next redraw brings it back below
    }
    if (count == 1) {
        cancelDue.store(true);
        if (underwayNow.load())
            say(cancelMessage, sizeof cancelMessage - 1);
        else
            say(idleMessage, sizeof idleMessage - 1);
    } else {
        ending.store(signal);
        if (count == 2) {
            say(endMessage, sizeof endMessage - 1);
        }
    }
    platform::wakeWatchers(); // a watch waiting for changes ends its wait
    // The pipe does not block, so a full one makes this write fail instead of hanging the handler;
    // the bytes already in it wake the wait just as well.
    if (wakeWrite >= 0) {
        const char one = 1;
        [[maybe_unused]] const auto written = ::write(wakeWrite, &one, 1);
    }
    errno = saved;
}

void catchUnlessIgnored(int signal) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction handler {};
    handler.sa_handler = onInterrupt;
    // With the other signals held back, a second one cannot break into the first one's message on
    // the same thread.
    sigfillset(&handler.sa_mask);
    // Interrupted reads and writes resume by themselves; poll still fails with EINTR, which the
    // waits below take care of.
    handler.sa_flags = SA_RESTART;
    ::sigaction(signal, &handler, nullptr);
}

// Empties the wake pipe; true when a signal had arrived.
bool drainWake() {
    char buffer[64];
    bool any = false;
    // Ends once the pipe is empty, which works only because the read end does not block. Several
    // signals may make one wake; arrived holds their number.
    while (::read(wakeRead, buffer, sizeof buffer) > 0) {
        any = true;
    }
    return any;
}

// Waits at most timeout for fd (-1: none) or a signal; 1 for fd, 2 for a signal, 0 when the time is up.
int waitEither(int fd, steady_clock::time_point deadline) {
    for (;;) {
        // Rounded up, so that 0.4 ms left polls for 1 ms and not for 0, which would report the
        // time as up too early.
        const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now()).count();
        pollfd watched[2] = {{wakeRead, POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = ::poll(watched, fd >= 0 ? 2 : 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return 0;
        }
        if (watched[0].revents != 0) {
            drainWake();
            return 2;
        }
        return 1;
    }
}

} // namespace

void watchInterrupt() {
    arrived.store(0);
    cancelDue.store(false);
    ending.store(0);
    if (wakeRead < 0) {
        int ends[2];
        // Made before the handlers are installed, and kept by later calls, which only drain it so
        // that an old signal does not wake a new wait. O_CLOEXEC keeps it out of the commands.
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            wakeRead = ends[0];
            wakeWrite = ends[1];
        }
    } else {
        drainWake();
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        catchUnlessIgnored(signal);
    }
}

void statusLineShown(bool shown) { statusShown.store(shown); }

void runUnderway(bool underway) { underwayNow.store(underway); }

bool takeInterrupt() { return cancelDue.exchange(false); }

int endingSignal() { return ending.load(); }

void endCommandsAtCancel(bool on) { cancelEnds.store(on); }

namespace {

bool commandsToEnd() { return endingSignal() != 0 || (cancelEnds.load() && arrived.load() > 0); }

} // namespace

platform::waitOutcome waitInterruptibly(platform::process& started, milliseconds timeout) {
    const int ended = started.waitDescriptor();
    if (wakeRead < 0 || ended < 0) {
        return started.wait(timeout);
    }
    // The limit of a year keeps a huge timeout from overflowing the sum.
    const auto deadline =
        steady_clock::now() + std::clamp<milliseconds>(timeout, milliseconds::zero(), std::chrono::hours(24 * 365));
    for (;;) {
        // Looked at before each poll: a signal from before this call counts even if an earlier
        // wait has drained its byte.
        if (commandsToEnd()) {
            started.endGroup(std::chrono::seconds(2));
            return started.wait(milliseconds::zero());
        }
        const int woke = waitEither(ended, deadline);
        if (woke == 2) {
            continue; // a signal: the loop looks at what it asked for
        }
        const platform::waitOutcome outcome = started.wait(milliseconds::zero());
        // A ready descriptor with the command not yet reported as ended goes round again, unless
        // the time is up.
        if (outcome != platform::waitOutcome::timedOut || woke == 0) {
            return outcome;
        }
    }
}

void waitAnyInterruptibly(std::span<platform::process* const> running, milliseconds timeout) {
    std::vector<pollfd> watched{{wakeRead, POLLIN, 0}};
    for (const platform::process* one : running) {
        if (one->waitDescriptor() < 0 || wakeRead < 0) {
            platform::waitForAny(running, timeout); // nothing to wake this wait: as without signals
            return;
        }
        watched.push_back({one->waitDescriptor(), POLLIN, 0});
    }
    const auto deadline =
        steady_clock::now() + std::clamp<milliseconds>(timeout, milliseconds::zero(), std::chrono::hours(24 * 365));
    for (;;) {
        if (commandsToEnd()) {
            for (platform::process* one : running) {
                one->endGroup(std::chrono::seconds(2));
            }
            return;
        }
        const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now()).count();
        const int ready =
            ::poll(watched.data(), watched.size(), static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready > 0 && watched[0].revents != 0) {
            drainWake();
            watched[0].revents = 0;
            // If a command ended along with the signal, the caller hears of that first; the flags
            // stay set for the next call.
            if (std::none_of(watched.begin() + 1, watched.end(), [](const pollfd& p) { return p.revents != 0; })) {
                continue; // a signal: the loop looks at what it asked for
            }
        }
        return;
    }
}

void pauseInterruptibly(milliseconds span) {
    if (wakeRead < 0) {
        ::usleep(static_cast<useconds_t>(std::min<long long>(span.count(), 1000) * 1000));
        return;
    }
    // A byte left by an earlier signal ends this pause at once.
    waitEither(-1, steady_clock::now() + span);
}

} // namespace quorba::cli
