/*
 * Keeps the same flags as a signal arrives, but lets the waits find them by looking every 20 ms.
 * Each wait is cut into steps; between two steps it checks whether the commands are to be ended,
 * and ends their groups itself, not in the handler. watchInterrupt() clears the count and both
 * requests, while the settings made through the other functions stay as they are.
 */
#include "cli/interruptSignal.h"

#include "platform/folderWatch.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

namespace quorba::cli {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::atomic<int> arrived{0};
std::atomic<bool> cancelDue{false};
std::atomic<int> ending{0};
std::atomic<bool> statusShown{false};
std::atomic<bool> underwayNow{true};
std::atomic<bool> cancelEnds{false};

// The console's Ctrl+C arrives as SIGINT on a thread of its own; waits look
// at the flags in short steps, since there is no descriptor to wake.
constexpr milliseconds step{20};

void onInterrupt(int signal) {
    const int count = arrived.fetch_add(1) + 1;
    if (statusShown.load() && count <= 2)
        std::fputs("\r\x1b[K", stderr); // the status line goes; the next redraw brings it back below
    if (count == 1) {
        cancelDue.store(true);
        std::fputs(underwayNow.load() ? cancelMessage : idleMessage, stderr);
    } else {
        ending.store(signal);
        if (count == 2)
            std::fputs(endMessage, stderr);
    }
    platform::wakeWatchers();
    // The C runtime puts the default action back when it delivers a signal; without this line the
    // next Ctrl+C would end the program at once.
    std::signal(signal, onInterrupt);
}

} // namespace

void statusLineShown(bool shown) { statusShown.store(shown); }

void runUnderway(bool underway) { underwayNow.store(underway); }

void watchInterrupt() {
    arrived.store(0);
    cancelDue.store(false);
    ending.store(0);
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

bool takeInterrupt() { return cancelDue.exchange(false); }

int endingSignal() { return ending.load(); }

void endCommandsAtCancel(bool on) { cancelEnds.store(on); }

namespace {

// One signal is enough when endCommandsAtCancel(true) was called; otherwise it takes the second,
// which sets ending.
bool commandsToEnd() { return endingSignal() != 0 || (cancelEnds.load() && arrived.load() > 0); }

} // namespace

platform::waitOutcome waitInterruptibly(platform::process& started, milliseconds timeout) {
    const auto deadline = steady_clock::now() + timeout;
    for (;;) {
        if (commandsToEnd()) {
            started.endGroup(std::chrono::seconds(2));
            return started.wait(milliseconds::zero());
        }
        const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
        // A timeout of 50 ms is waited as about 20, 20 and 10. Once no more than a step was left,
        // the wait just made was the last, and its outcome is returned even if it is timedOut.
        const platform::waitOutcome outcome = started.wait(std::clamp(left, milliseconds::zero(), step));
        if (outcome != platform::waitOutcome::timedOut || left <= step)
            return outcome;
    }
}

void waitAnyInterruptibly(std::span<platform::process* const> running, milliseconds timeout) {
    const auto deadline = steady_clock::now() + timeout;
    for (;;) {
        if (commandsToEnd()) {
            for (platform::process* one : running)
                one->endGroup(std::chrono::seconds(2));
            return;
        }
        const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
        platform::waitForAny(running, std::clamp(left, milliseconds::zero(), step));
        // Asks each command without waiting whether it has ended, since the step may also just
        // have run out.
        for (platform::process* one : running) {
            if (one->wait(milliseconds::zero()) != platform::waitOutcome::timedOut)
                return;
        }
        if (left <= step)
            return;
    }
}

void pauseInterruptibly(milliseconds span) {
    const auto deadline = steady_clock::now() + span;
    // arrived stays above 0 until the next watchInterrupt(), so after a signal further pauses
    // return at once.
    while (arrived.load() == 0 && steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::min(step, span));
}

} // namespace quorba::cli
