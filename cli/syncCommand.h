#pragma once

#include "cli/options.h"

namespace quorba::cli {

/// One life of the window without the window: the definition is selected
/// (its parameters loaded, the settings applied), one Sync, then closing
/// (the end command of the begun definition). Returns the exit status.
int runSync(const commandLineOptions& options);

/// Checks the named definitions (every listed one when none is named)
/// without running anything. Returns the exit status.
int checkDefinitions(const commandLineOptions& options);

/// Prints the definition names, one a line. Returns the exit status.
int listDefinitions(const commandLineOptions& options);

/// Loads the window module beside the executable and runs the window.
/// Returns the window's exit status, or exitUsage when it cannot be loaded.
int openWindow(const char* programName, const commandLineOptions& options);

} // namespace quorba::cli
