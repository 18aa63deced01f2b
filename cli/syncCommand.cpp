#include "cli/syncCommand.h"

#include "cli/appFolderChoice.h"
#include "cli/commandLineFrontEnd.h"
#include "cli/definitionChoice.h"
#include "cli/exitStatus.h"
#include "cli/interruptSignal.h"
#include "cli/jsonReport.h"
#include "cli/statusLine.h"
#include "cli/terminal.h"
#include "platform/system.h"
#include "run/runDriver.h"
#include "run/runRecord.h"
#include "settings/applicationFolder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace quorba::cli {

namespace {

// The run's observers on the command line: the JSON report's recorder and
// the status line, either or both.
class syncObservers final : public run::runObserver {
public:
    std::vector<run::runObserver*> each;

    void runStarted() override {
        for (run::runObserver* one : each)
            one->runStarted();
    }
    void instructionStarted(std::size_t instruction) override {
        for (run::runObserver* one : each)
            one->instructionStarted(instruction);
    }
    void fileExamined(const std::string& name) override {
        for (run::runObserver* one : each)
            one->fileExamined(name);
    }
    void fileEntered(const run::selectedFile& file) override {
        for (run::runObserver* one : each)
            one->fileEntered(file);
    }
    void fileFinished(const run::commandResult& result) override {
        for (run::runObserver* one : each)
            one->fileFinished(result);
    }
    void summaryStarted(bool stopped) override {
        for (run::runObserver* one : each)
            one->summaryStarted(stopped);
    }
};

// A status line on standard error while the run goes on, when that is a
// terminal that can take it and the run's level shows commands running.
std::unique_ptr<statusLine> statusLineFor(int level) {
    const char* term = std::getenv("TERM");
    if ((level != 0 && level != 1) || !isTerminal(stderr) || (term && std::string_view(term) == "dumb") ||
        !enableEscapes(stderr))
        return nullptr;
    return std::make_unique<statusLine>(stderr);
}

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
        return exitStatusFor({.refused = true});
    }
    bufferStandardOutput();

    commandLineFrontEnd face(stdout, stderr, takeInterrupt);
    run::runDriver driver(folder, face);
    face.attach(driver);
    face.useColour(colourWanted(options.color, stdout));
    driver.debugLevel = options.level;
    driver.jobs = static_cast<std::size_t>(options.jobs);

    run::runRequest request;
    request.definition = *chosen;
    request.waitForOtherRun = !options.noWait;
    driver.chooseDefinition(request.definition);
    if (driver.definitionReadFailed || !takeOptionSettings(driver, request.definition.name, options) ||
        !takeCommandWait(driver, options)) {
        return exitStatusFor({.refused = true});
    }

    syncObservers observers;
    std::optional<run::runRecorder> recorder;
    if (options.reportJson) {
        recorder.emplace(driver);
        observers.each.push_back(&*recorder);
    }
    const std::unique_ptr<statusLine> status = statusLineFor(options.level);
    if (status) {
        // On the log's own terminal the line stands below the log's last whole
        // line; at level 1 no command writes there, so a line is written once whole.
        const bool sharesLog = sameTerminal(stdout, stderr);
        face.showStatus(status.get(), sharesLog, sharesLog && options.level == 1);
        observers.each.push_back(status.get());
    }
    if (!observers.each.empty())
        driver.observer = &observers;

    watchInterrupt();
    const run::runOutcome outcome = driver.cmdSync_Click(request);
    if (outcome.folderBusy && !outcome.stopped) {
        return exitStatusFor({.refused = true}); // --no-wait: nothing ran, nothing was written
    }
    face.finishOutput();
    face.showStatus(nullptr, false, false);
    const bool jsonLost = recorder && outcome.ran &&
                          !writeJsonReport(folder.system(), *options.reportJson, recorder->record, request, outcome);
    driver.observer = nullptr;
    driver.close();

    const bool logLost = std::ferror(stdout) != 0;
    if (logLost) {
        complain("the log could not be written to standard output");
    }
    // A definition that could not be read is never taken as empty: the reason was told.
    return exitStatusFor({.refused = driver.definitionReadFailed,
                          .outputLost = logLost || jsonLost,
                          .endingSignal = endingSignal(),
                          .run = outcome});
}

} // namespace quorba::cli
