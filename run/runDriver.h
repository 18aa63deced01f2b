#pragma once

#include "model/pathStyle.h"
#include "model/processingInstruction.h"
#include "model/replacingParameter.h"
#include "run/commandLauncher.h"
#include "run/definitionCommands.h"
#include "run/definitionParameters.h"
#include "run/failureMemory.h"
#include "run/fileReason.h"
#include "run/frontEnd.h"
#include "run/heldLog.h"
#include "run/lateCommands.h"
#include "run/runCounts.h"
#include "run/runObserver.h"
#include "run/runReport.h"
#include "run/runRequest.h"
#include "settings/applicationFolder.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorba::run {

class commandPool;

/// The run state and one press of Sync from start to summary.
class runDriver {
public:
    runDriver(settings::applicationFolder& folder, frontEnd& shownOn,
              model::PathStyle style = model::PathStyle::native());
    ~runDriver();
    runDriver(const runDriver&) = delete;
    runDriver& operator=(const runDriver&) = delete;

    /// What the run shows itself through: the window, the command line, a test's recorder.
    frontEnd& face;

    // Run state, by the names the window and the run share.
    std::vector<model::processingInstruction> processingInstructions;
    model::replacingParameter currentParameters;
    bool stopRequested = true;
    int debugLevel = 0;
    int activeDefinitionIndex = -1;
    std::size_t currentInstructionNumber = 0;
    /// The files selected and succeeded in the run under way.
    runCounts counts;
    /// How long a file command is waited for before the run goes on without
    /// it; 0 waits however long it runs.
    std::chrono::milliseconds commandWait{10000};
    /// Told how each run goes (a watch); null for a plain run.
    runObserver* observer = nullptr;
    /// Which examined files the run tells why it selected them, or not, as notices.
    explainLevel explain = explainLevel::off;
    /// How many file commands may run at once; 0 for one per processor.
    std::size_t jobs = 1;
    /// The most jobs a front end accepts, from the command line or the settings.
    static constexpr std::size_t mostJobs = 4096;
    /// How many threads walk the folders; 0 for one per processor, at most
    /// eight; 1 walks without looking ahead.
    std::size_t walkers = 0;
    /// The most walkers a front end accepts.
    static constexpr std::size_t mostWalkers = 64;
    /// The walkers a run uses: walkers, or for 0 the default.
    std::size_t walkerCount() const;
    /// Whether the log's text stays in memory for the front end to show; a
    /// front end that shows it as it comes (the command line) leaves it
    /// false, and the run report is then written as the run goes.
    bool keepLog = true;
    /// What file commands run through; null to start them as they are.
    const commandLauncher* launcher = nullptr;
    /// A definition file could not be read since the driver was made. Its
    /// sections then count as empty and the reason was told (in a run by the
    /// failure handler, which stops it); the command line ends with status 2.
    bool definitionReadFailed = false;

    /// Starts a run of the request while idle and returns what it did; during
    /// a run only asks it to stop (the outcome then says it ran nothing).
    /// Without a definition (an empty list) nothing runs.
    runOutcome cmdSync_Click(const runRequest& request);
    /// Sets stopRequested, so a run under way ends early: no further command
    /// starts and the walk ends (closing, a failure, the command line's stop).
    void requestStop();
    /// The window's Cancel: stops as requestStop does, but the rest of the
    /// walk is still finished, only to count the files it would select
    /// (their staleness tested, nothing shown, nothing run), so that the
    /// outcome can tell "N of M files". A second Cancel (or requestStop)
    /// ends the count too. A run with an observer stops as requestStop does.
    void requestCancel();
    /// After a Cancel, the rest of the walk is being counted.
    bool countingRest() const { return countAfterStop; }
    /// True while cmdSync_Click is under way (running or stopping).
    bool running() const { return inRun; }

    /// The failure handler: shows its message and asks the run to stop.
    void showFailure(std::string_view message);
    /// The launcher could not run a command: no further command starts, and
    /// the outcome says so.
    void launcherFailed();

    /// A choice of definition: leaves the one begun last (yielding once when
    /// its end command started), then loads the chosen one's parameters, or
    /// an empty table for none.
    void chooseDefinition(const chosenDefinition& chosen);
    /// Loads the "parameters" section of a definition into a new table.
    void loadParameters(std::string_view definitionName);
    /// Closing: leaves the definition begun last, then releases the parameters
    /// and the last run's instructions.
    void close();

    /// The log as shown (see heldLog): the pieces a run appends, in one job's order.
    const std::string& log() const { return runLog.text(); }
    void appendLog(std::string_view piece, logPiece kind = logPiece::plain) { runLog.append(piece, kind); }
    void clearLog() { runLog.clear(); }
    shownLog logShown() const { return runLog.shown(); }
    void restoreLog(const shownLog& earlier) { runLog.restore(earlier); }
    std::size_t openLogEntry() { return runLog.openEntry(); }
    void appendToEntry(std::size_t entry, std::string_view piece, logPiece kind = logPiece::plain) {
        runLog.appendToEntry(entry, piece, kind);
    }
    void closeLogEntry(std::size_t entry, std::string_view piece, std::function<void()> then = {}) {
        runLog.closeEntry(entry, piece, std::move(then));
    }
    void inLogOrder(std::function<void()> call) { runLog.inLogOrder(std::move(call)); }

    /// The file commands under way in this run.
    commandPool& commands();
    /// The file commands that outlived their wait, in this run or an earlier one.
    lateCommands& pastTheirWait() { return late; }
    /// The files of the running definition whose command failed before.
    failureMemory& failures() { return failedFiles; }

    settings::applicationFolder& folder() { return appFolder; }
    model::PathStyle style() const { return pathStyle; }

private:
    // The three steps of a run under its lock: the definition read and begun,
    // its instructions walked, the commands waited for and the summary and report written.
    void prepareRun(const runRequest& request);
    void runInstructions();
    void finishRun();
    void beginDefinition(const chosenDefinition& chosen);
    /// Starts the "begin" or "end" command of a definition with the parameters
    /// substituted, without waiting. true when a command was started.
    bool runDefinitionCommand(std::string_view definitionName, std::string_view key,
                              const model::replacingParameter& parameters);
    /// Leaves the definition begun last: starts its end command and forgets it.
    /// true when a command was started.
    bool leaveActiveDefinition();
    /// The failure memory of the request's definition, cleared when it asks;
    /// a memory that cannot be read is told as a notice.
    void loadFailures(const runRequest& request);
    /// Writes the failure memory back at the levels that run commands.
    void saveFailures();
    /// A definition file could not be read: in a run a failure, outside one
    /// a notice of that kind; either way noted.
    void definitionUnreadable(const std::string& error, noticeKind outsideRun);

    settings::applicationFolder& appFolder;
    model::PathStyle pathStyle;
    heldLog runLog{face};
    runReport report{appFolder, runLog};
    definitionParameters parameters{
        appFolder, face, pathStyle,
        [this](const std::string& error, noticeKind outsideRun) { definitionUnreadable(error, outsideRun); }};
    definitionCommands beginAndEnd{appFolder, face, parameters};
    std::unique_ptr<commandPool> pool;
    lateCommands late;
    failureMemory failedFiles;
    bool inRun = false;
    bool countAfterStop = false;  // a Cancel's count goes on; see requestCancel
    bool countStarted = false;    // a Cancel asked for a count in this run
    std::string activeDefinitionName; // the definition at activeDefinitionIndex
    runOutcome outcome;               // of the run under way
};

} // namespace quorba::run
