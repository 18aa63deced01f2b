/*
 * Shapes a command's captured output for the log, builds the text of a failure, and decides by
 * debug level whether a file's command is started. At levels 0 and 1 the pool takes the command
 * and closes its log entry when it ends. At other levels the entry is closed at once and nothing
 * is started.
 */
#include "run/commandExecution.h"

#include "model/textHelpers.h"
#include "run/commandPool.h"
#include "run/runDriver.h"

#include <utility>
#include <vector>

namespace quorba::run {

namespace {

constexpr std::string_view separatorLine =
    "\r\n -------------------------------------------------------------------\r\n";

} // namespace

std::string formatCapturedText(std::string_view captured) {
    // On input shorter than two bytes substr returns what is there, so nothing throws and nothing
    // is dropped.
    if (captured.substr(0, 2) == "\r\n") {
        captured.remove_prefix(2);
    }
    std::string formatted;
    formatted.reserve(captured.size() + captured.size() / 8);
    std::size_t from = 0;
    for (;;) {
        std::size_t breakAt = captured.find("\r\n", from);
        if (breakAt == std::string_view::npos) {
            formatted.append(captured.substr(from));
            break;
        }
        // A final CR LF gets its six blanks too; the trim after the loop takes them off, so
        // "a\r\n" comes out unchanged.
        formatted.append(captured.substr(from, breakAt + 2 - from)).append("      ");
        from = breakAt + 2;
    }
    std::size_t kept = formatted.find_last_not_of(' ');
    formatted.resize(kept == std::string::npos ? 0 : kept + 1);
    return formatted;
}

std::string failureMessage(std::string_view description, std::string_view appPath, const folderHandles& handles) {
    // The description may name a file or folder too.
    std::string message = model::visible(description);
    message.append("\r\n APP_PATH:").append(appPath);
    message.append("\r\n hProcess:").append(std::to_string(handles.hProcess));
    message.append("\r\n lnghFile:").append(std::to_string(handles.lnghFile));
    model::appendVisible(message.append("\r\n strnameFile:"), handles.fileName);
    return message;
}

void handleFailure(runDriver& driver, std::string_view description, const folderHandles& handles) {
    driver.showFailure(failureMessage(description, driver.folder().APP_PATH(), handles));
}

namespace {

// A file whose command does not run is told finished all the same, where the log stands.
void tellNotRun(runDriver& driver, std::vector<std::string>&& words) {
    // Only the observer's pointer is captured, so it must still exist when the callback is called.
    if (runObserver* observer = driver.observer) {
        commandResult result;
        result.words = std::move(words);
        driver.inLogOrder([observer, result = std::move(result)] { observer->fileFinished(result); });
    }
}

} // namespace

model::result<void> runFileCommand(runDriver& driver, folderHandles& handles, std::vector<std::string>&& words,
                                   const std::vector<std::string>& targets, const std::string& filePath,
                                   const startAs& how) {
    if (driver.debugLevel == 0 || driver.debugLevel == 1) {
        // The command closes the entry, with the pieces of the level then, as it ends.
        model::result<void> started = driver.commands().start(handles, std::move(words), targets, filePath, how);
        // Only an output file that cannot be created leads here. The pool logs a refusal or a
        // failed process start as the file's entry and returns success.
        if (!started) {
            tellNotRun(driver, std::move(words)); // left as they were: nothing started
        }
        return started;
    }
    driver.appendLog(closingOfLevel(driver.debugLevel));
    tellNotRun(driver, std::move(words));
    return {};
}

// At level 0 nothing is added, since the pool's closeEntry has already written the end of the
// entry.
std::string_view closingOfLevel(int debugLevel) {
    if (debugLevel == 2) {
        return "\r\n";
    }
    if (debugLevel == 1 || debugLevel == 3) {
        return separatorLine;
    }
    return {};
}

} // namespace quorba::run
