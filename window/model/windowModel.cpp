#include "window/model/windowModel.h"

#include "check/runProblems.h"
#include "launcher/launcherChoice.h"
#include "run/commandPool.h"
#include "settings/commandTimeout.h"
#include "settings/runSettings.h"
#include "window/model/windowLayout.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace quorba::window {

namespace {

constexpr std::array<const char*, levelCount> levelCaptions = {
    "Quorba - 2002.10.5",
    "Quorba - 2002.10.5 with details",
    "Quorba - 2002.10.5 [Debug : no execute]",
    "Quorba - 2002.10.5 [Debug : no execute with details]",
};

constexpr std::array<const char*, levelCount> levelItemCaptions = {
    "Level&0",
    "Level&1 with details",
    "Level&2 no execute",
    "Level&3 no execute with details",
};

} // namespace

const char* levelCaptionText(int level) { return levelCaptions.at(std::size_t(level)); }

const char* levelItemCaption(int level) { return levelItemCaptions.at(std::size_t(level)); }

windowModel::windowModel(run::runDriver& driver, windowControls& controls) : syncDriver(driver), ui(controls) {}

namespace {

std::string settingsFile() {
    return std::string(1, model::PathStyle::native().separator) + std::string(settings::settingsFileName);
}

} // namespace

logColourValues readLogColours(settings::applicationFolder& folder) {
    const std::string file = settingsFile();
    const logColourValues defaults;
    return {
        .background = std::uint32_t(folder.readIniInt("color", "bk", std::int32_t(defaults.background), file)
                                        .valueOr(std::int32_t(defaults.background))),
        .text = std::uint32_t(
            folder.readIniInt("color", "fr", std::int32_t(defaults.text), file).valueOr(std::int32_t(defaults.text))),
        .notice = std::uint32_t(folder.readIniInt("color", "notice", std::int32_t(defaults.notice), file)
                                    .valueOr(std::int32_t(defaults.notice))),
    };
}

void windowModel::Form_Load(settings::applicationFolder& folder) {
    // The run state has its first values from the driver's construction.
    ui.setLogColours(readLogColours(folder));
    notifying = folder.readIniInt("window", "notify", 1, settingsFile()).valueOr(1) != 0;
    loadJobs();
    loadTimeout();
    // explain=1: each selected file says in the log why it is selected, as --explain does.
    const bool explain = settings::readRunSettings(syncDriver.folder()).valueOr({}).explain;
    syncDriver.explain = explain ? run::explainLevel::selected : run::explainLevel::off;
    loadLauncher();
    ui.showInformation(information);
    ui.openConsole();
    ui.letEventsRun();
    loadDefinitions(folder.listDefinitionFiles().valueOr({}), folder.noDefinitionReason());
    ui.hookWindow();
    if (ui.registerHotKey() == hotKeyState::heldElsewhere)
        noticeInLog("Alt+S is held by another program or another Quorba: Sync starts a run here");
}

void windowModel::loadJobs() {
    const model::result<std::int32_t> read = syncDriver.folder().readIniInt("run", "jobs", 1, settingsFile());
    if (!read)
        noticeInLog(read.reason()); // the colours and the jobs are the defaults, and the log says why
    const std::int32_t jobs = read.valueOr(1);
    syncDriver.jobs = jobs < 0 || std::size_t(jobs) > run::runDriver::mostJobs ? 1 : std::size_t(jobs);
    const std::int32_t walkers = syncDriver.folder().readIniInt("run", "walkers", 0, settingsFile()).valueOr(0);
    syncDriver.walkers = walkers < 0 || std::size_t(walkers) > run::runDriver::mostWalkers ? 0 : std::size_t(walkers);
    // Where the number comes from, so that it reads as information, not as a choice.
    const bool fromFile = !syncDriver.folder().readIniString("run", "jobs", "", settingsFile()).valueOr("").empty();
    information.push_back("Jobs: " + std::to_string(run::jobsInEffect(syncDriver.jobs)) +
                          (fromFile ? " (quorba.ini)" : " (default)"));
}

void windowModel::notice(run::noticeKind kind, std::string_view message) {
    switch (kind) {
    case run::noticeKind::parameterProblem:
    case run::noticeKind::folderBusy:
    case run::noticeKind::failureMemory:
    case run::noticeKind::explanation:
        noticeInLog(message);
        return;
    case run::noticeKind::commandStart:
        ui.writeToConsole(message);
        return;
    case run::noticeKind::reportWrite:
        ui.showWarning(message);
        return;
    }
}

void windowModel::loadTimeout() {
    // A file that cannot be read was told with the jobs; the default stands.
    const settings::timeoutSetting setting =
        settings::readTimeoutSetting(syncDriver.folder()).valueOr(settings::timeoutSetting{});
    if (!setting.problem.empty())
        noticeInLog(setting.problem);
    syncDriver.commandWait = std::chrono::seconds(setting.seconds);
    information.push_back(settings::timeoutCaption(setting.seconds));
}

