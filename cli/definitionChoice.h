#pragma once

#include "cli/options.h"
#include "model/replacingParameter.h"
#include "model/result.h"
#include "run/runDriver.h"
#include "settings/applicationFolder.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::cli {

/// Says message on standard error, after "quorba: ".
void complain(const std::string& message);

/// The definition names of the application folder. Fails when the folder
/// itself is missing, no folder or cannot be listed.
model::result<std::vector<std::string>> listedDefinitions(const settings::applicationFolder& folder);

/// Position in names of the definition the user named: a name as listed,
/// or the same without its ".quorba.ini" ending; the first one when wanted is
/// not given. -1 when nothing fits (or names is empty).
int definitionIndex(const std::vector<std::string>& names, const std::optional<std::string>& wanted);

/// Stores each setting's value at its parameter's position, in order, as an
/// edit of the parameter's value would. Fails naming the first unknown name
/// (and changes nothing).
model::result<void> applySettings(model::replacingParameter& parameters, const std::vector<parameterSetting>& settings,
                                  std::string_view definitionName);

/// The definition the options name (the first listed when they name none).
/// Fails when the folder is missing, no folder or cannot be listed, it holds
/// no definition, or none of that name (the reason lists the names it holds).
model::result<run::chosenDefinition> definitionFromOptions(const settings::applicationFolder& folder,
                                                           const commandLineOptions& options);

/// The driver's debug level, jobs, walkers and launcher (null for none) as
/// the options give them.
void takeRunShape(run::runDriver& driver, const commandLineOptions& options, const run::commandLauncher* launcher);

/// applySettings of the options' settings to the driver's parameters; false
/// after naming the unknown one on standard error.
bool takeOptionSettings(run::runDriver& driver, std::string_view definitionName, const commandLineOptions& options);

/// The driver's wait for a file command: --timeout, else "timeout" of section
/// "run" of quorba.ini, else 10 s. A bad value is told on standard error and
/// the default stands; false, after saying why, when quorba.ini cannot be read.
bool takeCommandWait(run::runDriver& driver, const commandLineOptions& options);

} // namespace quorba::cli
