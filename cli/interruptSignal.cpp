/*
 * Turns a SIGINT that arrives after watchInterrupt into a flag, which takeInterrupt reads and
 * clears in one step.
 */
#include "cli/interruptSignal.h"

#include "platform/folderWatch.h"

#include <atomic>
#include <csignal>

namespace quorba::cli {

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

void onInterrupt(int) {
    // Back to the default action, so that a second Ctrl+C ends the program.
    std::signal(SIGINT, SIG_DFL);
    interrupted.store(true);
    platform::wakeWatchers(); // a watch waiting for changes ends its wait
}

} // namespace

void watchInterrupt() {
    interrupted.store(false);
    std::signal(SIGINT, onInterrupt);
}

bool takeInterrupt() { return interrupted.exchange(false); }

} // namespace quorba::cli
