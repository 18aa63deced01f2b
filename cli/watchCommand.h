#pragma once

#include "cli/options.h"

namespace quorba::cli {

/// A sync as --sync makes it, then after every settled change a sync of what
/// the change made stale, until Ctrl+C; then the end command of the begun
/// definition. Returns the exit status of the last sync.
int runWatch(const commandLineOptions& options);

} // namespace quorba::cli
