#pragma once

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

/// A launcher chosen for a setting: none for a line without words, else the
/// one its first word calls for; error says why a line is refused.
struct launcherChoice {
    std::unique_ptr<run::commandLauncher> chosen;
    std::string error;
};

/// Splits the setting's line as a command line is split and chooses the
/// Slurm profile when the first word names srun, else a launcher that only
/// puts its words in front. Refuses an unclosed quote, and a Slurm profile
/// whose environment cannot be set.
launcherChoice chooseLauncher(const launcherSetting& setting);

/// "launcher" and "launch_begin_end" of section "run" of quorba.ini in the
/// application folder; an unset launcher is the empty line. *error says why
/// the file could not be read (and the setting is then none).
launcherSetting readLauncherSetting(const settings::applicationFolder& folder, std::string* error);

/// The launcher as the window tells it: "srun" for "/usr/bin/srun --quiet".
std::string launcherName(const run::commandLauncher& launcher);

} // namespace quorba::launcher
