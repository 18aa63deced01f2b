#pragma once

#include "platform/folderWatch.h"
#include "run/runDriver.h"
#include "run/watchSession.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

class QSocketNotifier;

namespace quorba::window {

/// The engine's watch of one definition, fed by the event loop: changes are
/// gathered as they come, also during a run, and taken once they settled and
/// no run is under way; then the sync they ask for is handed to the window.
class syncOnChange final : public QObject, private run::runObserver {
    Q_OBJECT
public:
    /// Null where this system has no folder watch.
    static std::unique_ptr<syncOnChange> start(run::runDriver& driver, run::recordingSystem& recorder,
                                               const std::string& definition);
    ~syncOnChange() override;

    const std::string& definition() const { return definitionName; }

    /// Called from the event loop, with no run under way, when a sync is due:
    /// the first at once, later ones after the changes settled.
    std::function<void(const run::syncPlan&)> due;

    /// One sync of the request through the watch. selectedAny tells whether
    /// it selected a file (a sync that finds nothing stale does not).
    run::runOutcome sync(const run::runRequest& request, bool& selectedAny);
    bool syncing() const { return inSync; }
    /// Whether a sync through the watch has run (the first shows everything it looked at).
    bool hasSynced() const { return synced; }
    /// Once the system's limit of watches was met, the words for it (once).
    std::string limitNotice();
    /// Takes no more changes and asks for no more syncs.
    void halt();

    static constexpr std::chrono::milliseconds settle{200};

private:
    syncOnChange(run::runDriver& driver, run::recordingSystem& recorder, std::unique_ptr<platform::folderWatch> watch,
                 const std::string& definition);
    void gather();
    void settled();
    void listen();

    // runObserver: only whether a file was selected.
    void instructionStarted(std::size_t) override {}
    bool wantsFolder(std::size_t, const std::string&) override { return true; }
    void folderStarted(std::size_t, const std::string&) override {}
    void fileSelected() override { selected = true; }
    void summaryStarted(bool) override {}

    run::runDriver& runDriver;
    std::unique_ptr<platform::folderWatch> watcher;
    run::watchSession session;
    std::string definitionName;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer quiet;  // runs out once the changes settled
    QTimer rescan; // where the system gives no descriptor, or folders are polled
    platform::watchBatch gathered;
    std::unordered_set<std::string> gatheredKeys;
    bool firstSync = true;
    bool inSync = false;
    bool synced = false;
    bool halted = false;
    bool selected = false;
    bool toldLimit = false;
};

} // namespace quorba::window
