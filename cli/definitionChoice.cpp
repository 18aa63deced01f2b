#include "cli/definitionChoice.h"

#include "settings/commandTimeout.h"
#include "settings/definitionLookup.h"

#include <chrono>
#include <cstdio>

namespace quorba::cli {

void complain(const std::string& message) { std::fprintf(stderr, "quorba: %s\n", message.c_str()); }

bool listedDefinitions(const settings::applicationFolder& folder, std::vector<std::string>& names, std::string* error) {
    if (!folder.isFolder()) {
        if (error)
            *error = folder.noDefinitionReason();
        return false;
    }
    model::result<std::vector<std::string>> listed = folder.listDefinitionFiles();
    if (!listed) {
        if (error)
            *error = listed.reason();
        return false;
    }
    names = std::move(*listed);
    return true;
}

int definitionIndex(const std::vector<std::string>& names, const std::optional<std::string>& wanted) {
    if (names.empty())
        return -1;
    if (!wanted)
        return 0;
    const std::optional<std::size_t> found = settings::findDefinition(names, *wanted);
    return found ? static_cast<int>(*found) : -1;
}

bool applySettings(model::replacingParameter& parameters, const std::vector<parameterSetting>& settings,
                   std::string_view definitionName, std::string* error) {
    for (const parameterSetting& setting : settings) {
        if (parameters.findParameter(setting.name) == 0) {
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
    }
    for (const parameterSetting& setting : settings)
        parameters.setParameter(setting.name, setting.value);
    return true;
}

std::optional<run::chosenDefinition> definitionFromOptions(const settings::applicationFolder& folder,
                                                           const commandLineOptions& options) {
    std::vector<std::string> names;
    std::string error;
    if (!listedDefinitions(folder, names, &error)) {
        complain(error);
        return std::nullopt;
    }
    if (names.empty()) {
        complain(folder.noDefinitionReason());
        return std::nullopt;
    }
    const int selected = definitionIndex(names, options.definition);
    if (selected < 0) {
        std::string known;
        for (const std::string& name : names)
            known += (known.empty() ? "" : ", ") + name;
        complain("no definition \"" + options.definition.value_or("") + "\" in " + folder.APP_PATH() +
                 " (there are: " + known + ")");
        return std::nullopt;
    }
    return run::chosenDefinition{selected, names[selected]};
}

void takeRunShape(run::runDriver& driver, const commandLineOptions& options, const run::commandLauncher* launcher) {
    driver.debugLevel = options.level;
    driver.jobs = static_cast<std::size_t>(options.jobs);
    driver.walkers = static_cast<std::size_t>(options.walkers);
    driver.launcher = launcher;
}

bool takeOptionSettings(run::runDriver& driver, std::string_view definitionName, const commandLineOptions& options) {
    std::string error;
    if (!applySettings(driver.currentParameters, options.settings, definitionName, &error)) {
        complain(error);
        return false;
    }
    return true;
}

bool takeCommandWait(run::runDriver& driver, const commandLineOptions& options) {
    std::int32_t seconds = settings::defaultTimeoutSeconds;
    if (options.timeoutSeconds) {
        seconds = *options.timeoutSeconds;
    } else {
        const settings::timeoutSetting setting = settings::readTimeoutSetting(driver.folder());
        if (!setting.problem.empty())
            complain(setting.problem);
        if (setting.unreadable)
            return false; // never taken as empty
        seconds = setting.seconds;
    }
    driver.commandWait = std::chrono::seconds(seconds);
    return true;
}

} // namespace quorba::cli
