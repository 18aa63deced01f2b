#include "cli/syncCommand.h"

#include "cli/appFolderChoice.h"
#include "cli/commandLineFrontEnd.h"
#include "cli/definitionChoice.h"
#include "cli/exitStatus.h"
#include "cli/interruptSignal.h"
#include "cli/jsonReport.h"
#include "cli/launcherOption.h"
#include "cli/pastTheirWait.h"
#include "cli/runChecks.h"
#include "cli/statusLine.h"
#include "cli/terminal.h"
#include "platform/system.h"
#include "run/runDriver.h"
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

// The status line, if any, on standard error beside the log.
void showStatusLine(commandLineFrontEnd& face, statusLine* status, std::FILE* logStream, int level,
                    syncObservers& observers) {
    if (!status)
        return;
    // On the log's own terminal the line stands below the log's last whole
    // line; at level 1 no command writes there, so a line is written once whole.
    const bool sharesLog = sameTerminal(logStream, stderr);
    face.showStatus(status, sharesLog, sharesLog && level == 1);
    observers.each.push_back(status);
}

// Where the JSON report goes, decided before the run: "-" is standard
// output (the log then goes to standard error).
struct jsonTarget {
    std::string path;
    bool toStandardOutput = false;
    bool replaced = false;  // a new file renamed over the old one
    bool sharesLog = false; // goes where the log or the messages go: written once they are out
};

// nullopt (said on standard error) when the path names what no report may be written to.
std::optional<jsonTarget> jsonTargetFor(platform::system& system, const std::string& path) {
    jsonTarget target{path, path == "-", false, false};
    if (target.toStandardOutput) {
        target.sharesLog = platform::sameFile(stdout, stderr);
        return target;
    }
    const model::result<platform::reportPlace> place = system.reportPlaceOf(path);
    if (!place) {
        complain("--report-json: " + place.reason() + "; nothing ran");
        return std::nullopt;
    }
    target.replaced = *place == platform::reportPlace::replaced;
    target.sharesLog = !target.replaced && (platform::sameFileAs(path, stdout) || platform::sameFileAs(path, stderr));
    return target;
}

// The report on standard output, as it goes.
class standardOutputReport final : public platform::reportStream {
public:
    void write(std::string_view bytes) override {
        failed = failed || std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size();
    }
    model::result<void> finish() override {
        if (std::fflush(stdout) != 0 || failed) {
            return model::failure{"cannot write standard output"};
        }
        return {};
    }

private:
    bool failed = false;
};

// A report that goes the log's way waits for the whole log before it.
class reportAfterLog final : public platform::reportStream {
public:
    explicit reportAfterLog(std::unique_ptr<platform::reportStream> into) : inner(std::move(into)) {}
    void write(std::string_view bytes) override { text.append(bytes); }
    model::result<void> finish() override {
        std::fflush(stdout);
        inner->write(text);
        return inner->finish();
    }

private:
    std::unique_ptr<platform::reportStream> inner;
    std::string text;
};

// Once the run has begun, a report that says so stands in the place of an
// earlier run's, so a run that ends early never leaves that one as its own;
// the report itself takes the place at the end.
std::unique_ptr<platform::reportStream> startJsonReport(platform::system& system, const jsonTarget& target) {
    if (target.replaced) // a failure here is told when the report itself cannot be written
        (void)system.writeFileReplacing(target.path,
                                        runningReportJson(ownProcessId(), std::chrono::system_clock::now()));
    std::unique_ptr<platform::reportStream> stream;
    if (target.toStandardOutput)
        stream = std::make_unique<standardOutputReport>();
    else
        stream = system.startReport(target.path);
    if (target.sharesLog)
        stream = std::make_unique<reportAfterLog>(std::move(stream));
    return stream;
}

// Completes the JSON report. false (said on standard error) when it cannot be written.
bool finishJsonReport(jsonReportWriter& report, const jsonTarget& target, const run::runOutcome& outcome) {
    const model::result<void> written = report.finish(outcome);
    if (written)
        return true;
    if (target.toStandardOutput)
        complain("cannot write the JSON report to standard output");
    else
        complain("cannot write the JSON report " + target.path + ": " + written.reason());
    return false;
}

} // namespace

int runSync(const commandLineOptions& options) {
    settings::applicationFolder folder(platform::realSystem(), appPathFor(options));
    const model::result<run::chosenDefinition> chosen = definitionFromOptions(folder, options);
    if (!chosen) {
        complain(chosen.reason());
        return exitStatusFor({.refused = true});
    }
    std::optional<jsonTarget> json;
    if (options.reportJson && !(json = jsonTargetFor(folder.system(), *options.reportJson))) {
        return exitUsage;
    }
    std::FILE* const logStream = json && json->toStandardOutput ? stderr : stdout;
    std::unique_ptr<run::commandLauncher> launcher; // outlives the driver, whose end command may use it
    if (!chooseRunLauncher(folder, options, launcher)) {
        return exitStatusFor({.refused = true});
    }
    bufferStandardOutput();

    commandLineFrontEnd face(logStream, stderr, takeInterrupt);
    run::runDriver driver(folder, face);
    driver.keepLog = false; // shown as it comes: the run report is written as the run goes
    face.attach(driver);
    face.useColour(colourWanted(options.color, logStream));
    takeRunShape(driver, options, launcher.get());

    run::runRequest request;
    request.definition = *chosen;
    request.waitForOtherRun = !options.noWait;
    request.forgetFailures = options.forgetFailures;
    const std::vector<std::string> problems = problemsBeforeLoading(folder, request.definition.name, options);
    driver.chooseDefinition(request.definition);
    if (driver.definitionReadFailed || !takeOptionSettings(driver, request.definition.name, options) ||
        !takeCommandWait(driver, options)) {
        return exitStatusFor({.refused = true});
    }
    if (!prepareRuns(folder, driver, problems, options)) {
        return exitStatusFor({.refused = true}); // told: strict, or quorba.ini unreadable
    }

    syncObservers observers;
    std::optional<jsonReportWriter> report;
    if (json) {
        report.emplace(driver, request.definition.name,
                       [&system = folder.system(), &target = *json] { return startJsonReport(system, target); });
        observers.each.push_back(&*report);
    }
    const std::unique_ptr<statusLine> status = statusLineFor(options.level);
    showStatusLine(face, status.get(), logStream, options.level, observers);
    if (!observers.each.empty())
        driver.observer = &observers;

    watchInterrupt();
    const run::runOutcome outcome = driver.cmdSync_Click(request);
    if (outcome.folderBusy && !outcome.stopped) {
        return exitStatusFor({.refused = true}); // --no-wait: nothing ran, nothing was written
    }
    face.finishOutput();
    face.showStatus(nullptr, false, false);
    // Never gone while a command it started still runs: its end goes into the JSON report.
    awaitCommandsPastTheirWait(driver, report ? &*report : nullptr);
    const bool jsonLost = report && outcome.ran && !finishJsonReport(*report, *json, outcome);
    driver.observer = nullptr;
    driver.close();

    const bool logLost = std::ferror(logStream) != 0;
    if (logLost) {
        complain(logStream == stdout ? "the log could not be written to standard output"
                                     : "the log could not be written to standard error");
    }
    tellLauncherFailure(outcome);
    // A definition that could not be read is never taken as empty: the reason was told.
    return exitStatusFor({.refused = driver.definitionReadFailed,
                          .outputLost = logLost || jsonLost,
                          .endingSignal = endingSignal(),
                          .run = outcome});
}

} // namespace quorba::cli
