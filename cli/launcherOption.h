#pragma once

#include "cli/options.h"
#include "run/commandLauncher.h"
#include "run/runRequest.h"

#include <memory>

namespace quorba::settings {
class applicationFolder;
}

namespace quorba::cli {

/// The launcher of a run: --launcher when given, else launcher= of [run] in
/// quorba.ini (launch_begin_end= there either way); null for none. false,
/// said on standard error, when the line is refused or quorba.ini cannot be
/// read: a launcher setting is never taken as none by mistake.
bool chooseRunLauncher(const settings::applicationFolder& folder, const commandLineOptions& options,
                       std::unique_ptr<run::commandLauncher>& chosen);

/// Says so on standard error when the run stopped because its launcher
/// could not run a command; true then.
bool tellLauncherFailure(const run::runOutcome& outcome);

} // namespace quorba::cli
