/*
 * Turns the command line into one mode of the program and returns that mode's exit status. The
 * arguments are rebuilt in UTF-8 and parsed, and a parse that yields no options ends the program
 * with its own output and status. Otherwise runMode hands the options to the function of the mode,
 * and main reports running out of memory there.
 */
#include "cli/appFolderChoice.h"
#include "cli/definitionReports.h"
#include "cli/exitStatus.h"
#include "cli/options.h"
#include "cli/syncCommand.h"
#include "cli/watchCommand.h"
#include "cli/windowLauncher.h"
#include "platform/programArguments.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

// Completes the sentence "out of memory while ...". It returns literals, so it needs no memory of
// its own when there is none left.
const char* activityOf(quorba::cli::commandMode mode) {
    using quorba::cli::commandMode;
    switch (mode) {
    case commandMode::sync:
        return "running the definition";
    case commandMode::watch:
        return "watching";
    case commandMode::list:
        return "listing the definitions";
    case commandMode::check:
        return "checking the definitions";
    case commandMode::where:
        return "finding the application folder";
    case commandMode::window:
        break;
    }
    return "running the window";
}

int runMode(const quorba::cli::commandLineOptions& options, int argc, char** argv) {
    using namespace quorba::cli;
    // The switch has no default, so that a compiler can warn of a mode that is not handled. The
    // window is what remains after it.
    switch (options.mode) {
    case commandMode::sync:
        return runSync(options);
    case commandMode::watch:
        return runWatch(options);
    case commandMode::list:
        return listDefinitions(options);
    case commandMode::check:
        return checkDefinitions(options);
    case commandMode::where:
        return printWhere(options);
    case commandMode::window:
        break;
    }
    return openWindow(argc > 0 ? argv[0] : "quorba", options);
}

} // namespace

int main(int argc, char** argv) {
    using namespace quorba::cli;
    // The arguments in UTF-8, as every text inside the program is.
    std::vector<std::string> words = quorba::platform::programArguments(argc, argv);
    std::vector<char*> arguments;
    // The pointers lead into the strings of words, which must therefore neither change nor go away
    // while argv is in use.
    for (std::string& word : words)
        arguments.push_back(word.data());
    // Keeps the rule of C that argv[argc] is null; argc is taken from words and does not count it.
    arguments.push_back(nullptr);
    argc = static_cast<int>(words.size());
    argv = arguments.data();
    const parseOutcome outcome = parseCommandLine(argc, argv);
    // Either text may be empty, and the parser's status decides whether this end counts as an
    // error.
    if (!outcome.options) {
        std::fputs(outcome.output.c_str(), stdout);
        std::fputs(outcome.error.c_str(), stderr);
        return outcome.exitStatus;
    }
    try {
        return runMode(*outcome.options, argc, argv);
    } catch (const std::bad_alloc&) {
        // Said plainly and ended as an error, not an abort with a core.
        std::fprintf(stderr, "quorba: out of memory while %s\n", activityOf(outcome.options->mode));
        return exitStatusFor({.outOfMemory = true});
    }
}
