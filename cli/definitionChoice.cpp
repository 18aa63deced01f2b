/*
 * Turns command line options into what a run needs: a chosen definition, parameter values, the
 * run's shape and the wait for commands. definitionFromOptions lists the folder's names and lets
 * definitionIndex pick one; the take functions then write into a driver. Failures travel as
 * results with a reason, up to the take functions, which tell the reason on standard error and
 * return false.
 */
#include "cli/definitionChoice.h"

#include "settings/commandTimeout.h"
#include "settings/definitionLookup.h"

#include <chrono>
#include <cstdio>

namespace quorba::cli {

void complain(const std::string& message) { std::fprintf(stderr, "quorba: %s\n", message.c_str()); }

model::result<std::vector<std::string>> listedDefinitions(const settings::applicationFolder& folder) {
    if (!folder.isFolder())
        return model::failure{folder.noDefinitionReason()};
    return folder.listDefinitionFiles();
}

int definitionIndex(const std::vector<std::string>& names, const std::optional<std::string>& wanted) {
    // Tested before wanted, so that "no name given" cannot yield index 0 into an empty list.
    if (names.empty())
        return -1;
    if (!wanted)
        return 0;
    const std::optional<std::size_t> found = settings::findDefinition(names, *wanted);
    return found ? static_cast<int>(*found) : -1;
}

model::result<void> applySettings(model::replacingParameter& parameters, const std::vector<parameterSetting>& settings,
                                  std::string_view definitionName) {
    // All names are checked before any value is stored: with root known and site unknown, root
    // keeps its old value too. Position 0 from findParameter means no such parameter.
    for (const parameterSetting& setting : settings) {
        if (parameters.findParameter(setting.name) == 0) {
            std::string error = "no parameter \"" + setting.name + "\" in " + std::string(definitionName);
            if (parameters.parameterKeys.empty()) {
                error += " (it has no parameters)";
            } else {
                error += " (it has";
                for (const std::string& key : parameters.parameterKeys)
                    error += " " + key;
                error += ")";
            }
            return model::failure{std::move(error)};
        }
    }
    // Stored in the order given, so of two settings for one parameter the later stands: out=/x,
    // then out=/y leaves /y.
    for (const parameterSetting& setting : settings)
        parameters.setParameter(setting.name, setting.value);
    return {};
}

model::result<run::chosenDefinition> definitionFromOptions(const settings::applicationFolder& folder,
                                                           const commandLineOptions& options) {
    const model::result<std::vector<std::string>> listed = listedDefinitions(folder);
    if (!listed)
        return model::failure{listed.reason()};
    const std::vector<std::string>& names = *listed;
    // An empty listing is a success for listedDefinitions, so it has to be refused here, before a
    // position is looked for.
    if (names.empty())
        return model::failure{folder.noDefinitionReason()};
    const int selected = definitionIndex(names, options.definition);
    // With names not empty, a negative index can only come from a name that was given and did not
    // fit.
    if (selected < 0) {
        std::string known;
        for (const std::string& name : names)
            known += (known.empty() ? "" : ", ") + name;
        return model::failure{"no definition \"" + options.definition.value_or("") + "\" in " + folder.APP_PATH() +
                              " (there are: " + known + ")"};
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
    // Names are looked up in the driver's current parameters, so the definition's parameters must
    // be in place before this call.
    if (const model::result<void> applied = applySettings(driver.currentParameters, options.settings, definitionName);
        !applied) {
        complain(applied.reason());
        return false;
    }
    return true;
}

bool takeCommandWait(run::runDriver& driver, const commandLineOptions& options) {
    std::int32_t seconds = settings::defaultTimeoutSeconds;
    // With --timeout given, quorba.ini is not read for the timeout at all, so an unreadable one
    // cannot refuse the run here.
    if (options.timeoutSeconds) {
        seconds = *options.timeoutSeconds;
    } else {
        const model::result<settings::timeoutSetting> setting = settings::readTimeoutSetting(driver.folder());
        if (!setting) {
            complain(setting.reason());
            return false; // never taken as empty
        }
        // A problem inside a readable file is told but does not stop the run; the seconds that
        // came with it are used.
        if (!setting->problem.empty())
            complain(setting->problem);
        seconds = setting->seconds;
    }
    driver.commandWait = std::chrono::seconds(seconds);
    return true;
}

} // namespace quorba::cli
