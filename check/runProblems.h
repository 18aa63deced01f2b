#pragma once

#include "model/pathStyle.h"
#include "model/replacingParameter.h"
#include "model/result.h"
#include "settings/applicationFolder.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorba::check {

/// The problems a run of a definition is told of before its walk, one line
/// each, for a front end to show as notices (never in the log or the
/// report); a run goes on as it would without them, unless the user asked
/// for strictness. In this order:
/// - a settings file (quorba.ini) that exists and cannot be read;
/// - a definition that cannot be read (then nothing more is said of it);
/// - what --check reports as an error, "FILE:LINE:COLUMN: error: MESSAGE";
/// - every folder an instruction starts its walk at that does not exist, is
///   no folder or cannot be listed, "FILE:LINE:COLUMN: warning: MESSAGE".
/// definitionName is the file's name as listed ("web.quorba.ini");
/// parameters is the definition's table as the run would take it: loaded,
/// with every edit stored, values not yet expanded. Reads the files afresh.
/// Empty: nothing to tell.
std::vector<std::string> problemsBeforeRun(const settings::applicationFolder& folder,
                                           std::string_view definitionName,
                                           const model::replacingParameter& parameters,
                                           model::PathStyle style = model::PathStyle::native());
/// The same with the edits (name, value) the run will store in the table it
/// loads, found before it loads it: a long value is then not held by the
/// run's table and the check at once.
std::vector<std::string> problemsBeforeRun(const settings::applicationFolder& folder,
                                           std::string_view definitionName,
                                           const std::vector<std::pair<std::string, std::string_view>>& edits,
                                           model::PathStyle style = model::PathStyle::native());

/// The settings file's problem alone: fails, saying why, when quorba.ini
/// exists and cannot be read; a missing one is no problem.
model::result<void> settingsFileReadable(const settings::applicationFolder& folder);

} // namespace quorba::check
