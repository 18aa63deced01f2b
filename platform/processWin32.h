#pragma once

#include "platform/system.h"

namespace quorba::platform {

/// CreateProcessW body of system::start: no cmd.exe, the program found as
/// CreateProcessW finds it, the command line built from the words so that
/// each reads back as one argument. Only the handles of the three standard
/// streams are inherited. A start fails with "cannot start PROGRAM: REASON".
startResult startWin32Process(const processRequest& request);

} // namespace quorba::platform
