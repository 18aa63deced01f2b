/*
 * Settles which launcher a run uses and reports when that launcher failed. The setting is read
 * first, then overridden by the option, and only then turned into a launcher.
 */
#include "cli/launcherOption.h"

#include "cli/definitionChoice.h"
#include "cli/interruptSignal.h"
#include "launcher/launcherChoice.h"

namespace quorba::cli {

bool chooseRunLauncher(const settings::applicationFolder& folder, const commandLineOptions& options,
                       std::unique_ptr<run::commandLauncher>& chosen) {
    model::result<launcher::launcherSetting> setting = launcher::readLauncherSetting(folder);
    if (!setting) {
        complain(setting.reason());
        return false;
    }
    // Replaces the command line alone; the rest of the setting stays as read. An option given as
    // empty text still overrides.
    if (options.launcher)
        setting->commandLine = *options.launcher;
    model::result<std::unique_ptr<run::commandLauncher>> choice = launcher::chooseLauncher(*setting);
    if (!choice) {
        complain(choice.reason());
        return false;
    }
    // Assigned only on success, so a refused setting leaves the caller's pointer untouched. It may
    // be null, hence the test before cancelEndsCommands.
    chosen = std::move(*choice);
    endCommandsAtCancel(chosen && chosen->cancelEndsCommands());
    return true;
}

bool tellLauncherFailure(const run::runOutcome& outcome) {
    if (outcome.launcherFailed)
        complain("the launcher could not run a command, so no further command was started");
    return outcome.launcherFailed;
}

} // namespace quorba::cli
