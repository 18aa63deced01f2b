#pragma once

#include "model/result.h"
#include "platform/windowsCommandLine.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::run {

class runDriver;

/// The values one folder's processing keeps across its files, as the
/// failure message reports them.
struct folderHandles {
    long long lnghFile = 0; // descriptor of the output file opened last, -1 after a failed creation
    long long hProcess = 0; // process id of the command started last, 0 after a failed start
    std::string fileName;   // the file being examined, empty before the first
};

/// The captured output as the log shows it: one leading CR LF dropped, six
/// blanks after every CR LF, trailing blanks removed.
std::string formatCapturedText(std::string_view captured);

/// The failure handler's message: the description, then the fields
/// APP_PATH, hProcess, lnghFile and strnameFile, each on its own line.
std::string failureMessage(std::string_view description, std::string_view appPath, const folderHandles& handles);

/// Reports a failure the way the one failure handler does (a modal message)
/// and asks the run to stop.
void handleFailure(runDriver& driver, std::string_view description, const folderHandles& handles);

/// The refusal of a file command whose line ends inside a quotation: what its
/// words would be is a guess, so nothing is started.
inline constexpr std::string_view unclosedQuoteRefusal = "unclosed quote in the command line";

/// How a file's command is to start: not at all (refusal says why), or
/// through the command line cmdLine that cmd.exe reads (Windows).
struct startAs {
    std::string refusal;
    std::optional<platform::cmdCommandLine> cmdLine;
};

/// Runs a selected file's command (its words, placeholders filled) at the
/// executing levels, captures its output and closes the file's entry in the
/// log, at once or, with several jobs, as the command ends. targets are
/// the file's expanded targets, filePath the file's path. Fails, nothing
/// started, when the output file cannot be created: the folder's processing
/// ends there. how.refusal fails the command with that reason, nothing started.
/// words are taken over once the command is under way (a long command is not
/// copied); a failure leaves them as they were.
model::result<void> runFileCommand(runDriver& driver, folderHandles& handles, std::vector<std::string>&& words,
                                   const std::vector<std::string>& targets = {}, const std::string& filePath = {},
                                   const startAs& how = {});

/// The pieces that close every entry at a debug level: a line break at 2,
/// the separator line at 1 and 3.
std::string_view closingOfLevel(int debugLevel);

} // namespace quorba::run
