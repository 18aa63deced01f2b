#pragma once

#include <sys/types.h>

namespace quorba::platform::posix {

/// Hands over a child that nobody waits for any more, with its pidfd: a
/// background thread reaps it when it ends and closes the pidfd. Never blocks.
void reapWhenEnded(pid_t pid, int pidfd);

} // namespace quorba::platform::posix
