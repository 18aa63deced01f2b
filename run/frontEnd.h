#pragma once

#include "platform/system.h"

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace quorba::run {

enum class sound {
    standard,
    warning
};

/// Log pieces a front end may show in a way of their own (a colour); their
/// text is the same as any other piece's.
enum class logPiece {
    plain,
    folderLine, // a folder's line, with its line break
    failure,    // " - failure", " - waiting failed"
    timeOut,    // " - time out"
    notice,     // a front end's own line (a problem, an explanation): shown, never in the run report
};

/// Messages of the engine that are not part of the log.
enum class noticeKind {
    parameterProblem, // a refused parameter line, a value holding its own key
    commandStart,     // a begin or end command that could not be started
    reportWrite,      // the run report could not be written
    folderBusy,       // another run holds the application folder
    failureMemory,    // the memory of failed files could not be read or written
    explanation,      // why a file was selected or found fresh (--explain)
};

/// What a run needs from the program's face: showing, waiting and sounding.
/// The window and the command line each implement it, tests use a recorder.
/// What the user chose comes in a runRequest; what happened goes back in a
/// runOutcome.
class frontEnd {
public:
    virtual ~frontEnd() = default;

    // The driver owns the log text; these show its changes.
    virtual void logCleared() = 0;
    virtual void logAppended(std::string_view piece) = 0;
    /// A piece of a kind the front end may mark; by default shown as any other.
    virtual void logMarked(std::string_view piece, logPiece) { logAppended(piece); }
    /// Brings the log's first line into view (a run with failures).
    virtual void moveLogCaretToStart() {}

    /// Lets pending events run: clicks, menu choices, repainting, the hot key.
    virtual void yield() = 0;
    /// Waits a moment between two looks at something no event announces.
    virtual void pauseFor(std::chrono::milliseconds span) { std::this_thread::sleep_for(span); }

    /// Waits for a file command at most timeout. The window keeps painting
    /// meanwhile but handles no input; the default simply blocks.
    virtual platform::waitOutcome waitFor(platform::process& started, std::chrono::milliseconds timeout) {
        return started.wait(timeout);
    }

    /// Waits at most timeout until one of several file commands has ended,
    /// with the same care as waitFor; which one is left to each one's wait.
    virtual void waitForAny(std::span<platform::process* const> running, std::chrono::milliseconds timeout) {
        if (running.size() == 1) {
            waitFor(*running.front(), timeout);
        } else {
            platform::waitForAny(running, timeout);
        }
    }

    /// At a run's start: hides the console unless the user keeps it shown.
    virtual void hideConsoleUnlessKept() {}
    /// Where commands' console output goes.
    virtual platform::streamTarget consoleOutput() { return platform::streamTarget::inherited(); }

    virtual void beep(sound) {}

    /// The failure handler's modal message.
    virtual void showFailure(std::string_view message) = 0;
    virtual void notice(noticeKind kind, std::string_view message) = 0;

    /// Underscores of the summary line (from the log's width and font).
    virtual std::size_t underscoreCount() { return 64; }

    /// A run began (Sync reads "Cancel", the definition list is disabled) or
    /// ended (back to "Sync", the list enabled).
    virtual void showRunning(bool) {}
};

} // namespace quorba::run
