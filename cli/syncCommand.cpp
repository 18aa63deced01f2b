#include "cli/syncCommand.h"

#include "cli/appFolderChoice.h"
#include "cli/commandLineFrontEnd.h"
#include "cli/definitionChoice.h"
#include "cli/interruptSignal.h"
#include "platform/system.h"
#include "run/runDriver.h"
#include "settings/applicationFolder.h"

#include <cstdio>
#include <string>
#include <vector>

namespace quorba::cli {

namespace {

void complain(const std::string& message) { std::fprintf(stderr, "quorba: %s\n", message.c_str()); }

} // namespace

int runSync(const commandLineOptions& options) {
    platform::system& sys = platform::realSystem();
    settings::applicationFolder folder(sys, appPathFor(options));
    std::vector<std::string> names;
    std::string error;
    if (!listedDefinitions(folder, names, &error)) {
        complain(error);
        return exitUsage;
    }
    if (names.empty()) {
        complain(folder.noDefinitionReason());
        return exitUsage;
    }
    const int selected = chooseDefinition(names, options.definition);
    if (selected < 0) {
        std::string known;
        for (const std::string& name : names)
            known += (known.empty() ? "" : ", ") + name;
        complain("no definition \"" + options.definition.value_or("") + "\" in " + folder.APP_PATH() +
                 " (there are: " + known + ")");
        return exitUsage;
    }

    // A large buffer, emptied at every yield: the log still shows line by line.
    static char logBuffer[1 << 16];
    std::setvbuf(stdout, logBuffer, _IOFBF, sizeof logBuffer);

    commandLineFrontEnd face(stdout, stderr, takeInterrupt);
    run::runDriver driver(folder, face);
    face.attach(driver);
    driver.debugLevel = options.level;

    run::runRequest request;
    request.definition = {selected, names[selected]};
    request.waitForOtherRun = !options.noWait;
    driver.chooseDefinition(request.definition);
    if (!applySettings(driver.currentParameters, options.settings, request.definition.name, &error)) {
        complain(error);
        return exitUsage;
    }

    watchInterrupt();
    const run::runOutcome outcome = driver.cmdSync_Click(request);
    if (outcome.folderBusy && !outcome.stopped) {
        return exitUsage; // --no-wait: nothing ran, nothing was written
    }
    face.finishOutput();
    driver.close();

    const bool logLost = std::ferror(stdout) != 0;
    if (logLost) {
        complain("the log could not be written to standard output");
    }
    // A second Ctrl+C ended the running command: the run was cut short, as by the signal.
    if (const int signal = endingSignal(); signal != 0) {
        return 128 + signal;
    }
    if (logLost) {
        return exitFailed;
    }
    // A run stopped by a failure or by Ctrl+C has not done its work, whatever its counts say.
    return outcome.succeeded() ? exitSucceeded : exitFailed;
}

} // namespace quorba::cli
