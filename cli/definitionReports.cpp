/*
 * Carries out the two commands that report on definitions without running them: listing their
 * names and checking them. Both find the application folder from the options, list its definitions
 * through namesOf, and turn the outcome into an exit status with exitStatusFor. A folder that
 * cannot be listed ends either command as refused, which gives status 2.
 */
#include "cli/definitionReports.h"

#include "check/definitionCheck.h"
#include "cli/appFolderChoice.h"
#include "cli/definitionChoice.h"
#include "cli/exitStatus.h"
#include "platform/system.h"
#include "settings/applicationFolder.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace quorba::cli {

namespace {

/// The application folder's definitions; false (after saying why) when the folder is missing.
bool namesOf(const settings::applicationFolder& folder, std::vector<std::string>& names) {
    model::result<std::vector<std::string>> listed = listedDefinitions(folder);
    if (!listed) {
        complain(listed.reason());
        return false;
    }
    names = std::move(*listed);
    return true;
}

} // namespace

int listDefinitions(const commandLineOptions& options) {
    platform::system& sys = platform::realSystem();
    settings::applicationFolder folder(sys, appPathFor(options));
    std::vector<std::string> names;
    if (!namesOf(folder, names))
        return exitStatusFor({.refused = true});
    for (const std::string& name : names)
        std::printf("%s\n", name.c_str());
    // Names may still sit in the buffer after printf, so the flush decides whether the listing
    // counts as lost, which gives status 1.
    return exitStatusFor({.outputLost = std::fflush(stdout) != 0});
}

int checkDefinitions(const commandLineOptions& options) {
    platform::system& sys = platform::realSystem();
    settings::applicationFolder folder(sys, appPathFor(options));
    std::vector<std::string> names;
    if (!namesOf(folder, names))
        return exitStatusFor({.refused = true});
    check::checkOptions checking;
    checking.definitions = options.checkDefinitions;
    for (const parameterSetting& setting : options.settings)
        checking.sets.emplace_back(setting.name, setting.value);
    const check::checkVerdict verdict = check::runCheck(folder, checking, std::cout, std::cerr);
    // Flushed before the stream's state is read below, since a write error may appear only now.
    // Lost output raises a clean check from 0 to 1, while a check with errors stays at 2.
    std::cout.flush();
    return exitStatusFor({.outputLost = !std::cout, .check = verdict});
}

} // namespace quorba::cli
