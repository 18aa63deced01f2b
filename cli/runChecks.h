#pragma once

#include "cli/options.h"
#include "model/replacingParameter.h"
#include "run/runDriver.h"
#include "settings/applicationFolder.h"
#include "settings/runSettings.h"

#include <string_view>

namespace quorba::cli {

/// What a run explains: what --explain asks for, else explain=1's selected files.
run::explainLevel explainWanted(const commandLineOptions& options, const settings::runSettings& fromSettings);

/// The problems a run of the definition is told of, with the --set edits of
/// options: found before the run's own table is loaded (a long value is not
/// held by both at once), told by prepareRuns or tellProblemsBeforeRun.
std::vector<std::string> problemsBeforeLoading(const settings::applicationFolder& folder,
                                               std::string_view definitionName, const commandLineOptions& options);

/// Before the first run of a definition: takes section "run" of quorba.ini
/// beside the options (the driver's explanations, *strict when given), then
/// tells problems (from problemsBeforeLoading) as tellProblemsBeforeRun does,
/// with its result.
bool prepareRuns(const settings::applicationFolder& folder, run::runDriver& driver,
                 const std::vector<std::string>& problems, const commandLineOptions& options, bool* strict = nullptr);

/// Says on standard error, before a run of the definition, every problem
/// the run is told of (the errors of --check, instruction folders the walk
/// cannot enter, an unreadable quorba.ini). Returns false when the run must
/// not go on: quorba.ini cannot be read, or strict and something was said.
bool tellProblemsBeforeRun(const settings::applicationFolder& folder, const std::vector<std::string>& problems,
                           bool strict);

} // namespace quorba::cli
