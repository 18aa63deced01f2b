/*
 * Feeds a changeFollower from Qt's event loop: a readable descriptor or a rescan timeout makes it
 * gather, and the end of the single-shot quiet wait calls settled.
 */
#include "window/syncOnChange.h"

#include <QSocketNotifier>

namespace quorba::window {

std::unique_ptr<syncOnChange> syncOnChange::start(run::runDriver& driver, run::recordingSystem& recorder,
                                                  const std::string& definition) {
    std::unique_ptr<syncOnChange> made(new syncOnChange());
    made->quiet.setSingleShot(true);
    made->watch = changeFollower::start(driver, recorder, definition, *made);
    if (!made->watch)
        return nullptr;
    // A plain pointer is enough, since made owns the follower and is the connections' context.
    changeFollower* follower = made->watch.get();
    connect(&made->quiet, &QTimer::timeout, made.get(), [follower] { follower->settled(); });
    connect(&made->rescan, &QTimer::timeout, made.get(), [follower] { follower->gather(); });
    if (const int descriptor = follower->changeDescriptor(); descriptor >= 0) {
        made->notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        connect(made->notifier.get(), &QSocketNotifier::activated, made.get(), [follower] { follower->gather(); });
    }
    return made;
}

// Defined here because deleting the notifier needs QSocketNotifier's full type, which the header
// only declares.
syncOnChange::~syncOnChange() = default;

void syncOnChange::halt() {
    watch->halt();
    notifier.reset();
}

} // namespace quorba::window
