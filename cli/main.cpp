#include "cli/definitionReports.h"
#include "cli/options.h"
#include "cli/syncCommand.h"
#include "cli/windowLauncher.h"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace quorba::cli;
    const parseOutcome outcome = parseCommandLine(argc, argv);
    if (!outcome.options) {
        std::fputs(outcome.output.c_str(), stdout);
        std::fputs(outcome.error.c_str(), stderr);
        return outcome.exitStatus;
    }
    switch (outcome.options->mode) {
    case commandMode::sync:
        return runSync(*outcome.options);
    case commandMode::list:
        return listDefinitions(*outcome.options);
    case commandMode::check:
        return checkDefinitions(*outcome.options);
    case commandMode::window:
        break;
    }
    return openWindow(argc > 0 ? argv[0] : "quorba", *outcome.options);
}
