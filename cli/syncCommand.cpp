#include "cli/syncCommand.h"

#include "cli/appFolderChoice.h"
#include "cli/commandLineFrontEnd.h"
#include "cli/definitionChoice.h"
#include "cli/interruptSignal.h"
#include "platform/system.h"
#include "run/runDriver.h"
#include "settings/applicationFolder.h"

#include <cstdio>
#include <optional>

namespace quorba::cli {

int runSync(const commandLineOptions& options) {
    settings::applicationFolder folder(platform::realSystem(), appPathFor(options));
    const std::optional<run::chosenDefinition> chosen = definitionFromOptions(folder, options);
    if (!chosen) {
        return exitUsage;
    }
    bufferStandardOutput();

    commandLineFrontEnd face(stdout, stderr, takeInterrupt);
    run::runDriver driver(folder, face);
    face.attach(driver);
    driver.debugLevel = options.level;

    run::runRequest request;
    request.definition = *chosen;
    request.waitForOtherRun = !options.noWait;
    driver.chooseDefinition(request.definition);
    if (!takeOptionSettings(driver, request.definition.name, options)) {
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
