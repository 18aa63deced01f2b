#pragma once

#include "cli/exitStatus.h"
#include "cli/optionWords.h"
#include "run/watchSession.h"

#include "run/fileReason.h"

#include <optional>
#include <string>
#include <vector>

namespace quorba::cli {

enum class commandMode {
    window,
    sync,
    watch,
    list,
    check,
    where
};

/// When the log on a terminal is coloured.
enum class colorChoice {
    automatic, // when standard output is a terminal and NO_COLOR is unset or empty
    always,
    never
};

/// One --set NAME=VALUE.
struct parameterSetting {
    std::string name;
    std::string value;
};

struct commandLineOptions {
    commandMode mode = commandMode::window;
    std::optional<std::string> definition; // --sync DEFINITION, or the first of --check's
    std::vector<std::string> checkDefinitions;
    std::optional<std::string> appDir;
    int level = 0;
    bool noWait = false; // --no-wait: a busy application folder ends the run at once
    bool strict = false; // --strict: problems found before a run end it with status 2
    bool forgetFailures = false; // --forget-failures: the definition's failed files forgotten first
    run::explainLevel explain = run::explainLevel::off; // --explain, --explain=all
    int jobs = 1;        // --jobs: file commands at once, 0 for one per processor
    std::optional<int> timeoutSeconds; // --timeout: the wait for a file command, 0 for none
    int walkers = 0;     // --walkers: threads that walk the folders, 0 for the default
    std::optional<std::string> launcher; // --launcher WORDS: what file commands run through
    std::vector<parameterSetting> settings;
    std::optional<std::string> reportJson; // --report-json FILE: the run as JSON
    colorChoice color = colorChoice::automatic;
    int debounceMilliseconds = 200; // --watch: quiet this long before a sync
    // --watch: a sync starts at the latest this long after the first change
    int debounceCeilingMilliseconds = 2000;
    double pollSeconds =
        double(run::defaultRescanInterval.count()) / 1000; // --watch: rescan of folders without a watch
};

/// What the arguments ask for: options to act on, or a text to print and
/// the status to exit with (--help, --version, a usage error).
struct parseOutcome {
    std::optional<commandLineOptions> options;
    std::string output; // for standard output
    std::string error;  // for standard error
    int exitStatus = exitSucceeded;
};

parseOutcome parseCommandLine(int argc, const char* const* argv);

/// The text of --help, made from the option table.
std::string usageText();

/// The options as the parser declares them (--help and -h included).
std::vector<optionShape> declaredOptions();

} // namespace quorba::cli
