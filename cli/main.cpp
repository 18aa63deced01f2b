#include "cli/appFolderChoice.h"
#include "cli/definitionReports.h"
#include "cli/options.h"
#include "cli/syncCommand.h"
#include "cli/watchCommand.h"
#include "cli/windowLauncher.h"
#include "platform/programArguments.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace quorba::cli;
    // The arguments in UTF-8, as every text inside the program is.
    std::vector<std::string> words = quorba::platform::programArguments(argc, argv);
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    argc = static_cast<int>(words.size());
    argv = arguments.data();
    const parseOutcome outcome = parseCommandLine(argc, argv);
    if (!outcome.options) {
        std::fputs(outcome.output.c_str(), stdout);
        std::fputs(outcome.error.c_str(), stderr);
        return outcome.exitStatus;
    }
    switch (outcome.options->mode) {
    case commandMode::sync:
        return runSync(*outcome.options);
    case commandMode::watch:
        return runWatch(*outcome.options);
    case commandMode::list:
        return listDefinitions(*outcome.options);
    case commandMode::check:
        return checkDefinitions(*outcome.options);
    case commandMode::where:
        return printWhere(*outcome.options);
    case commandMode::window:
        break;
    }
    return openWindow(argc > 0 ? argv[0] : "quorba", *outcome.options);
}
