#pragma once

#include "model/pathStyle.h"
#include "model/processingInstruction.h"
#include "model/replacingParameter.h"
#include "run/frontEnd.h"
#include "run/runObserver.h"
#include "run/runRequest.h"
#include "settings/applicationFolder.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorba::run {

/// The run state and one press of Sync from start to summary.
class runDriver {
public:
    runDriver(settings::applicationFolder& folder, frontEnd& face, model::PathStyle style = model::PathStyle::native());

    // Run state, by the names the window and the run share.
    std::vector<model::processingInstruction> processingInstructions;
    model::replacingParameter currentParameters;
    bool stopRequested = true;
    int debugLevel = 0;
    int activeDefinitionIndex = -1;
    std::size_t currentInstructionNumber = 0;
    std::size_t processedCount = 0;
    std::size_t succeededCount = 0;
    /// How long a file command is waited for before the run goes on without it.
    std::chrono::milliseconds commandWait{10000};
    /// Told how each run goes (a watch); null for a plain run.
    runObserver* observer = nullptr;

    /// Starts a run of the request while idle and returns what it did; during
    /// a run only asks it to stop (the outcome then says it ran nothing).
    /// Without a definition (an empty list) nothing runs.
    runOutcome cmdSync_Click(const runRequest& request);
    /// The Cancel: sets stopRequested, so a run under way ends early.
    void requestStop();
    /// True while cmdSync_Click is under way (running or stopping).
    bool running() const { return inRun; }

    void prepareRun(const runRequest& request);
    void runInstructions();
    void finishRun();

    /// The failure handler: shows its message and asks the run to stop.
    void showFailure(std::string_view message);

    /// A choice of definition: leaves the one begun last (yielding once when
    /// its end command started), then loads the chosen one's parameters, or
    /// an empty table for none.
    void chooseDefinition(const chosenDefinition& chosen);
    /// Loads the "parameters" section of a definition into a new table.
    void loadParameters(std::string_view definitionName);
    /// Starts the "begin" or "end" command of a definition with the parameters
    /// substituted, without waiting. true when a command was started.
    bool runDefinitionCommand(std::string_view definitionName, std::string_view key,
                              const model::replacingParameter& parameters);
    /// Leaves the definition begun last: starts its end command and forgets it.
    /// true when a command was started.
    bool leaveActiveDefinition();
    /// Closing: leaves the definition begun last, then releases the parameters
    /// and the last run's instructions.
    void close();

    const std::string& log() const { return logText; }
    void appendLog(std::string_view piece, logPiece kind = logPiece::plain);
    void clearLog();

    settings::applicationFolder& folder() { return appFolder; }
    frontEnd& face() { return ui; }
    model::PathStyle style() const { return pathStyle; }

private:
    /// The name of a definition file as the profile readers take it.
    std::string definitionFile(std::string_view definitionName) const;
    void reportProblems(const std::vector<model::parameterProblem>& problems, std::string_view definitionName);
    void beginDefinition(const chosenDefinition& chosen);
    void takeOverEdit(const runRequest& request, std::vector<model::parameterProblem>& problems);

    settings::applicationFolder& appFolder;
    frontEnd& ui;
    model::PathStyle pathStyle;
    std::string logText;
    bool inRun = false;
    std::string activeDefinitionName;      // the definition at activeDefinitionIndex
    runOutcome outcome;                    // of the run under way
    std::vector<std::string> noticesGiven; // parameter problems told since the last fresh start
};

} // namespace quorba::run
