#pragma once

#include "run/frontEnd.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::testing {

/// A front end that records what a run shows: the log, a transcript with
/// the yields marked, the messages, sounds and the running state.
class recordingFrontEnd : public run::frontEnd {
public:
    struct noticeRecord {
        run::noticeKind kind;
        std::string message;
    };

    std::string log;
    /// The log pieces in order, with "{Y}" at every yield and "{C}" where the log was emptied.
    std::string transcript;
    std::size_t yields = 0;
    std::vector<std::string> failures;
    std::vector<noticeRecord> notices;
    std::vector<run::sound> sounds;
    /// Every showRunning, in order: true as a run begins, false as it ends.
    std::vector<bool> runningShown;
    std::size_t hides = 0;
    std::size_t caretMoves = 0;

    /// Whether the user keeps the console shown.
    bool console = false;
    std::size_t underscores = 64;
    platform::streamTarget consoleTarget = platform::streamTarget::inherited();

    /// Called at every yield with its 1-based number, e.g. to press Cancel.
    std::function<void(std::size_t)> onYield;

    void logCleared() override;
    void logAppended(std::string_view piece) override;
    void moveLogCaretToStart() override { ++caretMoves; }
    void yield() override;
    void hideConsoleUnlessKept() override {
        if (!console) {
            ++hides;
        }
    }
    platform::streamTarget consoleOutput() override { return consoleTarget; }
    void beep(run::sound kind) override { sounds.push_back(kind); }
    void showFailure(std::string_view message) override { failures.emplace_back(message); }
    void notice(run::noticeKind kind, std::string_view message) override {
        notices.push_back({kind, std::string(message)});
    }
    std::size_t underscoreCount() override { return underscores; }
    void showRunning(bool running) override { runningShown.push_back(running); }
};

} // namespace quorba::testing
