#pragma once

#include "cli/options.h"
#include "model/replacingParameter.h"
#include "settings/applicationFolder.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::cli {

/// The definition names of the application folder. Returns false with
/// *error set when the folder itself is missing or no folder.
bool listedDefinitions(const settings::applicationFolder& folder, std::vector<std::string>& names, std::string* error);

/// Position in names of the definition the user named: a name as listed,
/// or the same without its ".quorba.ini" ending; the first one when wanted is
/// not given. -1 when nothing fits (or names is empty).
int chooseDefinition(const std::vector<std::string>& names, const std::optional<std::string>& wanted);

/// Stores each setting's value at its parameter's position, in order, as an
/// edit of the parameter's value would. Returns false with *error naming the
/// first unknown name (and changes nothing).
bool applySettings(model::replacingParameter& parameters, const std::vector<parameterSetting>& settings,
                   std::string_view definitionName, std::string* error);

} // namespace quorba::cli
