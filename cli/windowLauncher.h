#pragma once

#include "cli/options.h"

namespace quorba::cli {

/// Loads the window module (beside the executable in a build tree, in
/// lib/quorba/ beside its bin/ when installed) and runs the window.
/// Returns the window's exit status, or exitUsage (after saying why on
/// standard error) when the module cannot be loaded.
int openWindow(const char* programName, const commandLineOptions& options);

} // namespace quorba::cli
