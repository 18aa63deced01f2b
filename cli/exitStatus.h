#pragma once

#include "check/checkVerdict.h"
#include "run/runRequest.h"

#include <optional>

namespace quorba::cli {

/// Exit statuses of the program.
inline constexpr int exitSucceeded = 0;
inline constexpr int exitFailed = 1;   // a selected file failed, or the run could not finish cleanly
inline constexpr int exitUsage = 2;    // a usage error, an unknown or missing definition, an unreadable file
inline constexpr int exitLauncher = 3; // the launcher could not run commands

/// How a command of the command line ended: what its exit status is made of.
/// A field left at its default says nothing went that way.
struct commandOutcome {
    /// Refused before or between runs, the reason told: a usage error, an
    /// unknown definition or none at all, a definition or settings file
    /// that could not be read, a busy folder with --no-wait, problems found
    /// before a run with --strict.
    bool refused = false;
    bool outOfMemory = false;
    /// The log, a listing or a report could not be written.
    bool outputLost = false;
    /// The signal that ended the running command (a second Ctrl+C); 0 for none.
    int endingSignal = 0;
    /// The run's outcome, the last one's for a watch.
    std::optional<run::runOutcome> run = std::nullopt;
    /// What --check found.
    std::optional<check::checkVerdict> check = std::nullopt;
};

/// The one way from an outcome to an exit status, the first that applies:
/// 128 + the signal after a second Ctrl+C; 2 when refused, out of memory, a
/// parameter expanded past its bound, or the check found errors; 3 when the
/// launcher could not run commands; 1 when output was lost, the run did not
/// succeed (a file failed, the run was stopped, its report not written) or
/// the check found warnings only; else 0.
int exitStatusFor(const commandOutcome& outcome);

} // namespace quorba::cli
