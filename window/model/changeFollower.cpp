#include "window/model/changeFollower.h"

#include "window/model/windowModel.h"

namespace quorba::window {

namespace {

// Where the system gives no descriptor to wait on, the watch is asked this often.
constexpr std::chrono::milliseconds askInterval{100};

} // namespace

std::unique_ptr<changeFollower> changeFollower::start(run::runDriver& driver, run::recordingSystem& recorder,
                                                      const std::string& definition, followerClock& clock) {
    std::unique_ptr<platform::folderWatch> watch = platform::makeFolderWatch();
    if (!watch)
        return nullptr;
    return std::unique_ptr<changeFollower>(new changeFollower(driver, recorder, std::move(watch), definition, clock));
}

changeFollower::changeFollower(run::runDriver& driver, run::recordingSystem& recorder,
                               std::unique_ptr<platform::folderWatch> watch, const std::string& definition,
                               followerClock& clock)
    : runDriver(driver), waits(clock), watcher(std::move(watch)), session(driver, recorder, *watcher, definition),
      definitionName(definition) {
    session.setShow(this);
    watcher->setPollInterval(syncOnChangeRescan);
    listen();
    waits.startQuiet(std::chrono::milliseconds(0)); // the first sync, as soon as the event loop runs
}

changeFollower::~changeFollower() = default;

void changeFollower::halt() {
    halted = true;
    waits.stopQuiet();
    waits.stopRescan();
}

void changeFollower::listen() {
    if (halted)
        return;
    if (watcher->changeDescriptor() < 0)
        waits.startRescan(askInterval);
    else if (watcher->polledCount() > 0)
        waits.startRescan(syncOnChangeRescan);
    else
        waits.stopRescan();
}

void changeFollower::gather() {
    if (halted)
        return;
    // Taken at once, also during a run: the changes wait here, not in the system's queue.
    const platform::watchBatch batch = session.changesWaiting();
    bool fresh = batch.overflowed && !gathered.overflowed;
    gathered.overflowed = gathered.overflowed || batch.overflowed;
    for (const platform::watchedChange& change : batch.changes) {
        if (gatheredKeys.insert(change.folder + '\0' + change.name).second) {
            gathered.changes.push_back(change);
            fresh = true;
        }
    }
    if (fresh)
        waits.startQuiet(settle); // settled once none came for a while
}

void changeFollower::settled() {
    if (halted)
        return;
    if (runDriver.running() || inSync) {
        // The changes are the session's only between runs: they wait for the run's end.
        waits.startQuiet(settle);
        return;
    }
    run::syncPlan plan;
    if (firstSync) {
        firstSync = false;
        plan.due = true;
    }
    if (!gathered.empty()) {
        const run::syncPlan asked = session.take(gathered);
        plan.due = plan.due || asked.due;
        plan.definitionChanged = asked.definitionChanged;
        plan.settingsChanged = asked.settingsChanged;
    }
    gathered = {};
    gatheredKeys.clear();
    if (plan.due && due)
        due(plan);
}

run::runOutcome changeFollower::sync(const run::runRequest& request, bool& selectedAny) {
    inSync = true;
    selected = false;
    const run::runOutcome outcome = session.sync(request);
    inSync = false;
    synced = true;
    selectedAny = selected;
    listen(); // folders may have come under a system watch, or gone past its limit
    return outcome;
}

std::string changeFollower::limitNotice() {
    if (halted || toldLimit || !watcher->limitReached())
        return {};
    toldLimit = true;
    return run::watchLimitNotice(watcher->polledCount(), syncOnChangeRescan);
}

void syncChanges(windowModel& handlers, changeFollower& watch, const run::syncPlan& plan) {
    run::runDriver& driver = handlers.driver();
    if (plan.definitionChanged) {
        // The definition is read again, as --watch reads it.
        driver.loadParameters(watch.definition());
        handlers.showParameters();
    }
    const bool first = !watch.hasSynced();
    // Kept with its notices, so that put back they are drawn as notices again.
    const run::shownLog before = driver.logShown();
    bool selectedAny = false;
    const run::runOutcome outcome = watch.sync(handlers.syncRequest(), selectedAny);
    if (!first && !selectedAny && outcome.ran && !outcome.stopped && !outcome.failureShown && !before.text.empty())
        driver.restoreLog(before);
    handlers.syncEnded(syncStart::watch, watch.definition(), outcome);
    const std::string limit = watch.limitNotice();
    if (!limit.empty())
        driver.appendLog(limit + "\r\n");
}

} // namespace quorba::window
