#pragma once

#include "window/model/changeFollower.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <string>

class QSocketNotifier;

namespace quorba::window {

/// The engine's watch of one definition (changeFollower) fed by Qt's event
/// loop: the watch's descriptor and the two waits it asks for.
class syncOnChange final : public QObject, private followerClock {
    Q_OBJECT
public:
    /// Null where this system has no folder watch.
    static std::unique_ptr<syncOnChange> start(run::runDriver& driver, run::recordingSystem& recorder,
                                               const std::string& definition);
    ~syncOnChange() override;

    changeFollower& follower() { return *watch; }
    const std::string& definition() const { return watch->definition(); }
    bool syncing() const { return watch->syncing(); }
    /// Takes no more changes and asks for no more syncs.
    void halt();

    static constexpr std::chrono::milliseconds settle = changeFollower::settle;

private:
    syncOnChange() = default;

    void startQuiet(std::chrono::milliseconds after) override { quiet.start(after); }
    void stopQuiet() override { quiet.stop(); }
    void startRescan(std::chrono::milliseconds every) override { rescan.start(every); }
    void stopRescan() override { rescan.stop(); }

    QTimer quiet;  // runs out once the changes settled
    QTimer rescan; // where the system gives no descriptor, or folders are polled
    std::unique_ptr<changeFollower> watch;
    std::unique_ptr<QSocketNotifier> notifier;
};

} // namespace quorba::window
