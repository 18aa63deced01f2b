#include "cli/launcherOption.h"

#include "cli/definitionChoice.h"
#include "cli/interruptSignal.h"
#include "launcher/launcherChoice.h"

namespace quorba::cli {

bool chooseRunLauncher(const settings::applicationFolder& folder, const commandLineOptions& options,
                       std::unique_ptr<run::commandLauncher>& chosen) {
    std::string error;
    launcher::launcherSetting setting = launcher::readLauncherSetting(folder, &error);
    if (!error.empty()) {
        complain(error);
        return false;
    }
    if (options.launcher)
        setting.commandLine = *options.launcher;
    launcher::launcherChoice choice = launcher::chooseLauncher(setting);
    if (!choice.error.empty()) {
        complain(choice.error);
        return false;
    }
    chosen = std::move(choice.chosen);
    endCommandsAtCancel(chosen && chosen->cancelEndsCommands());
    return true;
}

bool tellLauncherFailure(const run::runOutcome& outcome) {
    if (outcome.launcherFailed)
        complain("the launcher could not run a command, so no further command was started");
    return outcome.launcherFailed;
}

} // namespace quorba::cli
