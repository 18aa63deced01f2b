#pragma once

#include "model/result.h"
#include "run/commandLauncher.h"

#include <memory>
#include <string>

namespace quorba::settings {
class applicationFolder;
}

namespace quorba::launcher {

/// The launcher as the user gave it: a command line, and whether begin and
/// end commands run through it too.
struct launcherSetting {
    std::string commandLine;
    bool beginEnd = false;
};

/// The launcher chosen for a setting: null for a line without words, else
/// the one its first word calls for. Splits the line as a command line is
/// split and chooses the Slurm profile when the first word names srun, else
/// a launcher that only puts its words in front. Refuses an unclosed quote,
/// and a Slurm profile whose environment cannot be set.
model::result<std::unique_ptr<run::commandLauncher>> chooseLauncher(const launcherSetting& setting);

/// "launcher" and "launch_begin_end" of section "run" of quorba.ini in the
/// application folder; an unset launcher is the empty line. Fails when the
/// file cannot be read.
model::result<launcherSetting> readLauncherSetting(const settings::applicationFolder& folder);

/// The launcher as the window tells it: "srun" for "/usr/bin/srun --quiet".
std::string launcherName(const run::commandLauncher& launcher);

} // namespace quorba::launcher
