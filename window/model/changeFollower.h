#pragma once

#include "platform/folderWatch.h"
#include "run/runDriver.h"
#include "run/watchSession.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

namespace quorba::window {

class windowModel;

/// The two waits a face's event loop gives a follower.
class followerClock {
public:
    virtual ~followerClock() = default;
    /// changeFollower::settled once this long has passed; a new start replaces the wait.
    virtual void startQuiet(std::chrono::milliseconds after) = 0;
    virtual void stopQuiet() = 0;
    /// changeFollower::gather every interval until stopped.
    virtual void startRescan(std::chrono::milliseconds every) = 0;
    virtual void stopRescan() = 0;
};

/// "Sync on change" of one definition without a toolkit: the engine's watch,
/// its changes gathered as they come (also during a run) and taken once they
/// settled and no run is under way; then the sync they ask for is handed to
/// due. The face calls gather when the watch's descriptor turns readable or
/// its rescan wait ends, and settled when its quiet wait ends.
class changeFollower final : private run::runObserver {
public:
    /// Null where this system has no folder watch. The first sync is due at once.
    static std::unique_ptr<changeFollower> start(run::runDriver& driver, run::recordingSystem& recorder,
                                                 const std::string& definition, followerClock& clock);
    ~changeFollower() override;
    changeFollower(const changeFollower&) = delete;
    changeFollower& operator=(const changeFollower&) = delete;

    const std::string& definition() const { return definitionName; }
    /// A descriptor the face waits on before gather (-1: none, the rescan wait asks instead).
    int changeDescriptor() const { return watcher->changeDescriptor(); }

    /// Called with no run under way when a sync is due.
    std::function<void(const run::syncPlan&)> due;

    void gather();
    void settled();

    /// One sync of the request through the watch. selectedAny tells whether
    /// it selected a file (a sync that finds nothing stale does not).
    run::runOutcome sync(const run::runRequest& request, bool& selectedAny);
    bool syncing() const { return inSync; }
    /// Whether a sync through the watch has run (the first shows everything it looked at).
    bool hasSynced() const { return synced; }
    /// Once the system's limit of watches was met, the words for it (once; never once halted).
    std::string limitNotice();
    /// Takes no more changes and asks for no more syncs.
    void halt();

    static constexpr std::chrono::milliseconds settle{200};

private:
    changeFollower(run::runDriver& driver, run::recordingSystem& recorder,
                   std::unique_ptr<platform::folderWatch> watch, const std::string& definition, followerClock& clock);
    void listen();

    // runObserver: only whether a file was selected.
    void instructionStarted(std::size_t) override {}
    run::folderWork wantsFolder(std::size_t, const std::string&) override { return run::folderWork::process; }
    void folderStarted(std::size_t, const std::string&) override {}
    void fileSelected() override { selected = true; }
    void summaryStarted(bool) override {}

    run::runDriver& runDriver;
    followerClock& waits;
    std::unique_ptr<platform::folderWatch> watcher;
    run::watchSession session;
    std::string definitionName;
    platform::watchBatch gathered;
    std::unordered_set<std::string> gatheredKeys;
    bool firstSync = true;
    bool inSync = false;
    bool synced = false;
    bool halted = false;
    bool selected = false;
    bool toldLimit = false;
};

/// The sync a follower asked for, as both windows run it: the definition's
/// parameters read again when its file changed; a sync that found nothing
/// stale (most often one brought by the last one's own writing) leaves the
/// last one that did something in view; the watch limit told once.
void syncChanges(windowModel& handlers, changeFollower& watch, const run::syncPlan& plan);

/// Halts follower and lets it go; one halted during its own sync still has
/// that sync to end, so it waits in retired until the next start.
/// (A face may hold its own kind of follower.)
template <class follower_t>
void stopFollowing(std::unique_ptr<follower_t>& follower, std::unique_ptr<follower_t>& retired) {
    follower->halt();
    if (follower->syncing())
        retired = std::move(follower);
    else
        follower.reset();
}

} // namespace quorba::window
