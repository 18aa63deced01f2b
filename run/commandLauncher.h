#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::run {

/// How a command started through a launcher ended, as the launcher tells
/// from its exit status and its own lines in the capture.
struct launchedEnd {
    enum class kind {
        asExited,       // the exit status is the command's own
        bySignal,       // the command was ended by signal
        notStarted,     // the command could not be started; reason says why
        launcherFailed, // the launcher could not run the command; reason says why
    };
    kind how = kind::asExited;
    int signal = 0;
    std::string reason;
};

/// A command line that file commands run through (and begin and end
/// commands, when it says so): its words go in front of theirs. The engine
/// knows no launcher by name; a front end chooses one for the words given,
/// and the launcher tells what its own endings mean.
class commandLauncher {
public:
    virtual ~commandLauncher() = default;

    /// The words to start for a command's words. timeLimit, when given, is
    /// how long the command may run; a launcher that can enforce it passes
    /// it on.
    virtual std::vector<std::string> wordsFor(const std::vector<std::string>& words,
                                              std::optional<std::chrono::milliseconds> timeLimit) const = 0;
    /// Whether begin and end commands run through it too.
    virtual bool launchesDefinitionCommands() const = 0;
    /// The words it was given, for what the front ends show.
    virtual const std::vector<std::string>& words() const = 0;
    /// How a command that exited with exitStatus (not 0) and wrote captured ended.
    virtual launchedEnd endOf(int exitStatus, std::string_view captured) const = 0;
    /// Whether a Cancel ends the commands under way (asking them to end, then
    /// waiting), since left running they would hold the launcher's resources.
    virtual bool cancelEndsCommands() const = 0;
};

} // namespace quorba::run
