#pragma once

#include "cli/options.h"

namespace quorba::cli {

/// Prints the definition names, one a line. Returns the exit status.
int listDefinitions(const commandLineOptions& options);

/// Checks the named definitions (every listed one when none is named)
/// without running anything. Returns the exit status.
int checkDefinitions(const commandLineOptions& options);

} // namespace quorba::cli
