#pragma once

#include "run/runDriver.h"

#include <string>
#include <vector>

namespace quorba::testing {

/// The line the log draws after a file's captured output.
inline const std::string logSeparator = "\r\n -------------------------------------------------------------------\r\n";
/// The rule above the summary, at recordingFrontEnd's width.
inline const std::string logUnderscores(64, '_');

/// Runs one file command as the run does and returns the log it alone wrote.
std::string runOneCommand(run::runDriver& driver, int level, const std::string& commandLine);

/// A command at a debug level, and what it leaves: its log and whether it succeeded.
struct commandOutcome {
    const char* name;
    int level;
    const char* commandLine;
    std::string expectedLog;
    bool succeeded;
};

/// Runs each row's command in turn and checks its log and its success.
void expectCommandOutcomes(run::runDriver& driver, const std::vector<commandOutcome>& rows);

} // namespace quorba::testing
