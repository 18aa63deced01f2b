#pragma once

#include "platform/system.h"

#include <memory>

namespace quorba::run {

class runDriver;

/// Takes the run lock of the driver's application folder, since two runs
/// there would write the same files. While another run holds it, says for
/// whom it waits and waits, yielding, until that run ends or this one is
/// asked to stop; without waiting, says so and gives up at once. Null when
/// the lock was not taken.
std::unique_ptr<platform::folderLock> takeRunLock(runDriver& driver, bool waitForOtherRun);

} // namespace quorba::run
