#pragma once

#include "platform/system.h"

namespace quorba::platform {

/// posix_spawn body of system::start.
startResult startPosixProcess(const processRequest& request);

} // namespace quorba::platform
