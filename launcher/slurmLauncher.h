#pragma once

#include "run/commandLauncher.h"

namespace quorba::launcher {

/// Commands as Slurm job steps through srun. srun is told (SLURM_EXIT_ERROR)
/// to exit with a status of its own when it could not run the command, so
/// that this is not taken for the command's failure; the task's own endings
/// (a signal, a program that cannot be started) are read back from srun's
/// lines; a Cancel ends each srun with SIGTERM, which cancels its step at once.
class slurmLauncher final : public run::commandLauncher {
public:
    /// The status srun is told to exit with when it could not run a command.
    static constexpr int launcherFailureStatus = 251;
    static constexpr const char* exitStatusVariable = "SLURM_EXIT_ERROR";

    slurmLauncher(std::vector<std::string> launcherWords, bool beginEnd)
        : given(std::move(launcherWords)), withDefinitionCommands(beginEnd) {}

    /// The launcher's words with "--time" after srun when a limit is given.
    std::vector<std::string> wordsFor(const std::vector<std::string>& words,
                                      std::optional<std::chrono::milliseconds> timeLimit) const override;
    bool launchesDefinitionCommands() const override { return withDefinitionCommands; }
    const std::vector<std::string>& words() const override { return given; }
    run::launchedEnd endOf(int exitStatus, std::string_view captured) const override;
    bool cancelEndsCommands() const override { return true; }

    /// A time limit as srun's --time takes it, minutes:seconds rounded up to a
    /// whole second.
    static std::string timeLimitText(std::chrono::milliseconds limit);

private:
    std::vector<std::string> given;
    bool withDefinitionCommands;
};

} // namespace quorba::launcher
