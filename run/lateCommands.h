#pragma once

#include "platform/system.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::run {

/// How long a command asked to end (SIGTERM) has before it is ended at once (SIGKILL).
inline constexpr std::chrono::seconds endGrace{2};

/// How a file command that outlived its wait ended after all.
struct lateEnd {
    std::string path;              // the selected file, empty when the run named none
    std::size_t fileNumber = 0;    // its place among the files its run selected, from 1
    std::optional<int> exitStatus; // when it exited rather than being ended by a signal
    std::string signal;            // the signal that ended it ("SIGTERM")
    bool endedByQuorba = false;    // ended by Quorba, as its front end was asked to end it
    std::chrono::nanoseconds duration{}; // from its start to its end
};

/// File commands still running when their wait ended. They stay here beyond
/// the run that started them, so that the program knows what it left
/// running: a headless front end waits for them before it exits, a later run
/// of the same process starts no second command for their file, and each is
/// reaped as soon as a wait sees it end.
class lateCommands {
public:
    lateCommands() = default;
    lateCommands(const lateCommands&) = delete;
    lateCommands& operator=(const lateCommands&) = delete;
    /// Those still running are left to the process layer, which reaps them.
    ~lateCommands();

    void keep(std::unique_ptr<platform::process> process, std::string path, std::size_t fileNumber,
              std::chrono::steady_clock::time_point startedAt);
    /// The commands still running, as of the last look.
    std::size_t count() const { return running.size(); }
    /// Their processes, for a wait that also wakes when one of them ends.
    std::vector<platform::process*> processes() const;
    /// The running command of the file path, or null. An empty path names none.
    platform::process* runningFor(std::string_view path) const;
    /// Takes the ends of those that have ended since the last look (in the
    /// order they were kept); each of them is reaped.
    void look();
    /// The ends seen so far, handed over and forgotten.
    std::vector<lateEnd> takeEnded();
    /// Ends every one still running and its process group (SIGTERM, then
    /// SIGKILL after grace), and looks.
    void endAll(std::chrono::milliseconds grace);

private:
    struct kept {
        std::unique_ptr<platform::process> process;
        lateEnd end;
        std::chrono::steady_clock::time_point startedAt;
    };

    std::vector<kept> running;
    std::vector<lateEnd> ended;
};

} // namespace quorba::run
