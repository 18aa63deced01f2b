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
    run::launchedEnd endOf(int, std::string_view) const override { return {}; }
    bool cancelEndsCommands() const override { return false; }

private:
    std::vector<std::string> given;
    bool withDefinitionCommands;
};

std::string fileNameOf(const std::string& word) {
    const auto slash = word.find_last_of('/');
    return slash == std::string::npos ? word : word.substr(slash + 1);
}

} // namespace

launcherChoice chooseLauncher(const launcherSetting& setting) {
    launcherChoice choice;
    bool unclosed = false;
    std::vector<std::string> words = platform::splitCommandLine(setting.commandLine, &unclosed);
    if (unclosed) {
        choice.error = "the launcher \"" + setting.commandLine + "\" has an unclosed quote";
        return choice;
    }
    if (words.empty())
        return choice;
    if (fileNameOf(words.front()) != "srun") {
        choice.chosen = std::make_unique<plainLauncher>(std::move(words), setting.beginEnd);
        return choice;
    }
    if (!platform::setEnvironmentVariable(slurmLauncher::exitStatusVariable,
                                          std::to_string(slurmLauncher::launcherFailureStatus))) {
        choice.error = std::string("cannot set ") + slurmLauncher::exitStatusVariable + " for srun";
        return choice;
    }
    choice.chosen = std::make_unique<slurmLauncher>(std::move(words), setting.beginEnd);
    return choice;
}

launcherSetting readLauncherSetting(const settings::applicationFolder& folder, std::string* error) {
    const std::string file = std::string(1, model::PathStyle::native().separator) + std::string(settings::settingsFileName);
    launcherSetting setting;
    model::result<std::string> commandLine = folder.readIniString("run", "launcher", "", file);
    const model::result<std::int32_t> beginEnd = folder.readIniInt("run", "launch_begin_end", 0, file);
    if (!commandLine || !beginEnd) {
        if (error)
            *error = commandLine ? beginEnd.reason() : commandLine.reason();
        return {};
    }
    setting.commandLine = std::move(*commandLine);
    setting.beginEnd = *beginEnd == 1;
    return setting;
}

std::string launcherName(const run::commandLauncher& launcher) {
    return launcher.words().empty() ? std::string() : fileNameOf(launcher.words().front());
}

} // namespace quorba::launcher
