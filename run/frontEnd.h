#pragma once

#include "platform/system.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace quorba::run {

enum class sound {
    standard,
    warning
};

/// Messages of the engine that are not part of the log.
enum class noticeKind {
    parameterProblem, // a refused parameter line, a value holding its own key
    commandStart,     // a begin or end command that could not be started
    reportWrite,      // the run report could not be written
};

/// What a run needs from the program's face: the window and the command line
/// each implement it, tests use a recorder.
class frontEnd {
public:
    virtual ~frontEnd() = default;

    // The driver owns the log text; these show its changes.
    virtual void logCleared() = 0;
    virtual void logAppended(std::string_view piece) = 0;
    /// Brings the log's first line into view (a run with failures).
    virtual void moveLogCaretToStart() {}

    /// Lets pending events run: clicks, menu choices, repainting, the hot key.
    virtual void yield() = 0;

    /// Waits for a file command at most timeout. The window keeps painting
    /// meanwhile but handles no input; the default simply blocks.
    virtual platform::waitOutcome waitFor(platform::process& started, std::chrono::milliseconds timeout) {
        return started.wait(timeout);
    }

    /// The console: whether the user keeps it shown, hiding it, and where
    /// commands' console output goes.
    virtual bool consoleChecked() { return false; }
    virtual void hideConsole() {}
    virtual platform::streamTarget consoleOutput() { return platform::streamTarget::inherited(); }

    virtual void beep(sound) {}

    /// The failure handler's modal message.
    virtual void showFailure(std::string_view message) = 0;
    virtual void notice(noticeKind kind, std::string_view message) = 0;

    /// Underscores of the summary line (from the log's width and font).
    virtual std::size_t underscoreCount() { return 64; }

    // The controls the run reads and sets.
    virtual void setSyncCaption(std::string_view) {}
    virtual void setDefinitionListEnabled(bool) {}
    /// Position of the selected definition, -1 for none.
    virtual int selectedDefinitionIndex() = 0;
    virtual std::string definitionName(int index) = 0;
    /// Position of the selected parameter, -1 for none, and the text being edited.
    virtual int selectedParameterIndex() { return -1; }
    virtual std::string parameterText() { return {}; }
};

} // namespace quorba::run
