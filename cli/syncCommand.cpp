#include "cli/syncCommand.h"

#include "check/definitionCheck.h"
#include "cli/commandLineFrontEnd.h"
#include "cli/definitionChoice.h"
#include "cli/interruptSignal.h"
#include "model/pathStyle.h"
#include "platform/moduleLoader.h"
#include "platform/system.h"
#include "run/runDriver.h"
#include "settings/applicationFolder.h"
#include "window/windowEntry.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace quorba::cli {

namespace {

void complain(const std::string& message) {
    std::fprintf(stderr, "quorba: %s\n", message.c_str());
}

/// The definitions of the application folder; false (after saying why) when
/// the folder itself is missing.
bool listedDefinitions(const settings::applicationFolder& folder, std::vector<std::string>& names) {
    platform::system& sys = folder.system();
    const std::string& appPath = folder.APP_PATH();
    if (sys.kindOf(appPath.empty() ? "/" : appPath) != platform::entryKind::folder) {
        complain("the application folder " + appPath + " is not a folder");
        return false;
    }
    names = folder.listDefinitionFiles();
    return true;
}

} // namespace

int runSync(const commandLineOptions& options) {
    platform::system& sys = platform::realSystem();
    settings::applicationFolder folder(sys, settings::applicationFolder::findAppPath(sys, options.appDir));
    std::vector<std::string> names;
    if (!listedDefinitions(folder, names)) return exitUsage;
    if (names.empty()) {
        complain("no definition (*.quorba.ini) in " + folder.APP_PATH());
        return exitUsage;
    }
    const int selected = chooseDefinition(names, options.definition);
    if (selected < 0) {
        std::string known;
        for (const std::string& name : names) known += (known.empty() ? "" : ", ") + name;
        complain("no definition \"" + options.definition.value_or("") + "\" in " + folder.APP_PATH() +
                 " (there are: " + known + ")");
        return exitUsage;
    }

    // A large buffer, emptied at every yield: the log still shows line by line.
    static char logBuffer[1 << 16];
    std::setvbuf(stdout, logBuffer, _IOFBF, sizeof logBuffer);

    commandLineFrontEnd face(names, selected, stdout, stderr, takeInterrupt);
    run::runDriver driver(folder, face);
    face.attach(driver);
    driver.debugLevel = options.level;

    driver.loadParameters(names[selected]);
    std::string settingError;
    if (!applySettings(driver.currentParameters, options.settings, names[selected], &settingError)) {
        complain(settingError);
        return exitUsage;
    }

    watchInterrupt();
    driver.cmdSync_Click();
    face.finishOutput();
    driver.leaveActiveDefinition();

    if (std::ferror(stdout)) {
        complain("the log could not be written to standard output");
        return exitFailed;
    }
    // A run stopped by a failure or by Ctrl+C has not done its work, whatever its counts say.
    if (face.failureShown() || face.reportWriteFailed() || face.cancelled()) return exitFailed;
    return face.lastProcessedCount() == face.lastSucceededCount() ? exitSucceeded : exitFailed;
}

int checkDefinitions(const commandLineOptions& options) {
    platform::system& sys = platform::realSystem();
    settings::applicationFolder folder(sys, settings::applicationFolder::findAppPath(sys, options.appDir));
    std::vector<std::string> names;
    if (!listedDefinitions(folder, names)) return exitUsage;
    check::checkOptions checking;
    checking.definitions = options.checkDefinitions;
    for (const parameterSetting& setting : options.settings) checking.sets.emplace_back(setting.name, setting.value);
    const int status = check::runCheck(folder, checking, std::cout, std::cerr);
    std::cout.flush();
    return status;
}

int listDefinitions(const commandLineOptions& options) {
    platform::system& sys = platform::realSystem();
    settings::applicationFolder folder(sys, settings::applicationFolder::findAppPath(sys, options.appDir));
    std::vector<std::string> names;
    if (!listedDefinitions(folder, names)) return exitUsage;
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
    return std::fflush(stdout) == 0 ? exitSucceeded : exitFailed;
}

int openWindow(const char* programName, const commandLineOptions& options) {
    platform::system& sys = platform::realSystem();
    const std::string appPath = settings::applicationFolder::findAppPath(sys, options.appDir);
    const std::string modulePath =
        sys.executableFolder() + model::PathStyle::native().separator + quorbaWindowModuleName;
    std::string error;
    void* entry = platform::loadModuleSymbol(modulePath, quorbaWindowEntryName, &error);
    if (!entry) {
        complain(error);
        complain("the window cannot open; quorba --sync runs a definition without it (see quorba --help)");
        return exitUsage;
    }
    // Qt keeps argc and argv for the life of the application.
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(programName), nullptr};
    auto* windowMain = reinterpret_cast<decltype(&quorbaWindowMain)>(entry);
    return windowMain(argc, argv, appPath.c_str());
}

} // namespace quorba::cli