void windowModel::loadLauncher() {
    const model::result<launcher::launcherSetting> setting = launcher::readLauncherSetting(syncDriver.folder());
    if (!setting)
        return; // told with the jobs
    model::result<std::unique_ptr<run::commandLauncher>> choice = launcher::chooseLauncher(*setting);
    if (!choice)
        noticeInLog(choice.reason());
    launcher = choice ? std::move(*choice) : nullptr;
    syncDriver.launcher = launcher.get();
    if (launcher)
        information.push_back("Launcher: " + launcher::launcherName(*launcher));
}

void windowModel::mnuDebugLv_Click(int Index) {
    if (Index < 0 || Index >= levelCount)
        return;
    for (int item = 0; item < levelCount; ++item)
        ui.setLevelMark(item, false);
    syncDriver.debugLevel = Index;
    ui.setLevelMark(Index, true);
    ui.setWindowCaption(caption());
}

std::string windowModel::caption() const {
    std::string text = levelCaptionText(syncDriver.debugLevel);
    if (watching)
        text += " - watching";
    // A command may still be waited for, up to its time limit: the caption
    // tells why the window stays a while.
    if (closeAfterRun)
        text += " - stopping";
    else if (cancelling)
        text += " - cancelling";
    return text;
}

void windowModel::setWatching(bool on) {
    watching = on;
    ui.setWindowCaption(caption());
}

void windowModel::watchEnded(const std::string& definition) {
    noticeInLog("Sync on change ended: " + definition + " is no longer the chosen definition");
}

void windowModel::chkDebug_Click() { mnuDebugLv_Click(ui.debugBoxChecked() ? 2 : 0); }

void windowModel::mnuConsole_Click() {
    // The mark flips even when there is no console to show or hide.
    const bool shown = !ui.consoleMarked();
    ui.showConsole(shown);
    ui.setConsoleMark(shown);
}

void windowModel::Frame1_MouseUp(int Button, int, float X, float Y) {
    if (Button & 2)
        ui.popUpMenu(X, Y);
}

void windowModel::menuKey_Press() { ui.popUpMenu(120.0f, float(initialLayout().Frame1.height) / 2); }

void windowModel::escapeKey_Press() {
    if (syncDriver.running())
        cancelRun();
}

void windowModel::cancelRun() {
    syncDriver.requestCancel();
    if (cancelling || closeAfterRun)
        return;
    // What is left of the walk is counted meanwhile; Sync still reads
    // "Cancel" (a longer word would not fit it), and a press ends that count.
    cancelling = true;
    ui.setWindowCaption(caption());
}

void windowModel::Form_Activate() {
    if (activatedOnce)
        return;
    ui.showConsole(false);
    activatedOnce = true;
}

void windowModel::loadDefinitions(const std::vector<std::string>& names, const std::string& noneReason) {
    for (const std::string& name : names)
        ui.addDefinition(name);
    if (!names.empty()) {
        selectDefinition(0);
        return;
    }
    ui.setSyncEnabled(false);
    // An empty window would not say why: the log does, as the command line would.
    syncDriver.appendLog(noneReason + "\r\n");
}

void windowModel::selectDefinition(int index) {
    ui.setSelectedDefinition(index);
    cmbfileProcessingDefinitions_Click();
}

void windowModel::selectParameter(int index) {
    ui.setSelectedParameter(index);
    cmbParameters_Click();
}

run::chosenDefinition windowModel::chosenDefinition() const {
    const int selected = ui.selectedDefinition();
    if (selected < 0)
        return {};
    return {selected, ui.definitionText(selected)};
}

run::runRequest windowModel::syncRequest() const {
    run::runRequest request;
    request.definition = chosenDefinition();
    request.parameterIndex = ui.selectedParameter();
    if (request.parameterIndex >= 0)
        request.parameterText = ui.parameterText();
    return request;
}

void windowModel::cmbfileProcessingDefinitions_Click() {
    // The driver leaves the definition begun last and loads the chosen one's parameters.
    syncDriver.chooseDefinition(chosenDefinition());
    showParameters();
    tellProblems();
}

void windowModel::showParameters() {
    ui.clearParameterKeys();
    editedParameterNumber = 0;
    const std::vector<std::string>& keys = syncDriver.currentParameters.parameterKeys;
    for (const std::string& key : keys)
        ui.addParameterKey(key);
    ui.setParameterControlsEnabled(!keys.empty());
    // Without parameters the value and its expansion keep, greyed, what they showed.
    if (!keys.empty())
        selectParameter(0);
}

