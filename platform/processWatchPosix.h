#pragma once

#include "platform/system.h"

#include <memory>

#include <sys/types.h>

// The two ways of watching a started child until it ends, each in a file of
// its own: pidfdWatchPosix.cpp and threadWatchPosix.cpp.
namespace quorba::platform::posix {

/// Watched through its pidfd, which turns readable when it ends; a child
/// still running when the object goes is handed to the reaper.
std::unique_ptr<process> watchWithPidfd(pid_t pid, int pidfd);

/// Watched by a thread blocked in waitpid, for kernels without pidfds.
std::unique_ptr<process> watchWithThread(pid_t pid);

} // namespace quorba::platform::posix
