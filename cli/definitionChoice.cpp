#include "cli/definitionChoice.h"

#include "model/textHelpers.h"

#include <algorithm>

namespace quorba::cli {

namespace {

constexpr std::string_view definitionEnding = ".quorba.ini";

} // namespace

bool listedDefinitions(const settings::applicationFolder& folder, std::vector<std::string>& names, std::string* error) {
    if (!folder.isFolder()) {
        if (error)
            *error = folder.noDefinitionReason();
        return false;
    }
    names = folder.listDefinitionFiles();
    return true;
}

int chooseDefinition(const std::vector<std::string>& names, const std::optional<std::string>& wanted) {
    if (names.empty())
        return -1;
    if (!wanted)
        return 0;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == *wanted)
            return static_cast<int>(i);
    // The listing matches the ending without regard to case, so the short form does too.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view name = names[i];
        if (name.size() == wanted->size() + definitionEnding.size() && name.starts_with(*wanted) &&
            model::equalIgnoringCase(name.substr(wanted->size()), definitionEnding))
            return static_cast<int>(i);
    }
    return -1;
}

std::size_t findParameter(const model::replacingParameter& parameters, std::string_view name) {
    const std::string key = "$(" + std::string(name) + ")";
    for (std::size_t i = 0; i < parameters.parameterKeys.size(); ++i)
        if (model::equalIgnoringCase(parameters.parameterKeys[i], key))
            return i + 1;
    return 0;
}

bool applySettings(model::replacingParameter& parameters, const std::vector<parameterSetting>& settings,
                   std::string_view definitionName, std::string* error) {
    std::vector<std::size_t> positions;
    for (const parameterSetting& setting : settings) {
        const std::size_t position = findParameter(parameters, setting.name);
        if (position == 0) {
            if (error) {
                *error = "no parameter \"" + setting.name + "\" in " + std::string(definitionName);
                if (parameters.parameterKeys.empty()) {
                    *error += " (it has no parameters)";
                } else {
                    *error += " (it has";
                    for (const std::string& key : parameters.parameterKeys)
                        *error += " " + key;
                    *error += ")";
                }
            }
            return false;
        }
        positions.push_back(position);
    }
    for (std::size_t i = 0; i < settings.size(); ++i)
        parameters.storeParameterWord(positions[i], settings[i].value);
    return true;
}

} // namespace quorba::cli