void windowModel::cmbParameters_Click() {
    model::replacingParameter& parameters = syncDriver.currentParameters;
    if (editedParameterNumber != 0)
        parameters.storeParameterWord(editedParameterNumber, ui.parameterText());
    const int selected = ui.selectedParameter();
    if (selected < 0 || std::size_t(selected) >= parameters.parameterWords.size()) {
        editedParameterNumber = 0;
        return;
    }
    const std::size_t n = std::size_t(selected) + 1;
    std::string value = parameters.parameterWords[n - 1];
    ui.setParameterText(value);
    parameters.replace(value);
    ui.setExpansion(value);
    editedParameterNumber = n;
}

bool windowModel::cmdSync_Click(syncStart started) {
    // During a run the press only asks it to stop.
    if (syncDriver.running()) {
        cancelRun();
        return false;
    }
    const run::runRequest request = syncRequest();
    const run::runOutcome outcome = syncDriver.cmdSync_Click(request);
    // A cancelled run's log would look like a finished one's; the line is the
    // log's only: the report, written already, stays as the run's own.
    if (outcome.ran && outcome.stopped && !closeAfterRun)
        noticeInLog(cancelNotice(outcome));
    // Looked for before the run too; told after it, since a run begins its log
    // afresh, and never in the report.
    if (!closeAfterRun) {
        tellProblems();
        syncEnded(started, request.definition.name, outcome);
    }
    return closeAfterRun;
}

namespace {

std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

} // namespace

std::string cancelNotice(const run::runOutcome& outcome) {
    std::string text = "cancelled after " + std::to_string(outcome.processedCount);
    if (!outcome.selectableKnown)
        return text + (outcome.processedCount == 1 ? " file" : " files");
    text += outcome.selectableWhole ? " of " : " of at least ";
    return text + counted(outcome.selectableCount, "file", "files");
}

std::string syncNotification(const std::string& definition, const run::runOutcome& outcome) {
    std::string text = "Quorba: " + settings::definitionStem(definition) + " \u2013 ";
    if (!outcome.ran)
        return text + "did not run";
    const std::size_t failures =
        outcome.processedCount > outcome.succeededCount ? outcome.processedCount - outcome.succeededCount : 0;
    text += counted(outcome.processedCount, "file", "files") + ", " + counted(failures, "failure", "failures");
    return outcome.stopped ? text + ", cancelled" : text;
}

void windowModel::syncEnded(syncStart started, const std::string& definition, const run::runOutcome& outcome) {
    // A sync the user started here is watched here; one started from elsewhere
    // or by a change is told where the user is.
    if (!notifying || started == syncStart::button || definition.empty() || ui.windowActive())
        return;
    // Most often the watch follows its own last sync's writes and finds nothing to do.
    if (started == syncStart::watch && outcome.ran && outcome.processedCount == 0 && !outcome.failureShown)
        return;
    ui.notifyDesktop(syncNotification(definition, outcome));
}

closeAnswer windowModel::closeRequested() {
    if (!syncDriver.running())
        return closeAnswer::closeNow;
    // The run still uses what closing releases: it is asked to stop, ends
    // with its summary and report, and the window closes after it.
    if (!closeAfterRun) {
        closeAfterRun = true;
        ui.setWindowCaption(caption());
        // Sync can do nothing more: it says so until the window goes.
        ui.setSyncCaption("Stopping\u2026");
        ui.setSyncEnabled(false);
    }
    syncDriver.requestStop();
    return closeAnswer::afterRun;
}

void windowModel::Form_Unload() {
    syncDriver.pastTheirWait().endAll(run::endGrace);
    syncDriver.close();
}

void windowModel::showRunning(bool running) {
    // The caption first as a run begins, the list first as it ends.
    if (running) {
        ui.setSyncCaption("Cancel");
        ui.setDefinitionListEnabled(false);
    } else if (!closeAfterRun) {
        ui.setDefinitionListEnabled(true);
        ui.setSyncCaption(syncCaption);
        if (cancelling) {
            cancelling = false;
            ui.setWindowCaption(caption());
        }
    }
}

void windowModel::tellProblems() {
    const run::chosenDefinition chosen = chosenDefinition();
    if (chosen.index < 0)
        return;
    const std::string& log = syncDriver.log();
    for (const std::string& problem :
         check::problemsBeforeRun(syncDriver.folder(), chosen.name, syncDriver.currentParameters))
        if (log.find(problem) == std::string::npos)
            noticeInLog(problem);
}

void windowModel::noticeInLog(std::string_view message) {
    const std::string& log = syncDriver.log();
    std::string line = !log.empty() && log.back() != '\n' ? "\r\n" : "";
    syncDriver.appendLog(line.append(message).append("\r\n"), run::logPiece::notice);
}

std::size_t underscoreCount(double logWidth, double underscoreWidth) {
    const double wholeLog = std::nearbyint(logWidth);
    const double wholeUnderscore = std::nearbyint(underscoreWidth);
    if (wholeUnderscore <= 0)
        return 0;
    const double n = std::floor(wholeLog / wholeUnderscore) - 6;
    return n > 0 ? std::size_t(n) : 0;
}

} // namespace quorba::window
