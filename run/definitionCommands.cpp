/*
 * Turns one entry of a definition's [command] section into a started process and returns without
 * waiting for its end. The text is read, its parameters are replaced, it is split into words, and
 * those words go to the system, wrapped by the launcher if it takes such commands. A missing or
 * blank command gives false without a notice from here, while an unclosed quote or a refused start
 * is told through face.
 */
#include "run/definitionCommands.h"

#include "run/commandExecution.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quorba::run {

definitionCommands::definitionCommands(settings::applicationFolder& folder, frontEnd& shownOn,
                                       definitionParameters& definitionParameters)
    : appFolder(folder), face(shownOn), parameters(definitionParameters) {}

bool definitionCommands::start(std::string_view definitionName, std::string_view key,
                               const model::replacingParameter& table, const commandLauncher* launcher) {
    model::result<std::string> read =
        appFolder.readIniString("command", key, std::string_view("\0", 1), parameters.fileOf(definitionName));
    if (!parameters.read(read, noticeKind::commandStart)) {
        return false;
    }
    // Without a NUL, find gives npos and min keeps the full length; with the default it gives 0.
    std::string commandLine = std::move(*read);
    // The default of one NUL reads as the empty text, as a C string would.
    commandLine.resize(std::min(commandLine.size(), commandLine.find('\0')));
    if (commandLine.empty()) {
        return false;
    }
    // Problems are passed on before expanded is looked at, so those of a line that still expands
    // are not lost.
    std::vector<model::parameterProblem> problems;
    const bool expanded = table.replace(commandLine, &problems);
    parameters.tell(problems, definitionName);
    if (!expanded) {
        return false;
    }

    platform::processRequest request;
    bool unclosed = false;
    request.words = platform::splitCommandLine(commandLine, &unclosed);
    if (request.words.empty()) {
        return false;
    }
    if (unclosed) {
        face.notice(noticeKind::commandStart, std::string(unclosedQuoteRefusal) + " (" + std::string(key) +
                                                  " command of " + std::string(definitionName) + ")");
        return false;
    }
    // Wrapped only after the checks above, because a wrapped list would no longer be empty. No
    // wait is given, as nothing here waits for the command.
    if (launcher && launcher->launchesDefinitionCommands()) {
        request.words = launcher->wordsFor(request.words, std::nullopt);
    }
    request.output = face.consoleOutput();
    request.error = face.consoleOutput();
    const platform::startResult started = appFolder.system().start(request);
    if (!started) {
        std::string message = started.reason();
        message.append(" (").append(key).append(" command of ").append(definitionName).append(")");
        face.notice(noticeKind::commandStart, message);
        return false;
    }
    return true;
}

} // namespace quorba::run
