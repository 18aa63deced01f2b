#include "window/syncOnChange.h"

#include "window/model/windowModel.h"

#include <QSocketNotifier>

namespace quorba::window {

namespace {

// Where the system gives no descriptor to wait on, the watch is asked this often.
constexpr std::chrono::milliseconds askInterval{100};

} // namespace

std::unique_ptr<syncOnChange> syncOnChange::start(run::runDriver& driver, run::recordingSystem& recorder,
                                                  const std::string& definition) {
    std::unique_ptr<platform::folderWatch> watch = platform::makeFolderWatch();
    if (!watch)
        return nullptr;
    return std::unique_ptr<syncOnChange>(new syncOnChange(driver, recorder, std::move(watch), definition));
}

syncOnChange::syncOnChange(run::runDriver& driver, run::recordingSystem& recorder,
                           std::unique_ptr<platform::folderWatch> watch, const std::string& definition)
    : runDriver(driver), watcher(std::move(watch)), session(driver, recorder, *watcher, definition),
      definitionName(definition) {
    session.setShow(this);
    watcher->setPollInterval(syncOnChangeRescan);
    if (const int descriptor = watcher->changeDescriptor(); descriptor >= 0) {
        notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, this, &syncOnChange::gather);
    }
    connect(&rescan, &QTimer::timeout, this, &syncOnChange::gather);
    quiet.setSingleShot(true);
    connect(&quiet, &QTimer::timeout, this, &syncOnChange::settled);
    listen();
    quiet.start(0); // the first sync, as soon as the event loop runs
}

syncOnChange::~syncOnChange() = default;

void syncOnChange::halt() {
    halted = true;
    quiet.stop();
    rescan.stop();
    notifier.reset();
}

void syncOnChange::listen() {
    if (halted)
        return;
    if (!notifier)
        rescan.start(askInterval);
    else if (watcher->polledCount() > 0)
        rescan.start(syncOnChangeRescan);
    else
        rescan.stop();
}

void syncOnChange::gather() {
    // Taken at once, also during a run: the changes wait here, not in the system's queue.
    const platform::watchBatch batch = watcher->waitForChanges(std::chrono::milliseconds(0), {});
    bool fresh = batch.overflowed && !gathered.overflowed;
    gathered.overflowed = gathered.overflowed || batch.overflowed;
    for (const platform::watchedChange& change : batch.changes) {
        if (gatheredKeys.insert(change.folder + '\0' + change.name).second) {
            gathered.changes.push_back(change);
            fresh = true;
        }
    }
    if (fresh && !halted)
        quiet.start(settle); // settled once none came for a while
}

void syncOnChange::settled() {
    if (halted)
        return;
    if (runDriver.running() || inSync) {
        // The changes are the session's only between runs: they wait for the run's end.
        quiet.start(settle);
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

run::runOutcome syncOnChange::sync(const run::runRequest& request, bool& selectedAny) {
    inSync = true;
    selected = false;
    const run::runOutcome outcome = session.sync(request);
    inSync = false;
    synced = true;
    selectedAny = selected;
    listen(); // folders may have come under a system watch, or gone past its limit
    return outcome;
}

std::string syncOnChange::limitNotice() {
    if (toldLimit || !watcher->limitReached())
        return {};
    toldLimit = true;
    return run::watchLimitNotice(watcher->polledCount(), syncOnChangeRescan);
}

} // namespace quorba::window
