#include "run/runLock.h"

#include "run/runDriver.h"
#include "settings/applicationFolder.h"

#include <chrono>
#include <string>

namespace quorba::run {

std::unique_ptr<platform::folderLock> takeRunLock(runDriver& driver, bool waitForOtherRun) {
    platform::system& sys = driver.folder().system();
    const std::string& folder = driver.folder().APP_PATH();
    model::result<platform::lockAttempt> attempt = sys.tryLockFolder(folder);
    if (attempt && attempt->held) {
        return std::move(attempt->held);
    }
    const std::string where = folder.empty() ? std::string(1, driver.style().separator) : folder;
    // A lock that cannot be asked for is no busy folder: no run starts, waiting or not.
    const auto tellUnlockable = [&](const std::string& reason) {
        driver.face.notice(noticeKind::folderBusy, reason + "; no run can start in " + where);
    };
    if (!attempt) {
        tellUnlockable(attempt.reason());
        return nullptr;
    }
    const std::string holder = attempt->holder > 0 ? "process " + std::to_string(attempt->holder) : "another process";
    if (!waitForOtherRun) {
        driver.face.notice(noticeKind::folderBusy, "not waiting for the run of " + holder + " in " + where);
        return nullptr;
    }
    driver.face.notice(noticeKind::folderBusy, "waiting for the run of " + holder + " in " + where);
    // The kernel tells nobody when a lock is given back: look again a few times a second.
    while (!driver.stopRequested) {
        driver.face.pauseFor(std::chrono::milliseconds(100));
        driver.face.yield();
        attempt = sys.tryLockFolder(folder);
        if (attempt && attempt->held) {
            return std::move(attempt->held);
        }
        if (!attempt) {
            tellUnlockable(attempt.reason());
            return nullptr;
        }
    }
    return nullptr;
}

} // namespace quorba::run
