#include "run/commandExecution.h"

#include "model/textHelpers.h"
#include "run/runDriver.h"
#include "settings/applicationFolder.h"

#include <chrono>
#include <memory>
#include <vector>

namespace quorba::run {

namespace {

constexpr std::string_view separatorLine =
    "\r\n -------------------------------------------------------------------\r\n";

// Closes the output file on every way out, the failure path included.
class outputFile {
public:
    outputFile(platform::system& system, int fd) : sys(system), descriptor(fd) {}
    outputFile(const outputFile&) = delete;
    outputFile& operator=(const outputFile&) = delete;
    ~outputFile() { close(); }
    int get() const { return descriptor; }
    void close() {
        if (descriptor >= 0) {
            sys.closeDescriptor(descriptor);
            descriptor = -1;
        }
    }

private:
    platform::system& sys;
    int descriptor;
};

} // namespace

std::string formatCapturedText(std::string_view captured) {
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

// The command's error output, and at level 1 its standard output too, go to
// the output file. A start that fails carries its reason in error.
platform::startResult startCommand(runDriver& driver, const std::vector<std::string>& words, int fd) {
    platform::processRequest request;
    request.words = words;
    request.error = platform::streamTarget::to(fd);
    request.output = driver.debugLevel != 0 ? platform::streamTarget::to(fd) : driver.face().consoleOutput();

    platform::startResult started;
    if (request.words.empty()) {
        started.error = "cannot start: the command line names no program";
        return started;
    }
    started = driver.folder().system().start(request);
    if (!started.started && started.error.empty()) {
        started.error = "cannot start " + request.words.front();
    }
    return started;
}

// Waits for the command and tells how it ended; for one that ended within its
// wait with an exit status other than 0 or by a signal, the reason is a line
// of text.
void waitForCommand(runDriver& driver, platform::process& started, commandResult& result) {
    const auto begun = std::chrono::steady_clock::now();
    const platform::waitOutcome waited = driver.face().waitFor(started, driver.commandWait);
    result.duration = std::chrono::steady_clock::now() - begun;
    switch (waited) {
    case platform::waitOutcome::ended:
        result.end = commandEnd::succeeded;
        if (const int signal = started.endSignal(); signal != 0) {
            result.signal = platform::signalName(signal);
            result.reason = "ended by signal " + result.signal;
        } else {
            result.exitStatus = started.exitStatus();
            if (*result.exitStatus != 0) {
                result.reason = "exit status " + std::to_string(*result.exitStatus);
            }
        }
        break;
    case platform::waitOutcome::timedOut:
        result.end = commandEnd::timedOut;
        driver.appendLog(" - time out", logPiece::timeOut);
        break;
    case platform::waitOutcome::failed:
        result.end = commandEnd::waitFailed;
        driver.appendLog(" - waiting failed", logPiece::failure);
        break;
    }
}

// The reason a command failed, as the last line of what it wrote.
void appendEndReason(std::string& captured, const std::string& reason) {
    if (!captured.empty() && !captured.ends_with("\r\n")) {
        captured.append("\r\n");
    }
    captured.append(reason).append("\r\n");
}

// Ends the file's entry: a line break after a success, else the failure and
// what the command wrote.
void closeEntry(runDriver& driver, bool succeeded, const std::string& captured) {
    if (succeeded) {
        ++driver.succeededCount;
        driver.appendLog("\r\n");
    } else {
        driver.appendLog(" - failure", logPiece::failure);
        std::string piece = "\r\n   - ";
        piece.append(formatCapturedText(captured));
        driver.appendLog(piece);
    }
}

commandResult executeAndCapture(runDriver& driver, folderHandles& handles, const std::vector<std::string>& words) {
    frontEnd& ui = driver.face();
    platform::system& sys = driver.folder().system();
    const std::string outputPath = driver.folder().pathOf(settings::commandOutputFileName);

    // Each command gets a new output file, so one that outlived its wait
    // writes only into its own.
    std::string error;
    int fd = sys.createFresh(outputPath, &error);
    handles.lnghFile = fd;
    if (fd < 0) {
        // Running the command now would report nothing of it, or an older file's text.
        throw processFailure{error.empty() ? "cannot create " + outputPath : error};
    }
    outputFile output(sys, fd);

    commandResult result;
    result.words = words;
    platform::startResult started = startCommand(driver, words, fd);
    handles.hProcess = started.started ? started.started->id() : 0;
    if (started.started) {
        waitForCommand(driver, *started.started, result);
    }
    ui.yield();
    // A command still running is left to the process layer, which reaps it when it ends.
    started.started.reset();
    ui.yield();
    // Read back through the descriptor, which still names this command's
    // own file: by name it could be another run's file, or a link put there.
    std::optional<std::string> content;
    if (handles.hProcess != 0) {
        content = sys.readDescriptor(fd);
    }
    output.close();

    std::string captured;
    if (handles.hProcess != 0) {
        if (!content) {
            throw processFailure{"cannot read " + outputPath};
        }
        captured = std::move(*content);
        if (driver.observer) {
            result.captured = captured; // a copy only for one who asked: captures may be large
        }
        result.succeeded = captured.empty() && result.reason.empty();
        platform::toLogLineBreaks(captured);
    } else {
        // A start failure is no success; its reason reads like output of its own.
        result.end = commandEnd::cannotStart;
        result.reason = std::move(started.error);
        captured = result.reason + "\r\n";
    }
    if (result.end == commandEnd::succeeded && !result.succeeded) {
        result.end = commandEnd::failed;
    }
    if (handles.hProcess != 0 && !result.reason.empty()) {
        appendEndReason(captured, result.reason);
    }
    closeEntry(driver, result.succeeded, captured);
    ui.yield();
    return result;
}

} // namespace

void runFileCommand(runDriver& driver, folderHandles& handles, const std::vector<std::string>& words) {
    commandResult result;
    if (driver.debugLevel == 0 || driver.debugLevel == 1) {
        result = executeAndCapture(driver, handles, words);
    } else {
        result.words = words;
    }
    if (driver.debugLevel == 2) {
        driver.appendLog("\r\n");
    }
    if (driver.debugLevel == 1 || driver.debugLevel == 3) {
        driver.appendLog(separatorLine);
    }
    if (driver.observer) {
        driver.observer->fileFinished(result);
    }
}

} // namespace quorba::run
