/*
 * Commands that outlived their wait sit in one list until a zero-length wait finds them finished,
 * when their record moves to a second list. Only look() makes that move, directly or through
 * takeEnded() and endAll(), so an end goes unnoticed until one of them is called.
 */
#include "run/lateCommands.h"

#include <algorithm>
#include <utility>

namespace quorba::run {

lateCommands::~lateCommands() = default;

void lateCommands::keep(std::unique_ptr<platform::process> process, std::string path, std::size_t fileNumber,
                        std::chrono::steady_clock::time_point startedAt) {
    kept one{std::move(process), {}, startedAt};
    one.end.path = std::move(path);
    one.end.fileNumber = fileNumber;
    running.push_back(std::move(one));
}

// The pointers stay owned here and dangle once look() finds their process finished.
std::vector<platform::process*> lateCommands::processes() const {
    std::vector<platform::process*> each;
    for (const kept& one : running)
        each.push_back(one.process.get());
    return each;
}

platform::process* lateCommands::runningFor(std::string_view path) const {
    if (path.empty())
        return nullptr;
    for (const kept& one : running) {
        if (one.end.path == path)
            return one.process.get();
    }
    return nullptr;
}

void lateCommands::look() {
    for (kept& one : running) {
        const platform::waitOutcome outcome = one.process->wait(std::chrono::milliseconds::zero());
        if (outcome == platform::waitOutcome::timedOut)
            continue;
        lateEnd end = std::move(one.end);
        // Runs to this look, not the end itself: ended after 3 s but seen after 5 s gives 5 s.
        end.duration = std::chrono::steady_clock::now() - one.startedAt;
        if (outcome == platform::waitOutcome::ended) {
            if (const int signal = one.process->endSignal(); signal != 0)
                end.signal = platform::signalName(signal);
            else
                end.exitStatus = one.process->exitStatus();
        }
        ended.push_back(std::move(end));
        // Null marks the element for the erase below; erasing here would invalidate the loop.
        one.process.reset();
    }
    std::erase_if(running, [](const kept& one) { return one.process == nullptr; });
}

std::vector<lateEnd> lateCommands::takeEnded() {
    look();
    return std::exchange(ended, {});
}

void lateCommands::endAll(std::chrono::milliseconds grace) {
    for (kept& one : running) {
        if (one.process->wait(std::chrono::milliseconds::zero()) == platform::waitOutcome::timedOut) {
            // Set before look() moves the record out; a command that had already ended keeps
            // false.
            one.end.endedByQuorba = true;
            one.process->endGroup(grace);
        }
    }
    look();
}

} // namespace quorba::run
