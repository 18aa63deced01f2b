#pragma once

#include "platform/system.h"

namespace quorba::platform {

/// How the end of a started process is watched.
enum class exitWatch {
    pidfd,  // a pidfd, polled: no thread, no signal
    thread, // a thread blocked in waitpid, where the kernel has no pidfds
};

/// posix_spawn body of system::start: the program is found through PATH, no
/// shell is involved, only descriptors 0, 1 and 2 reach it. Its end is watched
/// through a pidfd, or through a waiting thread where pidfds are missing.
/// A start fails with "cannot start PROGRAM: REASON".
startResult startPosixProcess(const processRequest& request);

/// The same with the way of watching chosen, so that both ways can be tested.
startResult startPosixProcess(const processRequest& request, exitWatch watch);

} // namespace quorba::platform
