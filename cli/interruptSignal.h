#pragma once

namespace quorba::cli {

/// Makes the first Ctrl+C (SIGINT) a request that takeInterrupt() reports;
/// the default action comes back at once, so a second Ctrl+C ends the program.
void watchInterrupt();

/// True once for a Ctrl+C that arrived since watchInterrupt().
bool takeInterrupt();

} // namespace quorba::cli
