/*
 * Turns the user's launcher line into an object that supplies the words to put in front of a
 * command. The setting is read from the ini file, its line is split into words, and the file name
 * of the first word decides between the Slurm profile and a plain prefix. Problems come back as a
 * failure with a reason, so a successful null means that no launcher was given. Choosing the Slurm
 * profile also sets an environment variable of this process.
 */
#include "launcher/launcherChoice.h"

#include "launcher/slurmLauncher.h"
#include "model/pathStyle.h"
#include "platform/system.h"
#include "settings/applicationFolder.h"

namespace quorba::launcher {

namespace {

// Words in front, and every ending the command's own.
class plainLauncher final : public run::commandLauncher {
public:
    plainLauncher(std::vector<std::string> launcherWords, bool beginEnd)
        : given(std::move(launcherWords)), withDefinitionCommands(beginEnd) {}

    std::vector<std::string> wordsFor(const std::vector<std::string>& words,
                                      std::optional<std::chrono::milliseconds>) const override {
        std::vector<std::string> all = given;
        all.insert(all.end(), words.begin(), words.end());
        return all;
    }
    bool launchesDefinitionCommands() const override { return withDefinitionCommands; }
    const std::vector<std::string>& words() const override { return given; }
    // Ignores both the exit status and the error text: a default launchedEnd reads as the
    // command's own exit, even for a status the launcher itself produced.
    run::launchedEnd endOf(int, std::string_view) const override { return {}; }
    bool cancelEndsCommands() const override { return false; }

private:
    std::vector<std::string> given;
    bool withDefinitionCommands;
};

std::string fileNameOf(const std::string& word) {
    // Without a slash the whole word is the name; "/usr/bin/srun" gives "srun", and a word ending
    // in a slash gives an empty name.
    const auto slash = word.find_last_of('/');
    return slash == std::string::npos ? word : word.substr(slash + 1);
}

} // namespace

model::result<std::unique_ptr<run::commandLauncher>> chooseLauncher(const launcherSetting& setting) {
    bool unclosed = false;
    std::vector<std::string> words = platform::splitCommandLine(setting.commandLine, &unclosed);
    if (unclosed)
        return model::failure{"the launcher \"" + setting.commandLine + "\" has an unclosed quote"};
    if (words.empty())
        return std::unique_ptr<run::commandLauncher>();
    // The whole file name must match, so "srun-wrapper" gets the plain launcher.
    if (fileNameOf(words.front()) != "srun")
        return std::unique_ptr<run::commandLauncher>(std::make_unique<plainLauncher>(std::move(words), setting.beginEnd));
    // Done before the launcher is built, so no Slurm launcher is handed out when the variable
    // cannot be set.
    if (!platform::setEnvironmentVariable(slurmLauncher::exitStatusVariable,
                                          std::to_string(slurmLauncher::launcherFailureStatus)))
        return model::failure{std::string("cannot set ") + slurmLauncher::exitStatusVariable + " for srun"};
    return std::unique_ptr<run::commandLauncher>(std::make_unique<slurmLauncher>(std::move(words), setting.beginEnd));
}

model::result<launcherSetting> readLauncherSetting(const settings::applicationFolder& folder) {
    const std::string file = std::string(1, model::PathStyle::native().separator) + std::string(settings::settingsFileName);
    model::result<std::string> commandLine = folder.readIniString("run", "launcher", "", file);
    if (!commandLine)
        return model::failure{commandLine.reason()};
    const model::result<std::int32_t> beginEnd = folder.readIniInt("run", "launch_begin_end", 0, file);
    if (!beginEnd)
        return model::failure{beginEnd.reason()};
    // Only 1 turns it on; the default 0 and any other number, such as 2, leave it off.
    return launcherSetting{std::move(*commandLine), *beginEnd == 1};
}

std::string launcherName(const run::commandLauncher& launcher) {
    return launcher.words().empty() ? std::string() : fileNameOf(launcher.words().front());
}

} // namespace quorba::launcher
