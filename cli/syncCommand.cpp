#include "cli/syncCommand.h"

#include "cli/appFolderChoice.h"
#include "cli/commandLineFrontEnd.h"
#include "cli/definitionChoice.h"
#include "cli/interruptSignal.h"
#include "cli/jsonReport.h"
#include "platform/system.h"
#include "run/runDriver.h"
#include "run/runRecord.h"
#include "settings/applicationFolder.h"

#include <chrono>
#include <cstdio>
#include <optional>

namespace quorba::cli {

namespace {

// The JSON report, written like the run report: through a new file renamed
// over the old one. false (said on standard error) when it cannot be written.
bool writeJsonReport(platform::system& system, const std::string& path, run::runRecord& record,
                     const run::runRequest& request, const run::runOutcome& outcome) {
    record.definition = request.definition.name;
    record.outcome = outcome;
    record.end = std::chrono::system_clock::now();
    std::string error;
    if (system.writeFileReplacing(path, runReportJson(record), &error))
        return true;
    complain("cannot write the JSON report " + path + (error.empty() ? "" : ": " + error));
    return false;
}

} // namespace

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
    face.useColour(colourWanted(options.color, stdout));
    driver.debugLevel = options.level;

    run::runRequest request;
    request.definition = *chosen;
    request.waitForOtherRun = !options.noWait;
    driver.chooseDefinition(request.definition);
    if (!takeOptionSettings(driver, request.definition.name, options)) {
        return exitUsage;
    }

    std::optional<run::runRecorder> recorder;
    if (options.reportJson) {
        recorder.emplace(driver);
        driver.observer = &*recorder;
    }

    watchInterrupt();
    const run::runOutcome outcome = driver.cmdSync_Click(request);
    if (outcome.folderBusy && !outcome.stopped) {
        return exitUsage; // --no-wait: nothing ran, nothing was written
    }
    face.finishOutput();
    const bool jsonLost = recorder && outcome.ran &&
                          !writeJsonReport(folder.system(), *options.reportJson, recorder->record, request, outcome);
    driver.observer = nullptr;
    driver.close();

    const bool logLost = std::ferror(stdout) != 0;
    if (logLost) {
        complain("the log could not be written to standard output");
    }
    // A second Ctrl+C ended the running command: the run was cut short, as by the signal.
    if (const int signal = endingSignal(); signal != 0) {
        return 128 + signal;
    }
    if (logLost || jsonLost) {
        return exitFailed;
    }
    // A run stopped by a failure or by Ctrl+C has not done its work, whatever its counts say.
    return outcome.succeeded() ? exitSucceeded : exitFailed;
}

} // namespace quorba::cli
