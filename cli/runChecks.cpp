#include "cli/runChecks.h"

#include "check/runProblems.h"
#include "cli/definitionChoice.h"
#include "model/textHelpers.h"

#include <string>
#include <vector>

namespace quorba::cli {

run::explainLevel explainWanted(const commandLineOptions& options, const settings::runSettings& fromSettings) {
    if (options.explain != run::explainLevel::off)
        return options.explain;
    return fromSettings.explain ? run::explainLevel::selected : run::explainLevel::off;
}

std::vector<std::string> problemsBeforeLoading(const settings::applicationFolder& folder,
                                               std::string_view definitionName, const commandLineOptions& options) {
    std::vector<std::pair<std::string, std::string_view>> edits;
    for (const parameterSetting& setting : options.settings)
        edits.emplace_back(setting.name, setting.value);
    return check::problemsBeforeRun(folder, definitionName, edits);
}

bool prepareRuns(const settings::applicationFolder& folder, run::runDriver& driver,
                 const std::vector<std::string>& problems, const commandLineOptions& options, bool* strict) {
    // A quorba.ini that cannot be read is told, and ends the run, with the problems.
    const settings::runSettings fromSettings = settings::readRunSettings(folder).valueOr({});
    driver.explain = explainWanted(options, fromSettings);
    const bool strictRuns = options.strict || fromSettings.strict;
    if (strict)
        *strict = strictRuns;
    return tellProblemsBeforeRun(folder, problems, strictRuns);
}

bool tellProblemsBeforeRun(const settings::applicationFolder& folder, const std::vector<std::string>& problems,
                           bool strict) {
    for (const std::string& problem : problems)
        complain(model::visible(problem)); // a parameter may hold a line break
    if (!check::settingsFileReadable(folder))
        return false; // never taken as empty: the run would not be the one its settings ask for
    if (strict && !problems.empty()) {
        complain("nothing was run: with --strict (or strict=1 in quorba.ini) a problem found before a run is fatal");
        return false;
    }
    return true;
}

} // namespace quorba::cli
