/*
 * Carries a run from the button press to its summary: it takes the folder lock, prepares the
 * definition, walks the folders of each instruction, waits for the commands and fills outcome. A
 * run starts only while stopRequested is true and inRun is false, and it restores that state at
 * its end. Stops, cancels and failures do not break off the work themselves; they set
 * stopRequested, countAfterStop and outcome, which the walk and the closing steps then read.
 * Beside the runs, it starts a definition's "begin" and "end" commands as the active definition
 * changes.
 */
#include "run/runDriver.h"

#include "model/textHelpers.h"
#include "run/commandPool.h"
#include "run/fileSelection.h"
#include "run/folderWalker.h"
#include "run/runLock.h"

#include <algorithm>

namespace quorba::run {

runDriver::runDriver(settings::applicationFolder& folder, frontEnd& shownOn, model::PathStyle style)
    : face(shownOn), appFolder(folder), pathStyle(style) {}

// Defined here, where commandPool.h has been included, so that destroying pool sees the complete
// type.
runDriver::~runDriver() = default;

std::size_t runDriver::walkerCount() const {
    // A walkers value other than 0 is used as it is, without the limit of 8. With 0, 4 processors
    // give 4 walkers and 16 give 8.
    return walkers != 0 ? walkers : std::min<std::size_t>(platform::processorCount(), 8);
}

// Makes a pool when none exists yet; each run replaces it with one of its own.
commandPool& runDriver::commands() {
    if (!pool) {
        pool = std::make_unique<commandPool>(*this);
    }
    return *pool;
}

runOutcome runDriver::cmdSync_Click(const runRequest& request) {
    // A press while a run is stopping has nothing left to ask: starting a
    // second run inside the first would replace the state the first still uses.
    if (!stopRequested || inRun) {
        requestStop();
        return {};
    }
    // With no definition to run (an empty list), the hot key does nothing.
    if (request.definition.index < 0) {
        return {};
    }
    inRun = true;
    countAfterStop = countStarted = false;
    outcome = runOutcome{};
    outcome.ran = true;
    face.showRunning(true);
    stopRequested = false;
    // Two runs in one application folder would write the same files.
    const std::unique_ptr<platform::folderLock> runLock = takeRunLock(*this, request.waitForOtherRun);
    // The lock is held until this function returns, so the report is finished before another run
    // can take the folder.
    if (runLock) {
        if (observer) {
            observer->runStarted();
        }
        pool = std::make_unique<commandPool>(*this); // with the jobs of this run
        report.putEarlierAside();
        late.takeEnded(); // what earlier runs left ended meanwhile
        prepareRun(request);
        runInstructions();
        finishRun();
    } else {
        outcome.ran = false;
        outcome.folderBusy = true;
    }
    // Reached with or without the lock: the next press can start a run only after inRun and
    // stopRequested are set back.
    face.showRunning(false);
    inRun = false;
    stopRequested = true;
    countAfterStop = false;
    return outcome;
}

void runDriver::requestStop() {
    if (inRun) {
        outcome.stopped = true;
    }
    stopRequested = true;
    // Also ends the counting a Cancel began, so a Stop after a Cancel gives up the rest of the
    // walk.
    countAfterStop = false;
}

void runDriver::requestCancel() {
    // Counting on needs a run that is not stopping yet and no observer. A second Cancel therefore
    // acts as a Stop.
    if (!inRun || stopRequested || observer) {
        requestStop();
        return;
    }
    outcome.stopped = true;
    stopRequested = true;
    // countStarted stays set when a later stop clears countAfterStop; runInstructions needs it to
    // tell a partial count from none.
    countAfterStop = countStarted = true;
}

// Ends the run as a stop does, but leaves outcome.stopped alone, so the caller can tell a failure
// from a user's stop.
void runDriver::showFailure(std::string_view message) {
    face.showFailure(message);
    outcome.failureShown = true;
    stopRequested = true;
    countAfterStop = false;
}

void runDriver::launcherFailed() {
    outcome.launcherFailed = true;
    stopRequested = true;
    countAfterStop = false;
}

void runDriver::prepareRun(const runRequest& request) {
    counts.reset();
    parameters.startAfresh();
    face.hideConsoleUnlessKept();
    clearLog();
    report.start(keepLog);
    face.yield();

    const chosenDefinition& chosen = request.definition;
    beginDefinition(chosen);
    loadFailures(request);

    // Emptied before the early returns below, so that after one of them runInstructions finds no
    // instruction from an earlier run.
    processingInstructions.clear();
    std::string text;
    if (chosen.index >= 0 && !outcome.definitionUnreadable) {
        model::result<std::string> read = appFolder.readIniSection("instructions", parameters.fileOf(chosen.name));
        if (parameters.read(read, noticeKind::parameterProblem)) {
            text = std::move(*read);
        }
    }
    switch (parameters.substitute(text, request, currentParameters)) {
    case definitionParameters::substitution::tooLong:
        // A text past the bound is not the definition as written: nothing of it runs.
        outcome.expansionTooLong = true;
        return;
    case definitionParameters::substitution::folderEmptied:
        outcome.folderEmptied = true;
        return;
    case definitionParameters::substitution::done:
        break;
    }
    model::parseInstructionText(std::move(text), processingInstructions, pathStyle);
}

void runDriver::loadFailures(const runRequest& request) {
    if (const model::result<void> loaded = failedFiles.load(appFolder, request.definition.name); !loaded) {
        face.notice(noticeKind::failureMemory, loaded.reason());
    }
    // Comes after the load, which would otherwise bring the forgotten failures back.
    if (request.forgetFailures) {
        failedFiles.clear();
    }
}

void runDriver::saveFailures() {
    // Only runs that run commands learn how they end; the others only list.
    if (debugLevel != 0 && debugLevel != 1) {
        return;
    }
    if (const model::result<void> saved = failedFiles.save(); !saved) {
        face.notice(noticeKind::failureMemory, saved.reason());
    }
}

void runDriver::beginDefinition(const chosenDefinition& chosen) {
    // While the same definition stays active, further runs do not start its "begin" command again.
    if (activeDefinitionIndex == chosen.index) {
        return;
    }
    if (chosen.index >= 0 && runDefinitionCommand(chosen.name, "begin", currentParameters)) {
        face.yield();
    }
    // Set even if no "begin" command started, so that leaveActiveDefinition still tries the "end"
    // command.
    activeDefinitionIndex = chosen.index;
    activeDefinitionName = chosen.name;
}

void runDriver::runInstructions() {
    const std::size_t count = processingInstructions.size();
    std::string header;
    for (currentInstructionNumber = 1; currentInstructionNumber <= count; ++currentInstructionNumber) {
        const model::processingInstruction& instruction = processingInstructions[currentInstructionNumber - 1];
        if (observer) {
            observer->instructionStarted(currentInstructionNumber);
        }
        // Both come from parameters, which may hold a line break: escaped as every name.
        header.assign("[ ");
        model::appendVisible(header, instruction.decidedFolder);
        header.push_back(pathStyle.separator);
        model::appendVisible(header, instruction.selectorFolder);
        header.append(" ]\r\n");
        appendLog(header);
        face.yield();
        if (!instruction.processingExpressions.empty()) {
            lookAhead look(appFolder.system(), pathStyle, walkerCount(),
                           [this] { return pool ? pool->endedCount() : 0; });
            // look, processor and walker are each handed to the next, and being locals they are
            // destroyed in the opposite order.
            folderProcessor processor(*this, instruction, look);
            // An observer may do the walk for this instruction itself; only when it returns false,
            // or there is none, are the folders walked here.
            if (!observer || !observer->walkInstead(currentInstructionNumber, processor)) {
                folderWalker walker(look, pathStyle, stopRequested, processor);
                walker.countAfterStop(countAfterStop);
                walker.walkFolders(instruction.selectorFolder, instruction.decidedFolder);
            }
        }
        appendLog("\r\n");
        face.yield();
    }
    // The walk reached its end unless a stop ended it (a count still on went to the end).
    outcome.selectableWhole = !stopRequested || countAfterStop;
    // After a Cancel that counted to the end, both are true. After a Cancel and then a Stop, only
    // selectableKnown is true: there is a count, but it is partial.
    outcome.selectableKnown = outcome.selectableWhole || countStarted;
}

void runDriver::finishRun() {
    // Stopped or not, the commands under way are waited for, each within its own wait.
    if (pool) {
        // Must come before saveFailures and the summary, since commands that are still running can
        // change what both of them read.
        pool->drain();
    }
    saveFailures();
    std::string summary(face.underscoreCount(), '_');
    // With 5 files selected and 3 succeeded the line reads "processing:5files failure:2files".
    summary.append("\r\nprocessing:").append(std::to_string(counts.processedCount())).append("files");
    const bool allSucceeded = counts.allSucceeded();
    if (!allSucceeded) {
        summary.append(" failure:").append(std::to_string(counts.failedCount())).append("files");
    }
    if (observer) {
        observer->summaryStarted(stopRequested);
    }
    appendLog(summary);
    if (!allSucceeded) {
        face.moveLogCaretToStart();
        face.beep(sound::warning);
    } else {
        face.beep(sound::standard);
    }

    const model::result<void> written = report.finish();
    if (!written) {
        face.notice(noticeKind::reportWrite, written.reason());
    }
    outcome.reportWritten = written.ok();
    outcome.processedCount = counts.processedCount();
    outcome.succeededCount = counts.succeededCount();
    // With 5 files selected before a Cancel and 7 counted after it, this is 12.
    outcome.selectableCount = counts.processedCount() + counts.countedCount();
    face.yield();
    counts.reset();
}

void runDriver::loadParameters(std::string_view definitionName) {
    // In a run prepareRun has already started the parameters afresh.
    if (!inRun) {
        parameters.startAfresh();
    }
    parameters.load(definitionName, currentParameters);
}

void runDriver::definitionUnreadable(const std::string& error, noticeKind outsideRun) {
    definitionReadFailed = true;
    if (inRun) {
        outcome.definitionUnreadable = true;
        showFailure(error);
    } else {
        face.notice(outsideRun, error);
    }
}

bool runDriver::runDefinitionCommand(std::string_view definitionName, std::string_view key,
                                     const model::replacingParameter& table) {
    // Outside a run each start tells its problems afresh, as choosing a definition does.
    if (!inRun) {
        parameters.startAfresh();
    }
    return beginAndEnd.start(definitionName, key, table, launcher);
}

void runDriver::chooseDefinition(const chosenDefinition& chosen) {
    // Comes first because the old definition's "end" command is filled from currentParameters,
    // which are replaced below.
    if (leaveActiveDefinition()) {
        face.yield();
    }
    if (chosen.index >= 0) {
        loadParameters(chosen.name);
    } else {
        currentParameters = model::replacingParameter{};
    }
}

bool runDriver::leaveActiveDefinition() {
    if (activeDefinitionIndex < 0) {
        return false;
    }
    const bool started = runDefinitionCommand(activeDefinitionName, "end", currentParameters);
    // Cleared only after the start, which reads activeDefinitionName. A second call then returns
    // at once and does not run "end" twice.
    activeDefinitionIndex = -1;
    activeDefinitionName.clear();
    return started;
}

void runDriver::close() {
    leaveActiveDefinition();
    currentParameters = model::replacingParameter{};
    processingInstructions.clear();
}

} // namespace quorba::run
